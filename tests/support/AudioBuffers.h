#pragma once

// Buffers filled with noise that repeats from its seed, and checked for samples that are
// not finite.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace zr7test
{
/** Deterministic white noise in -1..1. */
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float gain = 1.0f)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, gain * (random.nextFloat() * 2.0f - 1.0f));
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}
} // namespace zr7test
