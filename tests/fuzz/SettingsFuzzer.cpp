// Feeds arbitrary bytes to the standalone program's settings reader as its settings file,
// then saves and reads back whatever was taken. Any crash, sanitizer report, refused file
// that changed or taken file that reads back otherwise stops the run.

#include "SettingsRoundTrip.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
juce::File folder;
}

// The framework stays up until the process ends, as in the state fuzzer; the settings live
// in a folder of the run's own under TMPDIR.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();

    std::string pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/zr7-settings-fuzz-XXXXXX").toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    folder = juce::File (pattern);
    std::atexit ([] { folder.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto* fault = zr7test::settingsRoundTripFault (data, size, folder))
    {
        std::fprintf (stderr, "%s\n", fault);
        __builtin_trap();
    }

    return 0;
}
