// Feeds arbitrary bytes to the LV2 state check as the string a host hands back, then decodes
// and round-trips whatever it takes. Any crash, sanitizer report (an allocation past the
// fuzzer's limit among them) or failed round trip stops the run.

#include "Lv2StateRoundTrip.h"

#include <cstdio>

// The framework stays up until the process ends, as in the state fuzzer.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (const auto* fault = zr7test::lv2StateRoundTripFault (data, size))
    {
        std::fprintf (stderr, "%s\n", fault);
        __builtin_trap();
    }

    return 0;
}
