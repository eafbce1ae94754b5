#include "AudioFileLayout.h"

#include "RenderError.h"

#include <cmath>
#include <cstring>

namespace zr7
{
namespace
{
constexpr auto whatIsRead = "it reads 8, 16, 24 and 32-bit PCM and 32-bit float";
constexpr int maxChannels = 256;

juce::uint32 littleEndian16 (const char* p) { return juce::ByteOrder::littleEndianShort (p); }
juce::uint32 littleEndian32 (const char* p) { return juce::ByteOrder::littleEndianInt (p); }
juce::uint32 bigEndian16 (const char* p) { return juce::ByteOrder::bigEndianShort (p); }
juce::uint32 bigEndian32 (const char* p) { return juce::ByteOrder::bigEndianInt (p); }

juce::uint64 littleEndian64 (const char* p)
{
    return (juce::uint64) littleEndian32 (p) | ((juce::uint64) littleEndian32 (p + 4) << 32);
}

bool isId (const char* p, const char* id)
{
    return std::memcmp (p, id, 4) == 0;
}

/** A chunk's ID as a message shows it: its four characters when they are printable. */
juce::String idText (const char* p)
{
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return "0x" + juce::String::toHexString (reinterpret_cast<const unsigned char*> (p), 4, 0);

    return "'" + juce::String (p, 4) + "'";
}

bool readAt (juce::InputStream& in, juce::int64 position, char* into, int size)
{
    return in.setPosition (position) && in.read (into, size) == size;
}

/** One chunk of a RIFF or IFF form, as its header declares it. */
struct Chunk
{
    char header[8];
    juce::int64 at = 0, body = 0, size = 0;
};

/** What the walk does after a chunk. */
enum class AfterChunk
{
    carryOn,
    stop
};

/** Walks a form's chunks from byte 12 as RIFF and IFF define them: each declares its size
    (little-endian in RIFF, big-endian in IFF), an odd size is followed by a pad byte, and
    nothing past the form's end belongs to it. `visit` sees each chunk, may change the size
    it is skipped by, the form's end, or stop the walk. A chunk that runs past both the form
    and the file ends the walk: what it declares is returned, for a message. */
template <typename Visit>
juce::String walkChunks (juce::InputStream& in, juce::int64& formEnd, juce::int64 fileSize, bool bigEndianSizes, Visit&& visit)
{
    for (juce::int64 at = 12; at + 8 <= formEnd;)
    {
        Chunk chunk;

        if (! readAt (in, at, chunk.header, 8))
            break;

        chunk.at = at;
        chunk.body = at + 8;
        chunk.size = (juce::int64) (bigEndianSizes ? bigEndian32 (chunk.header + 4) : littleEndian32 (chunk.header + 4));

        if (visit (chunk) == AfterChunk::stop)
            break;

        const auto next = chunk.body + chunk.size + (chunk.size & 1);

        if (next > formEnd && next > fileSize)
            return "its " + idText (chunk.header) + " chunk at byte " + juce::String (at) + " declares " + juce::String (chunk.size)
                   + " bytes, past the end of the file (" + juce::String (fileSize) + " bytes)";

        at = next;
    }

    return {};
}

/** An 80-bit IEEE extended number, as AIFF stores its sample rate; NaN when not finite. */
double fromExtended (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    const auto exponent = ((b[0] & 0x7f) << 8) | b[1];
    juce::uint64 mantissa = 0;

    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | b[i];

    if (exponent == 0x7fff)
        return std::nan ("");

    const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (b[0] & 0x80) != 0 ? -value : value;
}

/** Says what a file that is no WAV or AIFF seems to be. */
juce::String describeOtherFile (const char* header, int length)
{
    const auto* b = reinterpret_cast<const unsigned char*> (header);

    if (length <= 0)
        return "it is empty";

    if (length >= 4 && isId (header, "fLaC"))
        return "it is a FLAC file";

    if (length >= 4 && isId (header, "OggS"))
        return "it is an Ogg file";

    if (length >= 4 && isId (header, "caff"))
        return "it is a Core Audio file";

    if (length >= 4 && isId (header, ".snd"))
        return "it is an AU file";

    if ((length >= 3 && std::memcmp (header, "ID3", 3) == 0) || (length >= 2 && b[0] == 0xff && (b[1] & 0xe0) == 0xe0))
        return "it is an MP3 file";

    if (length >= 12 && (isId (header, "RIFF") || isId (header, "RF64")))
        return "it is a RIFF file of type " + idText (header + 8);

    if (length >= 12 && isId (header, "FORM"))
        return "it is an IFF file of type " + idText (header + 8);

    return "it begins with the bytes " + juce::String::toHexString (b, juce::jmin (length, 8), 1);
}

/** Names a WAV encoding this tool does not read. */
juce::String describeUnreadableEncoding (int formatTag, int bitsPerSample)
{
    switch (formatTag)
    {
        case 1:
            return "a " + juce::String (bitsPerSample) + "-bit PCM WAV";
        case 2:
            return "a Microsoft ADPCM WAV";
        case 3:
            return "a " + juce::String (bitsPerSample) + "-bit float WAV";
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

    return "a WAV in encoding 0x" + juce::String::toHexString (formatTag).paddedLeft ('0', 4);
}

void checkChannelsAndRate (const juce::String& name, int numChannels, double sampleRate)
{
    if (numChannels <= 0 || ! (sampleRate > 0.0))
        fail (name + " holds no audio");

    if (numChannels > maxChannels)
        fail (name + " has " + juce::String (numChannels) + " channels; this tool reads at most " + juce::String (maxChannels));
}

/** The frames to read of a data chunk: those both declared and held, or all those held when
    the declared size is a placeholder (a stream's header, written before the audio was). */
void countFrames (AudioFileLayout& layout, juce::int64 declaredBytes, bool isPlaceholder, juce::int64 fileSize)
{
    const auto bytesPerFrame = layout.bytesPerFrame();
    const auto available = juce::jmax ((juce::int64) 0, fileSize - layout.dataStart);
    layout.declaredFrames = isPlaceholder ? 0 : declaredBytes / bytesPerFrame;
    layout.heldFrames = (isPlaceholder ? available : juce::jmin (available, declaredBytes)) / bytesPerFrame;
    layout.frames = juce::jmin (layout.heldFrames, isPlaceholder ? layout.heldFrames : layout.declaredFrames);
}

bool isWav (const char* header, int length)
{
    return length >= 12 && (isId (header, "RIFF") || isId (header, "RF64")) && isId (header + 8, "WAVE");
}

bool isAiff (const char* header, int length)
{
    return length >= 12 && isId (header, "FORM") && (isId (header + 8, "AIFF") || isId (header + 8, "AIFC"));
}

/** What a WAV's chunks say, gathered as they are walked. */
struct WavChunks
{
    bool isRf64 = false, formSizeKnown = false;
    juce::int64 formEnd = 0, fileSize = 0;
    int formatTag = -1, numChannels = 0, bitsPerSample = 0;
    juce::uint32 sampleRate = 0;
    juce::int64 dataStart = -1, dataBytes = 0, ds64DataBytes = -1;
    bool dataIsPlaceholder = false;

    AfterChunk take (juce::InputStream& in, const juce::String& name, Chunk& chunk);
};

AfterChunk WavChunks::take (juce::InputStream& in, const juce::String& name, Chunk& chunk)
{
    const auto* id = chunk.header;

    if (isRf64 && isId (id, "ds64") && chunk.size >= 24)
    {
        char sizes[24];

        if (readAt (in, chunk.body, sizes, 24))
        {
            const auto formSize = (juce::int64) (littleEndian64 (sizes) & 0x7fffffffffffffffull);
            ds64DataBytes = (juce::int64) (littleEndian64 (sizes + 8) & 0x7fffffffffffffffull);
            formSizeKnown = formSize >= 4;
            formEnd = formSizeKnown ? juce::jmin (8 + formSize, fileSize) : fileSize;
        }
    }
    else if (isId (id, "fmt "))
    {
        char format[40] {};

        if (chunk.size < 16 || ! readAt (in, chunk.body, format, (int) juce::jmin (chunk.size, (juce::int64) 40)))
            fail (name + " is a WAV whose fmt chunk is cut short (" + juce::String (chunk.size) + " bytes)");

        formatTag = (int) littleEndian16 (format);
        numChannels = (int) littleEndian16 (format + 2);
        sampleRate = littleEndian32 (format + 4);
        bitsPerSample = (int) littleEndian16 (format + 14);

        // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID begins with the tag.
        if (formatTag == 0xfffe && chunk.size >= 26)
            formatTag = (int) littleEndian16 (format + 24);
    }
    else if (isId (id, "data") && dataStart < 0)
    {
        dataStart = chunk.body;

        if (isRf64 && chunk.size == 0xffffffff && ds64DataBytes >= 0)
            chunk.size = ds64DataBytes;

        dataBytes = chunk.size;

        // An empty data chunk is a placeholder only where nothing can follow it.
        dataIsPlaceholder = chunk.size == 0 && (! formSizeKnown || formEnd <= chunk.body);

        // Either way the audio runs to the end of the file: no chunk can follow.
        if (dataIsPlaceholder || chunk.body + chunk.size > fileSize)
            return AfterChunk::stop;
    }

    return AfterChunk::carryOn;
}

AudioFileLayout readWav (juce::InputStream& in, const juce::String& name, const char* header, juce::int64 fileSize)
{
    WavChunks wav;
    wav.isRf64 = isId (header, "RF64");
    wav.fileSize = fileSize;
    const auto riffSize = (juce::int64) littleEndian32 (header + 4);

    // A form size too small to hold even its type, or the largest there is, is a stream's
    // placeholder: the form runs to the end of the file. One larger than the file is a file
    // cut short.
    wav.formSizeKnown = riffSize >= 4 && riffSize != 0xffffffff && ! wav.isRf64;
    wav.formEnd = wav.formSizeKnown ? juce::jmin (8 + riffSize, fileSize) : fileSize;

    const auto stoppedBy = walkChunks (in, wav.formEnd, fileSize, false, [&] (Chunk& chunk) { return wav.take (in, name, chunk); });

    if (wav.dataStart < 0)
    {
        const auto why = stoppedBy.isEmpty() && wav.formEnd < fileSize
                           ? "its RIFF size ends the form at byte " + juce::String (wav.formEnd) + " of " + juce::String (fileSize)
                                 + ", and nothing after that belongs to it"
                           : stoppedBy;

        fail (name + " is a WAV with no data chunk" + (why.isNotEmpty() ? ": " + why : juce::String()));
    }

    if (wav.formatTag < 0)
        fail (name + " is a WAV with no fmt chunk" + (stoppedBy.isNotEmpty() ? ": " + stoppedBy : " before the end of its audio"));

    AudioFileLayout layout;
    layout.kind = wav.isRf64 ? "RF64 WAV" : "WAV";
    layout.numChannels = wav.numChannels;
    layout.sampleRate = wav.sampleRate;
    layout.dataStart = wav.dataStart;

    const auto isPcm = wav.formatTag == 1 && (wav.bitsPerSample == 8 || wav.bitsPerSample == 16 || wav.bitsPerSample == 24 || wav.bitsPerSample == 32);
    const auto isFloat = wav.formatTag == 3 && wav.bitsPerSample == 32;

    if (! isPcm && ! isFloat)
        fail (name + " is " + describeUnreadableEncoding (wav.formatTag, wav.bitsPerSample) + ", which this tool cannot read (" + whatIsRead + ")");

    checkChannelsAndRate (name, wav.numChannels, layout.sampleRate);

    layout.encoding.isFloat = isFloat;
    layout.encoding.isUnsigned = wav.bitsPerSample == 8;
    layout.encoding.bytesPerSample = wav.bitsPerSample / 8;
    countFrames (layout, wav.dataBytes, wav.dataIsPlaceholder, fileSize);
    return layout;
}

/** How an AIFF's samples are stored, from its compression type and sample width. */
SampleEncoding aiffEncodingOf (const juce::String& name, const juce::String& kind, const char* compression, int bitsPerSample)
{
    const auto type = juce::String (compression, 4);
    SampleEncoding encoding;
    encoding.isBigEndian = type != "sowt";

    if (type == "fl32" || type == "FL32")
    {
        if (bitsPerSample != 32 && bitsPerSample != 0)
            fail (name + " is an AIFF-C of float samples declared " + juce::String (bitsPerSample) + "-bit wide, which this tool cannot read (" + whatIsRead + ")");

        encoding.isFloat = true;
        encoding.bytesPerSample = 4;
    }
    else if (type == "NONE" || type == "twos" || type == "sowt" || type == "in24" || type == "in32" || type == "raw ")
    {
        // Fewer bits than a whole number of bytes are stored in the bytes around them, from the top.
        if (bitsPerSample < 1 || bitsPerSample > 32)
            fail (name + " is an " + kind + " of " + juce::String (bitsPerSample) + "-bit samples, which this tool cannot read (" + whatIsRead + ")");

        encoding.bytesPerSample = (bitsPerSample + 7) / 8;
        encoding.isUnsigned = type == "raw ";
    }
    else
    {
        fail (name + " is an AIFF-C compressed as " + idText (compression) + ", which this tool cannot read (" + whatIsRead
              + ", uncompressed or as fl32)");
    }

    return encoding;
}

AudioFileLayout readAiff (juce::InputStream& in, const juce::String& name, const char* header, juce::int64 fileSize)
{
    const auto isAifc = isId (header + 8, "AIFC");
    const auto formSize = (juce::int64) bigEndian32 (header + 4);

    // As in a WAV: a form size too small to hold its type, or the largest there is, is a
    // stream's placeholder, and the form runs to the end of the file.
    const auto formSizeKnown = formSize >= 4 && formSize != 0xffffffff;
    auto formEnd = formSizeKnown ? juce::jmin (8 + formSize, fileSize) : fileSize;

    int numChannels = 0, bitsPerSample = 0;
    juce::int64 declaredFrames = 0, dataStart = -1, dataBytes = 0;
    double sampleRate = 0.0;
    char compression[4] = { 'N', 'O', 'N', 'E' };
    bool hasCommon = false;

    const auto stoppedBy = walkChunks (in, formEnd, fileSize, true, [&] (const Chunk& chunk)
    {
        const auto* id = chunk.header;

        if (isId (id, "COMM"))
        {
            char common[22] {};

            if (chunk.size < (isAifc ? 22 : 18) || ! readAt (in, chunk.body, common, isAifc ? 22 : 18))
                fail (name + " is an AIFF whose COMM chunk is cut short (" + juce::String (chunk.size) + " bytes)");

            numChannels = (int) bigEndian16 (common);
            declaredFrames = (juce::int64) bigEndian32 (common + 2);
            bitsPerSample = (int) bigEndian16 (common + 6);
            sampleRate = fromExtended (common + 8);
            hasCommon = true;

            if (isAifc)
                std::memcpy (compression, common + 18, 4);
        }
        else if (isId (id, "SSND") && dataStart < 0)
        {
            // A stream's header, written before the audio was: an SSND chunk with no room for
            // audio, where nothing can follow it. Its audio runs to the end of the file.
            const auto isPlaceholder = chunk.size <= 8 && (! formSizeKnown || formEnd <= chunk.body + 8);
            char offset[4];

            if ((chunk.size < 8 && ! isPlaceholder) || ! readAt (in, chunk.body, offset, 4))
                fail (name + " is an AIFF whose SSND chunk is cut short (" + juce::String (chunk.size) + " bytes)");

            dataStart = chunk.body + 8 + (juce::int64) bigEndian32 (offset);
            dataBytes = juce::jmax ((juce::int64) 0, (isPlaceholder ? fileSize : chunk.body + chunk.size) - dataStart);

            if (isPlaceholder)
                return AfterChunk::stop;
        }

        return AfterChunk::carryOn;
    });

    const auto kind = isAifc ? juce::String ("AIFF-C") : juce::String ("AIFF");

    if (! hasCommon || dataStart < 0)
        fail (name + " is an " + kind + " with no " + (hasCommon ? "SSND" : "COMM") + " chunk" + (stoppedBy.isNotEmpty() ? ": " + stoppedBy : juce::String()));

    AudioFileLayout layout;
    layout.kind = kind;
    layout.numChannels = numChannels;
    layout.sampleRate = sampleRate;
    layout.dataStart = dataStart;

    layout.encoding = aiffEncodingOf (name, kind, compression, bitsPerSample);

    checkChannelsAndRate (name, numChannels, layout.sampleRate);

    // The frame count is the COMM chunk's, as far as the SSND chunk holds them; a count of 0
    // where the SSND chunk holds audio is a stream's placeholder, and all it holds is read.
    layout.declaredFrames = declaredFrames;
    layout.heldFrames = juce::jmin (dataBytes, juce::jmax ((juce::int64) 0, fileSize - dataStart)) / layout.bytesPerFrame();
    layout.frames = declaredFrames == 0 ? layout.heldFrames : juce::jmin (declaredFrames, layout.heldFrames);
    return layout;
}
} // namespace

void checkAudioFileSignature (const char* header, int length, const juce::String& name)
{
    if (! isWav (header, length) && ! isAiff (header, length))
        fail (name + " is not an audio file this tool reads (WAV, RF64, AIFF or AIFF-C): " + describeOtherFile (header, juce::jmax (0, length)));
}

AudioFileLayout readAudioFileLayout (juce::InputStream& in, const juce::String& name)
{
    const auto fileSize = in.getTotalLength();
    char header[12] {};
    const auto length = in.read (header, 12);
    checkAudioFileSignature (header, length, name);

    return isWav (header, length) ? readWav (in, name, header, fileSize) : readAiff (in, name, header, fileSize);
}
} // namespace zr7
