#include "RenderOptions.h"

#include "RenderError.h"

#include <cstdlib>
#include <iostream>

namespace zr7
{
namespace
{
const char* usageText()
{
    return "usage: zr7-render [INPUT.wav] [options]\n"
           "\n"
           "Renders INPUT.wav (mono or stereo, at its own sample rate) through the ZR-7 Delay\n"
           "plug-in and writes a 32-bit float WAV. Without INPUT it renders a built-in plucked\n"
           "phrase.\n"
           "\n"
           "  -o, --output FILE     the rendered WAV (default: demo-echo.wav for the demo,\n"
           "                        INPUT-echo.wav beside the input otherwise)\n"
           "  --plugin PATH         the VST3 bundle (default: ~/.vst3/ZR-7 Delay.vst3)\n"
           "  --time V, --feedback V, --level V\n"
           "                        a parameter on its own 0..1 scale\n"
           "  --bypass on|off       the pedal's bypass switch\n"
           "  --params FILE         parameters from a file, one 'name value' a line, # comments\n"
           "  --state FILE          start from a state saved with --save-state (or by a host)\n"
           "  --save-state FILE     save the plug-in's state after the render\n"
           "  --tail SECONDS        render this long after the input ends (default: until the\n"
           "                        echoes have died away, at most 60 s)\n"
           "  --face PNG            write a picture of the plug-in's editor as a host shows it\n"
           "                        (runs under xvfb-run when there is no display)\n"
           "  -h, --help            this text\n"
           "\n"
           "State is applied first, then --params, then parameters given on the command line.\n";
}

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}
} // namespace

juce::File defaultPluginBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/ZR-7 Delay.vst3");
}

RenderOptions parseArguments (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::String inputText;

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        juce::String value;
        bool hasInlineValue = false;

        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            value = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        const auto nextValue = [&]() -> juce::String
        {
            if (hasInlineValue)
                return value;

            if (i + 1 >= arguments.size())
                fail (argument + " needs a value");

            return arguments[++i];
        };

        if (argument == "-h" || argument == "--help")
        {
            std::cout << usageText();
            std::exit (0);
        }
        else if (argument == "-o" || argument == "--output")
            options.output = fileArgument (nextValue());
        else if (argument == "--plugin")
            options.plugin = fileArgument (nextValue());
        else if (argument == "--params")
            options.parameterFile = fileArgument (nextValue());
        else if (argument == "--state")
            options.stateToLoad = fileArgument (nextValue());
        else if (argument == "--save-state")
            options.stateToSave = fileArgument (nextValue());
        else if (argument == "--face")
            options.face = fileArgument (nextValue());
        else if (argument == "--tail")
        {
            const auto text = nextValue().trim();
            const auto seconds = text.getDoubleValue();

            if (text.isEmpty() || ! text.containsOnly ("0123456789.") || seconds > 3600.0)
                fail ("--tail wants seconds from 0 to 3600, not '" + text + "'");

            options.tailSeconds = seconds;
        }
        else if (argument.startsWith ("--") && argument.length() > 2)
            options.parameters.emplace_back (argument.substring (2), nextValue());
        else if (argument.startsWith ("-") && argument.length() > 1)
            fail ("unknown option " + argument + " (see --help)");
        else if (inputText.isEmpty())
            inputText = argument;
        else
            fail ("more than one input file: '" + inputText + "' and '" + argument + "'");
    }

    if (inputText.isNotEmpty())
        options.input = fileArgument (inputText);

    if (options.output == juce::File())
        options.output = inputText.isEmpty() ? fileArgument ("demo-echo.wav")
                                             : options.input.getSiblingFile (options.input.getFileNameWithoutExtension() + "-echo.wav");

    if (options.plugin == juce::File())
        options.plugin = defaultPluginBundle();

    return options;
}
} // namespace zr7
