#pragma once

#include <cstring>
#include <dlfcn.h>

// Which shared object a return address lies in: how the counters tell a hosted bundle's calls
// from the host's own.
namespace zr7test
{
/** True when the code at `address` belongs to a loaded module whose path contains this. */
inline bool isInModule (const void* address, const char* fileNameContains)
{
    Dl_info info {};
    return dladdr (address, &info) != 0 && info.dli_fname != nullptr && std::strstr (info.dli_fname, fileNameContains) != nullptr;
}
} // namespace zr7test
