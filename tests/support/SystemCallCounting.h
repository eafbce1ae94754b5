#pragma once

#include <string>

// Counts what a thread asks of the system beside the heap (HeapCounting.h): the mutex locks it
// takes and the C library's calls that enter the kernel (reads, writes, polls, sleeps, futex
// and condition-variable wake-ups). Linked into the tests, which then stand between every
// module and the C library; calls the C library makes inside itself are not seen.
namespace zr7test
{
/** Counts, on the calling thread while it is alive, locks and system calls, each with the
    module of the code that made it. */
struct SystemCallCounter
{
    SystemCallCounter();
    ~SystemCallCounter();

    /** False under the sanitizers, which stand in front of the C library themselves. */
    static bool available();

    long locks() const;
    long systemCalls() const;

    /** The pthread_mutex_lock calls that found their mutex held elsewhere, and the longest
        any of them took to return: the waits a lock cost this thread. */
    long contendedLocks() const;
    long long longestLockNanoseconds() const;

    /** How many of them were made by code in the shared object whose path contains this. */
    long locksFromModule (const char* fileNameContains) const;
    long systemCallsFromModule (const char* fileNameContains) const;

    /** The names of the system calls seen, in order, without repeats next to each other. */
    std::string systemCallNames() const;

    /** How many of each are kept with their callers: the first ones. */
    static constexpr long kept = 4096;

    /** The code that made the `index`th lock or system call (below `kept`), and the call. */
    const void* lockCaller (long index) const;
    const char* lockName (long index) const;
    const void* systemCallCaller (long index) const;
    const char* systemCallName (long index) const;
};

/** Times the calling thread has given up the processor to wait (a contended lock, a sleep,
    blocking I/O), from the kernel's count. */
long voluntaryContextSwitchesOfThisThread();
} // namespace zr7test
