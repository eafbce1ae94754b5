#pragma once

// The bus layouts a host may offer the processor, as a table.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace zr7test
{
/** The bus layouts a host may offer, and whether the pedal takes each: only mono or
    stereo, the same on both sides. Through VST3 a disabled bus is a bus the host switches
    off, which the protocol lets it do at any time: the framework's wrapper always agrees and
    keeps the processor on its last layout it took. */
struct BusLayoutCase
{
    juce::AudioChannelSet in, out;
    bool accepted, acceptedThroughVst3;
};

inline std::vector<BusLayoutCase> busLayoutCases()
{
    using Set = juce::AudioChannelSet;
    return {
        { Set::mono(), Set::mono(), true, true },
        { Set::stereo(), Set::stereo(), true, true },
        { Set::mono(), Set::stereo(), false, false },
        { Set::stereo(), Set::mono(), false, false },
        { Set::disabled(), Set::stereo(), false, true },
        { Set::stereo(), Set::disabled(), false, true },
        { Set::disabled(), Set::disabled(), false, true },
        { Set::create5point1(), Set::create5point1(), false, false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false, false },
    };
}

inline juce::AudioProcessor::BusesLayout layoutOf (const BusLayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.in);
    layout.outputBuses.add (c.out);
    return layout;
}

/** The layout a host plays the pedal in: `numChannels` (1 or 2) in and out. */
inline juce::AudioProcessor::BusesLayout layoutWithChannels (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    return layoutOf ({ set, set, true, true });
}
} // namespace zr7test
