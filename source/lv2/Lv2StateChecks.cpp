/*
 * Checks LV2 state text before decoding it: first its base64 form and declared length, then the
 * decoded blob through the state guards.
 */
#include "Lv2StateChecks.h"

#include "state/Base64BlockChecks.h"
#include "state/StateDocumentGuards.h"

namespace zr7
{
bool isAcceptableLv2StateText (const char* text, std::size_t numBytes)
{
    // A terminator counted in the size would throw off the character count checked next.
    if (numBytes > 0 && text[numBytes - 1] == '\0')
        --numBytes;

    if (! isFrameworkBase64Block (text, numBytes, longestStateBlob))
        return false;

    juce::MemoryBlock blob;

    if (! blob.fromBase64Encoding (juce::String (text, numBytes)))
        return false;

    return parseStateBlob (blob.getData(), (int) blob.getSize()) != nullptr;
}
} // namespace zr7
