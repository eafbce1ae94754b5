#include "XmlTextChecks.h"

#include <algorithm>
#include <cstring>

namespace zr7
{
bool isStrictUtf8 (const char* text, std::size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* const end = p + numBytes;

    const auto isContinuation = [] (unsigned char byte) { return (byte & 0xc0) == 0x80; };

    while (p < end)
    {
        const auto lead = *p;

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        // The lead byte says how many continuation bytes follow, and the second byte's range
        // is narrowed where the lead alone would allow an overlong form, a surrogate or a
        // code point above U+10FFFF.
        int following;
        unsigned char secondLow = 0x80, secondHigh = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)       following = 1;
        else if (lead == 0xe0)                  { following = 2; secondLow = 0xa0; }
        else if (lead == 0xed)                  { following = 2; secondHigh = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef)  following = 2;
        else if (lead == 0xf0)                  { following = 3; secondLow = 0x90; }
        else if (lead == 0xf4)                  { following = 3; secondHigh = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3)  following = 3;
        else                                    return false; // 80-C1 and F5-FF never lead

        if (end - p <= following || p[1] < secondLow || p[1] > secondHigh)
            return false;

        for (int i = 2; i <= following; ++i)
            if (! isContinuation (p[i]))
                return false;

        p += following + 1;
    }

    return true;
}

namespace
{
/** Just past the first `terminator` at or after `p`, or `end` when none comes. */
const char* skipPast (const char* p, const char* end, const char* terminator) noexcept
{
    const auto length = (std::ptrdiff_t) std::strlen (terminator);

    for (; end - p >= length; ++p)
        if (std::memcmp (p, terminator, (std::size_t) length) == 0)
            return p + length;

    return end;
}

/** Just past a processing instruction, comment, CDATA section or declaration opening at `p`.
    Each ends where the framework's parser ends it: the search for its terminator starts after
    its opener, so "<!-->" and "<?>" open a comment and an instruction, not close them. */
const char* skipMarkup (const char* p, const char* end) noexcept
{
    if (p[1] == '?')
        return skipPast (p + 2, end, "?>");

    if (end - p >= 4 && std::memcmp (p, "<!--", 4) == 0)
        return skipPast (p + 4, end, "-->");

    if (end - p >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)
        return skipPast (p + 9, end, "]]>");

    return skipPast (p + 2, end, ">");
}

/** Just past the '>' that ends the opening tag at `p` (quoted values may hold one), or at the
    text's end; `empty` says whether it closes itself ("/>"). */
const char* skipOpeningTag (const char* p, const char* end, bool& empty) noexcept
{
    char quote = 0;
    auto previous = *p++;

    for (; p < end && *p != 0; previous = *p++)
    {
        if (quote != 0)                   { if (*p == quote) quote = 0; }
        else if (*p == '"' || *p == '\'') quote = *p;
        else if (*p == '>')               break;
    }

    empty = previous == '/';
    return p < end ? p + 1 : p;
}
} // namespace

int xmlNestingDepth (const char* text, std::size_t numBytes, int limit) noexcept
{
    const auto* const end = text + numBytes;
    int depth = 0, deepest = 0;

    for (const auto* p = text; p < end && *p != 0;)
    {
        const auto next = p + 1 < end ? p[1] : 0;

        if (*p != '<')
        {
            ++p;
        }
        else if (next == '?' || next == '!')
        {
            p = skipMarkup (p, end);
        }
        else if (next == '/')
        {
            // A closing tag ends at its first '>', quotes or not, as the framework's parser reads it.
            p = skipPast (p, end, ">");
            --depth;
        }
        else
        {
            // An empty element is a level too, but leaves none open behind it.
            bool empty = false;
            p = skipOpeningTag (p, end, empty);
            deepest = std::max (deepest, depth + 1);

            if (! empty)
                ++depth;

            if (deepest > limit)
                return deepest;
        }
    }

    return deepest;
}
} // namespace zr7
