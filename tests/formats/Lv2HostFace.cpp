// zr7-lv2host face-writes: the plug-in's LV2 UI in a window of this host's own, driven as a
// user drives it (XTest presses on the X display). What the face changes must reach the host
// through the UI's write function on the parameter's control port, as a host's own control
// would, and a drag as one touch gesture (ui:touch). Shares nothing with the plug-in but the
// face's layout. The UI shown here (PluginFace) is also what the real-time rows keep open.

#include "FaceLayout.h"
#include "Lv2HostFace.h"

#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
// Thrown for failed setup and failed waits; faceWrites catches it only around the bypass wait, so
// any other one leaves faceWrites and reaches its caller.
struct FaceFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The limit waitFor gets for face.shown(); until then it pumps the UI's idle in 20 ms steps.
constexpr auto settleWait = std::chrono::seconds (10); // the UI's window mapped and drawn
// The limit waitFor gets for a write of 1 to the bypass port to show up in HostSide::writes.
constexpr auto writeWait = std::chrono::seconds (10);  // a press reaching the write function

/** What the UI tells its host: each port write and each touch, in order. */
struct HostSide
{
    // One accepted call of write: the control port's index and the float written to it.
    struct Write
    {
        uint32_t port;
        float value;
    };

    // Appended by write in call order; faceWrites clears it before the knob drag so that only the
    // drag's writes are judged.
    std::vector<Write> writes;
    // (port, grabbed) pairs in call order; the drag check wants exactly a grab then a release of
    // the time port.
    std::vector<std::pair<uint32_t, bool>> touches;
    // Each URI's id. The id is its 1-based position in uris, so ids start at 1 and 0 is never
    // handed out.
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// The map feature's callback. A URI seen before gets its old id again: the first URI gets 1, the
// second 2, and the first again gets 1.
LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    auto& host = *static_cast<HostSide*> (handle);
    const auto found = host.ids.find (uri);

    if (found != host.ids.end())
        return found->second;

    host.uris.emplace_back (uri);
    // uris.size() after the append is the new URI's 1-based position, which becomes its id.
    return host.ids[uri] = (LV2_URID) host.uris.size();
}

void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    // Only protocol 0 with a float-sized buffer is recorded, which is a plain control-port value;
    // writes in any other protocol are dropped silently.
    if (protocol == 0 && size == sizeof (float))
        static_cast<HostSide*> (controller)->writes.push_back ({ port, *static_cast<const float*> (buffer) });
}

void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
    // Recorded in order without any pairing, so an unmatched grab or release shows up in the
    // count.
    static_cast<HostSide*> (handle)->touches.emplace_back (port, grabbed);
}

template <typename Resource, typename Free>
std::unique_ptr<Resource, Free> owned (Resource* resource, Free free)
{
    // Ties a C resource to its free function, so lilv objects are freed on every exit, throws
    // included.
    return std::unique_ptr<Resource, Free> (resource, free);
}
} // namespace

//==============================================================================
FaceDisplay::FaceDisplay() :
    display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        throw FaceFailure ("no X display (run under xvfb-run)");

    // XInternAtom with False creates each atom the server lacks; the returned atoms are discarded,
    // since only their existence matters.
    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                              "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
        XInternAtom (static_cast<Display*> (display), name, False);
}

// PluginFace keeps this connection's Display pointer, so a FaceDisplay must outlive every
// PluginFace made from it.
FaceDisplay::~FaceDisplay() { XCloseDisplay (static_cast<Display*> (display)); }

//==============================================================================
struct PluginFace::Loaded
{
    Display* display = nullptr;
    // Closed when Loaded is destroyed, which comes after ~PluginFace has called cleanup, so the
    // UI's code is still loaded while cleanup runs.
    std::unique_ptr<void, int (*) (void*)> library{nullptr, dlclose};
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    // The host-made window, passed to the UI as its parent.
    Window parent = 0;
    // Kept in Loaded rather than on the constructor's stack, so the data the features point to
    // outlives the constructor.
    LV2_Feature mapFeature{}, parentFeature{}, accessFeature{}, idleFeature{}, touchFeature{};
};

// A null touch leaves the touch feature out of the list given to the UI.
PluginFace::PluginFace (const FaceDisplay& display, const LilvPlugin* plugin, LilvInstance* instance, LV2_URID_Map& map, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Touch* touch) :
    loaded (std::make_unique<Loaded>())
{
    auto& face = *loaded;
    face.display = static_cast<Display*> (display.connection());

    // The UI's binary, as a host that embeds X11 UIs finds it.
    const auto uis = owned (lilv_plugin_get_uis (plugin), lilv_uis_free);

    // Exactly one UI is required; with none or several it throws, naming the count.
    if (lilv_uis_size (uis.get()) != 1)
        throw FaceFailure ("the plug-in has " + std::to_string (lilv_uis_size (uis.get())) + " UIs, not one");

    const auto* ui = lilv_uis_get (uis.get(), lilv_uis_begin (uis.get()));
    // The binary and bundle file URIs are turned into local paths, which lilv_free releases.
    const auto binaryPath = owned (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr), lilv_free);
    const auto bundlePath = owned (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr), lilv_free);
    // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
    // UI's symbols out of the global namespace.
    face.library.reset (dlopen (static_cast<const char*> (binaryPath.get()), RTLD_NOW | RTLD_LOCAL));

    if (face.library == nullptr)
        throw FaceFailure (std::string ("cannot load the UI's binary: ") + dlerror());

    using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
    const auto descriptorFunction = reinterpret_cast<DescriptorFunction> (dlsym (face.library.get(), "lv2ui_descriptor"));
    // Index 0 is the first UI the binary describes; a missing entry point and a null descriptor
    // both end in the throw below.
    face.descriptor = descriptorFunction != nullptr ? descriptorFunction (0) : nullptr;

    if (face.descriptor == nullptr)
        throw FaceFailure ("the UI's binary has no UI descriptor");

    // The host's window, where a bare X server puts it: the face's pixels are the screen's.
    face.parent = XCreateSimpleWindow (face.display, DefaultRootWindow (face.display), 0, 0, zr7::face::width, zr7::face::height, 0, 0, 0);
    // Mapped and synced so the window exists on the server before its id reaches the UI as its
    // parent.
    XMapWindow (face.display, face.parent);
    XSync (face.display, False);

    face.mapFeature = {LV2_URID__map, &map};
    // The parent feature carries the X window id cast to a pointer.
    face.parentFeature = {LV2_UI__parent, reinterpret_cast<void*> (face.parent)};
    face.accessFeature = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance)};
    // Null data: this feature only announces that the host will call idle.
    face.idleFeature = {LV2_UI__idleInterface, nullptr};
    face.touchFeature = {LV2_UI__touch, touch};
    // The list is null-terminated; without touch, its slot holds nullptr and ends the list one
    // entry early.
    const LV2_Feature* features[]{&face.mapFeature, &face.parentFeature, &face.accessFeature, &face.idleFeature, touch != nullptr ? &face.touchFeature : nullptr, nullptr};
    const auto pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (plugin));
    face.handle = face.descriptor->instantiate (face.descriptor, pluginUri, static_cast<const char*> (bundlePath.get()), write, controller, &face.widget, features);

    // A throwing constructor runs no destructor, so the window is destroyed here; the library is
    // still closed through loaded.
    if (face.handle == nullptr)
    {
        XDestroyWindow (face.display, face.parent);
        throw FaceFailure ("the UI did not instantiate");
    }

    // May be null, in which case pump only sleeps.
    face.idle = static_cast<const LV2UI_Idle_Interface*> (face.descriptor->extension_data (LV2_UI__idleInterface));
}

PluginFace::~PluginFace()
{
    // The UI is cleaned up before its parent window goes away; XSync pushes the destroy to the
    // server.
    loaded->descriptor->cleanup (loaded->handle);
    XDestroyWindow (loaded->display, loaded->parent);
    XSync (loaded->display, False);
}

// Calls the UI's idle roughly every 10 ms until the duration is up; the host handles no X events
// itself, so the UI sees presses only inside idle.
void PluginFace::pump (std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < until)
    {
        if (loaded->idle != nullptr)
            loaded->idle->idle (loaded->handle);

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

// True once instantiate has returned a widget; it does not check that the widget is mapped or
// drawn.
bool PluginFace::shown() const { return loaded->widget != nullptr; }

//==============================================================================
int faceWrites (const std::string& pluginUri)
{
    // write and touch are handed &host, so host must outlive face, which is declared after it.
    HostSide host;
    LV2_URID_Map map{&host, mapUri};

    const auto world = owned (lilv_world_new(), lilv_world_free);
    lilv_world_load_all (world.get());
    const auto uri = owned (lilv_new_uri (world.get(), pluginUri.c_str()), lilv_node_free);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri.get());

    if (plugin == nullptr)
        throw FaceFailure ("no LV2 plug-in " + pluginUri + " on LV2_PATH");

    const auto portIndex = [&] (const char* symbol)
    {
        const auto node = owned (lilv_new_string (world.get(), symbol), lilv_node_free);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node.get());

        if (port == nullptr)
            throw FaceFailure (std::string ("the plug-in has no port ") + symbol);

        return lilv_port_get_index (plugin, port);
    };

    // The time and bypass port indices, found by symbol; a missing one throws before any window
    // opens.
    const auto timePort = portIndex ("time"), bypassPort = portIndex ("bypass");
    // Declared before face, so it is destroyed after the PluginFace that borrows its connection.
    const FaceDisplay faceDisplay;
    auto* const display = static_cast<Display*> (faceDisplay.connection());

    LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* pluginFeatures[]{&mapFeature, nullptr};
    // The instance is not activated or run here; the UI reaches it only through instance access.
    const auto instance = owned (lilv_plugin_instantiate (plugin, 48000.0, pluginFeatures), lilv_instance_free);

    if (instance == nullptr)
        throw FaceFailure ("the plug-in did not instantiate");

    LV2UI_Touch touchFeatureData{&host, touch};
    PluginFace face (faceDisplay, plugin, instance.get(), map, write, &host, &touchFeatureData);
    const auto pump = [&] (std::chrono::milliseconds duration)
    { face.pump (duration); };

    // Pumps in 20 ms steps until done holds; otherwise it throws, for example "no UI window within
    // 10 s".
    const auto waitFor = [&] (const std::function<bool()>& done, std::chrono::seconds limit, const std::string& what)
    {
        for (const auto until = std::chrono::steady_clock::now() + limit; ! done();)
        {
            if (std::chrono::steady_clock::now() > until)
                throw FaceFailure (what + " within " + std::to_string (limit.count()) + " s");

            pump (std::chrono::milliseconds (20));
        }
    };

    const auto moveTo = [&] (int x, int y)
    {
        // Screen -1 means the current screen. The parent window sits at 0, 0 of the root, so face
        // coordinates are screen coordinates.
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
        pump (std::chrono::milliseconds (50));
    };

    const auto button = [&] (bool down)
    {
        // Button 1 pressed or released, followed by a 50 ms pump so the UI can handle it.
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
        pump (std::chrono::milliseconds (50));
    };

    auto failures = 0;
    const auto check = [&] (bool passed, const std::string& what)
    {
        std::cout << (passed ? "ok      " : "FAILED  ") << what << "\n";
        failures += passed ? 0 : 1;
    };

    // Pumps before and after the shown wait to give the UI time to map and draw.
    pump (std::chrono::milliseconds (500));
    waitFor ([&]
             { return face.shown(); },
             settleWait,
             "no UI window");
    pump (std::chrono::milliseconds (500));

    // The footswitch, pressed once: bypass on.
    const auto footswitch = zr7::face::footswitch();
    moveTo (footswitch.x + footswitch.width / 2, footswitch.y + footswitch.height / 2);
    button (true);
    button (false);

    // Any write of exactly the given value to the bypass port counts, whatever came before or
    // after it.
    const auto wroteBypass = [&] (float value)
    {
        for (const auto& written : host.writes)
            if (written.port == bypassPort && written.value == value)
                return true;

        return false;
    };

    try
    {
        waitFor ([&] { return wroteBypass (1.0f); }, writeWait, "no write of 1 to the bypass port");
        check (true, "a press on the footswitch writes bypass 1 to its port");
    }
    catch (const FaceFailure& failure)
    {
        // Only this wait is caught; a timeout counts as a failed check and the drag still runs.
        check (false, std::string ("a press on the footswitch writes bypass 1 to its port: ") + failure.what());
    }

    // The time knob, dragged upwards: writes on its port that raise it, inside one touch.
    const auto& knob = zr7::face::knobs[0];
    // Cleared so that the footswitch's writes and touches do not count toward the drag.
    host.writes.clear();
    host.touches.clear();
    moveTo (knob.x + knob.width / 2, knob.y + knob.height / 2);
    button (true);

    // Ten 4-pixel steps upward: a centre at y = 100 ends the drag at y = 60.
    for (auto step = 1; step <= 10; ++step)
        moveTo (knob.x + knob.width / 2, knob.y + knob.height / 2 - 4 * step);

    button (false);
    // Gives writes and the release touch that come after the button-up time to arrive.
    pump (std::chrono::milliseconds (300));

    // If the time port gets no write, this stays -1 and fails the above-0.5 check.
    auto highestTime = -1.0f;

    for (const auto& written : host.writes)
        if (written.port == timePort)
            highestTime = std::max (highestTime, written.value);

    check (highestTime > 0.5f, "a drag up the time knob writes a time above 0.5 to its port (highest written: " + std::to_string (highestTime) + ")");
    // Exactly two touch calls: a grab and then a release of the time port.
    check (host.touches.size() == 2 && host.touches.front() == std::make_pair (timePort, true) && host.touches.back() == std::make_pair (timePort, false),
           "the drag is one touch of the time port (" + std::to_string (host.touches.size()) + " touch calls)");

    std::cout << (failures == 0 ? "the face's changes reach the host through the ports" : std::to_string (failures) + " checks failed") << "\n";
    // 0 when every check passed, otherwise 1.
    return failures == 0 ? 0 : 1;
}
