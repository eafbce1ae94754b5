#pragma once

#include "PluginEditor.h"

// The face as the framework paints it, for the tests and for the tool that regenerates the
// committed reference images: one code path for both, and no test framework needed.
namespace zr7test
{
/** The whole face: the editor's paint, then the knobs on top. */
inline juce::Image renderFace (Zr7Editor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

/** A fresh processor's face, active or bypassed. */
inline juce::Image renderFaceWhile (bool bypassed)
{
    Zr7Processor processor;
    processor.parameterTree.getParameter (zr7::ids::bypass)->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
    Zr7Editor editor (processor);
    return renderFace (editor);
}

/** The committed images, by file name. */
struct ReferenceFace
{
    const char* fileName;
    bool bypassed;
};

constexpr ReferenceFace referenceFaces[] = { { "face-active.png", false }, { "face-bypassed.png", true } };

/** Where the face writes text, in its own 280 x 400 coordinates: the maker, the name, the
    kind, the lamp's word, the three knob labels, the switch's label, the line at the foot.
    Glyphs may overhang a box by a pixel or two. */
inline const juce::Rectangle<int> faceTextBoxes[] = {
    zr7::face::toRectangle (zr7::face::makerLine()),
    zr7::face::toRectangle (zr7::face::nameLine()),
    zr7::face::toRectangle (zr7::face::kindLine()),
    zr7::face::toRectangle (zr7::face::lampWord()),
    zr7::face::toRectangle (zr7::face::knobLabel (zr7::face::knobs[0])),
    zr7::face::toRectangle (zr7::face::knobLabel (zr7::face::knobs[1])),
    zr7::face::toRectangle (zr7::face::knobLabel (zr7::face::knobs[2])),
    zr7::face::toRectangle (zr7::face::switchLabel()),
    zr7::face::toRectangle (zr7::face::footLine()),
};
} // namespace zr7test
