#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Processes one second of noise per iteration; with `moving`, every block gets new
    knob targets, so all three smoothing recurrences keep working. */
void processNoise (benchmark::State& state, int channels, bool moving)
{
    Zr7Processor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::Random random (1);
    juce::AudioBuffer<float> noise (channels, (int) sampleRate);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    auto* time = processor.parameterTree.getParameter ("time");
    int blocks = 0;

    for (auto _ : state)
    {
        for (int start = 0; start + blockSize <= noise.getNumSamples(); start += blockSize)
        {
            if (moving)
                time->setValueNotifyingHost ((float) (++blocks % 100) * 0.01f);

            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, noise, c, start, blockSize);

            processor.processBlock (block, midi);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }

    const auto samples = (double) state.iterations() * (double) (noise.getNumSamples() / blockSize * blockSize);
    state.counters["ns_per_sample_per_channel"] = benchmark::Counter (samples * channels * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void stereoSteady (benchmark::State& state) { processNoise (state, 2, false); }
void stereoMoving (benchmark::State& state) { processNoise (state, 2, true); }
void monoSteady (benchmark::State& state) { processNoise (state, 1, false); }
} // namespace

BENCHMARK (stereoSteady)->Unit (benchmark::kMillisecond);
BENCHMARK (stereoMoving)->Unit (benchmark::kMillisecond);
BENCHMARK (monoSteady)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
