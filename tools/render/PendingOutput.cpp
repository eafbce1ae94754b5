/*
 * Writes each output to a temporary file first and puts all of them in place together. The
 * constructor sorts the named path into standard output, a pipe or device, or a regular file. For
 * a regular file it follows links, checks that a new file can be written, and refuses hard-linked
 * files or owners it could not keep, recording the mode and owner to give the new file. Callers
 * fill the temporary through createStream and finish, or writeAll, then one commitAll call
 * delivers every output. The destructor deletes any temporary that never took its place and
 * releases its interrupt slot.
 */
#include "PendingOutput.h"
#include "TemporaryFiles.h"

#include "CheckedFileStream.h"
#include "FileIdentity.h"
#include "InterruptCleanup.h"
#include "RenderError.h"

#include "files/FileReplacement.h"
#include "state/XmlTextChecks.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <io.h>
 #include <windows.h>
#endif

namespace zr7
{
namespace
{
/** Checks that the file can be created where it is named, without creating it. */
void checkWritable (const juce::File& file, const juce::File& destination, const juce::String& what)
{
    // The folder is the one the rename happens in: the parent of the file reached through links,
    // not of the name given.
    const auto folder = destination.getParentDirectory();

    if (destination.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": it is a folder");

    if (! folder.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    // The folder must take a new entry, and a file already there that cannot be written is refused
    // as well.
    if (! folder.hasWriteAccess() || (destination.exists() && ! destination.hasWriteAccess()))
        fail ("cannot write " + what + " " + file.getFullPathName() + ": permission denied");

   #if ! JUCE_WINDOWS
    // Said now rather than once the render is done, when the new file takes its name.
    const auto nameBytes = destination.getFileName().getNumBytesAsUTF8();
    // pathconf gives -1 when there is no limit or it cannot tell, and the check below is then
    // skipped; a 300-byte name in a folder taking 255 fails here.
    const auto longestName = pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);

    if (longestName > 0 && (long) nameBytes > longestName)
        fail ("cannot write " + what + " " + file.getFullPathName() + ": its name is " + juce::String ((juce::int64) nameBytes)
              + " bytes long, and the folder takes names of at most " + juce::String ((juce::int64) longestName));
   #endif
}

// Device and inode together identify one file, whichever paths led to the two stat results.
bool sameFile (const struct stat& a, const struct stat& b)
{
   #if JUCE_WINDOWS
    // Windows' stat has no inodes: every file on a drive would look the same.
    juce::ignoreUnused (a, b);
    return false;
   #else
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
   #endif
}

#if ! JUCE_WINDOWS
/** Whether this process may make a file belong to this user and group. */
bool mayGiveOwner (uid_t owner, gid_t group)
{
    // The superuser may give a file to any user and group.
    if (geteuid() == 0)
        return true;

    // Anyone else can only keep files as their own, so another user's file is refused.
    if (owner != geteuid())
        return false;

    if (group == getegid())
        return true;

    // With a null list, getgroups returns the number of supplementary groups. A failure, or a
    // count that changes between the two calls, makes the answer false.
    const auto count = getgroups (0, nullptr);
    std::vector<gid_t> groups ((std::size_t) juce::jmax (0, count));

    return count > 0 && getgroups (count, groups.data()) == count && std::find (groups.begin(), groups.end(), group) != groups.end();
}
#endif

#if JUCE_WINDOWS
// A device (NUL, CON) takes bytes as they are, never line ends translated. Windows' write()
// counts in unsigned int.
constexpr int writeFlags = O_WRONLY | O_BINARY;
using ByteCount = unsigned int;
#else
// O_CLOEXEC keeps the descriptor out of any program this process starts.
constexpr int writeFlags = O_WRONLY | O_CLOEXEC;
using ByteCount = std::size_t;
#endif
} // namespace

PendingOutput::PendingOutput (const juce::File& file, const juce::String& whatItIs) : named (file), what (whatItIs)
{
    const auto path = file.getFullPathName().toStdString();
    const auto failurePrefix = "cannot write " + what + " " + file.getFullPathName() + ": ";
    struct stat info {};
    struct stat standardOutput {};
    const auto exists = stat (path.c_str(), &info) == 0;
    juce::File folder;

    // Its stand-in would take the output and show nothing of it.
    if (const auto stream = closedStandardStreamAt (path); stream.isNotEmpty())
        fail (failurePrefix + stream + " is closed");

    // If standard output is closed, fstat fails and the path is judged by the pipe-or-device test
    // alone; a folder is never taken as standard output.
    if (exists && fstat (STDOUT_FILENO, &standardOutput) == 0 && sameFile (info, standardOutput) && ! S_ISDIR (info.st_mode))
        target = Target::standardOutput;
    else if (isDeviceOrPipe (path))
        target = Target::pipeOrDevice;

    if (target == Target::regularFile)
    {
        const auto resolved = files::followLinks (path);

        if (! isStrictUtf8 (resolved.data(), resolved.size()))
            fail (failurePrefix + "it links to a name that is not UTF-8");

        destination = juce::File (juce::String::fromUTF8 (resolved.data(), (int) resolved.size()));
        checkWritable (file, destination, what);

        // A count of exactly 1 is the usual single name; only more than one is refused.
        if (const auto links = hardLinksOf (resolved); links > 1)
            fail (failurePrefix + "it has " + juce::String ((juce::int64) links)
                  + " hard links, which a new file would split (remove it first, or name another file)");

       #if ! JUCE_WINDOWS
        if (const auto replaced = files::attributesOfRegularFile (resolved))
        {
            if (! mayGiveOwner (replaced->owner, replaced->group))
                fail (failurePrefix + "it belongs to another user or group, which a new file from this user could not keep");

            // New contents get no set-id rights from the file they replace.
            kept = files::KeptAttributes { (mode_t) (replaced->mode & ~(mode_t) (S_ISUID | S_ISGID)), replaced->owner, replaced->group };
        }
       #endif

        folder = destination.getParentDirectory();
    }
    else
    {
       #if ! JUCE_WINDOWS
        // Pipes and devices are opened only at commit time, so write access is checked here,
        // before any rendering.
        if (access (path.c_str(), W_OK) != 0)
            fail (failurePrefix + "permission denied");
       #endif

        // Finished in the system's temporary folder, then copied through in one go.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    // The slot lets an interrupt remove this temporary; both the destructor and replaceDestination
    // release it.
    temporary = createTemporaryIn (folder, failurePrefix, interruptSlot);
}

PendingOutput::~PendingOutput()
{
    // Once committed, the temporary's old name has gone to the destination, so deleting it would
    // remove the finished output.
    if (! committed)
        temporary.deleteFile();

    forgetTemporary (interruptSlot);
}

std::unique_ptr<CheckedFileStream> PendingOutput::createStream() const
{
    auto stream = std::make_unique<CheckedFileStream> (temporary);

    // failWriting throws, so a stream that failed to open is never returned.
    if (! stream->openedOk())
        failWriting (stream->getStatus().getErrorMessage());

    return stream;
}

void PendingOutput::finish (std::unique_ptr<CheckedFileStream> stream) const
{
    // Closing reports errors from buffered writes that no single write call showed.
    if (const auto result = stream->close(); result.failed())
        failWriting (result.getErrorMessage());
}

void PendingOutput::writeAll (const void* data, std::size_t size) const
{
    auto stream = createStream();

    if (! stream->write (data, size))
        failWriting (stream->getStatus().getErrorMessage());

    finish (std::move (stream));
}

void PendingOutput::failWriting (const juce::String& reason) const
{
    fail ("cannot write " + what + " " + named.getFullPathName() + ": " + reason);
}

void PendingOutput::commitAll (const std::vector<PendingOutput*>& outputs)
{
    for (auto* output : outputs)
    {
        // Null entries stand for outputs not asked for and are skipped. Regular files are left to
        // the renames below, after every pipe and device has taken its copy.
        if (output == nullptr || output->target == Target::regularFile)
            continue;

        if (output->target == Target::standardOutput)
        {
            output->copyThrough (STDOUT_FILENO);
            continue;
        }

        // Opening a named pipe waits for its reader, as any writer to it does.
       #if JUCE_WINDOWS
        const auto device = _wopen (output->named.getFullPathName().toWideCharPointer(), writeFlags);
       #else
        // Opened without O_CREAT: a pipe or device named here existed when the output was checked.
        const auto device = open (output->named.getFullPathName().toRawUTF8(), writeFlags);
       #endif

        if (device < 0)
            output->failWriting (std::strerror (errno));

        output->copyThrough (device);

        // A device can report a write failure only when it is closed, so that error counts too.
        if (close (device) != 0)
            output->failWriting (std::strerror (errno));
    }

    // Mode and owner are settled on every temporary before any rename, so a failure here replaces
    // nothing.
    for (auto* output : outputs)
        if (output != nullptr && output->target == Target::regularFile)
            output->giveModeAndOwner();

    // The renames go together: a signal now ends the process only after the last of them,
    // and should one of them fail, those before it are undone.
    const DeferredInterrupts deferred;
    std::vector<PendingOutput*> files;

    for (auto* output : outputs)
        if (output != nullptr && output->target == Target::regularFile)
            files.push_back (output);

    // Counts the renames that succeeded; the one that threw is not included, since it replaced
    // nothing.
    std::size_t replaced = 0;

    try
    {
        // Every second name is taken before the first rename, so any file already replaced can be
        // brought back.
        for (auto* file : files)
            file->keepEarlierFile();

        for (; replaced < files.size(); ++replaced)
            files[replaced]->replaceDestination();
    }
    catch (...)
    {
        // Only the first `replaced` files were renamed over; each gets its earlier contents back,
        // or is removed if none existed.
        for (std::size_t i = 0; i < replaced; ++i)
            files[i]->restoreEarlierFile();

        // Restored files have already cleared `earlier`, so this deletes only the second names
        // still left.
        for (auto* file : files)
            file->forgetEarlierFile();

        throw;
    }

    for (auto* file : files)
        file->forgetEarlierFile();
}

// Runs only when a file existed to replace. Up to 100 fresh names are tried while the name is
// taken; any other link error leaves `earlier` empty.
void PendingOutput::keepEarlierFile()
{
   #if ! JUCE_WINDOWS
    // A second name for the file about to be replaced, beside it.
    for (int attempt = 0; kept.has_value() && attempt < 100; ++attempt)
    {
        const auto name = destination.getParentDirectory().getChildFile (temporaryName());

        if (link (destination.getFullPathName().toRawUTF8(), name.getFullPathName().toRawUTF8()) == 0)
        {
            earlier = name;
            return;
        }

        // A file system without hard links leaves nothing to undo a replacement with.
        if (errno != EEXIST)
            return;
    }
   #endif
}

void PendingOutput::restoreEarlierFile()
{
   #if ! JUCE_WINDOWS
    if (earlier != juce::File())
    {
        // The second name is renamed back over the destination, which takes back the earlier
        // contents.
        if (rename (earlier.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0)
            earlier = juce::File();
    }
    else if (! kept.has_value())
    {
        // No file existed before, so undoing means removing the new one.
        unlink (destination.getFullPathName().toRawUTF8());
    }
   #endif
}

void PendingOutput::forgetEarlierFile()
{
    // After a successful commit this is the last name of the replaced contents, and deleting it
    // frees them.
    if (earlier != juce::File())
        earlier.deleteFile();

    earlier = juce::File();
}

void PendingOutput::giveModeAndOwner() const
{
   #if ! JUCE_WINDOWS
    // O_NOFOLLOW makes the open fail if a symbolic link stands at the temporary's name.
    const auto descriptor = open (temporary.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};

    if (descriptor < 0 || fstat (descriptor, &info) != 0)
        failWriting (std::strerror (errno));

    auto attributes = kept;

    if (! attributes.has_value())
    {
        // The mode a file created here would have had: the temporary was made private.
        const auto mask = umask (0);
        umask (mask);
        attributes = files::KeptAttributes { (mode_t) (0666 & ~mask), info.st_uid, info.st_gid };
    }

    if (const auto error = files::settleReplacement (descriptor, attributes, files::OwnerChange::required); error != 0)
    {
        // Closed before failWriting throws, since nothing closes it afterwards.
        close (descriptor);
        failWriting (std::strerror (error));
    }

    close (descriptor);
   #endif
}

void PendingOutput::replaceDestination()
{
   #if JUCE_WINDOWS
    const auto replaced = MoveFileExW (temporary.getFullPathName().toWideCharPointer(), destination.getFullPathName().toWideCharPointer(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;

    if (! replaced)
        failWriting ("the finished file could not take its name (Windows error " + juce::String ((int) GetLastError()) + ")");
   #else
    if (const auto error = files::renameIntoPlace (temporary.getFullPathName().toStdString(), destination.getFullPathName().toStdString()); error != 0)
        failWriting (std::strerror (error));
   #endif

    // Setting this first stops the destructor from deleting what is now the destination; the slot
    // is released because no temporary remains to remove on interrupt.
    committed = true;
    forgetTemporary (interruptSlot);
    interruptSlot = -1;
}

void PendingOutput::copyThrough (int destinationDescriptor) const
{
   #if ! JUCE_WINDOWS
    // A reader that goes away is a write error here, not the end of the process.
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    // The temporary is read back from disk in 64 KiB blocks.
    juce::FileInputStream source (temporary);

    if (! source.openedOk())
        failWriting (source.getStatus().getErrorMessage());

    juce::HeapBlock<char> buffer (65536);

    for (;;)
    {
        const auto length = source.read (buffer.get(), 65536);

        if (length <= 0)
            break;

        // A write can take fewer bytes than offered, so the loop goes on from the last byte
        // written; an interrupted write is retried.
        for (int written = 0; written < length;)
        {
            const auto result = write (destinationDescriptor, buffer.get() + written, (ByteCount) (length - written));

            if (result < 0 && errno == EINTR)
                continue;

            // A write that takes no bytes is reported as a full device rather than looping for
            // ever.
            if (result <= 0)
                failWriting (result == 0 ? juce::String (std::strerror (ENOSPC)) : juce::String (std::strerror (errno)));

            written += (int) result;
        }
    }
}
} // namespace zr7
