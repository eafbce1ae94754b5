#pragma once

#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace zr7
{
/** The audio block size the tool hosts the plug-in with. */
constexpr int hostBlockSize = 512;

/** What the framework's VST3 hosting is given for a bundle. On Windows JUCE 7.0.5 hands the
    path straight to the system's loader, so it takes the module inside the bundle (a host's
    scan finds that file by searching the folder); elsewhere the bundle itself. A path that is
    a module file already is taken as it is. */
inline juce::File moduleForHosting (const juce::File& bundle)
{
   #if JUCE_WINDOWS
    if (bundle.isDirectory())
        return bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
   #endif
    return bundle;
}

/** Loads the first plug-in in a VST3 bundle, ready for `sampleRate`: the one named, or with
    none named the first in pluginSearchPlaces() (an error names every place looked in). */
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::VST3PluginFormat& format,
                                                       const juce::File& named,
                                                       double sampleRate);

/** Gives the plug-in `numChannels` in and out, as a host's layout negotiation does; the
    plug-in decides. `description` names the audio in the error when it refuses. */
void applyChannelLayout (juce::AudioPluginInstance& instance, int numChannels, const juce::String& description);

/** Sets a parameter by its option name from the user's text; `origin` prefixes errors. */
void setParameter (juce::AudioPluginInstance& instance,
                   const juce::String& name,
                   const juce::String& valueText,
                   const juce::String& origin);

/** Sets the parameters a file names, one 'name value' a line, # comments. */
void applyParameterFile (juce::AudioPluginInstance& instance, const juce::File& file);

/** Fails on a --name option that names no parameter of the plug-in, or has no value. */
void checkParameterOptions (juce::AudioPluginInstance& instance, const std::vector<ParameterOption>& options);

juce::String describeChannels (int numChannels);
} // namespace zr7
