#pragma once

#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <memory>
#include <string>

/** The X display the plug-in's UI opens on, readied before any instance of the plug-in is
    made: a desktop's window manager names atoms a bare X server (Xvfb) has none of, and the
    framework's windows use them only when they exist as it starts. Throws
    std::runtime_error when there is no display. */
class FaceDisplay
{
public:
    FaceDisplay();
    ~FaceDisplay();

    FaceDisplay (const FaceDisplay&) = delete;
    FaceDisplay& operator= (const FaceDisplay&) = delete;

    /** The display's connection, as Xlib's Display*. */
    void* connection() const { return display; }

private:
    void* display = nullptr;
};

/** The plug-in's UI in a window of this host's own, for an instance the host made and runs:
    the UI reaches it through instance-access, and tells the host what it changes through
    `write` and `touch`, and the size it wants through `askForSize` (ui:resize); a null
    `touch` or `askForSize` is a feature not offered. The UI is cleaned up, and its window
    gone, before its binary is unloaded: keep the face no longer than the instance. Throws
    std::runtime_error when the UI cannot be made. */
class PluginFace
{
public:
    PluginFace (const FaceDisplay& display, const LilvPlugin* plugin, LilvInstance* instance, LV2_URID_Map& map, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Touch* touch, LV2UI_Resize* askForSize = nullptr);
    ~PluginFace();

    PluginFace (const PluginFace&) = delete;
    PluginFace& operator= (const PluginFace&) = delete;

    /** Lets the UI do its work on this thread, as a host's UI thread does, for this long. */
    void pump (std::chrono::milliseconds duration);

    /** True once the UI has given the host its widget. */
    bool shown() const;

    /** The UI as lilv describes it, and as its binary made it. */
    const LilvUI* ui() const;
    const LV2UI_Descriptor* descriptor() const;
    LV2UI_Handle handle() const;

    /** The UI's widget (its X window), null until it gives one. */
    LV2UI_Widget widget() const;

    /** The host's window the UI's is put in, as Xlib's Window. */
    unsigned long parentWindow() const;

private:
    struct Loaded;
    std::unique_ptr<Loaded> loaded;
};
