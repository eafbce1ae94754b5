#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zr7
{
/** The sample rate of the built-in demo phrase. */
constexpr double demoSampleRate = 44100.0;

/** A short plucked-string phrase in stereo (Karplus-Strong), the same on every run, so a
    first render needs no audio file. Peaks at -6 dBFS and ends in silence, which leaves
    the echoes in the clear.
*/
juce::AudioBuffer<float> makeDemoPhrase();
} // namespace zr7
