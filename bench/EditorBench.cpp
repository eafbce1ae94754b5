#include "PluginEditor.h"

#include <benchmark/benchmark.h>

// One full paint of the face, knobs included, into an image the size of the editor: what a
// repaint after a footswitch press or a bypass change costs with the software renderer.
static void EditorFullPaint (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI framework; // the editor needs the message manager

    Zr7Processor processor;
    Zr7Editor editor (processor);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

BENCHMARK (EditorFullPaint)->Unit (benchmark::kMicrosecond);
