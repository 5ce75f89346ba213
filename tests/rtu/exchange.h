// Shared pieces of the transaction tests: a scripted answer, the request used
// throughout, and snapshots of what one call changed.
#ifndef MBRTU_TESTS_RTU_EXCHANGE_H
#define MBRTU_TESTS_RTU_EXCHANGE_H

#include "status_block/status_block.h"
#include "support/fake_platform/fake_platform.h"
#include "support/fake_port.h"
#include "support/test_record.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rtutest {

using test::Bytes;

// One step the port serves: bytes that arrive, or a bare Read result.
struct Step {
    Bytes bytes;
    int32_t result;
};

inline Step Arrive(const Bytes& bytes)
{
    return {bytes, 0};
}
inline Step ReadResult(int32_t result)
{
    return {{}, result};
}

inline void Queue(test::FakePort& port, const std::vector<Step>& script)
{
    for (const Step& s : script) {
        if (s.bytes.empty()) {
            port.QueueResult(s.result);
        } else {
            port.QueueBytes(s.bytes);
        }
    }
}

// Read one holding register of station 1; its CRC bytes are the known 84 0A.
inline const Bytes kRequest{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
inline const char* const kRequestOnWire = "01 03 00 00 00 01 84 0A";
constexpr int32_t kAnswerLength = 5; // 01 03 02 hi lo
inline Bytes GoodAnswer()
{
    return test::WithCrc({0x01, 0x03, 0x02, 0x12, 0x34});
}

using Counters = std::array<uint16_t, kErrCntEntries>;

inline Counters CountersOf(const StatusBlock& s)
{
    Counters c{};
    for (int i = 0; i < kErrCntEntries; ++i) {
        c[i] = s.ErrCnt[i];
    }
    return c;
}

inline void SetCounters(StatusBlock& s, uint16_t value)
{
    for (uint16_t& c : s.ErrCnt) {
        c = value;
    }
}

inline bool FaultBit(const DriverRecord* record, int station)
{
    return ((record->StationFaultBits[station / 8] >> (station % 8)) & 1) != 0;
}

// Every Read and Write of a transaction goes with the record's ConnSection.
inline bool AllWithRecordConn(const test::FakePort& port)
{
    for (const test::PortEvent& e : port.events) {
        if ((e.kind == test::PortEvent::Read || e.kind == test::PortEvent::Write) && !e.connIsRecord) {
            return false;
        }
    }
    return true;
}

// Every failed step purges both ways on the port's handle: input first,
// through DiscardInput (which empties a socket too), then output, at one tick.
// The first discard of a call is the drain before its first send.
inline bool PurgedInPairs(size_t pairs, int32_t handle)
{
    const std::vector<platform::fake::Discard>& d = platform::fake::Get().discards;
    const std::vector<platform::fake::Purge>& p = platform::fake::Get().purges;
    if (d.size() != pairs + 1 || p.size() != pairs) {
        return false;
    }
    for (const platform::fake::Discard& e : d) {
        if (e.handle != handle) {
            return false;
        }
    }
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i].handle != handle || p[i].flags != platform::PURGE_TXCLEAR || p[i].tick != d[i + 1].tick) {
            return false;
        }
    }
    return true;
}

} // namespace rtutest

#endif
