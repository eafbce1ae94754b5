// zr7-lv2-save-state: the plug-in's state saved as LV2 hosts save it, for the hosts the LV2
// tests start (jalv -l, an Ardour preset):
//
//   zr7-lv2-save-state FOLDER [--time V] [--feedback V] [--level V] [--bypass on|off] [--label TEXT]
//
// the state of an instance given those parameters (through patch:Set, its ports left at
// their defaults, as the face leaves them), in FOLDER as state.ttl and manifest.ttl; with a
// label, a preset of that name. The plug-in is found on LV2_PATH.

#include "Lv2Hosting.h"
#include "Lv2TestPaths.h"

#include <exception>
#include <iostream>

namespace
{
using namespace zr7test::lv2;

void saveState (const std::string& folder, const RenderSettings& settings)
{
    World world;
    UridTable urids;
    const auto* plugin = world.plugin (ZR7_LV2_URI);
    const auto state = stateWith (world, plugin, urids, 48000.0, settings);

    if (!settings.label.empty())
        lilv_state_set_label (state.get(), settings.label.c_str());

    if (lilv_state_save (world.world, &urids.map, &urids.unmap, state.get(), nullptr, folder.c_str(), "state.ttl") != 0)
        throw Failure ("cannot save the state in " + folder);

    std::cout << folder << "/state.ttl: the plug-in's state\n";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: zr7-lv2-save-state FOLDER [--time V] [--feedback V] [--level V] [--bypass on|off] [--label TEXT]\n";
        return 2;
    }

    try
    {
        saveState (argv[1], settingsFrom ({argv + 2, argv + argc}, 0));
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "zr7-lv2-save-state: " << failure.what() << std::endl;
        return 1;
    }
}
