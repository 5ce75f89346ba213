// Builds a request front to back in a frame, 16-bit fields high byte first,
// and never into the two bytes the CRC needs. A put that does not fit writes
// nothing and spoils the writer, so "one byte too many" cannot reach memory;
// the builder asks Fits() once, before anything is sent. Every byte that can
// go on the wire is either put or zeroed: the head a short frame holds is
// zeroed at once, the room Take lends when it is lent. The rest of a large
// frame is left for the answer, which is read into it.
#ifndef MBRTU_MODBUS_FRAME_WRITER_H
#define MBRTU_MODBUS_FRAME_WRITER_H

#include "frame/frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class FrameWriter {
public:
    // No request sees what an earlier one left in its head.
    template <size_t N> explicit FrameWriter(uint8_t (&frame)[N]) : frame_(frame), size_(static_cast<int32_t>(N))
    {
        static_assert(N >= kShortFrameSize && N <= kFrameBufferSize, "a frame of this layer");
        std::memset(frame, 0, kShortFrameSize);
    }

    void PutU8(uint8_t value)
    {
        if (uint8_t* at = Claim(1)) {
            at[0] = value;
        }
    }

    // A 16-bit field, high byte first (the OR mask behind a mask write's head).
    void PutU16(uint16_t value)
    {
        if (uint8_t* at = Claim(2)) {
            PutWord(at, value);
        }
    }

    // Station, function, then two 16-bit fields: the head of every request.
    void PutHead(uint8_t station, uint8_t function, uint16_t first, uint16_t second)
    {
        if (uint8_t* at = Claim(6)) {
            at[0] = station;
            at[1] = function;
            PutWord(at + 2, first);
            PutWord(at + 4, second);
        }
    }

    // Room for count bytes that a packing conversion fills, zeroed (a bit run
    // sets only its own bits); null when they do not fit.
    uint8_t* Take(int32_t count)
    {
        uint8_t* at = Claim(count);
        if (at != nullptr) {
            std::memset(at, 0, static_cast<size_t>(count));
        }
        return at;
    }

    bool Fits() const { return !spoiled_; }
    // The request length, without the CRC.
    int32_t Length() const { return length_; }
    uint8_t* Frame() const { return frame_; }
    // Whether an answer of this length, with its CRC, fits the same frame.
    bool HoldsAnswer(int32_t answerLength) const { return answerLength >= 0 && answerLength <= size_ - kCrcSize; }

private:
    static void PutWord(uint8_t* at, uint16_t value)
    {
        at[0] = static_cast<uint8_t>(value >> 8);
        at[1] = static_cast<uint8_t>(value);
    }

    uint8_t* Claim(int32_t count)
    {
        if (count < 0 || count > Room()) {
            spoiled_ = true;
            return nullptr;
        }
        uint8_t* at = frame_ + length_;
        length_ += count;
        return at;
    }

    int32_t Room() const { return spoiled_ ? 0 : size_ - kCrcSize - length_; }

    uint8_t* frame_;
    int32_t size_;
    int32_t length_ = 0;
    bool spoiled_ = false;
};

#endif
