// Why a read/write call failed, told from what the host's port saw during it
// (PortActivity): the last frame sent and the bytes that came back after it.
// Nothing here times anything: "no answer" means no byte after the request.
#pragma once

#include "host/host_port.h"

#include <cstdint>
#include <string>

namespace mbhost {

struct Diagnosis {
    // A word for scripts: refused, write_failed, no_answer, text, echo,
    // other_station, short_answer, exception, wrong_function, crc_error,
    // bad_answer.
    std::string kind;
    std::string text; // for people: "exception 02 (illegal data address)"
    std::string hint; // what to change, or empty
    // Bytes of the request went out: false for a call that failed before
    // the wire (refused, not connected, a port that sent nothing), which a
    // run's summary counts apart from the requests lost.
    bool wire = false;
};

// `timeoutMs` is the port's Read timeout, named in "no answer within ...".
Diagnosis Diagnose(const PortActivity& activity, int32_t timeoutMs);

// The CRC-16/MODBUS of `bytes`, low byte first on the wire.
uint16_t ModbusCrc(const uint8_t* bytes, std::size_t length);

} // namespace mbhost
