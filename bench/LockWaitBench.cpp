// How long the audio thread waits on locks with the face open: the hosted bundle in 64-sample
// blocks at the pace of a 48 kHz device, its three knobs automated every block, while the
// message thread repaints the face as fast as it can. On the audio thread, each mutex lock
// that finds its mutex held elsewhere is counted and timed until it is taken: the waits are
// the figure, not the block's arithmetic. With --restores the message thread also restores the state on every
// turn, as a host loading presets does. Needs an X display (xvfb-run).

#include "HostedBundle.h"
#include "HostedEditorWindow.h"
#include "ParameterIds.h"
#include "ScreenCapture.h"
#include "SystemCallCounting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace zr7test;

namespace
{
constexpr int blockSize = 64;
constexpr double sampleRate = 48000.0;

struct Block
{
    long long longestLock = 0, duration = 0;
    long locks = 0, contended = 0, waits = 0;
};

double percentile (std::vector<long long> values, double q)
{
    std::sort (values.begin(), values.end());
    return (double) values[(size_t) (q * (double) (values.size() - 1))];
}
} // namespace

int main (int argc, char* argv[])
{
    double seconds = 10.0;
    bool restores = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max (1.0, std::atof (argv[++i]));
        else if (std::strcmp (argv[i], "--restores") == 0)
            restores = true;
    }

    if (!SystemCallCounter::available())
    {
        std::printf ("this build stands the sanitizers in front of the C library: nothing to time\n");
        return 1;
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("no X display for the face: run under xvfb-run\n");
        return 1;
    }

    zr7::prepareXlibForHosting();
    const juce::ScopedJuceInitialiser_GUI framework;
    HostedBundle host;

    if (host.instance == nullptr)
    {
        std::printf ("%s\n", host.loadFailure.c_str());
        return 1;
    }

    auto& hosted = *host.instance;
    hosted.prepareToPlay (sampleRate, blockSize);
    auto& time = hostedParameter (hosted, zr7::ids::time);
    auto& feedback = hostedParameter (hosted, zr7::ids::feedback);
    auto& level = hostedParameter (hosted, zr7::ids::level);

    const auto count = (size_t) (seconds * sampleRate / blockSize);
    std::vector<Block> blocks (count);
    std::atomic<bool> done{false};

    {
        HostedEditorWindow shown (hosted);

        std::thread audio ([&]
                           {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (64);
            const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / sampleRate));
            auto due = std::chrono::steady_clock::now();

            for (auto& block : blocks)
            {
                // A device's pace: the next buffer is due a block's time after this one.
                due += period;
                std::this_thread::sleep_until (due);

                for (auto* parameter : { &time, &feedback, &level })
                    parameter->setValue (random.nextFloat());

                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, random.nextFloat() - 0.5f);

                const auto waitsBefore = voluntaryContextSwitchesOfThisThread();
                const auto started = std::chrono::steady_clock::now();

                {
                    const SystemCallCounter system;
                    hosted.processBlock (buffer, midi);
                    block.longestLock = system.longestLockNanoseconds();
                    block.locks = system.locks();
                    block.contended = system.contendedLocks();
                }

                block.duration = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - started).count();
                block.waits = voluntaryContextSwitchesOfThisThread() - waitsBefore;
            }

            done = true; });

        // The message thread never rests: every turn of its loop repaints the whole face and,
        // with --restores, restores the state as a host loading a preset does.
        juce::MemoryBlock state;
        hosted.getStateInformation (state);
        long repaints = 0;

        while (!done)
        {
            shown.window.repaint();

            if (restores)
                hosted.setStateInformation (state.getData(), (int) state.getSize());

            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            ++repaints;
        }

        audio.join();
        std::printf ("%zu blocks of %d frames at %.0f Hz, knobs automated every block, the face open "
                     "and repainted%s on every one of %ld turns of the message loop\n",
                     blocks.size(),
                     blockSize,
                     sampleRate,
                     restores ? " and its state restored" : "",
                     repaints);
    }

    hosted.releaseResources();

    std::vector<long long> longestLocks, durations;
    long locks = 0, contended = 0, waits = 0, blocksThatWaited = 0;

    for (const auto& block : blocks)
    {
        longestLocks.push_back (block.longestLock);
        durations.push_back (block.duration);
        locks += block.locks;
        contended += block.contended;
        waits += block.waits;
        blocksThatWaited += block.waits > 0 ? 1 : 0;
    }

    std::printf ("locks found held elsewhere: %ld of %ld; the longest wait for one, ns: %.0f\n",
                 contended,
                 locks,
                 percentile (longestLocks, 1.0));
    std::printf ("processing call, ns: median %.0f, 99.9th percentile %.0f, max %.0f\n",
                 percentile (durations, 0.5),
                 percentile (durations, 0.999),
                 percentile (durations, 1.0));
    std::printf ("locks per call %.2f; calls in which the thread gave up the processor: %ld (%ld times)\n",
                 (double) locks / (double) blocks.size(),
                 blocksThatWaited,
                 waits);
    return 0;
}
