#include "RenderLoop.h"

#include "FloatWavWriter.h"
#include "PluginHost.h"
#include "RenderError.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace zr7
{
namespace
{
constexpr double silenceWindowSeconds = 1.5; // longer than the longest echo
constexpr double automaticTailLimitSeconds = 60.0;
constexpr double keptSilenceSeconds = 0.1;
constexpr float silenceThreshold = 1.0e-5f; // -100 dBFS

/** A one-line progress bar on stderr, drawn only on a terminal and only once a render
    has taken long enough to be worth watching. */
class ProgressBar
{
public:
    ProgressBar() : enabled (isatty (STDERR_FILENO) != 0) {}

    ~ProgressBar() { clear(); }

    void update (double done, double total, const juce::String& label)
    {
        if (! enabled)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (now - startTime < 300.0 || now - lastDrawn < 100.0)
            return;

        lastDrawn = now;
        constexpr int width = 30;
        const auto fraction = total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 0.0;
        const auto filled = juce::roundToInt (fraction * width);
        const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);
        std::cerr << "\r[" << bar << "] " << juce::roundToInt (fraction * 100.0) << "%  " << label << "\033[K" << std::flush;
        drawn = true;
    }

    void clear()
    {
        if (drawn)
            std::cerr << "\r\033[K" << std::flush;

        drawn = false;
    }

private:
    bool enabled;
    bool drawn = false;
    double startTime = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
};

/** Whether every sample is within the threshold of zero: a NaN or infinity is not. */
bool isSilent (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel, start);

        for (int i = 0; i < numSamples; ++i)
            if (! (std::abs (samples[i]) <= silenceThreshold))
                return false;
    }

    return true;
}

juce::int64 countNonFinite (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    juce::int64 count = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel, start);

        for (int i = 0; i < numSamples; ++i)
            count += std::isfinite (samples[i]) ? 0 : 1;
    }

    return count;
}

/** The largest magnitude among the finite samples. */
float finitePeak (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
{
    float peak = 0.0f;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel, start);

        for (int i = 0; i < numSamples; ++i)
            if (std::isfinite (samples[i]))
                peak = juce::jmax (peak, std::abs (samples[i]));
    }

    return peak;
}

/** Writes rendered samples and counts them into the figures the summary gives. */
void writeCounted (FloatWavWriter& writer, RenderResult& result, const juce::AudioBuffer<float>& source, int start, int numSamples)
{
    if (numSamples <= 0)
        return;

    writer.write (source, start, numSamples);

    result.peak = juce::jmax (result.peak, finitePeak (source, start, numSamples));
    result.nonFiniteOutput += countNonFinite (source, start, numSamples);

    result.length += numSamples;
}

/** How far the render is, in seconds; `end` is negative for a tail that lasts until the
    echoes die away. */
juce::String describeProgress (juce::int64 position, juce::int64 end, double sampleRate)
{
    return juce::String ((double) position / sampleRate, 1) + " s"
           + (end < 0 ? juce::String (" (tail until the echoes die away)") : " of " + juce::String ((double) end / sampleRate, 1) + " s");
}
/** In an automatic tail, quiet output waits here until something is heard again, which it
    then comes before, or until the echoes have been silent for longer than the longest echo. */
struct HeldSilence
{
    HeldSilence (int numChannels, int windowLength)
        : samples (numChannels, windowLength + hostBlockSize), window (windowLength)
    {
    }

    /** Holds `numSamples` of `block` from `start`; true once the silence outlasts the window. */
    bool hold (const juce::AudioBuffer<float>& block, int start, int numSamples)
    {
        for (int channel = 0; channel < samples.getNumChannels(); ++channel)
            samples.copyFrom (channel, length, block, channel, start, numSamples);

        length += numSamples;
        return length >= window;
    }

    juce::AudioBuffer<float> samples;
    int window, length = 0;
};
} // namespace

RenderResult renderThroughPlugin (juce::AudioPluginInstance& instance,
                                  const InputAudio& input,
                                  const PendingOutput& output,
                                  double tailSeconds)
{
    const auto channels = input.numChannels;
    const auto sampleRate = input.sampleRate;

    FloatWavWriter writer (output.createStream(), sampleRate, channels, [&output] (const juce::String& reason) { output.failWriting (reason); });

    // Output the plug-in reports as latency is skipped, and made up for at the end.
    const auto latency = (juce::int64) juce::jmax (0, instance.getLatencySamples());
    const auto automaticTail = tailSeconds < 0.0;
    const auto tailLength = (juce::int64) std::llround ((automaticTail ? automaticTailLimitSeconds : tailSeconds) * sampleRate);
    const auto keptSilence = (int) std::lround (keptSilenceSeconds * sampleRate);

    juce::AudioBuffer<float> buffer (channels, hostBlockSize);
    HeldSilence heldSilence (channels, (int) std::lround (silenceWindowSeconds * sampleRate));
    juce::MidiBuffer midi;
    RenderResult result;
    ProgressBar progress;

    const auto write = [&] (const juce::AudioBuffer<float>& source, int start, int numSamples)
    {
        writeCounted (writer, result, source, start, numSamples);
    };

    const auto end = input.length + tailLength + latency;

    for (juce::int64 position = 0; position < end;)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) hostBlockSize, end - position);
        input.read (buffer, position, numSamples);
        result.nonFiniteInput += countNonFinite (buffer, 0, numSamples);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, numSamples);
        instance.processBlock (block, midi);
        midi.clear();

        const auto skip = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, latency - position);
        const auto outputPosition = position + skip - latency; // where this block's output lands
        position += numSamples;

        if (automaticTail && outputPosition >= input.length && isSilent (block, 0, numSamples))
        {
            if (heldSilence.hold (block, skip, numSamples - skip))
                break;
        }
        else
        {
            write (heldSilence.samples, 0, heldSilence.length);
            heldSilence.length = 0;
            write (block, skip, numSamples - skip);
        }

        progress.update ((double) position, (double) (automaticTail ? input.length : end),
                         describeProgress (position, automaticTail ? -1 : end, sampleRate));

        if (automaticTail && position >= end)
            result.tailCut = true;
    }

    write (heldSilence.samples, 0, juce::jmin (heldSilence.length, keptSilence));
    progress.clear();

    output.finish (writer.finish());
    return result;
}
} // namespace zr7
