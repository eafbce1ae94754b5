#include "InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <vector>

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace zr7
{
namespace
{
constexpr int maxTemporaries = 8;

// Written before a slot is marked in use, read by the handler only once it is. Windows
// removes files by their UTF-16 names: the UTF-8 ones would be read in the code page.
#if defined(_WIN32)
constexpr std::size_t maxPathCharacters = 32768;
wchar_t temporaryPaths[maxTemporaries][maxPathCharacters];
#else
constexpr std::size_t maxPathCharacters = 4096;
char temporaryPaths[maxTemporaries][maxPathCharacters];
#endif

volatile std::sig_atomic_t slotInUse[maxTemporaries];
volatile std::sig_atomic_t deferring = 0;
volatile std::sig_atomic_t deferredSignal = 0;

void removeTemporaries() noexcept
{
    for (int slot = 0; slot < maxTemporaries; ++slot)
    {
        if (slotInUse[slot] != 0)
        {
           #if defined(_WIN32)
            DeleteFileW (temporaryPaths[slot]);
           #else
            unlink (temporaryPaths[slot]);
           #endif
        }
    }
}

extern "C" void removeTemporariesAndEnd (int signalNumber)
{
    if (deferring != 0)
    {
        deferredSignal = signalNumber;
        return;
    }

    removeTemporaries();

    // End as the signal would have ended the process: the caller sees 128 + signal.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

#if defined(_WIN32)
/** A console that is closed, or a user logging off or the system shutting down, ends the
    process once this returns; Ctrl-C and Ctrl-Break go on to the C runtime's signals. */
BOOL WINAPI consoleEnding (DWORD event)
{
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;

    // This runs on a thread of its own: outputs taking their names finish first.
    for (int wait = 0; wait < 400 && deferring != 0; ++wait)
        Sleep (10);

    removeTemporaries();
    return FALSE;
}
#else
/** Every signal whose default action ends the process, but for the faults (a crash is a
    crash, and the sanitizers have their own handlers for them). */
std::vector<int> endingSignals()
{
    std::vector<int> signals { SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGABRT, SIGTRAP, SIGSYS };
   #ifdef SIGPWR
    signals.push_back (SIGPWR);
   #endif
   #ifdef SIGSTKFLT
    signals.push_back (SIGSTKFLT);
   #endif
   #ifdef SIGRTMIN
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        signals.push_back (realTime);
   #endif
    return signals;
}
#endif
} // namespace

void removeTemporariesOnInterrupt()
{
   #if defined(_WIN32)
    // The C runtime calls these on Ctrl-C (SIGINT) and Ctrl-Break (SIGBREAK), from a thread of its own.
    std::signal (SIGINT, removeTemporariesAndEnd);
    std::signal (SIGTERM, removeTemporariesAndEnd);
   #ifdef SIGBREAK
    std::signal (SIGBREAK, removeTemporariesAndEnd);
   #endif
    SetConsoleCtrlHandler (consoleEnding, TRUE);
   #else
    const auto signals = endingSignals();
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : signals)
        sigaddset (&action.sa_mask, signalNumber);

    for (const auto signalNumber : signals)
    {
        struct sigaction previous {};

        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (sigaction (signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;

        sigaction (signalNumber, &action, nullptr);
    }

    // A file grown past the size limit (ulimit -f) is a write error the tool reports, rather
    // than the end of it.
    std::signal (SIGXFSZ, SIG_IGN);
   #endif
}

int rememberTemporary (const char* path) noexcept
{
    for (int slot = 0; slot < maxTemporaries; ++slot)
    {
        if (slotInUse[slot] == 0)
        {
           #if defined(_WIN32)
            const auto length = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, temporaryPaths[slot], (int) maxPathCharacters);

            if (length <= 0)
                return -1;
           #else
            if (std::strlen (path) >= maxPathCharacters)
                return -1;

            std::strcpy (temporaryPaths[slot], path);
           #endif
            std::atomic_signal_fence (std::memory_order_release); // the path before the mark
            slotInUse[slot] = 1;
            return slot;
        }
    }

    return -1;
}

void forgetTemporary (int slot) noexcept
{
    if (slot >= 0 && slot < maxTemporaries)
        slotInUse[slot] = 0;
}

DeferredInterrupts::DeferredInterrupts()
{
    deferring = 1;
}

DeferredInterrupts::~DeferredInterrupts()
{
    deferring = 0;

    if (const auto signalNumber = deferredSignal; signalNumber != 0)
        removeTemporariesAndEnd (signalNumber);
}
} // namespace zr7
