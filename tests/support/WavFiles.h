#pragma once

// WAV files as the tests read and write them, without the framework: a reader of 32-bit float
// (plain or extensible) and 16-bit files, a writer of 32-bit float ones, and the chunks to
// build any other WAV byte by byte, headers that lie included. Shared by the LV2 tests,
// zr7-audacity-probe and the tests of zr7-render.

#include "ByteOrder.h"
#include "FileBytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zr7::wav
{
/** Interleaved audio as read from or written to a WAV file, with the encoding it had. */
struct Audio
{
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 32;
    bool isFloat = true;
    std::vector<float> samples;

    size_t frames() const { return channels > 0 ? samples.size() / (size_t) channels : 0; }
    float at (size_t frame, int channel) const { return samples[frame * (size_t) channels + (size_t) channel]; }
};

/** A chunk: its ID, the size it declares (its body's unless told), its body, and the
    padding byte an odd body takes. */
inline std::string riffChunk (const std::string& id, const std::string& body, std::optional<std::uint32_t> declared = std::nullopt)
{
    std::string out = id;
    bytes::appendLittleEndian (out, declared.value_or ((std::uint32_t) body.size()), 4);
    out += body;

    if (body.size() % 2 == 1)
        out.push_back ('\0');

    return out;
}

/** The body of a plain format chunk. */
inline std::string formatBody (int tag, int channels, std::uint32_t sampleRate, int bits)
{
    std::string out;
    bytes::appendLittleEndian (out, (std::uint32_t) tag, 2);
    bytes::appendLittleEndian (out, (std::uint32_t) channels, 2);
    bytes::appendLittleEndian (out, sampleRate, 4);
    bytes::appendLittleEndian (out, sampleRate * (std::uint32_t) (channels * bits / 8), 4);
    bytes::appendLittleEndian (out, (std::uint32_t) std::max (1, channels * bits / 8), 2);
    bytes::appendLittleEndian (out, (std::uint32_t) bits, 2);
    return out;
}

/** A RIFF WAVE form around the chunks, declaring their size unless told another. */
inline std::string riffForm (const std::string& chunks, std::optional<std::uint32_t> declared = std::nullopt, const char* kind = "RIFF")
{
    std::string out = kind;
    bytes::appendLittleEndian (out, declared.value_or ((std::uint32_t) (4 + chunks.size())), 4);
    return out + "WAVE" + chunks;
}

/** A WAV whose header says what it is told to, whatever the data that follows. */
inline std::string wavBytes (int formatTag, int channels, std::uint32_t sampleRate, int bits, std::uint32_t declaredDataBytes, const std::string& data)
{
    std::string dataHeader = "data";
    bytes::appendLittleEndian (dataHeader, declaredDataBytes, 4);
    const auto formSize = declaredDataBytes >= 0x7ffff000u ? declaredDataBytes : 36 + declaredDataBytes;
    return riffForm (riffChunk ("fmt ", formatBody (formatTag, channels, sampleRate, bits)) + dataHeader, formSize) + data;
}

/** A WAV of 32-bit float samples with a plain format chunk. */
inline std::string floatWavBytes (const Audio& audio)
{
    return riffForm (riffChunk ("fmt ", formatBody (3, audio.channels, (std::uint32_t) audio.sampleRate, 32))
                     + riffChunk ("data", bytes::floatBytes (audio.samples)));
}

/** A WAV of 32-bit float samples (plain or extensible), or of 16-bit integers. Every whole
    sample of the data chunk is read, even those of an unfinished last frame. */
inline Audio readWav (const std::string& path)
{
    const auto file = files::readFileIfAny (path);

    if (! file)
        throw std::runtime_error ("cannot read " + path);

    const auto& data = *file;

    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        throw std::runtime_error (path + " is not a WAV file");

    Audio audio;
    audio.bitsPerSample = 0;
    audio.isFloat = false;

    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) bytes::readLittleEndian (data, at + 4, 4);
        const auto body = at + 8;
        const auto available = std::min (size, data.size() - body);

        if (id == "fmt " && available >= 16)
        {
            auto format = bytes::readLittleEndian (data, body, 2);
            audio.channels = (int) bytes::readLittleEndian (data, body + 2, 2);
            audio.sampleRate = (int) bytes::readLittleEndian (data, body + 4, 4);
            audio.bitsPerSample = (int) bytes::readLittleEndian (data, body + 14, 2);

            if (format == 0xfffe && available >= 26)
                format = bytes::readLittleEndian (data, body + 24, 2); // the sub-format's first field

            audio.isFloat = format == 3;

            if (! ((audio.isFloat && audio.bitsPerSample == 32) || (format == 1 && audio.bitsPerSample == 16)))
                throw std::runtime_error (path + ": only 32-bit float or 16-bit WAV files are read");
        }
        else if (id == "data")
        {
            if (audio.channels <= 0)
                throw std::runtime_error (path + ": no format before the audio");

            const auto bytesPerSample = (size_t) audio.bitsPerSample / 8;
            audio.samples.resize (available / bytesPerSample);

            for (size_t i = 0; i < audio.samples.size(); ++i)
            {
                if (audio.isFloat)
                {
                    const auto word = bytes::readLittleEndian (data, body + 4 * i, 4);
                    std::memcpy (&audio.samples[i], &word, sizeof (float));
                }
                else
                {
                    const auto word = (std::int16_t) bytes::readLittleEndian (data, body + 2 * i, 2);
                    audio.samples[i] = (float) word / 32768.0f;
                }
            }

            return audio;
        }

        at = body + size + (size & 1);
    }

    throw std::runtime_error (path + ": no audio");
}

/** A WAV that must hold 32-bit float samples, as everything zr7-render writes does. */
inline Audio readFloatWav (const std::string& path)
{
    auto audio = readWav (path);

    if (! audio.isFloat)
        throw std::runtime_error (path + " holds " + std::to_string (audio.bitsPerSample) + "-bit integers, not float");

    return audio;
}

inline void writeWav (const std::string& path, const Audio& audio)
{
    if (! files::writeFile (path, floatWavBytes (audio)))
        throw std::runtime_error ("cannot write " + path);
}

/** Interleaved samples as a 32-bit float WAV. */
inline void writeWav (const std::string& path, int channels, int sampleRate, std::vector<float> samples)
{
    Audio audio;
    audio.channels = channels;
    audio.sampleRate = sampleRate;
    audio.samples = std::move (samples);
    writeWav (path, audio);
}
} // namespace zr7::wav
