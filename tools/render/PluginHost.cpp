#include "PluginHost.h"

#include "RenderError.h"
#include "RenderOptions.h"

#include <cmath>

namespace zr7
{
namespace
{
/** A parameter's option name: its display name in lower case with dashes for spaces. */
juce::String optionNameOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getName (100).trim().toLowerCase().replaceCharacter (' ', '-');
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // The host-bypass switch the VST3 wrapper adds is also called "Bypass": the pedal's own
    // switch comes first and is the one meant.
    auto* hostBypass = instance.getBypassParameter();

    for (auto* parameter : instance.getParameters())
        if (parameter != hostBypass && optionNameOf (*parameter) == name.toLowerCase())
            return parameter;

    return nullptr;
}

juce::String knownParameterNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    auto* hostBypass = instance.getBypassParameter();

    for (auto* parameter : instance.getParameters())
        if (parameter != hostBypass)
            names.addIfNotAlreadyThere (optionNameOf (*parameter));

    return names.joinIntoString (", ");
}

juce::AudioProcessor::BusesLayout layoutFor (int numChannels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set.isDisabled() ? juce::AudioChannelSet::discreteChannels (numChannels) : set);
    layout.outputBuses.add (layout.inputBuses.getReference (0));
    return layout;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::VST3PluginFormat& format,
                                                       const juce::File& bundle,
                                                       double sampleRate)
{
    if (! bundle.exists())
        fail ("no plug-in at " + bundle.getFullPathName()
              + (bundle == defaultPluginBundle() ? " (scripts/build installs it there; --plugin names another)" : ""));

    if (! format.fileMightContainThisPluginType (bundle.getFullPathName()))
        fail (bundle.getFullPathName() + " is not a VST3 bundle");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        fail (bundle.getFullPathName() + " is not a loadable VST3 bundle");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, hostBlockSize, error);

    if (instance == nullptr)
        fail ("cannot load " + bundle.getFullPathName() + (error.isNotEmpty() ? ": " + error : juce::String()));

    return instance;
}

void applyChannelLayout (juce::AudioPluginInstance& instance, int numChannels, const juce::String& description)
{
    if (instance.setBusesLayout (layoutFor (numChannels)))
        return;

    juce::StringArray accepted;

    for (int n = 1; n <= 2; ++n)
        if (instance.checkBusesLayoutSupported (layoutFor (n)))
            accepted.add (describeChannels (n));

    fail (description + " has " + juce::String (numChannels) + " channels; " + instance.getName()
          + " takes " + (accepted.isEmpty() ? juce::String ("neither mono nor stereo") : accepted.joinIntoString (" or ")) + " audio");
}

void setParameter (juce::AudioPluginInstance& instance,
                   const juce::String& name,
                   const juce::String& valueText,
                   const juce::String& origin)
{
    auto* parameter = findParameter (instance, name);

    if (parameter == nullptr)
        fail (origin + "unknown parameter '" + name + "' (" + instance.getName() + " has " + knownParameterNames (instance) + ")");

    const auto text = valueText.trim().toLowerCase();
    // A hosted VST3 switch shows as a parameter with two steps rather than as a boolean.
    const auto isSwitch = parameter->isBoolean() || parameter->getNumSteps() == 2;
    float value = 0.0f;

    if (isSwitch && (text == "on" || text == "true" || text == "yes" || text == "1"))
        value = 1.0f;
    else if (isSwitch && (text == "off" || text == "false" || text == "no" || text == "0"))
        value = 0.0f;
    else if (isSwitch)
        fail (origin + "'" + name + "' is a switch: on or off, not '" + valueText + "'");
    else
    {
        const auto number = text.getDoubleValue();
        const auto isNumber = text.isNotEmpty() && text.containsOnly ("0123456789.-+e")
                              && (text.containsAnyOf ("0123456789"));

        if (! isNumber || ! std::isfinite (number) || number < 0.0 || number > 1.0)
            fail (origin + "'" + name + "' takes a value from 0 to 1, not '" + valueText + "'");

        value = (float) number;
    }

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

void applyParameterFile (juce::AudioPluginInstance& instance, const juce::File& file)
{
    if (! file.existsAsFile())
        fail ("cannot read parameter file " + file.getFullPathName() + ": no such file");

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).replaceCharacter ('=', ' ').trim();

        if (line.isEmpty())
            continue;

        const auto origin = file.getFileName() + ":" + juce::String (i + 1) + ": ";
        const auto name = line.upToFirstOccurrenceOf (" ", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf (" ", false, false).trim();

        if (value.isEmpty())
            fail (origin + "'" + name + "' has no value");

        setParameter (instance, name, value, origin);
    }
}

void loadState (juce::AudioPluginInstance& instance, const juce::File& file)
{
    juce::MemoryBlock state;

    if (! file.existsAsFile() || ! file.loadFileAsData (state))
        fail ("cannot read state " + file.getFullPathName() + ": no such file");

    // A hosted VST3 plug-in's state is the host's XML document around the plug-in's blob.
    const auto document = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    if (document == nullptr || ! document->hasTagName ("VST3PluginState"))
        fail (file.getFullPathName() + " is not a saved plug-in state (make one with --save-state)");

    instance.setStateInformation (state.getData(), (int) state.getSize());
}

juce::String describeChannels (int numChannels)
{
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}
} // namespace zr7
