#pragma once

// A processor that has played for a while: its lines hold echoes, for the tests of what keeps
// them, freezes them or clears them.

#include "AudioBuffers.h"
#include "PluginProcessor.h"

namespace zr7test
{
/** Prepares the processor at 44.1 kHz for blocks of 512 and plays `samples` of stereo noise
    from `random` through it in one block. */
inline void warmUp (Zr7Processor& processor, juce::Random& random, int samples)
{
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> noise (2, samples);
    fillNoise (noise, random);
    juce::MidiBuffer midi;
    processor.processBlock (noise, midi);
}
} // namespace zr7test
