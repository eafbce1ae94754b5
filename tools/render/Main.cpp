// zr7-render: hosts the installed ZR-7 Delay bundle from the command line, renders audio
// through it and, on request, captures its pedal face.

#include "FaceCapture.h"
#include "FileIdentity.h"
#include "InputAudio.h"
#include "InterruptCleanup.h"
#include "PendingOutput.h"
#include "PluginHost.h"
#include "RenderError.h"
#include "RenderLoop.h"
#include "RenderOptions.h"
#include "SavedState.h"
#include "state/XmlTextChecks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
constexpr auto toolName = "zr7-render";

juce::String formatSeconds (double seconds)
{
    return juce::String (seconds, 2) + " s";
}

juce::String describeNonFinite (juce::int64 count)
{
    return juce::String (count) + (count == 1 ? " sample" : " samples") + " not finite (NaN or infinite)";
}

/** The one line a finished render prints: what went in, what came out, how fast. */
void printSummary (const zr7::RenderOptions& options, const zr7::InputAudio& input, const zr7::RenderResult& result,
                   double elapsedSeconds, std::ostream& summary)
{
    const auto seconds = (double) result.length / input.sampleRate;
    const auto tail = (double) (result.length - input.length) / input.sampleRate;
    const auto peak = result.peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (result.peak), 1) + " dBFS" : juce::String ("silent");

    summary << options.output.getFileName() << ": " << formatSeconds (seconds)
            << " (" << input.description << " " << formatSeconds ((double) input.length / input.sampleRate)
            << (input.lengthNote.isNotEmpty() ? ", " + input.lengthNote : juce::String())
            << (result.nonFiniteInput > 0 ? ", " + describeNonFinite (result.nonFiniteInput) : juce::String())
            << " + tail " << formatSeconds (tail) << (result.tailCut ? ", cut: still ringing" : "") << "), "
            << zr7::describeChannels (input.numChannels) << ", " << juce::roundToInt (input.sampleRate) << " Hz, "
            << "peak " << peak << ", "
            << (result.nonFiniteOutput > 0 ? "output has " + describeNonFinite (result.nonFiniteOutput) + ", " : juce::String())
            << juce::roundToInt (seconds / elapsedSeconds) << "x real time"
            << (options.face != juce::File() ? ", face " + options.face.getFileName() : juce::String())
            << (options.stateToSave != juce::File() ? ", state " + options.stateToSave.getFileName() : juce::String())
            << std::endl;
}

int run (const zr7::RenderOptions& options)
{
    zr7::refuseFilesNamedTwice (options);
    zr7::InputAudio input (options.input);

    zr7::PendingOutput output (options.output, "output");
    std::unique_ptr<zr7::PendingOutput> savedState;
    std::unique_ptr<zr7::PendingOutput> face;

    if (options.stateToSave != juce::File())
        savedState = std::make_unique<zr7::PendingOutput> (options.stateToSave, "state");

    if (options.face != juce::File())
    {
        zr7::prepareDisplayForFace();
        face = std::make_unique<zr7::PendingOutput> (options.face, "picture");
    }

    juce::VST3PluginFormat format;
    auto instance = zr7::loadPlugin (format, options.plugin, input.sampleRate);
    zr7::checkParameterOptions (*instance, options.parameters);
    zr7::applyChannelLayout (*instance, input.numChannels, input.description);

    if (options.stateToLoad != juce::File())
        zr7::loadState (*instance, options.stateToLoad, options.ignoreBadState);

    if (options.parameterFile != juce::File())
        zr7::applyParameterFile (*instance, options.parameterFile);

    for (const auto& parameter : options.parameters)
        zr7::setParameter (*instance, parameter.name, parameter.value, "--" + parameter.name + ": ");

    if (face != nullptr)
        zr7::captureFace (*instance, *face);

    instance->setNonRealtime (true);
    instance->prepareToPlay (input.sampleRate, zr7::hostBlockSize);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = zr7::renderThroughPlugin (*instance, input, output, options.tailSeconds);
    const auto elapsedSeconds = juce::jmax (1.0e-6, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);

    instance->releaseResources();

    if (savedState != nullptr)
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);

        if (state.isEmpty())
            savedState->failWriting (instance->getName() + " gave no state to save");

        savedState->writeAll (state.getData(), state.getSize());
    }

    // Everything is ready: only now do the outputs take their names, all of them or none.
    zr7::PendingOutput::commitAll ({ &output, savedState.get(), face.get() });

    // Standard output carries an output or the summary, never both.
    const auto anyOnStandardOutput = output.isStandardOutput() || (savedState != nullptr && savedState->isStandardOutput())
                                     || (face != nullptr && face->isStandardOutput());
    printSummary (options, input, result, elapsedSeconds, anyOnStandardOutput ? std::cerr : std::cout);

    // The file is kept for a look at what went wrong, but this is no success.
    return result.nonFiniteOutput > 0 ? 1 : 0;
}

void report (const std::string& message)
{
    std::cerr << toolName << ": " << message << std::endl;
}

#if JUCE_WINDOWS
/** Windows hands main() its arguments in the system's code page, which cannot spell every
    file name: they are read again as UTF-16 and turned into UTF-8. A lone surrogate (which
    Windows lets a name hold) becomes a byte that is not UTF-8, which the check below refuses. */
std::vector<std::string> utf8Arguments()
{
    int count = 0;
    auto** wide = CommandLineToArgvW (GetCommandLineW(), &count);
    std::vector<std::string> arguments;

    for (int i = 0; i < count; ++i)
    {
        const auto bytes = WideCharToMultiByte (CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument (bytes > 0 ? (size_t) bytes : 1, '\0');

        if (bytes > 0)
            WideCharToMultiByte (CP_UTF8, WC_ERR_INVALID_CHARS, wide[i], -1, argument.data(), bytes, nullptr, nullptr);
        else
            argument = std::string (1, '\xff'); // not UTF-8, so refused as such

        argument.resize (std::strlen (argument.c_str()));
        arguments.push_back (argument);
    }

    LocalFree (wide);
    return arguments;
}
#endif
} // namespace

int main (int argc, char* argv[])
{
    zr7::holdClosedStandardStreams();

   #if JUCE_WINDOWS
    auto utf8 = utf8Arguments();
    std::vector<char*> utf8Pointers;

    for (auto& argument : utf8)
        utf8Pointers.push_back (argument.data());

    utf8Pointers.push_back (nullptr);
    argc = (int) utf8.size();
    argv = utf8Pointers.data();
   #endif

    // Arguments become framework strings only as strict UTF-8: its own conversion would take
    // overlong forms and surrogates, and a file name read one way would be opened another.
    for (int i = 1; i < argc; ++i)
    {
        if (! zr7::isStrictUtf8 (argv[i], std::strlen (argv[i])))
        {
            std::cerr << toolName << ": argument " << i << " is not valid UTF-8 (file names included)" << std::endl;
            return 1;
        }
    }

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        // Options are checked before a display is looked for: a bad one is reported as
        // itself, whether or not an X display can be had.
        const auto options = zr7::parseArguments (arguments);
        zr7::chooseDisplay (argc, argv);

        const juce::ScopedJuceInitialiser_GUI framework;
        zr7::removeTemporariesOnInterrupt();
        return run (options);
    }
    catch (const zr7::RenderError& error)
    {
        report (error.what());
    }
    catch (const std::bad_alloc&)
    {
        report ("out of memory");
    }
    catch (const std::exception& error)
    {
        report ("unexpected failure: " + std::string (error.what()));
    }
    catch (...)
    {
        report ("unexpected failure");
    }

    return 1;
}
