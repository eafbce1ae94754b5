#pragma once

// Parameters set and read through the processor's tree, and the grid the framework keeps
// their values on.

#include "PluginProcessor.h"

#include <cmath>

namespace zr7test
{
/** Sets a parameter through the framework, as a host or the editor would. */
inline void setNormalised (Zr7Processor& processor, const char* id, float value)
{
    processor.parameterTree.getParameter (id)->setValueNotifyingHost (value);
}

inline float raw (Zr7Processor& processor, const char* id)
{
    return processor.parameterTree.getRawParameterValue (id)->load();
}

/** Where the framework's 0.001 grid puts a value: start + interval * k, in float. */
inline float onGrid (float value)
{
    return 0.001f * std::floor (value / 0.001f + 0.5f);
}
} // namespace zr7test
