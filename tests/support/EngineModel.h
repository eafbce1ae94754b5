/*
 * Runs one delay line per channel, each smoothing its delay, feedback and level towards targets on
 * every sample. Process reads each line between two samples with linear interpolation, low-passes
 * that echo, writes input plus fed-back echo into the line and outputs input plus the echo at
 * level. A bypass above one half leaves the buffer untouched; the first active block after it
 * clears the lines. A line that was never prepared prepares itself at the current rate on its
 * first sample.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** A straightforward echo written the way the design reads, channel by channel with
    remainders for the wraps: the tests hold the shipped engine to it sample for sample. */
struct EngineModel
{
    struct Line
    {
        std::vector<float> samples;
        int writeIndex = 0;
        float lowpass = 0.0f, delay = 0.0f, feedbackGain = 0.0f, levelGain = 0.5f;

        void prepare (int length, float startDelay)
        {
            samples.assign ((size_t) length, 0.0f);
            writeIndex = 0;
            lowpass = 0.0f;
            delay = startDelay;
            feedbackGain = 0.16565023f;
            levelGain = 0.5f;
        }
    };

    double sampleRate = 44100.0;
    Line lines[2];
    bool wasBypassed = false;

    static int lengthFor (double rate)
    {
        // One point zero five seconds of samples, at least 60, plus 4: at 48000 Hz, ceil(48000 *
        // 1.05f) is 50400, giving 50404.
        return std::max ((int) std::ceil (rate * (double) 1.05f), 60) + 4;
    }

    void prepare (double rate)
    {
        sampleRate = rate;

        for (auto& line : lines)
            line.prepare (lengthFor (rate), (float) rate * 0.14142136f);

        wasBypassed = false;
    }

    struct Coefficients
    {
        float kd, kg, kl, targetDelay, targetFeedback, targetLevel;
    };

    static Coefficients coefficientsFor (float fs, float time, float feedback, float level)
    {
        // Kd and kg are one-pole coefficients with time constants of 25 ms and 10 ms in samples.
        // The target delay is 20 * 50^time milliseconds in samples: time 0 gives 20 ms and time 1
        // gives 48000 samples at 48 kHz. Feedback 1 targets a gain of 0.8.
        return { 1.0f - std::exp (-1.0f / (0.025f * fs)),
                 1.0f - std::exp (-1.0f / (0.01f * fs)),
                 1.0f - std::exp (-21991.148f / fs),
                 ((std::pow (50.0f, time) * 20.0f) * 0.001f) * fs,
                 std::pow (feedback, 1.5f) * 0.8f,
                 level };
    }

    void process (juce::AudioBuffer<float>& buffer, float time, float feedback, float level, float bypass)
    {
        juce::ScopedNoDenormals noDenormals;

        // Bypassed blocks leave both the buffer and the line state as they were.
        if (bypass > 0.5f)
        {
            wasBypassed = true;
            return;
        }

        if (wasBypassed)
        {
            // Clearing drops echoes left from before the bypass; delay and gains keep their
            // smoothed values.
            for (auto& line : lines)
            {
                std::fill (line.samples.begin(), line.samples.end(), 0.0f);
                line.writeIndex = 0;
                line.lowpass = 0.0f;
            }

            wasBypassed = false;
        }

        const auto fs = (float) sampleRate;
        const auto k = coefficientsFor (fs, time, feedback, level);

        // Channels past the second pass through untouched, and a mono buffer uses only the first
        // line.
        for (int c = 0; c < std::min (buffer.getNumChannels(), 2); ++c)
        {
            auto& line = lines[c];
            auto* x = buffer.getWritePointer (c);

            for (int j = 0; j < buffer.getNumSamples(); ++j)
            {
                if (line.samples.empty())
                    line.prepare (lengthFor ((double) fs), 0.14142136f * fs);

                const auto n = (int) line.samples.size();
                const auto s = x[j];
                auto d = (k.targetDelay - line.delay) * k.kd + line.delay;
                line.feedbackGain = (k.targetFeedback - line.feedbackGain) * k.kg + line.feedbackGain;
                line.levelGain = (k.targetLevel - line.levelGain) * k.kg + line.levelGain;

                // The delay never exceeds n - 3 samples: 50401 at 48 kHz, so a full-time target of
                // 48000 is not clamped.
                if ((float) (n - 3) < d)
                    d = (float) (n - 3);

                line.delay = d;

                auto r = (float) line.writeIndex - d;

                // With write index 10, delay 100.5 and n 50404, r becomes 50313.5, reading slots
                // 50313 and 50314 halfway.
                while (r < 0.0f)
                    r += (float) n;

                const auto i = (int) r;
                const auto frac = r - (float) i;
                const auto a = line.samples[(size_t) (i % n)];
                const auto b = line.samples[(size_t) ((i + 1) % n)];
                const auto e = (b - a) * frac + a;

                // Nothing that is not a finite number enters the low-pass memory or the line.
                line.lowpass = (e - line.lowpass) * k.kl + line.lowpass;

                if (! std::isfinite (line.lowpass))
                    line.lowpass = 0.0f;

                const auto written = line.feedbackGain * line.lowpass + s;
                line.samples[(size_t) line.writeIndex] = std::isfinite (written) ? written : 0.0f;
                line.writeIndex = (line.writeIndex + 1) % n;
                // Dry input plus the echo at level, written back in place.
                x[j] = e * line.levelGain + s;
            }
        }
    }
};
