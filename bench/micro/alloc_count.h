// Every malloc, calloc and realloc of the process, counted. The benchmark
// binary defines these functions itself, so the driver's calls, the C++
// runtime's operator new and every library's calls all pass through here.
#ifndef MBRTU_BENCH_ALLOC_COUNT_H
#define MBRTU_BENCH_ALLOC_COUNT_H

#include <cstdint>

namespace bench {
uint64_t Allocations();
}

#endif
