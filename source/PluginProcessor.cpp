#include "PluginProcessor.h"
#include "engine/EchoStrides.h"
#include "engine/EngineConstants.h"
#include "PluginEditor.h"
#include "state/StateDocumentGuards.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define ZR7_SSE_CONTROL_REGISTER 1
#else
 #define ZR7_SSE_CONTROL_REGISTER 0
#endif

using namespace zr7::engine;

static_assert (twoPi == juce::MathConstants<float>::twoPi, "the engine's pi must be the framework's, bit for bit");
static_assert (lowpassConstant == juce::MathConstants<float>::twoPi * lowpassCutoffHz);

namespace
{
/** A value that is not a finite number reads as 0: a NaN from a host or from a
    stored "nan" must never reach the delay arithmetic. */
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

bool sameBits (float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

/** The block's steps and targets: each kept result is reused while the inputs it was worked
    out from are the same bits, and otherwise worked out by the one expression, so that a cached
    step and a fresh one are the same bits. */
const zr7::EchoSteps& stepsFor (EchoStepsCache& cache, float fs, float time, float feedback, float level) noexcept
{
    auto& steps = cache.steps;

    if (! sameBits (cache.rate, fs))
    {
        steps.delayStep = 1.0f - std::exp (-1.0f / (delaySmoothingSeconds * fs));
        steps.gainStep = 1.0f - std::exp (-1.0f / (gainSmoothingSeconds * fs));
        steps.lowpassStep = 1.0f - std::exp (-lowpassConstant / fs);
        cache.rate = fs;
        cache.time = EchoStepsCache::notWorkedOut; // the delay's target is in samples
    }

    if (! sameBits (cache.time, time))
    {
        steps.targetDelay = ((std::pow (timeCurveBase, time) * baseDelayMs) * 0.001f) * fs;
        cache.time = time;
    }

    if (! sameBits (cache.feedback, feedback))
    {
        steps.targetFeedback = std::pow (feedback, feedbackExponent) * feedbackScale;
        cache.feedback = feedback;
    }

    steps.targetLevel = level;
    return steps;
}

/** Denormals flushed to zero for the block, as juce::ScopedNoDenormals does; on x86 the
    control register is read inline and written only where the host has not set both modes
    already, which saves most of a short block's fixed cost. */
class NoDenormalsForTheBlock
{
public:
#if ZR7_SSE_CONTROL_REGISTER
    NoDenormalsForTheBlock() noexcept : saved (_mm_getcsr())
    {
        if ((saved & modes) != modes)
            _mm_setcsr (saved | modes);
    }

    ~NoDenormalsForTheBlock()
    {
        if ((saved & modes) != modes)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int modes = 0x8040; // flush to zero, denormals are zero
    unsigned int saved;
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (NoDenormalsForTheBlock)
};

juce::NormalisableRange<float> knobRange()
{
    return { 0.0f, 1.0f, 0.001f, 1.0f };
}

//==============================================================================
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
void processSampleBySample (EchoLine& line, float* x, int numSamples, const zr7::EchoSteps& steps) noexcept
{
    auto* const samples = line.samples.data();
    const auto n = (int) line.samples.size();
    const auto longestDelay = line.longestDelay();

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

/** The echo of one line, or of two lines side by side: whole strides of four where the
    delays allow, then the rest sample by sample. */
template <std::size_t numLines>
void processEchoLines (EchoLine* const (&lines)[numLines], float* const (&channels)[numLines],
                       int numSamples, const zr7::EchoSteps& steps) noexcept
{
    if (numSamples < zr7::strideLength)
    {
        for (std::size_t c = 0; c < numLines; ++c)
            processSampleBySample (*lines[c], channels[c], numSamples, steps);

        return;
    }

    const auto strided = std::all_of (lines, lines + numLines, [&] (const EchoLine* line) { return zr7::delayOutlastsTheStride (*line, steps); })
                             ? zr7::processInStrides (lines, channels, (int) numLines, numSamples, steps)
                             : 0;

    for (std::size_t c = 0; c < numLines; ++c)
        processSampleBySample (*lines[c], channels[c] + strided, numSamples - strided, steps);
}
} // namespace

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
void Zr7Processor::prepareToPlay (double sampleRate, int)
{
    currentSampleRate = sampleRate;

    const auto length = EchoLine::lengthFor (sampleRate);
    const auto startDelay = (float) sampleRate * startDelaySeconds;

    for (auto& line : echoLines)
        line.prepare (length, startDelay);

    wasBypassed = false;
    setLatencySamples (0);
}

void Zr7Processor::releaseResources() {}

void Zr7Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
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

    // A block with nothing to play leaves the lines as they are.
    if (numChannels <= 0 || numSamples <= 0)
        return;

    // The steps are worked out in the same floating-point mode as the echo, as the model does.
    const NoDenormalsForTheBlock noDenormals;

    const auto numProcessed = juce::jmin (numChannels, 2);
    const auto fs = (float) currentSampleRate;
    const auto& steps = stepsFor (stepsCache, fs, finiteOrZero (timeParam->load()),
                                  finiteOrZero (feedbackParam->load()), finiteOrZero (levelParam->load()));

    // Only when prepareToPlay never ran: the one allocation the audio thread may make.
    for (int channel = 0; channel < numProcessed; ++channel)
        if (echoLines[channel].samples.empty())
            echoLines[channel].prepare (EchoLine::lengthFor ((double) fs), startDelaySeconds * fs);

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

    // The framework reads a stored "nan" as NaN and lets it through its range limits, and
    // overflows on an exponent of ten digits; like any other value that is not a number,
    // each reads as 0.
    for (auto child : restored)
        if (parameterTree.getParameter (child["id"].toString()) != nullptr && child.hasProperty ("value")
            && (! zr7::exponentWithinTheParser (child["value"].toString()) || std::isnan ((float) child["value"])))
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
