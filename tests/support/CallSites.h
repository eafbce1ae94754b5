#pragma once

#include <string>
#include <vector>

// Counted calls summed by the code that made them: how a real-time check tells what a thread
// did and whose code did it. Summing allocates and locks nothing, so an audio thread can sum
// between its blocks; the functions are named only when the sites are described, later and
// on another thread.
namespace zr7test
{
struct AllocationCounter;
struct SystemCallCounter;

enum class CallKind
{
    allocation,
    systemCall,
    lock
};

/** Calls made at each place in the code, summed over many blocks. */
class CallSites
{
public:
    /** Adds what the counters have seen on this thread while they were alive. */
    void add (const AllocationCounter& heap, const SystemCallCounter& system);

    /** Every call of a kind, and those made by code in a module whose path contains this. */
    long total (CallKind kind) const;
    long fromModule (CallKind kind, const char* fileNameContains) const;

    /** One line for each place, most calls first: the calls per `per` (per block, say), the
        call, the function that made it and that function's module. Calls beyond what the
        counters kept are named as such. */
    std::vector<std::string> describe (double per) const;

private:
    struct Site
    {
        CallKind kind;
        const void* caller;
        const char* name;
        long count;
    };

    void add (CallKind kind, const void* caller, const char* name);

    static constexpr int capacity = 512;
    Site sites[capacity]{};
    int used = 0;
    long totals[3]{}; // every call seen, kept or not
};

/** The function whose code holds `address`, demangled, from its module's own symbol table
    (so functions the module does not export are named too); else its offset in the module. */
std::string functionAt (const void* address);

/** The file name of the module whose code holds `address`. */
std::string moduleAt (const void* address);
} // namespace zr7test
