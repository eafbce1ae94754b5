#pragma once

#include "PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace zr7test
{
/** Sets a parameter through the framework, as a host or the editor would. */
inline void setNormalised (Zr7Processor& processor, const char* id, float value)
{
    processor.parameterTree.getParameter (id)->setValueNotifyingHost (value);
}

inline float raw (Zr7Processor& processor, const char* id)
{
    return processor.parameterTree.getRawParameterValue (id)->load();
}

/** Where the framework's 0.001 grid puts a value: start + interval * k, in float. */
inline float onGrid (float value)
{
    return 0.001f * std::floor (value / 0.001f + 0.5f);
}

/** Deterministic white noise in -1..1. */
inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float gain = 1.0f)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, gain * (random.nextFloat() * 2.0f - 1.0f));
}

/** Counts heap allocations made on the calling thread while it is alive. */
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();
    long count() const;
};

inline void expectBitIdentical (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());

    for (int c = 0; c < actual.getNumChannels(); ++c)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            if (std::memcmp (actual.getReadPointer (c) + i, expected.getReadPointer (c) + i, sizeof (float)) != 0)
                FAIL() << "channel " << c << ", sample " << i << ": " << actual.getSample (c, i)
                       << " instead of " << expected.getSample (c, i);
}
} // namespace zr7test
