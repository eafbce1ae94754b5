#pragma once

#include <juce_core/juce_core.h>

/** How the standalone program's settings file is replaced on POSIX: never half-written,
    never by two instances at once, and never leaving a temporary file behind for good. */
namespace zr7::settingsfile
{
/** The system's words for an error number. */
juce::String errorText (int error);

/** The file the settings' name leads to, through symbolic links: the link stays a link. */
juce::File linkTargetOf (const juce::File& file);

/** Removes what killed saves left: ours beside the file the name leads to, named after a
    process that has ended, and the framework's beside the name itself, once old enough that
    no save of it can still be running. */
void removeLeftoverTemporaries (const juce::File& file);

/** Writes the text into a temporary file beside the target, on disk before it replaces the
    target by a rename: a killed or failed save leaves the earlier file whole. The replaced
    file's mode and owner stay. Returns what went wrong, or nothing. */
juce::String replaceAtomically (const juce::File& file, const juce::String& text);

/** Holds a lock on the folder the settings are saved in, so that two instances quitting at
    once do not each merge into the file the other is replacing. Waits a little at most: a
    save takes milliseconds, and one stopped midway must not stop this one. */
class SaveLock
{
public:
    explicit SaveLock (const juce::File& file);
    ~SaveLock();

    SaveLock (const SaveLock&) = delete;
    SaveLock& operator= (const SaveLock&) = delete;

private:
    const int fd;
};
} // namespace zr7::settingsfile
