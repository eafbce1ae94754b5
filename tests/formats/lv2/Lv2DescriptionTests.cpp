// The LV2 build's description as lilv reads it, alone on LV2_PATH: its class, presets, ports
// and patch properties, line for line.

#include "Lv2Hosting.h"
#include "Lv2TestPaths.h"

#include <lv2/presets/presets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace zr7test::lv2
{
namespace
{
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
        const auto kind = lilv_port_is_a (plugin, port, audio.get())     ? "audio"
                          : lilv_port_is_a (plugin, port, atom.get())    ? "atom"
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
    for (const auto& [relation, uri] : {std::pair{"writable", LV2_PATCH__writable}, std::pair{"readable", LV2_PATCH__readable}})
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
           "plugin "
           + pluginUri + " \"ZR-7 Delay\"\n"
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

} // namespace

TEST (Lv2Description, IsTheOneTheBuildMustHaveLineForLine)
{
    std::ostringstream description;
    describeTo (description, ZR7_LV2_URI);
    EXPECT_EQ (description.str(), expectedDescription (ZR7_LV2_URI));
}
} // namespace zr7test::lv2
