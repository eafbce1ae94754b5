#pragma once

#include "engine/EchoStrides.h"
#include "ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <limits>
#include <vector>

//==============================================================================
/** A block's smoothing steps and targets with the inputs they were worked out from. The
    sample rate nearly never changes and the knobs mostly hold, so the exponentials and
    powers are worked out again only when one of their own inputs differs, bit for bit. */
struct EchoStepsCache
{
    /** Never an input: the knobs reach the steps as finite numbers, and the rate is one. */
    static constexpr float notWorkedOut = std::numeric_limits<float>::quiet_NaN();

    zr7::EchoSteps steps;
    float rate = notWorkedOut, time = notWorkedOut, feedback = notWorkedOut;
};

//==============================================================================
class Zr7Processor : public juce::AudioProcessor
{
public:
    Zr7Processor();
    ~Zr7Processor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** The pedal is bypassed while the raw `bypass` value is above this: the audio passes
        untouched and the face shows the switch down and the lamp dark. */
    static constexpr float bypassThreshold = 0.5f;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** Read-only view of an echo line, for inspection outside the audio thread. */
    const EchoLine& getEchoLine (int index) const noexcept { return echoLines[index]; }

    juce::AudioProcessorValueTreeState parameterTree;

private:
    std::atomic<float>* timeParam = nullptr;
    std::atomic<float>* feedbackParam = nullptr;
    std::atomic<float>* levelParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    EchoLine echoLines[2];
    EchoStepsCache stepsCache;
    double currentSampleRate = 44100.0;
    bool wasBypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Zr7Processor)
};
