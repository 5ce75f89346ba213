// A stand-in driver library for the host's own tests. It records what the
// host hands it and answers from a register image, so the tests see the
// host's side of every slot. Its rules:
// - PLC_Init refuses a table size below 40 and a protocol "Refuse"; it leaves
//   open and close null for a protocol "NoOpen", the parser null for
//   "NoParse"; its open fails for "OpenFails"; it installs the preparation and converters for "Modicon".
// - The parser packs station (the tag's, else the default), data type, the
//   first name byte as area, bit and number; a name starting '!' is refused.
// - Read/write move values between the host and `registers`, indexed by the
//   packed address; area 'E' fails and area 'S' is skipped as supervision
//   skips a station (success, no PreExchange, buffer untouched). Internal
//   areas 129-254 answer from `internal` without a PreExchange.
// - The preparation rewrites every tag that has a second name to word access
//   at number 50 over 2 registers with bit offset 3; for rewritten tags the
//   converters move bits bitOffset.. of the registers, else they copy.
#pragma once

#include <mbrtu/host_abi.h>

#include <cstdint>
#include <string>
#include <vector>

struct FakeCall {
    std::string entry; // "init", "open", "parse", "readwrite", "prepare", ...
    uint64_t packed = 0;
    int32_t direction = 0;
    int32_t count = 0;
    std::vector<uint16_t> values; // written values, or the converter's source
    TagAddress tag{};
    ConvertContext context{};
};

struct FakeDriverState {
    std::vector<FakeCall> calls;
    DriverRecord atInit{}; // the record as PLC_Init saw it
    PortObject portAtInit{};
    uint16_t registers[256] = {};
    uint16_t internal[126] = {}; // one value per internal area 129-254, for every element
};

extern "C" FakeDriverState* FakeDriver_State();
typedef FakeDriverState* (*FakeDriverStateFn)();
