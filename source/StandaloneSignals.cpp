// Only in the standalone program: SIGTERM (a shell's kill, a session that ends) quits it as
// its window's close button does, keeping its settings and the knobs, with status 0. JUCE's
// standalone wrapper leaves SIGTERM at its default action, which ends the program at once
// (status 143) and loses what changed since it started.

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
int terminatePipe[2] = { -1, -1 };

void onTerminate (int)
{
    // Only what a signal handler may call: the watching thread does the rest.
    const char byte = 0;
    [[maybe_unused]] const auto written = write (terminatePipe[1], &byte, 1);
}

void quitWhenTerminated()
{
    char byte = 0;

    while (read (terminatePipe[0], &byte, 1) < 0 && errno == EINTR)
    {
    }

    // Before the program's message loop exists, or once it is gone, there is nothing to keep.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        std::_Exit (0);

    juce::MessageManager::callAsync ([]
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });
}

const bool terminateHandlerInstalled = []
{
    if (pipe (terminatePipe) != 0)
        return false;

    std::thread (quitWhenTerminated).detach();

    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset (&action.sa_mask);
    return sigaction (SIGTERM, &action, nullptr) == 0;
}();
} // namespace
