// JUCE's standalone wrapper leaves SIGTERM and SIGHUP at their default action, which ends the
// program at once and loses what changed since it started, and quits on SIGINT without
// storing the knobs. Here all three go through the application's own quit.

#include "StandaloneSignals.h"
#include "StandaloneSettings.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace zr7
{
namespace
{
// How long quitting may take once asked: closing a JACK client waits for its server, and a
// stopped server never answers.
constexpr auto quittingGrace = std::chrono::seconds (10);

int signalPipe[2] = { -1, -1 };
std::atomic<int> statusIfStalled { 1 };
std::atomic<bool> deadlineArmed { false };

void endIfQuittingStalls()
{
    if (deadlineArmed.exchange (true))
        return;

    std::thread ([]
    {
        std::this_thread::sleep_for (quittingGrace);

        tellUser ("still not ended " + juce::String ((int) quittingGrace.count())
                  + " s after being asked to quit (the audio device does not answer); ending now");
        std::_Exit (statusIfStalled.load());
    }).detach();
}

void onTerminationSignal (int)
{
    // Only what a signal handler may call: the watching thread does the rest.
    const char byte = 0;
    [[maybe_unused]] const auto written = write (signalPipe[1], &byte, 1);
}

void quitWhenSignalled()
{
    char byte = 0;

    while (read (signalPipe[0], &byte, 1) < 0 && errno == EINTR)
    {
    }

    // Once the message loop is gone, the program is past saving and ending anyway.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        juce::MessageManager::callAsync ([]
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }

    endIfQuittingStalls();
}
} // namespace

void quitOnTerminationSignals()
{
    if (pipe (signalPipe) != 0)
        return;

    std::thread (quitWhenSignalled).detach();

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : { SIGTERM, SIGINT, SIGHUP })
        sigaction (signalNumber, &action, nullptr);
}

void setStatusIfQuittingStalls (int status)
{
    statusIfStalled = status;
    endIfQuittingStalls();
}
} // namespace zr7
