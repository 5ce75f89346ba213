// What a well-behaved station puts on the line for a request the driver sent:
// the read answer, the write echo, or the user-defined command's answer, each
// with its CRC computed independently of the driver.
#ifndef MBRTU_FUZZ_SUPPORT_ANSWERS_H
#define MBRTU_FUZZ_SUPPORT_ANSWERS_H

#include "support/fake_port.h"

#include <cstdint>

namespace fuzz {

// Empty when the request is too short or of a function no station answers.
// Payload bytes (register values, coil states, the command's data) come from
// `fill`, called once per byte.
template <typename Fill>
test::Bytes GoodAnswer(const test::Bytes& request, Fill fill)
{
    if (request.size() < 4) {
        return {};
    }
    const uint8_t station = request[0];
    const uint8_t function = request[1];
    test::Bytes answer{station, function};
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04: {
        if (request.size() < 8) {
            return {};
        }
        const uint32_t quantity = static_cast<uint32_t>(request[4] << 8 | request[5]);
        const uint32_t bytes = function <= 0x02 ? (quantity + 7) / 8 : quantity * 2;
        answer.push_back(static_cast<uint8_t>(bytes));
        for (uint32_t i = 0; i < bytes && i < 512; ++i) {
            answer.push_back(fill());
        }
        break;
    }
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        if (request.size() < 8) {
            return {};
        }
        answer.assign(request.begin(), request.begin() + 6);
        break;
    case 0x6C: {
        const uint8_t length = fill();
        answer.push_back(fill());
        answer.push_back(length);
        for (uint32_t i = 0; i < length; ++i) {
            answer.push_back(fill());
        }
        break;
    }
    default:
        return {};
    }
    return test::WithCrc(answer);
}

} // namespace fuzz

#endif
