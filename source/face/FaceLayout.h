#pragma once

#include <cstdint>

/** Where the pedal face puts its parts, in its own 280 x 400 coordinates, and the colours
    that show its state. The editor paints from these; the tests, zr7-render's checks and the
    probes that look at a host's window read the painted face with them. Framework-free, so
    that a probe sharing nothing else with the plug-in can include it. */
namespace zr7::face
{
struct Box
{
    int x, y, width, height;
};

/** A spot of reflected light, placed from the centre of the part it lies on. */
struct Highlight
{
    float x, y, width, height;
};

constexpr int width = 280;
constexpr int height = 400;

/** The knobs, left to right (time, feedback, level), and their labels just above them. */
constexpr Box knobs[] { { 24, 138, 76, 76 }, { 102, 138, 76, 76 }, { 180, 138, 76, 76 } };
constexpr int knobLabelHeight = 14;
constexpr int knobLabelGap = 2;

constexpr Box knobLabel (const Box& knob)
{
    return { knob.x, knob.y - knobLabelGap - knobLabelHeight, knob.width, knobLabelHeight };
}

/** The lamp: discs around one centre, painted outwards in: the bezel, its socket, while lit
    the glow and its brighter core, the lens; then the lens's highlight, up and to the left. */
constexpr int lampCentreX = width / 2;
constexpr int lampCentreY = 108;
constexpr float lampBezelRadius = 9.5f;
constexpr float lampSocketRadius = 8.0f;
constexpr float lampGlowRadius = 14.7f;
constexpr float lampGlowCoreRadius = 10.5f;
constexpr float lampLensRadius = 7.0f;
constexpr Highlight lampHighlight { -3.15f, -3.85f, 3.85f, 2.8f };

/** The lamp's lens colours, and a pixel of the lens, clear of its highlight: the one that
    shows whether the lamp is lit. */
constexpr std::uint32_t lampLit = 0xffff5147;
constexpr std::uint32_t lampDark = 0xff57120e;
constexpr int lampPixelX = lampCentreX + 2;
constexpr int lampPixelY = lampCentreY + 3;

// The whole pixel lies inside the lens (its far corner included) and below the highlight.
static_assert ((float) ((lampPixelX + 1 - lampCentreX) * (lampPixelX + 1 - lampCentreX)
                        + (lampPixelY + 1 - lampCentreY) * (lampPixelY + 1 - lampCentreY))
               <= lampLensRadius * lampLensRadius);
static_assert ((float) (lampPixelY - lampCentreY) > lampHighlight.y + lampHighlight.height);

/** The footswitch's square of presses, centred across the face (integer division: the switch
    is painted around the same centre). */
constexpr int footswitchSide = 64;
constexpr int footswitchTop = 290;

constexpr Box footswitch() { return { width / 2 - footswitchSide / 2, footswitchTop, footswitchSide, footswitchSide }; }

/** The switch as painted around the centre of its square: the shadow it casts downwards, its
    body, and its cap with the cap's highlight; the cap sinks while the pedal is bypassed. */
constexpr float footswitchShadowRadius = 27.0f;
constexpr float footswitchShadowDrop = 3.0f;
constexpr float footswitchBodyRadius = 26.0f;
constexpr float footswitchCapRadius = 19.0f;
constexpr float footswitchCapTravel = 1.5f;
constexpr Highlight footswitchCapHighlight { -11.0f, -14.0f, 13.0f, 8.0f };

// Everything painted for the switch lies inside the square that takes its presses.
static_assert (footswitchShadowDrop + footswitchShadowRadius <= (float) footswitchSide * 0.5f);
static_assert (footswitchBodyRadius <= (float) footswitchSide * 0.5f);

/** The lines of text across the face, each centred in its box: the maker, the name, the kind,
    the switch's label and the line at the foot; and the lamp's word, beside the lamp, on the
    lamp's centre line and aligned to its box's left. */
constexpr int lampWordHeight = 12;
constexpr Box makerLine() { return { 0, 16, width, 20 }; }
constexpr Box nameLine() { return { 0, 38, width, 36 }; }
constexpr Box kindLine() { return { 0, 76, width, 16 }; }
constexpr Box lampWord() { return { lampCentreX + 18, lampCentreY - lampWordHeight / 2, 60, lampWordHeight }; }
constexpr Box switchLabel() { return { 0, 360, width, 12 }; }
constexpr Box footLine() { return { 0, 378, width, 12 }; }

/** The palette: text, quieter text, the knobs' pointers and the knobs' value tracks. */
constexpr std::uint32_t ink = 0xff2e2a24;
constexpr std::uint32_t inkSub = 0xff7a6f5c;
constexpr std::uint32_t cream = 0xfff3e2c7;
constexpr std::uint32_t amber = 0xffd9821e;
} // namespace zr7::face
