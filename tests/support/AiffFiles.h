#pragma once

// AIFF and AIFF-C files built byte by byte, without the framework, at 44100 Hz.

#include "ByteOrder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zr7::aiff
{
/** 44100 as the 80-bit float AIFF keeps its rate in: 0xac44 x 2^(0x400e - 16383 - 15). */
inline const std::string rate44100 ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);

/** A chunk as AIFF lays it out: its ID, its body's size big-endian, its body. */
inline std::string chunk (const std::string& id, const std::string& body)
{
    return id + bytes::bigEndianBytes (body.size(), 4) + body;
}

/** The FORM around the chunks, of the kind given ("AIFF" or "AIFC"). */
inline std::string form (const std::string& kind, const std::string& chunks)
{
    const auto body = kind + chunks;
    return "FORM" + bytes::bigEndianBytes (body.size(), 4) + body;
}

/** The common chunk's fields that both kinds share, the rate at 44100 Hz. */
inline std::string commonFields (int channels, size_t frames, int bits)
{
    return bytes::bigEndianBytes ((std::uint64_t) channels, 2) + bytes::bigEndianBytes (frames, 4)
           + bytes::bigEndianBytes ((std::uint64_t) bits, 2) + rate44100;
}

/** Sound data: a zero offset and block size, then the samples' bytes. */
inline std::string soundChunk (const std::string& sampleBytes)
{
    return chunk ("SSND", std::string (8, '\0') + sampleBytes);
}

/** A 16-bit AIFF at 44100 Hz: big-endian samples. */
inline std::string aiffBytes (int channels, const std::vector<std::int16_t>& samples)
{
    std::string sampleBytes;

    for (const auto sample : samples)
        sampleBytes += bytes::bigEndianBytes ((std::uint16_t) sample, 2);

    return form ("AIFF", chunk ("COMM", commonFields (channels, samples.size() / (size_t) channels, 16)) + soundChunk (sampleBytes));
}

/** An AIFF-C file at 44100 Hz: the samples' bytes as given, stored as `compression` says. */
inline std::string aifcBytes (const std::string& compression, int channels, int bits, const std::string& sampleBytes)
{
    const auto frames = sampleBytes.size() / (size_t) (channels * ((bits + 7) / 8));
    const auto common = commonFields (channels, frames, bits) + compression + std::string (2, '\0'); // an empty name
    return form ("AIFC", chunk ("FVER", bytes::bigEndianBytes (0xa2805140, 4)) + chunk ("COMM", common) + soundChunk (sampleBytes));
}
} // namespace zr7::aiff
