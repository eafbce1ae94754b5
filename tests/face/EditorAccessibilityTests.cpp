#include "AccessibilityEventLog.h"
#include "FaceTestSupport.h"
#include "ParameterAccess.h"

#include <gtest/gtest.h>
#include <vector>

using namespace zr7test;

// What a screen reader and a keyboard reach on the face: the knobs and the footswitch through
// the framework's accessibility handlers, focus order and key routing. The framework hands out
// accessibility handlers only for components in a window, so these tests need a display.
namespace
{
bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }

/** An open editor in a window of its own, as a screen reader meets it (where a display is). */
struct EditorInWindow : public OpenEditor
{
    EditorInWindow()
    {
        if (haveDisplay())
            editor.addToDesktop (0);

        repaints->wholeRepaints = 0;
    }

    ~EditorInWindow()
    {
        if (editor.isOnDesktop())
            editor.removeFromDesktop();
    }
};

/** The face's accessibility tests: each meets an editor in a window, and is skipped where no
    display is, since the framework hands out handlers only for components in a window. */
class EditorAccessibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "no X display: run under xvfb-run";
    }

    EditorInWindow open;
};

/** Everything a host hears from the processor, in order: gestures and value changes. */
struct HostEarshot : public juce::AudioProcessorListener
{
    std::vector<juce::String> events;

    void audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float newValue) override
    {
        events.push_back (processor->getParameters()[index]->getName (32) + " " + juce::String (newValue, 2));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* processor, int index) override
    {
        events.push_back ("begin " + processor->getParameters()[index]->getName (32));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* processor, int index) override
    {
        events.push_back ("end " + processor->getParameters()[index]->getName (32));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

FootswitchControl* footswitchOf (Zr7Editor& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* footswitch = dynamic_cast<FootswitchControl*> (child))
            return footswitch;

    return nullptr;
}

/** What a screen reader reaches of the footswitch, if the editor has one. */
juce::AccessibilityHandler* footswitchHandlerOf (Zr7Editor& editor)
{
    auto* footswitch = footswitchOf (editor);
    return footswitch != nullptr ? footswitch->getAccessibilityHandler() : nullptr;
}

/** The face's controls as the focus order should visit them. */
std::vector<juce::Component*> expectedFocusOrder (Zr7Editor& editor)
{
    return { editor.getComponentAt (62, 176), editor.getComponentAt (140, 176), editor.getComponentAt (218, 176), footswitchOf (editor) };
}
} // namespace

//==============================================================================
TEST_F (EditorAccessibility, KnobsAnnounceTheirNamesAndValues)
{
    const struct { int centreX; const char* id; const char* title; const char* atDefault; float set; const char* afterSet; } knobs[] = {
        { 62, zr7::ids::time, "Time", "0.500", 0.25f, "0.250" },
        { 140, zr7::ids::feedback, "Feedback", "0.350", 0.999f, "0.999" },
        { 218, zr7::ids::level, "Level", "0.500", 0.0f, "0.000" },
    };

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (knob.title);
        auto* slider = open.editor.getComponentAt (knob.centreX, 176);
        ASSERT_NE (dynamic_cast<juce::Slider*> (slider), nullptr);
        auto* handler = slider->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);

        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
        EXPECT_EQ (handler->getTitle(), knob.title);
        EXPECT_TRUE (handler->getDescription().isNotEmpty());
        EXPECT_FALSE (handler->isIgnored());

        auto* value = handler->getValueInterface();
        ASSERT_NE (value, nullptr);
        EXPECT_EQ (value->getCurrentValueAsString(), knob.atDefault);

        // The host moves the parameter: the knob follows at the next poll and says so.
        setNormalised (open.processor, knob.id, knob.set);
        open.editor.timerCallback();
        EXPECT_EQ (value->getCurrentValueAsString(), knob.afterSet);

        // A screen reader sets the value: the parameter follows.
        value->setValue (0.5);
        EXPECT_FLOAT_EQ (raw (open.processor, knob.id), 0.5f);
    }
}

//==============================================================================
TEST_F (EditorAccessibility, FootswitchIsACheckableToggleNamedBypassOverThePaintedSwitch)
{
    auto* footswitch = footswitchOf (open.editor);
    ASSERT_NE (footswitch, nullptr);
    auto* handler = footswitch->getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);

    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ (handler->getTitle(), "Bypass");
    EXPECT_FALSE (handler->isIgnored());
    EXPECT_TRUE (handler->getActions().contains (juce::AccessibilityActionType::toggle));
    EXPECT_EQ (footswitch->getBoundsInParent(), open.editor.footswitchArea());
    EXPECT_TRUE (footswitch->getWantsKeyboardFocus());

    // The state is read live: a host's automation shows without a poll.
    EXPECT_TRUE (handler->getCurrentState().isCheckable());
    EXPECT_FALSE (handler->getCurrentState().isChecked());
    setNormalised (open.processor, zr7::ids::bypass, 1.0f);
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    setNormalised (open.processor, zr7::ids::bypass, 0.0f);
    EXPECT_FALSE (handler->getCurrentState().isChecked());

    // It follows the painted switch when the view changes size, as footswitchArea() does.
    open.editor.setSize (301, 500);
    EXPECT_EQ (footswitch->getBoundsInParent(), juce::Rectangle<int> (118, 340, 64, 64));
    EXPECT_EQ (open.editor.footswitchArea(), juce::Rectangle<int> (118, 340, 64, 64));

    // A click on the switch still belongs to the editor, which decides by position.
    EXPECT_EQ (open.editor.getComponentAt (150, 372), &open.editor);
}

TEST_F (EditorAccessibility, ToggleActionWritesBypassAsOneGestureAndChecksTheSwitch)
{
    auto* handler = footswitchHandlerOf (open.editor);
    ASSERT_NE (handler, nullptr);
    HostEarshot host;
    open.processor.addListener (&host);

    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_TRUE (handler->getCurrentState().isChecked());
    EXPECT_EQ (open.repaints->wholeRepaints, 1);

    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (handler->getCurrentState().isChecked());

    // A plain press (what a screen reader's "activate" sends) does the same.
    ASSERT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    open.processor.removeListener (&host);

    const std::vector<juce::String> expected {
        "begin Bypass", "Bypass 1.00", "end Bypass",
        "begin Bypass", "Bypass 0.00", "end Bypass",
        "begin Bypass", "Bypass 1.00", "end Bypass",
    };
    EXPECT_EQ (host.events, expected);
    EXPECT_EQ (open.bypassValue(), 1.0f);
}

TEST_F (EditorAccessibility, FootswitchTellsAScreenReaderOnceWheneverTheBypassChanges)
{
    auto* handler = footswitchHandlerOf (open.editor);
    ASSERT_NE (handler, nullptr);
    AccessibilityEventLog log;

    // The host's automation reaches the face through its poll; so does the announcement.
    for (const auto bypass : { 1.0f, 0.0f, 1.0f })
    {
        log.clear();
        setNormalised (open.processor, zr7::ids::bypass, bypass);
        const auto until = juce::Time::getMillisecondCounter() + 2000;

        while (log.eventsFor (*handler).empty() && juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        ASSERT_FALSE (log.eventsFor (*handler).empty()) << "no announcement within 2 s of the bypass going to " << bypass;

        // Once per change: later polls that find the same state stay quiet.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        EXPECT_EQ (log.eventsFor (*handler), std::vector<juce::AccessibilityEvent> { juce::AccessibilityEvent::valueChanged })
            << "after the bypass went to " << bypass;
        EXPECT_EQ (handler->getCurrentState().isChecked(), bypass > 0.5f);
    }
}

//==============================================================================
TEST (EditorKeyboard, FocusMovesTimeFeedbackLevelFootswitch)
{
    OpenEditor open;
    const auto order = expectedFocusOrder (open.editor);

    // The keyboard's order: only what takes the focus, in the face's reading order.
    EXPECT_EQ (open.editor.createKeyboardFocusTraverser()->getAllComponents (&open.editor), order);

    // A screen reader's order visits the same controls, in the same sequence.
    auto traverser = open.editor.createFocusTraverser();
    EXPECT_EQ (traverser->getDefaultComponent (&open.editor), order.front());

    for (size_t i = 0; i + 1 < order.size(); ++i)
    {
        EXPECT_EQ (traverser->getNextComponent (order[i]), order[i + 1]) << "after control " << i;
        EXPECT_EQ (traverser->getPreviousComponent (order[i + 1]), order[i]) << "before control " << i + 1;
    }
}

// Keys go through a real window's peer, as the framework routes them: to the focused
// component first, then up through its parents; Tab is the peer's own.
TEST (EditorKeyboard, TabReachesTheFootswitchSpaceOrReturnSwitchesItArrowsTurnAKnob)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display: run under xvfb-run";

    EditorInWindow open;
    auto& editor = open.editor;
    const auto order = expectedFocusOrder (editor);
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);

    // As when the window gains the focus: the first control in the order takes it.
    for (int attempt = 0; attempt < 50 && juce::Component::getCurrentlyFocusedComponent() == nullptr; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        editor.grabKeyboardFocus();
    }

    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), order.front()) << "the window never took the focus";

    HostEarshot host;
    open.processor.addListener (&host);
    open.repaints->wholeRepaints = 0;
    const auto press = [peer] (int keyCode) { return peer->handleKeyPress (juce::KeyPress (keyCode)); };

    // Space and Return on a knob are no footswitch presses.
    EXPECT_FALSE (press (juce::KeyPress::spaceKey));
    EXPECT_FALSE (press (juce::KeyPress::returnKey));

    // On each knob every arrow turns it one step: up and right up, down and left down.
    const struct { const char* id; const char* title; float start; } knobs[] = {
        { zr7::ids::time, "Time", 0.5f }, { zr7::ids::feedback, "Feedback", 0.35f }, { zr7::ids::level, "Level", 0.5f },
    };
    const struct { int keyCode; const char* name; int stepsAfter; } arrows[] = {
        { juce::KeyPress::upKey, "up", 1 }, { juce::KeyPress::rightKey, "right", 2 },
        { juce::KeyPress::downKey, "down", 1 }, { juce::KeyPress::leftKey, "left", 0 },
    };
    std::vector<juce::String> expected;

    for (size_t i = 0; i < order.size(); ++i)
    {
        if (i > 0)
        {
            EXPECT_TRUE (press (juce::KeyPress::tabKey));
            EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), order[i]) << "after " << i << " tabs";
        }

        if (i >= std::size (knobs))
            continue;

        for (const auto& arrow : arrows)
        {
            EXPECT_TRUE (press (arrow.keyCode)) << knobs[i].title << ", " << arrow.name;
            EXPECT_NEAR (raw (open.processor, knobs[i].id), knobs[i].start + 0.001f * (float) arrow.stepsAfter, 1.0e-6f)
                << knobs[i].title << ", " << arrow.name;
            const auto heard = juce::String (knobs[i].title) + " " + juce::String (knobs[i].start + 0.001f * (float) arrow.stepsAfter, 2);
            expected.insert (expected.end(), { "begin " + juce::String (knobs[i].title), heard, "end " + juce::String (knobs[i].title) });
        }
    }

    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_EQ (open.bypassValue(), 1.0f);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (open.bypassValue(), 0.0f);

    // A modified Space is left to the host (a transport shortcut, say).
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));

    // Tab wraps from the footswitch to Time, Shift-Tab goes back.
    EXPECT_TRUE (press (juce::KeyPress::tabKey));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), order.front());
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), order.back());

    open.processor.removeListener (&host);
    expected.insert (expected.end(), { "begin Bypass", "Bypass 1.00", "end Bypass", "begin Bypass", "Bypass 0.00", "end Bypass" });
    EXPECT_EQ (host.events, expected);
    EXPECT_EQ (open.repaints->wholeRepaints, 2);
}
