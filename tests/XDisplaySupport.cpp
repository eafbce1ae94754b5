#include <X11/Xlib.h>

/** A bare X server such as Xvfb has no window manager, so the window-manager atoms that
    JUCE's windows look up "only if they exist" are missing, and a window built with a
    missing property atom is a fatal X error. Interning them first lets hosted editors
    open as they would on a desktop. Does nothing without a display.

    The returned connection must stay open while windows are made: when its last client
    leaves, an X server resets and forgets its atoms. */
void* internWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return nullptr;

    const char* const names[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_PING", "_NET_WM_USER_TIME", "_NET_ACTIVE_WINDOW", "_NET_WM_PID",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
        "_NET_WM_ALLOWED_ACTIONS", "_XEMBED", "_XEMBED_INFO",
    };

    for (auto* name : names)
        XInternAtom (display, name, False);

    return display;
}

void closeWindowManagerAtoms (void* display)
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}
