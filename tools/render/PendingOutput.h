#pragma once

#include "CheckedFileStream.h"

#include "files/FileReplacement.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zr7
{
/** An output written to a temporary file and put in place only once every output of the
    run is complete: all of them, or none.

    A regular file (or a name not yet taken) gets its temporary beside it, which is synced to
    the disk, given the mode and owner of the file it replaces and renamed over it; a
    symbolic link keeps being a link and the file it points to is replaced. A file with other
    hard links, or one whose owner the tool could not give the new file, is refused before
    any work: replacing it would split the links or change its owner. Anything else that
    exists already, a named pipe or a device such as /dev/stdout (NUL on Windows), is never
    replaced: the finished file is copied through it. */
class PendingOutput
{
public:
    /** Checks that the file can be written where it is named and creates its temporary;
        `what` names it in errors. */
    PendingOutput (const juce::File& file, const juce::String& what);

    /** Removes the temporary, unless it has taken the output's place. */
    ~PendingOutput();

    PendingOutput (const PendingOutput&) = delete;
    PendingOutput& operator= (const PendingOutput&) = delete;

    /** Whether the output goes to this process's standard output. */
    bool isStandardOutput() const { return target == Target::standardOutput; }

    /** A stream onto the temporary file, from its start. */
    std::unique_ptr<CheckedFileStream> createStream() const;

    /** Flushes the stream to the disk and closes it, failing with the reason when any
        write to it went wrong, now or while it was buffered. */
    void finish (std::unique_ptr<CheckedFileStream> stream) const;

    /** Writes the whole of the data as the output, and finishes it. */
    void writeAll (const void* data, std::size_t size) const;

    /** Fails with "cannot write WHAT NAME: REASON". */
    [[noreturn]] void failWriting (const juce::String& reason) const;

    /** Puts every output in place, or, when one of them can't be, fails with none replaced
        but those written through a pipe or device (which come first: a reader that went
        away leaves every file as it was). A rename that fails undoes those before it, with
        the second names the replaced files were given (where the file system has hard
        links; on Windows they are not undone). */
    static void commitAll (const std::vector<PendingOutput*>& outputs);

private:
    enum class Target
    {
        regularFile,
        pipeOrDevice,
        standardOutput
    };

    void giveModeAndOwner() const;
    void copyThrough (int destination) const;
    void replaceDestination();

    // What undoes a replacement when another output's fails (POSIX).
    void keepEarlierFile();
    void restoreEarlierFile();
    void forgetEarlierFile();

    juce::File named;
    juce::File destination; // the file to replace, links followed
    juce::File temporary;
    juce::File earlier; // a second name of the file replaced, until all are
    juce::String what;
    Target target = Target::regularFile;
    int interruptSlot = -1;
    bool committed = false;

   #if ! JUCE_WINDOWS
    // What the replaced file had: a new one gets the mode files are created with.
    std::optional<files::KeptAttributes> kept;
   #endif
};
} // namespace zr7
