// A line of model stations and the driver record that polls them: the host
// side of the model run and of the late-answer cases. A call is made as the
// host makes it, through the read/write slot, and checked against what the
// stations did: a read's values must be those of an answer to one of the
// call's own requests, a write must have been carried out from one of them.
#ifndef MBRTU_TESTS_RTU_MODEL_BUS_H
#define MBRTU_TESTS_RTU_MODEL_BUS_H

#include "line.h"
#include "station.h"

#include "mbrtu/host_abi.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace model {

enum class Kind {
    ReadRegs,
    ReadCoils,
    WriteCoil,
    WriteReg,
    WriteCoils,
    WriteRegs,
    MaskWrite,
    UserCommand
};

// A host's tag: what it reads or writes at a station.
struct Tag {
    const char* name;
    Kind kind;
    uint8_t area;
    uint16_t address;
    int32_t count;
    uint8_t bit = PACKED_BIT_NONE;
    bool Writes() const { return kind != Kind::ReadRegs && kind != Kind::ReadCoils; }
};

struct BusOptions {
    std::vector<bool> queues{true}; // one station each, numbered from 1: queues (true) or drops while busy
    int64_t timeoutMs = 100;
    int32_t retryCount = 3;
    uint32_t retryDelayMs = 0;
    uint32_t baud = 9600;
    uint32_t seed = 1;
};

// One call: its result, how long it took, and whether what it reported holds.
struct Outcome {
    int32_t result;
    int64_t tookMs;
    bool holds; // result 1: values of its own answer, or a write carried out (always true on 0)
    std::vector<uint16_t> values;
};

class Bus {
public:
    explicit Bus(const BusOptions& options);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Outcome Do(const Tag& tag, uint8_t station, std::vector<uint16_t> values = {});
    // A call of the read/write slot as the host makes it.
    int32_t Call(uint64_t packed, int32_t direction, uint16_t* values, int32_t count);

    Station& At(uint8_t id) { return *stations_[id - 1u]; }
    size_t Stations() const { return stations_.size(); }
    const StatusBlock& Status() const { return *record_.Status; }
    DriverRecord& Record() { return record_; }
    Clock& Time() { return clock_; }
    Line& Wire() { return line_; }
    std::mt19937& Rng() { return rng_; }

    FaultMix mix; // what the stations meet

private:
    bool Holds(const Tag& tag, const Station& s, const std::vector<uint16_t>& values, int64_t firstWrite) const;

    std::mt19937 rng_;
    Clock clock_;
    Line line_;
    std::vector<std::unique_ptr<Station>> stations_;
    DriverRecord record_;
};

} // namespace model

#endif
