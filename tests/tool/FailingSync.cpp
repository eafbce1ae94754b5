// A disk that loses what is written to it, for zr7-render's tests: loaded with LD_PRELOAD, it
// makes fsync() fail with EIO for a descriptor open for writing onto a file under the folder
// ZR7_FAILING_DISK names, as the kernel reports a write-back that failed to those who wrote.
// Every other sync is the system's own.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
bool writesOntoTheFailingDisk (int descriptor)
{
    const auto* disk = std::getenv ("ZR7_FAILING_DISK");
    const auto flags = fcntl (descriptor, F_GETFL);

    if (disk == nullptr || *disk == 0 || flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return false;

    char link[64];
    char path[PATH_MAX];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", descriptor);
    const auto length = readlink (link, path, sizeof (path) - 1);

    if (length <= 0)
        return false;

    path[length] = 0;
    const auto diskLength = std::strlen (disk);
    return std::strncmp (path, disk, diskLength) == 0 && path[diskLength] == '/';
}
} // namespace

extern "C" int fsync (int descriptor)
{
    if (writesOntoTheFailingDisk (descriptor))
    {
        errno = EIO;
        return -1;
    }

    return (int) syscall (SYS_fsync, descriptor);
}
