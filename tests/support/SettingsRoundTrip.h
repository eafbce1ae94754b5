#pragma once

#include "state/Base64BlockChecks.h"
#include "standalone/StandaloneSettings.h"
#include "state/StateDocumentGuards.h"

#include <cstdint>

namespace zr7test
{
/** Reads arbitrary bytes as the standalone program's settings file, changes one setting and
    saves: a refused file must stay byte for byte what it was, a taken one must save as a file
    that reads back the same values, and a stored plug-in state that is taken must decode to
    no more than a state of ours. Returns what went wrong, or nothing. Shared by the fuzzer and
    by the suite, which replays the fuzzer's kept inputs. */
inline const char* settingsRoundTripFault (const std::uint8_t* data, std::size_t size, const juce::File& folder)
{
    const auto file = folder.getChildFile ("ZR-7 Delay.settings");
    file.deleteFile();

    if (! file.replaceWithData (data, size))
        return nullptr;

    zr7::StandaloneSettings settings (file);
    settings.load();

    if (settings.containsKey ("filterState"))
    {
        juce::MemoryBlock state;
        state.fromBase64Encoding (settings.getValue ("filterState"));

        if (state.getSize() > zr7::longestStateBlob)
            return "a stored plug-in state larger than any of ours was taken";
    }

    settings.setValue ("fuzzedSetting", "changed");
    const auto problem = settings.save();

    juce::MemoryBlock after;
    file.loadFileAsData (after);

    if (! settings.isKept())
        return after == juce::MemoryBlock (data, size) && problem.isEmpty() ? nullptr : "a refused file was changed";

    zr7::StandaloneSettings reread (file);

    if (reread.load().isNotEmpty())
        return "the saved file is not taken again";

    if (! (reread.getAllProperties() == settings.getAllProperties()))
        return "the saved file reads back other values";

    return nullptr;
}
} // namespace zr7test
