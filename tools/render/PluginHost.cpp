/*
 * Loads the VST3 bundle, fits its buses to the input's channel count and sets its parameters by
 * name. A parameter's name is its display name in lower case with dashes for spaces, and the
 * host's own bypass is never matched. A switch takes on/off words; any other parameter takes a
 * plain number from 0 to 1. A parameter file is read whole up to 64 KiB and checked byte by byte,
 * line by line, before each line becomes text and a name and value. Main loads the plug-in, checks
 * the option names, fits the layout, then applies a state, the parameter file and options in turn,
 * so later settings win.
 */
#include "PluginHost.h"

#include "RenderError.h"
#include "SmallFile.h"
#include "state/XmlTextChecks.h"

#include <cstring>
#include <string_view>

namespace zr7
{
namespace
{
// A few short lines.
constexpr SmallFileKind parameterFile { "parameter file", "a parameter file", 64 * 1024, "64 KiB" };

// What Windows editors put before UTF-8 text.
constexpr char byteOrderMark[] = "\xef\xbb\xbf";
// The array also holds its terminating NUL; the mark is only its first three bytes.
constexpr std::size_t byteOrderMarkBytes = 3;

/** A parameter's option name: its display name in lower case with dashes for spaces. */
juce::String optionNameOf (const juce::AudioProcessorParameter& parameter)
{
    // "Delay Time" becomes "delay-time"; names longer than 100 characters are cut before matching.
    return parameter.getName (100).trim().toLowerCase().replaceCharacter (' ', '-');
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    // The host-bypass switch the VST3 wrapper adds is also called "Bypass": the pedal's own
    // switch comes first and is the one meant.
    auto* hostBypass = instance.getBypassParameter();

    // The first match in parameter order wins. Option names are already lower case, so only the
    // asked-for name needs lowering.
    for (auto* parameter : instance.getParameters())
        if (parameter != hostBypass && optionNameOf (*parameter) == name.toLowerCase())
            return parameter;

    return nullptr;
}

juce::String knownParameterNames (juce::AudioPluginInstance& instance)
{
    juce::StringArray names;
    auto* hostBypass = instance.getBypassParameter();

    // Names shared by several parameters are listed once, in parameter order.
    for (auto* parameter : instance.getParameters())
        if (parameter != hostBypass)
            names.addIfNotAlreadyThere (optionNameOf (*parameter));

    return names.joinIntoString (", ");
}

juce::AudioProcessor::BusesLayout layoutFor (int numChannels)
{
    // One channel gives mono and two give stereo. A count with no standard set comes back disabled
    // and is asked for as plain discrete channels. The output bus copies the input's set.
    const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set.isDisabled() ? juce::AudioChannelSet::discreteChannels (numChannels) : set);
    layout.outputBuses.add (layout.inputBuses.getReference (0));
    return layout;
}
} // namespace

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::VST3PluginFormat& format,
                                                       const juce::File& named,
                                                       double sampleRate)
{
    auto bundle = named;

    // With no --plugin, the standard places are tried in order and the first that exists is used.
    if (bundle == juce::File())
    {
        const auto places = pluginSearchPlaces();
        juce::String looked;

        for (std::size_t i = 0; i < places.size() && bundle == juce::File(); ++i)
        {
            if (places[i].exists())
                bundle = places[i];

            // Builds "A, B or C" from three places, "A or B" from two; it stops at the place
            // found, but one is used only when none is found.
            looked << (i == 0 ? "" : i + 1 == places.size() ? " or " : ", ") << places[i].getFullPathName();
        }

        if (bundle == juce::File())
            fail ("no plug-in at " + looked + " (--plugin names another)");
    }

    if (! bundle.exists())
        fail ("no plug-in at " + bundle.getFullPathName());

    const auto module = moduleForHosting (bundle);

    if (! format.fileMightContainThisPluginType (module.getFullPathName()))
        fail (bundle.getFullPathName() + " is not a VST3 bundle");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, module.getFullPathName());

    if (types.isEmpty())
        fail (bundle.getFullPathName() + " is not a loadable VST3 bundle");

    juce::String error;
    // A bundle may describe several plug-in types; only the first is loaded.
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

    // Only mono and stereo are probed, to say in the error what the plug-in would take.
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
        fail (origin + "unknown parameter '" + shortened (name) + "' (" + instance.getName() + " has " + knownParameterNames (instance) + ")");

    // Words are compared in lower case, so "On", "TRUE" and "Yes" all work.
    const auto text = valueText.trim().toLowerCase();
    // A hosted VST3 switch shows as a parameter with two steps rather than as a boolean.
    const auto isSwitch = parameter->isBoolean() || parameter->getNumSteps() == 2;
    float value = 0.0f;

    if (isSwitch && (text == "on" || text == "true" || text == "yes" || text == "1"))
        value = 1.0f;
    else if (isSwitch && (text == "off" || text == "false" || text == "no" || text == "0"))
        value = 0.0f;
    else if (isSwitch)
        fail (origin + "'" + shortened (name) + "' is a switch: on or off, not '" + shortened (valueText) + "'");
    else
    {
        const auto number = text.getDoubleValue();

        // Besides the plain-number test, anything above 1 is refused: "0.5" passes, "1.5" fails.
        if (! isPlainDecimalNumber (text) || number > 1.0)
            fail (origin + "'" + shortened (name) + "' takes a value from 0 to 1, not '" + shortened (valueText) + "'");

        value = (float) number;
    }

    // The change is wrapped in a gesture and goes through setValueNotifyingHost, which takes a
    // normalised value from 0 to 1.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (value);
    parameter->endChangeGesture();
}

void applyParameterFile (juce::AudioPluginInstance& instance, const juce::File& file)
{
    const auto bytes = readSmallFile (file, parameterFile);

    // Checked line by line before any of it becomes text: a NUL would end the text early
    // and let the rest go unread, and broken UTF-8 would be read as something else.
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    // A byte-order mark is skipped only as the very first bytes.
    const auto startsWithMark = size >= byteOrderMarkBytes && std::memcmp (data, byteOrderMark, byteOrderMarkBytes) == 0;
    std::size_t lineStart = startsWithMark ? byteOrderMarkBytes : 0;

    for (int lineNumber = 1; lineStart < size; ++lineNumber)
    {
        auto lineEnd = lineStart;

        while (lineEnd < size && data[lineEnd] != '\n' && data[lineEnd] != '\r')
            ++lineEnd;

        const auto* line = data + lineStart;
        const auto lineLength = lineEnd - lineStart;
        const auto origin = file.getFileName() + ":" + juce::String (lineNumber) + ": ";
        // CR LF counts as one line end, and a lone CR or LF as one. For "a\r\nb", line "a" ends at
        // 1 and the next starts at 3. Empty lines still advance the line number used in messages.
        lineStart = lineEnd + (lineEnd + 1 < size && data[lineEnd] == '\r' && data[lineEnd + 1] == '\n' ? 2 : 1);

        if (std::memchr (line, 0, lineLength) != nullptr)
            fail (origin + "a NUL byte: not a text file");

        if (! isStrictUtf8 (line, lineLength))
            fail (origin + "not UTF-8 text");

        // Invisible in a message: a name behind one would look right and be unknown.
        if (std::string_view (line, lineLength).find (byteOrderMark) != std::string_view::npos)
            fail (origin + "a byte-order mark (U+FEFF), which is taken only at the start of the file");

        // Tab is the only control byte allowed; CR and LF cannot appear here because they end the
        // line.
        for (std::size_t i = 0; i < lineLength; ++i)
            if ((unsigned char) line[i] < 0x20 && line[i] != '\t')
                fail (origin + "control character " + juce::String::toHexString ((int) line[i]) + ": not a text file");

        // "#" starts a comment, and "=" and tab count as spaces. "mix = 0.5 # wet" becomes "mix
        // 0.5": name "mix", value "0.5".
        const auto text = juce::String::fromUTF8 (line, (int) lineLength)
                              .upToFirstOccurrenceOf ("#", false, false)
                              .replaceCharacter ('=', ' ')
                              .replaceCharacter ('\t', ' ')
                              .trim();

        if (text.isEmpty())
            continue;

        const auto name = text.upToFirstOccurrenceOf (" ", false, false).trim();
        const auto value = text.fromFirstOccurrenceOf (" ", false, false).trim();

        if (value.isEmpty())
            fail (origin + "'" + shortened (name) + "' has no value");

        // Lines are applied in order, so a later line for the same parameter overrides an earlier
        // one.
        setParameter (instance, name, value, origin);
    }
}

void checkParameterOptions (juce::AudioPluginInstance& instance, const std::vector<ParameterOption>& options)
{
    // Runs before any state or parameter is applied, so a bad option is reported before anything
    // changes.
    for (const auto& option : options)
    {
        if (findParameter (instance, option.name) == nullptr)
            fail ("unknown option --" + shortened (option.name) + " (see --help): unknown parameter '" + shortened (option.name) + "' ("
                  + instance.getName() + " has " + knownParameterNames (instance) + ")");

        if (! option.hasValue)
            fail ("--" + shortened (option.name) + " needs a value");
    }
}

juce::String describeChannels (int numChannels)
{
    // Three channels read "3 channels".
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}
} // namespace zr7
