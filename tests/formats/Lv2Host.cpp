// zr7-lv2host: a minimal LV2 host built on lilv, for the tests of the LV2 build. It shares
// nothing with the plug-in or JUCE, so what it reports is what any LV2 host would get.
//
//   zr7-lv2host describe URI
//       the plug-in's ports and its patch parameters (label, default, minimum, maximum)
//   zr7-lv2host render URI IN.wav OUT.wav [--time V] [--feedback V] [--level V]
//                      [--bypass on|off] [--tail SECONDS] [--block N] [--via-state]
//       renders a stereo WAV through the plug-in as zr7-render does: parameters sent as
//       patch:Set messages with the first block, 32-bit float output. With --via-state the
//       parameters go to a first instance whose saved state (as text) is restored into a
//       second one, which renders.
//   zr7-lv2host save-state URI FOLDER [--time V] [--feedback V] [--level V] [--bypass on|off]
//       the state of an instance given those parameters, saved as LV2 hosts save it
//   zr7-lv2host compare A.wav B.wav
//       exit 0 only when both hold the same samples, bit for bit
//
// Plug-ins are found on LV2_PATH.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

//==============================================================================
/** Interleaved 32-bit float audio, as read from or written to a WAV file. */
struct Audio
{
    int channels = 0;
    std::uint32_t sampleRate = 0;
    std::vector<float> samples;

    size_t frames() const { return channels > 0 ? samples.size() / (size_t) channels : 0; }
};

std::uint32_t readLittleEndian (const std::string& data, size_t at, int bytes)
{
    std::uint32_t value = 0;

    for (int i = bytes; --i >= 0;)
        value = (value << 8) | (unsigned char) data[at + (size_t) i];

    return value;
}

void appendLittleEndian (std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
}

/** A WAV of 32-bit float samples (plain or extensible), or of 16-bit integers. */
Audio readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        throw Failure ("cannot read " + path);

    const std::string data { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };

    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        throw Failure (path + " is not a WAV file");

    Audio audio;
    int bits = 0;
    bool isFloat = false;

    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) readLittleEndian (data, at + 4, 4);
        const auto body = at + 8;
        const auto available = std::min (size, data.size() - body);

        if (id == "fmt " && available >= 16)
        {
            auto format = readLittleEndian (data, body, 2);
            audio.channels = (int) readLittleEndian (data, body + 2, 2);
            audio.sampleRate = readLittleEndian (data, body + 4, 4);
            bits = (int) readLittleEndian (data, body + 14, 2);

            if (format == 0xfffe && available >= 26)
                format = readLittleEndian (data, body + 24, 2); // the sub-format's first field

            isFloat = format == 3;

            if (! ((isFloat && bits == 32) || (format == 1 && bits == 16)))
                throw Failure (path + ": only 32-bit float or 16-bit WAV files are read");
        }
        else if (id == "data")
        {
            if (audio.channels <= 0)
                throw Failure (path + ": no format before the audio");

            const auto bytesPerSample = (size_t) bits / 8;
            const auto count = available / bytesPerSample;
            audio.samples.resize (count - count % (size_t) audio.channels);

            for (size_t i = 0; i < audio.samples.size(); ++i)
            {
                if (isFloat)
                {
                    const auto word = readLittleEndian (data, body + 4 * i, 4);
                    std::memcpy (&audio.samples[i], &word, sizeof (float));
                }
                else
                {
                    const auto word = (std::int16_t) readLittleEndian (data, body + 2 * i, 2);
                    audio.samples[i] = (float) word / 32768.0f;
                }
            }

            return audio;
        }

        at = body + size + (size & 1);
    }

    throw Failure (path + ": no audio");
}

void writeWav (const std::string& path, const Audio& audio)
{
    const auto dataBytes = (std::uint32_t) (audio.samples.size() * sizeof (float));
    std::string out = "RIFF";
    appendLittleEndian (out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    appendLittleEndian (out, 16, 4);
    appendLittleEndian (out, 3, 2); // IEEE float
    appendLittleEndian (out, (std::uint32_t) audio.channels, 2);
    appendLittleEndian (out, audio.sampleRate, 4);
    appendLittleEndian (out, audio.sampleRate * (std::uint32_t) audio.channels * 4, 4);
    appendLittleEndian (out, (std::uint32_t) audio.channels * 4, 2);
    appendLittleEndian (out, 32, 2);
    out += "data";
    appendLittleEndian (out, dataBytes, 4);

    for (const auto sample : audio.samples)
    {
        std::uint32_t word = 0;
        std::memcpy (&word, &sample, sizeof (float));
        appendLittleEndian (out, word, 4);
    }

    std::ofstream file (path, std::ios::binary);
    file.write (out.data(), (std::streamsize) out.size());

    if (! file.flush())
        throw Failure ("cannot write " + path);
}

//==============================================================================
/** urid:map and urid:unmap over one table. */
class UridTable
{
public:
    UridTable()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridTable*> (handle)->idOf (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<UridTable*> (handle)->uriOf (id); };
    }

    LV2_URID idOf (const char* uri)
    {
        const auto found = ids.find (uri);

        if (found != ids.end())
            return found->second;

        uris.push_back (std::make_unique<std::string> (uri));
        return ids[uri] = (LV2_URID) uris.size();
    }

    const char* uriOf (LV2_URID id) const
    {
        return id >= 1 && id <= uris.size() ? uris[id - 1]->c_str() : nullptr;
    }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

//==============================================================================
struct NodeDeleter
{
    void operator() (LilvNode* node) const { lilv_node_free (node); }
};

using Node = std::unique_ptr<LilvNode, NodeDeleter>;

class World
{
public:
    World() : world (lilv_world_new())
    {
        lilv_world_load_all (world);
    }

    ~World() { lilv_world_free (world); }

    World (const World&) = delete;
    World& operator= (const World&) = delete;

    Node uri (const char* text) const { return Node (lilv_new_uri (world, text)); }

    const LilvPlugin* plugin (const std::string& pluginUri) const
    {
        const auto wanted = uri (pluginUri.c_str());
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), wanted.get());

        if (found == nullptr)
            throw Failure ("no LV2 plug-in " + pluginUri + " on LV2_PATH");

        return found;
    }

    /** The one value of a property, as a number or text; empty when it has none. */
    std::string valueOf (const LilvNode* subject, const char* property) const
    {
        const auto predicate = uri (property);
        const Node value (lilv_world_get (world, subject, predicate.get(), nullptr));

        if (value == nullptr)
            return {};

        if (lilv_node_is_float (value.get()) || lilv_node_is_int (value.get()))
        {
            char text[32];
            std::snprintf (text, sizeof (text), "%g", (double) lilv_node_as_float (value.get()));
            return text;
        }

        return lilv_node_as_string (value.get());
    }

    LilvWorld* const world;
};

//==============================================================================
int describe (const std::string& pluginUri)
{
    World world;
    const auto* plugin = world.plugin (pluginUri);
    const Node name (lilv_plugin_get_name (plugin));
    std::cout << "plugin " << pluginUri << " \"" << lilv_node_as_string (name.get()) << "\"\n";

    const auto input = world.uri (LV2_CORE__InputPort);
    const auto audio = world.uri (LV2_CORE__AudioPort);
    const auto atom = world.uri (LV2_ATOM__AtomPort);
    const auto control = world.uri (LV2_CORE__ControlPort);

    for (uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto kind = lilv_port_is_a (plugin, port, audio.get()) ? "audio"
                          : lilv_port_is_a (plugin, port, atom.get()) ? "atom"
                          : lilv_port_is_a (plugin, port, control.get()) ? "control"
                                                                          : "other";
        std::cout << "port " << index << " " << kind << " "
                  << (lilv_port_is_a (plugin, port, input.get()) ? "in " : "out ")
                  << lilv_node_as_string (lilv_port_get_symbol (plugin, port)) << "\n";
    }

    const auto writable = world.uri (LV2_PATCH__writable);
    auto* parameters = lilv_world_find_nodes (world.world, lilv_plugin_get_uri (plugin), writable.get(), nullptr);
    std::vector<std::string> lines; // sorted: lilv's order is not stable

    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* parameter = lilv_nodes_get (parameters, i);
        std::string id = lilv_node_as_uri (parameter);
        id = id.substr (id.rfind (':') + 1);

        lines.push_back ("parameter " + id
                         + " label \"" + world.valueOf (parameter, "http://www.w3.org/2000/01/rdf-schema#label") + "\""
                         + " default " + world.valueOf (parameter, LV2_CORE__default)
                         + " minimum " + world.valueOf (parameter, LV2_CORE__minimum)
                         + " maximum " + world.valueOf (parameter, LV2_CORE__maximum));
    }

    lilv_nodes_free (parameters);
    std::sort (lines.begin(), lines.end());

    for (const auto& line : lines)
        std::cout << line << "\n";

    return 0;
}

//==============================================================================
struct RenderSettings
{
    std::map<std::string, float> parameters; // by the last part of the parameter's URI
    double tailSeconds = 0.0;
    uint32_t blockSize = 512;
    bool viaState = false;
};

/** One instance of the plug-in with the features JUCE's LV2 wrapper requires, its ports
    connected to buffers of our own. */
class Instance
{
public:
    Instance (World& worldIn, const LilvPlugin* pluginIn, UridTable& uridsIn, double sampleRate, uint32_t blockSizeIn)
        : world (worldIn), plugin (pluginIn), urids (uridsIn), blockSize (blockSizeIn)
    {
        const auto intType = urids.idOf (LV2_ATOM__Int);
        blockLength = (int32_t) blockSize;
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceBytes },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };

        mapFeature = { LV2_URID__map, &urids.map };
        unmapFeature = { LV2_URID__unmap, &urids.unmap };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

        if (instance == nullptr)
            throw Failure ("the plug-in did not instantiate");

        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** patch:Set messages for the next block, at its first frame. */
    void queueParameters (const std::map<std::string, float>& parameters)
    {
        const auto pluginUri = std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), eventsIn.size() * sizeof (uint64_t));

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (const auto& [id, value] : parameters)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.idOf (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.idOf ((pluginUri + ":" + id).c_str()));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    /** One block: `frames` stereo frames from `in` (interleaved) into `out`. */
    void run (const float* in, float* out, uint32_t frames)
    {
        for (uint32_t i = 0; i < frames; ++i)
            for (size_t channel = 0; channel < audioIn.size(); ++channel)
                audioIn[channel][i] = in[i * 2 + channel];

        auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
        outSequence->atom.size = (uint32_t) (eventsOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        outSequence->atom.type = urids.idOf (LV2_ATOM__Chunk);

        lilv_instance_run (instance, frames);
        readReportedValues (*outSequence);

        for (uint32_t i = 0; i < frames; ++i)
            for (size_t channel = 0; channel < audioOut.size(); ++channel)
                out[i * 2 + channel] = audioOut[channel][i];

        queueParameters ({}); // the next block carries no messages
    }

    LilvInstance* instance = nullptr;
    std::map<std::string, float> reported; // the values the plug-in sent back, by URI

private:
    /** The patch:Set messages the plug-in wrote: parameters that changed inside it. */
    void readReportedValues (const LV2_Atom_Sequence& sequence)
    {
        const auto setType = urids.idOf (LV2_PATCH__Set);
        const auto objectType = urids.idOf (LV2_ATOM__Object);
        const auto floatType = urids.idOf (LV2_ATOM__Float);

        LV2_ATOM_SEQUENCE_FOREACH (&sequence, event)
        {
            if (event->body.type != objectType)
                continue;

            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

            if (object->body.otype != setType)
                continue;

            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.idOf (LV2_PATCH__property), &property, urids.idOf (LV2_PATCH__value), &value, 0);

            if (property != nullptr && value != nullptr && value->type == floatType)
                if (const auto* uri = urids.uriOf (reinterpret_cast<const LV2_Atom_URID*> (property)->body))
                    reported[uri] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
    }

    void connectPorts()
    {
        const auto audio = world.uri (LV2_CORE__AudioPort);
        const auto atom = world.uri (LV2_ATOM__AtomPort);
        const auto input = world.uri (LV2_CORE__InputPort);
        const auto freeWheeling = world.uri (LV2_CORE__freeWheeling);
        const auto ports = lilv_plugin_get_num_ports (plugin);
        controls.resize (ports, 0.0f);

        eventsIn.assign ((size_t) sequenceBytes / sizeof (uint64_t), 0);
        eventsOut.assign ((size_t) sequenceBytes / sizeof (uint64_t), 0);
        queueParameters ({});

        for (uint32_t index = 0; index < ports; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const auto isInput = lilv_port_is_a (plugin, port, input.get());

            if (lilv_port_is_a (plugin, port, audio.get()))
            {
                auto& buffers = isInput ? audioIn : audioOut;
                buffers.emplace_back (blockSize, 0.0f);
                lilv_instance_connect_port (instance, index, buffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, atom.get()))
            {
                lilv_instance_connect_port (instance, index, isInput ? eventsIn.data() : eventsOut.data());
            }
            else
            {
                // Control ports: each at its default; an offline render is free-wheeling.
                LilvNode* found = nullptr;
                lilv_port_get_range (plugin, port, &found, nullptr, nullptr);
                const Node defaultValue (found);
                controls[index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue.get()) : 0.0f;

                if (port == lilv_plugin_get_port_by_designation (plugin, input.get(), freeWheeling.get()))
                    controls[index] = 1.0f;

                lilv_instance_connect_port (instance, index, &controls[index]);
            }
        }

        if (audioIn.size() != 2 || audioOut.size() != 2)
            throw Failure ("the plug-in does not have two audio inputs and two outputs");
    }

    World& world;
    const LilvPlugin* plugin;
    UridTable& urids;
    uint32_t blockSize;
    int32_t blockLength = 0;
    int32_t sequenceBytes = 1 << 16;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint64_t> eventsIn, eventsOut; // 64-bit words keep the atoms aligned
    std::vector<float> controls;
};

struct StateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};

using State = std::unique_ptr<LilvState, StateDeleter>;

/** The plug-in's state once the parameters have reached it through one block. */
State stateWith (World& world, const LilvPlugin* plugin, UridTable& urids, double sampleRate, const RenderSettings& settings)
{
    Instance first (world, plugin, urids, sampleRate, settings.blockSize);
    first.queueParameters (settings.parameters);
    std::vector<float> silence (2 * settings.blockSize, 0.0f), ignored (silence.size());
    first.run (silence.data(), ignored.data(), settings.blockSize);

    State state (lilv_state_new_from_instance (plugin, first.instance, &urids.map, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr));

    if (state == nullptr)
        throw Failure ("the plug-in's state could not be saved");

    return state;
}

/** The same state, as lilv writes it to a file. */
std::string savedStateWith (World& world, const LilvPlugin* plugin, UridTable& urids, double sampleRate, const RenderSettings& settings)
{
    const auto state = stateWith (world, plugin, urids, sampleRate, settings);
    auto* text = lilv_state_to_string (world.world, &urids.map, &urids.unmap, state.get(), "urn:zr7:state", nullptr);
    std::string saved = text;
    lilv_free (text);
    return saved;
}

/** A state folder as LV2 hosts save them (state.ttl and manifest.ttl), for jalv -l. */
int saveState (const std::string& pluginUri, const std::string& folder, const RenderSettings& settings)
{
    World world;
    UridTable urids;
    const auto* plugin = world.plugin (pluginUri);
    const auto state = stateWith (world, plugin, urids, 48000.0, settings);

    if (lilv_state_save (world.world, &urids.map, &urids.unmap, state.get(), nullptr, folder.c_str(), "state.ttl") != 0)
        throw Failure ("cannot save the state in " + folder);

    std::cout << folder << "/state.ttl: the plug-in's state\n";
    return 0;
}

int render (const std::string& pluginUri, const std::string& inPath, const std::string& outPath, const RenderSettings& settings)
{
    const auto input = readWav (inPath);

    if (input.channels != 2)
        throw Failure (inPath + ": the test host renders stereo files only");

    World world;
    UridTable urids;
    const auto* plugin = world.plugin (pluginUri);
    const auto sampleRate = (double) input.sampleRate;

    std::string savedState;

    if (settings.viaState)
        savedState = savedStateWith (world, plugin, urids, sampleRate, settings);

    Instance instance (world, plugin, urids, sampleRate, settings.blockSize);

    if (settings.viaState)
    {
        auto* state = lilv_state_new_from_string (world.world, &urids.map, savedState.c_str());

        if (state == nullptr)
            throw Failure ("the saved state does not read back");

        lilv_state_restore (state, instance.instance, nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);
        std::cerr << "restored from a saved state of " << savedState.size() << " bytes\n";
    }
    else
    {
        instance.queueParameters (settings.parameters);
    }

    const auto total = input.frames() + (size_t) std::llround (settings.tailSeconds * sampleRate);
    Audio output;
    output.channels = 2;
    output.sampleRate = input.sampleRate;
    output.samples.assign (total * 2, 0.0f);

    std::vector<float> block (2 * settings.blockSize);

    for (size_t position = 0; position < total; position += settings.blockSize)
    {
        const auto frames = (uint32_t) std::min ((size_t) settings.blockSize, total - position);
        std::fill (block.begin(), block.end(), 0.0f);

        if (position < input.frames())
        {
            const auto available = std::min ((size_t) frames, input.frames() - position);
            std::copy_n (input.samples.begin() + (std::ptrdiff_t) (position * 2), available * 2, block.begin());
        }

        instance.run (block.data(), output.samples.data() + position * 2, frames);

        if (position == 0)
            for (const auto& [uri, value] : instance.reported)
                std::cerr << "the plug-in reports " << uri << " = " << value << "\n";
    }

    writeWav (outPath, output);
    std::cout << outPath << ": " << output.frames() << " frames through " << pluginUri << "\n";
    return 0;
}

//==============================================================================
int compare (const std::string& first, const std::string& second)
{
    const auto a = readWav (first);
    const auto b = readWav (second);

    if (a.channels != b.channels || a.sampleRate != b.sampleRate || a.samples.size() != b.samples.size())
    {
        std::cout << "DIFFERENT: " << a.channels << " channels, " << a.sampleRate << " Hz, " << a.frames() << " frames against "
                  << b.channels << ", " << b.sampleRate << " Hz, " << b.frames() << " frames\n";
        return 1;
    }

    size_t differing = 0;
    size_t firstDifference = 0;
    double largest = 0.0;

    for (size_t i = 0; i < a.samples.size(); ++i)
    {
        if (std::memcmp (&a.samples[i], &b.samples[i], sizeof (float)) != 0)
        {
            if (differing++ == 0)
                firstDifference = i;

            largest = std::max (largest, std::abs ((double) a.samples[i] - (double) b.samples[i]));
        }
    }

    if (differing > 0)
    {
        std::cout << "DIFFERENT: " << differing << " of " << a.samples.size() << " samples, the first at frame "
                  << firstDifference / (size_t) a.channels << " channel " << firstDifference % (size_t) a.channels
                  << ", largest difference " << largest << "\n";
        return 1;
    }

    std::cout << "IDENTICAL: " << a.frames() << " frames x " << a.channels << " channels at " << a.sampleRate << " Hz, bit for bit\n";
    return 0;
}

float numberArgument (const std::string& text)
{
    char* end = nullptr;
    const auto value = std::strtof (text.c_str(), &end);

    if (text.empty() || *end != '\0' || ! std::isfinite (value))
        throw Failure ("not a number: " + text);

    return value;
}

int run (const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "describe")
        return describe (args[1]);

    if (args.size() == 3 && args[0] == "compare")
        return compare (args[1], args[2]);

    const auto isRender = args.size() >= 4 && args[0] == "render";
    const auto isSaveState = args.size() >= 3 && args[0] == "save-state";

    if (isRender || isSaveState)
    {
        RenderSettings settings;

        for (size_t i = isRender ? 4 : 3; i < args.size(); ++i)
        {
            const auto& option = args[i];
            const auto hasValue = i + 1 < args.size();

            if (option == "--via-state")
                settings.viaState = true;
            else if (! hasValue)
                throw Failure ("option " + option + " needs a value");
            else if (option == "--time" || option == "--feedback" || option == "--level")
                settings.parameters[option.substr (2)] = numberArgument (args[++i]);
            else if (option == "--bypass")
                settings.parameters["bypass"] = args[++i] == "on" ? 1.0f : 0.0f;
            else if (option == "--tail")
                settings.tailSeconds = numberArgument (args[++i]);
            else if (option == "--block")
                settings.blockSize = (uint32_t) std::max (1.0f, numberArgument (args[++i]));
            else
                throw Failure ("unknown option " + option);
        }

        return isRender ? render (args[1], args[2], args[3], settings) : saveState (args[1], args[2], settings);
    }

    std::cerr << "usage: zr7-lv2host describe URI\n"
                 "       zr7-lv2host render URI IN.wav OUT.wav [--time V] [--feedback V] [--level V]\n"
                 "                          [--bypass on|off] [--tail SECONDS] [--block N] [--via-state]\n"
                 "       zr7-lv2host save-state URI FOLDER [--time V] [--feedback V] [--level V] [--bypass on|off]\n"
                 "       zr7-lv2host compare A.wav B.wav\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    try
    {
        return run ({ argv + 1, argv + argc });
    }
    catch (const Failure& failure)
    {
        std::cerr << "zr7-lv2host: " << failure.what() << std::endl;
        return 1;
    }
}
