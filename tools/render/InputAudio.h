#pragma once

#include "AudioFileLayout.h"
#include "DemoSignal.h"
#include "TemporaryFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace zr7
{
/** The audio to render: a WAV or AIFF file, told apart by its content whatever its name, or
    the demo phrase. A pipe or a device (/dev/stdin) is read to its end first, into a file
    of the tool's own. */
struct InputAudio
{
    /** The demo phrase when `file` is the empty juce::File(). */
    explicit InputAudio (const juce::File& file);

    /** Fills the buffer from `start` on, with silence past the end. */
    void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples) const;

    juce::AudioBuffer<float> demo;
    juce::String description;
    juce::String lengthNote; // when the header and the file disagree on the length
    double sampleRate = demoSampleRate;
    int numChannels = 2;
    juce::int64 length = 0;

private:
    void keepStream (const juce::File& file);

    juce::String name;
    std::unique_ptr<ScratchFile> kept;
    std::unique_ptr<juce::FileInputStream> stream;
    AudioFileLayout layout;
    mutable juce::HeapBlock<char> bytes;
    mutable std::size_t bytesAllocated = 0;
    mutable juce::int64 nextFrame = -1; // where the stream stands, in frames
};
} // namespace zr7
