/*
 * Reads the calling thread's CPU clock and, from the second field of /proc/self/statm, the
 * resident page count, which is multiplied by the page size.
 */
#include "tests/window/ProcessMeters.h"

#include <fstream>
#include <time.h>
#include <unistd.h>

std::int64_t threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t residentMemoryBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t totalPages = 0, residentPages = 0;
    statm >> totalPages >> residentPages;
    return residentPages * sysconf(_SC_PAGESIZE);
}
