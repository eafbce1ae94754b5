#pragma once

#include "PluginProcessor.h"

//==============================================================================
class Zr7Editor : public juce::AudioProcessorEditor
{
public:
    explicit Zr7Editor (Zr7Processor&);
    ~Zr7Editor() override;

private:
    Zr7Processor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Zr7Editor)
};
