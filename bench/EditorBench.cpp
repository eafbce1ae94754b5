#include "PluginEditor.h"
#include "RepaintProbe.h"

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

// An idle editor costs one poll 15 times a second and nothing else. Each iteration is one
// poll; the counters say how many repaints the polls asked for while nothing changed, and
// how many a bypass change brings (one, at the next poll).

static void EditorIdlePoll (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI framework;

    Zr7Processor processor;
    Zr7Editor editor (processor);
    editor.setVisible (true);
    auto* counter = new zr7test::RepaintProbe();
    editor.setCachedComponentImage (counter); // owned by the editor from here
    counter->wholeRepaints = 0; // installing it repaints once

    for (auto _ : state)
        editor.timerCallback();

    const auto idleRequests = counter->total();
    processor.parameterTree.getParameter (zr7::ids::bypass)->setValueNotifyingHost (1.0f);
    editor.timerCallback();
    editor.timerCallback();

    state.counters["repaints_while_idle"] = idleRequests;
    state.counters["repaints_per_bypass_change"] = counter->total() - idleRequests;
    editor.setCachedComponentImage (nullptr);
}

BENCHMARK (EditorIdlePoll)->Unit (benchmark::kNanosecond);

BENCHMARK_MAIN();
