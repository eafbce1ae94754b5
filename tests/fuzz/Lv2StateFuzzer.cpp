// Feeds arbitrary bytes to the LV2 state check as the string a host hands back, then decodes
// and round-trips whatever it takes. Any crash, sanitizer report (an allocation past the
// fuzzer's limit among them) or failed round trip stops the run.

#include "FuzzTarget.h"
#include "Lv2StateRoundTrip.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    zr7test::startFrameworkForTheRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return zr7test::stopOnFault (zr7test::lv2StateRoundTripFault (data, size));
}
