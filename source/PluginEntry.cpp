#include "PluginProcessor.h"

// The one place the bundle learns which processor it holds.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Zr7Processor();
}
