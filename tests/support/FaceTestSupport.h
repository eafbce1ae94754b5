#pragma once

#include "FaceImages.h"
#include "RepaintProbe.h"
#include "PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

// Shared by the editor and face tests: synthetic mouse events, an open editor whose repaints
// are counted, and a small independent model of the colours the renderer should produce.
namespace zr7test
{
/** A left-button event at `position` in `target`'s coordinates, as the framework would deliver it. */
inline juce::MouseEvent mouseEventAt (juce::Component& target,
                                      juce::Point<float> position,
                                      int numberOfClicks = 1,
                                      juce::Point<float> pressPosition = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    const auto downAt = pressPosition.x < 0.0f ? position : pressPosition;

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &target,
                             &target,
                             now,
                             downAt,
                             now,
                             numberOfClicks,
                             downAt != position);
}

/** A processor with an open, visible editor whose repaints are counted. */
struct OpenEditor
{
    Zr7Processor processor;
    Zr7Editor editor { processor };
    RepaintProbe* repaints = nullptr;

    OpenEditor()
    {
        editor.setVisible (true);
        repaints = new RepaintProbe();
        editor.setCachedComponentImage (repaints); // the editor owns it from here
        repaints->wholeRepaints = 0;               // installing it repaints once
    }

    ~OpenEditor() { editor.setCachedComponentImage (nullptr); }

    float bypassValue() { return processor.parameterTree.getRawParameterValue (zr7::ids::bypass)->load(); }

    void pressAt (float x, float y, int clicks = 1) { editor.mouseDown (mouseEventAt (editor, { x, y }, clicks)); }
};


//==============================================================================
inline juce::Colour lerp (juce::Colour from, juce::Colour to, double t)
{
    const auto mix = [t] (juce::uint8 a, juce::uint8 b)
    { return (juce::uint8) std::lround ((double) a + ((double) b - (double) a) * t); };

    return juce::Colour (mix (from.getRed(), to.getRed()),
                         mix (from.getGreen(), to.getGreen()),
                         mix (from.getBlue(), to.getBlue()),
                         mix (from.getAlpha(), to.getAlpha()));
}

/** A two-stop linear gradient evaluated at a point: projection onto the axis, clamped. */
inline juce::Colour gradientAt (juce::Colour from, juce::Point<double> start, juce::Colour to, juce::Point<double> end, juce::Point<double> at)
{
    const auto axis = end - start;
    const auto t = ((at.x - start.x) * axis.x + (at.y - start.y) * axis.y) / (axis.x * axis.x + axis.y * axis.y);
    return lerp (from, to, std::clamp (t, 0.0, 1.0));
}

/** A translucent colour painted over an opaque one. */
inline juce::Colour over (juce::Colour base, juce::Colour paint)
{
    return lerp (base, paint.withAlpha ((juce::uint8) 255), paint.getFloatAlpha());
}

inline juce::Point<double> pixelCentre (int x, int y) { return { x + 0.5, y + 0.5 }; }

inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()),
                       std::abs (a.getAlpha() - b.getAlpha()) });
}

inline std::string hex (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 0)
{
    const auto actual = image.getPixelAt (x, y);

    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex (actual)
                                         << ", expected " << hex (expected) << " within " << tolerance;
}
} // namespace zr7test
