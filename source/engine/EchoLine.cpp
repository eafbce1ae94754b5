/*
 * Sizes a line for a sample rate and resets it: prepare also reloads the delay and gains, while
 * clear leaves them where they are.
 */
#include "EchoLine.h"
#include "EngineConstants.h"

#include <algorithm>
#include <cmath>

using namespace zr7::engine;

int EchoLine::lengthFor (double sampleRate)
{
    // The margin is added after the floor, so even the shortest line carries it.
    return std::max ((int) std::ceil (sampleRate * (double) lineFactor), lineFloor) + lineMargin;
}

void EchoLine::prepare (int length, float startDelay)
{
    samples.assign ((size_t) length, 0.0f);
    writeIndex = 0;
    lowpassState = 0.0f;
    delaySamples = startDelay;
    feedbackGain = startFeedbackGain;
    levelGain = startLevel;
}

void EchoLine::clear()
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    writeIndex = 0;
    lowpassState = 0.0f;
}
