#pragma once

#include "PendingOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zr7
{
/** Whether the command line asks for a picture of the editor. */
bool wantsFace (int argc, char* argv[]);

/** On Linux, settles which X display the run uses, before the framework or the plug-in opens
    one. A run without --face uses none at all, whatever DISPLAY says. One with --face needs a
    display: without one, or with one that does not open, it runs this same command again under
    a virtual one; one that does not answer within a few seconds fails the run. Returns only
    when no re-run was needed or possible. */
void chooseDisplay (int argc, char* argv[]);

/** Fails unless an X display is set and opens, answering within a few seconds; readies Xlib for
    the editor's window. Call before the framework opens its display. */
void prepareDisplayForFace();

/** Opens the plug-in's editor in a window of its own, lets it paint, and returns what the
    screen shows of it; closes it again. */
juce::Image captureEditorFromScreen (juce::AudioPluginInstance& instance);

/** The editor as captureEditorFromScreen sees it, written as a PNG. */
void captureFace (juce::AudioPluginInstance& instance, PendingOutput& png);
} // namespace zr7
