/*
 * Replaces a file whole on POSIX systems. The caller resolves the target through its symbolic
 * links, reads the old file's attributes, settles the finished temporary, then renames it into
 * place. On Windows only followLinks is built, and it returns the path unchanged.
 */
#include "FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

#if ! defined(_WIN32)
 #include <unistd.h>
#endif

namespace zr7::files
{
std::string followLinks (std::string path, [[maybe_unused]] int hops)
{
   #if ! defined(_WIN32)
    for (int hop = 0; hop < hops; ++hop)
    {
        struct stat info {};

        // The loop stops at the first path that is not a link or does not exist, so a target that
        // is missing is returned as it stands.
        if (lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;

        std::string linked (4096, '\0');
        const auto length = readlink (path.c_str(), linked.data(), linked.size());

        // readlink does not null-terminate, and a length that fills the whole buffer may mean the
        // link was cut short, so the loop stops there.
        if (length <= 0 || (std::size_t) length >= linked.size())
            break;

        linked.resize ((std::size_t) length);
        // A relative link resolves against the link's own folder: with "/a/b/link" pointing to
        // "c", the result is "/a/b/c". With no slash, the rfind result plus one is 0, so the link
        // text is used as it stands.
        path = linked.front() == '/' ? linked : path.substr (0, path.rfind ('/') + 1) + linked;
    }
   #endif

    return path;
}

#if ! defined(_WIN32)
int renameIntoPlace (const std::string& temporary, const std::string& destination)
{
    if (::rename (temporary.c_str(), destination.c_str()) != 0)
        return errno;

    const auto slash = destination.rfind ('/');
    // "/x" gives "/", "out.wav" gives an empty folder, and that is opened as ".".
    const auto folder = slash == 0 ? std::string ("/") : destination.substr (0, slash == std::string::npos ? 0 : slash);

    if (const auto descriptor = ::open (folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); descriptor >= 0)
    {
        // The rename has already succeeded, so a failed folder sync does not change the result.
        fsync (descriptor);
        ::close (descriptor);
    }

    return 0;
}

std::optional<KeptAttributes> attributesOfRegularFile (const std::string& path)
{
    struct stat info {};

    if (::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    // The mask 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
    return KeptAttributes { (mode_t) (info.st_mode & 07777), info.st_uid, info.st_gid };
}

int settleReplacement (int descriptor, const std::optional<KeptAttributes>& kept, OwnerChange ownerChange)
{
    // EIO stands in when errno is 0, so a failure is never reported as success.
    const auto failed = [] { return errno != 0 ? errno : EIO; };

    if (kept.has_value())
    {
        struct stat info {};

        if (fstat (descriptor, &info) != 0)
            return failed();

        if ((info.st_uid != kept->owner || info.st_gid != kept->group) && fchown (descriptor, kept->owner, kept->group) != 0
            && ownerChange == OwnerChange::required)
            return failed();

        if (fchmod (descriptor, kept->mode) != 0)
            return failed();
    }

    return fsync (descriptor) == 0 ? 0 : failed();
}
#endif
} // namespace zr7::files
