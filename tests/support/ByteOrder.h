#pragma once

// Numbers as the bytes of a file, in either order, without the framework: what the test
// programs that build or read WAV, AIFF and PNG files by hand share.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zr7::bytes
{
inline std::uint32_t readLittleEndian (const std::string& data, size_t at, int bytes)
{
    std::uint32_t value = 0;

    for (int i = bytes; --i >= 0;)
        value = (value << 8) | (unsigned char) data[at + (size_t) i];

    return value;
}

inline void appendLittleEndian (std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back ((char) ((value >> (8 * i)) & 0xff));
}

inline std::uint64_t readBigEndian (const std::string& data, size_t at, int bytes)
{
    std::uint64_t value = 0;

    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | (unsigned char) data[at + (size_t) i];

    return value;
}

inline std::string bigEndianBytes (std::uint64_t value, int bytes)
{
    std::string out;

    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back ((char) ((value >> shift) & 0xff));

    return out;
}

/** Samples as 32-bit little-endian floats, the way a float WAV holds them. */
inline std::string floatBytes (const std::vector<float>& samples)
{
    std::string out;

    for (const auto sample : samples)
    {
        std::uint32_t word = 0;
        std::memcpy (&word, &sample, sizeof (float));
        appendLittleEndian (out, word, 4);
    }

    return out;
}
} // namespace zr7::bytes
