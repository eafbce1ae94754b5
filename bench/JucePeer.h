#pragma once

#include "engine/EchoLine.h"
#include "engine/EngineConstants.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

/** The same echo as a JUCE developer would build it from the DSP module: a linearly
    interpolating juce::dsp::DelayLine, a first-order low-pass in the feedback path and
    juce::SmoothedValue for delay, feedback and level, with our line length, curves, cutoff
    and smoothing times. It is here for its cost only; it does not sound bit for bit like our
    engine. */
class JucePeer
{
public:
    void prepare (double rate, int numChannels, int blockSize)
    {
        using namespace zr7::engine;

        sampleRate = rate;
        const juce::dsp::ProcessSpec processSpec { rate, (juce::uint32) blockSize, (juce::uint32) numChannels };

        delayLine.prepare (processSpec);
        delayLine.setMaximumDelayInSamples (EchoLine::lengthFor (rate));
        lowpass.prepare (processSpec);
        lowpass.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
        lowpass.setCutoffFrequency (lowpassCutoffHz);

        delay.reset (rate, delaySmoothingSeconds);
        feedback.reset (rate, gainSmoothingSeconds);
        level.reset (rate, gainSmoothingSeconds);
        delay.setCurrentAndTargetValue ((float) rate * startDelaySeconds);
        feedback.setCurrentAndTargetValue (startFeedbackGain);
        level.setCurrentAndTargetValue (startLevel);
    }

    void process (juce::AudioBuffer<float>& buffer, float time, float feedbackKnob, float levelKnob)
    {
        using namespace zr7::engine;

        juce::ScopedNoDenormals noDenormals;

        delay.setTargetValue (std::pow (timeCurveBase, time) * baseDelayMs * 0.001f * (float) sampleRate);
        feedback.setTargetValue (std::pow (feedbackKnob, feedbackExponent) * feedbackScale);
        level.setTargetValue (levelKnob);

        const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
        auto* const* channels = buffer.getArrayOfWritePointers();

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto delaySamples = delay.getNextValue();
            const auto feedbackGain = feedback.getNextValue();
            const auto levelGain = level.getNextValue();

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto dry = channels[channel][i];
                const auto echo = delayLine.popSample (channel, delaySamples);
                delayLine.pushSample (channel, dry + feedbackGain * lowpass.processSample (channel, echo));
                channels[channel][i] = dry + levelGain * echo;
            }
        }

        lowpass.snapToZero();
    }

private:
    double sampleRate = 44100.0;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine;
    juce::dsp::FirstOrderTPTFilter<float> lowpass;
    juce::SmoothedValue<float> delay, feedback, level;
};
