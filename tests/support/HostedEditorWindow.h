#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zr7test
{
/** A hosted plug-in's editor in a window of its own on the desktop, as a host shows it, and
    closed as a host closes it: the editor goes first, then its window. Needs an X display. */
struct HostedEditorWindow
{
    explicit HostedEditorWindow (juce::AudioPluginInstance& instance) : editor (instance.createEditor())
    {
        if (editor == nullptr)
            return;

        window.setOpaque (true);
        window.addAndMakeVisible (*editor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~HostedEditorWindow()
    {
        if (editor == nullptr)
            return;

        window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
    }

    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace zr7test
