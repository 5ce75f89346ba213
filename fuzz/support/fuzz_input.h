// The fuzz input read front to back. Past its end every read yields the
// fallback, so a short input still describes a complete run.
#ifndef MBRTU_FUZZ_SUPPORT_FUZZ_INPUT_H
#define MBRTU_FUZZ_SUPPORT_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) { }

    bool Empty() const { return at_ >= size_; }

    uint8_t Byte(uint8_t fallback = 0) { return Empty() ? fallback : data_[at_++]; }

    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }

    uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }

    // Copies up to n bytes and returns how many there were.
    size_t Take(uint8_t* out, size_t n)
    {
        size_t k = 0;
        while (k < n && !Empty()) {
            out[k++] = data_[at_++];
        }
        return k;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Splits an input into a fixed-size head (the calls, at stable offsets that
// mutations keep apart) and the rest (what the line and the port do).
struct SplitInput {
    FuzzInput head;
    FuzzInput rest;
    SplitInput(const uint8_t* data, size_t size, size_t headSize)
        : head(data, size < headSize ? size : headSize),
          rest(data + (size < headSize ? size : headSize), size < headSize ? 0 : size - headSize)
    {
    }
};

} // namespace fuzz

#endif
