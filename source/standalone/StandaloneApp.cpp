// The standalone program's application: the framework's window and audio holder, with the
// settings file owned here (read through the state's guards, never written over when it
// could not be read), a clear refusal without a display, and the settings saved before the
// audio device closes.

#include "StandaloneSettings.h"
#include "StandaloneSignals.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace
{
class Zr7StandaloneApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override              { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override           { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override                    { return true; }
    void anotherInstanceStarted (const juce::String&) override    {}

    void initialise (const juce::String&) override
    {
        zr7::quitOnTerminationSignals();

        // Without a display the framework's window has no screen to go on, and would crash.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
            zr7::tellUser ("cannot open its window: "
                           + (display.isEmpty() ? juce::String ("no X display (DISPLAY is not set)")
                                                : "the X display " + display.quoted() + " cannot be reached"));
            setApplicationReturnValue (1);
            quit();
            return;
        }

        settings = std::make_unique<zr7::StandaloneSettings> (settingsFile());

        if (const auto problem = settings->load(); problem.isNotEmpty())
            zr7::tellUser (problem);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            settings.get(),
            false);

        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        if (mainWindow != nullptr)
        {
            // What the window and the holder store as they close, stored now: closing the
            // audio device can wait for ever on a JACK server that has stopped.
            auto& holder = *mainWindow->pluginHolder;
            holder.savePluginState();
            holder.saveAudioDeviceState();
            settings->setValue ("windowX", mainWindow->getX());
            settings->setValue ("windowY", mainWindow->getY());
        }

        if (settings != nullptr)
        {
            if (const auto message = settings->save(); message.isNotEmpty())
                zr7::tellUser (message);

            if (! settings->isKept())
                setApplicationReturnValue (1);
        }

        zr7::setStatusIfQuittingStalls (getApplicationReturnValue());
        mainWindow = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::File settingsFile() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        return options.getDefaultFile();
    }

    // Declared first: the window's holder reads and writes them until it is gone.
    std::unique_ptr<zr7::StandaloneSettings> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new Zr7StandaloneApp();
}
