#pragma once

// The framework's own base64 form of a block, written and read without the framework: the
// byte count, a dot, then six bits a character taken from the lowest bit up, in its own
// alphabet.

#include <string>
#include <string_view>

namespace zr7
{
inline constexpr std::string_view frameworkBase64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

inline std::string frameworkBase64 (const std::string& bytes)
{
    std::string out = std::to_string (bytes.size()) + ".";

    for (size_t character = 0; character < (bytes.size() * 8 + 5) / 6; ++character)
    {
        unsigned value = 0;

        for (size_t bit = 0; bit < 6; ++bit)
        {
            const auto at = character * 6 + bit;

            if (at / 8 < bytes.size() && (((unsigned char) bytes[at / 8] >> (at % 8)) & 1) != 0)
                value |= 1u << bit;
        }

        out += frameworkBase64Alphabet[value];
    }

    return out;
}

/** False when the text is not in that form. */
inline bool decodeFrameworkBase64 (const std::string& text, std::string& bytes)
{
    const auto dot = text.find ('.');

    if (dot == std::string::npos || dot == 0 || dot > 6 || text.find_first_not_of ("0123456789") != dot)
        return false;

    bytes.assign (std::stoul (text.substr (0, dot)), '\0');
    std::size_t bit = 0;

    for (auto i = dot + 1; i < text.size(); ++i, bit += 6)
    {
        const auto value = frameworkBase64Alphabet.find (text[i]);

        if (value == std::string_view::npos)
            return false;

        for (std::size_t b = 0; b < 6 && (bit + b) / 8 < bytes.size(); ++b)
            if ((value >> b) & 1)
                bytes[(bit + b) / 8] = (char) (bytes[(bit + b) / 8] | (1 << ((bit + b) % 8)));
    }

    return bit >= bytes.size() * 8;
}
} // namespace zr7
