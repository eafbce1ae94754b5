// Feeds arbitrary bytes to the state restore, then round-trips whatever was accepted.
// Any crash, sanitizer report, non-finite value or failed round trip stops the run.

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

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static juce::ScopedJuceInitialiser_GUI juce;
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
