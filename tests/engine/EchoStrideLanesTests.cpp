#include "engine/EchoStrideLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if ZR7_ECHO_STRIDES

using zr7::strideLength;
using namespace zr7::lanes;

// The kernel's lane steps one by one, each against the per-sample arithmetic written out here
// lane by lane. Whole blocks seldom reach their rare branches: a tap on the line's last slot,
// a read position that rounds up to the line's length, a settled run crossing a binade, a
// low-pass that overflows.
namespace
{
struct Lanes
{
    float value[strideLength];
};

Lanes lanesOf (__m128 v)
{
    Lanes lanes;
    _mm_storeu_ps (lanes.value, v);
    return lanes;
}

bool sameFloatBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

/** A line whose slots all hold different values, so that a tap off by one slot shows. */
std::vector<float> rampedLine (int length, float scale)
{
    std::vector<float> samples ((size_t) length);

    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = scale * (float) (i * i % 101) - 50.0f;

    return samples;
}

/** The per-sample read of the sample written at `slot`, `delay` samples back. */
float echoReadPerSample (const std::vector<float>& samples, int slot, float delay)
{
    const auto n = (int) samples.size();
    auto r = (float) slot - delay;

    while (r < 0.0f)
        r += (float) n;

    const auto i = (int) r;
    const auto frac = r - (float) i;
    const auto a = samples[(size_t) (i % n)];
    const auto b = samples[(size_t) ((i + 1) % n)];
    return (b - a) * frac + a;
}

template <bool delaySettled>
void expectReadsMatchPerSample (int length, int writeIndex, const float (&delays)[strideLength])
{
    const auto first = rampedLine (length, 1.0f), second = rampedLine (length, -0.5f);
    const float* const samples[] = { first.data(), second.data() };
    const LineView line { const_cast<float*> (first.data()), length, writeIndex };
    const auto delayLanes = _mm_loadu_ps (delays);

    __m128 both[2];
    readEchoes<delaySettled> (line, delayLanes, samples, both, 2);
    const Lanes read[] = { lanesOf (readEcho<delaySettled> (line, delayLanes)), lanesOf (both[0]), lanesOf (both[1]) };
    const std::vector<float>* const expectedFrom[] = { &first, &first, &second };

    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < strideLength; ++i)
        {
            const auto expected = echoReadPerSample (*expectedFrom[r], (writeIndex + i) % length, delays[i]);
            EXPECT_TRUE (sameFloatBits (read[r].value[i], expected))
                << (delaySettled ? "settled" : "gliding") << " read " << r << ", lane " << i << ": "
                << read[r].value[i] << " instead of " << expected;
        }
}

float lowpassStepPerSample (float state, float echo, float step)
{
    const auto next = (echo - state) * step + state;
    return std::isfinite (next) ? next : 0.0f;
}
} // namespace

TEST (EchoStrideLanes, TapsMatchThePerSampleReads)
{
    const struct { const char* what; int length, writeIndex; float delays[strideLength]; } cases[] = {
        { "side by side, a settled delay", 64, 20, { 12.25f, 12.25f, 12.25f, 12.25f } },
        { "a gliding delay", 64, 20, { 12.25f, 12.5f, 12.875f, 13.0f } },
        { "a delay moving the other way", 64, 20, { 30.0f, 29.5f, 28.75f, 28.0f } },
        { "writes wrapping at the end", 67, 65, { 13.3f, 13.3f, 13.3f, 13.3f } },
        { "taps wrapping behind the start", 67, 2, { 14.6f, 14.6f, 14.6f, 14.6f } },
        { "a tap on the last slot reads slot 0 beside it", 67, 10, { 11.5f, 12.0f, 12.5f, 13.5f } },
        { "a position that rounds up to the length is slot 0", 64, 0, { 1.0e-6f, 1.0e-6f, 1.0e-6f, 1.0e-6f } },
        { "the longest delay", 64, 40, { 61.0f, 61.0f, 61.0f, 61.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectReadsMatchPerSample<true> (c.length, c.writeIndex, c.delays);
        expectReadsMatchPerSample<false> (c.length, c.writeIndex, c.delays);
    }
}

// A settled delay's reads go in runs while the read positions share a binade; a run that went
// one stride too far would read with the wrong fraction bits.
TEST (EchoStrideLanes, SettledRunsReadWhatEachStrideReadsAlone)
{
    constexpr int length = 6000;
    const auto samples = rampedLine (length, 0.25f);
    const LineView line { const_cast<float*> (samples.data()), length, 0 };

    for (const auto delay : { 12.0f, 12.3f, 100.1f, 1023.7f, 2047.999f, 4095.5f, 5000.5f })
    {
        int runsChecked = 0;

        for (int slot = 0; slot < length; slot += 7)
        {
            const auto run = settledRun (line, slot, delay, 1 << 20);
            const auto strides = run.strides;

            for (int s = 0; s < strides; ++s)
            {
                const auto* const at = samples.data() + run.tap + s * strideLength;
                const auto fromRun = lanesOf (between (_mm_loadu_ps (at), _mm_loadu_ps (at + 1), run.frac));
                const auto alone = lanesOf (readEcho<true> ({ line.samples, length, slot + s * strideLength }, _mm_set1_ps (delay)));

                for (int i = 0; i < strideLength; ++i)
                    ASSERT_TRUE (sameFloatBits (fromRun.value[i], alone.value[i]))
                        << "delay " << delay << ", run from slot " << slot << ", stride " << s << ", lane " << i;
            }

            runsChecked += strides > 0 ? 1 : 0;
        }

        EXPECT_GT (runsChecked, 0) << "delay " << delay;
    }
}

// Lanes 0 and 1 are the two lines' low-passes; a step that is not finite restarts from 0, and
// the steps after it carry on from there.
TEST (EchoStrideLanes, LowpassStepsMatchThePerSampleChain)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    const struct { const char* what; float state[2]; float echo[2][strideLength]; } cases[] = {
        { "finite", { 0.25f, -0.5f }, { { 0.1f, 0.2f, -0.3f, 0.4f }, { 1.0f, -1.0f, 0.5f, 0.0f } } },
        { "a NaN in the first line", { 0.25f, -0.5f }, { { 0.1f, nan, -0.3f, 0.4f }, { 1.0f, -1.0f, 0.5f, 0.0f } } },
        { "an infinity in the second line's first sample", { 0.25f, -0.5f }, { { 0.1f, 0.2f, -0.3f, 0.4f }, { -infinity, -1.0f, 0.5f, 0.0f } } },
        { "a difference that overflows", { -3.0e38f, 0.0f }, { { 3.0e38f, 3.0e38f, 1.0f, 1.0f }, { 1.0f, 2.0f, 3.0f, 4.0f } } },
        { "not finite in the last sample only", { 0.0f, 0.0f }, { { 1.0f, 1.0f, 1.0f, nan }, { 1.0f, 1.0f, 1.0f, infinity } } },
    };

    const auto step = 0.9472f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto state = _mm_setr_ps (c.state[0], c.state[1], 0.0f, 0.0f);
        const auto stride = lowpassFour (state, _mm_set1_ps (step), _mm_loadu_ps (c.echo[0]), _mm_loadu_ps (c.echo[1]));
        const __m128 lowpassed[] = { stride.first, stride.second };
        const auto finalState = lanesOf (stride.state);

        for (int l = 0; l < 2; ++l)
        {
            const auto values = lanesOf (lowpassed[l]);
            auto expected = c.state[l];

            for (int i = 0; i < strideLength; ++i)
            {
                expected = lowpassStepPerSample (expected, c.echo[l][i], step);
                EXPECT_TRUE (sameFloatBits (values.value[i], expected))
                    << "line " << l << ", sample " << i << ": " << values.value[i] << " instead of " << expected;
            }

            EXPECT_TRUE (sameFloatBits (finalState.value[l], expected)) << "line " << l << "'s memory";
        }
    }
}

#endif
