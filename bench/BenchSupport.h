#pragma once

// What the engine benchmarks share: the rate, the noise, the knob sweeps, our engine as
// shipped and the straightforward loop the tests hold it to, and the hosted instances' knobs.

#include "AudioBuffers.h"
#include "EngineModel.h"
#include "HostedBundle.h"
#include "PluginProcessor.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace zr7bench
{
constexpr double sampleRate = 48000.0;

struct Knobs
{
    float time, feedback, level;
};

/** The knob positions for one block: held, or each knob sweeping up and down on the
    parameters' 0.001 grid so that all three change from every block to the next. */
inline Knobs knobsFor (bool moving, int block)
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

inline juce::AudioBuffer<float> noiseOf (int numChannels, int numSamples, juce::int64 seed)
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

//==============================================================================
/** The hosted instance's three knobs, set as a host's automation does: through the hosted
    parameters, which the hosting passes on as parameter changes with the next block. */
inline void automate (juce::AudioPluginInstance& instance, Knobs knobs)
{
    const auto& parameters = instance.getParameters();
    parameters[0]->setValue (knobs.time);
    parameters[1]->setValue (knobs.feedback);
    parameters[2]->setValue (knobs.level);
}

/** The whole number after `name` on the command line, at least 1; else `fallback`. */
inline int argument (int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return juce::jmax (1, std::atoi (argv[i + 1]));

    return fallback;
}

/** Whether the flag `name` is on the command line. */
inline bool flag (int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return true;

    return false;
}

/** Whether the bundle loaded; if not, says why, for the run to end: without it the figures
    would mean nothing. */
inline bool loadedOrSaysWhy (const zr7test::HostedBundle& hosted)
{
    if (hosted.instance != nullptr)
        return true;

    std::fflush (stdout);
    std::fprintf (stderr, "%s\n", hosted.loadFailure.c_str());
    return false;
}
} // namespace zr7bench
