// The plug-in's LV2 UI in a window of the test host's own, on an X display readied as a
// desktop's would be: what the face-writes test drives and the real-time rows keep open.
// Shares nothing with the plug-in but the face's layout.

#include "Lv2HostFace.h"
#include "ScreenCapture.h"
#include "face/FaceLayout.h"

#include <lilv/lilv.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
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
// Derives from std::runtime_error, so a caller catching std::runtime_error also catches every
// failure thrown here.
struct FaceFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Ties a lilv-allocated pointer to its free function, so the paths below are freed on every exit,
// including the throws.
template <typename Resource, typename Free>
std::unique_ptr<Resource, Free> owned (Resource* resource, Free free)
{
    return std::unique_ptr<Resource, Free> (resource, free);
}
} // namespace

//==============================================================================
FaceDisplay::FaceDisplay() :
    display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        throw FaceFailure ("no X display (run under xvfb-run)");

    // Passing False as only_if_exists makes the server create each atom that does not exist yet;
    // the returned atoms are dropped because only their existence matters.
    for (const auto* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS"})
        XInternAtom (static_cast<Display*> (display), name, False);
}

// The class cannot be copied, so the connection is closed exactly once.
FaceDisplay::~FaceDisplay() { XCloseDisplay (static_cast<Display*> (display)); }

//==============================================================================
struct PluginFace::Loaded
{
    Display* display = nullptr;
    // Members are destroyed in reverse order, so the library is unloaded after every other member,
    // including uis.
    std::unique_ptr<void, int (*) (void*)> library{nullptr, dlclose};
    std::unique_ptr<LilvUIs, void (*) (LilvUIs*)> uis{nullptr, lilv_uis_free};
    const LilvUI* ui = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    Window parent = 0;
    // The features live here rather than on the constructor's stack, so the addresses handed to
    // instantiate stay valid as long as the face does.
    LV2_Feature mapFeature{}, parentFeature{}, accessFeature{}, idleFeature{}, touchFeature{}, askForSizeFeature{};
};

PluginFace::PluginFace (const FaceDisplay& display, const LilvPlugin* plugin, LilvInstance* instance, LV2_URID_Map& map, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Touch* touch, LV2UI_Resize* askForSize) :
    loaded (std::make_unique<Loaded>())
{
    auto& face = *loaded;
    face.display = static_cast<Display*> (display.connection());

    // The UI's binary, as a host that embeds X11 UIs finds it.
    face.uis.reset (lilv_plugin_get_uis (plugin));

    // Zero UIs, or two or more, end construction here, and the count goes into the message.
    if (lilv_uis_size (face.uis.get()) != 1)
        throw FaceFailure ("the plug-in has " + std::to_string (lilv_uis_size (face.uis.get())) + " UIs, not one");

    face.ui = lilv_uis_get (face.uis.get(), lilv_uis_begin (face.uis.get()));
    // lilv_file_uri_parse returns a newly allocated string, which owned frees with lilv_free.
    const auto binaryPath = owned (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (face.ui)), nullptr), lilv_free);
    const auto bundlePath = owned (lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (face.ui)), nullptr), lilv_free);
    // RTLD_NOW resolves every symbol while loading, so an unresolved one fails here, with
    // dlerror's text, rather than on first use.
    face.library.reset (dlopen (static_cast<const char*> (binaryPath.get()), RTLD_NOW | RTLD_LOCAL));

    if (face.library == nullptr)
        throw FaceFailure (std::string ("cannot load the UI's binary: ") + dlerror());

    using DescriptorFunction = const LV2UI_Descriptor* (*) (uint32_t);
    const auto descriptorFunction = reinterpret_cast<DescriptorFunction> (dlsym (face.library.get(), "lv2ui_descriptor"));
    // Only index 0 is asked for, so the binary's first descriptor is the one used.
    face.descriptor = descriptorFunction != nullptr ? descriptorFunction (0) : nullptr;

    if (face.descriptor == nullptr)
        throw FaceFailure ("the UI's binary has no UI descriptor");

    // The host's window, where a bare X server puts it: the face's pixels are the screen's.
    face.parent = XCreateSimpleWindow (face.display, DefaultRootWindow (face.display), 0, 0, zr7::face::width, zr7::face::height, 0, 0, 0);
    XMapWindow (face.display, face.parent);
    // Waits until the server has mapped the window, so it exists before the UI is given it as its
    // parent.
    XSync (face.display, False);

    face.mapFeature = {LV2_URID__map, &map};
    face.parentFeature = {LV2_UI__parent, reinterpret_cast<void*> (face.parent)};
    face.accessFeature = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance)};
    // The data is null: offering the feature is what matters, since the idle calls come from pump.
    face.idleFeature = {LV2_UI__idleInterface, nullptr};
    face.touchFeature = {LV2_UI__touch, touch};
    face.askForSizeFeature = {LV2_UI__resize, askForSize};
    // There are seven slots: four features always offered, up to two optional ones, and a
    // terminating null. Optional features fill the next free slot, so with touch null and
    // askForSize given, slot 4 holds resize and slot 5 stays null.
    const LV2_Feature* features[]{&face.mapFeature, &face.parentFeature, &face.accessFeature, &face.idleFeature, nullptr, nullptr, nullptr};
    auto offered = 4;

    if (touch != nullptr)
        features[offered++] = &face.touchFeature;

    if (askForSize != nullptr)
        features[offered++] = &face.askForSizeFeature;

    const auto pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (plugin));
    face.handle = face.descriptor->instantiate (face.descriptor, pluginUri, static_cast<const char*> (bundlePath.get()), write, controller, &face.widget, features);

    // A throwing constructor never runs the destructor, so the window is destroyed here. The
    // library and the UI list are still released by loaded's members.
    if (face.handle == nullptr)
    {
        XDestroyWindow (face.display, face.parent);
        throw FaceFailure ("the UI did not instantiate");
    }

    // This can be null, and pump then only sleeps.
    face.idle = static_cast<const LV2UI_Idle_Interface*> (face.descriptor->extension_data (LV2_UI__idleInterface));
}

PluginFace::~PluginFace()
{
    // Before the UI's binary is unloaded (with `loaded`, after this), also when a wait threw.
    loaded->descriptor->cleanup (loaded->handle);
    XDestroyWindow (loaded->display, loaded->parent);
    XSync (loaded->display, False);
}

// Idles the UI about every 10 ms until the deadline and ignores the value idle returns. A zero or
// negative duration makes no idle call.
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

// The widget is written by the UI through the pointer given to instantiate, so this stays false if
// the UI never sets it.
bool PluginFace::shown() const { return loaded->widget != nullptr; }

const LilvUI* PluginFace::ui() const { return loaded->ui; }

const LV2UI_Descriptor* PluginFace::descriptor() const { return loaded->descriptor; }

LV2UI_Handle PluginFace::handle() const { return loaded->handle; }

LV2UI_Widget PluginFace::widget() const { return loaded->widget; }

unsigned long PluginFace::parentWindow() const { return loaded->parent; }

//==============================================================================
