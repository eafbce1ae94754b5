// The plug-in as shipped but for its engine, which is the straightforward per-sample loop the
// tests hold ours to. Built only for the benchmark and never installed: hosted beside the real
// bundle in the same way, it shows what the wrapper and the host cost per block apart from
// what our engine does.

#include "EngineModel.h"
#include "PluginProcessor.h"

#include <cmath>

namespace
{
float finiteOrZero (float value) noexcept
{
    return std::isfinite (value) ? value : 0.0f;
}

class PlainEngineProcessor final : public Zr7Processor
{
public:
    void prepareToPlay (double sampleRate, int) override
    {
        model.prepare (sampleRate);
        setLatencySamples (0);
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
            buffer.clear (channel, 0, buffer.getNumSamples());

        model.process (buffer, finiteOrZero (time->load()), finiteOrZero (feedback->load()),
                       finiteOrZero (level->load()), bypass->load());
    }

    using Zr7Processor::processBlock;

private:
    std::atomic<float>* const time = parameterTree.getRawParameterValue (zr7::ids::time);
    std::atomic<float>* const feedback = parameterTree.getRawParameterValue (zr7::ids::feedback);
    std::atomic<float>* const level = parameterTree.getRawParameterValue (zr7::ids::level);
    std::atomic<float>* const bypass = parameterTree.getRawParameterValue (zr7::ids::bypass);
    EngineModel model;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PlainEngineProcessor();
}
