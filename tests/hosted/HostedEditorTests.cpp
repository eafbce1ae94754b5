#include "BackgroundAudio.h"
#include "BundleLoaded.h"
#include "HostedEditorWindow.h"

#include <gtest/gtest.h>

using namespace zr7test;

// The hosted editor lives in the plug-in's own X window, so this needs a display:
// the test script runs the suite under xvfb-run, and under AddressSanitizer too.
TEST (HostedEditor, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run under xvfb-run";

    HostedBundle host;
    ASSERT_TRUE (loaded (host));
    auto& hosted = *host.instance;
    hosted.prepareToPlay (48000.0, 512);

    BackgroundAudio audio ({ &hosted }, 512, 16, std::chrono::milliseconds (2));

    for (int round = 0; round < 5; ++round)
    {
        const auto blocksBefore = audio.blocks.load();
        auto shown = std::make_unique<HostedEditorWindow> (hosted);
        ASSERT_NE (shown->editor, nullptr);
        auto& editor = shown->editor;

        // The window is up and the message loop runs while audio keeps coming: wait for a few
        // blocks to arrive, with a generous cap for a loaded machine.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;

        while (audio.blocks.load() < blocksBefore + 5 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_EQ (editor->getWidth(), 280);
        EXPECT_EQ (editor->getHeight(), 400);

        // As a host closes a plug-in window: the editor goes first, then its window.
        shown.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_GT (audio.blocks.load(), blocksBefore) << "audio stalled while the editor was open";
    }

    audio.stopAfter (0);
    hosted.releaseResources();
    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
}
