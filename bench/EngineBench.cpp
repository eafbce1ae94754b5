// Side by side, in one run: our echo engine as shipped, the straightforward per-sample loop
// the tests hold it to, the same effect built from JUCE's DSP module, and the floor no
// reordering may go below; at the block sizes hosts run, and the fixed cost of a call. The
// table of ratios at the end is what to read: on a shared, noisy machine only the ratios
// within one run mean much, so every benchmark runs several times, the repetitions of all of
// them shuffled together, and the table takes each one's median.

#include "BenchSupport.h"
#include "EngineRatios.h"
#include "JucePeer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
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

#if ! defined(_WIN32)
 #include <unistd.h>
#endif

using namespace zr7bench;

namespace
{
int noiseSeconds = 1; // of noise per channel count, which each pass plays through

std::uint64_t readTimeStampCounter() noexcept
{
#if ZR7_HAS_TSC
    return __rdtsc();
#else
    return 0;
#endif
}

struct Peer
{
    JucePeer peer;

    void prepare (int numChannels, int blockSize) { peer.prepare (sampleRate, numChannels, blockSize); }

    void process (juce::AudioBuffer<float>& block, Knobs knobs)
    {
        peer.process (block, knobs.time, knobs.feedback, knobs.level);
    }
};

struct Case
{
    int numChannels, blockSize;
    bool moving;
};

/** The same noise for every engine: made once per channel count, before anything is timed. */
const juce::AudioBuffer<float>& noiseFor (int numChannels)
{
    static std::map<int, juce::AudioBuffer<float>> noises;
    auto found = noises.find (numChannels);

    if (found == noises.end())
        found = noises.emplace (numChannels, noiseOf (numChannels, (int) sampleRate * noiseSeconds, 1234)).first;

    return found->second;
}

/** Times the work of each iteration, and only that, for the benchmark (manual time) and for
    the costs per sample per channel it reports: ns and time-stamp counter ticks. */
class Stopwatch
{
public:
    void start() noexcept
    {
        startTicks = readTimeStampCounter();
        startTime = std::chrono::steady_clock::now();
    }

    void stop (benchmark::State& state) noexcept
    {
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - startTime).count();
        totalTicks += (double) (readTimeStampCounter() - startTicks);
        totalSeconds += seconds;
        state.SetIterationTime (seconds);
    }

    void report (benchmark::State& state, double itemsPerIteration) const
    {
        const auto items = itemsPerIteration * (double) state.iterations();
        state.SetItemsProcessed ((std::int64_t) items);
        state.counters["ns_per_sample"] = 1.0e9 * totalSeconds / items;
        state.counters["ticks_per_sample"] = totalTicks / items;
    }

private:
    std::chrono::steady_clock::time_point startTime;
    std::uint64_t startTicks = 0;
    double totalSeconds = 0.0, totalTicks = 0.0;
};

/** One engine through the whole noise in place, block by block. Each pass starts from a fresh
    copy of the noise, not timed; the engine carries on from one pass to the next, as in a host. */
template <typename Engine>
void blocks (benchmark::State& state, Case c)
{
    const auto& noise = noiseFor (c.numChannels);
    juce::AudioBuffer<float> work (c.numChannels, noise.getNumSamples());
    Engine engine;
    engine.prepare (c.numChannels, c.blockSize);

    const auto numBlocks = noise.getNumSamples() / c.blockSize;
    float* channels[2] = {};
    juce::AudioBuffer<float> block;
    Stopwatch stopwatch;

    for (auto _ : state)
    {
        work.makeCopyOf (noise, true);
        stopwatch.start();

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int channel = 0; channel < c.numChannels; ++channel)
                channels[channel] = work.getWritePointer (channel, b * c.blockSize);

            block.setDataToReferTo (channels, c.numChannels, c.blockSize);
            engine.process (block, knobsFor (c.moving, b));
        }

        stopwatch.stop (state);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    stopwatch.report (state, (double) numBlocks * c.blockSize * c.numChannels);
}

/** The one piece of work nothing can shorten: per line, the low-pass recurrence (subtract,
    multiply, add, each waiting for the one before). Lines are independent, so with two lines
    both chains run at once. Everything else per sample (read, interpolate, write) can overlap
    these chains, so their latency is the floor; reported per step per line. */
template <std::size_t numLines>
void lowpassChain (benchmark::State& state)
{
    const auto& noise = noiseFor ((int) numLines);
    const auto numSamples = noise.getNumSamples();
    const auto step = 1.0f - std::exp (-zr7::engine::lowpassConstant / (float) sampleRate);
    std::vector<float> sink ((std::size_t) numSamples * numLines);
    const float* input[numLines];

    for (std::size_t line = 0; line < numLines; ++line)
        input[line] = noise.getReadPointer ((int) line);

    const juce::ScopedNoDenormals noDenormals;
    Stopwatch stopwatch;

    for (auto _ : state)
    {
        float memory[numLines] = {};
        stopwatch.start();

        for (int j = 0; j < numSamples; ++j)
        {
            for (std::size_t line = 0; line < numLines; ++line)
            {
                memory[line] = (input[line][j] - memory[line]) * step + memory[line];
                sink[(std::size_t) j * numLines + line] = memory[line];
            }
        }

        stopwatch.stop (state);
        benchmark::DoNotOptimize (sink.data());
    }

    stopwatch.report (state, (double) numSamples * numLines);
}

/** The cost of one call that has (nearly) nothing to do: stereo, an empty or 1-sample block. */
template <typename Engine>
void call (benchmark::State& state, int numSamples, bool moving)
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

    for (const auto& k : knobs)
        engine.process (block, k);

    std::size_t i = 0;

    for (auto _ : state)
        engine.process (block, knobs[i++ & 4095]);
}

//==============================================================================
/** Case by case, our engine and its peers one after the other, so that each case's figures
    are taken close together even when the repetitions are not shuffled. The floor depends
    only on the number of lines. */
std::vector<BlockRow> registerBlockSizes()
{
    std::vector<BlockRow> rows;

    for (const auto numChannels : { 2, 1 })
    {
        const std::string lanes = numChannels == 2 ? "stereo" : "mono";
        const auto floor = "Floor/" + lanes;
        benchmark::RegisterBenchmark (floor.c_str(), numChannels == 2 ? &lowpassChain<2> : &lowpassChain<1>)->UseManualTime();

        for (const auto blockSize : { 16, 32, 64, 128, 512, 2048 })
            for (const auto moving : { false, true })
            {
                const Case c { numChannels, blockSize, moving };
                const auto suffix = lanes + "/" + std::to_string (blockSize) + (moving ? "/moved" : "/still");
                const auto label = juce::String (lanes).paddedRight (' ', 6) + " " + juce::String (blockSize).paddedLeft (' ', 4)
                                   + (moving ? ", moved" : ", still");
                const BlockRow row { label.toStdString(), "Blocks/ours/" + suffix, "Blocks/ref/" + suffix, "Blocks/juce/" + suffix, floor };

                benchmark::RegisterBenchmark (row.ours.c_str(), [c] (benchmark::State& s) { blocks<Ours> (s, c); })->UseManualTime();
                benchmark::RegisterBenchmark (row.reference.c_str(), [c] (benchmark::State& s) { blocks<Reference> (s, c); })->UseManualTime();
                benchmark::RegisterBenchmark (row.peer.c_str(), [c] (benchmark::State& s) { blocks<Peer> (s, c); })->UseManualTime();
                rows.push_back (row);
            }
    }

    return rows;
}

std::vector<CallRow> registerCalls()
{
    std::vector<CallRow> rows;

    for (const auto numSamples : { 0, 1 })
        for (const auto moving : { false, true })
        {
            const auto suffix = std::string (numSamples == 0 ? "empty" : "1-sample") + (moving ? "/moved" : "/still");
            const auto label = std::string (numSamples == 0 ? "empty block" : "1-sample block") + (moving ? ", moved" : ", still");
            const CallRow row { label, "Call/ours/" + suffix, "Call/ref/" + suffix, "Call/juce/" + suffix };

            benchmark::RegisterBenchmark (row.ours.c_str(), [=] (benchmark::State& s) { call<Ours> (s, numSamples, moving); });
            benchmark::RegisterBenchmark (row.reference.c_str(), [=] (benchmark::State& s) { call<Reference> (s, numSamples, moving); });
            benchmark::RegisterBenchmark (row.peer.c_str(), [=] (benchmark::State& s) { call<Peer> (s, numSamples, moving); });
            rows.push_back (row);
        }

    return rows;
}

/** Google Benchmark's flags with this bench's defaults ahead of the command line's own (the
    later flag wins), and --noise-seconds N taken out for the bench itself. */
std::vector<char*> argumentsWithDefaults (int argc, char** argv)
{
    static std::string defaults[] = { "--benchmark_repetitions=5",
                                      "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_display_aggregates_only=true",
                                      "--benchmark_min_time=0.1" };
    std::vector<char*> arguments { argv[0] };

    for (auto& flag : defaults)
        arguments.push_back (flag.data());

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--noise-seconds") == 0 && i + 1 < argc)
            noiseSeconds = juce::jmax (1, std::atoi (argv[++i]));
        else
            arguments.push_back (argv[i]);
    }

    arguments.push_back (nullptr);
    return arguments;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    auto arguments = argumentsWithDefaults (argc, argv);
    auto count = (int) arguments.size() - 1;
    benchmark::Initialize (&count, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;

    auto blockRows = registerBlockSizes();
    auto callRows = registerCalls();

   #if defined(_WIN32)
    const auto toTerminal = false;
   #else
    const auto toTerminal = isatty (STDOUT_FILENO) != 0;
   #endif

    RatioReporter reporter (toTerminal ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None,
                            std::move (blockRows), std::move (callRows));
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
