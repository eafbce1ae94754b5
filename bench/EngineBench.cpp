// Side by side, in one run: our echo engine as shipped, the straightforward per-sample loop
// the tests hold it to, and the same effect built from JUCE's DSP module, over one minute of
// noise per case. Only the ratios within one run mean much on a shared, noisy machine.

#include "EngineModel.h"
#include "HeapCounting.h"
#include "JucePeer.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int blockSize = 512;
constexpr int secondsOfNoise = 60;

std::uint64_t readTimeStampCounter() noexcept
{
#if ZR7_HAS_TSC
    return __rdtsc();
#else
    return 0;
#endif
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

//==============================================================================
/** Our engine as shipped: the processor, its knobs set through the raw parameter values. */
struct Ours
{
    std::unique_ptr<Zr7Processor> processor = std::make_unique<Zr7Processor>();
    std::atomic<float>* const time = processor->parameterTree.getRawParameterValue (zr7::ids::time);
    std::atomic<float>* const feedback = processor->parameterTree.getRawParameterValue (zr7::ids::feedback);
    std::atomic<float>* const level = processor->parameterTree.getRawParameterValue (zr7::ids::level);
    juce::MidiBuffer midi;

    void prepare (double rate, int numChannels)
    {
        processor->setPlayConfigDetails (numChannels, numChannels, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    void process (juce::AudioBuffer<float>& block, Knobs knobs)
    {
        time->store (knobs.time);
        feedback->store (knobs.feedback);
        level->store (knobs.level);
        processor->processBlock (block, midi);
    }
};

/** The straightforward loop, channel by channel with remainders for the wraps: the baseline. */
struct Reference
{
    EngineModel model;

    void prepare (double rate, int) { model.prepare (rate); }

    void process (juce::AudioBuffer<float>& block, Knobs knobs)
    {
        model.process (block, knobs.time, knobs.feedback, knobs.level, 0.0f);
    }
};

struct Peer
{
    JucePeer peer;

    void prepare (double rate, int numChannels) { peer.prepare (rate, numChannels, blockSize); }

    void process (juce::AudioBuffer<float>& block, Knobs knobs)
    {
        peer.process (block, knobs.time, knobs.feedback, knobs.level);
    }
};

//==============================================================================
struct Case
{
    const char* name;
    int numChannels;
    double rate;
    bool moving;
};

struct Cost
{
    double nanoseconds = 0.0, ticks = 0.0; // per sample per channel
};

/** Runs one engine over the whole minute in place, block by block; returns its cost. */
template <typename Engine>
Cost runMinute (Engine& engine, const Case& c, const juce::AudioBuffer<float>& noise, juce::AudioBuffer<float>& work)
{
    engine.prepare (c.rate, c.numChannels);
    work.makeCopyOf (noise, true);

    const auto numBlocks = work.getNumSamples() / blockSize;
    float* channels[2] = {};

    const auto startTicks = readTimeStampCounter();
    const auto start = std::chrono::steady_clock::now();

    for (int b = 0; b < numBlocks; ++b)
    {
        for (int channel = 0; channel < c.numChannels; ++channel)
            channels[channel] = work.getWritePointer (channel, b * blockSize);

        juce::AudioBuffer<float> block (channels, c.numChannels, blockSize);
        engine.process (block, knobsFor (c.moving, b));
    }

    const auto end = std::chrono::steady_clock::now();
    const auto endTicks = readTimeStampCounter();

    const auto processed = (double) numBlocks * blockSize * c.numChannels;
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

/** Ours and the reference over the same minute, block by block, compared bit for bit. */
bool oursMatchesTheReference (const Case& c, const juce::AudioBuffer<float>& noise)
{
    Ours ours;
    Reference reference;
    ours.prepare (c.rate, c.numChannels);
    reference.prepare (c.rate, c.numChannels);

    juce::AudioBuffer<float> mine (c.numChannels, blockSize), theirs (c.numChannels, blockSize);

    for (int b = 0; b < noise.getNumSamples() / blockSize; ++b)
    {
        for (int channel = 0; channel < c.numChannels; ++channel)
        {
            mine.copyFrom (channel, 0, noise, channel, b * blockSize, blockSize);
            theirs.copyFrom (channel, 0, noise, channel, b * blockSize, blockSize);
        }

        const auto knobs = knobsFor (c.moving, b);
        ours.process (mine, knobs);
        reference.process (theirs, knobs);

        for (int channel = 0; channel < c.numChannels; ++channel)
            if (std::memcmp (mine.getReadPointer (channel), theirs.getReadPointer (channel), sizeof (float) * blockSize) != 0)
                return false;
    }

    return true;
}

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
        processor->prepareToPlay (rate, blockSize);
        const auto prepared = heapInUse();

        std::printf ("  at %6.0f Hz: echo lines 2 x %d floats = %zu bytes; whole instance %lld bytes on the heap"
                     " (object, parameters and framework %lld)\n",
                     rate, Zr7Processor::lineLengthFor (rate),
                     2 * (std::size_t) Zr7Processor::lineLengthFor (rate) * sizeof (float),
                     prepared - before, constructed - before);
    }

    std::printf ("  processBlock: no heap; its stack frame holds a few registers' worth of lanes\n");
}

int roundsFromArguments (int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--rounds") == 0)
            return juce::jmax (1, std::atoi (argv[i + 1]));

    return 5;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto rounds = roundsFromArguments (argc, argv);

    const Case cases[] = {
        { "stereo 48 kHz, knobs steady", 2, 48000.0, false },
        { "stereo 48 kHz, knobs moving", 2, 48000.0, true },
        { "mono   48 kHz, knobs steady", 1, 48000.0, false },
        { "mono   48 kHz, knobs moving", 1, 48000.0, true },
        { "stereo 96 kHz, knobs steady", 2, 96000.0, false },
        { "stereo 96 kHz, knobs moving", 2, 96000.0, true },
    };

    std::printf ("ZR-7 Delay echo engine: one minute of noise per case in %d-sample blocks, median of %d rounds.\n"
                 "Costs per sample per channel: ns, and cycles counted by the time-stamp counter%s.\n"
                 "x rt is our real-time factor: seconds of audio processed per second of one core.\n"
                 "Ratios are the others' cost over ours (how many times faster ours is).\n"
                 "The floor is the low-pass chain's latency measured here (see lowpassChainCost).\n\n",
                 blockSize, rounds, ZR7_HAS_TSC ? "" : " (not available: shown as 0)");

    std::printf ("%-28s %8s %8s %8s | %8s %8s %7s | %8s %8s %7s | %7s %7s %9s | %s\n",
                 "case", "ours ns", "cycles", "x rt", "ref ns", "cycles", "ratio", "JUCE ns", "cycles", "ratio",
                 "floor", "cycles", "of floor", "bits");

    std::vector<float> sink;
    double ticksPerNanosecond = 0.0;

    for (const auto& c : cases)
    {
        const auto numSamples = (int) c.rate * secondsOfNoise;
        juce::AudioBuffer<float> noise (c.numChannels, numSamples), work (c.numChannels, numSamples);
        juce::Random random (1234);

        for (int channel = 0; channel < c.numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                noise.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

        const auto identical = oursMatchesTheReference (c, noise);

        Ours ours;
        Reference reference;
        Peer peer;
        std::vector<Cost> oursCosts, referenceCosts, peerCosts, floorCosts;
        const auto lowpassStep = 1.0f - std::exp (-21991.148f / (float) c.rate);

        for (int round = 0; round < rounds; ++round)
        {
            // Each round in another order, so that no engine always follows the same one.
            const std::function<void()> runs[] = {
                [&] { oursCosts.push_back (runMinute (ours, c, noise, work)); },
                [&] { referenceCosts.push_back (runMinute (reference, c, noise, work)); },
                [&] { peerCosts.push_back (runMinute (peer, c, noise, work)); },
                [&]
                {
                    juce::ScopedNoDenormals noDenormals;
                    floorCosts.push_back (c.numChannels == 2 ? lowpassChainCost<2> (noise, lowpassStep, sink)
                                                             : lowpassChainCost<1> (noise, lowpassStep, sink));
                },
            };

            for (int i = 0; i < 4; ++i)
                runs[(round + i) % 4]();
        }

        const auto mine = median (oursCosts), ref = median (referenceCosts), peerCost = median (peerCosts);
        const auto floor = median (floorCosts);
        ticksPerNanosecond = mine.ticks / mine.nanoseconds;

        // How many times faster than real time one instance runs on one core.
        const auto realTimeFactor = 1.0e9 / (mine.nanoseconds * c.numChannels * c.rate);

        std::printf ("%-28s %8.3f %8.2f %8.0f | %8.3f %8.2f %6.2fx | %8.3f %8.2f %6.2fx | %7.3f %7.2f %8.2fx | %s\n",
                     c.name, mine.nanoseconds, mine.ticks, realTimeFactor,
                     ref.nanoseconds, ref.ticks, ref.nanoseconds / mine.nanoseconds,
                     peerCost.nanoseconds, peerCost.ticks, peerCost.nanoseconds / mine.nanoseconds,
                     floor.nanoseconds, floor.ticks, mine.nanoseconds / floor.nanoseconds,
                     identical ? "identical" : "DIFFERENT");
        std::fflush (stdout);
    }

    std::printf ("\nTime-stamp counter: %.3f ticks per ns (it ticks at a fixed rate, not the core's clock).\n", ticksPerNanosecond);
    printMemory();
    return 0;
}

