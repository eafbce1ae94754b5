// zr7-render: hosts the installed ZR-7 Delay bundle from the command line, renders audio
// through it and, on request, captures its pedal face.

#include "DemoSignal.h"
#include "ScreenCapture.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
constexpr auto toolName = "zr7-render";
constexpr int blockSize = 512;
constexpr double silenceWindowSeconds = 1.5; // longer than the longest echo
constexpr double automaticTailLimitSeconds = 60.0;
constexpr double keptSilenceSeconds = 0.1;
constexpr float silenceThreshold = 1.0e-5f; // -100 dBFS

/** A failure the user can act on: reported as one line, exit status 1. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail (const juce::String& message)
{
    throw RenderError (message.toStdString());
}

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

//==============================================================================
struct Options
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

juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}

juce::File defaultPluginBundle()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/ZR-7 Delay.vst3");
}

Options parseArguments (const juce::StringArray& arguments)
{
    Options options;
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

//==============================================================================
/** The audio to render: a file through its reader, or the demo phrase. */
struct InputAudio
{
    juce::AudioFormatManager formats;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> demo;
    juce::String description;
    double sampleRate = zr7::demoSampleRate;
    int numChannels = 2;
    juce::int64 length = 0;

    explicit InputAudio (const juce::File& file)
    {
        if (file == juce::File())
        {
            demo = zr7::makeDemoPhrase();
            numChannels = demo.getNumChannels();
            length = demo.getNumSamples();
            description = "demo phrase";
            return;
        }

        if (file.isDirectory())
            fail ("cannot read input " + file.getFullPathName() + ": it is a folder");

        if (! file.existsAsFile())
            fail ("cannot read input " + file.getFullPathName() + ": no such file");

        if (! file.hasReadAccess())
            fail ("cannot read input " + file.getFullPathName() + ": permission denied");

        formats.registerBasicFormats();
        reader.reset (formats.createReaderFor (file));

        if (reader == nullptr)
            fail (file.getFullPathName() + " is not an audio file this tool reads (WAV, AIFF)");

        if (reader->sampleRate <= 0.0 || reader->numChannels == 0)
            fail (file.getFullPathName() + " holds no audio");

        sampleRate = reader->sampleRate;
        numChannels = (int) reader->numChannels;
        length = reader->lengthInSamples;
        description = file.getFileName();
    }

    /** Fills the buffer from `start` on, with silence past the end. */
    void read (juce::AudioBuffer<float>& buffer, juce::int64 start, int numSamples) const
    {
        buffer.clear (0, numSamples);
        const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, length - start);

        if (available <= 0)
            return;

        if (reader != nullptr)
            reader->read (&buffer, 0, available, start, true, true);
        else
            for (int channel = 0; channel < numChannels; ++channel)
                buffer.copyFrom (channel, 0, demo, channel, (int) start, available);
    }
};

//==============================================================================
/** Checks that the file can be created where it is named, without creating it. */
void checkWritable (const juce::File& file, const juce::String& what)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": it is a folder");

    if (! folder.isDirectory())
        fail ("cannot write " + what + " " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess() || (file.exists() && ! file.hasWriteAccess()))
        fail ("cannot write " + what + " " + file.getFullPathName() + ": permission denied");
}

/** An output written beside its target and moved into place only when all went well. */
struct PendingOutput
{
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temporary;

    PendingOutput (const juce::File& file, const juce::String& what) : target (file)
    {
        checkWritable (file, what);
        temporary = std::make_unique<juce::TemporaryFile> (file);
    }

    juce::File file() const { return temporary->getFile(); }

    void commit()
    {
        if (! temporary->overwriteTargetFileWithTemporary())
            fail ("cannot write " + target.getFullPathName());
    }
};

//==============================================================================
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
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        fail ("cannot load " + bundle.getFullPathName() + (error.isNotEmpty() ? ": " + error : juce::String()));

    return instance;
}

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

//==============================================================================
/** A one-line progress bar on stderr, drawn only on a terminal and only once a render
    has taken long enough to be worth watching. */
class ProgressBar
{
public:
    ProgressBar() : enabled (isatty (STDERR_FILENO) != 0) {}

    ~ProgressBar() { clear(); }

    void update (double done, double total, const juce::String& label)
    {
        if (! enabled)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (now - startTime < 300.0 || now - lastDrawn < 100.0)
            return;

        lastDrawn = now;
        constexpr int width = 30;
        const auto fraction = total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 0.0;
        const auto filled = juce::roundToInt (fraction * width);
        const auto bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled);
        std::cerr << "\r[" << bar << "] " << juce::roundToInt (fraction * 100.0) << "%  " << label << "\033[K" << std::flush;
        drawn = true;
    }

    void clear()
    {
        if (drawn)
            std::cerr << "\r\033[K" << std::flush;

        drawn = false;
    }

private:
    bool enabled;
    bool drawn = false;
    double startTime = juce::Time::getMillisecondCounterHiRes();
    double lastDrawn = 0.0;
};

struct RenderResult
{
    juce::int64 length = 0;
    float peak = 0.0f;
    bool tailCut = false;
};

bool isSilent (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (buffer.getReadPointer (channel), numSamples);

        if (range.getStart() < -silenceThreshold || range.getEnd() > silenceThreshold)
            return false;
    }

    return true;
}

RenderResult render (juce::AudioPluginInstance& instance,
                     const InputAudio& input,
                     const juce::File& outputFile,
                     double tailSeconds)
{
    const auto channels = input.numChannels;
    const auto sampleRate = input.sampleRate;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (outputFile.createOutputStream());

    if (stream == nullptr)
        fail ("cannot write " + outputFile.getFullPathName());

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));

    if (writer == nullptr)
        fail ("cannot write a WAV file at " + juce::String (sampleRate) + " Hz");

    stream.release(); // the writer owns it now

    // Output the plug-in reports as latency is skipped, and made up for at the end.
    const auto latency = (juce::int64) juce::jmax (0, instance.getLatencySamples());
    const auto automaticTail = tailSeconds < 0.0;
    const auto tailLength = (juce::int64) std::llround ((automaticTail ? automaticTailLimitSeconds : tailSeconds) * sampleRate);
    const auto silenceWindow = (int) std::lround (silenceWindowSeconds * sampleRate);
    const auto keptSilence = (int) std::lround (keptSilenceSeconds * sampleRate);

    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::AudioBuffer<float> heldSilence (channels, silenceWindow + blockSize);
    int heldLength = 0;
    juce::MidiBuffer midi;
    RenderResult result;
    ProgressBar progress;

    const auto write = [&] (const juce::AudioBuffer<float>& source, int start, int numSamples)
    {
        if (numSamples <= 0)
            return;

        if (! writer->writeFromAudioSampleBuffer (source, start, numSamples))
            fail ("cannot write " + outputFile.getFullPathName() + " (disk full?)");

        for (int channel = 0; channel < channels; ++channel)
            result.peak = juce::jmax (result.peak, source.getMagnitude (channel, start, numSamples));

        result.length += numSamples;
    };

    const auto end = input.length + tailLength + latency;

    for (juce::int64 position = 0; position < end;)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, end - position);
        input.read (buffer, position, numSamples);

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, numSamples);
        instance.processBlock (block, midi);
        midi.clear();

        const auto skip = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, latency - position);
        const auto outputPosition = position + skip - latency; // where this block's output lands
        position += numSamples;

        // In an automatic tail, quiet blocks are held back until either something is heard
        // again or the echoes have been silent for longer than the longest echo.
        if (automaticTail && outputPosition >= input.length && isSilent (block, numSamples))
        {
            for (int channel = 0; channel < channels; ++channel)
                heldSilence.copyFrom (channel, heldLength, block, channel, skip, numSamples - skip);

            heldLength += numSamples - skip;

            if (heldLength >= silenceWindow)
                break;
        }
        else
        {
            write (heldSilence, 0, heldLength);
            heldLength = 0;
            write (block, skip, numSamples - skip);
        }

        progress.update ((double) position, (double) (automaticTail ? input.length : end),
                         juce::String ((double) position / sampleRate, 1) + " s"
                             + (automaticTail ? juce::String (" (tail until the echoes die away)")
                                              : " of " + juce::String ((double) end / sampleRate, 1) + " s"));

        if (automaticTail && position >= end)
            result.tailCut = true;
    }

    write (heldSilence, 0, juce::jmin (heldLength, keptSilence));
    progress.clear();

    if (! writer->flush())
        fail ("cannot write " + outputFile.getFullPathName() + " (disk full?)");

    writer.reset();
    return result;
}

//==============================================================================
/** Opens the plug-in's editor in a window of its own, lets it paint, and captures what
    the screen shows of it. */
void captureFace (juce::AudioPluginInstance& instance, const juce::File& pngFile)
{
    if (! instance.hasEditor())
        fail (instance.getName() + " has no editor to capture");

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        fail (instance.getName() + " did not open its editor");

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto* peer = editor->getPeer();

    if (peer == nullptr)
        fail ("cannot open a window for the editor");

    const auto width = editor->getWidth();
    const auto height = editor->getHeight();
    const auto windowId = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    // The editor paints from the message loop: pump it until two captures in a row agree.
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> previous;
    std::string error;

    for (int attempt = 0; attempt < 40; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (attempt == 0 ? 500 : 100);

        if (! zr7::captureWindowFromScreen (windowId, width, height, pixels, error))
            fail ("cannot capture the editor: " + juce::String (error));

        if (pixels == previous)
            break;

        previous = pixels;
    }

    editor.reset();

    juce::Image image (juce::Image::ARGB, width, height, false);

    {
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.setPixelColour (x, y, juce::Colour (pixels[(size_t) y * (size_t) width + (size_t) x]));
    }

    juce::FileOutputStream stream (pngFile);

    if (! stream.openedOk())
        fail ("cannot write " + pngFile.getFullPathName());

    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
        fail ("cannot write " + pngFile.getFullPathName());
}

/** The editor needs an X display: without one, run this same command again under a
    virtual one. Returns only when no re-run was needed or possible. */
void rerunUnderVirtualDisplayIfNeeded (int argc, char* argv[])
{
    bool wantsFace = false;

    for (int i = 1; i < argc; ++i)
        wantsFace = wantsFace || juce::String (argv[i]) == "--face" || juce::String (argv[i]).startsWith ("--face=");

    const auto* display = std::getenv ("DISPLAY");

    if (! wantsFace || (display != nullptr && *display != 0) || std::getenv ("ZR7_RENDER_UNDER_XVFB") != nullptr)
        return;

    setenv ("ZR7_RENDER_UNDER_XVFB", "1", 1);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<std::string> command { "xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self };

    for (int i = 1; i < argc; ++i)
        command.emplace_back (argv[i]);

    std::vector<char*> commandPointers;

    for (auto& part : command)
        commandPointers.push_back (part.data());

    commandPointers.push_back (nullptr);
    execvp (commandPointers[0], commandPointers.data());

    // Only reached when xvfb-run could not be started.
}

juce::String describeChannels (int numChannels)
{
    return numChannels == 1 ? "mono" : numChannels == 2 ? "stereo" : juce::String (numChannels) + " channels";
}

juce::String formatSeconds (double seconds)
{
    return juce::String (seconds, 2) + " s";
}

//==============================================================================
int run (const Options& options)
{
    InputAudio input (options.input);

    PendingOutput output (options.output, "output");
    std::unique_ptr<PendingOutput> savedState;
    std::unique_ptr<PendingOutput> face;

    if (options.stateToSave != juce::File())
        savedState = std::make_unique<PendingOutput> (options.stateToSave, "state");

    if (options.face != juce::File())
    {
        const auto* display = std::getenv ("DISPLAY");

        if (display == nullptr || *display == 0)
            fail ("--face needs an X display: none is set and xvfb-run (Debian's xvfb) could not be started");

        face = std::make_unique<PendingOutput> (options.face, "picture");
        zr7::prepareXlibForHosting();
    }

    juce::VST3PluginFormat format;
    auto instance = loadPlugin (format, options.plugin, input.sampleRate);

    // The plug-in decides which channel counts it takes, as in a host's layout negotiation.
    const auto layoutFor = [] (int numChannels)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set.isDisabled() ? juce::AudioChannelSet::discreteChannels (numChannels) : set);
        layout.outputBuses.add (layout.inputBuses.getReference (0));
        return layout;
    };

    if (! instance->setBusesLayout (layoutFor (input.numChannels)))
    {
        juce::StringArray accepted;

        for (int n = 1; n <= 2; ++n)
            if (instance->checkBusesLayoutSupported (layoutFor (n)))
                accepted.add (describeChannels (n));

        fail (input.description + " has " + juce::String (input.numChannels) + " channels; " + instance->getName()
              + " takes " + (accepted.isEmpty() ? juce::String ("neither mono nor stereo") : accepted.joinIntoString (" or ")) + " audio");
    }

    if (options.stateToLoad != juce::File())
        loadState (*instance, options.stateToLoad);

    if (options.parameterFile != juce::File())
        applyParameterFile (*instance, options.parameterFile);

    for (const auto& [name, value] : options.parameters)
        setParameter (*instance, name, value, "--" + name + ": ");

    if (face != nullptr)
        captureFace (*instance, face->file());

    instance->setNonRealtime (true);
    instance->prepareToPlay (input.sampleRate, blockSize);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = render (*instance, input, output.file(), options.tailSeconds);
    const auto elapsedSeconds = juce::jmax (1.0e-6, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);

    instance->releaseResources();

    if (savedState != nullptr)
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);

        if (state.isEmpty() || ! savedState->file().replaceWithData (state.getData(), state.getSize()))
            fail ("cannot write state " + options.stateToSave.getFullPathName());
    }

    // Everything is ready: only now do the outputs take their names.
    output.commit();

    if (savedState != nullptr)
        savedState->commit();

    if (face != nullptr)
        face->commit();

    const auto seconds = (double) result.length / input.sampleRate;
    const auto tail = (double) (result.length - input.length) / input.sampleRate;
    const auto peak = result.peak > 0.0f ? juce::String (juce::Decibels::gainToDecibels (result.peak), 1) + " dBFS" : juce::String ("silent");

    std::cout << options.output.getFileName() << ": " << formatSeconds (seconds)
              << " (" << input.description << " " << formatSeconds ((double) input.length / input.sampleRate)
              << " + tail " << formatSeconds (tail) << (result.tailCut ? ", cut: still ringing" : "") << "), "
              << describeChannels (input.numChannels) << ", " << juce::roundToInt (input.sampleRate) << " Hz, "
              << "peak " << peak << ", "
              << juce::roundToInt (seconds / elapsedSeconds) << "x real time"
              << (face != nullptr ? ", face " + options.face.getFileName() : juce::String())
              << (savedState != nullptr ? ", state " + options.stateToSave.getFileName() : juce::String())
              << std::endl;

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    rerunUnderVirtualDisplayIfNeeded (argc, argv);

    juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::CharPointer_UTF8 (argv[i]));

    try
    {
        return run (parseArguments (arguments));
    }
    catch (const RenderError& error)
    {
        std::cerr << toolName << ": " << error.what() << std::endl;
        return 1;
    }
}
