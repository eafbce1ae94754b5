// zr7-jack-thread-counting: a library preloaded into the standalone program (LD_PRELOAD) that
// counts, with the test support's counters, what JACK's process thread of the program does.
// The program finds libjack's functions with dlsym (the framework loads libjack at run time):
// the lookup of jack_set_process_callback is answered with a function that registers the
// program's callback wrapped in ours. On that thread, the calls made inside the callback are
// the program's (its own code, the framework's and the libraries they call) but for those
// JACK's library makes; the calls between two callbacks are JACK's own, its wait for the next
// cycle and its wake-up of the next client, which the server's protocol requires.
//
// At exit the counts go to the file ZR7_REALTIME_REPORT names, one "key value" line each and
// one "site ..." line for each place that made calls; zr7-standalone-probe real-time reads it.

#include "CallSites.h"
#include "HeapCounting.h"
#include "SystemCallCounting.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <optional>

namespace
{
// The first callbacks load lazily bound functions and settle the program's buffers.
constexpr long warmUpCallbacks = 200;

using ProcessCallback = int (*) (jack_nframes_t, void*);
using SetProcessCallback = int (*) (jack_client_t*, ProcessCallback, void*);
using Lookup = void* (*) (void*, const char*);

std::atomic<void*> realLookup{nullptr};
std::atomic<void*> realSetProcessCallback{nullptr};
std::atomic<ProcessCallback> programCallback{nullptr};

// Touched only by the one thread JACK runs the callback on, until the report is written.
zr7test::CallSites inCallback, betweenCallbacks;
std::optional<zr7test::AllocationCounter> betweenHeap;
std::optional<zr7test::SystemCallCounter> betweenSystem;
long callbacksSeen = 0, callbacksCounted = 0, betweensCounted = 0;
jack_nframes_t framesPerCallback = 0;
std::atomic<bool> reported{false};

int countedProcess (jack_nframes_t frames, void* argument)
{
    if (reported)
        return programCallback.load() (frames, argument);

    if (betweenSystem.has_value())
    {
        betweenCallbacks.add (*betweenHeap, *betweenSystem);
        betweenSystem.reset();
        betweenHeap.reset();
        ++betweensCounted;
    }

    const auto counted = ++callbacksSeen > warmUpCallbacks;
    int result = 0;

    {
        const zr7test::AllocationCounter heap;
        const zr7test::SystemCallCounter system;
        result = programCallback.load() (frames, argument);

        if (counted)
            inCallback.add (heap, system);
    }

    if (counted)
    {
        ++callbacksCounted;
        framesPerCallback = frames;
        betweenHeap.emplace();
        betweenSystem.emplace();
    }

    return result;
}

int countedSetProcessCallback (jack_client_t* client, ProcessCallback callback, void* argument)
{
    const auto real = reinterpret_cast<SetProcessCallback> (realSetProcessCallback.load());

    if (callback == nullptr)
        return real (client, callback, argument);

    programCallback = callback;
    return real (client, countedProcess, argument);
}

void writeCounts (std::ofstream& out, const char* window, const zr7test::CallSites& sites, const char* fileNameContains)
{
    const char* const names[] = {"allocations", "system-calls", "locks"};

    for (const auto kind : {zr7test::CallKind::allocation, zr7test::CallKind::systemCall, zr7test::CallKind::lock})
    {
        const auto total = sites.total (kind);
        const auto jacks = sites.fromModule (kind, fileNameContains);
        out << window << "-program " << names[(int) kind] << " " << total - jacks << "\n";
        out << window << "-jack " << names[(int) kind] << " " << jacks << "\n";
    }
}

/** The counts, when the program ends. */
__attribute__ ((destructor)) void report()
{
    const auto* path = std::getenv ("ZR7_REALTIME_REPORT");

    if (path == nullptr || reported.exchange (true))
        return;

    std::ofstream out (path);
    out << "callbacks " << callbacksCounted << "\n"
        << "frames " << framesPerCallback << "\n"
        << "betweens " << betweensCounted << "\n";
    writeCounts (out, "in-callback", inCallback, "libjack");
    writeCounts (out, "between", betweenCallbacks, "libjack");

    for (const auto& line : inCallback.describe ((double) std::max (callbacksCounted, 1L)))
        out << "site in-callback " << line << "\n";

    for (const auto& line : betweenCallbacks.describe ((double) std::max (betweensCounted, 1L)))
        out << "site between " << line << "\n";
}
} // namespace

// Stands in front of the C library's dlsym for the whole program. RTLD_NEXT lookups are
// answered as if made from this library: the program makes none; the counters do, here.
extern "C" void* dlsym (void* handle, const char* name)
{
    auto* function = realLookup.load();

    if (function == nullptr)
    {
        function = dlvsym (RTLD_NEXT, "dlsym", "GLIBC_2.34");

        if (function == nullptr)
            function = dlvsym (RTLD_NEXT, "dlsym", "GLIBC_2.2.5");

        realLookup = function;
    }

    auto* found = reinterpret_cast<Lookup> (function) (handle, name);

    if (found != nullptr && std::strcmp (name, "jack_set_process_callback") == 0)
    {
        realSetProcessCallback = found;
        return reinterpret_cast<void*> (&countedSetProcessCallback);
    }

    return found;
}
