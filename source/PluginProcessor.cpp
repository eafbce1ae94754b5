#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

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

// A stored state of ours is a few hundred bytes. Larger or deeper documents are not
// ours and would cost the framework's parser time and stack, so they are refused.
constexpr int maxStateTextBytes = 64 * 1024;
constexpr int maxStateNestingDepth = 64;

/** A value that is not a finite number reads as 0: a NaN from a host or from a
    stored "nan" must never reach the delay arithmetic. */
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

/** How deep the elements of an XML text nest, counted without parsing it; stops
    counting once the limit is passed. Markup inside quotes, comments, CDATA sections
    and processing instructions is skipped. */
int xmlNestingDepth (const char* text, int numBytes, int limit) noexcept
{
    const auto* const end = text + numBytes;
    int depth = 0, deepest = 0;

    const auto skipPast = [&end] (const char* p, const char* terminator)
    {
        const auto length = std::strlen (terminator);

        for (; p + length <= end; ++p)
            if (std::memcmp (p, terminator, length) == 0)
                return p + length;

        return end;
    };

    for (const auto* p = text; p < end && *p != 0;)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        const auto next = p + 1 < end ? p[1] : 0;

        if (next == '?')  { p = skipPast (p, "?>"); continue; }
        if (next == '!')
        {
            if (end - p >= 4 && std::memcmp (p, "<!--", 4) == 0)            p = skipPast (p, "-->");
            else if (end - p >= 9 && std::memcmp (p, "<![CDATA[", 9) == 0)  p = skipPast (p, "]]>");
            else                                                             p = skipPast (p, ">");
            continue;
        }

        const bool closing = next == '/';
        char quote = 0;
        auto previous = *p++;

        for (; p < end && *p != 0; previous = *p++)
        {
            if (quote != 0)            { if (*p == quote) quote = 0; }
            else if (*p == '"' || *p == '\'') quote = *p;
            else if (*p == '>')        break;
        }

        if (closing)
        {
            --depth;
        }
        else if (previous != '/')
        {
            deepest = juce::jmax (deepest, ++depth);

            if (deepest > limit)
                return deepest;
        }

        if (p < end)
            ++p;
    }

    return deepest;
}

/** The framework's state-blob reader, with guards against documents that would make
    its XML parser run out of stack or time: the header rules are the framework's
    (magic, positive length, only the bytes present are read, no trailing zero needed). */
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength <= 0)
        return {};

    const auto* const text = static_cast<const char*> (data) + 8;
    const auto textLength = juce::jmin (sizeInBytes - 8, declaredLength);

    if (textLength > maxStateTextBytes
        || ! juce::CharPointer_UTF8::isValidString (text, textLength)
        || xmlNestingDepth (text, textLength, maxStateNestingDepth) > maxStateNestingDepth)
        return {};

    const auto document = juce::String::fromUTF8 (text, textLength);

    // The framework's parser forgives a document whose last closing tag lacks its '>',
    // which is what a blob cut off at that point looks like.
    if (! document.trimEnd().endsWithChar ('>'))
        return {};

    // Entities declared in a DTD are expanded recursively by the framework's parser, so a
    // self-referencing one never ends; our state never carries a DTD.
    if (document.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    return juce::parseXML (document);
}

/** Whether an element of the tree names one attribute twice, which well-formed XML never
    does. The framework's parser keeps both, and the tree then answers with the first where
    its XML writer keeps the last, so such a state would not survive its own save. */
bool repeatsAnAttribute (const juce::ValueTree& tree)
{
    std::unordered_set<const void*> names;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
            return true;

    for (const auto& child : tree)
        if (repeatsAnAttribute (child))
            return true;

    return false;
}

juce::NormalisableRange<float> knobRange()
{
    return { 0.0f, 1.0f, 0.001f, 1.0f };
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
    timeParam = parameterTree.getRawParameterValue ("time");
    feedbackParam = parameterTree.getRawParameterValue ("feedback");
    levelParam = parameterTree.getRawParameterValue ("level");
    bypassParam = parameterTree.getRawParameterValue ("bypass");
}

Zr7Processor::~Zr7Processor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout Zr7Processor::createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "time", 1 }, "Time", knobRange(), 0.5f));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "feedback", 1 }, "Feedback", knobRange(), 0.35f));
    parameters.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "level", 1 }, "Level", knobRange(), 0.5f));
    parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));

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
    const auto kd = 1.0f - std::exp (-1.0f / (delaySmoothingSeconds * fs));
    const auto kg = 1.0f - std::exp (-1.0f / (gainSmoothingSeconds * fs));
    const auto kl = 1.0f - std::exp (-lowpassConstant / fs);
    const auto targetDelay = ((std::pow (timeCurveBase, time) * baseDelayMs) * 0.001f) * fs;
    const auto targetFeedback = std::pow (feedback, feedbackExponent) * feedbackScale;
    const auto targetLevel = level;

    if (numSamples <= 0)
        return;

    for (int channel = 0; channel < numProcessed; ++channel)
    {
        auto* x = buffer.getWritePointer (channel);
        auto& line = echoLines[channel];

        // Only when prepareToPlay never ran: the one allocation the audio thread may make.
        if (line.samples.empty())
            line.prepare (fallbackLength, fallbackDelay);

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

            delay = (targetDelay - delay) * kd + delay;
            feedbackGain = (targetFeedback - feedbackGain) * kg + feedbackGain;
            levelGain = (targetLevel - levelGain) * kg + levelGain;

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

            lowpass = (echo - lowpass) * kl + lowpass;
            samples[writeIndex] = feedbackGain * lowpass + dry;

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
}

//==============================================================================
void Zr7Processor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameterTree.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void Zr7Processor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlob (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterTree.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    if (repeatsAnAttribute (restored))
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
