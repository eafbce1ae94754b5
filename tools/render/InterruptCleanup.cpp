#include "InterruptCleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace zr7
{
namespace
{
constexpr int maxTemporaries = 8;
constexpr std::size_t maxPathBytes = 4096;

// Written before a slot is marked in use, read by the handler only once it is.
char temporaryPaths[maxTemporaries][maxPathBytes];
volatile std::sig_atomic_t slotInUse[maxTemporaries];

extern "C" void removeTemporariesAndEnd (int signalNumber)
{
    for (int slot = 0; slot < maxTemporaries; ++slot)
        if (slotInUse[slot] != 0)
            unlink (temporaryPaths[slot]);

    // End as the signal would have ended the process: the caller sees 128 + signal.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace

void removeTemporariesOnInterrupt()
{
   #if defined(_WIN32)
    // The C runtime calls these on Ctrl-C and Ctrl-Break (as SIGINT) from a thread of its own.
    std::signal (SIGINT, removeTemporariesAndEnd);
    std::signal (SIGTERM, removeTemporariesAndEnd);
   #else
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    sigemptyset (&action.sa_mask);
    sigaddset (&action.sa_mask, SIGINT);
    sigaddset (&action.sa_mask, SIGTERM);

    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
   #endif
}

int rememberTemporary (const char* path) noexcept
{
    if (std::strlen (path) >= maxPathBytes)
        return -1;

    for (int slot = 0; slot < maxTemporaries; ++slot)
    {
        if (slotInUse[slot] == 0)
        {
            std::strcpy (temporaryPaths[slot], path);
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
} // namespace zr7
