/*
 * Saves and tidies the standalone settings file on POSIX. replaceAtomically writes a temporary
 * file named after this process beside the file the name leads to, then renames it into place, and
 * deletes the temporary on any failure. removeLeftoverTemporaries deletes such temporaries whose
 * process has ended, and the framework's own by age. SaveLock holds an exclusive flock on the
 * target's folder while it lives, so a caller takes it before reading and replacing the file.
 */
#include "SettingsFileReplacement.h"

#include "files/FileReplacement.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace zr7::settingsfile
{
namespace
{
// A save is written to ".<name>.<pid>.saving" beside the file, then renamed over it.
constexpr const char* savingSuffix = ".saving";

// The framework's own saves went through "<name>_temp<hex>.settings"; one older than this
// was left by a save that was killed.
constexpr juce::int64 frameworkTemporaryAgeMs = 60 * 1000;

// Signal 0 only probes: EPERM means the process exists under another user, so only ESRCH counts as
// ended.
bool isRunning (int pid)
{
    return pid > 0 && (kill (pid, 0) == 0 || errno != ESRCH);
}

// Loops because write may take fewer bytes than asked, or be interrupted before writing any.
bool writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        data += written;
        size -= (std::size_t) written;
    }

    return true;
}
} // namespace

juce::String errorText (int error)
{
    return juce::String (std::strerror (error));
}

juce::File linkTargetOf (const juce::File& file)
{
    return juce::File (juce::String::fromUTF8 (files::followLinks (file.getFullPathName().toStdString()).c_str()));
}

void removeLeftoverTemporaries (const juce::File& file)
{
    const auto target = linkTargetOf (file);
    const auto ourPrefix = "." + target.getFileName() + ".";

    for (const auto& leftover : target.getParentDirectory().findChildFiles (juce::File::findFiles, false, ourPrefix + "*" + savingSuffix))
    {
        // For ".a.settings.1234.saving" with the prefix ".a.settings.", this leaves "1234".
        const auto pid = leftover.getFileName().fromFirstOccurrenceOf (ourPrefix, false, false)
                                               .upToLastOccurrenceOf (savingSuffix, false, false);

        // Fewer than ten digits keeps the number within int; a name not of this form is left
        // alone.
        if (pid.isNotEmpty() && pid.containsOnly ("0123456789") && pid.length() < 10 && ! isRunning (pid.getIntValue()))
            leftover.deleteFile();
    }

    const auto frameworkPrefix = file.getFileNameWithoutExtension() + "_temp";
    const auto now = juce::Time::getCurrentTime();

    // These sit beside the name itself, not the link's target, and are judged by age alone, since
    // their names hold no process.
    for (const auto& leftover : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, frameworkPrefix + "*" + file.getFileExtension()))
    {
        const auto middle = leftover.getFileNameWithoutExtension().fromFirstOccurrenceOf (frameworkPrefix, false, false);

        if (middle.isNotEmpty() && middle.containsOnly ("0123456789abcdef")
            && (now - leftover.getLastModificationTime()).inMilliseconds() > frameworkTemporaryAgeMs)
            leftover.deleteFile();
    }
}

SaveLock::SaveLock (const juce::File& file)
    : fd (::open (linkTargetOf (file).getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // At most 100 tries 20 ms apart, about two seconds; after that the constructor returns without
    // the lock and the save goes ahead anyway.
    for (int attempt = 0; fd >= 0 && attempt < 100; ++attempt)
    {
        if (flock (fd, LOCK_EX | LOCK_NB) == 0)
            return;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

SaveLock::~SaveLock()
{
    if (fd >= 0)
        ::close (fd);
}

juce::String replaceAtomically (const juce::File& file, const juce::String& text)
{
    const auto target = linkTargetOf (file);
    const auto folder = target.getParentDirectory();

    if (const auto made = folder.createDirectory(); made.failed())
        return "cannot make the folder " + folder.getFullPathName() + " (" + made.getErrorMessage() + ")";

    const auto temporary = folder.getChildFile ("." + target.getFileName() + "." + juce::String (getpid()) + savingSuffix);
    const auto temporaryPath = temporary.getFullPathName();

    // Read before the temporary exists, so the mode and owner kept are those of the file being
    // replaced.
    const auto earlier = files::attributesOfRegularFile (target.getFullPathName().toStdString());

    // A file of ours from a process of the same number that ended is stale.
    ::unlink (temporaryPath.toRawUTF8());
    // O_EXCL fails rather than open whatever already sits at the path, a symbolic link included.
    const auto fd = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

    if (fd < 0)
        return errorText (errno);

    const auto utf8 = text.toUTF8();
    int error = 0;
    // Keeps only the first failure, using EIO when errno says nothing, so later steps cannot hide
    // it.
    const auto step = [&error] (bool done)
    {
        if (! done && error == 0)
            error = errno != 0 ? errno : EIO;
    };

    // sizeInBytes counts the terminator, which the file does not hold.
    step (writeAll (fd, utf8.getAddress(), utf8.sizeInBytes() - 1));

    // A settings file someone else owns becomes this user's rather than go unsaved.
    if (error == 0)
        error = files::settleReplacement (fd, earlier, files::OwnerChange::bestEffort);

    step (::close (fd) == 0);

    if (error == 0)
        error = files::renameIntoPlace (temporaryPath.toStdString(), target.getFullPathName().toStdString());

    // Any failure removes the temporary, leaving the earlier file as it was.
    if (error != 0)
    {
        ::unlink (temporaryPath.toRawUTF8());
        return errorText (error);
    }

    return {};
}
} // namespace zr7::settingsfile
