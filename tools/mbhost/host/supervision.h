// The driver's supervision data seen as a host sees them: the internal
// registers ("Lamp", "ErrCnt", "UDC", "UDCD", the station's own counters
// "StTx", "StFail", "StLastMs" and its "BitWr") and the station fault bits
// (area 255), read and written through PLC_ReadWrite with tags the link's
// own parser translates. Vocabularies without these names (Haiwell, MIKOM,
// and Modicon for the internal registers) get the packed address built from
// its documented layout instead.
#pragma once

#include "host/diagnosis.h"
#include "host/link.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

constexpr std::array<const char*, 8> kCounterNames = {"TxCount",     "WriteFail", "NoEcho",       "NoAnswer",
                                                      "ShortAnswer", "BadAnswer", "LastAnswerMs", "EchoReadFail"};

// The link's counters beside them ("LinkCnt"): what the driver dropped as
// stale or as the line's echo, and the settling reads it sent.
constexpr std::array<const char*, 7> kLinkCounterNames = {"StaleBytes", "LateFrames", "EchoSeen", "EchoCollisions",
                                                          "Syncs",      "Expired",    "Held"};

constexpr std::size_t kTxCount = 0;
constexpr std::size_t kLastAnswerMs = 6;

// A counter that moved during one call, and by how much.
struct CounterStep {
    const char* name;
    uint16_t by;
};

// The fault counters that differ between two readings (TxCount and
// LastAnswerMs left out); true when any did.
bool CountersMoved(const std::array<uint16_t, 8>& before, const std::array<uint16_t, 8>& after,
                   std::vector<CounterStep>& moved);

struct StationStatus {
    uint8_t station = 0;
    bool ok = false;
    uint16_t lamp = 0;
    uint16_t fault = 0;
};

// The name under which the vocabulary of `family` reaches internal area
// `area`, or null when it has none (the address is built instead).
const char* InternalName(uint8_t area, Family family);

// The packed address of internal area `area` (129-143, 255) at `station`,
// element `index`.
uint64_t InternalAddress(Link& link, uint8_t area, uint8_t station, uint32_t index);

StationStatus ReadStationStatus(Link& link, uint8_t station);

// The station's own counters and its bit-write method, as "StTx", "StFail",
// "StLastMs" and "BitWr" hold them; `ok` false when a read failed. `status`
// shows them per station; an end-of-run summary reads them the same way.
struct StationStats {
    uint8_t station = 0;
    bool ok = false;
    uint16_t tx = 0;
    uint16_t fail = 0;
    uint16_t lastMs = 0;
    uint16_t bitWrite = 0;
};

StationStats ReadStationStats(Link& link, uint8_t station);
bool ReadCounters(Link& link, std::array<uint16_t, 8>& counters);
bool ReadLinkCounters(Link& link, std::array<uint16_t, kLinkCounterNames.size()>& counters);

// Why the driver answered a call for `station` without an exchange: "station
// off" ("Ctrl" is 1), "link suspended" ("SCtrl" is 1), else "back-off".
std::string SkipReason(Link& link, uint8_t station);

// Sends the user-defined command with up to seven data bytes and returns the
// answer area ("UDCD", 256 bytes). false when the command failed.
// `why` tells a failed command's reason from what the port saw.
bool SendUserCommand(Link& link, uint8_t station, const std::vector<uint8_t>& data, std::vector<uint8_t>& answer,
                     Diagnosis& why);

} // namespace mbhost
