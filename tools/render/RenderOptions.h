#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace zr7
{
/** What the command line asks for, every file made absolute against the working folder. */
struct RenderOptions
{
    juce::File input;
    juce::File output;
    juce::File plugin;
    juce::File parameterFile;
    juce::File stateToLoad;
    juce::File stateToSave;
    juce::File face;
    double tailSeconds = -1.0; // below zero: until the echoes have died away
    std::vector<std::pair<juce::String, juce::String>> parameters; // in the order given
};

/** Fails when an output would overwrite the input or another output: through links,
    `./x` or `x`, the same file is the same file. Touches nothing. */
void refuseFilesNamedTwice (const RenderOptions& options);

/** Where scripts/build installs the bundle. */
juce::File defaultPluginBundle();

/** Reads the arguments after the program's name; prints the usage and exits on --help. */
RenderOptions parseArguments (const juce::StringArray& arguments);
} // namespace zr7
