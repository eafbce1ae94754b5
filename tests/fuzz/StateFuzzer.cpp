// Feeds arbitrary bytes to the state restore, then round-trips whatever was accepted.
// Any crash, sanitizer report, value outside 0..1 or failed round trip stops the run.

#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>

namespace
{
void require (bool condition)
{
    if (! condition)
        __builtin_trap();
}
} // namespace

// The framework stays up until the process ends: shutting it down from a static
// destructor would race the framework's own statics.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    Zr7Processor restored;
    restored.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    restored.getStateInformation (saved);

    Zr7Processor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());

    // What was saved restores to the same values and saves again byte for byte.
    juce::MemoryBlock savedAgain;
    again.getStateInformation (savedAgain);
    require (savedAgain == saved);

    for (auto* id : { "time", "feedback", "level", "bypass" })
    {
        const auto value = restored.parameterTree.getRawParameterValue (id)->load();
        require (std::isfinite (value) && value >= 0.0f && value <= 1.0f);
        require (value == again.parameterTree.getRawParameterValue (id)->load());
    }

    return 0;
}
