#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateDocumentGuards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace
{
constexpr float lineFactor = 1.05f;
constexpr int lineFloor = 60;
constexpr int lineMargin = 4;
constexpr float timeCurveBase = 50.0f;
constexpr float baseDelayMs = 20.0f;
constexpr float startDelaySeconds = 0.14142136f;
constexpr float delaySmoothingSeconds = 0.025f;
constexpr float gainSmoothingSeconds = 0.01f;
constexpr float feedbackExponent = 1.5f;
constexpr float feedbackScale = 0.8f;
constexpr float startFeedbackGain = 0.16565023f;
constexpr float startLevel = 0.5f;
constexpr float lowpassConstant = 21991.148f; // 2 pi x 3500 Hz
constexpr int clampMargin = 3;
constexpr float bypassThreshold = 0.5f;

/** A value that is not a finite number reads as 0: a NaN from a host or from a
    stored "nan" must never reach the delay arithmetic. */
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

juce::NormalisableRange<float> knobRange()
{
    return { 0.0f, 1.0f, 0.001f, 1.0f };
}

//==============================================================================
/** What every sample of a block shares: the three smoothing steps and their targets. */
struct EchoSteps
{
    float delayStep = 0.0f, gainStep = 0.0f, lowpassStep = 0.0f;
    float targetDelay = 0.0f, targetFeedback = 0.0f, targetLevel = 0.0f;
};

bool rangesOverlap (const float* a, const float* b, int numSamples) noexcept
{
    const auto first = reinterpret_cast<std::uintptr_t> (a);
    const auto second = reinterpret_cast<std::uintptr_t> (b);
    const auto bytes = (std::uintptr_t) numSamples * sizeof (float);
    return first < second + bytes && second < first + bytes;
}

/** The echo of one line, one sample after the other, in the order the sound is defined by.
    It runs the few samples at the end of a block that do not fill a stride of four, and
    whole blocks whose delays are too short for the stride. */
void processSampleBySample (EchoLine& line, float* x, int numSamples, const EchoSteps& steps) noexcept
{
    auto* const samples = line.samples.data();
    const auto n = (int) line.samples.size();
    const auto longestDelay = (float) (n - clampMargin);

    auto writeIndex = line.writeIndex;
    auto lowpass = line.lowpassState;
    auto delay = line.delaySamples;
    auto feedbackGain = line.feedbackGain;
    auto levelGain = line.levelGain;

    for (int j = 0; j < numSamples; ++j)
    {
        const auto dry = x[j];

        delay = (steps.targetDelay - delay) * steps.delayStep + delay;
        feedbackGain = (steps.targetFeedback - feedbackGain) * steps.gainStep + feedbackGain;
        levelGain = (steps.targetLevel - levelGain) * steps.gainStep + levelGain;

        if (longestDelay < delay)
            delay = longestDelay;

        // The delay never exceeds the line, so one wrap brings the read position inside.
        auto readPosition = (float) writeIndex - delay;

        if (readPosition < 0.0f)
            readPosition += (float) n;

        auto tap = (int) readPosition;
        const auto frac = readPosition - (float) tap;

        // A position a hair below 0 can round up to exactly n when n is added:
        // that is slot 0 of the circle.
        if (tap >= n)
            tap -= n;

        const auto nextTap = tap + 1 < n ? tap + 1 : 0;
        const auto a = samples[tap];
        const auto echo = (samples[nextTap] - a) * frac + a;

        // A sample that is not a finite number (an upstream fault) would echo for ever:
        // neither the low-pass memory nor the line ever takes one in.
        lowpass = finiteOrZero ((echo - lowpass) * steps.lowpassStep + lowpass);
        samples[writeIndex] = finiteOrZero (feedbackGain * lowpass + dry);

        if (++writeIndex >= n)
            writeIndex = 0;

        x[j] = echo * levelGain + dry;
    }

    line.writeIndex = writeIndex;
    line.lowpassState = lowpass;
    line.delaySamples = delay;
    line.feedbackGain = feedbackGain;
    line.levelGain = levelGain;
}

/** The stride reads the taps of four samples before it writes any of them, so every delay
    in the block must reach further back than that. A delay glides monotonically from where
    it is towards its target (clamped to the line), so those two bound it for the block. */
constexpr int strideLength = 4;
constexpr float shortestDelayForStrides = 8.0f;

bool delayOutlastsTheStride (const EchoLine& line, const EchoSteps& steps) noexcept
{
    const auto longestDelay = (float) ((int) line.samples.size() - clampMargin);
    const auto target = longestDelay < steps.targetDelay ? longestDelay : steps.targetDelay;
    return line.delaySamples >= shortestDelayForStrides && target >= shortestDelayForStrides;
}

#if defined(__SSE2__) || defined(_M_X64)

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

/** The echo of four consecutive samples of one line: read position, its wrap, both taps and
    the interpolation, each lane exactly as the sample-by-sample steps. While the delay glides
    the taps jump about, so they are fetched one by one without asking whether they happen to
    lie side by side: a branch that goes either way costs more than it saves. */
template <bool delaySettled>
inline __m128 readEcho (const LineView& line, __m128 delays) noexcept
{
    const auto ramp = _mm_setr_epi32 (0, 1, 2, 3);
    const auto length = _mm_set1_epi32 (line.length);
    const auto lastSlot = _mm_set1_epi32 (line.length - 1);
    const auto outside = [&] (__m128i slots) { return _mm_and_si128 (_mm_cmpgt_epi32 (slots, lastSlot), length); };

    auto slots = _mm_add_epi32 (_mm_set1_epi32 (line.writeIndex), ramp);
    slots = _mm_sub_epi32 (slots, outside (slots));

    auto position = _mm_sub_ps (_mm_cvtepi32_ps (slots), delays);
    position = select (_mm_cmplt_ps (position, _mm_setzero_ps()),
                       _mm_add_ps (position, _mm_set1_ps ((float) line.length)),
                       position);

    auto taps = _mm_cvttps_epi32 (position);
    const auto frac = _mm_sub_ps (position, _mm_cvtepi32_ps (taps));

    // A position that rounded up to exactly n is slot 0.
    taps = _mm_sub_epi32 (taps, outside (taps));

    __m128 a, b;
    const auto firstTap = _mm_cvtsi128_si32 (taps);
    const auto consecutive = _mm_cmpeq_epi32 (taps, _mm_add_epi32 (_mm_set1_epi32 (firstTap), ramp));

    // With the delay settled, the four taps are side by side: two plain loads.
    if (delaySettled && firstTap + strideLength < line.length && _mm_movemask_epi8 (consecutive) == 0xffff)
    {
        a = _mm_loadu_ps (line.samples + firstTap);
        b = _mm_loadu_ps (line.samples + firstTap + 1);
    }
    else
    {
        alignas (16) int tap[strideLength];
        _mm_store_si128 (reinterpret_cast<__m128i*> (tap), taps);

        const auto next = [&line] (int slot) { return slot + 1 < line.length ? slot + 1 : 0; };
        const auto* const s = line.samples;
        a = _mm_setr_ps (s[tap[0]], s[tap[1]], s[tap[2]], s[tap[3]]);
        b = _mm_setr_ps (s[next (tap[0])], s[next (tap[1])], s[next (tap[2])], s[next (tap[3])]);
    }

    return _mm_add_ps (_mm_mul_ps (_mm_sub_ps (b, a), frac), a);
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

/** Each lane as it is where it is a finite number, 0 where it is not. */
inline __m128 finiteOrZero (__m128 values) noexcept
{
    // x - x is 0 for every finite x and NaN for an infinity or a NaN.
    return _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (values, values), _mm_setzero_ps()), values);
}

/** Whether lanes 0 and 1, the two lines, are finite numbers. */
inline bool linesFinite (__m128 values) noexcept
{
    return (_mm_movemask_ps (_mm_cmpeq_ps (_mm_sub_ps (values, values), _mm_setzero_ps())) & 3) == 3;
}

/** Four samples of both lines' low-passes. The recurrence runs one sample after the other;
    lanes 0 and 1 of `state` are the two lines, so both chains advance in the same instructions.
    Returns each line's four low-passed values through `first` and `second`. */
inline void lowpassFour (__m128& state, __m128 step, __m128 echoFirst, __m128 echoSecond,
                         __m128& first, __m128& second) noexcept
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

    state = p3;

    const auto samples01 = _mm_movelh_ps (p0, p1);
    const auto samples23 = _mm_movelh_ps (p2, p3);
    first = _mm_shuffle_ps (samples01, samples23, _MM_SHUFFLE (2, 0, 2, 0));
    second = _mm_shuffle_ps (samples01, samples23, _MM_SHUFFLE (3, 1, 3, 1));
}

/** The echo of one or two lines in strides of four samples, bit for bit the per-sample steps.

    Both lines' smoothed delays and feedback gains share one register and their levels half
    of another (a mono block runs a copy of its line in the second lanes, whose results are
    dropped). Within a block the targets hold, so once one step leaves every lane unchanged
    the values are fixed for the rest of the block and the smoothing is skipped.

    Returns the number of samples processed, a multiple of four. */
template <std::size_t numLines>
int processInStrides (EchoLine* const (&lines)[numLines], float* const (&channels)[numLines],
                      int numSamples, const EchoSteps& steps) noexcept
{
    static_assert (numLines == 1 || numLines == 2);
    const auto& first = *lines[0];
    const auto& second = *lines[numLines - 1];
    constexpr auto noLimit = std::numeric_limits<float>::infinity();

    LineView views[numLines];

    for (std::size_t c = 0; c < numLines; ++c)
        views[c] = { lines[c]->samples.data(), (int) lines[c]->samples.size(), lines[c]->writeIndex };

    // Lanes: { delay 0, delay 1, feedback 0, feedback 1 } and { level 0, level 1, -, - }.
    const auto gainTarget = _mm_setr_ps (steps.targetDelay, steps.targetDelay, steps.targetFeedback, steps.targetFeedback);
    const auto gainStep = _mm_setr_ps (steps.delayStep, steps.delayStep, steps.gainStep, steps.gainStep);
    const auto limit = _mm_setr_ps ((float) ((int) first.samples.size() - clampMargin),
                                    (float) ((int) second.samples.size() - clampMargin),
                                    noLimit, noLimit);
    const auto levelTarget = _mm_setr_ps (steps.targetLevel, steps.targetLevel, 0.0f, 0.0f);
    const auto levelStep = _mm_set1_ps (steps.gainStep);
    const auto lowpassStep = _mm_set1_ps (steps.lowpassStep);

    auto delayAndFeedback = _mm_setr_ps (first.delaySamples, second.delaySamples, first.feedbackGain, second.feedbackGain);
    auto levels = _mm_setr_ps (first.levelGain, second.levelGain, 0.0f, 0.0f);
    auto lowpass = _mm_setr_ps (first.lowpassState, second.lowpassState, 0.0f, 0.0f);

    // The clamp comes after the step, so a delay held at the line's end is fixed too.
    const auto glide = [&]
    {
        delayAndFeedback = _mm_min_ps (limit, smooth (delayAndFeedback, gainTarget, gainStep));
        levels = smooth (levels, levelTarget, levelStep);
    };

    __m128 delay[2], feedback[2], level[2];

    const auto holdCurrentValues = [&]
    {
        delay[0] = broadcast<0> (delayAndFeedback);
        delay[1] = broadcast<1> (delayAndFeedback);
        feedback[0] = broadcast<2> (delayAndFeedback);
        feedback[1] = broadcast<3> (delayAndFeedback);
        level[0] = broadcast<0> (levels);
        level[1] = broadcast<1> (levels);
    };

    // The targets may have moved since the last block, so whether the values are fixed is
    // asked afresh: one step that leaves every lane's bits as they were.
    bool gliding;
    {
        const auto before = delayAndFeedback, levelsBefore = levels;
        glide();
        gliding = ! (sameBits (delayAndFeedback, before) && sameBits (levels, levelsBefore));
        delayAndFeedback = before;
        levels = levelsBefore;
    }

    if (! gliding)
        holdCurrentValues();

    int done = 0;

    for (; done + strideLength <= numSamples; done += strideLength)
    {
        const auto settled = ! gliding;
        auto settles = false;

        if (gliding)
        {
            __m128 g[strideLength], l[strideLength];

            for (int i = 0; i < strideLength; ++i)
            {
                glide();
                g[i] = delayAndFeedback;
                l[i] = levels;
            }

            // Fixed once a step changes no lane: the last step repeated the one before.
            settles = sameBits (g[3], g[2]) && sameBits (l[3], l[2]);
            gliding = ! settles;

            _MM_TRANSPOSE4_PS (g[0], g[1], g[2], g[3]);
            _MM_TRANSPOSE4_PS (l[0], l[1], l[2], l[3]);
            delay[0] = g[0];
            delay[1] = g[1];
            feedback[0] = g[2];
            feedback[1] = g[3];
            level[0] = l[0];
            level[1] = l[1];
        }

        __m128 echo[2], lowpassed[2];

        for (std::size_t c = 0; c < numLines; ++c)
            echo[c] = settled ? readEcho<true> (views[c], delay[c])
                              : readEcho<false> (views[c], delay[c]);

        lowpassFour (lowpass, lowpassStep, echo[0], echo[numLines - 1], lowpassed[0], lowpassed[1]);

        for (std::size_t c = 0; c < numLines; ++c)
        {
            auto* const x = channels[c] + done;
            const auto dry = _mm_loadu_ps (x);
            writeLine (views[c], finiteOrZero (_mm_add_ps (_mm_mul_ps (feedback[c], lowpassed[c]), dry)));
            _mm_storeu_ps (x, _mm_add_ps (_mm_mul_ps (echo[c], level[c]), dry));
        }

        if (settles)
            holdCurrentValues();
    }

    alignas (16) float lanes[3][4];
    _mm_store_ps (lanes[0], delayAndFeedback);
    _mm_store_ps (lanes[1], levels);
    _mm_store_ps (lanes[2], lowpass);

    for (std::size_t c = 0; c < numLines; ++c)
    {
        auto& line = *lines[c];
        line.writeIndex = views[c].writeIndex;
        line.delaySamples = lanes[0][c];
        line.feedbackGain = lanes[0][2 + c];
        line.levelGain = lanes[1][c];
        line.lowpassState = lanes[2][c];
    }

    return done;
}

#else

template <std::size_t numLines>
int processInStrides (EchoLine* const (&)[numLines], float* const (&)[numLines], int, const EchoSteps&) noexcept
{
    return 0;
}

#endif

/** The echo of one line, or of two lines side by side. */
template <std::size_t numLines>
void processEchoLines (EchoLine* const (&lines)[numLines], float* const (&channels)[numLines],
                       int numSamples, const EchoSteps& steps) noexcept
{
    auto strided = 0;

    if (std::all_of (lines, lines + numLines, [&] (const EchoLine* line) { return delayOutlastsTheStride (*line, steps); }))
        strided = processInStrides (lines, channels, numSamples, steps);

    for (std::size_t c = 0; c < numLines; ++c)
        processSampleBySample (*lines[c], channels[c] + strided, numSamples - strided, steps);
}
} // namespace

//==============================================================================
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

//==============================================================================
Zr7Processor::Zr7Processor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterTree (*this, nullptr, "PARAMS", createLayout())
{
    timeParam = parameterTree.getRawParameterValue (zr7::ids::time);
    feedbackParam = parameterTree.getRawParameterValue (zr7::ids::feedback);
    levelParam = parameterTree.getRawParameterValue (zr7::ids::level);
    bypassParam = parameterTree.getRawParameterValue (zr7::ids::bypass);
}

Zr7Processor::~Zr7Processor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout Zr7Processor::createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { zr7::ids::time, 1 }, "Time", knobRange(), 0.5f));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { zr7::ids::feedback, 1 }, "Feedback", knobRange(), 0.35f));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { zr7::ids::level, 1 }, "Level", knobRange(), 0.5f));
    parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { zr7::ids::bypass, 1 }, "Bypass", false));

    return { parameters.begin(), parameters.end() };
}

//==============================================================================
const juce::String Zr7Processor::getName() const { return "ZR-7 Delay"; }

double Zr7Processor::getTailLengthSeconds() const { return 0.0; }

bool Zr7Processor::acceptsMidi() const { return false; }
bool Zr7Processor::producesMidi() const { return false; }
bool Zr7Processor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* Zr7Processor::createEditor() { return new Zr7Editor (*this); }
bool Zr7Processor::hasEditor() const { return true; }

int Zr7Processor::getNumPrograms() { return 1; }
int Zr7Processor::getCurrentProgram() { return 0; }
void Zr7Processor::setCurrentProgram (int) {}
const juce::String Zr7Processor::getProgramName (int) { return {}; }
void Zr7Processor::changeProgramName (int, const juce::String&) {}

bool Zr7Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();

    if (input != layouts.getMainOutputChannelSet())
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
int Zr7Processor::lineLengthFor (double sampleRate)
{
    return juce::jmax ((int) std::ceil (sampleRate * (double) lineFactor), lineFloor) + lineMargin;
}

void Zr7Processor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;

    const auto length = lineLengthFor (sampleRate);
    const auto startDelay = (float) sampleRate * startDelaySeconds;

    for (auto& line : echoLines)
        line.prepare (length, startDelay);

    wasBypassed = false;
    setLatencySamples (0);
}

void Zr7Processor::releaseResources() {}

void Zr7Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    if (bypassParam->load() > bypassThreshold)
    {
        wasBypassed = true;
        return;
    }

    if (wasBypassed)
    {
        for (auto& line : echoLines)
            line.clear();

        wasBypassed = false;
    }

    const auto time = finiteOrZero (timeParam->load());
    const auto feedback = finiteOrZero (feedbackParam->load());
    const auto level = finiteOrZero (levelParam->load());

    if (numChannels <= 0)
        return;

    const auto numProcessed = juce::jmin (numChannels, 2);

    const auto fs = (float) currentSampleRate;
    const auto fallbackLength = lineLengthFor ((double) fs);
    const auto fallbackDelay = startDelaySeconds * fs;

    EchoSteps steps;
    steps.delayStep = 1.0f - std::exp (-1.0f / (delaySmoothingSeconds * fs));
    steps.gainStep = 1.0f - std::exp (-1.0f / (gainSmoothingSeconds * fs));
    steps.lowpassStep = 1.0f - std::exp (-lowpassConstant / fs);
    steps.targetDelay = ((std::pow (timeCurveBase, time) * baseDelayMs) * 0.001f) * fs;
    steps.targetFeedback = std::pow (feedback, feedbackExponent) * feedbackScale;
    steps.targetLevel = level;

    if (numSamples <= 0)
        return;

    // Only when prepareToPlay never ran: the one allocation the audio thread may make.
    for (int channel = 0; channel < numProcessed; ++channel)
        if (echoLines[channel].samples.empty())
            echoLines[channel].prepare (fallbackLength, fallbackDelay);

    auto* const left = buffer.getWritePointer (0);
    auto* const right = buffer.getWritePointer (numProcessed - 1);

    // The lines are independent, so both advance together; unless a host handed us one
    // channel's memory twice, where the second channel must see the first one's output.
    if (numProcessed == 2 && ! rangesOverlap (left, right, numSamples))
    {
        EchoLine* const lines[] = { &echoLines[0], &echoLines[1] };
        float* const channels[] = { left, right };
        processEchoLines (lines, channels, numSamples, steps);
        return;
    }

    for (int channel = 0; channel < numProcessed; ++channel)
    {
        EchoLine* const lines[] = { &echoLines[channel] };
        float* const channels[] = { buffer.getWritePointer (channel) };
        processEchoLines (lines, channels, numSamples, steps);
    }
}

//==============================================================================
void Zr7Processor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameterTree.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void Zr7Processor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = zr7::parseStateBlob (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterTree.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (! zr7::survivesItsOwnSave (restored))
        return;

    // The framework reads a stored "nan" as NaN and lets it through its range limits;
    // like any other value that is not a number, it reads as 0.
    for (auto child : restored)
        if (parameterTree.getParameter (child["id"].toString()) != nullptr
            && child.hasProperty ("value") && std::isnan ((float) child["value"]))
            child.setProperty ("value", 0.0, nullptr);

    // A parameter the document lacks keeps its current value (the framework would reset
    // it to its default).
    for (auto* parameter : getParameters())
    {
        const auto& id = static_cast<juce::RangedAudioParameter*> (parameter)->paramID;

        if (! restored.getChildWithProperty ("id", id).isValid())
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", id, nullptr);
            child.setProperty ("value", (double) parameterTree.getRawParameterValue (id)->load(), nullptr);
            restored.appendChild (child, nullptr);
        }
    }

    parameterTree.replaceState (restored);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Zr7Processor();
}
