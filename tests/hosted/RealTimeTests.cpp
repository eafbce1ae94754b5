#include "AudioBuffers.h"
#include "BundleLoaded.h"
#include "CallSites.h"
#include "HeapCounting.h"
#include "HostedEditorWindow.h"
#include "ParameterIds.h"
#include "SystemCallCounting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zr7test;

// What the built bundle does on a host's audio thread once it plays, counted there alone:
// heap calls, mutex locks and the C library's calls that enter the kernel, each told apart
// by the code that made it, and the times the thread waited. Calls made by the host's own
// code (the framework's VST3 hosting, in this test program) are counted apart and only
// reported; everything else inside a processing call is the bundle's, the libraries it
// calls included.

#if !JUCE_WINDOWS
namespace
{
/** What a host does besides playing, while the audio thread plays. */
struct Row
{
    const char* name;
    bool automates, togglesBypass, opensEditor, restores;
};

constexpr Row rows[] = {
    {"knobs still", false, false, false, false},
    {"automated every block", true, false, false, false},
    {"bypass toggled every block", false, true, false, false},
    {"editor open in a window, automated", true, false, true, false},
    {"state restored on the message thread, automated", true, false, false, true},
};

struct PerBlock
{
    double allocations = 0, systemCalls = 0, locks = 0, waits = 0;
};

struct Counts
{
    PerBlock bundle, host;
    std::vector<std::string> sites; // each place that made calls, per block
};

/** Plays `blocks` blocks on a thread of its own, as a host's audio thread, while the message
    thread does what the row says; counts the processing calls after a warm-up. */
Counts play (juce::AudioPluginInstance& hosted, const Row& row, int blocks)
{
    constexpr int warmUp = 20;
    auto& time = hostedParameter (hosted, zr7::ids::time);
    auto& feedback = hostedParameter (hosted, zr7::ids::feedback);
    auto& level = hostedParameter (hosted, zr7::ids::level);
    auto& bypass = hostedParameter (hosted, zr7::ids::bypass);

    // Summed on the audio thread, which allocates nothing for it.
    const auto sites = std::make_unique<CallSites>();
    std::atomic<bool> done{false};
    long waits = 0;

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (31);

        for (int block = 0; block < warmUp + blocks; ++block)
        {
            // The host's automation reaches the hosted plug-in with the next block.
            if (row.automates)
                for (auto* parameter : { &time, &feedback, &level })
                    parameter->setValue (random.nextFloat());

            if (row.togglesBypass)
                bypass.setValue (block % 2 == 0 ? 1.0f : 0.0f);

            fillNoise (buffer, random, 0.5f);
            const auto waitsBefore = voluntaryContextSwitchesOfThisThread();

            {
                const AllocationCounter heap;
                const SystemCallCounter system;
                hosted.processBlock (buffer, midi);

                if (block >= warmUp)
                    sites->add (heap, system);
            }

            if (block >= warmUp)
                waits += voluntaryContextSwitchesOfThisThread() - waitsBefore;
        }

        done = true;
    });

    std::unique_ptr<HostedEditorWindow> shown;

    if (row.opensEditor)
        shown = std::make_unique<HostedEditorWindow> (hosted);

    juce::MemoryBlock state;
    hosted.getStateInformation (state);

    // The message thread stays busy as a host's is: its loop runs, the window repaints, and
    // the row's restores land while the audio plays.
    while (!done)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        if (shown != nullptr)
            shown->window.repaint();

        if (row.restores)
            hosted.setStateInformation (state.getData(), (int) state.getSize());
    }

    audio.join();
    shown.reset();

    const auto hostModule = moduleAt (reinterpret_cast<const void*> (&play));
    const auto perBlock = [blocks] (long count)
    { return (double) count / blocks; };
    const auto host = [&] (CallKind kind)
    { return sites->fromModule (kind, hostModule.c_str()); };
    const auto bundle = [&] (CallKind kind)
    { return sites->total (kind) - host (kind); };

    Counts counts;
    counts.bundle = {perBlock (bundle (CallKind::allocation)), perBlock (bundle (CallKind::systemCall)), perBlock (bundle (CallKind::lock)), perBlock (waits)};
    counts.host = {perBlock (host (CallKind::allocation)), perBlock (host (CallKind::systemCall)), perBlock (host (CallKind::lock)), 0};
    counts.sites = sites->describe (blocks);
    return counts;
}
} // namespace

TEST (RealTime, HostedBundleNeitherAllocatesNorCallsTheSystemOnTheAudioThread)
{
    if (!SystemCallCounter::available())
        GTEST_SKIP() << "the sanitizers stand in front of the C library: nothing to count";

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display for the editor's row: run under xvfb-run";

    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    auto& hosted = *host.instance;
    hosted.prepareToPlay (48000.0, 512);

    std::cout << "per 512-frame block on the audio thread (the bundle; the host's hosting code):\n";

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto counts = play (hosted, row, 400);

        std::string sites;

        for (const auto& site : counts.sites)
            sites += "\n    " + site;

        EXPECT_EQ (counts.bundle.allocations, 0.0) << "the bundle allocated, per block:" << sites;
        EXPECT_EQ (counts.bundle.systemCalls, 0.0) << "the bundle entered the kernel, per block:" << sites;

        std::cout << "  " << row.name << ": allocations " << counts.bundle.allocations << "; system calls "
                  << counts.bundle.systemCalls << "; locks " << counts.bundle.locks << " (host " << counts.host.locks
                  << ", allocations " << counts.host.allocations << ", system calls " << counts.host.systemCalls
                  << "); waits " << counts.bundle.waits << sites << "\n";
        RecordProperty (std::string (row.name) + ": locks", juce::String (counts.bundle.locks).toStdString());
    }

    hosted.releaseResources();
}
#endif
