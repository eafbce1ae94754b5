#include "ScreenCapture.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zr7
{
namespace
{
int lowestSetBit (unsigned long mask)
{
    int shift = 0;

    while (mask != 0 && (mask & 1ul) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}

/** Scales one colour channel of a visual's pixel to 8 bits. */
std::uint32_t channelOf (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    const auto shift = lowestSetBit (mask);
    const auto maximum = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    return (std::uint32_t) ((value * 255ul + maximum / 2) / maximum);
}
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

/** A connection to the display, opened once and kept until the process exits. An X server
    resets when its last client leaves, refusing connections and forgetting its atoms while
    it does: with this one open, our own checks never leave it without a client. */
Display* keptOpen = nullptr;

void keepOpen (Display* display)
{
    keptOpen = display;
    std::atexit ([] { XCloseDisplay (keptOpen); });
}

Display* keptOpenDisplay()
{
    if (keptOpen == nullptr)
        if (auto* display = XOpenDisplay (nullptr))
            keepOpen (display);

    return keptOpen;
}

/** One XOpenDisplay on a thread of its own, which can be waited for with a limit. */
struct DisplayAttempt
{
    std::mutex lock;
    std::condition_variable finished;
    bool isFinished = false;
    Display* display = nullptr;
};

// An attempt whose server has not answered yet: a second one would only wait beside it.
std::shared_ptr<DisplayAttempt> unanswered;
} // namespace

void prepareXlibForHosting()
{
    XInitThreads();
    XSetErrorHandler (ignoreXError);

    // A bare X server such as Xvfb has no window manager, so the window-manager atoms that
    // the framework's windows look up "only if they exist" are missing, and a window built
    // with a missing property atom fails. Interning them first lets editors open as they
    // would on a desktop. They are interned through the connection kept open below.
    if (auto* display = keptOpenDisplay())
    {
        const char* const names[] = {
            "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
            "_NET_WM_PING", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
            "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
            "_NET_WM_ALLOWED_ACTIONS", "_XEMBED", "_XEMBED_INFO",
        };

        for (auto* name : names)
            XInternAtom (display, name, False);
    }
}

bool canOpenDisplay()
{
    return keptOpenDisplay() != nullptr;
}

DisplayAnswer openDisplayWithin (int milliseconds)
{
    if (keptOpen != nullptr)
        return DisplayAnswer::opens;

    auto attempt = unanswered;

    if (attempt == nullptr)
    {
        attempt = std::make_shared<DisplayAttempt>();

        // Left waiting, should the server never answer: the process ends without it.
        std::thread ([attempt]
        {
            auto* display = XOpenDisplay (nullptr);
            const std::lock_guard<std::mutex> guard (attempt->lock);
            attempt->display = display;
            attempt->isFinished = true;
            attempt->finished.notify_all();
        }).detach();
    }

    std::unique_lock<std::mutex> guard (attempt->lock);

    if (! attempt->finished.wait_for (guard, std::chrono::milliseconds (milliseconds), [&attempt] { return attempt->isFinished; }))
    {
        unanswered = attempt;
        return DisplayAnswer::doesNotAnswer;
    }

    unanswered = nullptr;

    if (attempt->display == nullptr)
        return DisplayAnswer::refuses;

    keepOpen (attempt->display);
    return DisplayAnswer::opens;
}

bool captureWindowFromScreen (std::uintptr_t windowId,
                              int width,
                              int height,
                              std::vector<std::uint32_t>& pixels,
                              std::string& error)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        error = "cannot open the X display";
        return false;
    }

    XSync (display, False);

    // The screen's own pixels at the window's place: the plug-in draws into its own child
    // window, which a read of the host window alone may not include.
    const auto root = DefaultRootWindow (display);
    XWindowAttributes rootAttributes {};
    XGetWindowAttributes (display, root, &rootAttributes);

    int x = 0;
    int y = 0;
    ::Window child {};

    if (! XTranslateCoordinates (display, (::Window) windowId, root, 0, 0, &x, &y, &child))
    {
        XCloseDisplay (display);
        error = "the editor window is not on this screen";
        return false;
    }

    if (x < 0 || y < 0 || x + width > rootAttributes.width || y + height > rootAttributes.height)
    {
        XCloseDisplay (display);
        error = "the editor window does not fit on the screen";
        return false;
    }

    auto* image = XGetImage (display, root, x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);

    if (image == nullptr)
    {
        XCloseDisplay (display);
        error = "the X server gave no image of the editor window";
        return false;
    }

    pixels.resize ((size_t) width * (size_t) height);

    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            const auto pixel = XGetPixel (image, column, row);
            pixels[(size_t) row * (size_t) width + (size_t) column] =
                0xff000000u
                | (channelOf (pixel, image->red_mask) << 16)
                | (channelOf (pixel, image->green_mask) << 8)
                | channelOf (pixel, image->blue_mask);
        }
    }

    XDestroyImage (image);
    XCloseDisplay (display);
    return true;
}
} // namespace zr7
