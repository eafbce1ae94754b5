#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace zr7test
{
/** Replays every input a fuzzer kept in `folder` (at least `atLeast` of them) through the
    fuzzer's round trip, which returns what went wrong or nothing: each fault fails the test,
    named after its input. */
template <typename RoundTrip>
void replayKeptInputs (const char* folder, int atLeast, RoundTrip&& roundTripFault)
{
    const auto inputs = juce::File (folder).findChildFiles (juce::File::findFiles, false);
    ASSERT_GE (inputs.size(), atLeast) << folder;

    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes)) << input.getFileName();
        const auto* fault = roundTripFault (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        EXPECT_EQ (fault, nullptr) << input.getFileName() << ": " << fault;
    }
}
} // namespace zr7test
