/*
 * Makes the tool's temporary files. A random name is tried until creation with O_EXCL succeeds,
 * and the path is registered for removal on an interrupt before it is returned. ScratchFile places
 * one in the system's temporary folder and, when destroyed, deletes it and releases its
 * registration.
 */
#include "TemporaryFiles.h"

#include "InterruptCleanup.h"
#include "RenderError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if JUCE_WINDOWS
 #include <io.h>
#endif

namespace zr7
{
juce::String temporaryName()
{
    // The random 64-bit value is padded to 16 hexadecimal digits, so every name has the same
    // length.
    return "zr7-render-" + juce::String::toHexString ((juce::int64) juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16) + ".tmp";
}

juce::File createTemporaryIn (const juce::File& folder, const juce::String& failurePrefix, int& interruptSlot)
{
    // Signals wait from the file's making until it is remembered: one in between would
    // leave it behind.
    const DeferredInterrupts deferred;

    // A taken name (EEXIST) only leads to another random name. Any other error fails at once, and
    // so do 100 collisions in a row.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto file = folder.getChildFile (temporaryName());

       #if JUCE_WINDOWS
        const auto descriptor = _wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
       #else
        // Private until it is complete: it takes the output's mode only then.
        const auto descriptor = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
       #endif

        if (descriptor >= 0)
        {
            // Only the name is wanted, so the descriptor is closed right away.
            close (descriptor);
            interruptSlot = rememberTemporary (file.getFullPathName().toRawUTF8());

            if (interruptSlot < 0)
            {
                file.deleteFile();
                fail (failurePrefix + "the path of its temporary file is too long to be removed on an interrupt");
            }

            return file;
        }

        if (errno != EEXIST)
            fail (failurePrefix + juce::String (std::strerror (errno)) + " (making its temporary file in " + folder.getFullPathName() + ")");
    }

    fail (failurePrefix + "no free name for its temporary file in " + folder.getFullPathName());
}

ScratchFile::ScratchFile (const juce::String& failurePrefix)
{
    scratch = createTemporaryIn (juce::File::getSpecialLocation (juce::File::tempDirectory), failurePrefix, interruptSlot);
}

ScratchFile::~ScratchFile()
{
    scratch.deleteFile();
    forgetTemporary (interruptSlot);
}
} // namespace zr7
