#include "rtu/frame_reader.h"

#include "frame/frame.h"
#include "frame/function_codes.h"
#include "platform/platform.h"
#include "rtu/crc.h"
#include "status_block/status_block.h"

#include <cstring>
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
int32_t RTU_HuntStationByte(DriverRecord* record, StatusBlock* status, PortObject* port, uint8_t* out, uint8_t station,
                            bool counted)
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
            if (counted) {
                ErrCnt_Add(status, EchoReadFail);
            }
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

namespace {

// Behind a hunted station byte, read first: as much as a refusal holds, so
// that a refusal is seen without waiting for a longer answer.
constexpr int32_t kBehindStation = fc::kExceptionLength - 1 + kCrcSize;
static_assert(1 + kBehindStation >= fc::kLengthHead, "the head tells the length");

int32_t Read(const FrameSource& s, uint8_t* bytes, int32_t length)
{
    return s.port->Read(s.port, s.conn, bytes, length);
}

// A head cut short: how many of its bytes came.
FrameRead Cut(int32_t got, int32_t before)
{
    if (got == 0) {
        return {before == 0 ? Heard::Nothing : Heard::LoneByte, 0, before};
    }
    if (got < 0) {
        return {before == 0 ? Heard::Nothing : Heard::Broken, 0, before};
    }
    return {Heard::Short, 0, before + got};
}

// The head is in (headLength bytes from the station byte on): the rest of
// the frame by the length it announces, then its CRC.
// The frame's bytes up to length without CRC, behind the `have` already read.
FrameRead ReadTo(const FrameSource& s, uint8_t* frame, int32_t have, int32_t length)
{
    const int32_t whole = length + kCrcSize;
    if (whole > have) {
        const int32_t want = whole - have;
        const int32_t more = Read(s, frame + have, want);
        if (more != want) {
            return {Heard::Short, 0, have + (more > 0 && more < want ? more : 0)};
        }
    }
    if (RTU_CheckCRC(frame, length) != 1 || frame[0] != s.station) {
        return {Heard::Corrupt, length, whole};
    }
    return {Heard::Whole, length, whole};
}

// The head is in (headLength bytes from the station byte on): the rest of
// the frame by the length it announces. A frame shorter than expected whose
// CRC fails there may be the expected one: it is read on to its length, so
// that only a frame of the full expected length is a bad answer.
FrameRead ReadRest(const FrameSource& s, const Ledger& ledger, int32_t expected, uint8_t* frame, int32_t headLength,
                   bool headTellsLength)
{
    const int32_t length = headTellsLength ? Ledger_FrameLength(ledger, frame, headLength, expected) : expected;
    if (length < 2) { // not even a station and a function
        return {Heard::Corrupt, length, headLength};
    }
    const FrameRead r = ReadTo(s, frame, headLength, length);
    if (r.heard == Heard::Corrupt && length < expected) {
        return ReadTo(s, frame, r.bytes, expected);
    }
    return r;
}

} // namespace

FrameRead RTU_ReadFrame(const FrameSource& s, const Ledger& ledger, int32_t expected, uint8_t* frame)
{
    if (!s.hunt) {
        const int32_t got = Read(s, frame, fc::kLengthHead);
        if (got != fc::kLengthHead) {
            return Cut(got > fc::kLengthHead ? 0 : got, 0);
        }
        return ReadRest(s, ledger, expected, frame, fc::kLengthHead, true);
    }
    if (RTU_HuntStationByte(s.record, s.status, s.port, frame, s.station, s.counted) == 0) {
        return {Heard::Nothing, 0, 0};
    }
    // Behind the station byte, CRC included; an answer shorter than a
    // refusal is read whole at once.
    const int32_t rest = expected + 1;
    const int32_t head = rest < kBehindStation ? rest : kBehindStation;
    const int32_t got = Read(s, frame + 1, head);
    if (got > head) {
        return {Heard::Short, 0, 1}; // more than asked breaks the port's contract: nothing usable came
    }
    if (got != head) {
        return Cut(got, 1);
    }
    return ReadRest(s, ledger, expected, frame, 1 + head, head == kBehindStation);
}

bool RTU_IsReadBack(const FrameSource& s, uint8_t* frame, int32_t bytes, const uint8_t* sent, int32_t sentLength)
{
    // Every answer begins with station and function: what is missing is read
    // only behind a head that is the request's.
    const int32_t compared = bytes < sentLength ? bytes : sentLength;
    if (compared < sentLength && compared < 1 + kBehindStation) {
        return false;
    }
    if (std::memcmp(frame, sent, static_cast<size_t>(compared)) != 0) {
        return false;
    }
    if (bytes < sentLength) {
        const int32_t want = sentLength - bytes;
        if (Read(s, frame + bytes, want) != want) {
            return false;
        }
    }
    return std::memcmp(frame, sent, static_cast<size_t>(sentLength)) == 0;
}

bool RTU_ReadBackEcho(const FrameSource& s, const uint8_t* sent, int32_t sentLength)
{
    // All of it is read, so that no part of the echo is left for the hunt;
    // only what came is compared.
    uint8_t echo[kFrameBufferSize];
    bool same = true;
    int32_t got = 0;
    while (got < sentLength) {
        const int32_t n = Read(s, echo + got, sentLength - got);
        if (n <= 0 || n > sentLength - got) {
            return false;
        }
        same = same && std::memcmp(echo + got, sent + got, static_cast<size_t>(n)) == 0;
        got += n;
    }
    return same;
}
