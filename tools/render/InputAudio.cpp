/*
 * Reads the audio to render, either from a WAV or AIFF file or from the generated demo phrase. The
 * constructor checks the file, copies a pipe or device into a scratch file so it can be sought,
 * parses its layout, and rejects rates outside 8000 to 768000 Hz. read then fills blocks frame by
 * frame, seeking only when a request does not follow the previous one. Each failure goes through
 * fail with the input's name.
 */
#include "InputAudio.h"

#include "CheckedFileStream.h"
#include "FileIdentity.h"
#include "RenderError.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace zr7
{
namespace
{
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 768000.0;

/** A rate as the file gives it: rounded, 7999.6 Hz would read as a rate the tool takes. */
juce::String describeRate (double rate)
{
    // The classic locale and 12 significant digits keep the decimal point and the fraction: 7999.6
    // prints as "7999.6", not "8000".
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << std::setprecision (12) << rate;
    return text.str();
}
} // namespace

InputAudio::InputAudio (const juce::File& file) : name (file.getFullPathName())
{
    // An empty juce::File selects the demo; stream stays null, which is how read tells the two
    // sources apart.
    if (file == juce::File())
    {
        demo = makeDemoPhrase();
        numChannels = demo.getNumChannels();
        length = demo.getNumSamples();
        description = "demo phrase";
        return;
    }

    // The reason is found before opening, so a folder, a socket or a closed standard stream gets a
    // specific message.
    if (const auto why = whyUnreadable (file); why.isNotEmpty())
        fail ("cannot read input " + name + ": " + why);

    auto source = file;

    // A pipe or device cannot be sought, and read seeks, so its content is copied into a scratch
    // file that is read instead.
    if (isDeviceOrPipe (file.getFullPathName().toStdString()))
    {
        keepStream (file);
        source = kept->file();
    }

    stream = std::make_unique<juce::FileInputStream> (source);

    if (! stream->openedOk())
        fail ("cannot read input " + name + ": " + stream->getStatus().getErrorMessage());

    layout = readAudioFileLayout (*stream, name);

    if (layout.sampleRate < lowestSampleRate || layout.sampleRate > highestSampleRate)
        fail (name + " has a sample rate of " + describeRate (layout.sampleRate) + " Hz; this tool renders 8000 Hz to 768000 Hz");

    sampleRate = layout.sampleRate;
    numChannels = layout.numChannels;
    length = layout.frames;
    description = file.getFileName();

    // A header written before the audio was (a stream's placeholder) or a file cut short
    // declares a length the file does not hold: only the frames present are read. An AIFF's
    // frame count may also fall short of its SSND chunk: only the frames declared are read.
    if (layout.declaredFrames == 0 && layout.frames > 0)
        lengthNote = "its header declares no length, the file holds " + juce::String (layout.frames) + " frames";
    else if (layout.declaredFrames > layout.heldFrames)
        lengthNote = "its header declares " + juce::String (layout.declaredFrames) + " frames, the file holds " + juce::String (layout.heldFrames);
    else if (layout.declaredFrames < layout.heldFrames)
        lengthNote = "its header declares " + juce::String (layout.declaredFrames) + " frames, the file holds " + juce::String (layout.heldFrames)
                     + ": the " + juce::String (layout.declaredFrames) + " declared are read";
}

void InputAudio::keepStream (const juce::File& file)
{
    const auto failurePrefix = "cannot read input " + name + ": ";
    juce::FileInputStream in (file);

    if (! in.openedOk())
        fail (failurePrefix + in.getStatus().getErrorMessage());

    // What is no audio file is known from its first bytes: a device that never ends
    // (/dev/zero) is not copied until the disk is full.
    juce::HeapBlock<char> buffer (65536);
    // Up to 12 bytes are gathered for the signature, looping over short reads; an input that ends
    // early leaves start below 12.
    int start = 0;

    while (start < 12)
    {
        const auto got = in.read (buffer.get() + start, 12 - start);

        if (got <= 0)
            break;

        start += got;
    }

    checkAudioFileSignature (buffer.get(), start, name);

    kept = std::make_unique<ScratchFile> (failurePrefix);
    CheckedFileStream out (kept->file());
    out.write (buffer.get(), (std::size_t) start);

    for (;;)
    {
        const auto got = in.read (buffer.get(), 65536);

        if (got <= 0)
            break;

        // A failed write stops the copy; the failure surfaces from close below.
        if (! out.write (buffer.get(), (std::size_t) got))
            break;
    }

    if (in.getStatus().failed())
        fail (failurePrefix + in.getStatus().getErrorMessage());

    if (const auto result = out.close(); result.failed())
        fail (failurePrefix + result.getErrorMessage() + " (keeping what it sends in " + kept->file().getFullPathName() + ")");
}

void InputAudio::read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples) const
{
    // The buffer is cleared first, so the frames past the end stay silent.
    buffer.clear (0, numSamples);
    // The frames left are clamped to the request: length 1000, start 900 and 256 asked give 100; a
    // start at or past the end gives 0 or less, leaving only silence.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, length - start);

    if (available <= 0)
        return;

    if (stream == nullptr)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, 0, demo, channel, (int) start, available);

        return;
    }

    const auto bytesPerFrame = layout.bytesPerFrame();
    const auto needed = (std::size_t) available * (std::size_t) bytesPerFrame;

    if (needed > bytesAllocated)
    {
        bytes.realloc (needed);
        bytesAllocated = needed;
    }

    // nextFrame starts at -1, so the first read always seeks; later reads that follow on from the
    // last one skip the seek.
    if (start != nextFrame && ! stream->setPosition (layout.dataStart + start * bytesPerFrame))
        fail ("cannot read input " + name + ": " + stream->getStatus().getErrorMessage());

    // A read may return fewer bytes than asked, so it loops until the block is whole; a return of
    // 0 or less means the file has shrunk or failed.
    for (std::size_t done = 0; done < needed;)
    {
        const auto got = stream->read (bytes.get() + done, (int) (needed - done));

        if (got <= 0)
            fail ("cannot read input " + name + ": "
                  + (stream->getStatus().failed() ? stream->getStatus().getErrorMessage() : juce::String ("it became shorter while being read")));

        done += (std::size_t) got;
    }

    // The stream now stands just past the frames read, which lets the next contiguous call skip
    // seeking.
    nextFrame = start + available;
    decodeFrames (layout, bytes.get(), available, buffer, 0);
}
} // namespace zr7
