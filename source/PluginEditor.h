#pragma once

#include "face/FaceLayout.h"
#include "PluginProcessor.h"
#include "face/PolledSliderAttachment.h"

#include <functional>
#include <iterator>
#include <memory>

namespace zr7::face
{
/** A box of the face as the framework's rectangle. */
inline juce::Rectangle<int> toRectangle (const Box& box)
{
    return { box.x, box.y, box.width, box.height };
}

/** What a knob of the face is: the parameter it turns, the name and description that
    assistive technology reads out, the word painted above it, and where it sits. */
struct KnobIdentity
{
    const char* parameterId;
    const char* title;
    const char* description;
    const char* label;
    Box box;
};

/** The knobs, left to right; Tab visits them in this order. */
constexpr KnobIdentity knobIdentities[] {
    { zr7::ids::time, "Time", "Delay between the dry sound and its echo", "TIME", knobs[0] },
    { zr7::ids::feedback, "Feedback", "How much of each echo is repeated", "FEEDBACK", knobs[1] },
    { zr7::ids::level, "Level", "Loudness of the echoes", "LEVEL", knobs[2] },
};

static_assert (std::size (knobIdentities) == std::size (knobs), "every knob box has its knob");
} // namespace zr7::face

//==============================================================================
/** Draws the three rotary knobs of the pedal face; every other control keeps the stock look. */
class PedalLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PedalLookAndFeel() = default;
    ~PedalLookAndFeel() override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalLookAndFeel)
};

//==============================================================================
/** A knob of the face: a rotary slider whose arrow-key steps reach the host as gestures. */
class PedalKnob : public juce::Slider
{
public:
    PedalKnob() = default;
    ~PedalKnob() override;

    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalKnob)
};

//==============================================================================
/** The footswitch as a control. The face paints the switch; this invisible component over it
    takes the keyboard focus (Space or Return presses it) and presents it to assistive
    technology as a toggle named "Bypass" that can be switched by its toggle action. Mouse
    presses pass through it to the editor, which owns the switch's hit area.
*/
class FootswitchControl : public juce::Component
{
public:
    FootswitchControl (std::function<void()> onPress, std::function<bool()> onIsDown);
    ~FootswitchControl() override;

    bool keyPressed (const juce::KeyPress&) override;

    /** Toggles bypass, as a click on the switch does. */
    void press();

    /** True while the pedal is bypassed: the accessible toggle reads as checked. */
    bool isDown() const;

    /** Tells assistive technology that the switch's state has changed. */
    void announceStateChange();

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::function<void()> pressAction;
    std::function<bool()> isDownQuery;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootswitchControl)
};

//==============================================================================
/** The pedal face: three knobs, a status lamp and a footswitch that toggles `bypass`. It
    follows the parameters by polling them from its timer and listens to nothing, so that a
    host automating them with the face open costs the audio thread nothing.

    A host may give the view another size than the face's (some widen it to their toolbar):
    the face is then drawn whole and unstretched, centred, at its own size or smaller when the
    view is smaller, on a plain surround; its controls go where they are drawn. */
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

    /** True when the raw `bypass` value is above the processor's bypass threshold; a missing
        parameter reads as active. */
    bool isBypassed() const;

    /** The rectangle whose presses toggle bypass, centred on the painted footswitch. */
    juce::Rectangle<int> footswitchArea() const;

    /** Where the face lies in the view: from the face's own 280 x 400 coordinates to the
        editor's. The identity at the face's own size. */
    juce::AffineTransform faceTransform() const;

    /** How often the face polls the parameters: every frame of a 60 Hz display, so that
        automation moves a knob as smoothly as the screen can show it. */
    static constexpr int pollsPerSecond = 60;

private:
    void drawScrew (juce::Graphics&, float centreX, float centreY, float slotAngle) const;
    void drawLed (juce::Graphics&, bool lit) const;
    void drawFootswitch (juce::Graphics&, bool lowered) const;

    /** Flips `bypass` inside one change gesture: the one path for clicks, keys and assistive technology. */
    void toggleBypass();

    Zr7Processor& processorRef;

    // Declared before the knobs so that it outlives them.
    PedalLookAndFeel pedalLookAndFeel;

    // One of each for every entry of zr7::face::knobIdentities, in its order.
    PedalKnob knobs[std::size (zr7::face::knobIdentities)];
    FootswitchControl footswitch { [this] { toggleBypass(); }, [this] { return isBypassed(); } };

    // Declared after the knobs so that every attachment goes before any knob.
    std::unique_ptr<PolledSliderAttachment> knobAttachments[std::size (zr7::face::knobIdentities)];

    bool lastBypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Zr7Editor)
};
