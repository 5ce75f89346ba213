// A broken invariant ends the run with a message and an abort, which the
// fuzzer records as a crash together with the input that caused it.
#ifndef MBRTU_FUZZ_SUPPORT_CHECK_H
#define MBRTU_FUZZ_SUPPORT_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

#endif
