#pragma once

#include <vector>

/** One channel's circular echo line with its smoothed delay, gains and low-pass memory. The
    per-sample loop (PluginProcessor.cpp) and the stride kernel (EchoStrides.cpp) both advance
    it in place. Framework-free, so that the kernel's tests and the benchmarks can hold one. */
struct EchoLine
{
    /** The delay stays this many samples short of the line's end. */
    static constexpr int clampMargin = 3;

    std::vector<float> samples;
    int writeIndex = 0;
    float lowpassState = 0.0f;
    float delaySamples = 0.0f;
    float feedbackGain = 0.0f;
    float levelGain = 0.5f;

    /** The longest delay the line holds: the glide is clamped here. */
    float longestDelay() const noexcept { return (float) ((int) samples.size() - clampMargin); }

    /** The line's length for a sample rate: about 1.05 s of samples plus a small margin. */
    static int lengthFor (double sampleRate);

    /** Sizes the line to exactly `length` zeros and loads the start values. */
    void prepare (int length, float startDelay);

    /** Silences the line; the smoothed delay and gains carry on from where they are. */
    void clear();
};
