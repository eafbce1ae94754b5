#pragma once

#include <cstdint>
#include <string>

namespace zr7
{
/** What tells one existing file from another, whatever name reaches it: the device and
    inode, or on Windows the volume serial number and file index (another drive letter, a
    `subst` drive, a UNC path or a short 8.3 name reach the same file). Empty when nothing
    can be opened at the path. The path is UTF-8; symbolic links are followed. */
std::string identityOfExisting (const std::string& path);

/** How many names (hard links) the file at the path has; 0 when that cannot be told. */
std::uint64_t hardLinksOf (const std::string& path);

/** Whether the path names a device or a pipe rather than a file or a folder (on Windows,
    `NUL`, `CON` or `\\.\pipe\…`). */
bool isDeviceOrPipe (const std::string& path);
} // namespace zr7
