#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

/** How the framework frames a plug-in's state: the magic number "VC2!", the text's length,
    both 32-bit little-endian, then the UTF-8 text and a zero byte. The processor's state, the
    host document zr7-render reads and every crafted state in the tests are framed this way.
    Framework-free, so that any program can unframe a state. */
namespace zr7
{
constexpr std::uint32_t stateBlobMagic = 0x21324356;
constexpr std::size_t stateBlobHeaderBytes = 8;

inline std::uint32_t littleEndianWordAt (const unsigned char* bytes) noexcept
{
    return (std::uint32_t) bytes[0] | (std::uint32_t) bytes[1] << 8 | (std::uint32_t) bytes[2] << 16 | (std::uint32_t) bytes[3] << 24;
}

/** The text as the framework's reader takes it: as long as the length says, cut to the bytes
    present, without the zeros that may end it (a zero earlier on hides the rest from the
    reader: the text keeps it, for the guards to refuse). Nothing when the bytes are no state:
    too short, another magic number, or a length that is not positive. */
inline std::optional<std::string_view> textOfStateBlob (const void* data, std::size_t size) noexcept
{
    const auto* const bytes = static_cast<const unsigned char*> (data);

    if (bytes == nullptr || size <= stateBlobHeaderBytes || littleEndianWordAt (bytes) != stateBlobMagic)
        return std::nullopt;

    const auto declared = (std::int32_t) littleEndianWordAt (bytes + 4);

    if (declared <= 0)
        return std::nullopt;

    std::string_view text (reinterpret_cast<const char*> (bytes + stateBlobHeaderBytes),
                           std::min (size - stateBlobHeaderBytes, (std::size_t) declared));

    while (! text.empty() && text.back() == '\0')
        text.remove_suffix (1);

    return text;
}
} // namespace zr7
