#include "InputAudio.h"

#include "RenderError.h"

namespace zr7
{
namespace
{
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 768000.0;

/** What a WAV or AIFF header says about where its audio lies: enough to tell how much of
    it the file really holds, and to name an encoding the reader refuses. */
struct AudioFileLayout
{
    int wavFormatTag = -1; // the sub-format's tag for WAVE_FORMAT_EXTENSIBLE
    int bitsPerSample = 0;
    juce::int64 dataStart = -1;
};

AudioFileLayout readLayout (const juce::File& file)
{
    AudioFileLayout layout;
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return layout;

    const auto form = in.readInt();
    in.readInt();
    const auto kind = in.readInt();
    const auto isWav = (form == (int) juce::ByteOrder::littleEndianInt ("RIFF") || form == (int) juce::ByteOrder::littleEndianInt ("RF64"))
                       && kind == (int) juce::ByteOrder::littleEndianInt ("WAVE");
    const auto isAiff = form == (int) juce::ByteOrder::littleEndianInt ("FORM")
                        && (kind == (int) juce::ByteOrder::littleEndianInt ("AIFF") || kind == (int) juce::ByteOrder::littleEndianInt ("AIFC"));

    while ((isWav || isAiff) && ! in.isExhausted())
    {
        const auto chunk = in.readInt();
        const auto size = (juce::int64) (juce::uint32) (isWav ? in.readInt() : in.readIntBigEndian());
        const auto body = in.getPosition();

        if (isWav && chunk == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            layout.wavFormatTag = (juce::uint16) in.readShort();
            in.skipNextBytes (12);
            layout.bitsPerSample = (juce::uint16) in.readShort();

            if (layout.wavFormatTag == 0xfffe && size >= 40)
            {
                in.skipNextBytes (8);
                layout.wavFormatTag = (juce::uint16) in.readShort();
            }
        }
        else if (isWav && chunk == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            layout.dataStart = body;
            break;
        }
        else if (isAiff && chunk == (int) juce::ByteOrder::littleEndianInt ("SSND"))
        {
            layout.dataStart = body + 8 + (juce::int64) (juce::uint32) in.readIntBigEndian();
            break;
        }

        if (! in.setPosition (body + size + (size & 1)))
            break;
    }

    return layout;
}

/** Names a WAV encoding the framework's reader does not take. */
juce::String describeUnreadableEncoding (const AudioFileLayout& layout)
{
    switch (layout.wavFormatTag)
    {
        case 2:
            return "a Microsoft ADPCM WAV";
        case 3:
            return "a " + juce::String (layout.bitsPerSample) + "-bit float WAV";
        case 6:
            return "an A-law WAV";
        case 7:
            return juce::String (juce::CharPointer_UTF8 ("a \xc2\xb5-law WAV"));
        case 0x11:
            return "an IMA ADPCM WAV";
        case 0x55:
            return "an MP3-in-WAV";
        default:
            break;
    }

    return layout.wavFormatTag > 1 ? "a WAV in encoding 0x" + juce::String::toHexString (layout.wavFormatTag).paddedLeft ('0', 4)
                                    : juce::String();
}
} // namespace

InputAudio::InputAudio (const juce::File& file)
{
    if (file == juce::File())
    {
        demo = makeDemoPhrase();
        numChannels = demo.getNumChannels();
        length = demo.getNumSamples();
        description = "demo phrase";
        return;
    }

    if (file.isDirectory())
        fail ("cannot read input " + file.getFullPathName() + ": it is a folder");

    if (! file.existsAsFile())
        fail ("cannot read input " + file.getFullPathName() + ": no such file");

    if (! file.hasReadAccess())
        fail ("cannot read input " + file.getFullPathName() + ": permission denied");

    const auto layout = readLayout (file);
    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        const auto encoding = describeUnreadableEncoding (layout);

        if (encoding.isNotEmpty())
            fail (file.getFullPathName() + " is " + encoding + ", which this tool cannot read (it reads 8, 16, 24 and 32-bit PCM and 32-bit float)");

        fail (file.getFullPathName() + " is not an audio file this tool reads (WAV, AIFF)");
    }

    if (reader->sampleRate <= 0.0 || reader->numChannels == 0)
        fail (file.getFullPathName() + " holds no audio");

    if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
        fail (file.getFullPathName() + " has a sample rate of " + juce::String (juce::roundToInt (reader->sampleRate))
              + " Hz; this tool renders 8000 Hz to 768000 Hz");

    sampleRate = reader->sampleRate;
    numChannels = (int) reader->numChannels;
    length = reader->lengthInSamples;
    description = file.getFileName();

    // A header written before the audio was (a stream's placeholder) or a file cut short
    // declares a length the file does not hold: only the frames present are read.
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);

    if (layout.dataStart >= 0 && bytesPerFrame > 0)
    {
        const auto framesHeld = juce::jmax ((juce::int64) 0, file.getSize() - layout.dataStart) / bytesPerFrame;

        if (length == 0 && framesHeld > 0)
            lengthNote = "its header declares no length, the file holds " + juce::String (framesHeld) + " frames";
        else if (length > framesHeld)
            lengthNote = "its header declares " + juce::String (length) + " frames, the file holds " + juce::String (framesHeld);

        if (lengthNote.isNotEmpty())
            length = reader->lengthInSamples = framesHeld;
    }
}

void InputAudio::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples) const
{
    buffer.clear (0, numSamples);
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, length - start);

    if (available <= 0)
        return;

    if (reader != nullptr)
        reader->read (&buffer, 0, available, start, true, true);
    else
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, 0, demo, channel, (int) start, available);
}
} // namespace zr7
