/*
 * Renders stereo audio through an LV2 plug-in with lilv for tests, setting its parameters in one
 * of three ways: through state text saved from one instance and restored into another, through
 * queued parameter messages, or through port values. stateWith runs a single silent block so that
 * queued parameters reach the plug-in before lilv captures its state, and savedStateWith turns
 * that state into text. settingsFrom turns command-line words into RenderSettings. byName and
 * allFour check what the plug-in reports and key it by parameter name.
 */
#include "Lv2Hosting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zr7test::lv2
{
/** The plug-in's state once the parameters have reached it through one block. */
State stateWith (World& world, const LilvPlugin* plugin, UridTable& urids, double sampleRate, const RenderSettings& settings)
{
    // The parameters are only queued here, so the silent block run below is what delivers them;
    // the state must be taken after it.
    Instance first (world, plugin, urids, sampleRate, settings.blockSize);
    first.queueParameters (settings.parameters);
    // Audio is interleaved stereo, two floats per frame, so each buffer holds 2 * blockSize
    // samples.
    std::vector<float> silence (2 * settings.blockSize, 0.0f), ignored (silence.size());
    first.run (silence.data(), ignored.data(), settings.blockSize);

    State state (lilv_state_new_from_instance (plugin, first.instance, &urids.map, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr));

    if (state == nullptr)
        throw Failure ("the plug-in's state could not be saved");

    return state;
}

/** The same state, as lilv writes it to a file. */
std::string savedStateWith (World& world, const LilvPlugin* plugin, UridTable& urids, double sampleRate, const RenderSettings& settings)
{
    const auto state = stateWith (world, plugin, urids, sampleRate, settings);
    // The state text is copied into a std::string so that lilv's buffer can be freed before
    // returning.
    auto* text = lilv_state_to_string (world.world, &urids.map, &urids.unmap, state.get(), "urn:zr7:state", nullptr);
    std::string saved = text;
    lilv_free (text);
    return saved;
}

/** The input and a tail through the instance, in blocks of `blockSize`, from its current
    state; `firstReport` gets what the plug-in reported in the first block. */
Audio renderThrough (Instance& instance, const Audio& input, double tailSeconds, uint32_t blockSize, std::map<std::string, float>& firstReport)
{
    // The tail is converted to frames and added to the input's length: 1000 input frames at 48000
    // Hz with a 0.5 s tail give 1000 + 24000 = 25000 frames.
    const auto total = input.frames() + (size_t) std::llround (tailSeconds * (double) input.sampleRate);
    Audio output;
    output.channels = 2;
    output.sampleRate = input.sampleRate;
    output.samples.assign (total * 2, 0.0f);

    std::vector<float> block (2 * blockSize);

    for (size_t position = 0; position < total; position += blockSize)
    {
        // The last block may be short: with 25000 frames and blocks of 512, it starts at 24576 and
        // holds 424 frames.
        const auto frames = (uint32_t) std::min ((size_t) blockSize, total - position);
        // The block is cleared every time, so the tail and any frames past the input's end feed
        // silence to the plug-in.
        std::fill (block.begin(), block.end(), 0.0f);

        if (position < input.frames())
        {
            const auto available = std::min ((size_t) frames, input.frames() - position);
            std::copy_n (input.samples.begin() + (std::ptrdiff_t) (position * 2), available * 2, block.begin());
        }

        // The plug-in writes straight into the output buffer at this block's frame position.
        instance.run (block.data(), output.samples.data() + position * 2, frames);

        if (position == 0)
            firstReport = instance.reported;
    }

    return output;
}

Audio renderedThrough (const std::string& pluginUri, const Audio& input, const RenderSettings& settings)
{
    if (input.channels != 2)
        throw Failure ("the test host renders stereo audio only");

    World world;
    UridTable urids;
    const auto* plugin = world.plugin (pluginUri);
    const auto sampleRate = (double) input.sampleRate;

    std::string savedState;

    if (settings.viaState)
        savedState = savedStateWith (world, plugin, urids, sampleRate, settings);

    // With viaState, the rendering instance is a fresh one and not the one whose state was saved,
    // so its parameters can come only from the state text reading back.
    Instance instance (world, plugin, urids, sampleRate, settings.blockSize);

    if (settings.viaState)
    {
        auto* state = lilv_state_new_from_string (world.world, &urids.map, savedState.c_str());

        if (state == nullptr)
            throw Failure ("the saved state does not read back");

        lilv_state_restore (state, instance.instance, nullptr, nullptr, 0, nullptr);
        lilv_state_free (state);
    }
    else if (settings.viaPatch)
    {
        instance.queueParameters (settings.parameters);
    }
    else
    {
        instance.setPorts (settings.parameters);
    }

    std::map<std::string, float> firstReport;
    return renderThrough (instance, input, settings.tailSeconds, settings.blockSize, firstReport);
}

/** A report's values by the parameters' names; anything else in it is a failure. */
std::map<std::string, float> byName (const std::string& pluginUri, const std::map<std::string, float>& reported)
{
    std::map<std::string, float> values;

    for (const auto& [uri, value] : reported)
    {
        // Only reports under the plug-in's URI followed by a colon are accepted; for plug-in
        // "urn:x", "urn:x:time" is stored under "time".
        if (uri.compare (0, pluginUri.size() + 1, pluginUri + ":") != 0)
            throw Failure ("the plug-in reports a property of something else: " + uri);

        values[uri.substr (pluginUri.size() + 1)] = value;
    }

    return values;
}

std::string describeValues (const std::map<std::string, float>& values)
{
    std::string text;

    for (const auto& [name, value] : values)
    {
        char number[32];
        // Nine significant digits are enough to tell any two floats apart.
        std::snprintf (number, sizeof (number), "%.9g", (double) value);
        text += (text.empty() ? "" : ", ") + name + " " + number;
    }

    return text.empty() ? "nothing" : text;
}

/** Every parameter's value, and nothing else. */
std::map<std::string, float> allFour (const HostsContext& context, const std::map<std::string, float>& reported, const std::string& when)
{
    auto values = byName (context.pluginUri, reported);

    // The size check catches extra names, and the loop below catches a missing one.
    if (values.size() != std::size (parameterNames))
        throw Failure (when + ", the plug-in reports " + describeValues (values) + ", not its four parameters");

    for (const auto* name : parameterNames)
        if (values.count (name) == 0)
            throw Failure (when + ", the plug-in does not report " + name);

    return values;
}

bool sameSamples (const Audio& a, const Audio& b)
{
    // memcmp compares bit patterns, so 0.0 and -0.0 count as different samples.
    return a.channels == b.channels && a.samples.size() == b.samples.size()
           && std::memcmp (a.samples.data(), b.samples.data(), a.samples.size() * sizeof (float)) == 0;
}

namespace
{
float numberArgument (const std::string& text)
{
    char* end = nullptr;
    const auto value = std::strtof (text.c_str(), &end);

    // An empty string, trailing characters such as in "1.5x", and infinities or NaN are all
    // rejected.
    if (text.empty() || *end != '\0' || !std::isfinite (value))
        throw Failure ("not a number: " + text);

    return value;
}

} // namespace

/** The render options from `args[first]` on, as zr7-render words the parameters. */
RenderSettings settingsFrom (const std::vector<std::string>& args, size_t first)
{
    RenderSettings settings;

    for (size_t i = first; i < args.size(); ++i)
    {
        const auto& option = args[i];
        // The two flags need no value, so this check is made only after them and before every
        // option that reads args[i + 1].
        const auto hasValue = i + 1 < args.size();

        if (option == "--via-state")
            settings.viaState = true;
        else if (option == "--via-patch")
            settings.viaPatch = true;
        else if (!hasValue)
            throw Failure ("option " + option + " needs a value");
        else if (option == "--time" || option == "--feedback" || option == "--level")
            settings.parameters[option.substr (2)] = numberArgument (args[++i]);
        else if (option == "--bypass")
            settings.parameters["bypass"] = args[++i] == "on" ? 1.0f : 0.0f;
        else if (option == "--label")
            settings.label = args[++i];
        else if (option == "--tail")
            settings.tailSeconds = numberArgument (args[++i]);
        else if (option == "--block")
            settings.blockSize = (uint32_t) std::max (1.0f, numberArgument (args[++i]));
        else
            throw Failure ("unknown option " + option);
    }

    return settings;
}

} // namespace zr7test::lv2
