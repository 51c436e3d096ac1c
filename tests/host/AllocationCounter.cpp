/*
 * Counts the heap calls one thread makes between startCounting and stopCounting. The flag and the
 * totals are thread-local, so calls on other threads do not show. With AddressSanitizer the counts
 * come from its hooks; otherwise this code replaces the malloc family and operator new and delete,
 * notes each call and forwards it to glibc. Both ways end in noteAllocation and noteRelease, which
 * run inside the allocator and so must not allocate themselves.
 */
#include "tests/host/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace
{
// Constant-initialised thread locals of the executable itself: reading them inside malloc can
// neither allocate nor recurse.
thread_local bool counting = false;
thread_local heapCalls::Counts counts;

void noteAllocation() noexcept
{
    if (counting)
        ++counts.allocations;
}

// Freeing null releases nothing, so it is not counted.
void noteRelease(const volatile void* block) noexcept
{
    if (counting && block != nullptr)
        ++counts.releases;
}
} // namespace

namespace heapCalls
{
void startCounting() noexcept
{
    // Each start discards the earlier totals, so counting does not nest.
    counts = {};
    counting = true;
}

// The totals stay until the next start; this returns a copy.
Counts stopCounting() noexcept
{
    counting = false;
    return counts;
}
} // namespace heapCalls

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang answers through __has_feature. That test is
// nested because a compiler without __has_feature could not parse it in the same condition.
#define TVT_HEAP_CALLS_THROUGH_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVT_HEAP_CALLS_THROUGH_HOOKS 1
#endif
#endif

#if TVT_HEAP_CALLS_THROUGH_HOOKS
// AddressSanitizer's allocator does not survive being replaced, but it calls hooks on every heap
// call in the process, the plug-in's included.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*,
                                                                              std::size_t),
                                                         void (*onRelease)(const volatile void*));

namespace
{
void onAllocation(const volatile void*, std::size_t) noexcept
{
    noteAllocation();
}

void onRelease(const volatile void* block) noexcept
{
    noteRelease(block);
}

// The initialiser installs the hooks during static initialisation; the variable exists only to run
// it.
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
} // namespace

#else

// glibc's own allocator, which the replacements below forward to.
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* block, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* block);
}

namespace
{
// Accepts powers of two no smaller than a pointer. 64 & 63 is 0 and passes; 24 & 23 is 16 and
// fails.
bool isValidAlignment(std::size_t alignment) noexcept
{
    return alignment >= sizeof(void*) && (alignment & (alignment - 1)) == 0;
}

void* allocate(std::size_t size)
{
    // malloc may return null for size 0, but operator new must return a real pointer, so one byte
    // is requested. The call reaches the malloc defined below and is counted there, so nothing is
    // noted here.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    const auto align = static_cast<std::size_t>(alignment);
    // The C standard first asked for a size that is a multiple of the alignment, so it is rounded
    // up: 100 bytes at 64 become (100 + 63) / 64 * 64 = 128.
    if (void* block = std::aligned_alloc(align, (size + align - 1) / align * align))
        return block;
    throw std::bad_alloc();
}

// Turns the throwing helpers into the nothrow forms, which report failure as null. An exception of
// another type would end the program, since this is noexcept.
template<typename Allocation>
void* withoutThrowing(Allocation&& allocation) noexcept
{
    try
    {
        return allocation();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
} // namespace

// These must forward to the __libc_ names: calling std::malloc from here would come back to the
// same function without end.
extern "C"
{
    void* malloc(std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        // Noted before the call, so a failed attempt counts as well. Overflow of count times size
        // is left to glibc.
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* block, std::size_t size) noexcept
    {
        // Counts as one allocation and no release, even if the block moves or is shrunk, so the
        // two totals need not balance.
        noteAllocation();
        return __libc_realloc(block, size);
    }

    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    // Reports errors by return value and writes the result only on success. A bad alignment is
    // refused before anything is counted.
    int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (!isValidAlignment(alignment))
            return EINVAL;
        noteAllocation();
        void* block = __libc_memalign(alignment, size);
        if (block == nullptr)
            return ENOMEM;
        *result = block;
        return 0;
    }

    // Takes blocks from each function above, aligned ones included, since they all come from
    // glibc's heap.
    void free(void* block) noexcept
    {
        noteRelease(block);
        __libc_free(block);
    }
}

// The global operator new and delete in all their forms go through the counted functions above.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// The lambda copies its arguments and throws inside withoutThrowing, where the exception is
// caught.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return withoutThrowing([=] { return allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return withoutThrowing([=] { return allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return withoutThrowing([=] { return allocateAligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return withoutThrowing([=] { return allocateAligned(size, alignment); });
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
// The size is ignored, as free finds the block's size itself.
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
// Aligned blocks come from aligned_alloc, which free accepts, so no separate release is needed.
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
// The nothrow deletes run when a constructor throws after a nothrow new, so they have to match the
// same heap.
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(block);
}
#endif
