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

/** The footswitch's square of presses, centred across the face (integer division: the switch
    is painted around the same centre). */
constexpr int footswitchSide = 64;
constexpr int footswitchTop = 290;

constexpr Box footswitch() { return { width / 2 - footswitchSide / 2, footswitchTop, footswitchSide, footswitchSide }; }

/** The lines of text across the face, each centred in its box: the maker, the name, the kind,
    the switch's label and the line at the foot; and the lamp's word, beside the lamp and
    aligned to its box's left. */
constexpr Box makerLine() { return { 0, 16, width, 20 }; }
constexpr Box nameLine() { return { 0, 38, width, 36 }; }
constexpr Box kindLine() { return { 0, 76, width, 16 }; }
constexpr Box lampWord() { return { width / 2 + 18, 102, 60, 12 }; }
constexpr Box switchLabel() { return { 0, 360, width, 12 }; }
constexpr Box footLine() { return { 0, 378, width, 12 }; }

/** The lamp's lens colours, and a pixel of the lens, clear of its highlight, in a face 280
    wide: the one that shows whether the lamp is lit. */
constexpr std::uint32_t lampLit = 0xffff5147;
constexpr std::uint32_t lampDark = 0xff57120e;
constexpr int lampPixelX = 142;
constexpr int lampPixelY = 111;

/** The palette: text, quieter text, the knobs' pointers and the knobs' value tracks. */
constexpr std::uint32_t ink = 0xff2e2a24;
constexpr std::uint32_t inkSub = 0xff7a6f5c;
constexpr std::uint32_t cream = 0xfff3e2c7;
constexpr std::uint32_t amber = 0xffd9821e;
} // namespace zr7::face
