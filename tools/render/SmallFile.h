#pragma once

#include <juce_core/juce_core.h>

namespace zr7
{
/** What a small file the tool reads whole is called in its errors, and how large it may be. */
struct SmallFileKind
{
    const char* noun;        // "cannot read NOUN NAME: ..."
    const char* asWhat;      // "NAME is not ASWHAT: it is larger than ..."
    std::size_t limit;       // bytes
    const char* limitText;   // the limit as a message says it
};

/** The whole of a small file (a parameter file, a saved state), from whatever its name opens:
    a file, a pipe, a device or standard input. No size asked beforehand tells what a pipe or a
    device holds, so at most one byte more than the limit is ever read; one more than the
    limit fails the run with one line naming the limit. */
juce::MemoryBlock readSmallFile (const juce::File& file, const SmallFileKind& kind);
} // namespace zr7
