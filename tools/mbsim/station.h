#pragma once
// One simulated station: its four data areas, its 0x6C payload, its faults
// and its counters.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fault.h"

namespace mbsim {

enum class Area {
    Coil,
    Discrete,
    Input,
    Holding
};

constexpr Area kAreas[] = {Area::Coil, Area::Discrete, Area::Input, Area::Holding};

// "coil", "di", "ir", "hr"; throws ConfigError for anything else.
Area ParseArea(const std::string& name);
const char* AreaName(Area area);

// What a station does with a request that reaches it while an answer of its
// own is still on its way (held back by a delay or a stall, or slow on the
// line): it keeps it and answers it after the pending one, or it ignores it.
enum class Busy {
    Queue,
    Drop
};

// "queue", "drop"; throws ConfigError for anything else.
Busy ParseBusy(const std::string& name);
const char* BusyName(Busy busy);

// Functions a station does not answer at all, not even with an exception:
// everywhere, or only for requests that reach an address of [first, last].
struct Deaf {
    std::array<bool, 256> functions{};
    int32_t first = -1, last = -1; // -1: every address
};

struct StationCounters {
    uint32_t requests = 0;   // addressed to this station with a good CRC
    uint32_t answers = 0;    // answers sent (normal or exception)
    uint32_t exceptions = 0; // exception answers, injected ones included
    uint32_t faulted = 0;    // requests on which a fault applied
    uint32_t broadcasts = 0; // station-0 writes carried out
    uint32_t crc_errors = 0; // frames for this station with a bad CRC
    uint32_t dropped = 0;    // neither carried out nor answered: they came while it was busy or flushing
};

struct Station {
    static constexpr size_t kSize = 65536;

    explicit Station(uint8_t station_id);

    uint8_t id;
    std::vector<uint8_t> coils, discrete; // one byte per bit, 0 or 1
    std::vector<uint16_t> input, holding;
    // Per area, the addresses that exist; empty: all of them.
    std::array<std::vector<bool>, 4> exists;
    std::array<bool, 4> mapped{}; // a map was given: only its ranges exist
    // Per area, the addresses --set gave a value; empty: none.
    std::array<std::vector<bool>, 4> given;
    std::optional<std::vector<uint8_t>> udc_payload; // 0x6C answer; none: illegal function
    // Function codes answered with exception 01, as by a device without them.
    std::array<bool, 256> refused{};
    // The station's own program: right after it answers its request number
    // `after`, it flips `bit` of holding register `address`, once.
    struct Flip {
        uint32_t after;
        uint16_t address;
        uint8_t bit;
    };
    std::vector<Flip> flips;
    bool udc_echo = false; // 0x6C answers with the request's seven data bytes
    std::vector<Deaf> deaf;
    std::vector<FaultRule> faults;
    StationCounters counters;
    std::optional<Answer> held; // a late answer waiting for the next request
    Busy busy = Busy::Queue;
    // In the run's time: the end of the last answer it gave (or would have
    // given, when lost), and the moment a late refusal's flush ends.
    int64_t busy_until_us = 0;
    int64_t flush_until_us = 0;
    uint32_t ticks = 0;
    // Animation: a step before each request, and/or one every period.
    bool animate_poll = false;
    int64_t animate_every_us = 0; // 0: no timed steps
    int64_t next_step_us = 0;     // in the run's time

    // Stores values from address on and marks them given; throws ConfigError
    // past the end or for a value too large for the area.
    void Set(Area area, uint32_t address, const std::vector<uint32_t>& values);
    // The value at an address below kSize: a bit (0 or 1) or a register.
    uint32_t Value(Area area, uint32_t address) const;
    // Stores a value that fits the area at an address below kSize, not marked given.
    void Store(Area area, uint32_t address, uint32_t value);

    // Which addresses exist: the first Map of an area leaves only the ranges
    // mapped; Unmap takes a range away. first <= last <= 65535.
    void Map(Area area, uint32_t first, uint32_t last);
    void Unmap(Area area, uint32_t first, uint32_t last);
    // Whether every address of the run exists (false past 65535).
    bool Exists(Area area, uint32_t address, uint32_t quantity) const;
    // Whether a request (without CRC) is one it does not answer at all.
    bool DeafTo(const std::vector<uint8_t>& request) const;

    // One step of the live-demo animation: input registers 0-9 and holding
    // register 0 count up by one, discrete inputs 0-7 show the low 8 bits of
    // the step count.
    void Animate();
    // Timed animation: steps every `every_us` of the run's time from now on.
    void AnimateEvery(int64_t every_us, int64_t now_us = 0);
};

} // namespace mbsim
