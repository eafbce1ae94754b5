#pragma once

#include "lv2/Lv2StateChecks.h"
#include "state/StateDocumentGuards.h"
#include "StateRoundTrip.h"

#include <cstdint>

namespace zr7test
{
/** Takes arbitrary bytes as the state string an LV2 host hands back. What the check takes is
    decoded as the framework decodes it: it must come to no more than a state of ours, restore
    as a state blob safely (stateRoundTripFault), and the state it saves, written as the
    framework writes it, must be taken again. A refused string reaches no decoder at all, so
    the sanitizers see every allocation a taken one causes. Returns what went wrong, or
    nothing. Shared by the fuzzer and by the suite, which replays the fuzzer's kept inputs. */
inline const char* lv2StateRoundTripFault (const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (! zr7::isAcceptableLv2StateText (text, size))
        return nullptr;

    juce::MemoryBlock blob;
    blob.fromBase64Encoding (juce::String (text, size));

    if (blob.getSize() > zr7::longestStateBlob)
        return "a taken state string decodes to more than any state of ours";

    if (const auto* fault = stateRoundTripFault (static_cast<const std::uint8_t*> (blob.getData()), blob.getSize()))
        return fault;

    Zr7Processor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());

    juce::MemoryBlock saved;
    restored.getStateInformation (saved);
    const auto savedText = saved.toBase64Encoding();

    if (! zr7::isAcceptableLv2StateText (savedText.toRawUTF8(), savedText.getNumBytesAsUTF8() + 1))
        return "the state the plug-in saves is refused when it comes back";

    return nullptr;
}
} // namespace zr7test
