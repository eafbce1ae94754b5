#pragma once

// Counts what the heap is asked for: shared by the tests and the benchmarks, which link
// HeapCounting.cpp in place of the standard allocation functions.
namespace zr7test
{
/** Counts heap allocations made on the calling thread while it is alive. */
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();
    long count() const;

    /** How many of them were made by code in the shared object whose path contains this. */
    long countFromModule (const char* fileNameContains) const;

    /** How many are kept with their callers: the first ones. */
    static constexpr long kept = 4096;

    /** The code that made the `index`th allocation (below `kept`). */
    const void* caller (long index) const;
};

/** The bytes now held in blocks from new, at their usable size. */
long long heapBytesAllocatedWithNew();
} // namespace zr7test
