// Feeds arbitrary bytes to the standalone program's settings reader as its settings file,
// then saves and reads back whatever was taken. Any crash, sanitizer report, refused file
// that changed or taken file that reads back otherwise stops the run.

#include "FuzzTarget.h"
#include "SettingsRoundTrip.h"

#include <cstdlib>
#include <string>

namespace
{
juce::File folder;
}

// The settings live in a folder of the run's own under TMPDIR.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    zr7test::startFrameworkForTheRun();

    std::string pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/zr7-settings-fuzz-XXXXXX").toStdString();

    if (mkdtemp (pattern.data()) == nullptr)
        std::abort();

    folder = juce::File (pattern);
    std::atexit ([] { folder.deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return zr7test::stopOnFault (zr7test::settingsRoundTripFault (data, size, folder));
}
