#pragma once

#include "EchoLine.h"
#include "StrideLength.h"

#include <cstddef>

/** The echo engine's fast path: both lines advance together four samples at a time in SSE2
    lanes. It is an optimisation only: every lane rounds exactly as the per-sample loop in
    PluginProcessor.cpp, which defines the sound, and the tests hold the two to each other
    bit for bit. It needs nothing of the framework, so tests and benchmarks can drive it. */
namespace zr7
{
/** What every sample of a block shares: the three smoothing steps and their targets. */
struct EchoSteps
{
    float delayStep = 0.0f, gainStep = 0.0f, lowpassStep = 0.0f;
    float targetDelay = 0.0f, targetFeedback = 0.0f, targetLevel = 0.0f;
};

/** The stride kernel reads the taps of four samples before it writes the four before them,
    so every delay in the block must reach further back than that. */
bool delayOutlastsTheStride (const EchoLine&, const EchoSteps&) noexcept;

/** Advances one line, or two side by side, in place by as many whole strides as the block
    holds, bit for bit as the per-sample loop would. Returns the number of samples done: a multiple of
    four, and 0 where the machine has no SSE2. */
int processInStrides (EchoLine* const* lines, float* const* channels, int numLines, int numSamples, const EchoSteps&) noexcept;
} // namespace zr7
