#include "PendingOutput.h"

#include "InterruptCleanup.h"
#include "RenderError.h"

#include "XmlTextChecks.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zr7
{
namespace
{
/** Checks that the file can be created where it is named, without creating it. */
void checkWritable (const juce::File& file, const juce::File& destination, const juce::String& what)
{
    const auto folder = destination.getParentDirectory();

    if (destination.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": it is a folder");

    if (! folder.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess() || (destination.exists() && ! destination.hasWriteAccess()))
        fail ("cannot write " + what + " " + file.getFullPathName() + ": permission denied");
}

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

#if JUCE_WINDOWS
// A device (NUL, CON) takes bytes as they are, never line ends translated. Windows' write()
// counts in unsigned int.
constexpr int writeFlags = O_WRONLY | O_BINARY;
using ByteCount = unsigned int;
#else
constexpr int writeFlags = O_WRONLY | O_CLOEXEC;
using ByteCount = std::size_t;
#endif
} // namespace

std::string followLinks (std::string path)
{
   #if JUCE_WINDOWS
    // Links are rare on Windows and need rights to make: a name is taken as it stands.
    return path;
   #else
    for (int hop = 0; hop < 40; ++hop)
    {
        struct stat info {};

        if (lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;

        std::string linked (4096, '\0');
        const auto length = readlink (path.c_str(), linked.data(), linked.size());

        if (length <= 0 || (std::size_t) length >= linked.size())
            break;

        linked.resize ((std::size_t) length);
        path = linked.front() == '/' ? linked : path.substr (0, path.rfind ('/') + 1) + linked;
    }

    return path;
   #endif
}

PendingOutput::PendingOutput (const juce::File& file, const juce::String& whatItIs) : named (file), what (whatItIs)
{
    const auto path = file.getFullPathName().toStdString();
    struct stat info {};
    struct stat standardOutput {};
    const auto exists = stat (path.c_str(), &info) == 0;

    if (exists && fstat (STDOUT_FILENO, &standardOutput) == 0 && sameFile (info, standardOutput) && ! S_ISDIR (info.st_mode))
        target = Target::standardOutput;
    else if (exists && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
        target = Target::pipeOrDevice;

    if (target == Target::regularFile)
    {
        const auto resolved = followLinks (path);

        if (! isStrictUtf8 (resolved.data(), resolved.size()))
            fail ("cannot write " + what + " " + file.getFullPathName() + ": it links to a name that is not UTF-8");

        const auto destination = juce::File (juce::String::fromUTF8 (resolved.data(), (int) resolved.size()));
        checkWritable (file, destination, what);
        temporary = std::make_unique<juce::TemporaryFile> (destination);
    }
    else
    {
        if (access (path.c_str(), W_OK) != 0)
            fail ("cannot write " + what + " " + file.getFullPathName() + ": permission denied");

        // Finished in the system's temporary folder, then copied through in one go.
        temporary = std::make_unique<juce::TemporaryFile> (file.getFileExtension());
    }

    interruptSlot = rememberTemporary (temporary->getFile().getFullPathName().toRawUTF8());
}

PendingOutput::~PendingOutput()
{
    forgetTemporary (interruptSlot);
}

void PendingOutput::commit()
{
    if (target == Target::regularFile)
    {
        if (! temporary->overwriteTargetFileWithTemporary())
            fail ("cannot write " + named.getFullPathName());

        return;
    }

    if (target == Target::standardOutput)
    {
        copyThrough (STDOUT_FILENO);
        return;
    }

    // Opening a named pipe waits for its reader, as any writer to it does.
    const auto destination = open (named.getFullPathName().toRawUTF8(), writeFlags);

    if (destination < 0)
        fail ("cannot write " + what + " " + named.getFullPathName() + ": " + juce::String (std::strerror (errno)));

    copyThrough (destination);
    close (destination);
}

void PendingOutput::copyThrough (int destination) const
{
   #if ! JUCE_WINDOWS
    // A reader that goes away is a write error here, not the end of the process.
    std::signal (SIGPIPE, SIG_IGN);
   #endif

    juce::FileInputStream source (temporary->getFile());

    if (! source.openedOk())
        fail ("cannot write " + named.getFullPathName());

    juce::HeapBlock<char> buffer (65536);

    for (;;)
    {
        const auto length = source.read (buffer.get(), 65536);

        if (length <= 0)
            break;

        for (int written = 0; written < length;)
        {
            const auto result = write (destination, buffer.get() + written, (ByteCount) (length - written));

            if (result < 0 && errno == EINTR)
                continue;

            if (result <= 0)
                fail ("cannot write " + what + " " + named.getFullPathName() + ": " + juce::String (std::strerror (errno)));

            written += (int) result;
        }
    }
}
} // namespace zr7
