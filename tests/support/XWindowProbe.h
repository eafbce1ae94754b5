#pragma once

// What a test needs from the X server directly: where an embedded plug-in view sits, and
// real pointer and key events (XTest) sent to it. Kept free of Xlib types, whose macros
// collide with the framework's names.
namespace zr7test::x11
{
struct WindowGeometry
{
    unsigned long id = 0;
    int rootX = 0;
    int rootY = 0;
    int width = 0;
    int height = 0;
};

/** The deepest mapped window under `ancestor`: the plug-in's own view in a host's window. */
bool findInnermostWindow (unsigned long ancestor, WindowGeometry& found);

/** Whether the server offers XTest, through which the events below are made. */
bool canFakeInput();

/** Moves the pointer to a screen position and clicks the left button there. */
bool clickAt (int rootX, int rootY);

/** Gives a window the keyboard focus, as a window manager does on a click. */
bool focusWindow (unsigned long window);

/** Presses and releases one key, named as an X keysym ("Tab", "space", "Return"). */
bool tapKey (const char* keysymName);
} // namespace zr7test::x11
