#pragma once

#include "BuiltBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <limits>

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

    explicit HostedBundle (const juce::File& bundle = bundleUnderTest())
    {
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.size() == 1)
        {
            juce::String error;
            instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        }
    }
};

/** The component state a VST3 host stores, taken out of the framework host's wrapping:
    our blob followed by the wrapper's trailer. */
inline juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

    juce::MemoryBlock component;

    if (xml != nullptr)
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

/** The raw value of one parameter as the hosted plug-in would save it now; NaN if missing. */
inline float savedValue (juce::AudioPluginInstance& instance, const juce::String& id)
{
    const auto component = componentState (instance);

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize()))
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                return (float) child->getDoubleAttribute ("value");

    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace zr7test
