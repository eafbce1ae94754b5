#include "FileIdentity.h"

#include "files/FileReplacement.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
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

// A console program's handles are the system's to give: nothing of them is taken for a file.
void holdClosedStandardStreams() {}

juce::String closedStandardStreamAt (const std::string&)
{
    return {};
}

juce::String whyUnreadable (const juce::File& file)
{
    if (file.isDirectory())
        return "it is a folder";

    if (! file.exists())
        return "no such file";

    if (! file.hasReadAccess())
        return "permission denied";

    return {};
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

namespace
{
bool startedWithout[3] = {};

/** The standard stream a name stands for by its number (/dev/fd/1, /proc/self/fd/1, ...),
    or -1. /dev/stdin and its kind are links to these. */
int standardStreamNamed (const std::string& name)
{
    const auto ownFolder = "/proc/" + std::to_string (getpid()) + "/fd/";

    for (int number = 0; number < 3; ++number)
        for (const auto& folder : { std::string ("/dev/fd/"), std::string ("/proc/self/fd/"), std::string ("/proc/thread-self/fd/"), ownFolder })
            if (name == folder + std::to_string (number))
                return number;

    return -1;
}
} // namespace

void holdClosedStandardStreams()
{
    for (int number = 0; number < 3; ++number)
    {
        if (fcntl (number, F_GETFD) != -1 || errno != EBADF)
            continue;

        const auto standIn = open ("/dev/null", number == 0 ? O_RDONLY : O_WRONLY);

        if (standIn >= 0 && standIn != number)
        {
            dup2 (standIn, number);
            close (standIn);
        }

        startedWithout[number] = true;
    }
}

juce::String closedStandardStreamAt (const std::string& path)
{
    static const char* const names[] = { "standard input", "standard output", "standard error" };
    auto name = path;

    // The name as given and each link on its way: the last of them is the stand-in itself.
    for (int hop = 0; hop < 40; ++hop)
    {
        if (const auto number = standardStreamNamed (name); number >= 0)
            return startedWithout[number] ? names[number] : "";

        const auto next = files::followLinks (name, 1);

        if (next == name)
            break;

        name = next;
    }

    return {};
}

juce::String whyUnreadable (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();

    if (const auto stream = closedStandardStreamAt (path); stream.isNotEmpty())
        return stream + " is closed";

    struct stat info {};

    if (stat (path.c_str(), &info) != 0)
        return errno == EACCES ? juce::String ("permission denied")
                               : errno == ENOENT || errno == ENOTDIR ? juce::String ("no such file") : juce::String (std::strerror (errno));

    // The framework's own test takes a socket for a folder: its mode shares the folder's bit.
    if (S_ISDIR (info.st_mode))
        return "it is a folder";

    if (S_ISSOCK (info.st_mode))
        return "it is a socket";

    if (access (path.c_str(), R_OK) != 0)
        return "permission denied";

    return {};
}
#endif
} // namespace zr7
