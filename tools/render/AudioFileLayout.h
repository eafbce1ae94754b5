#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zr7
{
/** How the samples of an audio file are stored. */
struct SampleEncoding
{
    bool isFloat = false;
    bool isBigEndian = false;
    bool isUnsigned = false; // 8-bit WAV
    int bytesPerSample = 0;
};

/** Where the audio of a WAV (RIFF or RF64) or AIFF/AIFF-C file lies and how it is stored,
    found by walking its chunks as the formats define them: each chunk's size, the padding
    byte after an odd one, in whatever order they come, and only within the form's declared
    size. Only the bytes of the `data` (or `SSND`) chunk are ever taken for audio. */
struct AudioFileLayout
{
    juce::String kind; // "WAV", "AIFF", "AIFF-C"
    SampleEncoding encoding;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 dataStart = 0;
    juce::int64 frames = 0;         // the frames read: those both declared and held
    juce::int64 declaredFrames = 0; // as the header says; 0 when it says none
    juce::int64 heldFrames = 0;     // as the file holds

    juce::int64 bytesPerFrame() const { return (juce::int64) numChannels * encoding.bytesPerSample; }
};

/** Fails, saying what the bytes seem to be, unless the first 12 bytes of a file begin a
    WAV, RF64, AIFF or AIFF-C form. */
void checkAudioFileSignature (const char* header, int length, const juce::String& name);

/** Reads the layout of the file the stream holds (`name` as errors show it), whatever the
    file is called; fails with one line saying what the file is when it cannot be read. */
AudioFileLayout readAudioFileLayout (juce::InputStream& in, const juce::String& name);

/** Turns `numFrames` interleaved frames into the buffer's channels, from `startSample` on. */
void decodeFrames (const AudioFileLayout& layout, const char* bytes, int numFrames, juce::AudioBuffer<float>& buffer, int startSample);
} // namespace zr7
