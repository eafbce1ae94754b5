#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <utility>

using zr7::face::toRectangle;

namespace
{
// Built once from the layout's colour values and shared by every paint call and the knob drawing.
const juce::Colour ink { zr7::face::ink };
const juce::Colour inkSub { zr7::face::inkSub };
const juce::Colour cream { zr7::face::cream };
const juce::Colour amber { zr7::face::amber };

/** The square around a disc. */
juce::Rectangle<float> discBounds (juce::Point<float> centre, float radius)
{
    // For example, centre (50, 40) with radius 10 gives the square at (40, 30), 20 by 20.
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}

void fillDisc (juce::Graphics& g, juce::Point<float> centre, float radius)
{
    const auto bounds = discBounds (centre, radius);
    g.fillEllipse (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
}

void fillHighlight (juce::Graphics& g, juce::Point<float> centre, const zr7::face::Highlight& highlight)
{
    // The highlight is not centred: its x and y are offsets from the disc's centre to the
    // ellipse's top-left corner.
    g.fillEllipse (centre.x + highlight.x, centre.y + highlight.y, highlight.width, highlight.height);
}

// JUCE 8 builds fonts from FontOptions and deprecates the height-and-style constructor,
// which is all 7.x offers.
juce::Font faceFont (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}
} // namespace

//==============================================================================
PedalLookAndFeel::~PedalLookAndFeel() = default;

void PedalLookAndFeel::drawRotarySlider (juce::Graphics& g,
                                         int x,
                                         int y,
                                         int width,
                                         int height,
                                         float sliderPos,
                                         float rotaryStartAngle,
                                         float rotaryEndAngle,
                                         juce::Slider&)
{
    // The smaller side keeps the knob inside a non-square slider; the radius comes from it, not
    // from the squeezed height.
    const auto side = (float) std::min (width, height);
    const auto boundsCentre = juce::Rectangle<int> (x, y, width, height).toFloat().getCentre();

    // A slightly squat knob: the height is squeezed, the radius follows the width.
    const auto knobArea = juce::Rectangle<float> (boundsCentre.x - side * 0.5f,
                                                  boundsCentre.y - side * 0.46f,
                                                  side,
                                                  side * 0.92f);
    // The area is 0.46·side above and below the bounds' centre, so its centre equals the bounds'
    // centre; side 80 gives an 80 by 73.6 ellipse with radius 40.
    const auto centre = knobArea.getCentre();
    const auto radius = side * 0.5f;
    // Linear in the slider position: 0 gives the start angle, 1 the end angle, 0.5 the midpoint of
    // the sweep.
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType trackStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path valueTrack;
    // The ring runs 4 pixels outside the knob's radius, so the shadow and body drawn later never
    // cover it.
    valueTrack.addCentredArc (centre.x, centre.y, radius + 4.0f, radius + 4.0f, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour (amber);
    g.strokePath (valueTrack, trackStroke);

    // Starts at the value angle, so this arc and the amber one together always cover the whole
    // sweep.
    juce::Path remainingTrack;
    remainingTrack.addCentredArc (centre.x, centre.y, radius + 4.0f, radius + 4.0f, 0.0f, valueAngle, rotaryEndAngle, true);
    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.strokePath (remainingTrack, trackStroke);

    g.setColour (juce::Colour (0xff3a3428).withAlpha (0.65f));

    // The loop runs from 0 to 10 inclusive, giving eleven ticks at tenths of the sweep, with both
    // ends marked; each straddles the rim from radius − 1 to radius + 1.5.
    for (int i = 0; i <= 10; ++i)
    {
        const auto angle = rotaryStartAngle + ((float) i / 10.0f) * (rotaryEndAngle - rotaryStartAngle);
        g.drawLine (juce::Line<float> (centre.getPointOnCircumference (radius - 1.0f, angle),
                                       centre.getPointOnCircumference (radius + 1.5f, angle)),
                    1.2f);
    }

    // The same ellipse 3 pixels lower, drawn before the body, so only its lower edge shows as a
    // shadow.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (knobArea.translated (0.0f, 3.0f));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff55555e), centre.x - radius, centre.y - radius,
                                             juce::Colour (0xff232328), centre.x + radius, centre.y + radius,
                                             false));
    g.fillEllipse (knobArea);

    // The grip marks are moulded into the knob: fixed angles, whatever the value.
    g.setColour (juce::Colours::white.withAlpha (0.1f));

    // Each mark spans 1/24 of a turn and starts at an even 24th, so twelve marks and twelve equal
    // gaps alternate, counted from angle 0 rather than from the rotary start.
    for (int j = 0; j < 12; ++j)
    {
        juce::Path gripMark;
        gripMark.addCentredArc (centre.x, centre.y, radius - 1.5f, radius - 1.5f, 0.0f,
                                juce::MathConstants<float>::twoPi * (float) (2 * j) / 24.0f,
                                juce::MathConstants<float>::twoPi * (float) (2 * j + 1) / 24.0f,
                                true);
        g.strokePath (gripMark, juce::PathStrokeType (2.5f));
    }

    // The inset applies on every side; side 80 gives radius 40, inset 13.6 and a cap of 52.8 by
    // 46.4, centred like the knob.
    const auto capInset = 0.34f * radius;
    const auto capArea = juce::Rectangle<float> (knobArea.getX() + capInset,
                                                 knobArea.getY() + capInset,
                                                 std::max (0.0f, side - 2.0f * capInset),
                                                 std::max (0.0f, side * 0.92f - 2.0f * capInset));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c3c44), capArea.getTopLeft(),
                                             juce::Colour (0xff17171b), capArea.getBottomRight(),
                                             false));
    g.fillEllipse (capArea);

    g.setColour (cream);
    // The pointer reaches 0.62 of the radius, ending inside the cap; the dot covers the line's
    // start at the centre.
    g.drawLine (juce::Line<float> (centre, centre.getPointOnCircumference (0.62f * radius, valueAngle)), 3.0f);
    g.fillEllipse (centre.x - 2.5f, centre.y - 2.5f, 5.0f, 5.0f);
}

//==============================================================================
namespace
{
// Presents the footswitch as a toggle button whose toggle and press actions both go through
// FootswitchControl::press().
class FootswitchAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    // The control creates this handler in createAccessibilityHandler(), and the component holds
    // it, so the captured reference is the handler's own owner.
    explicit FootswitchAccessibilityHandler (FootswitchControl& control) :
        juce::AccessibilityHandler (control,
                                    juce::AccessibilityRole::toggleButton,
                                    juce::AccessibilityActions()
                                        .addAction (juce::AccessibilityActionType::toggle, [&control] { control.press(); })
                                        .addAction (juce::AccessibilityActionType::press, [&control] { control.press(); })),
        footswitch (control)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // The state is checkable, and checked follows isDown(), which is read afresh on every
        // query and never cached.
        const auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return footswitch.isDown() ? state.withChecked() : state;
    }

private:
    FootswitchControl& footswitch;
};
} // namespace

PedalKnob::~PedalKnob() = default;

bool PedalKnob::keyPressed (const juce::KeyPress& key)
{
    // Any modifier, or any key other than the four arrows, goes straight to the slider's own
    // handling with no gesture.
    const auto isStep = ! key.getModifiers().isAnyModifierKeyDown()
                        && (key.isKeyCode (juce::KeyPress::upKey) || key.isKeyCode (juce::KeyPress::downKey)
                            || key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::rightKey));

    if (! isStep)
        return juce::Slider::keyPressed (key);

    // The framework's slider steps its value without a drag, and so without the begin and
    // end of a change gesture that its parameter attachment sends only around drags.
    const juce::Slider::ScopedDragNotification gesture (*this);
    // The notification object lives until this function returns, so the step's value change falls
    // between the begin and the end of the gesture.
    return juce::Slider::keyPressed (key);
}

// Either callback may be empty; press() and isDown() test for that before calling.
FootswitchControl::FootswitchControl (std::function<void()> onPress, std::function<bool()> onIsDown) :
    pressAction (std::move (onPress)),
    isDownQuery (std::move (onIsDown))
{
    setTitle ("Bypass");
    setDescription ("Footswitch: switches the echo off and on");
    setWantsKeyboardFocus (true);

    // Clicks reach the editor, which decides from the press position whether the switch was hit.
    setInterceptsMouseClicks (false, false);
}

FootswitchControl::~FootswitchControl() = default;

bool FootswitchControl::keyPressed (const juce::KeyPress& key)
{
    // Only an unmodified Space or Return presses the switch; returning false leaves other keys to
    // the parent components.
    if (key.getModifiers().isAnyModifierKeyDown()
        || ! (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey)))
        return false;

    press();
    return true;
}

void FootswitchControl::press()
{
    if (pressAction != nullptr)
        pressAction();
}

bool FootswitchControl::isDown() const
{
    // An empty query reads as not down, so the toggle then reports unchecked.
    return isDownQuery != nullptr && isDownQuery();
}

void FootswitchControl::announceStateChange()
{
    // The editor's timer calls this after it sees bypass change; with no handler yet there is no
    // one to notify.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

std::unique_ptr<juce::AccessibilityHandler> FootswitchControl::createAccessibilityHandler()
{
    return std::make_unique<FootswitchAccessibilityHandler> (*this);
}

//==============================================================================
Zr7Editor::Zr7Editor (Zr7Processor& p) :
    AudioProcessorEditor (p),
    processorRef (p)
{
    // Changing the size from zero runs resized(), so the knobs are placed before they are added.
    setSize (zr7::face::width, zr7::face::height);

    setTitle ("ZR-7 Delay");

    // Tab walks the face left to right, then down to the footswitch. The editor is no focus
    // container of its own: inside a host the window's top component then finds the knobs as
    // its default focus, and Tab wraps from the footswitch back to Time.
    auto focusOrder = 1;

    // `knobs` is sized from `knobIdentities`, so index i names the same knob in both arrays.
    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        const auto& identity = zr7::face::knobIdentities[i];
        auto& knob = knobs[i];
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setLookAndFeel (&pedalLookAndFeel);
        knob.setTitle (identity.title);
        knob.setDescription (identity.description);
        knob.setWantsKeyboardFocus (true); // sliders decline it by default; arrows turn a focused knob
        // Knobs take focus orders 1, 2 and 3 in table order; the footswitch then gets 4.
        knob.setExplicitFocusOrder (focusOrder++);
        addAndMakeVisible (knob);
    }

    footswitch.setExplicitFocusOrder (focusOrder);
    addAndMakeVisible (footswitch);

    // The attachments are made after the knobs are styled and added; each dereferences the
    // parameter that its table id names in the processor's tree.
    for (size_t i = 0; i < std::size (knobs); ++i)
        knobAttachments[i] = std::make_unique<PolledSliderAttachment> (
            *processorRef.parameterTree.getParameter (zr7::face::knobIdentities[i].parameterId), knobs[i]);

    // Start in step with the parameter, so the first poll has nothing to repaint.
    lastBypassed = isBypassed();
    // The timer starts last, after `lastBypassed` is set, so its first tick compares against the
    // current state.
    startTimerHz (pollsPerSecond);
}

Zr7Editor::~Zr7Editor()
{
    // A look-and-feel must not be deleted while a component still refers to it.
    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);
}

bool Zr7Editor::isBypassed() const
{
    const auto* value = processorRef.parameterTree.getRawParameterValue (zr7::ids::bypass);
    // A missing parameter gives false, so the face reads as active.
    return value != nullptr && value->load() > Zr7Processor::bypassThreshold;
}

juce::Rectangle<int> Zr7Editor::footswitchArea() const
{
    // The face box is mapped through the same transform as the painting, so the hit area follows
    // the drawn switch when the face is scaled or centred.
    return toRectangle (zr7::face::footswitch()).toFloat().transformedBy (faceTransform()).getSmallestIntegerContainer();
}

juce::AffineTransform Zr7Editor::faceTransform() const
{
    // The scale is the smallest of 1, width ratio and height ratio. A 280 by 400 face in a 560 by
    // 400 view gets scale 1; in a 140 by 200 view it gets 0.5.
    const auto faceWidth = (float) zr7::face::width, faceHeight = (float) zr7::face::height;
    // Never nothing: a view of no size still needs a transform that can be undone.
    const auto scale = std::max (1.0f / 1024.0f, std::min ({ 1.0f, (float) getWidth() / faceWidth, (float) getHeight() / faceHeight }));

    // Whole pixels at the face's own size, so that it is drawn as sharply as ever.
    const auto whole = [scale] (float offset) { return scale < 1.0f ? offset : std::floor (offset); };
    // These centre the scaled face: 560 by 400 gives x = (560 − 280)/2 = 140 and y = 0.
    const auto x = whole (((float) getWidth() - scale * faceWidth) * 0.5f);
    const auto y = whole (((float) getHeight() - scale * faceHeight) * 0.5f);

    // Scaling comes first, so a face point p lands at scale·p + (x, y).
    return juce::AffineTransform::scale (scale).translated (x, y);
}

void Zr7Editor::resized()
{
    // The controls are laid out on the face and go wherever the face is drawn.
    const auto transform = faceTransform();
    // Bounds stay in face coordinates and the transform moves them, so the control is drawn and
    // hit-tested over its painted place.
    const auto place = [&transform] (juce::Component& control, const zr7::face::Box& box)
    {
        control.setBounds (toRectangle (box));
        control.setTransform (transform);
    };

    for (size_t i = 0; i < std::size (knobs); ++i)
        place (knobs[i], zr7::face::knobIdentities[i].box);

    place (footswitch, zr7::face::footswitch());
}

void Zr7Editor::mouseDown (const juce::MouseEvent& event)
{
    // The footswitch control passes clicks through, so presses over it arrive here; the position
    // is converted to editor coordinates, the space footswitchArea() uses.
    if (footswitchArea().contains (event.getEventRelativeTo (this).getPosition()))
        toggleBypass();
}

void Zr7Editor::toggleBypass()
{
    // Without the parameter nothing is set, but the face still repaints.
    if (auto* bypass = processorRef.parameterTree.getParameter (zr7::ids::bypass))
    {
        // The new value is the opposite of the current reading: 1 when the pedal is active, 0 when
        // it is bypassed.
        const auto newValue = isBypassed() ? 0.0f : 1.0f;

        // VST3 hosts expect every edit to arrive between a begin and an end of a gesture.
        bypass->beginChangeGesture();
        bypass->setValueNotifyingHost (newValue);
        bypass->endChangeGesture();
    }

    // This repaints at once. `lastBypassed` is left as it was, so the next tick also sees the
    // change, repaints and announces it.
    repaint();
}

void Zr7Editor::timerCallback()
{
    // The only route by which the host's changes reach the face.
    for (auto& attachment : knobAttachments)
        attachment->poll();

    const auto bypassed = isBypassed();

    // A repaint happens only on a change, so a steady state costs each tick just the reads.
    if (bypassed != lastBypassed)
    {
        lastBypassed = bypassed;
        repaint();
        // The announcement comes after `lastBypassed` is updated, so isDown() already gives the
        // new state if assistive technology queries it.
        footswitch.announceStateChange();
    }
}

//==============================================================================
void Zr7Editor::paint (juce::Graphics& g)
{
    // One reading, so the lamp, the state word and the footswitch always agree.
    const auto bypassed = isBypassed();
    const auto width = zr7::face::width;
    const auto height = zr7::face::height;

    // At the face's own size the transform is the identity, so the surround and the transform are
    // needed only at other sizes.
    if (getWidth() != width || getHeight() != height)
    {
        g.fillAll (ink);
        g.addTransform (faceTransform());
    }

    // From here on, every coordinate is a face coordinate; the added transform places it in the
    // view.
    const auto faceBounds = juce::Rectangle<int> (width, height);
    g.setColour (juce::Colour (0xff101013));
    g.fillRect (faceBounds);

    // The enclosure is inset 5 pixels from the dark face rectangle, which shows as a rim around
    // its rounded corners.
    const auto enclosure = faceBounds.toFloat().reduced (5.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffaf4e2), enclosure.getTopLeft(),
                                             juce::Colour (0xffd8cbab), enclosure.getBottomRight(),
                                             false));
    g.fillRoundedRectangle (enclosure, 18.0f);

    g.setColour (juce::Colour (0xffa08e6d));
    g.drawRoundedRectangle (enclosure, 18.0f, 1.5f);

    g.setColour (juce::Colours::white.withAlpha (0.25f));
    // The sheen covers the upper 42% of the enclosure, inset 6 pixels on the top and sides.
    g.fillRoundedRectangle (juce::Rectangle<float> (enclosure.getX() + 6.0f,
                                                    enclosure.getY() + 6.0f,
                                                    std::max (0.0f, enclosure.getWidth() - 12.0f),
                                                    std::max (0.0f, 0.42f * enclosure.getHeight())),
                            14.0f);

    // Each screw sits 22 pixels in from a corner; the slot angles are in radians and differ for
    // each screw.
    drawScrew (g, 22.0f, 22.0f, 0.6f);
    drawScrew (g, (float) width - 22.0f, 22.0f, 2.1f);
    drawScrew (g, 22.0f, (float) height - 22.0f, 1.2f);
    drawScrew (g, (float) width - 22.0f, (float) height - 22.0f, 2.8f);

    g.setColour (ink);
    g.setFont (faceFont (14.0f, juce::Font::bold));
    g.drawText ("B R E N V I K   P E D A L S", toRectangle (zr7::face::makerLine()), juce::Justification::centred, false);

    g.setFont (faceFont (30.0f, juce::Font::bold));
    g.drawText ("ZR-7", toRectangle (zr7::face::nameLine()), juce::Justification::centred, false);

    g.setColour (inkSub);
    g.setFont (faceFont (11.0f, juce::Font::bold));
    g.drawText ("D E L A Y", toRectangle (zr7::face::kindLine()), juce::Justification::centred, false);

    // The lamp is lit while the echo is active.
    drawLed (g, ! bypassed);

    g.setColour (ink.withAlpha (0.75f));
    g.setFont (faceFont (8.5f, juce::Font::bold));
    g.drawText (bypassed ? "BYPASS" : "ON", toRectangle (zr7::face::lampWord()), juce::Justification::centredLeft, false);

    g.setColour (ink);
    g.setFont (faceFont (11.0f, juce::Font::bold));

    // The labels come from the same table as the knobs, each placed by knobLabel() from its knob's
    // box.
    for (const auto& knob : zr7::face::knobIdentities)
        g.drawText (knob.label, toRectangle (zr7::face::knobLabel (knob.box)), juce::Justification::centred, false);

    // The switch is drawn lowered while bypassed.
    drawFootswitch (g, bypassed);

    g.setColour (ink.withAlpha (0.65f));
    g.setFont (faceFont (9.0f, juce::Font::bold));
    g.drawText ("T R U E   B Y P A S S", toRectangle (zr7::face::switchLabel()), juce::Justification::centred, false);

    g.setColour (ink.withAlpha (0.45f));
    g.setFont (faceFont (8.5f, juce::Font::plain));
    g.drawText ("Brenvik Dodora ZR-7 Delay", toRectangle (zr7::face::footLine()), juce::Justification::centred, false);
}

void Zr7Editor::drawScrew (juce::Graphics& g, float centreX, float centreY, float slotAngle) const
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8e8ec), centreX - 5.0f, centreY - 5.0f,
                                             juce::Colour (0xff7d7d85), centreX + 5.0f, centreY + 5.0f,
                                             false));
    // The head is 11 pixels across, centred on the given point; its gradient runs ±5 pixels from
    // the centre.
    g.fillEllipse (centreX - 5.5f, centreY - 5.5f, 11.0f, 11.0f);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (centreX - 5.5f, centreY - 5.5f, 11.0f, 11.0f, 0.8f);

    // Screen angles here: x from the cosine, y from the sine, so 0 is a horizontal slot.
    const auto slotX = 4.0f * std::cos (slotAngle);
    // The slot is 8 pixels long through the centre: angle 0 gives end offsets (±4, 0), and π/2
    // would give a vertical slot.
    const auto slotY = 4.0f * std::sin (slotAngle);
    g.setColour (juce::Colour (0xff3a3a40));
    g.drawLine (centreX - slotX, centreY - slotY, centreX + slotX, centreY + slotY, 1.6f);
}

void Zr7Editor::drawLed (juce::Graphics& g, bool lit) const
{
    // The layers are painted in order: bezel, socket, optional glow, lens, highlight; each later
    // disc is drawn over the earlier ones.
    const auto centre = juce::Point<float> ((float) zr7::face::lampCentreX, (float) zr7::face::lampCentreY);

    g.setColour (juce::Colour (0xffc9c9cf));
    fillDisc (g, centre, zr7::face::lampBezelRadius);

    g.setColour (juce::Colour (0xff55555c));
    fillDisc (g, centre, zr7::face::lampSocketRadius);

    if (lit)
    {
        // The glow discs are drawn only when the lamp is lit, and before the lens, which is then
        // painted over them.
        const juce::Colour glow (0xffff3b30);
        g.setColour (glow.withAlpha (0.3f));
        fillDisc (g, centre, zr7::face::lampGlowRadius);
        g.setColour (glow.withAlpha (0.35f));
        fillDisc (g, centre, zr7::face::lampGlowCoreRadius);
    }

    g.setColour (juce::Colour (lit ? zr7::face::lampLit : zr7::face::lampDark));
    fillDisc (g, centre, zr7::face::lampLensRadius);

    // The highlight is far brighter on a lit lens than on a dark one.
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.85f : 0.18f));
    fillHighlight (g, centre, zr7::face::lampHighlight);
}

void Zr7Editor::drawFootswitch (juce::Graphics& g, bool lowered) const
{
    // The same centre as footswitchArea(), integer division included.
    const auto area = toRectangle (zr7::face::footswitch()).toFloat();
    // footswitchArea() starts from the same integer rectangle, so before transforming both share
    // this centre.
    const auto centre = area.getCentre();
    // Only the cap moves when lowered, down by the cap travel; the shadow and body stay where they
    // are.
    const auto capCentre = centre.translated (0.0f, lowered ? zr7::face::footswitchCapTravel : 0.0f);

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // The shadow is dropped below the centre and drawn first, so the body covers all but its
    // offset edge.
    fillDisc (g, centre.translated (0.0f, zr7::face::footswitchShadowDrop), zr7::face::footswitchShadowRadius);

    const auto body = discBounds (centre, zr7::face::footswitchBodyRadius);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff0f0f4), body.getTopLeft(),
                                             juce::Colour (0xff83838c), body.getBottomRight(),
                                             false));
    fillDisc (g, centre, zr7::face::footswitchBodyRadius);

    const auto cap = discBounds (capCentre, zr7::face::footswitchCapRadius);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffdcdce1), cap.getTopLeft(),
                                             juce::Colour (0xff8f8f98), cap.getBottomRight(),
                                             false));
    fillDisc (g, capCentre, zr7::face::footswitchCapRadius);

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    // The highlight follows the cap's centre, so it drops with the cap.
    fillHighlight (g, capCentre, zr7::face::footswitchCapHighlight);
}
