#pragma once

// Counts the heap calls made on the calling thread while counting is on, the plug-in's included. On
// Linux (AllocationCounter.cpp) the host test executable replaces malloc and its relatives, free and
// the global operator new and delete, and exports them, so a dlopened plug-in calls them too. Under
// AddressSanitizer, whose allocator cannot be replaced, it counts through the sanitizer's
// allocation hooks instead, which see the whole process.
namespace heapCalls
{
struct Counts
{
    long allocations = 0;
    long releases = 0;
};

// Starts counting this thread's heap calls from zero.
void startCounting() noexcept;

// Stops counting and returns what was counted since startCounting().
Counts stopCounting() noexcept;

template<typename Action>
Counts countDuring(Action&& action)
{
    startCounting();
    action();
    return stopCounting();
}
} // namespace heapCalls
