#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

namespace zr7
{
/** One line to the standalone program's user, on stderr: "zr7-delay: " and the text. */
void tellUser (const juce::String& line);

/** The standalone program's settings, in the properties-file format its earlier versions
    wrote through the framework (VALUE elements in a PROPERTIES element). The framework reads
    that file with no limits and saves defaults over one it could not read; this reads it
    through the state's guards, never writes over a file it did not read, keeps what another
    instance saved meanwhile, and leaves no half-written file behind. */
class StandaloneSettings final : public juce::PropertySet
{
public:
    explicit StandaloneSettings (const juce::File& fileToUse);

    /** Reads the file, and removes the temporary files of saves that were killed. Returns
        what the user must be told, or nothing. A file that cannot be read, or is refused, is
        left as it is: this run starts from the defaults and saves nothing. */
    juce::String load();

    /** Writes what changed since the file was read, merged by key into what the file holds
        now: another instance's changes to other settings are kept, and a setting both
        changed is this run's. Returns what the user must be told, or nothing. */
    juce::String save();

    /** Whether the file holds this run's settings: nothing changed, or they were saved. */
    bool isKept();

    const juce::File& getFile() const noexcept { return file; }

    /** Ours are a few kilobytes; a larger file is not ours. */
    static constexpr std::size_t maxFileBytes = 1024 * 1024;

private:
    juce::File file;
    juce::StringPairArray lastOnDisk { false }; // keys told apart by case, as the settings' own: an assignment keeps this rule
    bool writable = true;

    JUCE_DECLARE_NON_COPYABLE (StandaloneSettings)
};
} // namespace zr7
