#include "TestHelpers.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

// Heap allocations are counted per thread while an AllocationCounter is alive, so a
// test can prove that the audio path allocates nothing.
namespace
{
thread_local bool countingAllocations = false;
thread_local long allocationCount = 0;

void* allocate (std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

zr7test::AllocationCounter::AllocationCounter()
{
    allocationCount = 0;
    countingAllocations = true;
}

zr7test::AllocationCounter::~AllocationCounter() { countingAllocations = false; }

long zr7test::AllocationCounter::count() const { return allocationCount; }

void* internWindowManagerAtoms();
void closeWindowManagerAtoms (void*);

// Every test runs with the framework's message manager in place, as inside a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    auto* display = internWindowManagerAtoms();
    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    closeWindowManagerAtoms (display);
    return result;
}
