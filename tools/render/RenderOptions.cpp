/*
 * Turns the command line into RenderOptions and checks the files it names. parseArguments walks
 * the arguments once. File options go through fileOption and fileArgument, which make each name
 * absolute and, off Windows, refuse paths longer than the system takes. --tail goes through
 * tailSecondsFrom, and any other long option becomes a parameter for the loaded plug-in to judge.
 * The input and the default output are settled after the loop. refuseFilesNamedTwice is a separate
 * check over the finished options: it compares identities from identityOf so that no output shares
 * a file with the input or with another output.
 */
#include "RenderOptions.h"

#include "FileIdentity.h"
#include "RenderError.h"

#include "files/FileReplacement.h"

#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>

namespace zr7
{
namespace
{
// The text --help prints; only the --plugin default differs on Windows, and it names the same
// places pluginSearchPlaces() returns.
const char* usageText()
{
    return "usage: zr7-render [INPUT.wav] [options]\n"
           "\n"
           "Renders INPUT.wav (mono or stereo, at its own sample rate) through the ZR-7 Delay\n"
           "plug-in and writes a 32-bit float WAV. Without INPUT it renders a built-in plucked\n"
           "phrase. INPUT is a WAV, RF64, AIFF or AIFF-C file whatever its name, a pipe or\n"
           "/dev/stdin.\n"
           "\n"
           "  -o, --output FILE     the rendered WAV (default: demo-echo.wav for the demo,\n"
           "                        INPUT-echo.wav beside the input otherwise)\n"
#if JUCE_WINDOWS
           "  --plugin PATH         the VST3 bundle (default: C:\\Program Files\\Common Files\\VST3\\ZR-7 Delay.vst3)\n"
#else
           "  --plugin PATH         the VST3 bundle (default: ZR-7 Delay.vst3 in the first of ~/.vst3,\n"
           "                        /usr/lib/vst3 and /usr/local/lib/vst3 that holds one)\n"
#endif
           "  --time V, --feedback V, --level V\n"
           "                        a parameter on its own 0..1 scale\n"
           "  --bypass on|off       the pedal's bypass switch\n"
           "  --params FILE         parameters from a file, one 'name value' a line, # comments\n"
           "  --state FILE          start from a state saved with --save-state (or by a host)\n"
           "  --ignore-bad-state    render with the defaults when --state holds another plug-in's\n"
           "                        state or none at all (without it, that is an error)\n"
           "  --save-state FILE     save the plug-in's state after the render\n"
           "  --tail SECONDS        render this long after the input ends (default: until the\n"
           "                        echoes have died away, at most 60 s)\n"
           "  --face PNG            write a picture of the plug-in's editor as a host shows it\n"
           "                        (runs under xvfb-run when no display is set or it does not open;\n"
           "                        no other run connects to an X display)\n"
           "  -h, --help            this text\n"
           "\n"
           "Numbers (V, SECONDS) are plain decimals: digits with at most one point, as in 0.5,\n"
           ".5, 1 or 1.; no sign, exponent or spaces inside. A parameter file takes spaces, tabs\n"
           "or '=' between name and value (and may start with a UTF-8 byte-order mark).\n"
           "\n"
           "State is applied first, then --params, then parameters given on the command line.\n"
           "\n"
           "Every output is written in full before any takes its name: a run that fails changes\n"
           "none of them. Output that is a named pipe or a device (-o /dev/stdout) is written\n"
           "through, not replaced; a symbolic link keeps pointing at the file it names, which gets\n"
           "the render; a replaced file keeps its mode and owner. Standard output carries one\n"
           "output at most, and then the summary goes to stderr.\n"
           "Exit status: 0 when all went well; 1 on an error, and when the output holds samples\n"
           "that are not finite (the file is written and the summary counts them).\n";
}

/** The file an argument names; `position` (counted from 1) and `role` name the argument
    in errors. An empty name would be taken for the working folder. */
juce::File fileArgument (const juce::String& text, int position, const juce::String& role)
{
    if (text.isEmpty())
        fail ("argument " + juce::String (position) + " (" + role + ") is an empty file name");

    // A relative name resolves against the working folder, and an absolute name is taken as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (text);

   #if ! JUCE_WINDOWS
    // No call of the system takes a longer path: each would say the file is not there.
    const auto bytes = file.getFullPathName().getNumBytesAsUTF8();

    // The limit counts the terminating null byte, so the longest usable path is PATH_MAX - 1
    // bytes, the figure the message gives; it is measured in UTF-8 bytes, not characters. With
    // PATH_MAX at 4096, a path of 4096 bytes fails.
    if (bytes >= PATH_MAX)
        fail ("'" + shortened (text) + "' is " + juce::String ((juce::int64) bytes) + " bytes from the root of the file system, more than the "
              + juce::String (PATH_MAX - 1) + " this system takes (the working folder is "
              + juce::String ((juce::int64) juce::File::getCurrentWorkingDirectory().getFullPathName().getNumBytesAsUTF8()) + " bytes deep)");
   #endif

    return file;
}

/** What tells one file from another: the identity of one that exists, or that of the
    folder it goes into and the name it will take there. */
std::string identityOf (const juce::File& file)
{
    // The path goes through files::followLinks before any comparison, so a link and the file it
    // names can compare equal.
    const auto path = files::followLinks (file.getFullPathName().toStdString());

    // A non-empty identity from identityOfExisting is the answer; an empty one leads to the
    // folder-and-name form below.
    if (auto existing = identityOfExisting (path); ! existing.empty())
        return existing;

   #if JUCE_WINDOWS
    const auto slash = path.find_last_of ("\\/");
   #else
    const auto slash = path.rfind ('/');
   #endif

    // A path with no separator cannot be split into folder and name, so its own text stands as the
    // identity.
    if (slash == std::string::npos)
        return "path " + path;

    // The root of a drive or of the file system keeps its separator.
    auto folder = path.substr (0, slash);

    // '/out.wav' gives an empty folder and 'C:\out.wav' gives 'C:', so the folder becomes '/' or
    // 'C:\' instead.
    if (folder.empty() || folder.back() == ':')
        folder = path.substr (0, slash + 1);

    const auto folderIdentity = identityOfExisting (folder);

    // When the folder has no identity either, the path's text is used, so two such names match
    // only when their resolved paths are equal as strings.
    if (folderIdentity.empty())
        return "path " + path;

    auto name = path.substr (slash + 1);

   #if JUCE_WINDOWS
    // Windows' names ignore case.
    name = juce::String::fromUTF8 (name.data(), (int) name.size()).toLowerCase().toStdString();
   #endif

    // Two names for a file not made yet compare equal when they go into the same folder under the
    // same name.
    return folderIdentity + " / " + name;
}
} // namespace

// Counts digits and points and returns false at the first other character, so a sign, exponent,
// space or comma fails. '1.2.3' fails on its two points, '.' and the empty string fail for want of
// a digit.
bool isPlainDecimalNumber (const juce::String& text)
{
    int digits = 0;
    int points = 0;

    for (auto character : text)
    {
        if (character >= '0' && character <= '9')
            ++digits;
        else if (character == '.')
            ++points;
        else
            return false;
    }

    return digits > 0 && points <= 1;
}

// Each pair is compared once, and a pair clashes only when at least one of the two is written:
// reading one file as both --state and --params is allowed. Unset files (the empty juce::File())
// are skipped, and --plugin is not in the table. The error shows the path of the later entry in
// the table's order, for example the output's when it matches the input.
void refuseFilesNamedTwice (const RenderOptions& options)
{
    struct NamedFile
    {
        juce::String role;
        juce::File file;
        bool isWritten;
    };

    const NamedFile named[] = { { "the input", options.input, false },
                                { "--state", options.stateToLoad, false },
                                { "--params", options.parameterFile, false },
                                { "the output", options.output, true },
                                { "--save-state", options.stateToSave, true },
                                { "--face", options.face, true } };

    // identityOf runs once for each named file, before the pairs are compared, not once for each
    // pair.
    std::vector<std::pair<const NamedFile*, std::string>> identities;

    for (const auto& entry : named)
        if (entry.file != juce::File())
            identities.emplace_back (&entry, identityOf (entry.file));

    for (std::size_t i = 0; i < identities.size(); ++i)
        for (std::size_t j = i + 1; j < identities.size(); ++j)
            if ((identities[i].first->isWritten || identities[j].first->isWritten) && identities[i].second == identities[j].second)
                fail (identities[i].first->role + " and " + identities[j].first->role + " name the same file, "
                      + identities[j].first->file.getFullPathName() + ": one would overwrite the other");
}

std::vector<juce::File> pluginSearchPlaces()
{
    const juce::String bundleName ("ZR-7 Delay.vst3");

   #if JUCE_WINDOWS
    // Where the VST3 format puts plug-ins for every user: C:\Program Files\Common Files\VST3.
    return { juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getChildFile ("Common Files/VST3").getChildFile (bundleName) };
   #else
    // Where VST3 hosts look, in their order: the user's own folder (scripts/build installs
    // there), the system's (the package's), the local administrator's.
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile (bundleName),
             juce::File ("/usr/lib/vst3").getChildFile (bundleName),
             juce::File ("/usr/local/lib/vst3").getChildFile (bundleName) };
   #endif
}

namespace
{
/** Where an option that names a file puts it; nothing for any other argument. */
juce::File* fileOption (RenderOptions& options, const juce::String& argument)
{
    // The pointer is into `options` itself, so parseArguments stores the parsed file straight into
    // the right field.
    if (argument == "-o" || argument == "--output")
        return &options.output;

    if (argument == "--plugin")
        return &options.plugin;

    if (argument == "--params")
        return &options.parameterFile;

    if (argument == "--state")
        return &options.stateToLoad;

    if (argument == "--save-state")
        return &options.stateToSave;

    if (argument == "--face")
        return &options.face;

    return nullptr;
}

double tailSecondsFrom (const juce::String& text)
{
    // The number from getDoubleValue counts only once isPlainDecimalNumber has passed, because a
    // sign or exponent would still yield a number. Without a sign the range is 0 to 3600: '90'
    // passes, while '-1', '1e3' and '3600.5' fail.
    const auto seconds = text.getDoubleValue();

    if (! isPlainDecimalNumber (text) || seconds > 3600.0)
        fail ("--tail wants seconds from 0 to 3600, not '" + shortened (text) + "'");

    return seconds;
}
} // namespace

RenderOptions parseArguments (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::String inputText;
    int inputPosition = 0; // counted from 1; 0 while there is none

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        juce::String value;
        bool hasInlineValue = false;

        // Only long options are split on '=', and only at its first occurrence, so
        // '--params=a=b.txt' names the file 'a=b.txt'. '-o=x' is not split, matches no option and
        // fails as unknown.
        if (argument.startsWith ("--") && argument.containsChar ('='))
        {
            value = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // This tells only whether a value could be taken. A parameter option followed by anything,
        // even another option, takes that argument as its value: '--time --feedback' sets time to
        // '--feedback'.
        const auto hasValue = hasInlineValue || i + 1 < arguments.size();
        // Advancing i consumes the next argument, so the loop does not see it again. A separate
        // value needed after the last argument is an error.
        const auto nextValue = [&]() -> juce::String
        {
            if (hasInlineValue)
                return value;

            if (i + 1 >= arguments.size())
                fail (shortened (argument) + " needs a value");

            return arguments[++i];
        };

        // Branches are tried in order: help, file options, --ignore-bad-state (only without '='),
        // --tail (its value trimmed), then any other '--name' as a parameter. So
        // '--ignore-bad-state=1' becomes a parameter named ignore-bad-state. A lone '-' is taken
        // as the input; a lone '--' is an unknown option. --help exits at once without reading the
        // rest.
        if (argument == "-h" || argument == "--help")
        {
            std::cout << usageText();
            std::exit (0);
        }
        else if (auto* file = fileOption (options, argument))
        {
            // The value is fetched before the call, so an error gives the value's own position.
            // With an inline value i does not move, and the position given is that of the option.
            const auto valueText = nextValue();
            *file = fileArgument (valueText, i + 1, argument); // i is now the value's own
        }
        else if (argument == "--ignore-bad-state" && ! hasInlineValue)
            options.ignoreBadState = true;
        else if (argument == "--tail")
            options.tailSeconds = tailSecondsFrom (nextValue().trim());
        else if (argument.startsWith ("--") && argument.length() > 2)
            // Whether it names a parameter is known once the plug-in is loaded.
            options.parameters.push_back ({ argument.substring (2), hasValue ? nextValue() : juce::String(), hasValue });
        else if (argument.startsWith ("-") && argument.length() > 1)
            fail ("unknown option " + shortened (argument) + " (see --help)");
        else if (inputPosition == 0)
        {
            // Only the text and position are kept; the file is made after the loop, so an error
            // can still give the input's place among the arguments.
            inputText = argument;
            inputPosition = i + 1;
        }
        else
            fail ("more than one input file: '" + shortened (inputText) + "' and '" + shortened (argument) + "'");
    }

    // Only an input not given at all means the demo: an empty name is an error.
    if (inputPosition > 0)
        options.input = fileArgument (inputText, inputPosition, "the input");

    // The demo writes demo-echo.wav in the working folder, reported as argument 0 on error.
    // Otherwise '-echo.wav' replaces the input's extension beside it: /a/take.aiff gives
    // /a/take-echo.wav.
    if (options.output == juce::File())
        options.output = inputPosition == 0 ? fileArgument ("demo-echo.wav", 0, "the demo's output")
                                            : options.input.getSiblingFile (options.input.getFileNameWithoutExtension() + "-echo.wav");

    return options;
}
} // namespace zr7
