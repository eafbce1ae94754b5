#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zr7
{
// The X11 side is ScreenCapture.cpp, the Windows side ScreenCaptureWindows.cpp. A window is
// an X window ID or a Windows HWND.

/** Readies Xlib for a process that is not a framework application, such as a host or a
    test: thread support, errors reported to the caller instead of ending the process (the
    framework installs its own handler only in a standalone application), and the window
    manager's atoms, which a bare virtual display lacks. Call before the framework opens
    its display; does no harm without one. Nothing to do on Windows. */
void prepareXlibForHosting();

/** Whether the X display named by DISPLAY opens: one that is set but has no server
    behind it would crash the framework's first window. The first connection that opens
    stays open until the process exits. */
bool canOpenDisplay();

/** How the X display named by DISPLAY took a connection. */
enum class DisplayAnswer
{
    opens,
    refuses,
    doesNotAnswer
};

/** As canOpenDisplay(), waiting at most `milliseconds` for the server: one that takes the
    connection and never answers (a stopped X server, a stalled forwarded display) would keep
    Xlib waiting for ever. An attempt left waiting is waited for again by the next call. */
DisplayAnswer openDisplayWithin (int milliseconds);

/** Reads what the X server shows of a window, children included, as 0xAARRGGBB pixels
    row by row from the top left. Kept free of framework headers: Xlib's macros collide
    with the framework's names.
*/
bool captureWindowFromScreen (std::uintptr_t windowId,
                              int width,
                              int height,
                              std::vector<std::uint32_t>& pixels,
                              std::string& error);
} // namespace zr7
