// Buffers handed to the driver with guard zones on both sides: the zones are
// poisoned for AddressSanitizer and filled with a pattern, so any read or
// write into them is reported at the faulting instruction.
//
// They come from one arena, taken and given back in stack order (every
// Guarded lives in a scope), so an input allocates nothing for them. What is
// not in use stays poisoned: a pointer kept past its buffer's scope traps.
#ifndef MBRTU_FUZZ_SUPPORT_GUARDED_H
#define MBRTU_FUZZ_SUPPORT_GUARDED_H

#include "support/check.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzz {

class GuardedArena {
public:
    static constexpr size_t kBytes = 1 << 20;

    // Null when the arena has no room left; the caller then allocates. The
    // bytes come still poisoned: the caller opens only its buffer.
    static uint8_t* Take(size_t bytes)
    {
        Arena& a = Get();
        const size_t rounded = Rounded(bytes);
        if (rounded > kBytes - a.top) {
            return nullptr;
        }
        uint8_t* at = a.bytes + a.top;
        a.top += rounded;
        return at;
    }

    // Gives back the last buffer taken.
    static void Give(uint8_t* at, size_t bytes)
    {
        Arena& a = Get();
        const size_t rounded = Rounded(bytes);
        FUZZ_CHECK(at + rounded == a.bytes + a.top);
        a.top -= rounded;
        ASAN_POISON_MEMORY_REGION(at, rounded);
    }

    static bool Owns(const uint8_t* at)
    {
        const Arena& a = Get();
        return at >= a.bytes && at < a.bytes + kBytes;
    }

private:
    struct Arena {
        alignas(8) uint8_t bytes[kBytes];
        size_t top = 0;
        Arena() { ASAN_POISON_MEMORY_REGION(bytes, kBytes); }
    };
    static size_t Rounded(size_t bytes) { return (bytes + 7) & ~static_cast<size_t>(7); }
    static Arena& Get()
    {
        static Arena arena;
        return arena;
    }
};

template <typename T> class Guarded {
public:
    static constexpr size_t kGuard = 64; // bytes on each side, a multiple of the shadow granule
    static constexpr uint8_t kPattern = 0xA7;

    explicit Guarded(size_t count) : count_(count)
    {
        static_assert(alignof(T) <= 8, "guard zones keep 8-byte alignment");
        raw_ = GuardedArena::Take(Total());
        if (raw_ == nullptr) {
            raw_ = static_cast<uint8_t*>(std::malloc(Total()));
            FUZZ_CHECK(raw_ != nullptr);
            ASAN_POISON_MEMORY_REGION(raw_, Total());
        }
        // The zones stay poisoned while they get the pattern; only the
        // buffer opens, and the caller fills it itself.
        FillZone(raw_);
        FillZone(raw_ + kGuard + Bytes());
        ASAN_UNPOISON_MEMORY_REGION(raw_ + kGuard, Bytes());
    }

    ~Guarded()
    {
        if (GuardedArena::Owns(raw_)) {
            GuardedArena::Give(raw_, Total());
            return;
        }
        ASAN_UNPOISON_MEMORY_REGION(raw_, Total());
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
    bool GuardsIntact() const { return Intact(raw_) && Intact(raw_ + kGuard + Bytes()); }

private:
    size_t Total() const { return 2 * kGuard + Bytes(); }

    // The zones are touched only here, past ASan's checks, a word at a time
    // (no memset or memcmp, whose interceptors would check the poisoned
    // range). The zone after the buffer may begin at any byte.
    typedef uint32_t Word __attribute__((aligned(1)));
    static constexpr Word kPatternWord = 0x01010101u * kPattern;
    static_assert(kGuard % sizeof(Word) == 0, "a zone is whole words");

    __attribute__((no_sanitize("address", "undefined"), no_builtin("memset"))) static void FillZone(uint8_t* zone)
    {
        Word* words = reinterpret_cast<Word*>(zone);
        for (size_t i = 0; i < kGuard / sizeof(Word); ++i) {
            words[i] = kPatternWord;
        }
    }

    __attribute__((no_sanitize("address", "undefined"))) static bool Intact(const uint8_t* zone)
    {
        const Word* words = reinterpret_cast<const Word*>(zone);
        Word differ = 0;
        for (size_t i = 0; i < kGuard / sizeof(Word); ++i) {
            differ |= words[i] ^ kPatternWord;
        }
        return differ == 0;
    }

    size_t count_;
    uint8_t* raw_;
};

} // namespace fuzz

#endif
