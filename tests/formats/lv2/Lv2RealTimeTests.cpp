// The plug-in on a host's audio thread, in rows: knobs still, ports moved every block, bypass
// toggled every block, its UI open in a window while the ports move, a state restored between
// runs of blocks. Inside each run, the heap calls, system calls and mutex locks made on that
// thread are counted with whose code made them: the plug-in's code (and the libraries it
// calls) must neither allocate nor enter the kernel; the locks per block and the functions
// that took them are printed. Each row runs in a process of its own.

#include "CallSites.h"
#include "HeapCounting.h"
#include "InAProcessOfItsOwn.h"
#include "Lv2HostFace.h"
#include "Lv2Hosting.h"
#include "Lv2TestPaths.h"
#include "SystemCallCounting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

namespace zr7test::lv2
{
namespace
{
/** What the host does besides playing, while the audio thread plays. */
struct RealTimeRow
{
    const char* name;
    const char* testName;
    bool movesPorts, togglesBypass, showsFace, restoresState;
};

constexpr RealTimeRow realTimeRows[]{
    {"knobs still", "KnobsStill", false, false, false, false},
    {"ports moved every block", "PortsMovedEveryBlock", true, false, false, false},
    {"bypass toggled every block", "BypassToggledEveryBlock", false, true, false, false},
    {"UI open in a window, ports moved", "UiOpenInAWindowPortsMoved", true, false, true, false},
    {"state restored between runs of blocks, ports moved", "StateRestoredBetweenRunsOfBlocksPortsMoved", true, false, false, true},
};

constexpr uint32_t realTimeBlockSize = 512;
constexpr int warmUpBlocks = 20, countedBlocks = 400, blocksPerRun = 40;
constexpr auto realTimeRowLimit = std::chrono::seconds (60); // 420 blocks of 10.7 ms each, played as fast as they go
constexpr auto restoreLimit = std::chrono::seconds (10); // one restore, between two runs

/** Sleeps until `done` says so; false when the limit came first. */
template <typename Condition>
bool waitUntil (Condition&& done, std::chrono::seconds limit)
{
    for (const auto until = std::chrono::steady_clock::now() + limit; !done();)
    {
        if (std::chrono::steady_clock::now() > until)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

/** What the audio thread did in a row's counted blocks, inside the plug-in's run alone. */
struct AudioThreadCounts
{
    zr7test::CallSites sites;
    long waits = 0; // the times it gave up the processor
};

/** Plays the row's blocks on a thread of its own, the host's audio thread, while this
    thread does what the row says as a host's UI thread would; counts each run after a
    warm-up. A row that does not finish in time ends its process. */
void playRow (const RealTimeRow& row, Instance& instance, HostsSession& session, const FaceDisplay& display, AudioThreadCounts& counts)
{
    const auto time = instance.portIndex ("time"), feedback = instance.portIndex ("feedback"),
               level = instance.portIndex ("level"), bypass = instance.portIndex ("bypass");
    const auto saved = row.restoresState ? session.savedStateOf (instance) : std::string();
    std::unique_ptr<PluginFace> face;

    if (row.showsFace)
        face = std::make_unique<PluginFace> (
            display, session.plugin, instance.instance, session.urids.map, [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, nullptr);

    std::atomic<bool> finished{false}, restoreWanted{false}, restoreLate{false};

    std::thread audio ([&]
                       {
        std::mt19937 random (31);
        std::uniform_real_distribution<float> anywhere (0.0f, 1.0f), noise (-0.5f, 0.5f);

        for (int block = 0; block < warmUpBlocks + countedBlocks; ++block)
        {
            // LV2 restores a state only while the plug-in does not run: between two runs.
            if (row.restoresState && block >= warmUpBlocks && (block - warmUpBlocks) % blocksPerRun == 0)
            {
                restoreWanted = true;

                if (! waitUntil ([&] { return ! restoreWanted; }, restoreLimit))
                {
                    restoreLate = true;
                    break;
                }
            }

            // The host's automation and controls, on the ports, before the block.
            if (row.movesPorts)
                for (const auto port : { time, feedback, level })
                    instance.setPortAt (port, anywhere (random));

            if (row.togglesBypass)
                instance.setPortAt (bypass, block % 2 == 0 ? 1.0f : 0.0f);

            for (auto& channel : instance.inputs())
                for (auto& sample : channel)
                    sample = noise (random);

            instance.prepareNotifyPort();
            const auto waitsBefore = zr7test::voluntaryContextSwitchesOfThisThread();

            {
                const zr7test::AllocationCounter heap;
                const zr7test::SystemCallCounter system;
                lilv_instance_run (instance.instance, realTimeBlockSize);

                if (block >= warmUpBlocks)
                    counts.sites.add (heap, system);
            }

            if (block >= warmUpBlocks)
                counts.waits += zr7test::voluntaryContextSwitchesOfThisThread() - waitsBefore;
        }

        finished = true; });

    const auto finishedInTime = waitUntil ([&]
                                           {
        if (restoreWanted)
        {
            session.restore (instance, saved);
            restoreWanted = false;
        }

        if (face != nullptr)
            face->pump (std::chrono::milliseconds (5));

        return finished.load(); },
                                           realTimeRowLimit);

    if (!finishedInTime || restoreLate)
        failAndEndThisProcess ( // the audio thread cannot be joined
            restoreLate ? "the audio thread waited over " + std::to_string (restoreLimit.count()) + " s for a restore"
                        : "the audio thread did not play its blocks within " + std::to_string (realTimeRowLimit.count()) + " s");

    audio.join();
}

constexpr auto rowProcessLimit = std::chrono::seconds (120); // the row's blocks, its restores and its UI, set up and taken down

/** A row as GoogleTest names it in its messages. */
void PrintTo (const RealTimeRow& row, std::ostream* out) { *out << row.name; }

class Lv2RealTime : public testing::TestWithParam<RealTimeRow>
{
};

TEST_P (Lv2RealTime, PluginNeitherAllocatesNorEntersTheKernelOnTheAudioThread)
{
    const auto& row = GetParam();
    SCOPED_TRACE (row.name);

    inAProcessOfItsOwn (rowProcessLimit,
                        [&]
                        {
                            const FaceDisplay display;
                            HostsContext context;
                            context.pluginUri = ZR7_LV2_URI;
                            HostsSession session (context);
                            Instance instance (session.world, session.plugin, session.urids, 48000.0, realTimeBlockSize);
                            instance.setPort ("freeWheeling", 0.0f); // played live

                            // Calls made by the host's own code (the features the plug-in calls
                            // back) are the host's; everything else inside the plug-in's run is
                            // the plug-in's, the libraries it calls included.
                            const auto hostModule = zr7test::moduleAt (reinterpret_cast<const void*> (&playRow));
                            const auto perBlock = [] (long count)
                            { return (double) count / countedBlocks; };

                            auto counts = std::make_unique<AudioThreadCounts>();
                            playRow (row, instance, session, display, *counts);
                            const auto& sites = counts->sites;

                            double plugin[3], host[3];

                            for (const auto kind : {zr7test::CallKind::allocation, zr7test::CallKind::systemCall, zr7test::CallKind::lock})
                            {
                                const auto hosts = sites.fromModule (kind, hostModule.c_str());
                                host[(int) kind] = perBlock (hosts);
                                plugin[(int) kind] = perBlock (sites.total (kind) - hosts);
                            }

                            std::cout << "per " << realTimeBlockSize << "-frame block on the audio thread, over " << countedBlocks
                                      << " blocks, the host being " << hostModule << ": the plug-in " << plugin[0] << " allocations, "
                                      << plugin[1] << " system calls, " << plugin[2] << " locks; the host " << host[0] << ", " << host[1]
                                      << ", " << host[2] << "; the thread waited " << perBlock (counts->waits) << " times\n";

                            for (const auto& line : sites.describe (countedBlocks))
                                std::cout << "        " << line << "\n";

                            EXPECT_TRUE (plugin[0] == 0.0 && plugin[1] == 0.0)
                                << "on the audio thread, per block, the plug-in's code made " << plugin[0] << " allocations and " << plugin[1]
                                << " system calls (where: above)";
                        });
}

INSTANTIATE_TEST_SUITE_P (Rows, Lv2RealTime, testing::ValuesIn (realTimeRows), [] (const testing::TestParamInfo<RealTimeRow>& row)
                          { return std::string (row.param.testName); });
} // namespace
} // namespace zr7test::lv2
