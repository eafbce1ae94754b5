#pragma once

#include "PendingOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zr7
{
/** Whether the command line asks for a picture of the editor. */
bool wantsFace (int argc, char* argv[]);

/** On Linux the editor needs an X display: without one, or with one that does not open, run this
    same command again under a virtual one. Returns only when no re-run was needed or possible. */
void rerunUnderVirtualDisplayIfNeeded (int argc, char* argv[]);

/** Fails unless an X display is set and opens; readies Xlib for the editor's window. Call before the
    framework opens its display. */
void prepareDisplayForFace();

/** Opens the plug-in's editor in a window of its own, lets it paint, and returns what the
    screen shows of it; closes it again. */
juce::Image captureEditorFromScreen (juce::AudioPluginInstance& instance);

/** The editor as captureEditorFromScreen sees it, written as a PNG. */
void captureFace (juce::AudioPluginInstance& instance, PendingOutput& png);
} // namespace zr7
