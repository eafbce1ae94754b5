#pragma once

// PNG files read with zlib alone, so that a test's check of an image shares nothing with the
// framework that wrote it.

#include "ByteOrder.h"
#include "FileBytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace zr7::png
{
/** Width and height from a PNG's header chunk; zeros when the bytes are no PNG. */
inline std::pair<std::uint32_t, std::uint32_t> sizeOf (const std::string& data)
{
    if (data.size() < 24 || data.compare (0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare (12, 4, "IHDR") != 0)
        return { 0, 0 };

    return { (std::uint32_t) bytes::readBigEndian (data, 16, 4), (std::uint32_t) bytes::readBigEndian (data, 20, 4) };
}

inline std::pair<std::uint32_t, std::uint32_t> pngSize (const std::string& path)
{
    return sizeOf (files::readFile (path));
}

/** The pixels of an 8-bit RGB or RGBA PNG as 0xAARRGGBB; empty when the file is anything else. */
inline std::vector<std::uint32_t> pngPixels (const std::string& path)
{
    const auto data = files::readFile (path);
    const auto [width, height] = sizeOf (data);

    if (width == 0 || height == 0 || data.size() < 33 || data[24] != 8 || (data[25] != 2 && data[25] != 6) || data[28] != 0)
        return {};

    std::string compressed;

    for (size_t at = 8; at + 8 <= data.size();)
    {
        const auto length = (size_t) bytes::readBigEndian (data, at, 4);

        if (data.compare (at + 4, 4, "IDAT") == 0)
            compressed += data.substr (at + 8, length);

        at += 12 + length;
    }

    const size_t channels = data[25] == 6 ? 4 : 3, stride = width * channels;
    std::vector<unsigned char> raw ((stride + 1) * height);
    auto rawSize = (uLongf) raw.size();

    if (uncompress (raw.data(), &rawSize, reinterpret_cast<const Bytef*> (compressed.data()), (uLong) compressed.size()) != Z_OK
        || rawSize != raw.size())
        return {};

    // Undo the per-row filters (none, sub, up, average, Paeth).
    std::vector<unsigned char> image (stride * height), previous (stride, 0);

    for (size_t y = 0; y < height; ++y)
    {
        const auto filter = raw[y * (stride + 1)];
        const auto* in = &raw[y * (stride + 1) + 1];
        auto* out = &image[y * stride];

        for (size_t i = 0; i < stride; ++i)
        {
            const int left = i >= channels ? out[i - channels] : 0, up = previous[i], upLeft = i >= channels ? previous[i - channels] : 0;
            const int p = left + up - upLeft, pa = std::abs (p - left), pb = std::abs (p - up), pc = std::abs (p - upLeft);
            const int paeth = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
            const int predictors[] = { 0, left, up, (left + up) / 2, paeth };
            out[i] = (unsigned char) (in[i] + (filter < 5 ? predictors[filter] : 0));
        }

        std::copy (out, out + stride, previous.begin());
    }

    std::vector<std::uint32_t> pixels (width * height);

    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const auto* p = &image[i * channels];
        pixels[i] = ((channels == 4 ? (std::uint32_t) p[3] : 0xffu) << 24) | ((std::uint32_t) p[0] << 16) | ((std::uint32_t) p[1] << 8) | p[2];
    }

    return pixels;
}
} // namespace zr7::png
