/*
 * Each call opens its own short-lived X connection, asks or drives the server through it, and
 * closes it on return. findInnermostWindow walks the viewable windows under an ancestor depth
 * first, keeps the first window found at the greatest depth, and reports its size and its origin
 * in root coordinates. clickAt and tapKey fake input through XTest, while focusWindow sets the
 * focus directly and reads it back. Each of these three syncs before returning, so the server has
 * handled the request by the time the caller looks.
 */
#include "XWindowProbe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zr7test::x11
{
namespace
{
/** One connection per call: the framework keeps its own, and ours must not outlive a test. */
struct Connection
{
    // Opens the display that DISPLAY names, and stays null when there is none, which every caller
    // checks first.
    Display* display = XOpenDisplay (nullptr);

    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

void findDeepest (Display* display, ::Window window, int depth, ::Window& deepest, int& deepestDepth)
{
    XWindowAttributes attributes {};

    // A window that is unmapped or unviewable, or whose attributes cannot be read, is skipped
    // along with its whole subtree.
    if (! XGetWindowAttributes (display, window, &attributes) || attributes.map_state != IsViewable)
        return;

    // The test is strictly greater, so among windows at equal depth the first one visited wins.
    if (depth > deepestDepth)
    {
        deepest = window;
        deepestDepth = depth;
    }

    ::Window root {};
    ::Window parent {};
    ::Window* children = nullptr;
    unsigned int count = 0;

    if (! XQueryTree (display, window, &root, &parent, &children, &count))
        return;

    for (unsigned int i = 0; i < count; ++i)
        findDeepest (display, children[i], depth + 1, deepest, deepestDepth);

    if (children != nullptr)
        XFree (children);
}
} // namespace

bool findInnermostWindow (unsigned long ancestor, WindowGeometry& found)
{
    Connection connection;

    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    XSync (display, False);

    ::Window deepest = 0;
    // Starting at -1 lets the ancestor itself, at depth 0, be the answer when it has no viewable
    // children. If the ancestor is not viewable, deepest stays 0 and the call fails.
    int deepestDepth = -1;
    findDeepest (display, (::Window) ancestor, 0, deepest, deepestDepth);

    XWindowAttributes attributes {};
    ::Window child {};

    // The window's own origin (0, 0) is translated into root-window coordinates, which is where
    // clickAt aims.
    if (deepest == 0 || ! XGetWindowAttributes (display, deepest, &attributes)
        || ! XTranslateCoordinates (display, deepest, DefaultRootWindow (display), 0, 0, &found.rootX, &found.rootY, &child))
        return false;

    found.id = (unsigned long) deepest;
    found.width = attributes.width;
    found.height = attributes.height;
    return true;
}

bool canFakeInput()
{
    Connection connection;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return connection.display != nullptr && XTestQueryExtension (connection.display, &eventBase, &errorBase, &major, &minor);
}

bool clickAt (int rootX, int rootY)
{
    Connection connection;

    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    const auto moved = XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime);
    // Syncing after the move makes the button go down at the new pointer position.
    XSync (display, False);
    const auto pressed = XTestFakeButtonEvent (display, 1, True, CurrentTime);
    const auto released = XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
    return moved && pressed && released;
}

bool focusWindow (unsigned long window)
{
    Connection connection;

    if (connection.display == nullptr)
        return false;

    XSetInputFocus (connection.display, (::Window) window, RevertToParent, CurrentTime);
    XSync (connection.display, False);

    ::Window focused {};
    int revertTo = 0;
    // Reading the focus back tells whether the server really gave it to the window.
    XGetInputFocus (connection.display, &focused, &revertTo);
    return focused == (::Window) window;
}

bool tapKey (const char* keysymName)
{
    Connection connection;

    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    const auto keysym = XStringToKeysym (keysymName);
    // An unknown name, or a keysym with no key in the current keyboard map, leaves the keycode 0
    // and makes the call fail.
    const auto keycode = keysym == NoSymbol ? 0u : (unsigned int) XKeysymToKeycode (display, keysym);

    if (keycode == 0)
        return false;

    const auto pressed = XTestFakeKeyEvent (display, keycode, True, CurrentTime);
    const auto released = XTestFakeKeyEvent (display, keycode, False, CurrentTime);
    XSync (display, False);
    return pressed && released;
}
} // namespace zr7test::x11
