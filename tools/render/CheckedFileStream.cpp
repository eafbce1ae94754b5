/*
 * Writes an existing file through raw descriptors, opened write-only without creating or
 * truncating it. Each system call is checked, and failWithErrno keeps the first error in `status`.
 * Once that is set, write refuses. close syncs, closes, and returns that first error. The
 * destructor calls close too, but drops its result.
 */
#include "CheckedFileStream.h"

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fcntl.h>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace zr7
{
namespace
{
// Windows' calls count in unsigned int; a write is split well below either limit.
constexpr std::size_t largestWrite = 1 << 30;

int openForWriting (const juce::File& file)
{
   #if JUCE_WINDOWS
    return _wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_BINARY);
   #else
    // O_CLOEXEC keeps the descriptor out of any program this process starts with exec.
    return open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
   #endif
}
} // namespace

CheckedFileStream::CheckedFileStream (const juce::File& file)
{
    descriptor = openForWriting (file);

    if (descriptor < 0)
        failWithErrno();
}

CheckedFileStream::~CheckedFileStream()
{
    close();
}

void CheckedFileStream::failWithErrno()
{
    // Only the first failure is recorded, so a later one, such as close after a failed write,
    // cannot replace its message.
    if (status.wasOk())
        status = juce::Result::fail (std::strerror (errno));
}

void CheckedFileStream::flush()
{
    if (descriptor < 0)
        return;

   #if JUCE_WINDOWS
    if (_commit (descriptor) != 0)
   #else
    if (fsync (descriptor) != 0)
   #endif
        failWithErrno();
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0)
        return false;

   #if JUCE_WINDOWS
    const auto reached = _lseeki64 (descriptor, newPosition, SEEK_SET);
   #else
    const auto reached = (juce::int64) lseek (descriptor, (off_t) newPosition, SEEK_SET);
   #endif

    // A seek that lands elsewhere or returns -1 fails and leaves `position` unchanged.
    if (reached != newPosition)
    {
        failWithErrno();
        return false;
    }

    position = newPosition;
    return true;
}

bool CheckedFileStream::write (const void* data, std::size_t numBytes)
{
    if (descriptor < 0 || status.failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto length = juce::jmin (numBytes, largestWrite);
       #if JUCE_WINDOWS
        const auto written = (juce::int64) _write (descriptor, bytes, (unsigned int) length);
       #else
        const auto written = (juce::int64) ::write (descriptor, bytes, length);
       #endif

        // A call interrupted by a signal before taking any bytes is retried with the same slice.
        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            if (written == 0)
                errno = ENOSPC; // a write that takes nothing and says no more is a full device

            failWithErrno();
            return false;
        }

        // A short write advances by what was taken; for example, 6 of 10 bytes leaves 4 for the
        // next pass.
        bytes += written;
        numBytes -= (std::size_t) written;
        position += written;
    }

    return true;
}

juce::Result CheckedFileStream::close()
{
    if (descriptor < 0)
        return status;

    flush();

   #if JUCE_WINDOWS
    if (_close (descriptor) != 0)
   #else
    if (::close (descriptor) != 0)
   #endif
        failWithErrno();

    // With the descriptor at -1, a second close and the destructor just return the status.
    descriptor = -1;
    return status;
}
} // namespace zr7
