#pragma once

#include "state/StateBlob.h"

#include <cstdint>
#include <string>
#include <string_view>

/** States framed as the framework frames them, for the tests: exactly as it writes them, or
    with any length field, magic number and ending a test wants in their places.
    Framework-free, for the test programs that load no framework. */
namespace zr7
{
/** A state framed with the length field, magic number and ending given. */
inline std::string frameStateBlob (std::string_view text, std::uint32_t declaredLength, std::uint32_t magic = stateBlobMagic,
                                   bool terminated = true)
{
    std::string blob;

    for (const auto word : { magic, declaredLength })
        for (int shift = 0; shift < 32; shift += 8)
            blob += (char) ((word >> shift) & 0xff);

    blob += text;

    if (terminated)
        blob += '\0';

    return blob;
}

/** A state framed exactly as the framework writes it. */
inline std::string frameStateBlob (std::string_view text)
{
    return frameStateBlob (text, (std::uint32_t) text.size());
}
} // namespace zr7
