#pragma once

// Output compared bit for bit: with another buffer, or with the straightforward model of the
// engine playing the same block.

#include "EngineModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>

namespace zr7test
{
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

/** Plays one block through the processor and through the model with the given raw values,
    and expects the processor's output bit for bit. */
inline void expectMatchesModel (juce::AudioProcessor& processor, EngineModel& model, juce::AudioBuffer<float>& block,
                                float time, float feedback, float level, float bypass)
{
    juce::AudioBuffer<float> expected (block);
    model.process (expected, time, feedback, level, bypass);

    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    expectBitIdentical (block, expected);
}
} // namespace zr7test
