// What a well-behaved station puts on the line for a request the driver sent:
// the read answer, the write echo, or the user-defined command's answer, each
// with its CRC computed independently of the driver.
#ifndef MBRTU_FUZZ_SUPPORT_ANSWERS_H
#define MBRTU_FUZZ_SUPPORT_ANSWERS_H

#include "support/frame_bytes.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Data bytes a read answer carries at most; its count byte keeps the low 8
// bits of what the request asks for.
constexpr uint32_t kMaxAnswerData = 512;

// Leaves `answer` empty when the request is too short or of a function no
// station answers. Payload bytes (register values, coil states, the
// command's data) come from `fill`, called once per byte. `extraData` more
// data bytes than asked go into a read answer, its count byte telling them.
template <typename Fill>
void GoodAnswer(const uint8_t* request, size_t size, Fill fill, FrameBytes& answer, uint32_t extraData = 0)
{
    answer.Clear();
    if (size < 4) {
        return;
    }
    const uint8_t function = request[1];
    answer.Push(request[0]);
    answer.Push(function);
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04: {
        if (size < 8) {
            answer.Clear();
            return;
        }
        const uint32_t quantity = static_cast<uint32_t>(request[4] << 8 | request[5]);
        const uint32_t bytes = (function <= 0x02 ? (quantity + 7) / 8 : quantity * 2) + extraData;
        answer.Push(static_cast<uint8_t>(bytes));
        for (uint32_t i = 0; i < bytes && i < kMaxAnswerData + extraData; ++i) {
            answer.Push(fill());
        }
        break;
    }
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        if (size < 8) {
            answer.Clear();
            return;
        }
        answer.Assign(request, 6);
        break;
    case 0x6C: {
        const uint8_t length = fill();
        answer.Push(fill());
        answer.Push(length);
        for (uint32_t i = 0; i < length; ++i) {
            answer.Push(fill());
        }
        break;
    }
    default:
        answer.Clear();
        return;
    }
    answer.AppendCrc();
}

} // namespace fuzz

#endif
