#pragma once

#include <cstddef>

/** The framework writes a memory block as text in its own base64 form: the byte count in
    decimal, a dot, then six bits a character from its own alphabet. Its decoder allocates
    whatever count it finds before reading a single character, so a count from outside
    ("-1", "4000000000", twenty digits) ends the program with std::bad_alloc. */
namespace zr7
{
/** Whether the text is that form for at most maxBytes bytes, as the framework's encoder
    writes it: decimal digits alone, a dot, then exactly as many characters of its alphabet as
    that many bytes need. Checked before the framework's decoder sees the text. */
bool isFrameworkBase64Block (const char* text, std::size_t numBytes, std::size_t maxBytes) noexcept;
} // namespace zr7
