/*
 * Drives one processor from two threads at once: a worker runs blocks filled by fillNoise through
 * processBlock and counts non-finite output samples, while the test thread moves four parameters,
 * alternates saving and restoring state, and now and then stores NaN straight into a raw parameter
 * value. The atomics are the only state the threads share on purpose; the worker stops only once
 * the main loop has ended and at least 200 blocks have run.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <thread>

using namespace zr7test;

// Run under ThreadSanitizer in CI: audio keeps flowing on one thread while another saves,
// restores and moves parameters, as a host's state and automation threads do.
TEST (Concurrency, StateAndParametersChangeWhileAudioRuns)
{
    Zr7Processor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::atomic<long> nonFinite { 0 }, blocks { 0 };

    std::thread audio ([&]
    {
        juce::Random random (14);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 256);

        // The worker continues past the end of the main loop until 200 blocks have run, so the
        // block count checked below holds even if the main loop finishes first.
        while (running.load() || blocks.load() < 200)
        {
            fillNoise (buffer, random, 0.5f);
            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFinite;

            ++blocks;
        }
    });

    juce::Random random (15);
    juce::MemoryBlock state;

    for (int round = 0; round < 300; ++round)
    {
        setNormalised (processor, "time", random.nextFloat());
        setNormalised (processor, "feedback", random.nextFloat());
        setNormalised (processor, "level", random.nextFloat());
        setNormalised (processor, "bypass", round % 25 == 0 ? 1.0f : 0.0f);

        // Round 0 saves before any restore, so every later restore gets a real blob; two rounds in
        // three restore the last save.
        if (round % 3 == 0)
            processor.getStateInformation (state);
        else
            processor.setStateInformation (state.getData(), (int) state.getSize());

        // Rounds 0, 50, …, 250 write NaN past the parameter's own range handling; the audio must
        // still stay finite.
        if (round % 50 == 0)
            processor.parameterTree.getRawParameterValue ("time")->store (std::numeric_limits<float>::quiet_NaN());
    }

    running = false;
    audio.join();

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_GE (blocks.load(), 200);
}
