#pragma once

#include "CheckedFileStream.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace zr7
{
/** Writes interleaved 32-bit float samples as a WAV file, every write checked.

    The header is the one readers expect of float audio: a `fmt ` chunk with its extension
    size (18 bytes, cbSize 0) and a `fact` chunk holding the frame count. A 36-byte `JUNK`
    chunk keeps room for the `ds64` chunk an RF64 file needs, which the header becomes when
    the audio outgrows 4 GiB. */
class FloatWavWriter
{
public:
    /** `failure` is called with the reason of a write that went wrong, and must not return. */
    FloatWavWriter (std::unique_ptr<CheckedFileStream> stream,
                    double sampleRate,
                    int numChannels,
                    std::function<void (const juce::String&)> failure);

    void write (const juce::AudioBuffer<float>& source, int start, int numSamples);

    /** Completes the header and hands the stream back, to be synced and closed. */
    std::unique_ptr<CheckedFileStream> finish();

    /** The header's size in bytes: where the samples begin. */
    static constexpr int headerBytes = 12 + (8 + 28) + (8 + 18) + (8 + 4) + 8;

private:
    void writeHeader (juce::uint64 frames);
    void check (bool written);

    std::unique_ptr<CheckedFileStream> stream;
    juce::uint32 sampleRate;
    int numChannels;
    std::function<void (const juce::String&)> failure;
    juce::HeapBlock<float> interleaved;
    int interleavedCapacity = 0;
    juce::uint64 frames = 0;
};
} // namespace zr7
