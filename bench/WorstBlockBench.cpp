// The worst block: how long each block takes through the hosted bundle, as a host's audio
// thread would see it, beside the same plug-in built with the straightforward loop for its
// engine, and both engines called directly; the distribution of block times, not its mean.

#include "BenchSupport.h"
#include "BusLayouts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zr7bench;

namespace
{
/** What the players play: channels, block size, and whether the knobs move. */
struct Setup
{
    int numChannels = 2, blockSize = 64;
    bool moving = true;
};

struct Distribution
{
    double median = 0.0, p99 = 0.0, p999 = 0.0, max = 0.0;
    int firstTenAbove = 0, laterAbove = 0; // blocks above ten times the median
};

Distribution distributionOf (const std::vector<float>& blockTimes)
{
    auto sorted = blockTimes;
    std::sort (sorted.begin(), sorted.end());
    const auto at = [&sorted] (double q) { return (double) sorted[(size_t) (q * (double) (sorted.size() - 1))]; };

    Distribution d { at (0.5), at (0.99), at (0.999), (double) sorted.back(), 0, 0 };

    for (size_t b = 0; b < blockTimes.size(); ++b)
        if ((double) blockTimes[b] > 10.0 * d.median)
            ++(b < 10 ? d.firstTenAbove : d.laterAbove);

    return d;
}

/** Plays one block of noise with the knobs given. */
using Player = std::function<void (juce::AudioBuffer<float>&, Knobs)>;

struct Played
{
    std::vector<Distribution> firstPass, leastOfPasses;
};

/** Noise through each player in blocks, the three knobs held or automated as a host's
    automation lane sends them; each block timed. The players take turns block by block, so
    that whatever else the machine does falls on all of them alike. The same audio plays
    `passes` times from the same start (`restart` prepares every player afresh). Besides the
    first pass as it came, each block's least time over the passes shows the players on a
    quiet machine: a block slowed by the machine is rarely slowed in every pass, while one
    that our code makes slow is slow in all of them. */
Played play (const std::vector<Player>& players, const std::function<void()>& restart, const Setup& setup, int passes, int seconds)
{
    const auto blockSize = setup.blockSize;
    const auto numBlocks = (int) (sampleRate * seconds) / blockSize;
    const auto source = noiseOf (setup.numChannels, 48000, 77);
    juce::AudioBuffer<float> block (setup.numChannels, blockSize);
    std::vector<std::vector<float>> blockTimes (players.size(), std::vector<float> ((size_t) numBlocks));
    std::vector<std::vector<float>> leastTimes (players.size(), std::vector<float> ((size_t) numBlocks, 1.0e30f));
    Played result;

    for (int pass = 0; pass < passes; ++pass)
    {
        restart();

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto offset = (b * blockSize) % (source.getNumSamples() - blockSize);
            const auto knobs = knobsFor (setup.moving, b / 4); // a knob step every 4th block, so it glides

            for (size_t p = 0; p < players.size(); ++p)
            {
                for (int channel = 0; channel < setup.numChannels; ++channel)
                    block.copyFrom (channel, 0, source, channel, offset, blockSize);

                const auto start = std::chrono::steady_clock::now();
                players[p] (block, knobs);
                const auto time = (float) std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();

                blockTimes[p][(size_t) b] = time;
                leastTimes[p][(size_t) b] = std::min (leastTimes[p][(size_t) b], time);
            }
        }

        if (pass == 0)
            for (const auto& times : blockTimes)
                result.firstPass.push_back (distributionOf (times));
    }

    for (const auto& times : leastTimes)
        result.leastOfPasses.push_back (distributionOf (times));

    return result;
}

void printRows (const std::vector<Distribution>& rows)
{
    const char* names[] = { "hosted bundle, ours", "hosted bundle, plain", "called directly, ours", "called directly, plain" };

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& d = rows[r];
        std::printf ("  %-28s %9.0f %9.0f %9.0f %9.0f | %8.2fx %8d\n", names[r], d.median, d.p99, d.p999, d.max,
                     d.p999 / d.median, d.laterAbove);
    }

    std::printf ("  (>10x med counts blocks after the first ten; within the first ten: %d, %d, %d, %d)\n",
                 rows[0].firstTenAbove, rows[1].firstTenAbove, rows[2].firstTenAbove, rows[3].firstTenAbove);
    std::printf ("  The wrapper's and the host's share of a median block: ours %.0f ns of %.0f, plain %.0f ns of %.0f.\n",
                 rows[0].median - rows[2].median, rows[0].median, rows[1].median - rows[3].median, rows[1].median);
}

bool printWorstBlocks (const Setup& setup, int seconds)
{
    const auto blockSize = setup.blockSize;
    std::printf ("== The worst block: %d s of %s noise at 48 kHz in %d-sample blocks, the knobs %s,\n"
                 "each block timed: ns per block. 'plain' is the same player with the straightforward loop\n"
                 "for the engine: through the hosted bundle, the same plug-in built with that engine instead\n"
                 "of ours (bench only). The four take turns block by block.\n\n",
                 seconds, setup.numChannels == 1 ? "mono" : "stereo", blockSize,
                 setup.moving ? "automated (a grid step of each every 4th block)" : "held");

    const auto layout = zr7test::layoutWithChannels (setup.numChannels);

    zr7test::HostedBundle oursHosted;
    zr7test::HostedBundle plainHosted { juce::File (ZR7_PLAIN_ENGINE_BUNDLE) };

    if (! (loadedOrSaysWhy (oursHosted) && loadedOrSaysWhy (plainHosted)))
        return false;

    juce::MidiBuffer midi;
    Ours direct;
    Reference reference;

    const auto restart = [&]
    {
        for (auto* instance : { oursHosted.instance.get(), plainHosted.instance.get() })
        {
            instance->setBusesLayout (layout);
            instance->prepareToPlay (sampleRate, blockSize);
        }

        direct.prepare (setup.numChannels, blockSize);
        reference.prepare (setup.numChannels, blockSize);
    };

    const auto hosted = [&midi] (zr7test::HostedBundle& bundle) -> Player
    {
        return [&midi, &bundle] (juce::AudioBuffer<float>& b, Knobs k)
        {
            automate (*bundle.instance, k);
            bundle.instance->processBlock (b, midi);
        };
    };

    constexpr int passes = 3;
    const auto played = play ({ hosted (oursHosted),
                                hosted (plainHosted),
                                [&] (juce::AudioBuffer<float>& b, Knobs k) { direct.process (b, k); },
                                [&] (juce::AudioBuffer<float>& b, Knobs k) { reference.process (b, k); } },
                              restart, setup, passes, seconds);

    std::printf ("%-30s %9s %9s %9s %9s | %8s %8s\n", "player", "median", "p99", "p99.9", "max", "p99.9/med", ">10x med");
    std::printf ("The first pass, as it came (of %d):\n", passes);
    printRows (played.firstPass);
    std::printf ("\nEach block's least time over %d passes:\n", passes);
    printRows (played.leastOfPasses);
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    Setup setup;
    setup.numChannels = juce::jlimit (1, 2, argument (argc, argv, "--channels", 2));
    setup.blockSize = argument (argc, argv, "--block-size", 64);
    setup.moving = ! flag (argc, argv, "--knobs-still");
    return printWorstBlocks (setup, argument (argc, argv, "--hosted-seconds", 600)) ? 0 : 1;
}
