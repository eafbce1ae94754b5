#pragma once

// A small LV2 host on lilv for the tests of the LV2 build: the world and the plug-in as lilv
// finds them on LV2_PATH, an instance with the features the framework's LV2 wrapper needs,
// its states saved and restored as hosts do, and renders in blocks. It shares nothing with
// the plug-in or the framework, so what it sees is what any LV2 host would get.

#include "WavFiles.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace zr7test::lv2
{
using zr7::wav::Audio;

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** The plug-in declined to instantiate (lilv_plugin_instantiate gave no instance). */
struct Refused : Failure
{
    using Failure::Failure;
};

//==============================================================================
/** urid:map and urid:unmap over one table. */
class UridTable
{
public:
    UridTable()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        { return static_cast<UridTable*> (handle)->idOf (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID id)
        { return static_cast<UridTable*> (handle)->uriOf (id); };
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

    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};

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
    World() :
        world (lilv_world_new())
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
/** How a host words the block lengths in its options, as hosts really do: Audacity 3.2
    stores its Ints in 8 bytes; some hosts give no block length, or no options at all. The
    wide ones carry a length whose 4-byte reading differs from its 8-byte one: 2^32 + 4096 in
    8 bytes (the longest length the plug-in takes, 2^20, when read whole; 4096 when read as 4
    bytes), and 4096 in 4 bytes followed by a 1 (2^32 + 4096 when read as 8). */
enum class BlockLengths
{
    int4,
    int8,
    long8,
    float4,
    double8,
    none,
    noOptions,
    wideInt4,
    wideInt8,
    wideLong4,
    wideLong8
};

/** The block length a wide wording names, when read at its own size. */
constexpr int64_t wideLengthBeyond4Bytes = (int64_t (1) << 32) + 4096;
constexpr uint32_t wideLengthIn4Bytes = 4096;

struct RenderSettings
{
    std::map<std::string, float> parameters; // by the last part of the parameter's URI
    double tailSeconds = 0.0;
    uint32_t blockSize = 512;
    bool viaState = false;
    bool viaPatch = false;
    std::string label; // a saved state's, as a preset's name
};

/** One instance of the plug-in with the features JUCE's LV2 wrapper requires, its ports
    connected to buffers of our own. */
class Instance
{
public:
    Instance (World& worldIn, const LilvPlugin* pluginIn, UridTable& uridsIn, double sampleRate, uint32_t blockSizeIn, BlockLengths wording = BlockLengths::int4) :
        world (worldIn), plugin (pluginIn), urids (uridsIn), blockSize (blockSizeIn)
    {
        blockLength = (int32_t) blockSize;
        blockLength64 = (int64_t) blockSize;
        blockLengthFloat = (float) blockSize;
        blockLengthDouble = (double) blockSize;

        const auto [type, size, value] = [&]() -> std::tuple<const char*, uint32_t, const void*>
        {
            switch (wording)
            {
                case BlockLengths::int8:
                    return {LV2_ATOM__Int, 8, &blockLength64};
                case BlockLengths::long8:
                    return {LV2_ATOM__Long, 8, &blockLength64};
                case BlockLengths::float4:
                    return {LV2_ATOM__Float, 4, &blockLengthFloat};
                case BlockLengths::double8:
                    return {LV2_ATOM__Double, 8, &blockLengthDouble};
                case BlockLengths::wideInt8:
                    return {LV2_ATOM__Int, 8, &wideLength};
                case BlockLengths::wideLong8:
                    return {LV2_ATOM__Long, 8, &wideLength};
                case BlockLengths::wideInt4:
                    return {LV2_ATOM__Int, 4, narrowLengthAndNeighbour};
                case BlockLengths::wideLong4:
                    return {LV2_ATOM__Long, 4, narrowLengthAndNeighbour};
                case BlockLengths::int4:
                case BlockLengths::none:
                case BlockLengths::noOptions:
                    break;
            }

            return {LV2_ATOM__Int, 4, &blockLength};
        }();

        const auto typeId = urids.idOf (type);

        if (wording != BlockLengths::none && wording != BlockLengths::noOptions)
        {
            options.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__maxBlockLength), size, typeId, value});
            options.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__minBlockLength), size, typeId, value});
            options.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__nominalBlockLength), size, typeId, value});
        }

        options.push_back ({LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.idOf (LV2_ATOM__Int), &sequenceBytes});
        options.push_back ({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

        mapFeature = {LV2_URID__map, &urids.map};
        unmapFeature = {LV2_URID__unmap, &urids.unmap};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        features = {&mapFeature, &unmapFeature, &boundedFeature};

        if (wording != BlockLengths::noOptions)
            features.push_back (&optionsFeature);

        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());

        if (instance == nullptr)
            throw Refused ("the plug-in did not instantiate");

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
        queue (parameters, {});
    }

    /** patch:Get messages for the next block, after any patch:Set: an empty name asks for
        every parameter (no property), any other for that one. */
    void queueRequests (const std::vector<std::string>& names)
    {
        queue ({}, names);
    }

    /** One patch:Get for the next block, about `subject` (a URI) and no property. */
    void queueRequestAbout (const std::string& subject)
    {
        queue ({}, {}, subject);
    }

    /** Leaves the port of that symbol unconnected, as a host that connects NULL does. */
    void disconnect (const char* symbol)
    {
        const Node symbolNode (lilv_new_string (world.world, symbol));
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());

        if (port == nullptr)
            throw Failure (std::string ("the plug-in has no port ") + symbol);

        const auto index = lilv_port_get_index (plugin, port);
        lilv_instance_connect_port (instance, index, nullptr);

        if (std::strcmp (symbol, "out") == 0)
            notifyConnected = false;
    }

    /** A control input's value for the next blocks, by the port's symbol. */
    void setPort (const std::string& symbol, float value)
    {
        controls.at (portIndex (symbol)) = value;
    }

    /** A control input's value for the next blocks, by the port's index. */
    void setPortAt (uint32_t index, float value) { controls.at (index) = value; }

    float portValue (const std::string& symbol) const
    {
        return controls.at (portIndex (symbol));
    }

    /** Control inputs, by symbol, for the next blocks. */
    void setPorts (const std::map<std::string, float>& values)
    {
        for (const auto& [symbol, value] : values)
            setPort (symbol, value);
    }

    uint32_t portIndex (const std::string& symbol) const
    {
        const Node symbolNode (lilv_new_string (world.world, symbol.c_str()));
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());

        if (port == nullptr)
            throw Failure ("the plug-in has no port " + symbol);

        return lilv_port_get_index (plugin, port);
    }

    /** Connects the notify port again. */
    void reconnectNotify()
    {
        const Node symbolNode (lilv_new_string (world.world, "out"));
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, symbolNode.get());
        lilv_instance_connect_port (instance, lilv_port_get_index (plugin, port), eventsOut.data());
        notifyConnected = true;
    }

    void queue (const std::map<std::string, float>& parameters, const std::vector<std::string>& requests, const std::string& requestSubject = {})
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

        for (const auto& id : requests)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.idOf (LV2_PATCH__Get));

            if (!id.empty())
            {
                lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.idOf ((pluginUri + ":" + id).c_str()));
            }

            lv2_atom_forge_pop (&forge, &object);
        }

        if (!requestSubject.empty())
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.idOf (LV2_PATCH__Get));
            lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__subject));
            lv2_atom_forge_urid (&forge, urids.idOf (requestSubject.c_str()));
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

        prepareNotifyPort();
        lilv_instance_run (instance, frames);
        reported.clear();

        if (notifyConnected)
            readReportedValues (*reinterpret_cast<const LV2_Atom_Sequence*> (eventsOut.data()));

        for (uint32_t i = 0; i < frames; ++i)
            for (size_t channel = 0; channel < audioOut.size(); ++channel)
                out[i * 2 + channel] = audioOut[channel][i];

        queueParameters ({}); // the next block carries no messages
    }

    /** The notify port emptied, its capacity given, as before every block. */
    void prepareNotifyPort()
    {
        auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
        outSequence->atom.size = (uint32_t) (eventsOut.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
        outSequence->atom.type = chunkType;
    }

    /** The audio inputs' buffers, for a host that fills them itself. */
    std::vector<std::vector<float>>& inputs() { return audioIn; }

    LilvInstance* instance = nullptr;
    std::map<std::string, float> reported; // the values the plug-in sent back in the last block, by URI
    bool notifyConnected = true;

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
    int64_t blockLength64 = 0;
    float blockLengthFloat = 0.0f;
    double blockLengthDouble = 0.0;
    int64_t wideLength = wideLengthBeyond4Bytes;
    alignas (8) uint32_t narrowLengthAndNeighbour[2]{wideLengthIn4Bytes, 1}; // little-endian: 2^32 + 4096 read as 8 bytes
    int32_t sequenceBytes = 1 << 16;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, unmapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<const LV2_Feature*> features;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint64_t> eventsIn, eventsOut; // 64-bit words keep the atoms aligned
    std::vector<float> controls;
    const LV2_URID chunkType = urids.idOf (LV2_ATOM__Chunk);
};

struct StateDeleter
{
    void operator() (LilvState* state) const { lilv_state_free (state); }
};

using State = std::unique_ptr<LilvState, StateDeleter>;

/** The plug-in's state once the parameters have reached it through one block. */
State stateWith (World& world, const LilvPlugin* plugin, UridTable& urids, double sampleRate, const RenderSettings& settings);

/** The same state, as lilv writes it to a file. */
std::string savedStateWith (World& world, const LilvPlugin* plugin, UridTable& urids, double sampleRate, const RenderSettings& settings);

/** The input and a tail through the instance, in blocks of `blockSize`, from its current
    state; `firstReport` gets what the plug-in reported in the first block. */
Audio renderThrough (Instance& instance, const Audio& input, double tailSeconds, uint32_t blockSize, std::map<std::string, float>& firstReport);

/** A stereo input through a fresh instance of the plug-in, as zr7-render renders it: the
    parameters on their control ports before the first block, or as patch:Set messages with
    it (viaPatch), or through a state saved from another instance and restored (viaState). */
Audio renderedThrough (const std::string& pluginUri, const Audio& input, const RenderSettings& settings);

/** The render options from `args[first]` on, as zr7-render words the parameters. */
RenderSettings settingsFrom (const std::vector<std::string>& args, size_t first);

constexpr uint32_t hostsBlockSize = 512;
constexpr double hostsTailSeconds = 1.5;
inline const char* const parameterNames[]{"bypass", "feedback", "level", "time"};

/** What every row starts from: the plug-in, the input and the settings it plays. */
struct HostsContext
{
    std::string pluginUri;
    Audio input;

    /** None of them a default. */
    std::map<std::string, float> played{{"time", 0.3f}, {"feedback", 0.6f}, {"level", 0.7f}, {"bypass", 0.0f}};
    std::map<std::string, float> saved{{"time", 0.8f}, {"feedback", 0.45f}, {"level", 0.9f}, {"bypass", 0.0f}};
};

/** A report's values by the parameters' names; anything else in it is a failure. */
std::map<std::string, float> byName (const std::string& pluginUri, const std::map<std::string, float>& reported);

std::string describeValues (const std::map<std::string, float>& values);

/** Every parameter's value, and nothing else. */
std::map<std::string, float> allFour (const HostsContext& context, const std::map<std::string, float>& reported, const std::string& when);

bool sameSamples (const Audio& a, const Audio& b);

/** One host's session with the plug-in. */
struct HostsSession
{
    explicit HostsSession (const HostsContext& contextIn) :
        context (contextIn), plugin (world.plugin (context.pluginUri)) {}

    std::unique_ptr<Instance> instantiate (double sampleRate, BlockLengths wording = BlockLengths::int4)
    {
        return std::make_unique<Instance> (world, plugin, urids, sampleRate, hostsBlockSize, wording);
    }

    /** At the input's rate, the block lengths as 4-byte Ints. */
    std::unique_ptr<Instance> instantiate() { return instantiate ((double) context.input.sampleRate); }

    /** What the plug-in reports in a silent block that carries these messages. */
    std::map<std::string, float> silentBlock (Instance& instance)
    {
        std::vector<float> silence (2 * hostsBlockSize, 0.0f), ignored (silence.size());
        instance.run (silence.data(), ignored.data(), hostsBlockSize);
        return instance.reported;
    }

    /** The input through a fresh instance given these values with its first block: what
        values the plug-in says it has must render exactly this. */
    Audio renderedWith (const std::map<std::string, float>& values)
    {
        auto instance = instantiate();
        instance->queueParameters (values);
        std::map<std::string, float> ignored;
        return renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, ignored);
    }

    /** This input through this instance, the row's values given with its first block. */
    Audio playedThrough (Instance& instance, const Audio& input)
    {
        instance.queueParameters (context.played);
        std::map<std::string, float> ignored;
        return renderThrough (instance, input, hostsTailSeconds, hostsBlockSize, ignored);
    }

    /** The same, the values set on the control ports before the first block. */
    Audio renderedWithPorts (const std::map<std::string, float>& values)
    {
        auto instance = instantiate();
        instance->setPorts (values);
        std::map<std::string, float> ignored;
        return renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, ignored);
    }

    /** The plug-in's state, as lilv saves it to text, after one block with these values. */
    std::string savedState (const std::map<std::string, float>& values)
    {
        auto instance = instantiate();
        instance->queueParameters (values);
        silentBlock (*instance);
        return savedStateOf (*instance);
    }

    /** An instance's state, as lilv saves it to text. */
    std::string savedStateOf (Instance& instance)
    {
        const State state (lilv_state_new_from_instance (plugin, instance.instance, &urids.map, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr));

        if (state == nullptr)
            throw Failure ("the plug-in's state could not be saved");

        auto* text = lilv_state_to_string (world.world, &urids.map, &urids.unmap, state.get(), "urn:zr7:state", nullptr);
        std::string saved = text;
        lilv_free (text);
        return saved;
    }

    void restore (Instance& instance, const std::string& savedText)
    {
        const State state (lilv_state_new_from_string (world.world, &urids.map, savedText.c_str()));

        if (state == nullptr)
            throw Failure ("lilv does not read the state back:\n" + savedText);

        lilv_state_restore (state.get(), instance.instance, nullptr, nullptr, 0, nullptr);
    }

    const HostsContext& context;
    World world;
    UridTable urids;
    const LilvPlugin* plugin;
};
} // namespace zr7test::lv2
