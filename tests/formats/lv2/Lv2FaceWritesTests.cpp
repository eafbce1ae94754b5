// The plug-in's LV2 UI in a window of the test host's own, driven as a user drives it (XTest
// presses on the X display). What the face changes must reach the host through the UI's
// write function on the parameter's control port, as a host's own control would, and a drag
// as one touch gesture (ui:touch). The view is then sized as hosts size it (through the UI's
// ui:resize, or on the UI's own window as hosts embedding through suil do), wider and smaller
// than the face, and read back from the screen: the face whole and never stretched, the
// footswitch answering where it is drawn.

#include "InAProcessOfItsOwn.h"
#include "Lv2HostFace.h"
#include "Lv2TestPaths.h"
#include "ScreenCapture.h"
#include "face/FaceLayout.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace zr7test::lv2
{
namespace
{
struct FaceFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

constexpr auto settleWait = std::chrono::seconds (10); // the UI's window mapped and drawn
constexpr auto writeWait = std::chrono::seconds (10); // a press reaching the write function
constexpr auto resizeWait = std::chrono::seconds (10); // the UI's window at the size the host gave it
constexpr auto drawWait = std::chrono::seconds (10); // its pixels alike in two reads after that

/** What the UI tells its host: each port write and each touch, in order. */
struct HostSide
{
    struct Write
    {
        uint32_t port;
        float value;
    };

    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<std::pair<int, int>> sizesAskedFor;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    auto& host = *static_cast<HostSide*> (handle);
    const auto found = host.ids.find (uri);

    if (found != host.ids.end())
        return found->second;

    host.uris.emplace_back (uri);
    return host.ids[uri] = (LV2_URID) host.uris.size();
}

void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    if (protocol == 0 && size == sizeof (float))
        static_cast<HostSide*> (controller)->writes.push_back ({port, *static_cast<const float*> (buffer)});
}

void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
{
    static_cast<HostSide*> (handle)->touches.emplace_back (port, grabbed);
}

int askForSize (LV2UI_Feature_Handle handle, int width, int height)
{
    static_cast<HostSide*> (handle)->sizesAskedFor.emplace_back (width, height);
    return 0;
}

std::string sizeText (int width, int height) { return std::to_string (width) + " x " + std::to_string (height); }

/** What the screen shows of a window, 0xAARRGGBB row by row from the top left. */
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at (int x, int y) const { return pixels[(size_t) y * (size_t) width + (size_t) x]; }
};

int channelDistance (std::uint32_t a, std::uint32_t b)
{
    auto largest = 0;

    for (const auto shift : {0, 8, 16})
        largest = std::max (largest, std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu)));

    return largest;
}

/** For each pixel of a row (or column) `length` long, the source pixels it covers and how
    much of each, when `sourceLength` pixels are shrunk to it. */
std::vector<std::vector<std::pair<int, double>>> coverage (int sourceLength, int length)
{
    std::vector<std::vector<std::pair<int, double>>> covered ((size_t) length);
    const auto step = (double) sourceLength / (double) length;

    for (auto i = 0; i < length; ++i)
    {
        const auto start = i * step, end = (i + 1) * step;

        for (auto source = (int) std::floor (start); source < std::min (sourceLength, (int) std::ceil (end)); ++source)
        {
            const auto overlap = std::min (end, source + 1.0) - std::max (start, (double) source);

            if (overlap > 0.0)
                covered[(size_t) i].emplace_back (source, overlap / step);
        }
    }

    return covered;
}

/** The picture shrunk by averaging the area each new pixel covers: close to what drawing the
    face at the smaller scale gives, and nothing like a stretched face. */
Picture shrunk (const Picture& source, int width, int height)
{
    const auto across = coverage (source.width, width), down = coverage (source.height, height);
    Picture result{width, height, std::vector<std::uint32_t> ((size_t) width * (size_t) height)};

    for (auto y = 0; y < height; ++y)
    {
        for (auto x = 0; x < width; ++x)
        {
            double channels[3]{};

            for (const auto& [sourceY, weightY] : down[(size_t) y])
                for (const auto& [sourceX, weightX] : across[(size_t) x])
                    for (auto c = 0; c < 3; ++c)
                        channels[c] += weightY * weightX * (double) ((source.at (sourceX, sourceY) >> (8 * c)) & 0xffu);

            auto pixel = 0xff000000u;

            for (auto c = 0; c < 3; ++c)
                pixel |= (std::uint32_t) std::clamp ((int) std::lround (channels[c]), 0, 255) << (8 * c);

            result.pixels[(size_t) y * (size_t) width + (size_t) x] = pixel;
        }
    }

    return result;
}

/** Where a window is inside its parent, and its size. */
struct Area
{
    int x = 0, y = 0, width = 0, height = 0;

    bool contains (int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

/** The host's window's own colour, wherever the UI's window leaves it uncovered. */
constexpr std::uint32_t hostBackground = 0xff000000u;

/** How the host's window shows the face: where the face should be, its pixels further than
    `tolerance` from `face`; around it, the pixels that are not the face's ink inside the UI's
    window `uiWindow`, nor the host's own colour outside it. */
struct FaceInView
{
    int facePixels = 0, faceDiffering = 0, faceLargestDifference = 0;
    int surroundPixels = 0, surroundDiffering = 0;
    std::string firstDifference;
};

FaceInView lookAt (const Picture& view, const Picture& face, int faceX, int faceY, int tolerance, const Area& uiWindow)
{
    FaceInView seen;

    const auto hex = [] (std::uint32_t pixel)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text = "#";

        for (auto shift = 20; shift >= 0; shift -= 4)
            text += digits[(pixel >> shift) & 0xfu];

        return text;
    };

    for (auto y = 0; y < view.height; ++y)
    {
        for (auto x = 0; x < view.width; ++x)
        {
            const auto onFace = x >= faceX && x < faceX + face.width && y >= faceY && y < faceY + face.height;
            const auto expected = onFace ? face.at (x - faceX, y - faceY) : uiWindow.contains (x, y) ? zr7::face::ink
                                                                                                     : hostBackground;
            const auto distance = channelDistance (view.at (x, y), expected);
            const auto differs = distance > (onFace ? tolerance : 2);

            (onFace ? seen.facePixels : seen.surroundPixels) += 1;
            (onFace ? seen.faceDiffering : seen.surroundDiffering) += differs ? 1 : 0;

            if (onFace)
                seen.faceLargestDifference = std::max (seen.faceLargestDifference, distance);

            if (differs && seen.firstDifference.empty())
                seen.firstDifference = "; the first pixel beyond: (" + std::to_string (x) + ", " + std::to_string (y) + "): " + hex (view.at (x, y)) + " for " + hex (expected);
        }
    }

    return seen;
}

template <typename Resource, typename Free>
std::unique_ptr<Resource, Free> owned (Resource* resource, Free free)
{
    return std::unique_ptr<Resource, Free> (resource, free);
}

constexpr auto faceLimit = std::chrono::seconds (60); // every press, drag, size and read below, each wait within its own limit

void drivesTheFace (const std::string& pluginUri)
{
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

    const auto timePort = portIndex ("time"), bypassPort = portIndex ("bypass");
    const FaceDisplay faceDisplay;
    auto* const display = static_cast<Display*> (faceDisplay.connection());

    LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature* pluginFeatures[]{&mapFeature, nullptr};
    const auto instance = owned (lilv_plugin_instantiate (plugin, 48000.0, pluginFeatures), lilv_instance_free);

    if (instance == nullptr)
        throw FaceFailure ("the plug-in did not instantiate");

    LV2UI_Touch touchFeatureData{&host, touch};
    LV2UI_Resize askForSizeData{&host, askForSize};
    PluginFace pluginFace (faceDisplay, plugin, instance.get(), map, write, &host, &touchFeatureData, &askForSizeData);
    const auto pump = [&] (std::chrono::milliseconds duration)
    { pluginFace.pump (duration); };

    const auto waitFor = [&] (const std::function<bool()>& done, std::chrono::seconds limit, const std::string& what)
    {
        for (const auto until = std::chrono::steady_clock::now() + limit; !done();)
        {
            if (std::chrono::steady_clock::now() > until)
                throw FaceFailure (what + " within " + std::to_string (limit.count()) + " s");

            pump (std::chrono::milliseconds (20));
        }
    };

    const auto moveTo = [&] (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XFlush (display);
        pump (std::chrono::milliseconds (50));
    };

    const auto button = [&] (bool down)
    {
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XFlush (display);
        pump (std::chrono::milliseconds (50));
    };

    const auto check = [&] (bool passed, const std::string& what)
    { EXPECT_TRUE (passed) << what; };

    pump (std::chrono::milliseconds (500));
    waitFor ([&]
             { return pluginFace.shown(); },
             settleWait,
             "no UI window");
    pump (std::chrono::milliseconds (500));

    const auto view = (Window) reinterpret_cast<std::uintptr_t> (pluginFace.widget());
    const auto parent = (Window) pluginFace.parentWindow();
    const auto viewSize = [&]
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes (display, view, &attributes) ? std::make_pair (attributes.width, attributes.height) : std::make_pair (0, 0);
    };

    const auto sizesAskedFor = [&]
    {
        std::string asked;

        for (const auto& [width, height] : host.sizesAskedFor)
            asked += (asked.empty() ? "" : ", ") + sizeText (width, height);

        return asked.empty() ? std::string ("nothing") : asked;
    };

    // What a host learns of the view's size: the UI asks for it through ui:resize, and its
    // window has it.
    const auto faceSize = std::make_pair (zr7::face::width, zr7::face::height);
    check (host.sizesAskedFor == std::vector<std::pair<int, int>>{faceSize} && viewSize() == faceSize,
           "the UI asks its host for " + sizeText (faceSize.first, faceSize.second) + " through ui:resize (asked for " + sizesAskedFor()
               + "), its window " + sizeText (viewSize().first, viewSize().second));

    const auto wroteBypass = [&] (float value)
    {
        for (const auto& written : host.writes)
            if (written.port == bypassPort && written.value == value)
                return true;

        return false;
    };

    const auto checkBypassWritten = [&] (float value, const std::string& what)
    {
        try
        {
            waitFor ([&]
                     { return wroteBypass (value); },
                     writeWait,
                     "no write of " + std::to_string ((int) value) + " to the bypass port");
            check (true, what);
        }
        catch (const FaceFailure& failure)
        {
            check (false, what + ": " + failure.what());
        }
    };

    // The footswitch, pressed once: bypass on.
    const auto footswitch = zr7::face::footswitch();
    const auto footswitchX = footswitch.x + footswitch.width / 2, footswitchY = footswitch.y + footswitch.height / 2;
    moveTo (footswitchX, footswitchY);
    button (true);
    button (false);
    checkBypassWritten (1.0f, "a press on the footswitch writes bypass 1 to its port");

    // The time knob, dragged upwards: writes on its port that raise it, inside one touch.
    const auto& knob = zr7::face::knobs[0];
    host.writes.clear();
    host.touches.clear();
    moveTo (knob.x + knob.width / 2, knob.y + knob.height / 2);
    button (true);

    for (auto step = 1; step <= 10; ++step)
        moveTo (knob.x + knob.width / 2, knob.y + knob.height / 2 - 4 * step);

    button (false);
    pump (std::chrono::milliseconds (300));

    auto highestTime = -1.0f;

    for (const auto& written : host.writes)
        if (written.port == timePort)
            highestTime = std::max (highestTime, written.value);

    check (highestTime > 0.5f, "a drag up the time knob writes a time above 0.5 to its port (highest written: " + std::to_string (highestTime) + ")");
    check (host.touches.size() == 2 && host.touches.front() == std::make_pair (timePort, true) && host.touches.back() == std::make_pair (timePort, false),
           "the drag is one touch of the time port (" + std::to_string (host.touches.size()) + " touch calls)");

    // The view sized by the host, as hosts fit it into a layout of their own, in two ways:
    // through the UI's ui:resize interface, declared in its description, the host's window to
    // match; or as hosts that embed X11 UIs through suil do (jalv.gtk3, Ardour), which never
    // call it: they resize the UI's window itself, within the limits its size hints set, and
    // centre it in their own window at whatever size it then has.
    const auto extensionData = owned (lilv_new_uri (world.get(), LV2_CORE__extensionData), lilv_node_free);
    const auto resizeInterface = owned (lilv_new_uri (world.get(), LV2_UI__resize), lilv_node_free);
    const auto* viewResize = static_cast<const LV2UI_Resize*> (pluginFace.descriptor()->extension_data (LV2_UI__resize));
    const auto* uiNode = lilv_ui_get_uri (pluginFace.ui());
    lilv_world_load_resource (world.get(), uiNode); // its ui.ttl, which lilv leaves to hosts that ask

    if (!lilv_world_ask (world.get(), uiNode, extensionData.get(), resizeInterface.get()) || viewResize == nullptr
        || viewResize->ui_resize == nullptr)
        throw FaceFailure ("the UI offers its host no ui:resize interface");

    const auto uiWindowArea = [&]
    {
        Window root{};
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;
        return XGetGeometry (display, view, &root, &x, &y, &width, &height, &border, &depth) ? Area{x, y, (int) width, (int) height} : Area{};
    };

    const auto areaText = [] (const Area& area)
    { return sizeText (area.width, area.height) + " at (" + std::to_string (area.x) + ", " + std::to_string (area.y) + ")"; };

    struct Route
    {
        std::string name;
        std::function<void (int, int)> size;
    };

    const Route routes[]{
        {"through ui:resize",
         [&] (int width, int height)
         {
             XResizeWindow (display, parent, (unsigned int) width, (unsigned int) height);
             XSync (display, False);
             viewResize->ui_resize (pluginFace.handle(), width, height);
             waitFor ([&]
                      { return viewSize() == std::make_pair (width, height); },
                      resizeWait,
                      "the UI's window is not " + sizeText (width, height));
         }},
        {"on the UI's window, no ui:resize",
         [&] (int width, int height)
         {
             XResizeWindow (display, parent, (unsigned int) width, (unsigned int) height);

             auto uiWidth = width, uiHeight = height;
             XSizeHints hints{};
             long supplied = 0;

             if (XGetWMNormalHints (display, view, &hints, &supplied) != 0)
             {
                 if ((hints.flags & PMaxSize) != 0)
                     uiWidth = std::min (uiWidth, hints.max_width), uiHeight = std::min (uiHeight, hints.max_height);

                 if ((hints.flags & PMinSize) != 0)
                     uiWidth = std::max (uiWidth, hints.min_width), uiHeight = std::max (uiHeight, hints.min_height);
             }

             XResizeWindow (display, view, (unsigned int) uiWidth, (unsigned int) uiHeight);
             const auto resized = uiWindowArea();
             XMoveWindow (display, view, (width - resized.width) / 2, (height - resized.height) / 2);
             XSync (display, False);
         }},
    };

    // What a user sees: the host's window, with the UI's window in it, read from the screen
    // once it is the same in two reads 200 ms apart.
    const auto sizeView = [&] (const Route& route, int width, int height)
    {
        route.size (width, height);

        const auto capture = [&]
        {
            Picture picture{width, height, {}};
            std::string error;

            if (!zr7::captureWindowFromScreen ((std::uintptr_t) parent, width, height, picture.pixels, error))
                throw FaceFailure ("cannot read the view back from the screen: " + error);

            return picture;
        };

        Picture shown;
        waitFor ([&]
                 {
                     pump (std::chrono::milliseconds (200));
                     auto again = capture();
                     const auto settled = again.pixels == shown.pixels;
                     shown = std::move (again);
                     return settled; },
                 drawWait,
                 "the view at " + sizeText (width, height) + " " + route.name + " still changes between reads 200 ms apart");
        return std::make_pair (shown, uiWindowArea());
    };

    const auto describe = [&] (const FaceInView& seen, int tolerance, const std::string& allowed, const Area& uiWindow)
    {
        return "the UI's window " + areaText (uiWindow) + "; " + std::to_string (seen.faceDiffering) + " of " + std::to_string (seen.facePixels)
               + " pixels more than " + std::to_string (tolerance) + " apart" + allowed + ", largest difference "
               + std::to_string (seen.faceLargestDifference) + "; around it " + std::to_string (seen.surroundDiffering) + " of "
               + std::to_string (seen.surroundPixels) + " pixels neither ink nor, outside the UI's window, the host's colour" + seen.firstDifference;
    };

    // Bypass off again, so that a click in the resized view has a 1 to write.
    host.writes.clear();
    moveTo (footswitchX, footswitchY);
    button (true);
    button (false);
    checkBypassWritten (0.0f, "a second press on the footswitch writes bypass 0 to its port");
    auto bypassed = false;

    const auto wide = std::make_pair (392, 400);
    const auto wideFaceX = (wide.first - zr7::face::width) / 2;
    const auto small = std::make_pair (240, 300);

    for (const auto& route : routes)
    {
        // At the face's own size, the pointer off the view (at 1000, 900): what the view is
        // compared with at the other sizes.
        moveTo (1000, 900);
        const auto face = sizeView (route, zr7::face::width, zr7::face::height).first;

        // Wider, as Ardour makes it: the face pixel for pixel, centred, on plain ink.
        const auto checkWide = [&] (const std::string& when)
        {
            const auto [shown, uiWindow] = sizeView (route, wide.first, wide.second);
            const auto seen = lookAt (shown, face, wideFaceX, 0, 2, uiWindow);
            check (seen.faceDiffering == 0 && seen.surroundDiffering == 0,
                   sizeText (wide.first, wide.second) + " " + route.name + when + ": the face at x = " + std::to_string (wideFaceX) + " as at "
                       + sizeText (zr7::face::width, zr7::face::height) + " (" + describe (seen, 2, "", uiWindow) + ")");
        };

        checkWide ("");

        // Smaller, and of another shape than the face (a stretch to 210 x 300 would be the
        // same three quarters): the whole face at three quarters, centred, on plain ink.
        const auto smallFace = shrunk (face, zr7::face::width * 3 / 4, zr7::face::height * 3 / 4);
        const auto smallFaceX = (small.first - smallFace.width) / 2;
        {
            const auto [shown, uiWindow] = sizeView (route, small.first, small.second);
            const auto seen = lookAt (shown, smallFace, smallFaceX, 0, 48, uiWindow);
            const auto allowed = seen.facePixels / 50;
            check (seen.faceDiffering < allowed && seen.surroundDiffering == 0,
                   sizeText (small.first, small.second) + " " + route.name + ": the whole face at " + sizeText (smallFace.width, smallFace.height)
                       + ", x = " + std::to_string (smallFaceX) + ", as the face shrunk ("
                       + describe (seen, 48, " (fewer than " + std::to_string (allowed) + " allowed)", uiWindow) + ")");
        }

        // Wide again: the footswitch answers where it is drawn now, not where it was.
        checkWide (" again");
        const auto inWideView = sizeText (wide.first, wide.second) + " " + route.name + ": a click at (";

        host.writes.clear();
        moveTo (footswitchX, footswitchY);
        button (true);
        button (false);
        pump (std::chrono::milliseconds (1000));
        check (host.writes.empty(),
               inWideView + std::to_string (footswitchX) + ", " + std::to_string (footswitchY) + "), where the footswitch was at "
                   + sizeText (zr7::face::width, zr7::face::height) + ", writes nothing (" + std::to_string (host.writes.size()) + " writes)");

        host.writes.clear();
        moveTo (footswitchX + wideFaceX, footswitchY);
        button (true);
        button (false);
        bypassed = !bypassed;
        checkBypassWritten (bypassed ? 1.0f : 0.0f,
                            inWideView + std::to_string (footswitchX + wideFaceX) + ", " + std::to_string (footswitchY)
                                + "), on the footswitch where the view draws it, writes bypass " + (bypassed ? "1" : "0") + " to its port");
    }

    check (host.sizesAskedFor.size() == 1, "the UI leaves the sizes its host gives it as they are (asked for " + sizesAskedFor() + ")");
}

TEST (Lv2FaceWrites, FaceChangesReachTheHostThroughThePortsAndViewsOfOtherSizesShowItWhole)
{
    inAProcessOfItsOwn (faceLimit, []
                        { drivesTheFace (ZR7_LV2_URI); });
}
} // namespace
} // namespace zr7test::lv2
