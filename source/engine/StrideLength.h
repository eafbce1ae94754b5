#pragma once

namespace zr7
{
/** The stride kernel advances every line four consecutive samples at a time, one SSE2 lane
    each. */
constexpr int strideLength = 4;
} // namespace zr7
