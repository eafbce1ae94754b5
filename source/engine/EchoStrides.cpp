#include "EchoStrides.h"
#include "EchoStrideLanes.h"

#include <limits>

namespace zr7
{
namespace
{
/** A delay glides monotonically from where it is towards its target (clamped to the line),
    so those two bound it for the block. The taps of one stride are read before the stride
    before it is written, so they must lie behind both: more than 8 samples back. */
constexpr float shortestDelayForStrides = 12.0f;

#if ZR7_ECHO_STRIDES
using namespace lanes;

/** The line in the second lanes: the second line, or in a mono block a copy of its one line,
    whose results are dropped. */
template <std::size_t numLines>
constexpr std::size_t lineInSecondLanes = numLines - 1;

/** The smoothed values of one stride, lane by lane, for each line. */
struct StrideValues
{
    __m128 delay[2], feedback[2], level[2];
    bool settled; // no value moves through the stride, so the delay's taps lie side by side
};

/** The glide's constants for a block, in the lanes of GlidingValues: the targets, the steps and
    the longest delays (the feedback has no limit). */
struct GlideSteps
{
    __m128 delayAndFeedbackTarget, delayAndFeedbackStep, delayAndFeedbackLimit, levelTarget, levelStep;
};

/** The values as they glide. Lanes: { delay 0, delay 1, feedback 0, feedback 1 } and
    { level 0, level 1, -, - }, the line in the second lanes second. */
struct GlidingValues
{
    __m128 delayAndFeedback, levels;
};

/** Four smoothing steps: the stride's values, the values they leave, and whether those have
    settled (the last step changed no lane). */
struct GlidedStride
{
    StrideValues values;
    GlidingValues after;
    bool settled;
};

/** The lines as the strides play them: circles, write positions, channels, low-pass memories
    (lanes 0 and 1). */
template <std::size_t numLines>
struct LinesInPlay
{
    LineView views[numLines];
    float* channels[numLines];
    __m128 lowpass, lowpassStep;

    /** Where line `c`'s next stride reads: its taps lie one stride ahead of its writes. */
    int nextSlot (std::size_t c) const noexcept { return advancedByAStride (views[c], views[c].writeIndex); }
};

/** A stride whose taps are read, waiting for its low-pass: its echo and its gains. */
struct PendingStride
{
    __m128 echo[2], feedback[2], level[2];
};

/** A stride with the gains of `values`, its echo still to be read. */
inline PendingStride strideWithGainsOf (const StrideValues& values) noexcept
{
    return { {}, { values.feedback[0], values.feedback[1] }, { values.level[0], values.level[1] } };
}

/** Where the settled reads are: each line's run, and the strides left in it. */
struct SettledRuns
{
    SettledRun runs[2] {};
    int stridesLeft = 0;
};

// The steps below are small records' worth of registers each, always inlined: the records
// stay in registers through the block.
#if defined(__GNUC__)
 #define ZR7_STRIDE_STEP inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
 #define ZR7_STRIDE_STEP __forceinline
#else
 #define ZR7_STRIDE_STEP inline
#endif

template <std::size_t numLines>
ZR7_STRIDE_STEP GlideSteps glideStepsFor (EchoLine* const (&lines)[numLines], const EchoSteps& steps) noexcept
{
    constexpr auto noLimit = std::numeric_limits<float>::infinity();
    return { _mm_setr_ps (steps.targetDelay, steps.targetDelay, steps.targetFeedback, steps.targetFeedback),
             _mm_setr_ps (steps.delayStep, steps.delayStep, steps.gainStep, steps.gainStep),
             _mm_setr_ps (lines[0]->longestDelay(), lines[lineInSecondLanes<numLines>]->longestDelay(), noLimit, noLimit),
             _mm_setr_ps (steps.targetLevel, steps.targetLevel, 0.0f, 0.0f),
             _mm_set1_ps (steps.gainStep) };
}

template <std::size_t numLines>
ZR7_STRIDE_STEP GlidingValues glidingValuesOf (EchoLine* const (&lines)[numLines]) noexcept
{
    const auto& first = *lines[0];
    const auto& second = *lines[lineInSecondLanes<numLines>];
    return { _mm_setr_ps (first.delaySamples, second.delaySamples, first.feedbackGain, second.feedbackGain),
             _mm_setr_ps (first.levelGain, second.levelGain, 0.0f, 0.0f) };
}

template <std::size_t numLines>
ZR7_STRIDE_STEP LinesInPlay<numLines> linesInPlay (EchoLine* const (&lines)[numLines], float* const* channels,
                                                   const EchoSteps& steps) noexcept
{
    LinesInPlay<numLines> play;

    for (std::size_t c = 0; c < numLines; ++c)
    {
        play.views[c] = { lines[c]->samples.data(), (int) lines[c]->samples.size(), lines[c]->writeIndex };
        play.channels[c] = channels[c];
    }

    play.lowpass = _mm_setr_ps (lines[0]->lowpassState, lines[lineInSecondLanes<numLines>]->lowpassState, 0.0f, 0.0f);
    play.lowpassStep = _mm_set1_ps (steps.lowpassStep);
    return play;
}

/** One smoothing step of every gliding value. The clamp comes after the step, so a delay
    clamped at the line's end settles too. */
ZR7_STRIDE_STEP GlidingValues glided (const GlidingValues& values, const GlideSteps& steps) noexcept
{
    return { _mm_min_ps (steps.delayAndFeedbackLimit,
                         smooth (values.delayAndFeedback, steps.delayAndFeedbackTarget, steps.delayAndFeedbackStep)),
             smooth (values.levels, steps.levelTarget, steps.levelStep) };
}

/** The targets may have moved since the last block, so whether the values have settled is
    asked afresh: one step that leaves every lane's bits as they were. */
ZR7_STRIDE_STEP bool hasSettled (const GlidingValues& values, const GlideSteps& steps) noexcept
{
    const auto stepped = glided (values, steps);
    return sameBits (stepped.delayAndFeedback, values.delayAndFeedback) && sameBits (stepped.levels, values.levels);
}

/** Settled values, each in every lane, for every later stride of the block. */
ZR7_STRIDE_STEP StrideValues settledValuesOf (const GlidingValues& values) noexcept
{
    return { { broadcast<0> (values.delayAndFeedback), broadcast<1> (values.delayAndFeedback) },
             { broadcast<2> (values.delayAndFeedback), broadcast<3> (values.delayAndFeedback) },
             { broadcast<0> (values.levels), broadcast<1> (values.levels) },
             true };
}

/** The next stride of a glide: four smoothing steps. */
ZR7_STRIDE_STEP GlidedStride glideAStride (GlidingValues values, const GlideSteps& steps) noexcept
{
    __m128 delaysAndGains[strideLength], levels[strideLength];

    for (int i = 0; i < strideLength; ++i)
    {
        values = glided (values, steps);
        delaysAndGains[i] = values.delayAndFeedback;
        levels[i] = values.levels;
    }

    // Settled once a step changes no lane: the last step repeated the one before.
    const auto settled = sameBits (delaysAndGains[3], delaysAndGains[2]) && sameBits (levels[3], levels[2]);

    _MM_TRANSPOSE4_PS (delaysAndGains[0], delaysAndGains[1], delaysAndGains[2], delaysAndGains[3]);
    _MM_TRANSPOSE4_PS (levels[0], levels[1], levels[2], levels[3]);
    return { { { delaysAndGains[0], delaysAndGains[1] }, { delaysAndGains[2], delaysAndGains[3] }, { levels[0], levels[1] }, false },
             values,
             settled };
}

/** The first stride's taps, read where the lines are about to be written. */
template <std::size_t numLines>
ZR7_STRIDE_STEP void readFirstTaps (const LinesInPlay<numLines>& play, const StrideValues& values, __m128 (&echo)[2]) noexcept
{
    for (std::size_t c = 0; c < numLines; ++c)
    {
        const LineView line { play.views[c].samples, play.views[c].length, play.views[c].writeIndex };
        echo[c] = values.settled ? readEcho<true> (line, values.delay[c]) : readEcho<false> (line, values.delay[c]);
    }
}

/** The next stride's taps while the delays glide. Two lines that glide in step (the usual
    stereo case) share their read positions. */
template <std::size_t numLines>
ZR7_STRIDE_STEP void readGlidingTaps (const LinesInPlay<numLines>& play, const StrideValues& next, __m128 (&echo)[2]) noexcept
{
    const auto& first = play.views[0];
    const auto& second = play.views[lineInSecondLanes<numLines>];

    if (numLines == 2 && first.writeIndex == second.writeIndex && first.length == second.length
        && sameBits (next.delay[0], next.delay[lineInSecondLanes<numLines>]))
    {
        const float* const samples[] = { first.samples, second.samples };
        readEchoes<false> ({ first.samples, first.length, play.nextSlot (0) }, next.delay[0], samples, echo, 2);
        return;
    }

    for (std::size_t c = 0; c < numLines; ++c)
        echo[c] = readEcho<false> ({ play.views[c].samples, play.views[c].length, play.nextSlot (c) }, next.delay[c]);
}

/** The next stride's taps once the delays have settled: loads along a run while one lasts (a
    new run is at most `stridesLeft` long), else the lanes' own reads. */
template <std::size_t numLines>
ZR7_STRIDE_STEP void readSettledTaps (const LinesInPlay<numLines>& play, const StrideValues& settled, SettledRuns& runs,
                                   int stridesLeft, __m128 (&echo)[2]) noexcept
{
    if (runs.stridesLeft == 0)
    {
        runs.stridesLeft = stridesLeft;

        for (std::size_t c = 0; c < numLines; ++c)
        {
            runs.runs[c] = settledRun (play.views[c], play.nextSlot (c), _mm_cvtss_f32 (settled.delay[c]), runs.stridesLeft);
            runs.stridesLeft = runs.runs[c].strides;
        }
    }

    if (runs.stridesLeft > 0)
    {
        --runs.stridesLeft;

        for (std::size_t c = 0; c < numLines; ++c)
        {
            const auto* const s = play.views[c].samples + runs.runs[c].tap;
            const auto a = _mm_loadu_ps (s);
            echo[c] = between (a, _mm_loadu_ps (s + 1), runs.runs[c].frac);
            runs.runs[c].tap += strideLength;
        }

        return;
    }

    for (std::size_t c = 0; c < numLines; ++c)
        echo[c] = readEcho<true> ({ play.views[c].samples, play.views[c].length, play.nextSlot (c) }, settled.delay[c]);
}

/** The stride `stride` whose echo is read: the low-pass, the feedback into the line, and the
    echo into the channel beside the dry signal. */
template <std::size_t numLines>
ZR7_STRIDE_STEP void lowpassWriteAndPlay (LinesInPlay<numLines>& play, int stride, const PendingStride& pending) noexcept
{
    const auto& [echo, feedback, level] = pending;
    const auto lowpassedStride = lowpassFour (play.lowpass, play.lowpassStep, echo[0], echo[lineInSecondLanes<numLines>]);
    const __m128 lowpassed[] = { lowpassedStride.first, lowpassedStride.second };
    play.lowpass = lowpassedStride.state;

    for (std::size_t c = 0; c < numLines; ++c)
    {
        auto* const x = play.channels[c] + stride * strideLength;
        const auto dry = _mm_loadu_ps (x);
        writeLine (play.views[c], finiteOrZero (_mm_add_ps (_mm_mul_ps (feedback[c], lowpassed[c]), dry)));
        _mm_storeu_ps (x, _mm_add_ps (_mm_mul_ps (echo[c], level[c]), dry));
    }
}

/** The registers back into the lines, for the next block or the per-sample loop. */
template <std::size_t numLines>
ZR7_STRIDE_STEP void storeBack (const LinesInPlay<numLines>& play, const GlidingValues& values, EchoLine* const (&lines)[numLines]) noexcept
{
    alignas (16) float lanes[3][4];
    _mm_store_ps (lanes[0], values.delayAndFeedback);
    _mm_store_ps (lanes[1], values.levels);
    _mm_store_ps (lanes[2], play.lowpass);

    for (std::size_t c = 0; c < numLines; ++c)
    {
        auto& line = *lines[c];
        line.writeIndex = play.views[c].writeIndex;
        line.delaySamples = lanes[0][c];
        line.feedbackGain = lanes[0][2 + c];
        line.levelGain = lanes[1][c];
        line.lowpassState = lanes[2][c];
    }
}

/** The echo of one or two lines in strides of four samples, bit for bit the per-sample steps.

    Within a block the targets hold, so once one step leaves every lane unchanged the values
    have settled for the rest of the block and the smoothing is skipped.

    The loop runs one stride ahead: the smoothing and the taps of the next stride are worked
    out before the low-pass of this one, so the two recurrences (smoothing and low-pass) each
    find their inputs ready and run side by side instead of one waiting on the other's reads.

    Returns the number of samples processed, a multiple of four. */
template <std::size_t numLines>
int processInStrides (EchoLine* const (&lines)[numLines], float* const* channels, int numSamples, const EchoSteps& steps) noexcept
{
    static_assert (numLines == 1 || numLines == 2);
    const auto numStrides = numSamples / strideLength;

    if (numStrides == 0)
        return 0;

    const auto glideSteps = glideStepsFor (lines, steps);
    auto values = glidingValuesOf (lines);
    auto settled = hasSettled (values, glideSteps);
    auto play = linesInPlay (lines, channels, steps);

    // The stride waiting for its low-pass: its gains and its echo, read one stride ahead.
    auto firstStride = settled ? GlidedStride { settledValuesOf (values), values, true } : glideAStride (values, glideSteps);
    values = firstStride.after;
    settled = firstStride.settled;
    auto pending = strideWithGainsOf (firstStride.values);
    readFirstTaps (play, firstStride.values, pending.echo);
    int stride = 0;

    // While the values glide, each stride brings its own.
    for (; stride + 1 < numStrides && ! settled; ++stride)
    {
        const auto next = glideAStride (values, glideSteps);
        values = next.after;
        settled = next.settled;
        auto after = strideWithGainsOf (next.values);
        readGlidingTaps (play, next.values, after.echo);
        lowpassWriteAndPlay (play, stride, pending);
        pending = after;
    }

    // Once they have settled, every later stride shares them, and the reads go in runs.
    if (stride + 1 < numStrides)
    {
        const auto settledValues = settledValuesOf (values);
        SettledRuns runs;
        auto after = strideWithGainsOf (settledValues);

        for (; stride + 1 < numStrides; ++stride)
        {
            readSettledTaps (play, settledValues, runs, numStrides - (stride + 1), after.echo);
            lowpassWriteAndPlay (play, stride, pending);
            pending = after;
        }
    }

    lowpassWriteAndPlay (play, stride, pending);
    storeBack (play, values, lines);
    return numStrides * strideLength;
}

#endif
} // namespace

bool delayOutlastsTheStride (const EchoLine& line, const EchoSteps& steps) noexcept
{
    const auto longestDelay = line.longestDelay();
    const auto target = longestDelay < steps.targetDelay ? longestDelay : steps.targetDelay;
    return line.delaySamples >= shortestDelayForStrides && target >= shortestDelayForStrides;
}

int processInStrides (EchoLine* const* lines, float* const* channels, int numLines, int numSamples, const EchoSteps& steps) noexcept
{
#if ZR7_ECHO_STRIDES
    if (numLines == 2)
    {
        EchoLine* const both[] = { lines[0], lines[1] };
        return processInStrides (both, channels, numSamples, steps);
    }

    EchoLine* const one[] = { lines[0] };
    return processInStrides (one, channels, numSamples, steps);
#else
    (void) lines, (void) channels, (void) numLines, (void) numSamples, (void) steps;
    return 0;
#endif
}
} // namespace zr7
