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

/** The smoothed values of one stride, lane by lane, for each line. */
struct StrideValues
{
    __m128 delay[2], feedback[2], level[2];
    bool settled; // the delay holds through the stride, so its taps lie side by side
};

/** The glide's constants for a block: its targets, its steps and the longest delays. Lanes:
    { delay 0, delay 1, feedback 0, feedback 1 } and { level 0, level 1, -, - }; a mono block
    runs a copy of its line in the second lanes, whose results are dropped. */
struct GlideSteps
{
    __m128 gainTarget, gainStep, limit, levelTarget, levelStep;
};

/** The gliding values, in the same lanes, and whether they still move. */
struct GlidingValues
{
    __m128 delayAndFeedback, levels;
    bool gliding;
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

/** Where the held reads are: each line's run, and the strides left in it. */
struct HeldRuns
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
             _mm_setr_ps (lines[0]->longestDelay(), lines[numLines - 1]->longestDelay(), noLimit, noLimit),
             _mm_setr_ps (steps.targetLevel, steps.targetLevel, 0.0f, 0.0f),
             _mm_set1_ps (steps.gainStep) };
}

template <std::size_t numLines>
ZR7_STRIDE_STEP GlidingValues glidingValuesOf (EchoLine* const (&lines)[numLines]) noexcept
{
    const auto& first = *lines[0];
    const auto& second = *lines[numLines - 1];
    return { _mm_setr_ps (first.delaySamples, second.delaySamples, first.feedbackGain, second.feedbackGain),
             _mm_setr_ps (first.levelGain, second.levelGain, 0.0f, 0.0f), true };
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

    play.lowpass = _mm_setr_ps (lines[0]->lowpassState, lines[numLines - 1]->lowpassState, 0.0f, 0.0f);
    play.lowpassStep = _mm_set1_ps (steps.lowpassStep);
    return play;
}

/** One smoothing step of every gliding value. The clamp comes after the step, so a delay
    held at the line's end is fixed too. */
ZR7_STRIDE_STEP void glide (GlidingValues& values, const GlideSteps& steps) noexcept
{
    values.delayAndFeedback = _mm_min_ps (steps.limit, smooth (values.delayAndFeedback, steps.gainTarget, steps.gainStep));
    values.levels = smooth (values.levels, steps.levelTarget, steps.levelStep);
}

/** The current values, each in every lane, for every later stride of the block. */
ZR7_STRIDE_STEP StrideValues holdCurrentValues (GlidingValues& values) noexcept
{
    values.gliding = false;
    return { { broadcast<0> (values.delayAndFeedback), broadcast<1> (values.delayAndFeedback) },
             { broadcast<2> (values.delayAndFeedback), broadcast<3> (values.delayAndFeedback) },
             { broadcast<0> (values.levels), broadcast<1> (values.levels) },
             true };
}

/** The targets may have moved since the last block, so whether the values are fixed is asked
    afresh: one step that leaves every lane's bits as they were. */
ZR7_STRIDE_STEP void holdIfFixed (GlidingValues& values, const GlideSteps& steps, StrideValues& held) noexcept
{
    auto stepped = values;
    glide (stepped, steps);

    if (sameBits (stepped.delayAndFeedback, values.delayAndFeedback) && sameBits (stepped.levels, values.levels))
        held = holdCurrentValues (values);
}

/** The next stride's values: four smoothing steps while they glide, else the held ones. */
ZR7_STRIDE_STEP StrideValues nextValues (GlidingValues& values, const GlideSteps& steps, StrideValues& held) noexcept
{
    if (! values.gliding)
        return held;

    __m128 delaysAndGains[strideLength], levels[strideLength];

    for (int i = 0; i < strideLength; ++i)
    {
        glide (values, steps);
        delaysAndGains[i] = values.delayAndFeedback;
        levels[i] = values.levels;
    }

    // Fixed once a step changes no lane: the last step repeated the one before.
    if (sameBits (delaysAndGains[3], delaysAndGains[2]) && sameBits (levels[3], levels[2]))
        held = holdCurrentValues (values);

    _MM_TRANSPOSE4_PS (delaysAndGains[0], delaysAndGains[1], delaysAndGains[2], delaysAndGains[3]);
    _MM_TRANSPOSE4_PS (levels[0], levels[1], levels[2], levels[3]);
    return { { delaysAndGains[0], delaysAndGains[1] }, { delaysAndGains[2], delaysAndGains[3] }, { levels[0], levels[1] }, false };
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
    const auto& second = play.views[numLines - 1];

    if (numLines == 2 && first.writeIndex == second.writeIndex && first.length == second.length
        && sameBits (next.delay[0], next.delay[numLines - 1]))
    {
        const float* const samples[] = { first.samples, second.samples };
        readEchoes<false> ({ first.samples, first.length, play.nextSlot (0) }, next.delay[0], samples, echo, 2);
        return;
    }

    for (std::size_t c = 0; c < numLines; ++c)
        echo[c] = readEcho<false> ({ play.views[c].samples, play.views[c].length, play.nextSlot (c) }, next.delay[c]);
}

/** The next stride's taps once the delays hold: loads along a run while one lasts (a new
    run is at most `stridesLeft` long), else the lanes' own reads. */
template <std::size_t numLines>
ZR7_STRIDE_STEP void readHeldTaps (const LinesInPlay<numLines>& play, const StrideValues& held, HeldRuns& runs,
                                   int stridesLeft, __m128 (&echo)[2]) noexcept
{
    if (runs.stridesLeft == 0)
    {
        runs.stridesLeft = stridesLeft;

        for (std::size_t c = 0; c < numLines; ++c)
            runs.stridesLeft = settledRun (play.views[c], play.nextSlot (c), _mm_cvtss_f32 (held.delay[c]), runs.stridesLeft, runs.runs[c]);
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
        echo[c] = readEcho<true> ({ play.views[c].samples, play.views[c].length, play.nextSlot (c) }, held.delay[c]);
}

/** The stride `stride` whose echo is read: the low-pass, the feedback into the line, and the
    echo into the channel beside the dry signal. */
template <std::size_t numLines>
ZR7_STRIDE_STEP void lowpassWriteAndPlay (LinesInPlay<numLines>& play, int stride, const PendingStride& pending) noexcept
{
    const auto& [echo, feedback, level] = pending;
    __m128 lowpassed[2];
    lowpassFour (play.lowpass, play.lowpassStep, echo[0], echo[numLines - 1], lowpassed[0], lowpassed[1]);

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
    are fixed for the rest of the block and the smoothing is skipped.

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
    auto play = linesInPlay (lines, channels, steps);
    StrideValues held {};
    holdIfFixed (values, glideSteps, held);

    // The stride waiting for its low-pass: its gains and its echo, read one stride ahead.
    const auto first = nextValues (values, glideSteps, held);
    auto pending = strideWithGainsOf (first);
    readFirstTaps (play, first, pending.echo);
    int stride = 0;

    // While the values glide, each stride brings its own.
    for (; stride + 1 < numStrides && values.gliding; ++stride)
    {
        const auto next = nextValues (values, glideSteps, held);
        auto after = strideWithGainsOf (next);
        readGlidingTaps (play, next, after.echo);
        lowpassWriteAndPlay (play, stride, pending);
        pending = after;
    }

    // Once they hold, every later stride shares them, and the reads go in runs.
    if (stride + 1 < numStrides)
    {
        HeldRuns runs;
        auto after = strideWithGainsOf (held);

        for (; stride + 1 < numStrides; ++stride)
        {
            readHeldTaps (play, held, runs, numStrides - (stride + 1), after.echo);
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
