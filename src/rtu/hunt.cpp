// The hunt for the answering station's byte.
#include "rtu/hunt.h"

#include "platform/platform.h"
#include "status_block/status_block.h"

#include <cstdint>
#include <limits>

namespace {

constexpr int32_t kHuntWindowMs = 10;
// The same window as line time, on the tick clock: 10 ms plus 20 %, and one
// period of a coarse tick (Windows counts in steps of about 16 ms), so that
// a burst of foreign bytes is never cut short by the clock's grain.
constexpr uint32_t kHuntLineMs = 12 + 16;

} // namespace

// Characters of 10 bits that fit into the window, plus 20 %. The reciprocal of
// the baud rate is rounded to single precision on purpose: 7500 baud gives 8.
// Every step is stored through a volatile so that an x87 build rounds it to
// its own type as an SSE build does, rather than carrying extended precision.
int32_t RTU_FirstByteTries(int32_t windowMs, int32_t baud)
{
    if (baud == 0) {
        return 0;
    }
    volatile float perBaud = static_cast<float>(1.0 / static_cast<double>(baud));
    volatile double step = static_cast<double>(perBaud) * 10.0;
    step = step * 1000.0; // ms per character
    step = static_cast<double>(windowMs) / step;
    step = step * 1.2;
    const double tries = step;
    // Truncation toward zero, kept within int32 for windows no caller uses.
    if (tries >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (tries <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(tries);
}

// Accepts the station byte as any one of the first tries bytes that arrive,
// and while they come within the window of line time from the first foreign
// byte: a line with a foreign byte now and then ends the hunt at its second
// one, rather than after tries port timeouts.
int32_t RTU_HuntStationByte(DriverRecord* record, StatusBlock* status, PortObject* port, uint8_t* out, uint8_t station)
{
    // The count is kept per baud rate: a zeroed block holds the right one for 0.
    const uint32_t baud = record->Conn.BaudRate;
    if (status->HuntBaud != baud) {
        status->HuntBaud = baud;
        status->HuntTries = RTU_FirstByteTries(kHuntWindowMs, static_cast<int32_t>(baud));
    }
    int32_t tries = status->HuntTries;
    uint32_t firstForeign = 0;
    bool foreign = false;
    while (tries > 0) {
        uint8_t byte = 0;
        const int32_t got = port->Read(port, &record->Conn, &byte, 1);
        if (got <= 0) {
            ErrCnt_Add(status, EchoReadFail);
            return 0;
        }
        if (got == 1 && byte == station) {
            out[0] = byte;
            return 1;
        }
        const uint32_t now = platform::GetTickCount();
        if (!foreign) {
            foreign = true;
            firstForeign = now;
        } else if (now - firstForeign > kHuntLineMs) {
            return 0;
        }
        --tries;
    }
    return 0;
}
