#include "FaceCapture.h"

#include "RenderError.h"
#include "ScreenCapture.h"
#include "state/XmlTextChecks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace zr7
{
bool wantsFace (int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--face") == 0 || std::strncmp (argv[i], "--face=", 7) == 0)
            return true;

    return false;
}

#if ! JUCE_WINDOWS
namespace
{
// Far longer than any server that works takes to answer a connection.
constexpr int displayAnswerMilliseconds = 5000;

juce::String describeDisplay (const char* display)
{
    return isStrictUtf8 (display, std::strlen (display)) ? "'" + juce::String::fromUTF8 (display) + "'" : juce::String ("the one set");
}

[[noreturn]] void failOnSilentDisplay (const char* display)
{
    fail ("--face needs an X display: " + describeDisplay (display) + " does not answer (waited "
          + juce::String (displayAnswerMilliseconds / 1000) + " s)");
}
} // namespace
#endif

void chooseDisplay (int argc, char* argv[])
{
   #if JUCE_WINDOWS
    // Windows always has a desktop to open the editor on.
    juce::ignoreUnused (argc, argv);
   #else
    const auto* display = std::getenv ("DISPLAY");
    const auto hasDisplay = display != nullptr && *display != 0;

    if (! wantsFace (argc, argv))
    {
        // The plug-in's framework opens the display DISPLAY names as its bundle loads, and
        // Xlib waits for ever on a server that takes the connection and never answers (a
        // stopped X server, a stalled forwarded display). A render that shows nothing names
        // one that no connection is ever made to: the framework cannot parse it, and an
        // empty name would be taken for ":0".
        setenv ("DISPLAY", "none", 1);
        return;
    }

    if (std::getenv ("ZR7_RENDER_UNDER_XVFB") != nullptr)
        return;

    if (hasDisplay)
    {
        const auto answer = openDisplayWithin (displayAnswerMilliseconds);

        if (answer == DisplayAnswer::opens)
            return;

        if (answer == DisplayAnswer::doesNotAnswer)
            failOnSilentDisplay (display);
    }

    setenv ("ZR7_RENDER_UNDER_XVFB", "1", 1);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<std::string> command { "xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -noreset", self };

    for (int i = 1; i < argc; ++i)
        command.emplace_back (argv[i]);

    std::vector<char*> commandPointers;

    for (auto& part : command)
        commandPointers.push_back (part.data());

    commandPointers.push_back (nullptr);
    execvp (commandPointers[0], commandPointers.data());

    // Only reached when xvfb-run could not be started: this run is not under it after all.
    unsetenv ("ZR7_RENDER_UNDER_XVFB");
   #endif
}

void prepareDisplayForFace()
{
   #if ! JUCE_WINDOWS
    const auto* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
        fail ("--face needs an X display: none is set and xvfb-run (Debian's xvfb) could not be started");

    // An X server that has just lost its last client (another program's) resets, refusing
    // connections while it does: it is given a few seconds to come back.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 3000;
    auto answer = openDisplayWithin (displayAnswerMilliseconds);

    for (; answer == DisplayAnswer::refuses && juce::Time::getMillisecondCounter() < giveUpAt; answer = openDisplayWithin (displayAnswerMilliseconds))
        juce::Thread::sleep (50);

    if (answer == DisplayAnswer::doesNotAnswer)
        failOnSilentDisplay (display);

    if (answer != DisplayAnswer::opens)
        fail ("--face needs an X display: " + describeDisplay (display) + " does not open"
              + (std::getenv ("ZR7_RENDER_UNDER_XVFB") == nullptr ? " and xvfb-run (Debian's xvfb) could not be started" : juce::String()));

    prepareXlibForHosting();
   #endif
}

juce::Image captureEditorFromScreen (juce::AudioPluginInstance& instance)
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
    const auto windowId = (std::uintptr_t) peer->getNativeHandle();

    // The editor paints from the message loop: pump it until two captures in a row agree.
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t> previous;
    std::string error;

    for (int attempt = 0; attempt < 40; ++attempt)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (attempt == 0 ? 500 : 100);

        if (! captureWindowFromScreen (windowId, width, height, pixels, error))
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

    return image;
}

void captureFace (juce::AudioPluginInstance& instance, PendingOutput& png)
{
    const auto image = captureEditorFromScreen (instance);
    auto stream = png.createStream();

    if (! juce::PNGImageFormat().writeImageToStream (image, *stream))
        png.failWriting (stream->getStatus().failed() ? stream->getStatus().getErrorMessage() : juce::String ("the picture could not be encoded"));

    png.finish (std::move (stream));
}
} // namespace zr7
