#include "InputAudio.h"

#include "RenderError.h"

namespace zr7
{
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

    formats.registerBasicFormats();
    reader.reset (formats.createReaderFor (file));

    if (reader == nullptr)
        fail (file.getFullPathName() + " is not an audio file this tool reads (WAV, AIFF)");

    if (reader->sampleRate <= 0.0 || reader->numChannels == 0)
        fail (file.getFullPathName() + " holds no audio");

    sampleRate = reader->sampleRate;
    numChannels = (int) reader->numChannels;
    length = reader->lengthInSamples;
    description = file.getFileName();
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
