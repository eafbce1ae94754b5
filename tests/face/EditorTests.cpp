#include "FaceTestSupport.h"
#include "ParameterAccess.h"

#include "HeapCounting.h"

#include <gtest/gtest.h>
#include <thread>
#include <utility>
#include <vector>

using namespace zr7test;

namespace
{
/** The smallest rectangle within `area` holding every pixel that differs between the two. */
juce::Rectangle<int> changedRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    juce::Rectangle<int> changed;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 8)
                changed = changed.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : changed.getUnion ({ x, y, 1, 1 });

    return changed;
}

// The lamp's lens, away from its highlight: lit and unlit colours tell the state apart.
constexpr int lensX = zr7::face::lampPixelX, lensY = zr7::face::lampPixelY;
const juce::Colour lensLit { zr7::face::lampLit };
const juce::Colour lensUnlit { zr7::face::lampDark };

/** Records what a host would hear about one parameter, in order. */
struct GestureRecorder : public juce::AudioProcessorParameter::Listener
{
    std::vector<juce::String> events;

    void parameterValueChanged (int, float newValue) override { events.push_back ("value " + juce::String (newValue, 2)); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
};
} // namespace

//==============================================================================
TEST (EditorLayout, KnobsAndFootswitchSitWhereTheFaceIsPainted)
{
    // Where things are is read off the rendered face, not off the layout code: a knob is
    // where its painting changes as its value does, the footswitch where the cap drops.
    OpenEditor open;
    auto& editor = open.editor;
    EXPECT_FALSE (editor.isResizable());

    // Where the face lies in the view: moved when the view is another size.
    juce::Point<int> faceAt;

    // The footswitch is the grey metal on the cream enclosure below the knobs.
    const auto paintedFootswitch = [&]
    {
        const auto face = renderFace (editor);
        juce::Rectangle<int> metal;

        for (int y = faceAt.y + 250; y < faceAt.y + 356; ++y)
        {
            for (int x = 0; x < face.getWidth(); ++x)
            {
                const auto c = face.getPixelAt (x, y);
                const auto grey = std::abs (c.getRed() - c.getBlue()) <= 10 && std::abs (c.getRed() - c.getGreen()) <= 10;

                if (grey && c.getRed() > 0x70)
                    metal = metal.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : metal.getUnion ({ x, y, 1, 1 });
            }
        }

        return metal;
    };

    const auto paintedKnob = [&] (const char* id)
    {
        setNormalised (open.processor, id, 0.0f);
        editor.timerCallback();
        const auto atZero = renderFace (editor);
        setNormalised (open.processor, id, 1.0f);
        editor.timerCallback();
        const auto atOne = renderFace (editor);
        return changedRegion (atZero, atOne, editor.getLocalBounds());
    };

    const auto checkKnobs = [&]
    {
        std::vector<juce::Rectangle<int>> regions;

        for (const auto* id : { zr7::ids::time, zr7::ids::feedback, zr7::ids::level })
        {
            SCOPED_TRACE (id);
            const auto painted = paintedKnob (id);
            regions.push_back (painted);

            // The control under the painted knob covers it and turns this parameter.
            auto* slider = dynamic_cast<juce::Slider*> (editor.getComponentAt (painted.getCentre()));

            if (painted.isEmpty() || slider == nullptr)
            {
                ADD_FAILURE() << "no knob painted, or no control under " << painted.toString();
                continue;
            }

            const auto bounds = slider->getBoundsInParent();
            EXPECT_TRUE (bounds.contains (painted)) << bounds.toString() << " vs " << painted.toString();
            slider->setValue (0.25, juce::sendNotificationSync);
            EXPECT_EQ (raw (open.processor, id), onGrid (0.25f));
        }

        return regions;
    };

    const auto checkFootswitch = [&]
    {
        const auto cap = paintedFootswitch();
        ASSERT_FALSE (cap.isEmpty());
        const auto area = editor.footswitchArea();
        EXPECT_TRUE (area.contains (cap)) << area.toString() << " vs the painted cap " << cap.toString();
        EXPECT_NEAR (area.getCentreX(), cap.getCentreX(), 1);
        EXPECT_NEAR (area.getCentreY(), cap.getCentreY(), 1);
    };

    const auto knobs = checkKnobs();
    checkFootswitch();

    // In a larger view (a host's toolbar width, or taller) the face is drawn at its own size,
    // centred on whole pixels, and the knobs and the footswitch go with it.
    for (const auto& [width, height] : { std::pair (392, 400), std::pair (301, 500) })
    {
        SCOPED_TRACE (testing::Message() << width << " x " << height);
        editor.setSize (width, height);
        faceAt = { (width - zr7::face::width) / 2, (height - zr7::face::height) / 2 };
        std::vector<juce::Rectangle<int>> moved;

        for (const auto& knob : knobs)
            moved.push_back (knob + faceAt);

        EXPECT_EQ (checkKnobs(), moved);
        checkFootswitch();
    }
}

TEST (EditorLayout, AnotherSizeOfViewShowsTheWholeFaceUnstretchedAndCentred)
{
    const auto reference = renderFaceWhile (false);

    // Larger: the face pixel for pixel in the middle, the surround one plain colour.
    {
        OpenEditor open;
        open.editor.setSize (392, 400);
        const auto shown = renderFace (open.editor);
        const auto faceAt = juce::Point<int> (56, 0);
        int differing = 0;

        for (int y = 0; y < shown.getHeight(); ++y)
        {
            for (int x = 0; x < shown.getWidth(); ++x)
            {
                const auto onFace = juce::Rectangle<int> (zr7::face::width, zr7::face::height).contains (juce::Point<int> (x, y) - faceAt);
                const auto expected = onFace ? reference.getPixelAt (x - faceAt.x, y - faceAt.y) : juce::Colour (zr7::face::ink);
                differing += shown.getPixelAt (x, y) == expected ? 0 : 1;
            }
        }

        EXPECT_EQ (differing, 0);

        // The footswitch answers where it is drawn, and only there.
        open.pressAt (140, 322);
        EXPECT_EQ (open.bypassValue(), 0.0f) << "the footswitch answered where the face no longer draws it";
        open.pressAt (196, 322);
        EXPECT_EQ (open.bypassValue(), 1.0f);
    }

    // Smaller: the whole face, scaled to fit, the controls where they are drawn.
    {
        OpenEditor open;
        open.editor.setSize (210, 300);
        const auto shown = renderFace (open.editor);
        const auto scaled = reference.rescaled (210, 300, juce::Graphics::highResamplingQuality);
        int farApart = 0;

        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                farApart += channelDistance (shown.getPixelAt (x, y), scaled.getPixelAt (x, y)) > 48 ? 1 : 0;

        EXPECT_LT (farApart, shown.getWidth() * shown.getHeight() / 50) << "the face is not drawn whole at three quarters";

        EXPECT_NE (dynamic_cast<juce::Slider*> (open.editor.getComponentAt (46, 132)), nullptr);
        open.pressAt (105, 241);
        EXPECT_EQ (open.bypassValue(), 1.0f);
    }
}

//==============================================================================
TEST (EditorFootswitch, OnlyPressesInsideTheAreaToggleAndRepaint)
{
    const struct { float x, y; bool toggles; } presses[] = {
        { 108, 290, true }, // top-left corner pixel
        { 171, 353, true }, // bottom-right corner pixel
        { 140, 322, true }, // centre
        { 107, 300, false }, // one pixel left
        { 172, 300, false }, // one pixel right
        { 140, 289, false }, // one pixel above
        { 140, 354, false }, // one pixel below
    };

    for (const auto& press : presses)
    {
        OpenEditor open;
        open.pressAt (press.x, press.y);

        SCOPED_TRACE (testing::Message() << "press at (" << press.x << ", " << press.y << ")");
        EXPECT_EQ (open.bypassValue(), press.toggles ? 1.0f : 0.0f);
        EXPECT_EQ (open.repaints->wholeRepaints, press.toggles ? 1 : 0);
        EXPECT_EQ (open.repaints->partialRepaints, 0);
    }
}

TEST (EditorFootswitch, EveryPressTogglesAndNothingElseDoes)
{
    OpenEditor open;
    auto& editor = open.editor;
    const juce::Point<float> centre (140, 322);

    // A double-click arrives as press, release, press (second click), release, double-click.
    editor.mouseDown (mouseEventAt (editor, centre, 1));
    editor.mouseUp (mouseEventAt (editor, centre, 1));
    EXPECT_EQ (open.bypassValue(), 1.0f);
    editor.mouseDown (mouseEventAt (editor, centre, 2));
    editor.mouseUp (mouseEventAt (editor, centre, 2));
    editor.mouseDoubleClick (mouseEventAt (editor, centre, 2));
    EXPECT_EQ (open.bypassValue(), 0.0f);
    EXPECT_EQ (open.repaints->wholeRepaints, 2);

    // A drag that starts on the switch toggles at the press and never again, even when it
    // leaves the area and comes back.
    editor.mouseDown (mouseEventAt (editor, centre));
    for (const auto to : { juce::Point<float> (150, 330), juce::Point<float> (240, 380), juce::Point<float> (141, 323) })
        editor.mouseDrag (mouseEventAt (editor, to, 1, centre));
    editor.mouseUp (mouseEventAt (editor, { 141, 323 }, 1, centre));
    EXPECT_EQ (open.bypassValue(), 1.0f);
    EXPECT_EQ (open.repaints->wholeRepaints, 3);
}

TEST (EditorFootswitch, PressOnAKnobTurnsThatKnobAndNeverToggles)
{
    const struct { float x; const char* parameter; } knobs[] = {
        { 62, zr7::ids::time },
        { 140, zr7::ids::feedback },
        { 218, zr7::ids::level },
    };

    for (const auto& knob : knobs)
    {
        OpenEditor open;
        auto& editor = open.editor;
        const auto before = raw (open.processor, knob.parameter);
        const juce::Point<float> onFace (knob.x, 176);

        // The press belongs to whatever component is under it.
        auto* target = editor.getComponentAt (onFace.toInt());
        ASSERT_NE (target, &editor);
        ASSERT_NE (dynamic_cast<juce::Slider*> (target), nullptr);

        const auto local = target->getLocalPoint (&editor, onFace);
        target->mouseDown (mouseEventAt (*target, local));
        target->mouseDrag (mouseEventAt (*target, local - juce::Point<float> (0, 50), 1, local));
        target->mouseUp (mouseEventAt (*target, local - juce::Point<float> (0, 50), 1, local));

        // Even if the press reached the editor itself, it is no footswitch press.
        editor.mouseDown (mouseEventAt (editor, onFace));

        EXPECT_GT (raw (open.processor, knob.parameter), before) << knob.parameter;
        EXPECT_EQ (open.bypassValue(), 0.0f) << knob.parameter;
    }
}

TEST (EditorFootswitch, PressRepaintsAtOnceAndOnceMoreAtTheNextPoll)
{
    OpenEditor open;

    open.pressAt (140, 322);
    EXPECT_EQ (open.repaints->wholeRepaints, 1);

    open.editor.timerCallback();
    EXPECT_EQ (open.repaints->wholeRepaints, 2);

    open.editor.timerCallback();
    open.editor.timerCallback();
    EXPECT_EQ (open.repaints->total(), 2);
}

TEST (EditorFootswitch, ToggleReachesTheHostAsOneGesture)
{
    OpenEditor open;
    GestureRecorder recorder;
    auto* bypass = open.processor.parameterTree.getParameter (zr7::ids::bypass);
    bypass->addListener (&recorder);

    open.pressAt (140, 322);
    open.pressAt (140, 322);
    bypass->removeListener (&recorder);

    const std::vector<juce::String> expected { "begin", "value 1.00", "end", "begin", "value 0.00", "end" };
    EXPECT_EQ (recorder.events, expected);
}

TEST (EditorFootswitch, RawHalfReadsActiveAndAPressWritesOne)
{
    OpenEditor open;

    // Writes through the parameter snap to 0 or 1, so the borderline raw value is stored
    // straight into the atomic the editor reads.
    open.processor.parameterTree.getRawParameterValue (zr7::ids::bypass)->store (0.5f);

    EXPECT_FALSE (open.editor.isBypassed());
    EXPECT_TRUE (pixelIs (renderFace (open.editor), lensX, lensY, lensLit));

    open.pressAt (140, 322);
    EXPECT_EQ (open.bypassValue(), 1.0f);
    EXPECT_TRUE (open.editor.isBypassed());
}

//==============================================================================
TEST (EditorPoll, HostAutomationReachesTheFaceWithinOnePollAndRepaintsOncePerChange)
{
    OpenEditor open;
    EXPECT_TRUE (open.editor.isTimerRunning());

    // Host writes between polls, each followed by one poll; values on the same side of 0.5
    // are no change to the face.
    const struct { float hostValue; bool repaints; juce::Colour lens; } steps[] = {
        { 0.0f, false, lensLit },
        { 1.0f, true, lensUnlit },
        { 1.0f, false, lensUnlit },
        { 0.75f, false, lensUnlit },
        { 0.25f, true, lensLit },
        { 0.0f, false, lensLit },
        { 0.51f, true, lensUnlit },
        { 0.0f, true, lensLit },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "host writes " << step.hostValue);
        const auto before = open.repaints->wholeRepaints;

        setNormalised (open.processor, zr7::ids::bypass, step.hostValue);
        EXPECT_EQ (open.repaints->wholeRepaints, before) << "the editor listens to nothing but its poll";

        open.editor.timerCallback();
        EXPECT_EQ (open.repaints->wholeRepaints - before, step.repaints ? 1 : 0);
        EXPECT_TRUE (pixelIs (renderFace (open.editor), lensX, lensY, step.lens));

        // Between changes the poll stays quiet.
        open.editor.timerCallback();
        open.editor.timerCallback();
        EXPECT_EQ (open.repaints->wholeRepaints - before, step.repaints ? 1 : 0);
    }

    EXPECT_EQ (open.repaints->partialRepaints, 0);
}

TEST (EditorPoll, KnobsFollowTheHostAtTheNextPollAndItsWritesPostNothing)
{
    OpenEditor open;
    open.editor.stopTimer(); // the test polls by hand, so that the message loop alone moves nothing
    const struct { const char* id; int x; } knobs[] = { { zr7::ids::time, 62 }, { zr7::ids::feedback, 140 }, { zr7::ids::level, 218 } };

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.id);
        auto* slider = dynamic_cast<juce::Slider*> (open.editor.getComponentAt (knob.x, 176));
        ASSERT_NE (slider, nullptr);
        auto& parameter = *open.processor.parameterTree.getParameter (knob.id);

        // A host's automation arrives on its audio thread: the editor listens to nothing there,
        // so the write neither allocates (a posted message would) nor moves the knob.
        long allocations = -1;
        std::thread audio ([&]
        {
            parameter.setValue (0.8f); // the framework's wrappers set, then notify
            const zr7test::AllocationCounter counter;
            parameter.sendValueChangedMessageToListeners (0.8f);
            allocations = counter.count();
        });
        audio.join();

        EXPECT_EQ (allocations, 0) << "the write allocated on the audio thread";

        // Nothing was posted for the message loop to deliver: only the poll moves the knob.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_NE (slider->getValue(), parameter.convertFrom0to1 (0.8f)) << "the knob heard the write before its poll";

        open.editor.timerCallback();
        EXPECT_EQ (slider->getValue(), parameter.convertFrom0to1 (0.8f));
    }
}

TEST (EditorPoll, EditorOpenedWhileBypassedStartsInStep)
{
    Zr7Processor processor;
    setNormalised (processor, zr7::ids::bypass, 1.0f);

    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* editor = dynamic_cast<Zr7Editor*> (created.get());
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    auto* repaints = new RepaintProbe();
    editor->setCachedComponentImage (repaints);
    repaints->wholeRepaints = 0;

    editor->timerCallback();
    EXPECT_EQ (repaints->total(), 0);
    EXPECT_TRUE (pixelIs (renderFace (*editor), lensX, lensY, lensUnlit));

    editor->setCachedComponentImage (nullptr);
}
