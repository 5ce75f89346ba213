// A Modbus station behind a FakePort: answers 01-06, 15 and 16 from its own
// coils and registers, so that a run of several chunks can be checked by what
// went over the wire and by what the station holds afterwards. It can fall
// silent after a given number of answers.
#ifndef MBRTU_TESTS_SUPERVISION_FAKE_STATION_H
#define MBRTU_TESTS_SUPERVISION_FAKE_STATION_H

#include "support/fake_port.h"

#include <cstdint>
#include <vector>

namespace test {

class FakeStation {
    uint8_t station_;

public:
    explicit FakeStation(uint8_t station) : station_(station), coils(65536), regs(65536) { }

    void AttachTo(FakePort& port)
    {
        port.onWrite = [this](FakePort& p, const Bytes& request) { Answer(p, request); };
    }

    std::vector<uint8_t> coils;
    std::vector<uint16_t> regs;
    int answersLeft = -1; // negative: answers every request

private:
    static uint16_t Word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
    static void PushWord(Bytes& b, uint16_t w)
    {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }

    void Answer(FakePort& port, const Bytes& request)
    {
        if (request.size() < 8 || request[0] != station_ || answersLeft == 0) {
            return;
        }
        if (answersLeft > 0) {
            --answersLeft;
        }
        const uint8_t function = request[1];
        const uint16_t address = Word(request, 2);
        const uint16_t quantity = Word(request, 4);
        Bytes answer{station_, function};
        switch (function) {
        case 0x01:
        case 0x02: {
            const size_t bytes = (quantity + 7u) / 8u;
            answer.push_back(static_cast<uint8_t>(bytes));
            for (size_t i = 0; i < bytes; ++i) {
                uint8_t packed = 0;
                for (unsigned bit = 0; bit < 8 && i * 8 + bit < quantity; ++bit) {
                    packed |= coils[static_cast<uint16_t>(address + i * 8 + bit)] != 0 ? 1u << bit : 0u;
                }
                answer.push_back(packed);
            }
            break;
        }
        case 0x03:
        case 0x04:
            answer.push_back(static_cast<uint8_t>(quantity * 2));
            for (uint16_t i = 0; i < quantity; ++i) {
                PushWord(answer, regs[static_cast<uint16_t>(address + i)]);
            }
            break;
        case 0x05:
            coils[address] = quantity == 0xFF00 ? 1 : 0;
            answer.assign(request.begin(), request.begin() + 6);
            break;
        case 0x06:
            regs[address] = quantity;
            answer.assign(request.begin(), request.begin() + 6);
            break;
        case 0x0F:
            for (uint16_t i = 0; i < quantity; ++i) {
                coils[static_cast<uint16_t>(address + i)] = (request[7 + i / 8] >> (i % 8)) & 1;
            }
            answer.assign(request.begin(), request.begin() + 6);
            break;
        case 0x10:
            for (uint16_t i = 0; i < quantity; ++i) {
                regs[static_cast<uint16_t>(address + i)] = Word(request, 7 + 2u * i);
            }
            answer.assign(request.begin(), request.begin() + 6);
            break;
        default:
            return;
        }
        port.QueueFrame(answer);
    }
};

// The request as it must appear on the wire: function, address and quantity
// of a read (01-04), with the CRC computed independently.
inline Bytes ReadRequest(uint8_t station, uint8_t function, uint16_t address, uint16_t quantity)
{
    return WithCrc({station, function, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                    static_cast<uint8_t>(quantity >> 8), static_cast<uint8_t>(quantity)});
}

} // namespace test

#endif
