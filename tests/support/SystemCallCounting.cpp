#include "SystemCallCounting.h"

#include "CallerModule.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// The sanitizers stand between the program and the C library themselves (the thread sanitizer
// must see every lock): under them nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZR7_COUNTS_SYSTEM_CALLS 0
#else
#define ZR7_COUNTS_SYSTEM_CALLS 1
#endif

namespace
{
constexpr long keptCalls = zr7test::SystemCallCounter::kept;

struct Kept
{
    long count = 0;
    const void* callers[keptCalls];
    const char* names[keptCalls];

    // count keeps rising past keptCalls, so totals stay exact while only the first calls keep
    // their caller and name: 5000 calls give count 5000 with 4096 entries filled.
    void add (const void* caller, const char* name)
    {
        if (count < keptCalls)
        {
            callers[count] = caller;
            names[count] = name;
        }

        ++count;
    }

    // Looks only at the kept entries, so calls past the first keptCalls are never matched to a
    // module.
    long fromModule (const char* fileNameContains) const
    {
        long found = 0;

        for (long i = 0; i < std::min (count, keptCalls); ++i)
            if (zr7test::isInModule (callers[i], fileNameContains))
                ++found;

        return found;
    }
};

// Thread-local, so calls on threads without a live counter pass straight through, uncounted.
thread_local bool counting = false;
thread_local Kept lockCalls, kernelCalls;
thread_local long contendedLockCalls = 0;
thread_local long long longestLock = 0;

/** The C library's own definition of a function these stand in front of, looked up the first
    time it is needed: a plain atomic, no guarded static, whose guard could call back in here. */
template <typename Function>
Function next (std::atomic<void*>& found, const char* name)
{
    // Acquire pairs with the release below, so a thread that sees the pointer sees a finished
    // lookup; two threads racing here both look up and store the same address.
    auto* function = found.load (std::memory_order_acquire);

    if (function == nullptr)
    {
        function = dlsym (RTLD_NEXT, name);
        found.store (function, std::memory_order_release);
    }

    return reinterpret_cast<Function> (function);
}
} // namespace

#if ZR7_COUNTS_SYSTEM_CALLS

namespace
{
/** The monotonic clock in nanoseconds: the vDSO's, which enters no kernel. */
long long nanosecondsNow()
{
    timespec now{};
    clock_gettime (CLOCK_MONOTONIC, &now);
    // For example 2 s and 500 ns give 2000000500.
    return (long long) now.tv_sec * 1000000000LL + now.tv_nsec;
}
} // namespace

// Mutex locks, by the versions the C library exports for them: no lookup, so that the lookup's
// own locks can never come back through here.
extern "C" int zr7_libc_mutex_lock (pthread_mutex_t*);
extern "C" int zr7_libc_mutex_trylock (pthread_mutex_t*);
// Binds the two names straight to the C library's exported lock functions, so calling them never
// re-enters the pthread_mutex_lock defined below.
__asm__(".symver zr7_libc_mutex_lock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver zr7_libc_mutex_trylock, __pthread_mutex_trylock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // When this thread isn't counting, the lock is only passed on, with no trylock or timing.
    if (!counting)
        return zr7_libc_mutex_lock (mutex);

    // The return address is the code that called pthread_mutex_lock, later matched to a module.
    lockCalls.add (__builtin_return_address (0), "pthread_mutex_lock");

    // A lock free when asked is taken at once; only one held elsewhere is waited for, and
    // timed. (A lock this thread holds already answers the same both ways.)
    if (zr7_libc_mutex_trylock (mutex) == 0)
        return 0;

    // Only the contended path is timed, and longestLock keeps the maximum over this counter's
    // life.
    ++contendedLockCalls;
    const auto started = nanosecondsNow();
    const auto result = zr7_libc_mutex_lock (mutex);
    longestLock = std::max (longestLock, nanosecondsNow() - started);
    return result;
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    // Trylock never waits, so it is only counted, never timed.
    if (counting)
        lockCalls.add (__builtin_return_address (0), "pthread_mutex_trylock");

    return zr7_libc_mutex_trylock (mutex);
}

// Each call that enters the kernel, counted and passed on.
#define ZR7_COUNTED_CALL(result, name, parameters, arguments)               \
    namespace                                                               \
    {                                                                       \
    std::atomic<void*> real_##name{nullptr};                                \
    }                                                                       \
    extern "C" result name parameters                                       \
    {                                                                       \
        const auto real = next<result (*) parameters> (real_##name, #name); \
        if (counting)                                                       \
            kernelCalls.add (__builtin_return_address (0), #name);          \
        return real arguments;                                              \
    }

ZR7_COUNTED_CALL (ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
ZR7_COUNTED_CALL (ssize_t, writev, (int fd, const struct iovec* vectors, int count), (fd, vectors, count))
ZR7_COUNTED_CALL (ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
ZR7_COUNTED_CALL (int, poll, (struct pollfd * fds, nfds_t count, int timeout), (fds, count, timeout))
ZR7_COUNTED_CALL (int, select, (int count, fd_set* readable, fd_set* writable, fd_set* failed, struct timeval* timeout), (count, readable, writable, failed, timeout))
ZR7_COUNTED_CALL (ssize_t, send, (int fd, const void* data, size_t size, int flags), (fd, data, size, flags))
ZR7_COUNTED_CALL (ssize_t, sendmsg, (int fd, const struct msghdr* message, int flags), (fd, message, flags))
ZR7_COUNTED_CALL (ssize_t, recv, (int fd, void* data, size_t size, int flags), (fd, data, size, flags))
ZR7_COUNTED_CALL (int, nanosleep, (const struct timespec* duration, struct timespec* left), (duration, left))
ZR7_COUNTED_CALL (int, clock_nanosleep, (clockid_t clock, int flags, const struct timespec* duration, struct timespec* left), (clock, flags, duration, left))
ZR7_COUNTED_CALL (int, usleep, (useconds_t microseconds), (microseconds))
ZR7_COUNTED_CALL (int, sched_yield, (), ())
ZR7_COUNTED_CALL (int, pthread_cond_signal, (pthread_cond_t * condition), (condition))
ZR7_COUNTED_CALL (int, pthread_cond_broadcast, (pthread_cond_t * condition), (condition))
ZR7_COUNTED_CALL (int, pthread_cond_wait, (pthread_cond_t * condition, pthread_mutex_t* mutex), (condition, mutex))
ZR7_COUNTED_CALL (int, pthread_cond_timedwait, (pthread_cond_t * condition, pthread_mutex_t* mutex, const struct timespec* until), (condition, mutex, until))
ZR7_COUNTED_CALL (int, sem_post, (sem_t * semaphore), (semaphore))
ZR7_COUNTED_CALL (int, sem_wait, (sem_t * semaphore), (semaphore))
ZR7_COUNTED_CALL (int, close, (int fd), (fd))

// futex and the rest reach the kernel through syscall(), whose arguments are passed on as
// the six machine words the kernel takes.
namespace
{
std::atomic<void*> realSyscall{nullptr};
}

// futex has no C library wrapper and reaches the kernel only through here, so it is named apart by
// its number.
extern "C" long syscall (long number, ...)
{
    const auto real = next<long (*) (long, ...)> (realSyscall, "syscall");

    if (counting)
        kernelCalls.add (__builtin_return_address (0), number == SYS_futex ? "syscall (futex)" : "syscall");

    va_list arguments;
    va_start (arguments, number);
    // The variadic arguments are forwarded as six longs, the most any system call takes.
    long words[6];

    for (auto& word : words)
        word = va_arg (arguments, long);

    va_end (arguments);
    return real (number, words[0], words[1], words[2], words[3], words[4], words[5]);
}

#undef ZR7_COUNTED_CALL
#endif

bool zr7test::SystemCallCounter::available()
{
    return ZR7_COUNTS_SYSTEM_CALLS != 0;
}

// Tallies are cleared before counting is switched on, so a second counter on a thread starts from
// zero.
zr7test::SystemCallCounter::SystemCallCounter()
{
    lockCalls.count = 0;
    kernelCalls.count = 0;
    contendedLockCalls = 0;
    longestLock = 0;
    counting = true;
}

zr7test::SystemCallCounter::~SystemCallCounter() { counting = false; }

long zr7test::SystemCallCounter::locks() const { return lockCalls.count; }
long zr7test::SystemCallCounter::contendedLocks() const { return contendedLockCalls; }
long long zr7test::SystemCallCounter::longestLockNanoseconds() const { return longestLock; }
long zr7test::SystemCallCounter::systemCalls() const { return kernelCalls.count; }
long zr7test::SystemCallCounter::locksFromModule (const char* fileNameContains) const { return lockCalls.fromModule (fileNameContains); }
long zr7test::SystemCallCounter::systemCallsFromModule (const char* fileNameContains) const { return kernelCalls.fromModule (fileNameContains); }
// index must be below both kept and the count seen; other entries were never written by this
// counter.
const void* zr7test::SystemCallCounter::lockCaller (long index) const { return lockCalls.callers[index]; }
const char* zr7test::SystemCallCounter::lockName (long index) const { return lockCalls.names[index]; }
const void* zr7test::SystemCallCounter::systemCallCaller (long index) const { return kernelCalls.callers[index]; }
const char* zr7test::SystemCallCounter::systemCallName (long index) const { return kernelCalls.names[index]; }

std::string zr7test::SystemCallCounter::systemCallNames() const
{
    std::string names;
    const char* last = nullptr;

    for (long i = 0; i < std::min (kernelCalls.count, keptCalls); ++i)
    {
        if (kernelCalls.names[i] != last)
            names += (names.empty() ? "" : " ") + std::string (kernelCalls.names[i]);

        last = kernelCalls.names[i];
    }

    return names;
}

long zr7test::voluntaryContextSwitchesOfThisThread()
{
    // Answers -1 when the file can't be read or has no such line; stol skips the spaces after the
    // colon.
    std::ifstream status ("/proc/thread-self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            return std::stol (line.substr (std::strlen ("voluntary_ctxt_switches:")));

    return -1;
}
