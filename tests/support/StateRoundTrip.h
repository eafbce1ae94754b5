#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zr7test
{
/** Restores arbitrary bytes as a state, then round-trips whatever was accepted: what was
    saved restores to the same values and saves again byte for byte, and every value stays a
    finite number in 0..1. Returns what went wrong, or nothing. Shared by the fuzzer and by
    the suite, which replays the fuzzer's kept inputs in every build. */
inline const char* stateRoundTripFault (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return nullptr;

    Zr7Processor restored;
    restored.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    restored.getStateInformation (saved);

    Zr7Processor again;
    again.setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    again.getStateInformation (savedAgain);

    if (! (savedAgain == saved))
        return "the saved state does not save again byte for byte";

    for (auto* id : { zr7::ids::time, zr7::ids::feedback, zr7::ids::level, zr7::ids::bypass })
    {
        const auto value = restored.parameterTree.getRawParameterValue (id)->load();

        if (! (std::isfinite (value) && value >= 0.0f && value <= 1.0f))
            return "a restored value is outside 0..1";

        if (value != again.parameterTree.getRawParameterValue (id)->load())
            return "the saved state restores to other values";
    }

    return nullptr;
}
} // namespace zr7test
