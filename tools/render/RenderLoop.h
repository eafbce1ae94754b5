#pragma once

#include "InputAudio.h"
#include "PendingOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zr7
{
struct RenderResult
{
    juce::int64 length = 0; // frames written
    float peak = 0.0f;    // of the finite samples
    bool tailCut = false; // the automatic tail hit its limit while still ringing
    juce::int64 nonFiniteInput = 0;  // NaN or infinite samples read from the input
    juce::int64 nonFiniteOutput = 0; // and written to the output
};

/** Plays the input through the prepared plug-in into a 32-bit float WAV written as the
    output, then `tailSeconds` more, or until the echoes have died away when that is below
    zero; the output is finished (on the disk), not yet committed. */
RenderResult renderThroughPlugin (juce::AudioPluginInstance& instance,
                                  const InputAudio& input,
                                  const PendingOutput& output,
                                  double tailSeconds);
} // namespace zr7
