/*
 * Reads a WAV file whole into memory, walks its RIFF chunks from byte 12, takes the channel count,
 * rate and sample width from the "fmt " chunk and decodes the first "data" chunk into interleaved
 * floats. Writing builds a fixed 44-byte header for 32-bit float samples. The two little-endian
 * helpers pack and unpack every multi-byte field in both directions. A "fmt " chunk must come
 * before "data", or reading throws.
 */
#pragma once

// WAV files as the format tests read and write them, without the framework: a reader of 32-bit
// float (plain or extensible) and 16-bit files, and a writer of 32-bit float ones. Shared by
// zr7-lv2host and zr7-audacity-probe.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zr7::wav
{
/** Interleaved 32-bit float audio, as read from or written to a WAV file. */
struct Audio
{
    int channels = 0;
    std::uint32_t sampleRate = 0;
    std::vector<float> samples;

    // Integer division: zero channels gives 0 frames rather than a division by zero.
    size_t frames() const { return channels > 0 ? samples.size() / (size_t) channels : 0; }
};

inline std::uint32_t readLittleEndian (const std::string& data, size_t at, int bytes)
{
    std::uint32_t value = 0;

    // Takes bytes from the highest address down, shifting each in, so the byte at `at` ends
    // lowest: 0x10 0x27 gives 0x2710 = 10000. The caller keeps at + bytes within the data.
    for (int i = bytes; --i >= 0;)
        value = (value << 8) | (unsigned char) data[at + (size_t) i];

    return value;
}

inline void appendLittleEndian (std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
}

/** A WAV of 32-bit float samples (plain or extensible), or of 16-bit integers. */
inline Audio readWav (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        throw std::runtime_error ("cannot read " + path);

    const std::string data { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };

    if (data.size() < 12 || data.compare (0, 4, "RIFF") != 0 || data.compare (8, 4, "WAVE") != 0)
        throw std::runtime_error (path + " is not a WAV file");

    Audio audio;
    int bits = 0;
    bool isFloat = false;

    // A chunk needs its 8-byte header (id and size) inside the file to be read.
    for (size_t at = 12; at + 8 <= data.size();)
    {
        const auto id = data.substr (at, 4);
        const auto size = (size_t) readLittleEndian (data, at + 4, 4);
        const auto body = at + 8;
        // Clamps a declared size that runs past the file's end, so a truncated chunk yields only
        // the bytes present.
        const auto available = std::min (size, data.size() - body);

        if (id == "fmt " && available >= 16)
        {
            auto format = readLittleEndian (data, body, 2);
            audio.channels = (int) readLittleEndian (data, body + 2, 2);
            audio.sampleRate = readLittleEndian (data, body + 4, 4);
            bits = (int) readLittleEndian (data, body + 14, 2);

            // 0xfffe marks the extensible form; the two bytes at offset 24 hold the format code,
            // which needs 26 bytes of body.
            if (format == 0xfffe && available >= 26)
                format = readLittleEndian (data, body + 24, 2); // the sub-format's first field

            isFloat = format == 3;

            if (! ((isFloat && bits == 32) || (format == 1 && bits == 16)))
                throw std::runtime_error (path + ": only 32-bit float or 16-bit WAV files are read");
        }
        else if (id == "data")
        {
            if (audio.channels <= 0)
                throw std::runtime_error (path + ": no format before the audio");

            const auto bytesPerSample = (size_t) bits / 8;
            const auto count = available / bytesPerSample;
            // Trims to whole frames: 7 samples in 2 channels keep 6.
            audio.samples.resize (count - count % (size_t) audio.channels);

            for (size_t i = 0; i < audio.samples.size(); ++i)
            {
                if (isFloat)
                {
                    const auto word = readLittleEndian (data, body + 4 * i, 4);
                    std::memcpy (&audio.samples[i], &word, sizeof (float));
                }
                else
                {
                    const auto word = (std::int16_t) readLittleEndian (data, body + 2 * i, 2);
                    // Dividing by 32768 maps -32768..32767 onto -1.0 up to just under 1.0.
                    audio.samples[i] = (float) word / 32768.0f;
                }
            }

            return audio;
        }

        // Chunks are padded to even length, so size 5 moves on to body + 6.
        at = body + size + (size & 1);
    }

    throw std::runtime_error (path + ": no audio");
}

inline void writeWav (const std::string& path, const Audio& audio)
{
    const auto dataBytes = (std::uint32_t) (audio.samples.size() * sizeof (float));
    std::string out = "RIFF";
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt chunk (24) and the
    // data header (8) make 36, plus the samples.
    appendLittleEndian (out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    appendLittleEndian (out, 16, 4);
    appendLittleEndian (out, 3, 2); // IEEE float
    appendLittleEndian (out, (std::uint32_t) audio.channels, 2);
    appendLittleEndian (out, audio.sampleRate, 4);
    // Byte rate and block align: 48000 Hz stereo gives 384000 and 8.
    appendLittleEndian (out, audio.sampleRate * (std::uint32_t) audio.channels * 4, 4);
    appendLittleEndian (out, (std::uint32_t) audio.channels * 4, 2);
    appendLittleEndian (out, 32, 2);
    out += "data";
    appendLittleEndian (out, dataBytes, 4);

    for (const auto sample : audio.samples)
    {
        std::uint32_t word = 0;
        // Copies the float's bits unchanged into an integer so they can be written out in
        // little-endian order.
        std::memcpy (&word, &sample, sizeof (float));
        appendLittleEndian (out, word, 4);
    }

    std::ofstream file (path, std::ios::binary);
    file.write (out.data(), (std::streamsize) out.size());

    // A failed open or a failed write leaves the stream failed, so this one check catches either.
    if (! file.flush())
        throw std::runtime_error ("cannot write " + path);
}
} // namespace zr7::wav
