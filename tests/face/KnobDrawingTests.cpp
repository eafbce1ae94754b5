#include "FaceTestSupport.h"

#include <gtest/gtest.h>

using namespace zr7test;

// The knob is drawn straight into a transparent image, as the slider's paint would, with the
// framework's default rotary range. Expected pixels come from the knob's geometry: centre C,
// radius r = S / 2, angle 0 straight up and growing clockwise.
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float startAngle = 1.2f * pi;
constexpr float endAngle = 2.8f * pi;

const juce::Colour amberTrack { zr7::face::amber };
const juce::Colour darkTrack = juce::Colours::black.withAlpha (0.22f);
const juce::Colour creamPointer { zr7::face::cream };

juce::Image drawKnob (float position,
                      juce::Rectangle<int> bounds = { 0, 0, 76, 76 },
                      juce::Rectangle<int> imageArea = { 0, 0, 76, 76 },
                      juce::Slider* slider = nullptr)
{
    juce::Image image (juce::Image::ARGB, imageArea.getWidth(), imageArea.getHeight(), true);
    juce::Slider defaultSlider;
    PedalLookAndFeel lookAndFeel;
    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                      position, startAngle, endAngle, slider != nullptr ? *slider : defaultSlider);
    }
    return image;
}

/** The pixel holding the point at `distance` from `centre` along the knob angle `angle`. */
juce::Point<int> pixelAlong (juce::Point<float> centre, float distance, float angle)
{
    return centre.getPointOnCircumference (distance, angle).toInt();
}

juce::Colour bodyAt (int x, int y)
{
    return gradientAt (juce::Colour (0xff55555e), { 0, 0 }, juce::Colour (0xff232328), { 76, 76 }, pixelCentre (x, y));
}
} // namespace

//==============================================================================
TEST (KnobDrawing, TrackIsAmberUpToTheValueAndDarkBeyond)
{
    const juce::Point<float> centre (38, 38);

    // Only the stretches near the diagonals fit in the knob's square at the track radius 42.
    const float diagonals[] = { 1.25f * pi, 1.75f * pi, 2.25f * pi, 2.75f * pi };

    for (const auto position : { 0.0f, 0.5f, 1.0f })
    {
        const auto knob = drawKnob (position);
        const auto valueAngle = startAngle + position * (endAngle - startAngle);

        for (const auto angle : diagonals)
        {
            SCOPED_TRACE (testing::Message() << "position " << position << ", angle " << angle / pi << " pi");
            const auto onTrack = pixelAlong (centre, 42.0f, angle);
            EXPECT_TRUE (angle < valueAngle ? pixelIs (knob, onTrack.x, onTrack.y, amberTrack, 1)
                                            : pixelIs (knob, onTrack.x, onTrack.y, darkTrack, 2));

            const auto outside = pixelAlong (centre, 45.5f, angle);
            EXPECT_TRUE (pixelIs (knob, outside.x, outside.y, juce::Colours::transparentBlack));
        }
    }
}

TEST (KnobDrawing, PointerReachesTwoThirdsOfTheRadiusFromACreamCentreDot)
{
    const juce::Point<float> centre (38, 38);

    for (const auto position : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (testing::Message() << "position " << position);
        const auto knob = drawKnob (position);
        const auto valueAngle = startAngle + position * (endAngle - startAngle);

        for (const auto& dot : { juce::Point<int> (37, 37), juce::Point<int> (38, 38), juce::Point<int> (37, 38), juce::Point<int> (38, 37) })
            EXPECT_TRUE (pixelIs (knob, dot.x, dot.y, creamPointer, 1));

        // The pointer is 0.62 r = 23.56 long.
        for (const auto distance : { 10.0f, 21.0f })
        {
            const auto onPointer = pixelAlong (centre, distance, valueAngle);
            EXPECT_TRUE (pixelIs (knob, onPointer.x, onPointer.y, creamPointer, 1)) << "at " << distance;
        }

        const auto beyond = pixelAlong (centre, 26.0f, valueAngle);
        EXPECT_GT (channelDistance (knob.getPixelAt (beyond.x, beyond.y), creamPointer), 0x40);
    }
}

TEST (KnobDrawing, GripMarksSitAtFixedAnglesWhateverTheValue)
{
    const auto grip = juce::Colours::white.withAlpha (0.1f);

    // On the body at 3 and 9 o'clock, 36.5 from the centre: marks span 90..105 and
    // 270..285 degrees, gaps 75..90 and 255..270.
    const struct { juce::Point<int> pixel; bool onMark; } probes[] = {
        { { 74, 42 }, true },   // 97.5 degrees
        { { 74, 33 }, false },  // 82.5 degrees
        { { 1, 33 }, true },    // 277.5 degrees
        { { 1, 42 }, false },   // 262.5 degrees
    };

    for (const auto position : { 0.0f, 0.5f, 1.0f })
    {
        const auto knob = drawKnob (position);

        for (const auto& probe : probes)
        {
            const auto body = bodyAt (probe.pixel.x, probe.pixel.y);
            EXPECT_TRUE (pixelIs (knob, probe.pixel.x, probe.pixel.y, probe.onMark ? over (body, grip) : body, 3))
                << "position " << position;
        }
    }
}

TEST (KnobDrawing, NonSquareBoundsUseTheShorterSideCentred)
{
    // Bounds 120 x 76 at (10, 20): S = 76, r = 38, centre (70, 58).
    const auto knob = drawKnob (0.5f, { 10, 20, 120, 76 }, { 0, 0, 140, 110 });

    EXPECT_TRUE (pixelIs (knob, 69, 57, creamPointer, 1));
    EXPECT_TRUE (pixelIs (knob, 70, 58, creamPointer, 1));
    EXPECT_TRUE (pixelIs (knob, 69, 40, creamPointer, 1)); // pointer straight up at mid-travel

    // The track at 9 o'clock, 42 from the centre: amber, since 270 degrees is before the value.
    EXPECT_TRUE (pixelIs (knob, 28, 58, amberTrack, 1));

    // The body is squeezed to 0.92 S high and its shadow sits 3 lower: below the body's
    // bottom (92.6) only the shadow remains, down to 95.6.
    EXPECT_TRUE (pixelIs (knob, 75, 94, juce::Colours::black.withAlpha (0.35f), 2));
    EXPECT_TRUE (pixelIs (knob, 75, 97, juce::Colours::transparentBlack));
}

TEST (KnobDrawing, LooksTheSameWhateverTheSliderSays)
{
    juce::Slider styled;
    styled.setEnabled (false);
    styled.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    styled.setColour (juce::Slider::thumbColourId, juce::Colours::blue);

    const auto plain = drawKnob (0.3f);
    const auto other = drawKnob (0.3f, { 0, 0, 76, 76 }, { 0, 0, 76, 76 }, &styled);

    for (int y = 0; y < 76; ++y)
        for (int x = 0; x < 76; ++x)
            ASSERT_TRUE (pixelIs (other, x, y, plain.getPixelAt (x, y)));
}
