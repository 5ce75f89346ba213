// Host memory with guard zones on both sides: a pattern checked after every
// call, and under ASan the zones are poisoned, so that any read or write into
// them is reported at the faulting instruction.
#ifndef MBRTU_FUZZ_SUPPORT_GUARDED_H
#define MBRTU_FUZZ_SUPPORT_GUARDED_H

#include "support/check.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzz {

template <typename T>
class Guarded {
public:
    static constexpr size_t kGuard = 64; // bytes on each side, a multiple of the shadow granule
    static constexpr uint8_t kPattern = 0xA7;

    explicit Guarded(size_t count) : count_(count)
    {
        static_assert(alignof(T) <= 8, "guard zones keep 8-byte alignment");
        const size_t total = 2 * kGuard + Bytes();
        raw_ = static_cast<uint8_t*>(std::malloc(total));
        FUZZ_CHECK(raw_ != nullptr);
        std::memset(raw_, kPattern, total);
        ASAN_POISON_MEMORY_REGION(raw_, kGuard);
        ASAN_POISON_MEMORY_REGION(raw_ + kGuard + Bytes(), kGuard);
    }

    ~Guarded()
    {
        ASAN_UNPOISON_MEMORY_REGION(raw_, 2 * kGuard + Bytes());
        std::free(raw_);
    }

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T* Get() { return reinterpret_cast<T*>(raw_ + kGuard); }
    T& operator*() { return *Get(); }
    T* operator->() { return Get(); }
    size_t Count() const { return count_; }
    size_t Bytes() const { return count_ * sizeof(T); }

    // True when both zones still hold the pattern.
    bool GuardsIntact()
    {
        ASAN_UNPOISON_MEMORY_REGION(raw_, kGuard);
        ASAN_UNPOISON_MEMORY_REGION(raw_ + kGuard + Bytes(), kGuard);
        bool intact = true;
        for (size_t i = 0; i < kGuard; ++i) {
            intact = intact && raw_[i] == kPattern && raw_[kGuard + Bytes() + i] == kPattern;
        }
        ASAN_POISON_MEMORY_REGION(raw_, kGuard);
        ASAN_POISON_MEMORY_REGION(raw_ + kGuard + Bytes(), kGuard);
        return intact;
    }

private:
    size_t count_;
    uint8_t* raw_;
};

} // namespace fuzz

#endif
