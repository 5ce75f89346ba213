// Builds a request front to back in a frame, 16-bit fields high byte first,
// and never into the two bytes the CRC needs. A put that does not fit writes
// nothing and spoils the writer, so "one byte too many" cannot reach memory;
// the builder asks Fits() once, before anything is sent.
#ifndef MBRTU_MODBUS_FRAME_WRITER_H
#define MBRTU_MODBUS_FRAME_WRITER_H

#include "rtu/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class FrameWriter {
public:
    // Zeroes the whole frame: no request sees what an earlier one left.
    template <size_t N>
    explicit FrameWriter(uint8_t (&frame)[N]) : frame_(frame), size_(static_cast<int32_t>(N))
    {
        static_assert(N > kCrcSize && N <= kFrameBufferSize, "a frame of this layer");
        std::memset(frame, 0, N);
    }

    void PutU8(uint8_t value)
    {
        if (uint8_t* at = Take(1)) {
            at[0] = value;
        }
    }

    void PutU16(uint16_t value)
    {
        if (uint8_t* at = Take(2)) {
            at[0] = static_cast<uint8_t>(value >> 8);
            at[1] = static_cast<uint8_t>(value);
        }
    }

    // Room for count bytes that a packing conversion fills; null when they do not fit.
    uint8_t* Take(int32_t count)
    {
        if (count < 0 || count > Room()) {
            spoiled_ = true;
            return nullptr;
        }
        uint8_t* at = frame_ + length_;
        length_ += count;
        return at;
    }

    bool Fits() const { return !spoiled_; }
    // The request length, without the CRC.
    int32_t Length() const { return length_; }
    uint8_t* Frame() const { return frame_; }
    // Whether an answer of this length, with its CRC, fits the same frame.
    bool HoldsAnswer(int32_t answerLength) const { return answerLength >= 0 && answerLength <= size_ - kCrcSize; }

private:
    int32_t Room() const { return spoiled_ ? 0 : size_ - kCrcSize - length_; }

    uint8_t* frame_;
    int32_t size_;
    int32_t length_ = 0;
    bool spoiled_ = false;
};

#endif
