// Many hosted instances on one core, ours against the same plug-in built with the
// straightforward loop for its engine, and what one instance holds in memory.

#include "BenchSupport.h"
#include "HeapCounting.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace zr7bench;

namespace
{
constexpr int blockSize = 64;
constexpr int numInstances = 64;

/** CPU time this thread has used, in seconds: what a host's audio thread would be charged. */
double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** Many hosted instances on one thread, as a host's audio thread calls them in turn for each
    64-sample period; the share of one core is the thread's CPU time over the audio's time.
    Negative when the bundle does not load, having said why. */
double shareOfOneCore (const juce::File& bundle, bool automated, int seconds)
{
    std::vector<std::unique_ptr<zr7test::HostedBundle>> instances;
    std::vector<juce::AudioBuffer<float>> buffers;

    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (std::make_unique<zr7test::HostedBundle> (bundle));

        if (! loadedOrSaysWhy (*instances.back()))
            return -1.0;

        auto& instance = *instances.back()->instance;
        instance.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        instance.prepareToPlay (sampleRate, blockSize);
        automate (instance, { 0.2f + 0.01f * (float) i, 0.3f + 0.005f * (float) i, 0.5f });
        buffers.emplace_back (2, blockSize);
    }

    const auto source = noiseOf (2, 48000, 99);
    juce::MidiBuffer midi;
    const auto numBlocks = (int) (sampleRate * seconds) / blockSize;

    const auto play = [&] (int first, int last)
    {
        for (int b = first; b < last; ++b)
        {
            const auto offset = (b * blockSize) % (source.getNumSamples() - blockSize);

            for (int i = 0; i < numInstances; ++i)
            {
                auto& buffer = buffers[(size_t) i];

                for (int channel = 0; channel < 2; ++channel)
                    buffer.copyFrom (channel, 0, source, channel, offset, blockSize);

                if (automated)
                    automate (*instances[(size_t) i]->instance, knobsFor (true, b / 4 + i));

                instances[(size_t) i]->instance->processBlock (buffer, midi);
            }
        }
    };

    play (0, 750); // a second to settle the glides and warm the caches
    const auto start = threadSeconds();
    play (0, numBlocks);
    return (threadSeconds() - start) / seconds;
}

bool printInstances (int seconds)
{
    std::printf ("== Many instances: %d hosted stereo instances at 48 kHz in 64-sample blocks, called in turn\n"
                 "on one thread for %d s of audio; the share of one core (thread CPU time over audio time).\n"
                 "'plain' is the same plug-in with the straightforward loop for its engine (bench only).\n\n",
                 numInstances, seconds);
    std::printf ("%-30s %9s %9s\n", "knobs", "ours", "plain");

    for (const auto automated : { false, true })
    {
        const auto ours = shareOfOneCore (zr7test::bundleUnderTest(), automated, seconds);
        const auto plain = ours < 0.0 ? ours : shareOfOneCore (juce::File (ZR7_PLAIN_ENGINE_BUNDLE), automated, seconds);

        if (plain < 0.0)
            return false;

        std::printf ("%-30s %8.1f%% %8.1f%%\n", automated ? "automated every 4th block" : "still",
                     100.0 * ours, 100.0 * plain);
        std::fflush (stdout);
    }

    return true;
}

//==============================================================================
void printMemory()
{
    // Heap bytes held in blocks from new, as the tests' replaced allocation functions keep them.
    const auto heapInUse = [] { return zr7test::heapBytesAllocatedWithNew(); };

    std::printf ("\n== Memory per instance\n");
    std::printf ("  Zr7Processor object: %zu bytes (of which the two EchoLine records: %zu)\n",
                 sizeof (Zr7Processor), 2 * sizeof (EchoLine));

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto before = heapInUse();
        auto processor = std::make_unique<Zr7Processor>();
        const auto constructed = heapInUse();
        processor->prepareToPlay (rate, 512);
        const auto prepared = heapInUse();

        std::printf ("  at %6.0f Hz: echo lines 2 x %d floats = %zu bytes; whole instance %lld bytes on the heap"
                     " (object, parameters and framework %lld)\n",
                     rate, EchoLine::lengthFor (rate),
                     2 * (std::size_t) EchoLine::lengthFor (rate) * sizeof (float),
                     prepared - before, constructed - before);
    }

    std::printf ("  processBlock: no heap; its stack frame holds a few registers' worth of lanes\n");
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;

    if (! printInstances (argument (argc, argv, "--instance-seconds", 20)))
        return 1;

    printMemory();
    return 0;
}
