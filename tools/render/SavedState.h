#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zr7
{
/** Restores a state saved with --save-state or by a host through the framework's VST3
    hosting: its XML document around the plug-in's own blob, base64-encoded.

    The file is checked before any parser sees it (size, nesting, strict UTF-8, no DTD or
    instructions), and so is the plug-in's blob inside. A state that applies to nothing,
    with no blob or with another plug-in's, is an error, or with `ignoreBadState` a note
    on stderr and a render with the defaults. */
void loadState (juce::AudioPluginInstance& instance, const juce::File& file, bool ignoreBadState);
} // namespace zr7
