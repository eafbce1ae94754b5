#pragma once

#include "DemoSignal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace zr7
{
/** The audio to render: a file through its reader, or the demo phrase. */
struct InputAudio
{
    /** The demo phrase when `file` is the empty juce::File(). */
    explicit InputAudio (const juce::File& file);

    /** Fills the buffer from `start` on, with silence past the end. */
    void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples) const;

    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    juce::String description;
    juce::String lengthNote; // when the header and the file disagree on the length
    double sampleRate = demoSampleRate;
    int numChannels = 2;
    juce::int64 length = 0;
};
} // namespace zr7
