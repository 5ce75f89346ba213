// Small helpers shared by the request tests: packed addresses, element
// buffers and literal frames.
#ifndef MBRTU_TESTS_MODBUS_REQUEST_SUPPORT_H
#define MBRTU_TESTS_MODBUS_REQUEST_SUPPORT_H

#include "mbrtu/host_abi.h"
#include "support/fake_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mbtest {

using test::Bytes;
using Elements = std::vector<uint16_t>;

inline PackedAddress Address(uint8_t station, uint8_t dataType, uint8_t area, uint8_t bit, uint32_t address)
{
    PackedAddress a;
    a.Station = station;
    a.DataType = dataType;
    a.Area = area;
    a.Bit = bit;
    a.Address = address;
    return a;
}

inline Bytes Concat(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

inline std::vector<Bytes> WithCrcEach(const std::vector<Bytes>& frames)
{
    std::vector<Bytes> out;
    for (const Bytes& f : frames) {
        out.push_back(test::WithCrc(f));
    }
    return out;
}

// The answer a station gives to a write: the request's first six bytes.
inline Bytes EchoOf(const Bytes& request)
{
    return Bytes(request.begin(), request.begin() + 6);
}

// A host buffer of count elements (at least one, so a refused call with a
// count of 0 or less still has something to leave untouched).
inline Elements Buffer(int32_t count, uint16_t fill)
{
    return Elements(count > 0 ? static_cast<size_t>(count) : 1u, fill);
}

inline bool FaultBit(const DriverRecord* record, uint8_t station)
{
    return (record->StationFaultBits[station / 8] >> (station % 8) & 1) != 0;
}

template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    return "case" + std::to_string(info.index);
}

} // namespace mbtest

#endif
