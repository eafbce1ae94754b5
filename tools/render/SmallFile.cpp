/*
 * Reads a small file whole, in chunks of 64 KiB, and stops once one byte past the kind's limit has
 * arrived. Unreadable, unopenable, failing or oversized input each fails the run with a message
 * naming the file.
 */
#include "SmallFile.h"

#include "FileIdentity.h"
#include "RenderError.h"

namespace zr7
{
juce::MemoryBlock readSmallFile (const juce::File& file, const SmallFileKind& kind)
{
    const auto name = file.getFullPathName();
    const auto failurePrefix = "cannot read " + juce::String (kind.noun) + " " + name + ": ";

    if (const auto why = whyUnreadable (file); why.isNotEmpty())
        fail (failurePrefix + why);

    juce::FileInputStream in (file);

    if (! in.openedOk())
        fail (failurePrefix + in.getStatus().getErrorMessage());

    juce::MemoryBlock bytes;
    constexpr std::size_t chunkBytes = 65536;
    juce::HeapBlock<char> chunk (chunkBytes);

    while (bytes.getSize() <= kind.limit)
    {
        // Each read asks for at most the limit plus one, less what is held: with a limit of 100
        // and 100 bytes held, one byte is asked for, and if it arrives the file is too large.
        const auto wanted = juce::jmin (chunkBytes, kind.limit + 1 - bytes.getSize());
        const auto got = in.read (chunk.get(), (int) wanted);

        // A read error ends the loop here too; the status check below tells it apart from the end
        // of input.
        if (got <= 0)
            break;

        bytes.append (chunk.get(), (std::size_t) got);
    }

    if (in.getStatus().failed())
        fail (failurePrefix + in.getStatus().getErrorMessage());

    if (bytes.getSize() > kind.limit)
        fail (name + " is not " + kind.asWhat + ": it is larger than " + kind.limitText);

    return bytes;
}
} // namespace zr7
