#pragma once

#include <cstdint>

// CPU time the calling thread has used, in nanoseconds.
std::int64_t threadCpuNanoseconds();

// The process's resident memory, in bytes.
std::int64_t residentMemoryBytes();
