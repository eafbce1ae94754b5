#pragma once

#include <optional>
#include <string>

#if ! defined(_WIN32)
 #include <sys/types.h>
#endif

/** Replacing a file whole, the way zr7-render puts its outputs in place and the standalone
    program saves its settings: the new contents go to a temporary file beside the file the
    name leads to, which takes the mode and owner of the file it replaces, reaches the disk,
    and is renamed over it, the rename itself then reaching the disk with its folder. A
    symbolic link stays a link: the file it names is replaced. A reader sees the earlier file
    or the new one, never a part of either, and a crash at any point leaves one of them whole.

    Framework-free: the tool and the standalone program link different builds of the
    framework. Paths are UTF-8; error numbers are the system's (errno). */
namespace zr7::files
{
/** The path a chain of symbolic links ends at, whether or not that exists yet; at most
    `hops` links are followed. On Windows, where links are rare and need rights to make, the
    path as it stands. */
std::string followLinks (std::string path, int hops = 40);

#if ! defined(_WIN32)
/** Renames the finished temporary over the destination, then puts the new name on the disk
    with the destination's folder. Returns 0, or the error number of the rename. (zr7-render
    on Windows replaces its outputs through MoveFileExW, which takes UTF-16 names.) */
int renameIntoPlace (const std::string& temporary, const std::string& destination);

/** What a replacement keeps of the file it replaces. */
struct KeptAttributes
{
    mode_t mode; // permission bits, set-id and sticky bits included
    uid_t owner;
    gid_t group;
};

/** The mode and owner of the regular file at the path; nothing when there is none there (a
    new file gets the mode files are created with). */
std::optional<KeptAttributes> attributesOfRegularFile (const std::string& path);

/** Whether a replacement may take this process's own user and group when the replaced file's
    cannot be given to it, or must then fail. */
enum class OwnerChange
{
    required,
    bestEffort
};

/** Readies the finished temporary, open as `descriptor`, to take the name: gives it the
    attributes (owner first: a change of owner can clear the set-id bits the mode restores)
    and syncs it to the disk. Returns 0, or the error number of the step that failed. */
int settleReplacement (int descriptor, const std::optional<KeptAttributes>& kept, OwnerChange ownerChange);
#endif
} // namespace zr7::files
