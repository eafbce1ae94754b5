#include "HeapCounting.h"

#include "CallerModule.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

// Replaces the global allocation functions for the tests and the benchmarks. Heap calls are
// counted per thread while an AllocationCounter is alive, so a test can prove that the audio
// path allocates nothing; the caller of each one is kept, so that allocations inside a hosted
// bundle can be told from the host's own. Blocks from new are summed at their usable size,
// so that an instance's footprint can be read off as a difference.
namespace
{
constexpr long keptCallers = zr7test::AllocationCounter::kept;
thread_local bool countingAllocations = false;
thread_local long allocationCount = 0;
thread_local const void* allocationCallers[keptCallers];

void countAllocation (const void* caller)
{
    if (countingAllocations)
    {
        if (allocationCount < keptCallers)
            allocationCallers[allocationCount] = caller;

        ++allocationCount;
    }
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ZR7_RAW_MALLOC std::malloc
#else
// Outside the sanitizers, which bring their own, plain malloc is counted too: the framework
// allocates with it as well as with new.
 #define ZR7_RAW_MALLOC __libc_malloc
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

extern "C" void* malloc (std::size_t size) noexcept
{
    countAllocation (__builtin_return_address (0));
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation (__builtin_return_address (0));
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, std::size_t size) noexcept
{
    countAllocation (__builtin_return_address (0));
    return __libc_realloc (p, size);
}
#endif

namespace
{
std::atomic<long long> heapBytesInUse { 0 };

void* allocateOrNull (std::size_t size, const void* caller) noexcept
{
    countAllocation (caller);
    auto* p = ZR7_RAW_MALLOC (size == 0 ? 1 : size);

    if (p != nullptr)
        heapBytesInUse += (long long) malloc_usable_size (p);

    return p;
}

void* allocate (std::size_t size, const void* caller)
{
    if (auto* p = allocateOrNull (size, caller))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
    {
        heapBytesInUse -= (long long) malloc_usable_size (p);
        std::free (p);
    }
}
} // namespace

void* operator new (std::size_t size) { return allocate (size, __builtin_return_address (0)); }
void* operator new[] (std::size_t size) { return allocate (size, __builtin_return_address (0)); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

// The standard library pairs these with the plain delete (std::get_temporary_buffer, say), so
// they must come from the same place.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, __builtin_return_address (0)); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull (size, __builtin_return_address (0)); }

void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }

long long zr7test::heapBytesAllocatedWithNew() { return heapBytesInUse.load(); }

zr7test::AllocationCounter::AllocationCounter()
{
    allocationCount = 0;
    countingAllocations = true;
}

zr7test::AllocationCounter::~AllocationCounter() { countingAllocations = false; }

long zr7test::AllocationCounter::count() const { return allocationCount; }

const void* zr7test::AllocationCounter::caller (long index) const { return allocationCallers[index]; }

long zr7test::AllocationCounter::countFromModule (const char* fileNameContains) const
{
    long found = 0;

    for (long i = 0; i < std::min (allocationCount, keptCallers); ++i)
        if (isInModule (allocationCallers[i], fileNameContains))
            ++found;

    return found;
}
