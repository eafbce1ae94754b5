#include "PluginEditor.h"

Zr7Editor::Zr7Editor (Zr7Processor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    juce::ignoreUnused (processorRef);
    setSize (280, 400);
}

Zr7Editor::~Zr7Editor() = default;
