#pragma once

#include "EngineModel.h"
#include "HeapCounting.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <cstring>
#include <cmath>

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

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

/** Plays stereo noise through processors on a thread of its own, as a host's audio thread
    does, until stopped; counts the blocks and those that came out with a non-finite sample. */
class BackgroundAudio
{
public:
    BackgroundAudio (std::vector<juce::AudioProcessor*> processorsToPlay, int blockSize, int seed,
                     std::chrono::milliseconds pause = std::chrono::milliseconds (0))
        : processors (std::move (processorsToPlay)),
          thread ([this, blockSize, seed, pause] { run (blockSize, seed, pause); })
    {
    }

    ~BackgroundAudio() { stopAfter (0); }

    /** Returns once at least this many blocks have been played, so that a race started after
        it really overlaps the audio thread. */
    void awaitBlocks (int minimumBlocks) const
    {
        while (blocks.load() < minimumBlocks)
            std::this_thread::yield();
    }

    /** Runs `round` (given its number) over and over on the calling thread, for at least
        `minimumRounds` rounds and until the audio thread has played `minimumOverlap` blocks
        since the first one (a generous cap of rounds stops a stalled audio thread from hanging
        the test); returns how many blocks the audio thread played meanwhile. */
    template <typename Round>
    int race (int minimumRounds, int minimumOverlap, Round&& round)
    {
        awaitBlocks (1);
        const auto blocksAtStart = blocks.load();
        constexpr int roundCap = 10000000;

        for (int n = 0; n < roundCap && (n < minimumRounds || blocks.load() - blocksAtStart < minimumOverlap); ++n)
            round (n);

        return blocks.load() - blocksAtStart;
    }

    /** Stops once at least this many blocks have been played. */
    void stopAfter (int minimumBlocks)
    {
        awaitBlocks (minimumBlocks);

        running = false;

        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 }, nonFiniteBlocks { 0 };

private:
    void run (int blockSize, int seed, std::chrono::milliseconds pause)
    {
        juce::Random random (seed);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);

        while (running.load())
        {
            for (auto* processor : processors)
            {
                fillNoise (buffer, random, 0.5f);
                processor->processBlock (buffer, midi);
                nonFiniteBlocks += allFinite (buffer) ? 0 : 1;
            }

            ++blocks;
            std::this_thread::sleep_for (pause);
        }
    }

    std::vector<juce::AudioProcessor*> processors;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** The bus layouts a host may offer, and whether the pedal takes each: only mono or
    stereo, the same on both sides. Through VST3 a disabled bus is a bus the host switches
    off, which the protocol lets it do at any time: the framework's wrapper always agrees and
    keeps the processor on its last layout it took. */
struct BusLayoutCase
{
    juce::AudioChannelSet in, out;
    bool accepted, acceptedThroughVst3;
};

inline std::vector<BusLayoutCase> busLayoutCases()
{
    using Set = juce::AudioChannelSet;
    return {
        { Set::mono(), Set::mono(), true, true },
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::stereo(), false, false },
        { Set::stereo(), Set::mono(), false, false },
        { Set::disabled(), Set::stereo(), false, true },
        { Set::stereo(), Set::disabled(), false, true },
        { Set::disabled(), Set::disabled(), false, true },
        { Set::create5point1(), Set::create5point1(), false, false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false, false },
    };
}

inline juce::AudioProcessor::BusesLayout layoutOf (const BusLayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.in);
    layout.outputBuses.add (c.out);
    return layout;
}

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
