// zr7-lv2host: a minimal LV2 host built on lilv, for the tests of the LV2 build. It shares
// nothing with the plug-in or JUCE, so what it reports is what any LV2 host would get.
//
//   zr7-lv2host describe URI
//       the plug-in's class, presets, ports (for control inputs their name, default,
//       minimum, maximum and properties) and how many patch properties it declares; passes
//       when they are the ones the LV2 build must have
//   zr7-lv2host against-vst3 URI IN.wav ZR7-RENDER VST3-BUNDLE FOLDER
//       renders IN.wav through the VST3 bundle with zr7-render and through the LV2 plug-in,
//       at a table of settings; passes when every pair is the same bit for bit (the renders
//       and zr7-render's output land in FOLDER)
//   zr7-lv2host render URI IN.wav OUT.wav [--time V] [--feedback V] [--level V]
//                      [--bypass on|off] [--tail SECONDS] [--block N] [--via-state | --via-patch]
//       renders a stereo WAV through the plug-in as zr7-render does: parameters set on their
//       control ports before the first block, 32-bit float output. With --via-patch they are
//       sent as patch:Set messages with the first block instead; with --via-state they go
//       (as patch:Set) to a first instance whose saved state (as text) is restored into a
//       second one, which renders with its ports at their defaults.
//   zr7-lv2host save-state URI FOLDER [--time V] [--feedback V] [--level V] [--bypass on|off]
//                          [--label TEXT]
//       the state of an instance given those parameters (through patch:Set, its ports left
//       at their defaults, as the face leaves them), saved as LV2 hosts save it; with a
//       label, a preset of that name
//   zr7-lv2host face-writes URI
//       the plug-in's UI in a window of this host's, pressed and dragged through XTest:
//       passes when the footswitch and a knob write their values to the parameters'
//       control ports through the UI's write function, a drag as one touch, and when the
//       view, sized through the UI's ui:resize to 392 x 400 and 240 x 300, shows the face
//       centred and unstretched on plain ink, its footswitch answering where it is drawn
//   zr7-lv2host real-time URI
//       plays the plug-in on an audio thread of its own in 512-frame blocks, in rows: knobs
//       still, ports moved every block, bypass toggled every block, its UI open in a window
//       while the ports move, a state restored between runs of blocks; counts inside each
//       run the heap calls, system calls and mutex locks made on that thread and whose code
//       made them. Passes when, in every row, the plug-in's code (and the libraries it calls)
//       neither allocated nor entered the kernel; prints the locks per block and the
//       functions that took them.
//   zr7-lv2host compare A.wav B.wav
//       exit 0 only when both hold the same samples, bit for bit
//   zr7-lv2host hosts URI IN.wav
//       a table of the ways hosts instantiate the plug-in and ask it for its values: the
//       block lengths in every numeric form or not at all, patch:Get for all parameters, for
//       one and about a subject, the parameters' control ports, values that are not numbers,
//       ports left unconnected, states restored (with ports that disagree, by a host that
//       hands out each key once), crafted states and sample rates it must refuse. Each row
//       runs in a process of its own, so that a crash fails that row; the values the
//       plug-in reports must be the ones it renders with.
//
// Plug-ins are found on LV2_PATH.

#include "CallSites.h"
#include "FrameworkBase64.h"
#include "HeapCounting.h"
#include "Lv2HostFace.h"
#include "StateBlobFraming.h"
#include "SystemCallCounting.h"
#include "WavFiles.h"

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace
{
using zr7::wav::Audio;
using zr7::wav::readWav;
using zr7::wav::writeWav;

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
/** The plug-in's class, presets, ports and patch parameters, as lilv reads them. */
void describeTo (std::ostream& out, const std::string& pluginUri)
{
    World world;
    const auto* plugin = world.plugin (pluginUri);
    const Node name (lilv_plugin_get_name (plugin));
    out << "plug-ins on LV2_PATH " << lilv_plugins_size (lilv_world_get_all_plugins (world.world)) << "\n";
    out << "plugin " << pluginUri << " \"" << lilv_node_as_string (name.get()) << "\"\n";

    // Its kinds as the description states them (sorted: lilv's order is not stable).
    const auto typeProperty = world.uri ("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    auto* types = lilv_world_find_nodes (world.world, lilv_plugin_get_uri (plugin), typeProperty.get(), nullptr);
    std::vector<std::string> typeLines;

    LILV_FOREACH (nodes, i, types)
        typeLines.push_back (std::string ("type ") + lilv_node_as_string (lilv_nodes_get (types, i)));

    lilv_nodes_free (types);
    std::sort (typeLines.begin(), typeLines.end());

    for (const auto& line : typeLines)
        out << line << "\n";

    // Presets, each with its label: a host lists them by it.
    const auto presetClass = world.uri (LV2_PRESETS__Preset);
    auto* presets = lilv_plugin_get_related (plugin, presetClass.get());
    out << "presets " << lilv_nodes_size (presets) << "\n";

    LILV_FOREACH (nodes, i, presets)
        out << "preset \"" << world.valueOf (lilv_nodes_get (presets, i), "http://www.w3.org/2000/01/rdf-schema#label") << "\"\n";

    lilv_nodes_free (presets);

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
        const auto isInput = lilv_port_is_a (plugin, port, input.get());
        out << "port " << index << " " << kind << " " << (isInput ? "in " : "out ")
            << lilv_node_as_string (lilv_port_get_symbol (plugin, port));

        if (isInput && lilv_port_is_a (plugin, port, control.get()))
        {
            const Node portName (lilv_port_get_name (plugin, port));
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
            const Node defaultNode (defaultValue), minimumNode (minimum), maximumNode (maximum);
            const auto number = [] (const Node& node)
            {
                char text[32];
                std::snprintf (text, sizeof (text), "%g", node != nullptr ? (double) lilv_node_as_float (node.get()) : std::nan (""));
                return std::string (text);
            };

            out << " \"" << lilv_node_as_string (portName.get()) << "\" default " << number (defaultNode) << " minimum "
                << number (minimumNode) << " maximum " << number (maximumNode);

            auto* properties = lilv_port_get_properties (plugin, port);
            std::vector<std::string> names; // sorted: lilv's order is not stable

            LILV_FOREACH (nodes, i, properties)
            {
                std::string property = lilv_node_as_uri (lilv_nodes_get (properties, i));
                names.push_back (property.substr (property.find_last_of ("#/") + 1));
            }

            lilv_nodes_free (properties);
            std::sort (names.begin(), names.end());

            for (const auto& property : names)
                out << " " << property;
        }

        out << "\n";
    }

    // Patch properties: hosts show them apart from the ports.
    for (const auto& [relation, uri] : { std::pair { "writable", LV2_PATCH__writable }, std::pair { "readable", LV2_PATCH__readable } })
    {
        const auto predicate = world.uri (uri);
        auto* properties = lilv_world_find_nodes (world.world, lilv_plugin_get_uri (plugin), predicate.get(), nullptr);
        out << "patch properties " << relation << " " << lilv_nodes_size (properties) << "\n";
        lilv_nodes_free (properties);
    }
}

/** What the LV2 build must say of itself, alone on the path: a delay with the stereo ports and event ports of
    the framework's wrapper, no presets, and the VST3 build's parameters as control ports
    after the framework's own: the same IDs, names, defaults and ranges, bypass a switch; no
    patch properties. */
std::string expectedDescription (const std::string& pluginUri)
{
    return "plug-ins on LV2_PATH 1\n"
           "plugin " + pluginUri + " \"ZR-7 Delay\"\n"
           "type http://lv2plug.in/ns/lv2core#DelayPlugin\n"
           "type http://lv2plug.in/ns/lv2core#Plugin\n"
           "type http://usefulinc.com/ns/doap#Project\n"
           "presets 0\n"
           "port 0 audio in audio_in_1\n"
           "port 1 audio in audio_in_2\n"
           "port 2 audio out audio_out_1\n"
           "port 3 audio out audio_out_2\n"
           "port 4 atom in in\n"
           "port 5 atom out out\n"
           "port 6 control out latency\n"
           "port 7 control in freeWheeling \"Free Wheeling\" default 0 minimum 0 maximum 1 connectionOptional notOnGUI toggled\n"
           "port 8 control in enabled \"Enabled\" default 1 minimum 0 maximum 1 connectionOptional notOnGUI toggled\n"
           "port 9 control in time \"Time\" default 0.5 minimum 0 maximum 1\n"
           "port 10 control in feedback \"Feedback\" default 0.35 minimum 0 maximum 1\n"
           "port 11 control in level \"Level\" default 0.5 minimum 0 maximum 1\n"
           "port 12 control in bypass \"Bypass\" default 0 minimum 0 maximum 1 toggled\n"
           "patch properties writable 0\n"
           "patch properties readable 0\n";
}

/** Prints the description as lilv reads it; passes when it is the expected one, line for line. */
int describe (const std::string& pluginUri)
{
    std::ostringstream description;
    describeTo (description, pluginUri);
    std::cout << description.str();

    const auto expected = expectedDescription (pluginUri);

    if (description.str() == expected)
        return 0;

    std::istringstream got (description.str()), wanted (expected);

    for (int line = 1;; ++line)
    {
        std::string gotLine, wantedLine;
        const auto gotMore = static_cast<bool> (std::getline (got, gotLine));
        const auto wantedMore = static_cast<bool> (std::getline (wanted, wantedLine));

        if (! gotMore && ! wantedMore)
        {
            std::cout << "FAILED: the description differs in its line ends\n";
            break;
        }

        if (gotLine != wantedLine || gotMore != wantedMore)
        {
            std::cout << "FAILED: the description differs at line " << line << ": \"" << gotLine << "\" where \"" << wantedLine
                      << "\" was expected\n";
            break;
        }
    }

    return 1;
}

//==============================================================================
/** How a host words the block lengths in its options, as hosts really do: Audacity 3.2
    stores its Ints in 8 bytes; some hosts give no block length, or no options at all. The
    wide ones carry a length whose 4-byte reading differs from its 8-byte one: 2^32 + 4096 in
    8 bytes (the longest length the plug-in takes, 2^20, when read whole; 4096 when read as 4
    bytes), and 4096 in 4 bytes followed by a 1 (2^32 + 4096 when read as 8). */
enum class BlockLengths { int4, int8, long8, float4, double8, none, noOptions, wideInt4, wideInt8, wideLong4, wideLong8 };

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
    Instance (World& worldIn, const LilvPlugin* pluginIn, UridTable& uridsIn, double sampleRate, uint32_t blockSizeIn,
              BlockLengths wording = BlockLengths::int4)
        : world (worldIn), plugin (pluginIn), urids (uridsIn), blockSize (blockSizeIn)
    {
        blockLength = (int32_t) blockSize;
        blockLength64 = (int64_t) blockSize;
        blockLengthFloat = (float) blockSize;
        blockLengthDouble = (double) blockSize;

        const auto [type, size, value] = [&]() -> std::tuple<const char*, uint32_t, const void*>
        {
            switch (wording)
            {
                case BlockLengths::int8:    return { LV2_ATOM__Int, 8, &blockLength64 };
                case BlockLengths::long8:   return { LV2_ATOM__Long, 8, &blockLength64 };
                case BlockLengths::float4:  return { LV2_ATOM__Float, 4, &blockLengthFloat };
                case BlockLengths::double8: return { LV2_ATOM__Double, 8, &blockLengthDouble };
                case BlockLengths::wideInt8:  return { LV2_ATOM__Int, 8, &wideLength };
                case BlockLengths::wideLong8: return { LV2_ATOM__Long, 8, &wideLength };
                case BlockLengths::wideInt4:  return { LV2_ATOM__Int, 4, narrowLengthAndNeighbour };
                case BlockLengths::wideLong4: return { LV2_ATOM__Long, 4, narrowLengthAndNeighbour };
                case BlockLengths::int4:
                case BlockLengths::none:
                case BlockLengths::noOptions: break;
            }

            return { LV2_ATOM__Int, 4, &blockLength };
        }();

        const auto typeId = urids.idOf (type);

        if (wording != BlockLengths::none && wording != BlockLengths::noOptions)
        {
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__maxBlockLength), size, typeId, value });
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__minBlockLength), size, typeId, value });
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__nominalBlockLength), size, typeId, value });
        }

        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids.idOf (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), urids.idOf (LV2_ATOM__Int), &sequenceBytes });
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        mapFeature = { LV2_URID__map, &urids.map };
        unmapFeature = { LV2_URID__unmap, &urids.unmap };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &boundedFeature };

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

    void queue (const std::map<std::string, float>& parameters, const std::vector<std::string>& requests,
                const std::string& requestSubject = {})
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

            if (! id.empty())
            {
                lv2_atom_forge_key (&forge, urids.idOf (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.idOf ((pluginUri + ":" + id).c_str()));
            }

            lv2_atom_forge_pop (&forge, &object);
        }

        if (! requestSubject.empty())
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
    alignas (8) uint32_t narrowLengthAndNeighbour[2] { wideLengthIn4Bytes, 1 }; // little-endian: 2^32 + 4096 read as 8 bytes
    int32_t sequenceBytes = 1 << 16;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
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

    if (! settings.label.empty())
        lilv_state_set_label (state.get(), settings.label.c_str());

    if (lilv_state_save (world.world, &urids.map, &urids.unmap, state.get(), nullptr, folder.c_str(), "state.ttl") != 0)
        throw Failure ("cannot save the state in " + folder);

    std::cout << folder << "/state.ttl: the plug-in's state\n";
    return 0;
}

/** The input and a tail through the instance, in blocks of `blockSize`, from its current
    state; `firstReport` gets what the plug-in reported in the first block. */
Audio renderThrough (Instance& instance, const Audio& input, double tailSeconds, uint32_t blockSize,
                     std::map<std::string, float>& firstReport)
{
    const auto total = input.frames() + (size_t) std::llround (tailSeconds * (double) input.sampleRate);
    Audio output;
    output.channels = 2;
    output.sampleRate = input.sampleRate;
    output.samples.assign (total * 2, 0.0f);

    std::vector<float> block (2 * blockSize);

    for (size_t position = 0; position < total; position += blockSize)
    {
        const auto frames = (uint32_t) std::min ((size_t) blockSize, total - position);
        std::fill (block.begin(), block.end(), 0.0f);

        if (position < input.frames())
        {
            const auto available = std::min ((size_t) frames, input.frames() - position);
            std::copy_n (input.samples.begin() + (std::ptrdiff_t) (position * 2), available * 2, block.begin());
        }

        instance.run (block.data(), output.samples.data() + position * 2, frames);

        if (position == 0)
            firstReport = instance.reported;
    }

    return output;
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
    else if (settings.viaPatch)
    {
        instance.queueParameters (settings.parameters);
    }
    else
    {
        instance.setPorts (settings.parameters);
    }

    std::map<std::string, float> firstReport;
    const auto output = renderThrough (instance, input, settings.tailSeconds, settings.blockSize, firstReport);

    for (const auto& [uri, value] : firstReport)
        std::cerr << "the plug-in reports " << uri << " = " << value << "\n";

    writeWav (outPath, output);
    std::cout << outPath << ": " << output.frames() << " frames through " << pluginUri << "\n";
    return 0;
}

//==============================================================================
// The ways hosts instantiate the plug-in and ask it for its values (zr7-lv2host hosts).

constexpr uint32_t hostsBlockSize = 512;
constexpr double hostsTailSeconds = 1.5;
constexpr unsigned rowSeconds = 60;
const char* const parameterNames[] { "bypass", "feedback", "level", "time" };

/** What every row starts from: the plug-in, the input and the settings it plays. */
struct HostsContext
{
    std::string pluginUri;
    Audio input;

    /** None of them a default. */
    std::map<std::string, float> played { { "time", 0.3f }, { "feedback", 0.6f }, { "level", 0.7f }, { "bypass", 0.0f } };
    std::map<std::string, float> saved { { "time", 0.8f }, { "feedback", 0.45f }, { "level", 0.9f }, { "bypass", 0.0f } };
};

/** A report's values by the parameters' names; anything else in it is a failure. */
std::map<std::string, float> byName (const std::string& pluginUri, const std::map<std::string, float>& reported)
{
    std::map<std::string, float> values;

    for (const auto& [uri, value] : reported)
    {
        if (uri.compare (0, pluginUri.size() + 1, pluginUri + ":") != 0)
            throw Failure ("the plug-in reports a property of something else: " + uri);

        values[uri.substr (pluginUri.size() + 1)] = value;
    }

    return values;
}

std::string describeValues (const std::map<std::string, float>& values)
{
    std::string text;

    for (const auto& [name, value] : values)
    {
        char number[32];
        std::snprintf (number, sizeof (number), "%.9g", (double) value);
        text += (text.empty() ? "" : ", ") + name + " " + number;
    }

    return text.empty() ? "nothing" : text;
}

/** Every parameter's value, and nothing else. */
std::map<std::string, float> allFour (const HostsContext& context, const std::map<std::string, float>& reported, const std::string& when)
{
    auto values = byName (context.pluginUri, reported);

    if (values.size() != std::size (parameterNames))
        throw Failure (when + ", the plug-in reports " + describeValues (values) + ", not its four parameters");

    for (const auto* name : parameterNames)
        if (values.count (name) == 0)
            throw Failure (when + ", the plug-in does not report " + name);

    return values;
}

bool sameSamples (const Audio& a, const Audio& b)
{
    return a.channels == b.channels && a.samples.size() == b.samples.size()
           && std::memcmp (a.samples.data(), b.samples.data(), a.samples.size() * sizeof (float)) == 0;
}

/** One host's session with the plug-in. */
struct HostsSession
{
    explicit HostsSession (const HostsContext& contextIn) : context (contextIn), plugin (world.plugin (context.pluginUri)) {}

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
        const State state (lilv_state_new_from_instance (plugin, instance.instance, &urids.map, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr));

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

/** A block-length wording: the first block's report (after instantiation) holds every value
    the plug-in plays; patch:Get for all of them and for one answers the same; the audio is
    the same as with plain 4-byte Ints, and as a fresh instance given the reported values. */
void checkWording (const HostsContext& context, BlockLengths wording)
{
    HostsSession session (context);
    auto instance = session.instantiate ((double) context.input.sampleRate, wording);
    instance->queueParameters (context.played);
    std::map<std::string, float> firstReport;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, firstReport);
    const auto values = allFour (context, firstReport, "after instantiation");

    instance->queueRequests ({ "" });
    const auto all = allFour (context, session.silentBlock (*instance), "asked with patch:Get");

    if (all != values)
        throw Failure ("patch:Get answers " + describeValues (all) + "; the first block reported " + describeValues (values));

    instance->queueRequests ({ "time" });
    const auto one = byName (context.pluginUri, session.silentBlock (*instance));

    if (one.size() != 1 || one.count ("time") == 0 || one.at ("time") != values.at ("time"))
        throw Failure ("patch:Get for time answers " + describeValues (one));

    if (! sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("the audio differs from an instance given its block length as a 4-byte Int");

    if (! sameSamples (audio, session.renderedWith (values)))
        throw Failure ("the plug-in does not render the values it reports: " + describeValues (values));

    std::cout << "        reports " << describeValues (values) << "\n";
}

/** A saved state restored into a fresh instance: the next block reports every value, and
    they are the ones it renders, which are not the defaults. */
void checkRestoredState (const HostsContext& context)
{
    HostsSession session (context);
    const auto saved = session.savedState (context.saved);
    auto instance = session.instantiate();
    session.silentBlock (*instance); // the announcement after instantiation
    session.restore (*instance, saved);

    std::map<std::string, float> firstReport;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, firstReport);
    const auto values = allFour (context, firstReport, "after the state is restored");

    if (std::abs (values.at ("time") - context.saved.at ("time")) > 1e-6f)
        throw Failure ("after the state is restored, the plug-in reports " + describeValues (values));

    if (! sameSamples (audio, session.renderedWith (values)))
        throw Failure ("the plug-in does not render the values it reports: " + describeValues (values));

    std::cout << "        reports " << describeValues (values) << "\n";
}

/** The plug-in's own base64 of its state with its length replaced, or its characters. */
std::string craftedState (const std::string& saved, const std::function<std::string (const std::string&)>& craft)
{
    const std::string property = ":StateString> \"";
    const auto start = saved.find (property);
    const auto end = start == std::string::npos ? start : saved.find ('"', start + property.size());

    if (end == std::string::npos)
        throw Failure ("the saved state holds no StateString:\n" + saved);

    const auto from = start + property.size();
    return saved.substr (0, from) + craft (saved.substr (from, end - from)) + saved.substr (end);
}

/** A crafted state: restoring it neither crashes the plug-in nor changes what it plays. */
void checkCraftedState (const HostsContext& context, const std::function<std::string (const std::string&)>& craft)
{
    HostsSession session (context);
    const auto crafted = craftedState (session.savedState (context.saved), craft);
    auto instance = session.instantiate();
    instance->queueParameters (context.played);
    const auto firstReport = session.silentBlock (*instance);

    session.restore (*instance, crafted);
    session.silentBlock (*instance);
    const auto before = allFour (context, firstReport, "after instantiation");
    instance->queueRequests ({ "" });
    const auto after = allFour (context, session.silentBlock (*instance), "asked with patch:Get after the crafted state");

    if (after != before)
        throw Failure ("the crafted state changed the values from " + describeValues (before) + " to " + describeValues (after));
}

/** A sample rate the plug-in must refuse at instantiation, or take and run at. */
void checkSampleRate (const HostsContext& context, double sampleRate, bool taken)
{
    HostsSession session (context);

    try
    {
        auto instance = session.instantiate (sampleRate);

        if (! taken)
            throw Failure ("the plug-in instantiated");

        allFour (context, session.silentBlock (*instance), "after instantiation");
    }
    catch (const Refused&)
    {
        if (taken)
            throw;
    }
}

/** The heap in use, in bytes, mapped blocks included. */
int64_t heapInUse()
{
    const auto info = mallinfo2();
    return (int64_t) (info.uordblks + info.hblkhd);
}

/** A wording whose 4-byte and 8-byte readings differ: the plug-in reads each option at its
    own size, which shows in the heap an instance takes (the framework's buffers hold the
    longest block it expects, 8 bytes a stereo frame): 2^20 frames for the 8-byte wordings,
    4096 for the 4-byte ones. It then plays as with plain 4-byte Ints. */
void checkWideWording (const HostsContext& context, BlockLengths wording, bool eightBytes)
{
    constexpr int64_t longestBlockBytes = int64_t (8) << 20;
    HostsSession session (context);
    const auto first = session.instantiate(); // what every instance shares is in place after it
    const auto before = heapInUse();
    auto instance = session.instantiate ((double) context.input.sampleRate, wording);
    const auto taken = heapInUse() - before;

    if (eightBytes && taken < longestBlockBytes)
        throw Failure ("an instance took " + std::to_string (taken / 1024) + " KiB: it is not prepared for the 2^20 frames the "
                       "8-byte length names (read as 4 bytes, or not read at all)");

    if (! eightBytes && taken >= longestBlockBytes)
        throw Failure ("an instance took " + std::to_string (taken / 1024) + " KiB: it read the 4-byte length as 8 bytes");

    instance->queueParameters (context.played);
    std::map<std::string, float> ignored;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, ignored);

    if (! sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("the audio differs from an instance given its block length as a 4-byte Int");

    std::cout << "        an instance took " << taken / 1024 << " KiB\n";
}

/** patch:Get about the plug-in (its URI as the subject) answers every value; about anything
    else, nothing. */
void checkRequestAbout (const HostsContext& context, bool aboutThePlugin)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->queueParameters (context.played);
    const auto values = allFour (context, session.silentBlock (*instance), "after instantiation");

    if (const auto unasked = byName (context.pluginUri, session.silentBlock (*instance)); ! unasked.empty())
        throw Failure ("a block with no request reports " + describeValues (unasked));

    instance->queueRequestAbout (aboutThePlugin ? context.pluginUri : "urn:zr7:another-subject");
    const auto answer = byName (context.pluginUri, session.silentBlock (*instance));

    if (aboutThePlugin && answer != values)
        throw Failure ("asked about the plug-in, it answers " + describeValues (answer) + "; it plays " + describeValues (values));

    if (! aboutThePlugin && ! answer.empty())
        throw Failure ("asked about something else, the plug-in answers " + describeValues (answer));
}

bool sameValues (const std::map<std::string, float>& a, const std::map<std::string, float>& b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (const auto& x, const auto& y)
                          { return x.first == y.first && std::memcmp (&x.second, &y.second, sizeof (float)) == 0; });
}

/** How a host gives the plug-in its values. */
enum class ValuePath { patchSet, ports };

/** Values a host may send that are not numbers, or beyond the ends: once sent, patch:Get,
    every report on the notify port and a saved state (restored elsewhere) give `expected`,
    and the plug-in plays exactly as an instance given `expected`. */
void checkValuesSent (const HostsContext& context, ValuePath path, const std::map<std::string, float>& sent,
                      const std::map<std::string, float>& expected)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->queueParameters (context.played);
    session.silentBlock (*instance);

    if (path == ValuePath::ports)
        instance->setPorts (sent);
    else
        instance->queueParameters (sent);

    auto reports = session.silentBlock (*instance);

    for (int block = 0; block < 3; ++block)
    {
        for (const auto& [name, value] : byName (context.pluginUri, reports))
            if (std::memcmp (&value, &expected.at (name), sizeof (float)) != 0)
                throw Failure ("the plug-in reports " + describeValues ({ { name, value } }) + " where it plays "
                               + describeValues ({ { name, expected.at (name) } }));

        reports = session.silentBlock (*instance);
    }

    instance->queueRequests ({ "" });
    const auto asked = allFour (context, session.silentBlock (*instance), "asked with patch:Get");

    if (! sameValues (asked, expected))
        throw Failure ("patch:Get answers " + describeValues (asked) + "; expected " + describeValues (expected));

    const auto saved = session.savedStateOf (*instance);
    auto restored = session.instantiate();
    session.restore (*restored, saved);
    session.silentBlock (*restored);
    restored->queueRequests ({ "" });
    const auto fromState = allFour (context, session.silentBlock (*restored), "restored from the saved state");

    if (! sameValues (fromState, expected))
        throw Failure ("the saved state restores " + describeValues (fromState) + "; expected " + describeValues (expected));

    const auto played = path == ValuePath::ports ? session.renderedWithPorts (sent) : session.renderedWith (sent);

    if (! sameSamples (played, session.renderedWith (expected)))
        throw Failure ("the plug-in given " + describeValues (sent) + " does not play as given " + describeValues (expected));
}

/** The parameters set on their control ports, as hosts set them: the first block plays and
    reports them, exactly as patch:Set would have them played; a port moved later moves its
    parameter from the next block; a port left where it is leaves a parameter moved otherwise
    alone. */
void checkPorts (const HostsContext& context)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->setPorts (context.played);
    std::map<std::string, float> firstReport;
    const auto audio = renderThrough (*instance, context.input, hostsTailSeconds, hostsBlockSize, firstReport);
    const auto values = allFour (context, firstReport, "after instantiation");

    if (std::abs (values.at ("time") - context.played.at ("time")) > 1e-6f || std::abs (values.at ("level") - context.played.at ("level")) > 1e-6f)
        throw Failure ("set on its ports to " + describeValues (context.played) + ", the plug-in reports " + describeValues (values));

    if (! sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("the audio through the ports differs from the audio through patch:Set");

    instance->setPort ("time", 0.8f);
    session.silentBlock (*instance);
    instance->queueRequests ({ "time" });
    const auto moved = byName (context.pluginUri, session.silentBlock (*instance));

    if (moved.size() != 1 || std::abs (moved.at ("time") - 0.8f) > 1e-6f)
        throw Failure ("the time port moved to 0.8, the plug-in reports " + describeValues (moved));

    instance->queueParameters ({ { "level", 0.2f } });
    session.silentBlock (*instance);
    session.silentBlock (*instance);
    instance->queueRequests ({ "level" });
    const auto kept = byName (context.pluginUri, session.silentBlock (*instance));

    if (kept.size() != 1 || std::abs (kept.at ("level") - 0.2f) > 1e-6f)
        throw Failure ("level set to 0.2 by patch:Set while its port stayed, the plug-in reports " + describeValues (kept));
}

/** A state saved while the ports said otherwise (the parameters moved by the face, a preset
    or patch:Set, the host's ports left where they were), restored with the ports as they were
    saved, before the state or after it: the plug-in plays what it played when saved. */
void checkPortsRestoredWithState (const HostsContext& context, bool portsFirst)
{
    HostsSession session (context);
    auto first = session.instantiate();
    first->setPorts (context.played);
    session.silentBlock (*first);
    first->queueParameters (context.saved);
    session.silentBlock (*first);
    first->queueRequests ({ "" });
    const auto played = allFour (context, session.silentBlock (*first), "asked with patch:Get before saving");
    const auto saved = session.savedStateOf (*first);

    auto second = session.instantiate();
    session.silentBlock (*second);

    if (portsFirst)
        second->setPorts (context.played);

    session.restore (*second, saved);

    if (! portsFirst)
        second->setPorts (context.played);

    session.silentBlock (*second);
    second->queueRequests ({ "" });
    const auto restored = allFour (context, session.silentBlock (*second), "asked with patch:Get after the restore");

    if (! sameValues (restored, played))
        throw Failure ("saved while playing " + describeValues (played) + ", restored it plays " + describeValues (restored));
}

/** A host's state store as MusE's: each key's value is handed out once, then never again. */
struct KeysHandedOutOnce
{
    struct Value
    {
        std::vector<char> bytes;
        uint32_t type = 0, flags = 0;
    };

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags)
    {
        auto& self = *static_cast<KeysHandedOutOnce*> (handle);
        const auto* bytes = static_cast<const char*> (value);
        self.values[key] = { std::vector<char> (bytes, bytes + size), type, flags };
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<KeysHandedOutOnce*> (handle);
        const auto found = self.values.find (key);

        if (found == self.values.end() || ! self.handedOut.insert (key).second)
            return nullptr;

        *size = found->second.bytes.size();
        *type = found->second.type;
        *flags = found->second.flags;
        return found->second.bytes.data();
    }

    std::map<uint32_t, Value> values;
    std::set<uint32_t> handedOut;
};

/** A saved state restored by a host that hands out each key once: the plug-in's values come
    back. */
void checkKeysHandedOutOnce (const HostsContext& context)
{
    HostsSession session (context);
    auto first = session.instantiate();
    first->queueParameters (context.saved);
    session.silentBlock (*first);
    first->queueRequests ({ "" });
    const auto saved = allFour (context, session.silentBlock (*first), "asked with patch:Get before saving");

    const auto stateInterface = [] (Instance& instance)
    {
        const auto* found = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance.instance, LV2_STATE__interface));

        if (found == nullptr)
            throw Failure ("the plug-in has no state interface");

        return found;
    };

    const LV2_Feature* const noFeatures[] { nullptr };
    KeysHandedOutOnce keys;

    if (stateInterface (*first)->save (lilv_instance_get_handle (first->instance), KeysHandedOutOnce::store, &keys,
                                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, noFeatures)
        != LV2_STATE_SUCCESS)
        throw Failure ("the plug-in did not save its state");

    auto second = session.instantiate();
    session.silentBlock (*second);
    const auto status = stateInterface (*second)->restore (lilv_instance_get_handle (second->instance), KeysHandedOutOnce::retrieve,
                                                           &keys, 0, noFeatures);
    session.silentBlock (*second);
    second->queueRequests ({ "" });
    const auto restored = allFour (context, session.silentBlock (*second), "asked with patch:Get after the restore");

    if (status != LV2_STATE_SUCCESS || ! sameValues (restored, saved))
        throw Failure ("saved with " + describeValues (saved) + ", restored (status " + std::to_string (status) + ") it plays "
                       + describeValues (restored));
}

/** The second audio input left unconnected reads as silence: the output is that of the
    input with its second channel silent. */
void checkUnconnectedInput (const HostsContext& context)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->disconnect ("audio_in_2");
    const auto audio = session.playedThrough (*instance, context.input);

    auto leftOnly = context.input;

    for (size_t frame = 0; frame < leftOnly.frames(); ++frame)
        leftOnly.samples[frame * 2 + 1] = 0.0f;

    if (! sameSamples (audio, session.playedThrough (*session.instantiate(), leftOnly)))
        throw Failure ("with its second input unconnected, the plug-in does not play the first with silence beside it");
}

/** The notify port left unconnected: the plug-in plays as usual, and answers once it is
    connected again. */
void checkUnconnectedNotify (const HostsContext& context)
{
    HostsSession session (context);
    auto instance = session.instantiate();
    instance->disconnect ("out");
    const auto audio = session.playedThrough (*instance, context.input);

    if (! sameSamples (audio, session.renderedWith (context.played)))
        throw Failure ("with its notify port unconnected, the plug-in plays otherwise");

    instance->reconnectNotify();
    instance->queueRequests ({ "" });
    const auto values = allFour (context, session.silentBlock (*instance), "asked with patch:Get once connected again");

    if (std::abs (values.at ("time") - context.played.at ("time")) > 1e-6f)
        throw Failure ("once connected again, the plug-in reports " + describeValues (values));
}

/** Runs one row in a child process, so that a row that crashes or hangs the plug-in fails
    alone; prints the row's verdict. */
bool passesInAProcessOfItsOwn (const std::string& name, const std::function<void()>& check)
{
    std::cout.flush();
    const auto child = fork();

    if (child < 0)
        throw Failure ("cannot start a process for a row");

    if (child == 0)
    {
        alarm (rowSeconds); // a row that hangs ends with SIGALRM
        auto status = 0;

        try
        {
            check();
            std::cout << "ok      " << name << "\n";
        }
        catch (const std::exception& failure)
        {
            std::cout << "FAILED  " << name << ": " << failure.what() << "\n";
            status = 1;
        }

        std::cout.flush();
        _exit (status);
    }

    auto status = 0;

    if (waitpid (child, &status, 0) != child)
        throw Failure ("lost the process of a row");

    if (WIFSIGNALED (status))
        std::cout << "FAILED  " << name << ": "
                  << (WTERMSIG (status) == SIGALRM ? "still running after " + std::to_string (rowSeconds) + " s"
                                                   : "the host died of signal " + std::to_string (WTERMSIG (status)))
                  << "\n";

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

int hosts (const std::string& pluginUri, const std::string& inPath)
{
    HostsContext context;
    context.pluginUri = pluginUri;
    context.input = readWav (inPath);

    if (context.input.channels != 2)
        throw Failure (inPath + ": the rows play a stereo file");

    const auto lengthReplaced = [] (std::string length)
    {
        return [length] (const std::string& text) { return length + text.substr (text.find ('.')); };
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();
    const auto nanF = std::numeric_limits<float>::quiet_NaN();
    const auto infinityF = std::numeric_limits<float>::infinity();
    const std::map<std::string, float> allNaN { { "time", nanF }, { "feedback", nanF }, { "level", nanF }, { "bypass", nanF } };
    const std::map<std::string, float> allZero { { "time", 0.0f }, { "feedback", 0.0f }, { "level", 0.0f }, { "bypass", 0.0f } };
    const std::map<std::string, float> infinities { { "time", infinityF }, { "feedback", -infinityF }, { "level", infinityF }, { "bypass", -infinityF } };
    const std::map<std::string, float> limited { { "time", 1.0f }, { "feedback", 0.0f }, { "level", 1.0f }, { "bypass", 0.0f } };

    const std::vector<std::pair<std::string, std::function<void()>>> rows {
        { "block lengths as 4-byte Ints", [&] { checkWording (context, BlockLengths::int4); } },
        { "block lengths as 8-byte Ints (Audacity)", [&] { checkWording (context, BlockLengths::int8); } },
        { "block lengths as Longs", [&] { checkWording (context, BlockLengths::long8); } },
        { "block lengths as Floats", [&] { checkWording (context, BlockLengths::float4); } },
        { "block lengths as Doubles", [&] { checkWording (context, BlockLengths::double8); } },
        { "no block length among the options", [&] { checkWording (context, BlockLengths::none); } },
        { "no options at all", [&] { checkWording (context, BlockLengths::noOptions); } },
        { "block lengths as 4-byte Ints with a neighbour", [&] { checkWideWording (context, BlockLengths::wideInt4, false); } },
        { "block lengths as 8-byte Ints beyond 4 bytes", [&] { checkWideWording (context, BlockLengths::wideInt8, true); } },
        { "block lengths as 4-byte Longs with a neighbour", [&] { checkWideWording (context, BlockLengths::wideLong4, false); } },
        { "block lengths as 8-byte Longs beyond 4 bytes", [&] { checkWideWording (context, BlockLengths::wideLong8, true); } },
        { "patch:Get with the plug-in as subject", [&] { checkRequestAbout (context, true); } },
        { "patch:Get with another subject", [&] { checkRequestAbout (context, false); } },
        { "patch:Set of NaN for each parameter", [&] { checkValuesSent (context, ValuePath::patchSet, allNaN, allZero); } },
        { "patch:Set of plus and minus infinity", [&] { checkValuesSent (context, ValuePath::patchSet, infinities, limited); } },
        { "the parameters through their control ports", [&] { checkPorts (context); } },
        { "control ports at NaN", [&] { checkValuesSent (context, ValuePath::ports, allNaN, allZero); } },
        { "control ports at plus and minus infinity", [&] { checkValuesSent (context, ValuePath::ports, infinities, limited); } },
        { "a state restored after the ports it disagrees with", [&] { checkPortsRestoredWithState (context, true); } },
        { "a state restored before the ports it disagrees with", [&] { checkPortsRestoredWithState (context, false); } },
        { "a state restored by a host that hands out each key once", [&] { checkKeysHandedOutOnce (context); } },
        { "an audio input left unconnected", [&] { checkUnconnectedInput (context); } },
        { "the notify port left unconnected", [&] { checkUnconnectedNotify (context); } },
        { "a saved state restored", [&] { checkRestoredState (context); } },
        { "a state whose length is -1", [&] { checkCraftedState (context, lengthReplaced ("-1")); } },
        { "a state whose length is 4000000000", [&] { checkCraftedState (context, lengthReplaced ("4000000000")); } },
        { "a state whose length has twenty digits", [&] { checkCraftedState (context, lengthReplaced ("12345678901234567890")); } },
        { "a state whose length is one more than its characters hold",
          [&] { checkCraftedState (context, [] (const std::string& text) { return std::to_string (std::stoul (text) + 1) + text.substr (text.find ('.')); }); } },
        { "a state whose characters are cut short",
          [&] { checkCraftedState (context, [] (const std::string& text) { return text.substr (0, text.size() - 4); }); } },
        { "a state whose document carries a DTD",
          [&] { checkCraftedState (context, [] (const std::string&) {
                    return zr7::frameworkBase64 (zr7::frameStateBlob ("<!DOCTYPE PARAMS [<!ENTITY a \"a\">]><PARAMS><PARAM id=\"time\" value=\"0.9\"/></PARAMS>"));
                }); } },
        { "sample rate NaN refused", [&] { checkSampleRate (context, nan, false); } },
        { "sample rate infinity refused", [&] { checkSampleRate (context, infinity, false); } },
        { "sample rate minus infinity refused", [&] { checkSampleRate (context, -infinity, false); } },
        { "sample rate 0 refused", [&] { checkSampleRate (context, 0.0, false); } },
        { "sample rate -48000 refused", [&] { checkSampleRate (context, -48000.0, false); } },
        { "sample rate 1 GHz refused", [&] { checkSampleRate (context, 1e9, false); } },
        { "sample rate 3.1 MHz refused", [&] { checkSampleRate (context, 3.1e6, false); } },
        { "sample rate 1 Hz taken", [&] { checkSampleRate (context, 1.0, true); } },
        { "sample rate 3.072 MHz taken", [&] { checkSampleRate (context, 3072000.0, true); } },
    };

    int failed = 0;

    for (const auto& [name, check] : rows)
        failed += passesInAProcessOfItsOwn (name, check) ? 0 : 1;

    std::cout << (failed == 0 ? "every row passed" : std::to_string (failed) + " rows failed") << "\n";
    return failed == 0 ? 0 : 1;
}

//==============================================================================
// The audio thread, counted (zr7-lv2host real-time).

/** What the host does besides playing, while the audio thread plays. */
struct RealTimeRow
{
    const char* name;
    bool movesPorts, togglesBypass, showsFace, restoresState;
};

constexpr RealTimeRow realTimeRows[]{
    {"knobs still", false, false, false, false},
    {"ports moved every block", true, false, false, false},
    {"bypass toggled every block", false, true, false, false},
    {"UI open in a window, ports moved", true, false, true, false},
    {"state restored between runs of blocks, ports moved", true, false, false, true},
};

constexpr uint32_t realTimeBlockSize = 512;
constexpr int warmUpBlocks = 20, countedBlocks = 400, blocksPerRun = 40;
constexpr auto realTimeRowLimit = std::chrono::seconds (60); // 420 blocks of 10.7 ms each, played as fast as they go
constexpr auto restoreLimit = std::chrono::seconds (10); // one restore, between two runs

/** Sleeps until `done` says so; false when the limit came first. */
template <typename Condition>
bool waitUntil (Condition&& done, std::chrono::seconds limit)
{
    for (const auto until = std::chrono::steady_clock::now() + limit; !done();)
    {
        if (std::chrono::steady_clock::now() > until)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** What the audio thread did in a row's counted blocks, inside the plug-in's run alone. */
struct AudioThreadCounts
{
    zr7test::CallSites sites;
    long waits = 0; // the times it gave up the processor
};

/** Plays the row's blocks on a thread of its own, the host's audio thread, while this
    thread does what the row says as a host's UI thread would; counts each run after a
    warm-up. A row that does not finish in time ends the program. */
void playRow (const RealTimeRow& row, Instance& instance, HostsSession& session, const FaceDisplay& display, AudioThreadCounts& counts)
{
    const auto time = instance.portIndex ("time"), feedback = instance.portIndex ("feedback"),
               level = instance.portIndex ("level"), bypass = instance.portIndex ("bypass");
    const auto saved = row.restoresState ? session.savedStateOf (instance) : std::string();
    std::unique_ptr<PluginFace> face;

    if (row.showsFace)
        face = std::make_unique<PluginFace> (
            display, session.plugin, instance.instance, session.urids.map, [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, nullptr);

    std::atomic<bool> finished{false}, restoreWanted{false}, restoreLate{false};

    std::thread audio ([&]
                       {
        std::mt19937 random (31);
        std::uniform_real_distribution<float> anywhere (0.0f, 1.0f), noise (-0.5f, 0.5f);

        for (int block = 0; block < warmUpBlocks + countedBlocks; ++block)
        {
            // LV2 restores a state only while the plug-in does not run: between two runs.
            if (row.restoresState && block >= warmUpBlocks && (block - warmUpBlocks) % blocksPerRun == 0)
            {
                restoreWanted = true;

                if (! waitUntil ([&] { return ! restoreWanted; }, restoreLimit))
                {
                    restoreLate = true;
                    break;
                }
            }

            // The host's automation and controls, on the ports, before the block.
            if (row.movesPorts)
                for (const auto port : { time, feedback, level })
                    instance.setPortAt (port, anywhere (random));

            if (row.togglesBypass)
                instance.setPortAt (bypass, block % 2 == 0 ? 1.0f : 0.0f);

            for (auto& channel : instance.inputs())
                for (auto& sample : channel)
                    sample = noise (random);

            instance.prepareNotifyPort();
            const auto waitsBefore = zr7test::voluntaryContextSwitchesOfThisThread();

            {
                const zr7test::AllocationCounter heap;
                const zr7test::SystemCallCounter system;
                lilv_instance_run (instance.instance, realTimeBlockSize);

                if (block >= warmUpBlocks)
                    counts.sites.add (heap, system);
            }

            if (block >= warmUpBlocks)
                counts.waits += zr7test::voluntaryContextSwitchesOfThisThread() - waitsBefore;
        }

        finished = true; });

    const auto finishedInTime = waitUntil ([&]
                                           {
        if (restoreWanted)
        {
            session.restore (instance, saved);
            restoreWanted = false;
        }

        if (face != nullptr)
            face->pump (std::chrono::milliseconds (5));

        return finished.load(); },
                                           realTimeRowLimit);

    if (!finishedInTime || restoreLate)
    {
        std::cout << "FAILED  " << row.name << ": "
                  << (restoreLate ? "the audio thread waited over " + std::to_string (restoreLimit.count()) + " s for a restore"
                                  : "the audio thread did not play its blocks within " + std::to_string (realTimeRowLimit.count()) + " s")
                  << std::endl;
        std::_Exit (1); // the audio thread cannot be joined
    }

    audio.join();
}

/** The plug-in on a host's audio thread, in the rows above: its code and the libraries it
    calls must neither allocate nor enter the kernel in any block; the locks it takes are
    printed with the functions that take them. */
int realTime (const std::string& pluginUri)
{
    const FaceDisplay display;
    HostsContext context;
    context.pluginUri = pluginUri;
    HostsSession session (context);
    Instance instance (session.world, session.plugin, session.urids, 48000.0, realTimeBlockSize);
    instance.setPort ("freeWheeling", 0.0f); // played live

    // Calls made by the host's own code (the features the plug-in calls back) are the host's;
    // everything else inside the plug-in's run is the plug-in's, the libraries it calls
    // included.
    const auto hostModule = zr7test::moduleAt (reinterpret_cast<const void*> (&realTime));
    const auto perBlock = [] (long count)
    { return (double) count / countedBlocks; };
    auto failed = 0;

    std::cout << "per " << realTimeBlockSize << "-frame block on the audio thread, over " << countedBlocks << " blocks a row; the host is "
              << hostModule << "\n";

    for (const auto& row : realTimeRows)
    {
        auto counts = std::make_unique<AudioThreadCounts>();
        playRow (row, instance, session, display, *counts);
        const auto& sites = counts->sites;

        double plugin[3], host[3];

        for (const auto kind : {zr7test::CallKind::allocation, zr7test::CallKind::systemCall, zr7test::CallKind::lock})
        {
            const auto hosts = sites.fromModule (kind, hostModule.c_str());
            host[(int) kind] = perBlock (hosts);
            plugin[(int) kind] = perBlock (sites.total (kind) - hosts);
        }

        std::cout << "-- " << row.name << ": the plug-in " << plugin[0] << " allocations, " << plugin[1] << " system calls, "
                  << plugin[2] << " locks; the host " << host[0] << ", " << host[1] << ", " << host[2] << "; the thread waited "
                  << perBlock (counts->waits) << " times\n";

        for (const auto& line : sites.describe (countedBlocks))
            std::cout << "        " << line << "\n";

        if (plugin[0] > 0.0 || plugin[1] > 0.0)
        {
            std::cout << "FAILED  " << row.name << ": on the audio thread, per block, the plug-in's code made " << plugin[0]
                      << " allocations and " << plugin[1] << " system calls (where: above)\n";
            ++failed;
        }
        else
        {
            std::cout << "ok      " << row.name << "\n";
        }
    }

    std::cout << (failed == 0 ? "in no row did the plug-in allocate or enter the kernel on the audio thread" : std::to_string (failed) + " rows failed") << "\n";
    return failed == 0 ? 0 : 1;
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

/** The render options from `args[first]` on, as zr7-render words the parameters. */
RenderSettings settingsFrom (const std::vector<std::string>& args, size_t first)
{
    RenderSettings settings;

    for (size_t i = first; i < args.size(); ++i)
    {
        const auto& option = args[i];
        const auto hasValue = i + 1 < args.size();

        if (option == "--via-state")
            settings.viaState = true;
        else if (option == "--via-patch")
            settings.viaPatch = true;
        else if (! hasValue)
            throw Failure ("option " + option + " needs a value");
        else if (option == "--time" || option == "--feedback" || option == "--level")
            settings.parameters[option.substr (2)] = numberArgument (args[++i]);
        else if (option == "--bypass")
            settings.parameters["bypass"] = args[++i] == "on" ? 1.0f : 0.0f;
        else if (option == "--label")
            settings.label = args[++i];
        else if (option == "--tail")
            settings.tailSeconds = numberArgument (args[++i]);
        else if (option == "--block")
            settings.blockSize = (uint32_t) std::max (1.0f, numberArgument (args[++i]));
        else
            throw Failure ("unknown option " + option);
    }

    return settings;
}

/** Runs a program with its output going to `logPath`, waiting for it `seconds` at most. */
void runProgram (const std::vector<std::string>& arguments, const std::string& logPath, int seconds)
{
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    pid_t child = 0;
    const auto started = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (started != 0)
        throw Failure ("cannot start " + arguments[0] + ": " + std::strerror (started));

    for (int waitedMs = 0;; waitedMs += 50)
    {
        auto status = 0;

        if (waitpid (child, &status, WNOHANG) == child)
        {
            if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                throw Failure (arguments[0] + " failed; its output is in " + logPath);

            return;
        }

        if (waitedMs >= seconds * 1000)
        {
            kill (child, SIGKILL);
            waitpid (child, &status, 0);
            throw Failure (arguments[0] + " still running after " + std::to_string (seconds) + " s");
        }

        usleep (50 * 1000);
    }
}

/** The LV2 build renders what the VST3 build renders through zr7-render, bit for bit: the
    input at the defaults, at the knobs' ends, bypassed, in blocks of a length neither build
    would choose, off the knobs' grid, and with the parameters reaching the LV2 build through
    its control ports, patch:Set messages or a saved state. */
int againstVst3 (const std::string& pluginUri, const std::string& inPath, const std::string& renderTool,
                 const std::string& vst3Bundle, const std::string& folder)
{
    const std::vector<std::string> rows[] = {
        {},
        { "--time", "0.3", "--feedback", "0.6", "--level", "0.7" },
        { "--time", "1", "--feedback", "1", "--level", "1" },
        { "--time", "0", "--feedback", "0.25", "--level", "0.25" },
        { "--time", "0.3", "--feedback", "0.6", "--level", "0.7", "--bypass", "on" },
        { "--time", "0.3", "--feedback", "0.6", "--level", "0.7", "--block", "333" },
        { "--time", "0.8", "--feedback", "0.45", "--level", "0.9", "--via-state" },
        { "--time", "0.25", "--feedback", "0.6", "--level", "0.75", "--via-patch" },
        { "--time", "0.12345", "--feedback", "0.9999", "--level", "0.0005" },
    };
    const auto vst3Output = folder + "/vst3.wav", lv2Output = folder + "/lv2.wav";
    auto failed = 0;

    for (const auto& row : rows)
    {
        std::string words;

        for (const auto& word : row)
            words += (words.empty() ? "" : " ") + word;

        std::cout << "-- " << (words.empty() ? "defaults" : words) << "\n";

        // The options only the LV2 host has stay with it.
        std::vector<std::string> renderArguments { renderTool, inPath, "--plugin", vst3Bundle, "--tail", "3", "-o", vst3Output };

        for (size_t i = 0; i < row.size(); ++i)
            if (row[i] != "--via-state" && row[i] != "--via-patch" && row[i] != "--block" && (i == 0 || row[i - 1] != "--block"))
                renderArguments.push_back (row[i]);

        runProgram (renderArguments, folder + "/zr7-render.log", 120);

        auto settings = settingsFrom (row, 0);
        settings.tailSeconds = 3.0;
        render (pluginUri, inPath, lv2Output, settings);

        if (compare (vst3Output, lv2Output) != 0)
            ++failed;
    }

    return failed == 0 ? 0 : 1;
}

int run (const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "describe")
        return describe (args[1]);

    if (args.size() == 3 && args[0] == "compare")
        return compare (args[1], args[2]);

    if (args.size() == 3 && args[0] == "hosts")
        return hosts (args[1], args[2]);

    if (args.size() == 2 && args[0] == "face-writes")
        return faceWrites (args[1]);

    if (args.size() == 2 && args[0] == "real-time")
        return realTime (args[1]);

    if (args.size() == 6 && args[0] == "against-vst3")
        return againstVst3 (args[1], args[2], args[3], args[4], args[5]);

    const auto isRender = args.size() >= 4 && args[0] == "render";
    const auto isSaveState = args.size() >= 3 && args[0] == "save-state";

    if (isRender || isSaveState)
    {
        const auto settings = settingsFrom (args, isRender ? 4 : 3);
        return isRender ? render (args[1], args[2], args[3], settings) : saveState (args[1], args[2], settings);
    }

    std::cerr << "usage: zr7-lv2host describe URI\n"
                 "       zr7-lv2host render URI IN.wav OUT.wav [--time V] [--feedback V] [--level V]\n"
                 "                          [--bypass on|off] [--tail SECONDS] [--block N] [--via-state | --via-patch]\n"
                 "       zr7-lv2host save-state URI FOLDER [--time V] [--feedback V] [--level V] [--bypass on|off] [--label TEXT]\n"
                 "       zr7-lv2host compare A.wav B.wav\n"
                 "       zr7-lv2host hosts URI IN.wav\n"
                 "       zr7-lv2host face-writes URI\n"
                 "       zr7-lv2host real-time URI\n"
                 "       zr7-lv2host against-vst3 URI IN.wav ZR7-RENDER VST3-BUNDLE FOLDER\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    try
    {
        return run ({ argv + 1, argv + argc });
    }
    catch (const std::exception& failure)
    {
        std::cerr << "zr7-lv2host: " << failure.what() << std::endl;
        return 1;
    }
}
