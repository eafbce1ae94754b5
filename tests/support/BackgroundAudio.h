#pragma once

// An audio thread of the test's own, for races against the processors it plays.

#include "AudioBuffers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zr7test
{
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
} // namespace zr7test
