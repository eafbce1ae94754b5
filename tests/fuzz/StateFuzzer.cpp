// Feeds arbitrary bytes to the state restore, then round-trips whatever was accepted.
// Any crash, sanitizer report, value outside 0..1 or failed round trip stops the run.

#include "StateRoundTrip.h"

#include <cstdio>

// The framework stays up until the process ends: shutting it down from a static
// destructor would race the framework's own statics.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto* fault = zr7test::stateRoundTripFault (data, size))
    {
        std::fprintf (stderr, "%s\n", fault);
        __builtin_trap();
    }

    return 0;
}
