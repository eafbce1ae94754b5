#pragma once

#include <juce_events/juce_events.h>

#include <cstdio>

// What every fuzzer of ours shares: the framework up for the whole run (shutting it down
// from a static destructor would race the framework's own statics), and a round trip's fault
// ending the run where libFuzzer keeps the input.
namespace zr7test
{
inline void startFrameworkForTheRun()
{
    juce::initialiseJuce_GUI();
}

inline int stopOnFault (const char* fault)
{
    if (fault != nullptr)
    {
        std::fprintf (stderr, "%s\n", fault);
        __builtin_trap();
    }

    return 0;
}
} // namespace zr7test
