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
} // namespace zr7test
