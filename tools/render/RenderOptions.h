#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zr7
{
/** A long option that is not one of the tool's own: it must name a plug-in parameter,
    which only the loaded plug-in can tell. */
struct ParameterOption
{
    juce::String name;
    juce::String value;
    bool hasValue = true;
};

/** What the command line asks for, every file made absolute against the working folder. No
    input (the empty juce::File()) means the demo phrase. */
struct RenderOptions
{
    juce::File input;
    juce::File output;
    juce::File plugin; // none: looked for in pluginSearchPlaces()
    juce::File parameterFile;
    juce::File stateToLoad;
    juce::File stateToSave;
    juce::File face;
    double tailSeconds = -1.0; // below zero: until the echoes have died away
    bool ignoreBadState = false;   // a --state that is not ours is skipped, not an error
    std::vector<ParameterOption> parameters; // in the order given
};

/** The one number form the tool reads: digits with at most one decimal point, at least
    one digit, nothing else (0.5, .5, 1, 1.). */
bool isPlainDecimalNumber (const juce::String& text);

/** Fails when an output would overwrite the input or another output: through links,
    `./x` or `x`, the same file is the same file. Touches nothing. */
void refuseFilesNamedTwice (const RenderOptions& options);

/** Where the bundle is looked for without --plugin, in order: the first that exists is
    loaded. */
std::vector<juce::File> pluginSearchPlaces();

/** Reads the arguments after the program's name; prints the usage and exits on --help. */
RenderOptions parseArguments (const juce::StringArray& arguments);
} // namespace zr7
