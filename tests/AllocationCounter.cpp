// Replaces the global allocation functions of the test executable so a test can count every heap
// allocation made on its own thread, whether through operator new or malloc.
#include "tests/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Both variables are per thread, so allocations on other threads running during a measurement are
// not counted.
thread_local bool armed = false;
thread_local long allocations = 0;

inline void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}
} // namespace

#if defined(__GLIBC__)
// Definitions in the executable take precedence over the C library's. They forward to glibc's
// __libc_ entry points because calling malloc from here would recurse without end.
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);

    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    // Count and size are passed on separately, which leaves the overflow check of their product to
    // glibc.
    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    // Counts one allocation per call, even when the block is resized in place.
    void* realloc(void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc(pointer, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    // Reports failure through its return value, as POSIX requires, and not through errno.
    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign(alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

// With glibc, std::malloc is the hooked one above and does the counting; counting here as well
// would double it.
void* operator new(std::size_t size)
{
#if !defined(__GLIBC__)
    noteAllocation(); // elsewhere malloc itself is not hooked
#endif
    // malloc(0) may return null, which would be mistaken for exhausted memory, so one byte is
    // requested.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    std::free(pointer);
}

// The sized forms ignore the size, since free() finds it itself.
void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}

namespace testing_support
{
// Zeroes the count before arming. The state is shared by the whole thread, so a nested counter
// would restart the outer one's count and disarm it on leaving.
AllocationCounter::AllocationCounter()
{
    allocations = 0;
    armed = true;
}

AllocationCounter::~AllocationCounter()
{
    armed = false;
}

// Reads the calling thread's count, so it has to be called on the thread being measured.
long AllocationCounter::count() const
{
    return allocations;
}
} // namespace testing_support
