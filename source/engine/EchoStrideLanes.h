#pragma once

#include "StrideLength.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define ZR7_ECHO_STRIDES 1
#else
 #define ZR7_ECHO_STRIDES 0
#endif

#if ZR7_ECHO_STRIDES
/** The stride kernel's lane steps: four consecutive samples of a line at a time, every lane
    rounding exactly as the per-sample loop does. Each is small enough to read alone, and the
    tests hold each to the per-sample arithmetic. */
namespace zr7::lanes
{
/** Lane by lane selection: where the mask is set, `ifSet`. */
inline __m128 select (__m128 mask, __m128 ifSet, __m128 ifClear) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, ifClear));
}

inline bool sameBits (__m128 a, __m128 b) noexcept
{
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (a), _mm_castps_si128 (b))) == 0xffff;
}

template <int lane>
inline __m128 broadcast (__m128 v) noexcept
{
    return _mm_shuffle_ps (v, v, _MM_SHUFFLE (lane, lane, lane, lane));
}

/** One smoothing step on every lane: (target - value) * step + value, as each line does it. */
inline __m128 smooth (__m128 value, __m128 target, __m128 step) noexcept
{
    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (target, value), step), value);
}

/** One line's circle as the stride sees it. */
struct LineView
{
    float* samples;
    int length;
    int writeIndex;
};

/** The linear interpolation between two taps, in the per-sample loop's order of operations. */
inline __m128 between (__m128 a, __m128 b, __m128 frac) noexcept
{
    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (b, a), frac), a);
}

/** Where four consecutive samples of one line read, `delays` back: each lane's slot and the
    fraction towards the slot after it, each exactly as the sample-by-sample steps work them out. */
struct Taps
{
    __m128i slots;
    __m128 frac;
};

inline Taps tapsOf (const LineView& line, __m128 delays) noexcept
{
    const auto length = _mm_set1_epi32 (line.length);
    const auto lastSlot = _mm_set1_epi32 (line.length - 1);
    const auto outside = [&] (__m128i slots) { return _mm_and_si128 (_mm_cmpgt_epi32 (slots, lastSlot), length); };

    auto written = _mm_add_epi32 (_mm_set1_epi32 (line.writeIndex), _mm_setr_epi32 (0, 1, 2, 3));
    written = _mm_sub_epi32 (written, outside (written));

    auto position = _mm_sub_ps (_mm_cvtepi32_ps (written), delays);
    position = select (_mm_cmplt_ps (position, _mm_setzero_ps()),
                       _mm_add_ps (position, _mm_set1_ps ((float) line.length)),
                       position);

    const auto taps = _mm_cvttps_epi32 (position);
    const auto frac = _mm_sub_ps (position, _mm_cvtepi32_ps (taps));

    // A position that rounded up to exactly n is slot 0.
    return { _mm_sub_epi32 (taps, outside (taps)), frac };
}

/** The echo of four consecutive samples of one line: both taps of each lane and the
    interpolation between them. While the delay glides the taps jump about, so each is fetched
    with its neighbour, without asking whether the four happen to lie side by side: a branch
    that goes either way costs more than it saves.

    Lines of the same length, at the same write position and with the same delays read the
    same taps: `count` lines whose samples are in `samples` share the position arithmetic, and
    their echoes go to `echoes`. */
template <bool delaySettled>
inline void readEchoes (const LineView& line, __m128 delays, const float* const* samples, __m128* echoes, int count) noexcept
{
    const auto [taps, frac] = tapsOf (line, delays);
    const auto interpolate = [frac = frac] (__m128 a, __m128 b) { return between (a, b, frac); };
    const auto firstTap = _mm_cvtsi128_si32 (taps);
    const auto consecutive = _mm_cmpeq_epi32 (taps, _mm_add_epi32 (_mm_set1_epi32 (firstTap), _mm_setr_epi32 (0, 1, 2, 3)));

    // With the delay settled, the four taps are side by side: two plain loads.
    if (delaySettled && firstTap + strideLength < line.length && _mm_movemask_epi8 (consecutive) == 0xffff)
    {
        for (int i = 0; i < count; ++i)
            echoes[i] = interpolate (_mm_loadu_ps (samples[i] + firstTap), _mm_loadu_ps (samples[i] + firstTap + 1));

        return;
    }

    alignas (16) int tap[strideLength];
    _mm_store_si128 (reinterpret_cast<__m128i*> (tap), taps);

    // Each tap with the one after it in a single load, unless one is the line's last slot.
    if (_mm_movemask_epi8 (_mm_cmpgt_epi32 (taps, _mm_set1_epi32 (line.length - 2))) == 0)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto* const s = samples[i];
            const auto pair = [s] (int slot) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (s + slot))); };
            const auto early = _mm_movelh_ps (pair (tap[0]), pair (tap[1]));
            const auto late = _mm_movelh_ps (pair (tap[2]), pair (tap[3]));
            echoes[i] = interpolate (_mm_shuffle_ps (early, late, _MM_SHUFFLE (2, 0, 2, 0)),
                                     _mm_shuffle_ps (early, late, _MM_SHUFFLE (3, 1, 3, 1)));
        }

        return;
    }

    const auto next = [&line] (int slot) { return slot + 1 < line.length ? slot + 1 : 0; };

    for (int i = 0; i < count; ++i)
    {
        const auto* const s = samples[i];
        echoes[i] = interpolate (_mm_setr_ps (s[tap[0]], s[tap[1]], s[tap[2]], s[tap[3]]),
                                 _mm_setr_ps (s[next (tap[0])], s[next (tap[1])], s[next (tap[2])], s[next (tap[3])]));
    }
}

template <bool delaySettled>
inline __m128 readEcho (const LineView& line, __m128 delays) noexcept
{
    __m128 echo;
    readEchoes<delaySettled> (line, delays, &line.samples, &echo, 1);
    return echo;
}

/** Writes four consecutive slots of one line, wrapping at its end. */
inline void writeLine (LineView& line, __m128 values) noexcept
{
    if (line.writeIndex + strideLength <= line.length)
    {
        _mm_storeu_ps (line.samples + line.writeIndex, values);
    }
    else
    {
        alignas (16) float value[strideLength];
        _mm_store_ps (value, values);

        for (int i = 0; i < strideLength; ++i)
            line.samples[(line.writeIndex + i) % line.length] = value[i];
    }

    line.writeIndex += strideLength;

    if (line.writeIndex >= line.length)
        line.writeIndex -= line.length;
}

/** All bits set in each lane holding a finite number: x - x is 0 for every finite x and NaN
    for an infinity or a NaN. */
inline __m128 finiteLanes (__m128 values) noexcept
{
    return _mm_cmpeq_ps (_mm_sub_ps (values, values), _mm_setzero_ps());
}

/** Each lane as it is where it is a finite number, 0 where it is not. */
inline __m128 finiteOrZero (__m128 values) noexcept
{
    return _mm_and_ps (finiteLanes (values), values);
}

/** Whether lanes 0 and 1, the two lines, are finite numbers. */
inline bool linesFinite (__m128 values) noexcept
{
    return (_mm_movemask_ps (finiteLanes (values)) & 3) == 3;
}

/** Four samples of both lines' low-passes: each line's four low-passed values, and the
    memory they leave (lanes 0 and 1, the two lines). */
struct LowpassedStride
{
    __m128 first, second, state;
};

/** The recurrence runs one sample after the other; lanes 0 and 1 of `state` are the two lines,
    so both chains advance in the same instructions. */
inline LowpassedStride lowpassFour (__m128 state, __m128 step, __m128 echoFirst, __m128 echoSecond) noexcept
{
    const auto early = _mm_unpacklo_ps (echoFirst, echoSecond); // samples 0 and 1, line by line
    const auto late = _mm_unpackhi_ps (echoFirst, echoSecond);  // samples 2 and 3

    auto p0 = smooth (state, early, step);
    auto p1 = smooth (p0, _mm_movehl_ps (early, early), step);
    auto p2 = smooth (p1, late, step);
    auto p3 = smooth (p2, _mm_movehl_ps (late, late), step);

    // A step that is not finite leaves every later one not finite, so the last step tells
    // whether any went wrong; only then is the chain run again with each step made finite,
    // keeping the guard off the chain's latency.
    if (! linesFinite (p3))
    {
        p0 = finiteOrZero (smooth (state, early, step));
        p1 = finiteOrZero (smooth (p0, _mm_movehl_ps (early, early), step));
        p2 = finiteOrZero (smooth (p1, late, step));
        p3 = finiteOrZero (smooth (p2, _mm_movehl_ps (late, late), step));
    }

    const auto samples01 = _mm_movelh_ps (p0, p1);
    const auto samples23 = _mm_movelh_ps (p2, p3);
    return { _mm_shuffle_ps (samples01, samples23, _MM_SHUFFLE (2, 0, 2, 0)),
             _mm_shuffle_ps (samples01, samples23, _MM_SHUFFLE (3, 1, 3, 1)),
             p3 };
}

/** Where a settled delay's reads are plain runs. With the delay settled, a read position is a
    whole slot number minus the same delay, so while the positions stay in one binade at or
    above 1 (and neither the slots nor the taps wrap) the rounding keeps the same fraction
    bits for every slot: each stride's taps are the last ones moved on by four, side by side,
    and its fractions are the same. */
struct SettledRun
{
    int tap;
    __m128 frac;
    int strides; // 0 where no run starts here
};

inline std::uint32_t binadeOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits >> 23;
}

/** The run that starts at `slot`: its first tap and its fraction, worked out as the lanes
    would, and how many strides it lasts, at most `maxStrides`. */
inline SettledRun settledRun (const LineView& line, int slot, float delay, int maxStrides) noexcept
{
    const auto first = (float) slot - delay;

    // Below 2^22 every whole slot number is a multiple of the rounding step.
    if (! (first >= 1.0f && first < 4194304.0f))
        return { 0, _mm_setzero_ps(), 0 };

    // Positions grow with the slot, so two ends in one binade hold everything between them.
    auto strides = std::min (maxStrides, (line.length - slot) / strideLength);

    while (strides > 0 && binadeOf ((float) (slot + strides * strideLength - 1) - delay) != binadeOf (first))
        strides /= 2;

    const auto tap = (int) first;
    return { tap, _mm_set1_ps (first - (float) tap), strides };
}

/** Where a line's next stride starts, one stride on from `slot`. */
inline int advancedByAStride (const LineView& line, int slot) noexcept
{
    slot += strideLength;
    return slot >= line.length ? slot - line.length : slot;
}
} // namespace zr7::lanes
#endif
