#pragma once

#include "PluginProcessor.h"

#include <memory>

//==============================================================================
/** Draws the three rotary knobs of the pedal face; every other control keeps the stock look. */
class PedalLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PedalLookAndFeel() = default;
    ~PedalLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalLookAndFeel)
};

//==============================================================================
/** The pedal face: three knobs, a status lamp and a footswitch that toggles `bypass`. */
class Zr7Editor : public juce::AudioProcessorEditor,
                  public juce::Timer
{
public:
    explicit Zr7Editor (Zr7Processor&);
    ~Zr7Editor() override;

    // Public so that a test can press, poll and paint without a window or a running timer.
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** True when the raw `bypass` value is above 0.5; a missing parameter reads as active. */
    bool isBypassed() const;

    /** The rectangle whose presses toggle bypass, centred on the painted footswitch. */
    juce::Rectangle<int> footswitchArea() const;

private:
    void drawScrew (juce::Graphics&, float centreX, float centreY, float slotAngle) const;
    void drawLed (juce::Graphics&, bool lit) const;
    void drawFootswitch (juce::Graphics&, bool lowered) const;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    Zr7Processor& processorRef;

    // Declared before the knobs so that it outlives them.
    PedalLookAndFeel pedalLookAndFeel;

    juce::Slider timeKnob;
    juce::Slider feedbackKnob;
    juce::Slider levelKnob;

    // Declared after the knobs so that every attachment goes before any knob.
    std::unique_ptr<SliderAttachment> timeAttachment;
    std::unique_ptr<SliderAttachment> feedbackAttachment;
    std::unique_ptr<SliderAttachment> levelAttachment;

    bool lastBypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Zr7Editor)
};
