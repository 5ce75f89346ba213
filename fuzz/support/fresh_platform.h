// The fake platform's records (sleeps, purges) for one input only: cleared
// when the input starts and released when it ends, so that every input frees
// what it allocated and the fuzzer has no reason to look for a leak after it.
#ifndef MBRTU_FUZZ_SUPPORT_FRESH_PLATFORM_H
#define MBRTU_FUZZ_SUPPORT_FRESH_PLATFORM_H

#include "support/fake_platform/fake_platform.h"

namespace fuzz {

struct FreshPlatform {
    FreshPlatform() { platform::fake::Reset(); }
    ~FreshPlatform() { platform::fake::Reset(); }
    FreshPlatform(const FreshPlatform&) = delete;
    FreshPlatform& operator=(const FreshPlatform&) = delete;
};

} // namespace fuzz

#endif
