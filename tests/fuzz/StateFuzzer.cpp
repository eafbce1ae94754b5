// Feeds arbitrary bytes to the state restore, then round-trips whatever was accepted.
// Any crash, sanitizer report, value outside 0..1 or failed round trip stops the run.

#include "FuzzTarget.h"
#include "StateRoundTrip.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    zr7test::startFrameworkForTheRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return zr7test::stopOnFault (zr7test::stateRoundTripFault (data, size));
}
