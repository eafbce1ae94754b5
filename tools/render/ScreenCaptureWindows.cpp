#include "ScreenCapture.h"

#include <windows.h>

// The Windows side of the screen capture: there is always a desktop (Wine draws its own on
// the X display it runs on), and what it shows of a window comes from the screen's device
// context, children included.
namespace zr7
{
void prepareXlibForHosting()
{
}

bool canOpenDisplay()
{
    return true;
}

DisplayAnswer openDisplayWithin (int)
{
    return DisplayAnswer::opens;
}

bool captureWindowFromScreen (std::uintptr_t windowId,
                              int width,
                              int height,
                              std::vector<std::uint32_t>& pixels,
                              std::string& error)
{
    const auto window = reinterpret_cast<HWND> (windowId);
    RECT area {};

    if (! IsWindow (window) || ! GetWindowRect (window, &area))
    {
        error = "the editor window is not on this screen";
        return false;
    }

    // Windows' own painting is asynchronous too: let it finish before reading.
    GdiFlush();

    auto* screen = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (screen);

    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof (format.bmiHeader);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height; // rows from the top
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;

    void* bits = nullptr;
    auto* bitmap = CreateDIBSection (screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto ok = bitmap != nullptr && bits != nullptr;

    if (ok)
    {
        auto* previous = SelectObject (memory, bitmap);
        ok = BitBlt (memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY | CAPTUREBLT) != 0;
        SelectObject (memory, previous);
    }

    if (ok)
    {
        const auto* source = static_cast<const std::uint32_t*> (bits);
        pixels.assign (source, source + (size_t) width * (size_t) height);

        for (auto& pixel : pixels)
            pixel |= 0xff000000u; // BGRX: the top byte is undefined
    }
    else
    {
        error = "the screen gave no image of the editor window (error " + std::to_string (GetLastError()) + ")";
    }

    if (bitmap != nullptr)
        DeleteObject (bitmap);

    DeleteDC (memory);
    ReleaseDC (nullptr, screen);
    return ok;
}
} // namespace zr7
