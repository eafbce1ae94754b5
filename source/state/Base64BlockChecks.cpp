/*
 * Checks the framework's base64 text before its decoder allocates: a bounded decimal count, a dot,
 * then exactly the characters that count needs, all from the alphabet.
 */
#include "Base64BlockChecks.h"

#include <cstring>

namespace zr7
{
bool isFrameworkBase64Block (const char* text, std::size_t numBytes, std::size_t maxBytes) noexcept
{
    static constexpr char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    const auto* p = text;
    const auto* const end = text + numBytes;

    if (p == end || *p < '0' || *p > '9')
        return false;

    std::size_t declaredBytes = 0;

    for (; p < end && *p >= '0' && *p <= '9'; ++p)
    {
        declaredBytes = declaredBytes * 10 + (std::size_t) (*p - '0');

        // Checked after each digit, so the running count stays bounded and cannot wrap.
        if (declaredBytes > maxBytes)
            return false;
    }

    if (p == end || *p++ != '.')
        return false;

    // Six bits a character, rounded up: 10 bytes are 80 bits, and (80 + 5) / 6 gives 14
    // characters.
    if ((std::size_t) (end - p) != (declaredBytes * 8 + 5) / 6)
        return false;

    for (; p < end; ++p)
        if (*p == 0 || std::strchr (alphabet, *p) == nullptr)
            return false;

    return true;
}
} // namespace zr7
