#include "BundleLoaded.h"
#include "FaceTestSupport.h"
#include "ParameterAccess.h"
#include "ScreenCapture.h"
#include "XWindowProbe.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <vector>

using namespace zr7test;

// The built bundle in a real window under Xvfb, its view content-scaled by the host as VST3's
// IPlugViewContentScaleSupport asks: the plug-in's own X window is read back from the screen
// and held to a headless render of the face at the same scale.
namespace
{
bool haveDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty() && zr7::canOpenDisplay();
}

void pump (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

/** A host's plug-in window: it follows the editor's size, as a host does on resizeView. */
struct PluginWindow : public juce::Component
{
    PluginWindow() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (child->getWidth(), child->getHeight());
    }
};

/** Counts what the host hears of the pedal's own Bypass, in order. */
struct BypassEarshot : public juce::AudioProcessorListener
{
    int bypassIndex = -1;
    std::vector<juce::String> events;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        if (index == bypassIndex)
            events.push_back ("value " + juce::String (newValue, 2));
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == bypassIndex)
            events.push_back ("begin");
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == bypassIndex)
            events.push_back ("end");
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

/** Pixels further apart than `tolerance` in any channel. */
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > tolerance ? 1 : 0;

    return differing;
}

int indexOfPedalBypass (juce::AudioPluginInstance& instance)
{
    const auto& parameters = instance.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]))
            if (hosted->getParameterID() == "773352680")
                return i;

    return -1;
}

/** The hosted editor, content-scaled before it is shown, in a window at the screen's corner,
    with the host listening to the pedal's Bypass. */
struct ScaledHostedFace
{
    HostedBundle host;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    PluginWindow window;
    x11::WindowGeometry view;
    BypassEarshot earshot;

    /** Scaled before the view is attached (a host opening on a scaled screen), or after it
        is showing (the window moved to a screen of another scale). */
    ScaledHostedFace (float scale, bool scaleWhileShowing)
    {
        if (host.instance == nullptr)
            return;

        editor.reset (host.instance->createEditor());

        if (editor == nullptr)
            return;

        // The framework's VST3 host passes this on to the view's setContentScaleFactor.
        if (! scaleWhileShowing)
            editor->setScaleFactor (scale);

        window.addAndMakeVisible (*editor);
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        pump (200);

        if (scaleWhileShowing)
        {
            editor->setScaleFactor (scale);
            pump (200);
        }
    }

    ~ScaledHostedFace()
    {
        if (earshot.bypassIndex >= 0)
            host.instance->removeListener (&earshot);

        if (editor != nullptr)
        {
            window.removeChildComponent (editor.get());
            editor.reset();
        }

        window.removeFromDesktop();
        pump (50);
    }

    /** Whether the bundle loaded, its editor shows in its own X window (found in `view`) and
        the host listens to the pedal's Bypass through `earshot`. */
    ::testing::AssertionResult isShowing()
    {
        if (const auto bundle = loaded (host); ! bundle)
            return bundle;

        if (editor == nullptr)
            return ::testing::AssertionFailure() << "the hosted instance made no editor";

        auto* peer = window.getPeer();

        if (peer == nullptr || ! x11::findInnermostWindow ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), view))
            return ::testing::AssertionFailure() << "no X window of the plug-in's view inside the host's window";

        if (earshot.bypassIndex < 0)
        {
            earshot.bypassIndex = indexOfPedalBypass (*host.instance);

            if (earshot.bypassIndex < 0)
                return ::testing::AssertionFailure() << "the hosted instance has no pedal Bypass";

            host.instance->addListener (&earshot);
        }

        return ::testing::AssertionSuccess();
    }

    /** What the screen shows of the plug-in's view once it shows `expected`, or, where the
        plug-in is slow to paint (a sanitizer build on a loaded machine), what it shows after
        a generous wait: waiting on what is drawn, not on the clock. */
    juce::Image captureOnceItShows (const juce::Image& expected) const
    {
        std::vector<std::uint32_t> pixels;
        std::string error;
        juce::Image image (juce::Image::ARGB, view.width, view.height, false);
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;

        do
        {
            pump (100);

            if (! zr7::captureWindowFromScreen (view.id, view.width, view.height, pixels, error))
            {
                ADD_FAILURE() << "cannot capture the plug-in's window: " << error;
                return {};
            }

            const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < view.height; ++y)
                for (int x = 0; x < view.width; ++x)
                    bitmap.setPixelColour (x, y, juce::Colour (pixels[(size_t) (y * view.width + x)]));
        } while (differingPixels (expected, image, 2) != 0 && juce::Time::getMillisecondCounter() < deadline);

        return image;
    }
};

/** The face rendered headless at a scale: the framework's own path for a scaled component. */
juce::Image renderFaceAt (float scale, bool bypassed)
{
    Zr7Processor processor;
    setNormalised (processor, zr7::ids::bypass, bypassed ? 1.0f : 0.0f);
    Zr7Editor editor (processor);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

/** The 1x face stretched as a bitmap, bilinearly: what a face that is not redrawn would show. */
juce::Image upscaleBilinear (const juce::Image& source, int width, int height)
{
    juce::Image result (juce::Image::ARGB, width, height, false);
    const auto sx = (double) source.getWidth() / width;
    const auto sy = (double) source.getHeight() / height;

    for (int y = 0; y < height; ++y)
    {
        const auto v = std::clamp ((y + 0.5) * sy - 0.5, 0.0, source.getHeight() - 1.0);
        const auto y0 = (int) v;
        const auto y1 = std::min (y0 + 1, source.getHeight() - 1);

        for (int x = 0; x < width; ++x)
        {
            const auto u = std::clamp ((x + 0.5) * sx - 0.5, 0.0, source.getWidth() - 1.0);
            const auto x0 = (int) u;
            const auto x1 = std::min (x0 + 1, source.getWidth() - 1);
            const auto top = lerp (source.getPixelAt (x0, y0), source.getPixelAt (x1, y0), u - x0);
            const auto bottom = lerp (source.getPixelAt (x0, y1), source.getPixelAt (x1, y1), u - x0);
            result.setPixelAt (x, y, lerp (top, bottom, v - y0));
        }
    }

    return result;
}

double luminance (juce::Colour c) { return 0.299 * c.getRed() + 0.587 * c.getGreen() + 0.114 * c.getBlue(); }

/** A straight run across edges, in the face's own coordinates. */
struct EdgeProfile
{
    const char* name;
    float fromX, fromY, toX, toY; // horizontal (same y) or vertical (same x)
};

const EdgeProfile edgeProfiles[] = {
    { "panel border", 0.0f, 200.5f, 14.0f, 200.5f },     // background, outline, enclosure
    { "knob pointer", 54.0f, 162.5f, 70.0f, 162.5f },    // Time at 0.5: a cream bar straight up
    { "letter stems", 100.0f, 56.5f, 180.0f, 56.5f },    // "ZR-7", 30 px bold
    { "label stems", 40.0f, 129.5f, 84.0f, 129.5f },     // "TIME"
    { "footswitch rim", 140.5f, 344.0f, 140.5f, 356.0f }, // bottom of the switch's base, its shadow
};

/** The steepest step between neighbouring pixels along a profile, in luminance (0..255). */
double steepestStep (const juce::Image& image, const EdgeProfile& profile, float scale)
{
    const auto horizontal = profile.fromY == profile.toY;
    const auto fixed = (int) std::floor ((horizontal ? profile.fromY : profile.fromX) * scale);
    const auto from = (int) std::floor ((horizontal ? profile.fromX : profile.fromY) * scale);
    const auto to = (int) std::ceil ((horizontal ? profile.toX : profile.toY) * scale);
    double steepest = 0.0;

    for (int i = from; i < to; ++i)
    {
        const auto a = horizontal ? image.getPixelAt (i, fixed) : image.getPixelAt (fixed, i);
        const auto b = horizontal ? image.getPixelAt (i + 1, fixed) : image.getPixelAt (fixed, i + 1);
        steepest = std::max (steepest, std::abs (luminance (b) - luminance (a)));
    }

    return steepest;
}

/** Tests that click and type into the plug-in's window: skipped without a display, failed
    without XTest. */
class FakedInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveDisplay())
            GTEST_SKIP() << "no X display: run under xvfb-run";

        ASSERT_TRUE (x11::canFakeInput()) << "the X server offers no XTest";
    }
};

class HostedEditorScale : public FakedInputTest {};
class HostedEditorKeyboard : public FakedInputTest {};
} // namespace

//==============================================================================
TEST_F (HostedEditorScale, ScaledViewDrawsTheFaceAtFullResolutionAndKeepsTheFootswitchWhereItIsPainted)
{
    const auto oneX = renderFaceAt (1.0f, false);

    const struct { float scale; bool whileShowing; } cases[] = {
        { 1.25f, false },
        { 1.5f, false },
        { 2.0f, false },
        { 1.5f, true },
        { 2.0f, true },
    };

    for (const auto& c : cases)
    {
        const auto scale = c.scale;
        SCOPED_TRACE (testing::Message() << "scale " << scale << (c.whileShowing ? ", set while showing" : ""));
        const auto width = juce::roundToInt (280 * scale);
        const auto height = juce::roundToInt (400 * scale);

        ScaledHostedFace face (scale, c.whileShowing);
        ASSERT_TRUE (face.isShowing());
        const auto& view = face.view;
        EXPECT_EQ (face.editor->getWidth(), width);
        EXPECT_EQ (face.editor->getHeight(), height);
        ASSERT_EQ (view.width, width);
        ASSERT_EQ (view.height, height);

        // Drawn, not stretched: the screen shows what the face paints at this scale.
        const auto native = renderFaceAt (scale, false);
        const auto captured = face.captureOnceItShows (native);
        ASSERT_TRUE (captured.isValid());
        ASSERT_EQ (native.getBounds(), captured.getBounds());
        const auto offByMoreThanTwo = differingPixels (native, captured, 2);
        EXPECT_EQ (offByMoreThanTwo, 0);

        const auto stretched = upscaleBilinear (oneX, width, height);
        std::cout << "[ scale    ] " << scale << (c.whileShowing ? " (set while showing)" : "") << ": view " << view.width << " x " << view.height
                  << ", pixels off the headless render by more than 2: " << offByMoreThanTwo
                  << "; steepest edge step, 1x stretched -> on screen:";

        for (const auto& profile : edgeProfiles)
        {
            const auto stretchedStep = steepestStep (stretched, profile, scale);
            const auto capturedStep = steepestStep (captured, profile, scale);
            std::cout << " " << profile.name << " " << juce::roundToInt (stretchedStep) << " -> " << juce::roundToInt (capturedStep) << ";";

            EXPECT_NEAR (capturedStep, steepestStep (native, profile, scale), 3.0) << profile.name;
            EXPECT_GT (capturedStep, stretchedStep) << profile.name;
        }

        std::cout << std::endl;

        // A click where the face is scaled to: just outside the switch nothing, inside once.
        const auto clickOnFace = [&] (float faceX, float faceY)
        {
            ASSERT_TRUE (x11::clickAt (view.rootX + (int) (faceX * scale), view.rootY + (int) (faceY * scale)));
            pump (300);
        };

        clickOnFace (175.5f, 322.5f); // right of the switch's area
        EXPECT_EQ (savedValue (*face.host.instance, zr7::ids::bypass), 0.0f);

        // Inside the area in the face's coordinates, outside it if the hit area were not scaled.
        clickOnFace (165.5f, 350.5f);

        for (int wait = 0; wait < 30 && savedValue (*face.host.instance, zr7::ids::bypass) != 1.0f; ++wait)
            pump (100);

        EXPECT_EQ (savedValue (*face.host.instance, zr7::ids::bypass), 1.0f);
        EXPECT_EQ (face.earshot.events, (std::vector<juce::String> { "begin", "value 1.00", "end" }));

        // The face's own poll shows the change, drawn at the same scale.
        const auto bypassedFace = renderFaceAt (scale, true);
        EXPECT_EQ (differingPixels (bypassedFace, face.captureOnceItShows (bypassedFace), 2), 0);
    }
}

//==============================================================================
// Keys typed into the plug-in's own X window: the window's focus goes to Time, Tab walks to
// the footswitch, Space and Return switch it, each as one gesture the host hears.
TEST_F (HostedEditorKeyboard, TabAndSpaceReachTheFootswitchInsideTheHostsWindow)
{
    ScaledHostedFace face (1.5f, false);
    ASSERT_TRUE (face.isShowing());
    const auto& view = face.view;

    // The view is up and painted before it takes the focus, as a window manager gives it
    // when the user clicks into it. The X server keeps the order of what follows, so each
    // key is handled after the ones before it: wait for what a key does, not for the clock.
    const auto face1x5 = renderFaceAt (1.5f, false);
    ASSERT_EQ (differingPixels (face1x5, face.captureOnceItShows (face1x5), 2), 0);
    ASSERT_TRUE (x11::focusWindow (view.id));

    const auto type = [] (const char* key)
    {
        ASSERT_TRUE (x11::tapKey (key)) << key;
        pump (50);
    };

    const auto bypassBecomes = [&] (float expected)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (savedValue (*face.host.instance, zr7::ids::bypass) != expected && juce::Time::getMillisecondCounter() < deadline)
            pump (50);

        return savedValue (*face.host.instance, zr7::ids::bypass) == expected;
    };

    // On Time, Space does nothing to the pedal (the gestures heard at the end show it).
    type ("space");

    for (int i = 0; i < 3; ++i)
        type ("Tab");

    type ("space");
    EXPECT_TRUE (bypassBecomes (1.0f));
    type ("Return");
    EXPECT_TRUE (bypassBecomes (0.0f));

    EXPECT_EQ (face.earshot.events, (std::vector<juce::String> { "begin", "value 1.00", "end", "begin", "value 0.00", "end" }));
}
