#include "FileIdentity.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <sys/stat.h>
#endif

namespace zr7
{
#if JUCE_WINDOWS
namespace
{
/** Opens the file or folder for neither reading nor writing: enough to ask about it, and
    never blocked by another program that has it open. */
HANDLE openForQuestions (const std::string& path)
{
    const auto name = juce::String::fromUTF8 (path.data(), (int) path.size());
    return CreateFileW (name.toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool informationOf (const std::string& path, BY_HANDLE_FILE_INFORMATION& information)
{
    const auto handle = openForQuestions (path);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    const auto known = GetFileType (handle) == FILE_TYPE_DISK && GetFileInformationByHandle (handle, &information) != 0;
    CloseHandle (handle);
    return known;
}
} // namespace

std::string identityOfExisting (const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION information {};

    if (! informationOf (path, information))
        return {};

    const auto index = ((std::uint64_t) information.nFileIndexHigh << 32) | (std::uint64_t) information.nFileIndexLow;
    return "file " + std::to_string (information.dwVolumeSerialNumber) + ":" + std::to_string (index);
}

std::uint64_t hardLinksOf (const std::string& path)
{
    BY_HANDLE_FILE_INFORMATION information {};
    return informationOf (path, information) ? (std::uint64_t) information.nNumberOfLinks : 0;
}

bool isDeviceOrPipe (const std::string& path)
{
    const auto handle = openForQuestions (path);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    const auto type = GetFileType (handle);
    CloseHandle (handle);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}
#else
std::string identityOfExisting (const std::string& path)
{
    struct stat info {};

    if (stat (path.c_str(), &info) != 0)
        return {};

    return "inode " + std::to_string (info.st_dev) + ":" + std::to_string (info.st_ino);
}

std::uint64_t hardLinksOf (const std::string& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0 ? (std::uint64_t) info.st_nlink : 0;
}

bool isDeviceOrPipe (const std::string& path)
{
    struct stat info {};
    return stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode);
}
#endif
} // namespace zr7
