// Side by side, in one run: our echo engine as shipped, the straightforward per-sample loop
// the tests hold it to, and the same effect built from JUCE's DSP module; at the block sizes
// hosts run, the fixed cost of a call, the distribution of block times through the hosted
// bundle, and many hosted instances on one core. Only the ratios within one run mean much on
// a shared, noisy machine.

#include "AudioBuffers.h"
#include "EngineModel.h"
#include "HeapCounting.h"
#include "HostedBundle.h"
#include "JucePeer.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(_M_X64)
 #if defined(_MSC_VER)
  #include <intrin.h>
 #else
  #include <x86intrin.h>
 #endif
 #define ZR7_HAS_TSC 1
#else
 #define ZR7_HAS_TSC 0
#endif

namespace
{
constexpr double sampleRate = 48000.0;

std::uint64_t readTimeStampCounter() noexcept
{
#if ZR7_HAS_TSC
    return __rdtsc();
#else
    return 0;
#endif
}

/** CPU time this thread has used, in seconds: what a host's audio thread would be charged. */
double threadSeconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

struct Knobs
{
    float time, feedback, level;
};

/** The knob positions for one block: held, or each knob sweeping up and down on the
    parameters' 0.001 grid so that all three change from every block to the next. */
Knobs knobsFor (bool moving, int block)
{
    if (! moving)
        return { 0.6f, 0.5f, 0.7f };

    const auto sweep = [block] (int lowest, int highest, int stepPerBlock)
    {
        const auto span = highest - lowest;
        const auto travel = (block * stepPerBlock) % (2 * span);
        return 0.001f * (float) (lowest + (travel <= span ? travel : 2 * span - travel));
    };

    return { sweep (200, 800, 2), sweep (100, 900, 3), sweep (200, 1000, 4) };
}

juce::AudioBuffer<float> noiseOf (int numChannels, int numSamples, juce::int64 seed)
{
    juce::AudioBuffer<float> noise (numChannels, numSamples);
    juce::Random random (seed);
    zr7test::fillNoise (noise, random);
    return noise;
}

//==============================================================================
/** Our engine as shipped: the processor, its knobs set through the raw parameter values
    (relaxed: a host's knob writes happen on another thread, not on the audio thread). */
struct Ours
{
    std::unique_ptr<Zr7Processor> processor = std::make_unique<Zr7Processor>();
    std::atomic<float>* const time = processor->parameterTree.getRawParameterValue (zr7::ids::time);
    std::atomic<float>* const feedback = processor->parameterTree.getRawParameterValue (zr7::ids::feedback);
    std::atomic<float>* const level = processor->parameterTree.getRawParameterValue (zr7::ids::level);
    juce::MidiBuffer midi;

    void prepare (int numChannels, int blockSize)
    {
        processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    void process (juce::AudioBuffer<float>& block, Knobs knobs)
    {
        time->store (knobs.time, std::memory_order_relaxed);
        feedback->store (knobs.feedback, std::memory_order_relaxed);
        level->store (knobs.level, std::memory_order_relaxed);
        processor->processBlock (block, midi);
    }
};

/** The straightforward loop, channel by channel with remainders for the wraps: the baseline. */
struct Reference
{
    EngineModel model;

    void prepare (int, int) { model.prepare (sampleRate); }

    void process (juce::AudioBuffer<float>& block, Knobs knobs)
    {
        model.process (block, knobs.time, knobs.feedback, knobs.level, 0.0f);
    }
};

struct Peer
{
    JucePeer peer;

    void prepare (int numChannels, int blockSize) { peer.prepare (sampleRate, numChannels, blockSize); }

    void process (juce::AudioBuffer<float>& block, Knobs knobs)
    {
        peer.process (block, knobs.time, knobs.feedback, knobs.level);
    }
};

//==============================================================================
struct Case
{
    int numChannels, blockSize;
    bool moving;
};

struct Cost
{
    double nanoseconds = 0.0, ticks = 0.0; // per sample per channel, or per call
};

/** Runs one engine over the whole noise in place, block by block; returns its cost. */
template <typename Engine>
Cost runThrough (Engine& engine, const Case& c, const juce::AudioBuffer<float>& noise, juce::AudioBuffer<float>& work)
{
    engine.prepare (c.numChannels, c.blockSize);
    work.makeCopyOf (noise, true);

    const auto numBlocks = work.getNumSamples() / c.blockSize;
    float* channels[2] = {};
    juce::AudioBuffer<float> block;

    const auto startTicks = readTimeStampCounter();
    const auto start = std::chrono::steady_clock::now();

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int channel = 0; channel < c.numChannels; ++channel)
            channels[channel] = work.getWritePointer (channel, b * c.blockSize);

        block.setDataToReferTo (channels, c.numChannels, c.blockSize);
        engine.process (block, knobsFor (c.moving, b));
    }

    const auto end = std::chrono::steady_clock::now();
    const auto endTicks = readTimeStampCounter();

    const auto processed = (double) numBlocks * c.blockSize * c.numChannels;
    return { std::chrono::duration<double, std::nano> (end - start).count() / processed,
             (double) (endTicks - startTicks) / processed };
}

/** The one piece of work nothing can shorten: per line, the low-pass recurrence (subtract,
    multiply, add, each waiting for the one before). Lines are independent, so with two lines
    both chains run at once. Everything else per sample (read, interpolate, write) can overlap
    these chains, so their latency is the floor. Returns the cost per step per line. */
template <std::size_t numLines>
Cost lowpassChainCost (const juce::AudioBuffer<float>& noise, float step, std::vector<float>& sink)
{
    const auto numSamples = noise.getNumSamples();
    sink.resize ((size_t) numSamples * numLines);
    float state[numLines] = {};
    const float* input[numLines];

    for (std::size_t line = 0; line < numLines; ++line)
        input[line] = noise.getReadPointer (juce::jmin ((int) line, noise.getNumChannels() - 1));

    const auto startTicks = readTimeStampCounter();
    const auto start = std::chrono::steady_clock::now();

    for (int j = 0; j < numSamples; ++j)
    {
        for (std::size_t line = 0; line < numLines; ++line)
        {
            state[line] = (input[line][j] - state[line]) * step + state[line];
            sink[(std::size_t) j * numLines + line] = state[line];
        }
    }

    const auto end = std::chrono::steady_clock::now();
    const auto endTicks = readTimeStampCounter();

    const auto steps = (double) numSamples * numLines;
    return { std::chrono::duration<double, std::nano> (end - start).count() / steps,
             (double) (endTicks - startTicks) / steps };
}

Cost median (std::vector<Cost> costs)
{
    const auto middle = costs.size() / 2;
    const auto byField = [&costs, middle] (double Cost::*field)
    {
        std::nth_element (costs.begin(), costs.begin() + (std::ptrdiff_t) middle, costs.end(),
                          [field] (const Cost& a, const Cost& b) { return a.*field < b.*field; });
        return costs[middle].*field;
    };

    Cost result;
    result.nanoseconds = byField (&Cost::nanoseconds);
    result.ticks = byField (&Cost::ticks);
    return result;
}

/** Ours and the reference over the same noise, block by block, compared bit for bit. */
bool oursMatchesTheReference (const Case& c, const juce::AudioBuffer<float>& noise)
{
    Ours ours;
    Reference reference;
    ours.prepare (c.numChannels, c.blockSize);
    reference.prepare (c.numChannels, c.blockSize);

    juce::AudioBuffer<float> mine (c.numChannels, c.blockSize), theirs (c.numChannels, c.blockSize);

    for (int b = 0; b < noise.getNumSamples() / c.blockSize; ++b)
    {
        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            mine.copyFrom (channel, 0, noise, channel, b * c.blockSize, c.blockSize);
            theirs.copyFrom (channel, 0, noise, channel, b * c.blockSize, c.blockSize);
        }

        const auto knobs = knobsFor (c.moving, b);
        ours.process (mine, knobs);
        reference.process (theirs, knobs);

        for (int channel = 0; channel < c.numChannels; ++channel)
            if (std::memcmp (mine.getReadPointer (channel), theirs.getReadPointer (channel), sizeof (float) * (size_t) c.blockSize) != 0)
                return false;
    }

    return true;
}

//==============================================================================
void printBlockSizes (int rounds, int secondsOfNoise)
{
    std::printf ("== Block sizes: %d s of noise per case at 48 kHz, median of %d rounds.\n"
                 "Costs per sample per channel: ns, and time-stamp counter ticks%s.\n"
                 "Ratios are the others' cost over ours (how many times faster ours is).\n"
                 "The floor is the low-pass chain's latency measured here (see lowpassChainCost).\n\n",
                 secondsOfNoise, rounds, ZR7_HAS_TSC ? "" : " (not available: shown as 0)");

    std::printf ("%-24s %8s %7s | %8s %7s | %8s %7s | %7s %9s | %s\n",
                 "case", "ours ns", "ticks", "ref ns", "ratio", "JUCE ns", "ratio", "floor", "of floor", "bits");

    std::vector<float> sink;
    const auto lowpassStep = 1.0f - std::exp (-zr7::engine::lowpassConstant / (float) sampleRate);

    for (const auto numChannels : { 2, 1 })
    {
        const auto numSamples = (int) sampleRate * secondsOfNoise;
        const auto noise = noiseOf (numChannels, numSamples, 1234);
        juce::AudioBuffer<float> work (numChannels, numSamples);

        for (const auto blockSize : { 16, 32, 64, 128, 512, 2048 })
            for (const auto moving : { false, true })
            {
                const Case c { numChannels, blockSize, moving };
                const auto identical = oursMatchesTheReference (c, noise);

                Ours ours;
                Reference reference;
                Peer peer;
                std::vector<Cost> oursCosts, referenceCosts, peerCosts, floorCosts;

                for (int round = 0; round < rounds; ++round)
                {
                    // Each round in another order, so that no engine always follows the same one.
                    const std::function<void()> runs[] = {
                        [&] { oursCosts.push_back (runThrough (ours, c, noise, work)); },
                        [&] { referenceCosts.push_back (runThrough (reference, c, noise, work)); },
                        [&] { peerCosts.push_back (runThrough (peer, c, noise, work)); },
                        [&]
                        {
                            juce::ScopedNoDenormals noDenormals;
                            floorCosts.push_back (numChannels == 2 ? lowpassChainCost<2> (noise, lowpassStep, sink)
                                                                   : lowpassChainCost<1> (noise, lowpassStep, sink));
                        },
                    };

                    for (int i = 0; i < 4; ++i)
                        runs[(round + i) % 4]();
                }

                const auto mine = median (oursCosts), ref = median (referenceCosts), peerCost = median (peerCosts);
                const auto floor = median (floorCosts);
                const auto name = juce::String (numChannels == 2 ? "stereo" : "mono  ") + " " + juce::String (blockSize).paddedLeft (' ', 4)
                                  + (moving ? ", moved" : ", still");

                std::printf ("%-24s %8.3f %7.2f | %8.3f %6.2fx | %8.3f %6.2fx | %7.3f %8.2fx | %s\n",
                             name.toRawUTF8(), mine.nanoseconds, mine.ticks,
                             ref.nanoseconds, ref.nanoseconds / mine.nanoseconds,
                             peerCost.nanoseconds, peerCost.nanoseconds / mine.nanoseconds,
                             floor.nanoseconds, mine.nanoseconds / floor.nanoseconds,
                             identical ? "identical" : "DIFFERENT");
                std::fflush (stdout);
            }
    }
}

//==============================================================================
/** The cost of one call that has (nearly) nothing to do: ns per call, stereo. */
template <typename Engine>
double callCost (int numSamples, bool moving, int calls)
{
    Engine engine;
    engine.prepare (2, 512);
    auto buffer = noiseOf (2, juce::jmax (1, numSamples), 5);
    float* channels[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
    juce::AudioBuffer<float> block (channels, 2, numSamples);

    // Precomputed, so that the sweep's arithmetic is not counted.
    std::vector<Knobs> knobs;

    for (int i = 0; i < 4096; ++i)
        knobs.push_back (knobsFor (moving, i));

    for (int i = 0; i < 4096; ++i)
        engine.process (block, knobs[(size_t) i]);

    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < calls; ++i)
        engine.process (block, knobs[(size_t) (i & 4095)]);

    return std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / calls;
}

void printFixedCosts (int rounds)
{
    std::printf ("\n== The fixed cost of one call, stereo, 48 kHz: ns per call, median of %d rounds.\n"
                 "'moved': all three knobs change on every call.\n\n", rounds);
    std::printf ("%-24s %9s %9s %9s\n", "call", "ours", "ref", "JUCE");

    for (const auto numSamples : { 0, 1 })
        for (const auto moving : { false, true })
        {
            std::vector<double> costs[3];

            for (int round = 0; round < rounds; ++round)
            {
                costs[0].push_back (callCost<Ours> (numSamples, moving, 400000));
                costs[1].push_back (callCost<Reference> (numSamples, moving, 400000));
                costs[2].push_back (callCost<Peer> (numSamples, moving, 400000));
            }

            double medians[3];

            for (int e = 0; e < 3; ++e)
            {
                std::sort (costs[e].begin(), costs[e].end());
                medians[e] = costs[e][costs[e].size() / 2];
            }

            const auto name = juce::String (numSamples == 0 ? "empty block" : "1-sample block") + (moving ? ", moved" : ", still");
            std::printf ("%-24s %9.1f %9.1f %9.1f\n", name.toRawUTF8(), medians[0], medians[1], medians[2]);
            std::fflush (stdout);
        }
}

//==============================================================================
/** A running hash of the output's bits, so that two players' whole outputs compare without
    keeping them. */
struct OutputHash
{
    std::uint64_t value = 14695981039346656037ull;

    void add (const juce::AudioBuffer<float>& block)
    {
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            const auto* x = block.getReadPointer (channel);

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                std::uint32_t bits;
                std::memcpy (&bits, x + i, sizeof (bits));
                value = (value ^ bits) * 1099511628211ull;
            }
        }
    }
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

/** Ten minutes of stereo noise through each player in 64-sample blocks, all three knobs
    automated as a host's automation lane sends them; each block timed. The players take turns
    block by block, so that whatever else the machine does falls on all of them alike. */
using Player = std::function<void (juce::AudioBuffer<float>&, Knobs)>;

struct TenMinutes
{
    std::vector<Distribution> firstPass, leastOfPasses;
    std::vector<std::uint64_t> hashes; // of the first pass's output
};

/** Plays the same ten minutes `passes` times from the same start (`restart` prepares every
    player afresh). Besides the first pass as it came, each block's least time over the passes
    shows the players on a quiet machine: a block slowed by the machine is rarely slowed in
    every pass, while one that our code makes slow is slow in all of them. */
TenMinutes playTenMinutes (const std::vector<Player>& players, const std::function<void()>& restart, int passes, int seconds)
{
    constexpr int blockSize = 64;
    const auto numBlocks = (int) (sampleRate * seconds) / blockSize;
    const auto source = noiseOf (2, 48000, 77);
    juce::AudioBuffer<float> block (2, blockSize);
    std::vector<std::vector<float>> blockTimes (players.size(), std::vector<float> ((size_t) numBlocks));
    std::vector<std::vector<float>> leastTimes (players.size(), std::vector<float> ((size_t) numBlocks, 1.0e30f));
    std::vector<OutputHash> outputs (players.size());
    TenMinutes result;

    for (int pass = 0; pass < passes; ++pass)
    {
        restart();

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto offset = (b * blockSize) % (source.getNumSamples() - blockSize);
            const auto knobs = knobsFor (true, b / 4); // a knob step every 4th block, so it glides

            for (size_t p = 0; p < players.size(); ++p)
            {
                for (int channel = 0; channel < 2; ++channel)
                    block.copyFrom (channel, 0, source, channel, offset, blockSize);

                const auto start = std::chrono::steady_clock::now();
                players[p] (block, knobs);
                const auto time = (float) std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();

                blockTimes[p][(size_t) b] = time;
                leastTimes[p][(size_t) b] = std::min (leastTimes[p][(size_t) b], time);

                if (pass == 0)
                    outputs[p].add (block);
            }
        }

        if (pass == 0)
            for (size_t p = 0; p < players.size(); ++p)
            {
                result.firstPass.push_back (distributionOf (blockTimes[p]));
                result.hashes.push_back (outputs[p].value);
            }
    }

    for (size_t p = 0; p < players.size(); ++p)
        result.leastOfPasses.push_back (distributionOf (leastTimes[p]));

    return result;
}

/** The hosted instance's three knobs, set as a host's automation does: through the hosted
    parameters, which the hosting passes on as parameter changes with the next block. */
void automate (juce::AudioPluginInstance& instance, Knobs knobs)
{
    const auto& parameters = instance.getParameters();
    parameters[0]->setValue (knobs.time);
    parameters[1]->setValue (knobs.feedback);
    parameters[2]->setValue (knobs.level);
}

void printHostedBlocks (int seconds)
{
    std::printf ("\n== The worst block: %d s of stereo noise at 48 kHz in 64-sample blocks, the knobs automated\n"
                 "(a grid step of each every 4th block), each block timed: ns per block. 'plain' is the same\n"
                 "player with the straightforward loop for the engine: through the hosted bundle, the same\n"
                 "plug-in built with that engine instead of ours (bench only). The four take turns block by\n"
                 "block; 'bits' compares each whole output with the plain loop's called directly.\n\n", seconds);
    std::printf ("%-30s %9s %9s %9s %9s | %8s %8s | %s\n",
                 "player", "median", "p99", "p99.9", "max", "p99.9/med", ">10x med", "bits");

    zr7test::HostedBundle oursHosted;
    zr7test::HostedBundle plainHosted { juce::File (ZR7_PLAIN_ENGINE_BUNDLE) };

    if (oursHosted.instance == nullptr || plainHosted.instance == nullptr)
    {
        std::printf ("  the bundles did not load (%s)\n", ZR7_PLAIN_ENGINE_BUNDLE);
        return;
    }

    juce::MidiBuffer midi;
    Ours direct;
    Reference reference;

    const auto restart = [&]
    {
        for (auto* instance : { oursHosted.instance.get(), plainHosted.instance.get() })
        {
            instance->setPlayConfigDetails (2, 2, sampleRate, 64);
            instance->prepareToPlay (sampleRate, 64);
        }

        direct.prepare (2, 64);
        reference.prepare (2, 64);
    };

    constexpr int passes = 3;
    const auto played = playTenMinutes ({ [&] (juce::AudioBuffer<float>& b, Knobs k) { automate (*oursHosted.instance, k); oursHosted.instance->processBlock (b, midi); },
                                          [&] (juce::AudioBuffer<float>& b, Knobs k) { automate (*plainHosted.instance, k); plainHosted.instance->processBlock (b, midi); },
                                          [&] (juce::AudioBuffer<float>& b, Knobs k) { direct.process (b, k); },
                                          [&] (juce::AudioBuffer<float>& b, Knobs k) { reference.process (b, k); } },
                                        restart, passes, seconds);

    const char* names[] = { "hosted bundle, ours", "hosted bundle, plain", "called directly, ours", "called directly, plain" };

    for (const auto least : { false, true })
    {
        const auto& rows = least ? played.leastOfPasses : played.firstPass;
        std::printf (least ? "\nEach block's least time over %d passes:\n" : "The first pass, as it came (of %d):\n", passes);

        for (size_t r = 0; r < rows.size(); ++r)
        {
            const auto& d = rows[r];
            std::printf ("  %-28s %9.0f %9.0f %9.0f %9.0f | %8.2fx %8d | %s\n", names[r], d.median, d.p99, d.p999, d.max,
                         d.p999 / d.median, d.laterAbove,
                         least ? "" : (played.hashes[r] == played.hashes.back() ? "identical" : "DIFFERENT"));
        }

        std::printf ("  (>10x med counts blocks after the first ten; within the first ten: %d, %d, %d, %d)\n",
                     rows[0].firstTenAbove, rows[1].firstTenAbove, rows[2].firstTenAbove, rows[3].firstTenAbove);
        std::printf ("  The wrapper's and the host's share of a median block: ours %.0f ns of %.0f, plain %.0f ns of %.0f.\n",
                     rows[0].median - rows[2].median, rows[0].median, rows[1].median - rows[3].median, rows[1].median);
    }
}

//==============================================================================
/** Many hosted instances on one thread, as a host's audio thread calls them in turn for each
    64-sample period; the share of one core is the thread's CPU time over the audio's time. */
double shareOfOneCore (const juce::File& bundle, int numInstances, bool automated, int seconds)
{
    constexpr int blockSize = 64;
    std::vector<std::unique_ptr<zr7test::HostedBundle>> instances;
    std::vector<juce::AudioBuffer<float>> buffers;

    for (int i = 0; i < numInstances; ++i)
    {
        instances.push_back (std::make_unique<zr7test::HostedBundle> (bundle));

        if (instances.back()->instance == nullptr)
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

void printInstances (int seconds)
{
    constexpr int numInstances = 64;
    std::printf ("\n== Many instances: %d hosted stereo instances at 48 kHz in 64-sample blocks, called in turn\n"
                 "on one thread for %d s of audio; the share of one core (thread CPU time over audio time).\n\n",
                 numInstances, seconds);
    std::printf ("%-30s %9s %9s\n", "knobs", "ours", "plain");

    for (const auto automated : { false, true })
    {
        const auto ours = shareOfOneCore (zr7test::bundleUnderTest(), numInstances, automated, seconds);
        const auto plain = shareOfOneCore (juce::File (ZR7_PLAIN_ENGINE_BUNDLE), numInstances, automated, seconds);
        std::printf ("%-30s %8.1f%% %8.1f%%\n", automated ? "automated every 4th block" : "still",
                     100.0 * ours, 100.0 * plain);
        std::fflush (stdout);
    }
}

//==============================================================================
/** Heap bytes held in blocks from new, kept by the tests' replaced allocation functions. */
long long heapInUse() { return zr7test::heapBytesAllocatedWithNew(); }

void printMemory()
{
    std::printf ("\nMemory per instance\n");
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
                     rate, Zr7Processor::lineLengthFor (rate),
                     2 * (std::size_t) Zr7Processor::lineLengthFor (rate) * sizeof (float),
                     prepared - before, constructed - before);
    }

    std::printf ("  processBlock: no heap; its stack frame holds a few registers' worth of lanes\n");
}

int argument (int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return juce::jmax (1, std::atoi (argv[i + 1]));

    return fallback;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto rounds = argument (argc, argv, "--rounds", 5);
    const auto noiseSeconds = argument (argc, argv, "--noise-seconds", 60);
    const auto hostedSeconds = argument (argc, argv, "--hosted-seconds", 600);
    const auto instanceSeconds = argument (argc, argv, "--instance-seconds", 20);

    std::printf ("ZR-7 Delay echo engine. Time-stamp counter: fixed rate, not the core's clock.\n\n");
    printBlockSizes (rounds, noiseSeconds);
    printFixedCosts (rounds);
    printHostedBlocks (hostedSeconds);
    printInstances (instanceSeconds);
    printMemory();
    return 0;
}
