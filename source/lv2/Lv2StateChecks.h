#pragma once

#include <cstddef>

namespace zr7
{
/** Whether a state string an LV2 host hands back is the framework's base64 of a blob our
    state guards take. The framework allocates whatever length comes before the dot before it
    decodes: that length must be digits only, no longer than a state of ours can be, and agree
    with the characters that follow; the decoded blob must then pass the guards the VST3 state
    gets. The stored size may count the string's terminator. */
bool isAcceptableLv2StateText (const char* text, std::size_t numBytes);
} // namespace zr7
