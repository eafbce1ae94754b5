/*
 * Writes a WAV of 32-bit float samples, fixing the header once the length is known. The
 * constructor writes a header for zero frames so that the samples begin at headerBytes. Each write
 * interleaves the buffer's channels, appends them and adds to the frame count. finish seeks back
 * to the start, writes the header again with the real count, and returns the stream positioned at
 * its end. Every stream call goes through check, which reports a failure through the callback.
 */
#include "FloatWavWriter.h"

namespace zr7
{
namespace
{
int chunkName (const char* name)
{
    return (int) juce::ByteOrder::littleEndianInt (name);
}

constexpr int floatFormatTag = 3; // WAVE_FORMAT_IEEE_FLOAT
constexpr juce::uint64 largestRiffSize = 0xffffffffu;
} // namespace

FloatWavWriter::FloatWavWriter (std::unique_ptr<CheckedFileStream> output,
                                double rate,
                                int channels,
                                std::function<void (const juce::String&)> onFailure)
    : stream (std::move (output)),
      sampleRate ((juce::uint32) juce::roundToInt (rate)),
      numChannels (channels),
      failure (std::move (onFailure))
{
    // The placeholder has the same size as the final header, so rewriting it later never moves the
    // samples.
    writeHeader (0);
}

void FloatWavWriter::write (const juce::AudioBuffer<float>& source, int start, int numSamples)
{
    if (numSamples <= 0)
        return;

    // Interleaving needs one float per channel per frame: 512 stereo frames take 1024 floats.
    const auto needed = numSamples * numChannels;

    // The block only grows, so steady block sizes reallocate only on the first write.
    if (needed > interleavedCapacity)
    {
        interleaved.realloc ((size_t) needed);
        interleavedCapacity = needed;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = source.getReadPointer (channel, start);

        for (int i = 0; i < numSamples; ++i)
            interleaved[i * numChannels + channel] = samples[i];
    }

    // The file is little-endian, as are the machines this builds for.
    static_assert (juce::ByteOrder::isBigEndian() == false, "samples are written as they lie in memory");
    check (stream->write (interleaved.get(), (size_t) needed * sizeof (float)));
    frames += (juce::uint64) numSamples;
}

std::unique_ptr<CheckedFileStream> FloatWavWriter::finish()
{
    // The end is saved first because the header rewrite leaves the position just past the header,
    // not after the samples.
    const auto end = stream->getPosition();
    check (stream->setPosition (0));
    writeHeader (frames);
    check (stream->setPosition (end));
    return std::move (stream);
}

void FloatWavWriter::writeHeader (juce::uint64 frameCount)
{
    // With headerBytes = 94, ten stereo frames give bytesPerFrame 8, dataBytes 80 and riffSize 94
    // - 8 + 80 = 166.
    const auto bytesPerFrame = (juce::uint64) numChannels * sizeof (float);
    const auto dataBytes = frameCount * bytesPerFrame;
    const auto riffSize = (juce::uint64) headerBytes - 8 + dataBytes;
    // Past 0xffffffff the 32-bit RIFF size cannot hold the value, so the header becomes RF64.
    const auto isRf64 = riffSize > largestRiffSize;
    // In RF64 each 32-bit size is written as -1 (0xFFFFFFFF), which sends readers to the 64-bit
    // sizes in ds64.
    const auto size32 = [isRf64] (juce::uint64 size) { return isRf64 ? -1 : (int) (juce::uint32) size; };

    check (stream->writeInt (chunkName (isRf64 ? "RF64" : "RIFF")));
    check (stream->writeInt (size32 (riffSize)));
    check (stream->writeInt (chunkName ("WAVE")));

    // The room for the 64-bit sizes: sizes of the form, the data and the frame count, and
    // an empty table of other chunks' sizes.
    check (stream->writeInt (chunkName (isRf64 ? "ds64" : "JUNK")));
    // 28 bytes: three 64-bit sizes (8 + 8 + 8) and a 32-bit table count of 0.
    check (stream->writeInt (28));
    check (stream->writeInt64 (isRf64 ? (juce::int64) riffSize : 0));
    check (stream->writeInt64 (isRf64 ? (juce::int64) dataBytes : 0));
    check (stream->writeInt64 (isRf64 ? (juce::int64) frameCount : 0));
    check (stream->writeInt (0));

    check (stream->writeInt (chunkName ("fmt ")));
    // 18 bytes: the 16 of the basic format block plus the 2-byte cbSize.
    check (stream->writeInt (18));
    check (stream->writeShort ((short) floatFormatTag));
    check (stream->writeShort ((short) numChannels));
    check (stream->writeInt ((int) sampleRate));
    // The byte rate is the sample rate times the frame size: 48000 Hz stereo gives 48000 × 8 =
    // 384000.
    check (stream->writeInt ((int) (sampleRate * (juce::uint32) bytesPerFrame)));
    check (stream->writeShort ((short) bytesPerFrame));
    check (stream->writeShort (32));
    check (stream->writeShort (0)); // cbSize: no extension

    check (stream->writeInt (chunkName ("fact")));
    check (stream->writeInt (4));
    check (stream->writeInt (size32 (frameCount)));

    check (stream->writeInt (chunkName ("data")));
    check (stream->writeInt (size32 (dataBytes)));
}

void FloatWavWriter::check (bool written)
{
    // The status is checked even when the call reports success, so an earlier error the stream
    // recorded is not missed.
    if (stream->getStatus().failed())
        failure (stream->getStatus().getErrorMessage());

    if (! written)
        failure ("the write failed");
}
} // namespace zr7
