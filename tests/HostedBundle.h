#pragma once

#include "BuiltBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace zr7test
{
/** The bundle under test: ZR7_BUNDLE from the environment, else the one this build made. */
inline juce::File bundleUnderTest()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("ZR7_BUNDLE", {});
    return juce::File (fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String (ZR7_BUILT_BUNDLE));
}

/** Loads the built bundle through the framework's VST3 hosting, as a DAW would. */
struct HostedBundle
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    HostedBundle()
    {
        format.findAllTypesForFile (types, bundleUnderTest().getFullPathName());

        if (types.size() == 1)
        {
            juce::String error;
            instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        }
    }

    juce::AudioProcessorParameter* parameterNamed (const juce::String& name) const
    {
        for (auto* parameter : instance->getParameters())
            if (parameter->getName (100) == name)
                return parameter;

        return nullptr;
    }
};
} // namespace zr7test
