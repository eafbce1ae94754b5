#include "BackgroundAudio.h"
#include "ParameterAccess.h"

#include <gtest/gtest.h>

using namespace zr7test;

// Run under ThreadSanitizer in CI: audio keeps flowing on one thread while another saves,
// restores and moves parameters, as a host's state and automation threads do.
TEST (Concurrency, StateAndParametersChangeWhileAudioRuns)
{
    Zr7Processor processor;
    processor.prepareToPlay (48000.0, 256);

    BackgroundAudio audio ({ &processor }, 256, 14);

    juce::Random random (15);
    juce::MemoryBlock state;

    const auto overlapping = audio.race (300, 200, [&] (int round)
    {
        setNormalised (processor, zr7::ids::time, random.nextFloat());
        setNormalised (processor, zr7::ids::feedback, random.nextFloat());
        setNormalised (processor, zr7::ids::level, random.nextFloat());
        setNormalised (processor, zr7::ids::bypass, round % 25 == 0 ? 1.0f : 0.0f);

        if (round % 3 == 0)
            processor.getStateInformation (state);
        else
            processor.setStateInformation (state.getData(), (int) state.getSize());

        if (round % 50 == 0)
            processor.parameterTree.getRawParameterValue (zr7::ids::time)->store (std::numeric_limits<float>::quiet_NaN());
    });

    EXPECT_GE (overlapping, 200);
    audio.stopAfter (0);
    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
}
