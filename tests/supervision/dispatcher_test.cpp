// PLC_ReadWrite: which calls reach the port at all, the exchange bracket and
// the pauses around it.
#include "supervision/dispatcher.h"
#include "support/fake_platform/fake_platform.h"
#include "support/test_record.h"

#include "fake_station.h"
#include "supervision_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using test::Bytes;
using test::PortEvent;
using test::ReadWrite;
using test::Regs;
using test::TestRecord;

std::vector<uint32_t>& Sleeps()
{
    return platform::fake::Get().sleeps;
}

// A record whose station 1 answers every request.
struct Answered {
    Answered() { station.AttachTo(r.port); }
    TestRecord r;
    test::FakeStation station{1};
};

// --- refusals before anything else -------------------------------------------

struct Refusal {
    const char* what;
    // Each row breaks one thing only: one of the flags, or the address. The address is given in
    // the two halves that PLC_ReadWrite takes, so a row can also hold a value that is no address.
    bool nullRecord;
    bool uninitialised;
    bool nullValues;
    uint32_t low;
    uint32_t high;
};

std::ostream& operator<<(std::ostream& os, const Refusal& c)
{
    return os << c.what;
}

class Refusals : public ::testing::TestWithParam<Refusal> { };

TEST_P(Refusals, FailWithoutTouchingThePortInEveryDirection)
{
    const Refusal& c = GetParam();
    TestRecord r;
    if (c.uninitialised) {
        r->Initialized = 0;
    }
    uint16_t values[4] = {};
    for (int32_t direction : {0, 1, 2}) {
        EXPECT_EQ(PLC_ReadWrite(c.nullRecord ? nullptr : r.Get(), c.low, c.high, direction,
                                c.nullValues ? nullptr : values, 4, 0),
                  0)
            << c.what << ", direction " << direction;
    }
    EXPECT_TRUE(r.port.events.empty()) << c.what;
}

const uint32_t kLow = static_cast<uint32_t>(Regs(1, 0));

INSTANTIATE_TEST_SUITE_P(Calls, Refusals,
                         ::testing::Values(Refusal{"null record", true, false, false, kLow, 0},
                                           Refusal{"uninitialised record", false, true, false, kLow, 0},
                                           Refusal{"null buffer", false, false, true, kLow, 0},
                                           Refusal{"invalid address", false, false, false, 0xFFFFFFFF, 0xFFFFFFFF}));

TEST(Dispatcher, LowHalfAllOnesAloneIsAnAddress)
{
    // Station 255, data type 0xFF, area 255: one fault bit, bit 7 of the last byte.
    TestRecord r;
    r->StationFaultBits[31] = 0x80;
    // Starts at 7, so the 1 expected below can only come from the call, which opens the bracket
    // even though it sends no request.
    uint16_t value = 7;
    EXPECT_EQ(PLC_ReadWrite(r.Get(), 0xFFFFFFFF, 5, 0, &value, 1, 0), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(r.port.BracketFlags(), (std::vector<int32_t>{1, 0}));
}

TEST(Dispatcher, NoStatusBlockFailsBeforeThePort)
{
    TestRecord r;
    // Kept aside and put back at the end, so that the record is whole again when it is destroyed.
    // The checks in between are EXPECTs, which do not leave the test early.
    StatusBlock* block = r->Status;
    r->Status = nullptr;
    uint16_t values[2] = {};
    EXPECT_EQ(ReadWrite(r.Get(), Regs(1, 0), 0, values, 2), 0);
    EXPECT_EQ(ReadWrite(r.Get(), test::Internal(AREA_LAMP, 1), 0, values, 2), 0);
    EXPECT_TRUE(r.port.events.empty());
    r->Status = block;
}

// A port without one of its operations: 0 before any of them is called, the
// fault bits (answered inside the bracket) included.
TEST(Dispatcher, IncompletePortFailsBeforeAnyOperation)
{
    for (const test::PortGap& gap : test::PortGaps()) {
        for (const uint64_t packed : {Regs(1, 0), Regs(1, 0, AREA_STATION_BITS)}) {
            for (const int32_t direction : {RW_READ, RW_WRITE}) {
                SCOPED_TRACE(std::string(gap.what) + ", area " + std::to_string((packed >> 16) & 0xFF) +
                             ", direction " + std::to_string(direction));
                TestRecord r;
                // An answer to the two-register read is ready before the gap is made, so the 0
                // can't be put down to a silent line.
                r.port.QueueFrame({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02});
                gap.make(r.Get());
                uint16_t values[2] = {};
                EXPECT_EQ(ReadWrite(r.Get(), packed, direction, values, 2), 0);
                EXPECT_TRUE(r.port.events.empty());
            }
        }
    }
}

// --- internal registers come first -------------------------------------------

TEST(Dispatcher, CtrlWriteReachesAStationSwitchedOffAndInBackoff)
{
    TestRecord r;
    platform::fake::Get().tick = 1000;
    StatusBlock& s = r.Status();
    s.Ctrl[5] = 1;
    s.Lamp[5] = 1;
    s.Backoff[5] = 1;
    s.RsItMs[5] = 60000;
    // Only 100 of the 60000 ms have passed, so the back-off still holds, and Ctrl 1 would skip the
    // exchange as well. If the write came after those tests, a station could not be switched on
    // again through this call.
    s.OfflineTick[5] = 900;
    uint16_t on = 0;
    EXPECT_EQ(ReadWrite(r.Get(), test::Internal(AREA_CTRL, 5), 1, &on, 1), 1);
    EXPECT_EQ(s.Ctrl[5], 0);
    EXPECT_EQ(s.Lamp[5], 0);
    EXPECT_EQ(s.Backoff[5], 1); // the back-off test was never reached
    EXPECT_TRUE(r.port.events.empty());
}

TEST(Dispatcher, Area150IsAcceptedAndChangesNothing)
{
    TestRecord r;
    std::vector<uint8_t> before(sizeof(StatusBlock));
    std::memcpy(before.data(), r->Status, sizeof(StatusBlock));
    for (int32_t direction : {0, 1}) {
        uint16_t values[3] = {11, 22, 33};
        EXPECT_EQ(ReadWrite(r.Get(), test::Internal(150, 2), direction, values, 3), 1);
        EXPECT_EQ(values[0], 11);
        EXPECT_EQ(values[2], 33);
    }
    EXPECT_EQ(std::memcmp(before.data(), r->Status, sizeof(StatusBlock)), 0);
    EXPECT_TRUE(r.port.events.empty());
}

// Direction 2 is no internal-register call: it runs through the supervision
// and fails inside the bracket, unless the station is switched off.
TEST(Dispatcher, DirectionTwo)
{
    for (uint8_t area : {static_cast<uint8_t>(AREA_HOLDING_REGS), static_cast<uint8_t>(AREA_CTRL)}) {
        TestRecord r;
        uint16_t values[2] = {};
        // The switched-off call comes first because it leaves no events behind, so the counts
        // further down belong to the second call alone.
        r.Status().Ctrl[3] = 1;
        EXPECT_EQ(ReadWrite(r.Get(), Regs(3, 0, area), 2, values, 2), 1) << int(area);
        EXPECT_TRUE(r.port.events.empty());

        r.Status().Ctrl[3] = 0;
        // Even AREA_CTRL gets this far, since the internal registers take only directions 0 and 1.
        // The pre-exchange step and the bracket run, but no request is sent.
        EXPECT_EQ(ReadWrite(r.Get(), Regs(3, 0, area), 2, values, 2), 0) << int(area);
        EXPECT_EQ(r.port.Count(PortEvent::PreExchange), 1);
        EXPECT_EQ(r.port.BracketFlags(), (std::vector<int32_t>{1, 0}));
        EXPECT_EQ(r.port.Count(PortEvent::Write), 0);
    }
}

// --- switch and suspension ---------------------------------------------------

struct SwitchCase {
    uint8_t ctrl;
    // ctrl belongs to one station, sctrl to the whole status block; either of them at 1 is enough
    // to skip the exchange.
    uint16_t sctrl;
    bool exchanged;
};

std::ostream& operator<<(std::ostream& os, const SwitchCase& c)
{
    return os << "Ctrl " << int(c.ctrl) << ", SCtrl " << c.sctrl;
}

class Switches : public ::testing::TestWithParam<SwitchCase> { };

TEST_P(Switches, OnlyTheValueOneSkipsTheExchange)
{
    Answered a;
    a.r.Status().Ctrl[1] = GetParam().ctrl;
    a.r.Status().SCtrl = GetParam().sctrl;
    uint16_t value = 0;
    // A skipped call returns 1 as well, so the result can't tell the cases apart and the port's
    // events have to.
    EXPECT_EQ(ReadWrite(a.r.Get(), Regs(1, 0), 0, &value, 1), 1);
    EXPECT_EQ(a.r.port.Count(PortEvent::Write), GetParam().exchanged ? 1 : 0);
    EXPECT_EQ(a.r.port.BracketFlags().size(), GetParam().exchanged ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, Switches,
                         ::testing::Values(SwitchCase{0, 0, true}, SwitchCase{1, 0, false}, SwitchCase{2, 0, true},
                                           SwitchCase{255, 0, true}, SwitchCase{0, 1, false}, SwitchCase{0, 2, true}));

// --- back-off ----------------------------------------------------------------

struct BackoffCase {
    const char* what;
    uint32_t rsItMs;
    uint32_t offlineTick;
    uint32_t now;
    bool exchanged;
    uint8_t backoffAfter;
};

std::ostream& operator<<(std::ostream& os, const BackoffCase& c)
{
    return os << c.what;
}

class Backoff : public ::testing::TestWithParam<BackoffCase> { };

TEST_P(Backoff, EndsWhenTheIntervalHasPassed)
{
    const BackoffCase& c = GetParam();
    Answered a;
    StatusBlock& s = a.r.Status();
    s.Backoff[1] = 1;
    s.RsItMs[1] = c.rsItMs;
    s.OfflineTick[1] = c.offlineTick;
    platform::fake::Get().tick = c.now;
    uint16_t value = 0;
    EXPECT_EQ(ReadWrite(a.r.Get(), Regs(1, 0), 0, &value, 1), 1) << c.what;
    EXPECT_EQ(a.r.port.Count(PortEvent::Write), c.exchanged ? 1 : 0) << c.what;
    EXPECT_EQ(s.Backoff[1], c.backoffAfter) << c.what;
}

// At 15000 - 10000 = 5000 the interval counts as passed, at 4999 not yet. For the wrapped tick the
// difference modulo 2^32 is 0x1100, or 4352 ms, which is under 5000, yet the exchange is expected:
// a clock lower than OfflineTick ends the back-off by itself. With an interval of 0 the exchange
// runs but the flag stays 1.
INSTANTIATE_TEST_SUITE_P(Ticks, Backoff,
                         ::testing::Values(BackoffCase{"4000 ms of 5000", 5000, 10000, 14000, false, 1},
                                           BackoffCase{"4999 ms of 5000", 5000, 10000, 14999, false, 1},
                                           BackoffCase{"5000 ms of 5000", 5000, 10000, 15000, true, 0},
                                           BackoffCase{"tick wrapped since", 5000, 0xFFFFF000u, 0x100, true, 0},
                                           BackoffCase{"no interval", 0, 10000, 10001, true, 1}));

// --- back-off of a station that answers nothing ("RsCnt") --------------------

// Stations 1 and 2 on one port, holding 0x1111 and 0x2222 in register 0.
struct TwoStations {
    TwoStations()
    {
        one.regs[0] = 0x1111;
        two.regs[0] = 0x2222;
        one.AttachTo(r.port);
        // Attaching the second station replaces the handler in onWrite, so the first one is copied
        // out before that. Both copies live on in the new handler, which hands each request to
        // both stations, as on a shared line.
        auto first = r.port.onWrite;
        two.AttachTo(r.port);
        auto second = r.port.onWrite;
        r.port.onWrite = [first, second](test::FakePort& p, const Bytes& request) {
            first(p, request);
            second(p, request);
        };
    }
    // Sets a per-station register of stations 1 and 2 as the host does.
    void SetBoth(uint8_t area, uint16_t value)
    {
        // Two values starting at station 1 reach stations 1 and 2, because consecutive elements go
        // to consecutive stations. A failed ASSERT leaves only this method, not the test that
        // called it.
        uint16_t values[2] = {value, value};
        ASSERT_EQ(ReadWrite(r.Get(), test::Internal(area, 1), 1, values, 2), 1);
    }
    // No retries, so one silent call is one request on the port; the send counts in the steps rely
    // on this.
    TestRecord r{Retries(0)};
    test::FakeStation one{1};
    test::FakeStation two{2};

private:
    static test::RecordOptions Retries(int32_t n)
    {
        test::RecordOptions o;
        o.retryCount = n;
        return o;
    }
};

struct PollStep {
    const char* what;
    uint8_t station;
    int32_t sinceOffline; // >= 0: the clock is set this long after station 1 went offline
    bool oneAnswers;
    int32_t result;
    int sends;
    uint16_t value; // read on success; kNotRead when the call skipped the exchange
    uint8_t backoffAfter;
};

constexpr uint16_t kNotRead = 0xEEEE;

// The steps share one bus and each starts from what the one before left, so their order matters.
// Station 2's answer between the two silences does not reset station 1's count. A failed probe
// needs no second silence: the station is offline again at once, and the interval starts anew.
const PollStep kSilentStationSteps[] = {
    {"first silence", 1, -1, false, 0, 1, kNotRead, 0},
    {"the other station", 2, -1, false, 1, 1, 0x2222, 0},
    {"second silence: offline", 1, -1, false, 0, 1, kNotRead, 1},
    {"skipped", 1, -1, false, 1, 0, kNotRead, 1},
    {"the other station goes on", 2, -1, false, 1, 1, 0x2222, 0},
    {"still skipped just before the interval ends", 1, 4999, false, 1, 0, kNotRead, 1},
    {"one probe when it ends, silent: offline again", 1, 5000, false, 0, 1, kNotRead, 1},
    {"skipped after the failed probe", 1, 0, true, 1, 0, kNotRead, 1},
    {"back, but the new interval runs", 1, 4999, true, 1, 0, kNotRead, 1},
    // The station owes the answers of the silent calls: the settling read goes
    // first (after a silence, each call sent only that), then the request.
    {"the next probe brings its value", 1, 5000, true, 1, 2, 0x1111, 0},
    {"and it stays on", 1, -1, true, 1, 1, 0x1111, 0},
};

TEST(Dispatcher, StationSilentRsCntTimesInARowIsSkippedForRsItThenProbed)
{
    TwoStations bus;
    bus.SetBoth(AREA_RSIT, 5);
    bus.SetBoth(AREA_RSCNT, 2);
    StatusBlock& s = bus.r.Status();
    for (const PollStep& step : kSilentStationSteps) {
        SCOPED_TRACE(step.what);
        if (step.sinceOffline >= 0) {
            // OfflineTick is read afresh in each step because a failed probe moves it; a tick
            // worked out beforehand would no longer fit.
            platform::fake::Get().tick = s.OfflineTick[1] + static_cast<uint32_t>(step.sinceOffline);
        }
        bus.one.answersLeft = step.oneAnswers ? -1 : 0;
        const int writesBefore = bus.r.port.Count(PortEvent::Write);
        uint16_t value = kNotRead;
        EXPECT_EQ(ReadWrite(bus.r.Get(), Regs(step.station, 0), 0, &value, 1), step.result);
        EXPECT_EQ(bus.r.port.Count(PortEvent::Write) - writesBefore, step.sends);
        // A skipped call returns 1 and leaves the buffer as it was, so a result of 1 does not mean
        // that the value is fresh.
        EXPECT_EQ(value, step.value);
        EXPECT_EQ(s.Backoff[step.station], step.backoffAfter);
        EXPECT_EQ(s.Backoff[2], 0);
    }
}

// Without "RsCnt" a station that answers nothing is asked every time, as
// before, whatever its "RsIt".
TEST(Dispatcher, WithoutRsCntASilentStationIsAskedEveryTime)
{
    TwoStations bus;
    bus.SetBoth(AREA_RSIT, 5);
    bus.one.answersLeft = 0;
    for (int i = 0; i < 5; ++i) {
        uint16_t value = kNotRead;
        EXPECT_EQ(ReadWrite(bus.r.Get(), Regs(1, 0), 0, &value, 1), 0);
    }
    EXPECT_EQ(bus.r.port.Count(PortEvent::Write), 5);
    EXPECT_EQ(bus.r.Status().Backoff[1], 0);
    // The silent run is not even counted while RsCnt is unset, and an interval in RsIt alone does
    // not put the station in back-off.
    EXPECT_EQ(bus.r.Status().SilentRun[1], 0);
}

// --- empty runs and odd pair runs --------------------------------------------

TEST(Dispatcher, EmptyRunNeedsNoBracket)
{
    TestRecord r;
    uint16_t value = 0;
    for (int32_t count : {0, -1}) {
        for (int32_t direction : {0, 1}) {
            // Zero and negative counts succeed as runs with nothing to do, before any port event.
            // An odd count on pairs, tested below, still gets its bracket.
            EXPECT_EQ(ReadWrite(r.Get(), Regs(1, 0), direction, &value, count), 1);
        }
    }
    EXPECT_TRUE(r.port.events.empty());
}

TEST(Dispatcher, OddCountOnPairsOpensAndClosesTheBracketOnly)
{
    TestRecord r;
    // IoDelay[0] is what a station other than 0 waits before its first request. It is set here so
    // that such a pause would show, and none is expected: the odd count ends the run before it.
    r.Status().IoDelay[0] = 50;
    uint16_t values[3] = {1, 2, 3};
    for (int32_t direction : {0, 1}) {
        EXPECT_EQ(ReadWrite(r.Get(), Regs(7, 0, AREA_REG_PAIRS), direction, values, 3), 1);
    }
    EXPECT_EQ(r.port.BracketFlags(), (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(r.port.Count(PortEvent::Write), 0);
    EXPECT_TRUE(Sleeps().empty());
    EXPECT_EQ(values[0], 1);
}

// --- the pre-exchange pause --------------------------------------------------

TEST(Dispatcher, StationsOtherThanTheReferencePauseFirst)
{
    for (uint8_t station : {7, 0}) {
        TestRecord r;
        test::FakeStation device(station);
        device.AttachTo(r.port);
        r.Status().IoDelay[0] = 50;
        // The optional keeps "no request was sent" apart from "no sleep before the first request",
        // which is an empty list.
        std::optional<std::vector<uint32_t>> sleepsAtFirstWrite;
        // The station's own handler is saved and called from the new one, so that the request is
        // still answered once the sleeps are noted.
        auto answer = r.port.onWrite;
        r.port.onWrite = [&](test::FakePort& p, const Bytes& b) {
            if (!sleepsAtFirstWrite) {
                sleepsAtFirstWrite = Sleeps();
            }
            answer(p, b);
        };
        uint16_t values[2] = {};
        EXPECT_EQ(ReadWrite(r.Get(), Regs(station, 0), 0, values, 2), 1);
        // Station 0 is the reference: no pause before, but IoDelay[0] is also
        // its own pause after each chunk.
        ASSERT_TRUE(sleepsAtFirstWrite.has_value());
        EXPECT_EQ(*sleepsAtFirstWrite, station == 7 ? std::vector<uint32_t>{50} : std::vector<uint32_t>{})
            << int(station);
        // Both stations end with a single sleep of 50, so only the snapshot above shows whether it
        // came before or after the request. Station 7 has no delay of its own that would add a
        // second. The list has to start empty in each pass.
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>{50}) << int(station);
    }
}

// --- the station fault bits --------------------------------------------------

TEST(Dispatcher, Area255ReadsAndWritesTheFaultBitsWithoutARequest)
{
    TestRecord r;
    // Gives station 6 a pause after each chunk, so the empty list of sleeps below shows that no
    // chunk was run.
    r.Status().IoDelay[6] = 10;
    r->StationFaultBits[0] = 0x40; // station 6
    r->StationFaultBits[1] = 0x01; // station 8
    uint16_t values[4] = {9, 9, 9, 9};
    const uint64_t at6 = PackedAddress_Make(6, DATA_TYPE_WORD, AREA_STATION_BITS, 255, 0);
    EXPECT_EQ(ReadWrite(r.Get(), at6, 0, values, 4), 1);
    EXPECT_EQ(std::vector<uint16_t>(values, values + 4), (std::vector<uint16_t>{1, 0, 1, 0}));

    // A nonzero value sets the bit: the 2 sets station 7 (byte 0, 0x80), the 1 sets station 9
    // (byte 1, 0x02), and the zeros clear stations 6 and 8.
    uint16_t set[4] = {0, 2, 0, 1};
    EXPECT_EQ(ReadWrite(r.Get(), at6, 1, set, 4), 1);
    EXPECT_EQ(r->StationFaultBits[0], 0x80);
    EXPECT_EQ(r->StationFaultBits[1], 0x02);

    EXPECT_EQ(r.port.BracketFlags(), (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(r.port.Count(PortEvent::Write), 0);
    EXPECT_TRUE(Sleeps().empty()); // no chunk, no station pause
}

TEST(Dispatcher, Area255RunsStopAtStation255)
{
    TestRecord r;
    std::memset(r->StationFaultBits, 0xFF, sizeof(r->StationFaultBits));
    uint16_t values[4] = {9, 9, 9, 9};
    const uint64_t at254 = PackedAddress_Make(254, DATA_TYPE_WORD, AREA_STATION_BITS, 255, 0);
    EXPECT_EQ(ReadWrite(r.Get(), at254, 0, values, 4), 1);
    // Only stations 254 and 255 are left from here, so two elements are filled, the others keep
    // their 9, and the call still returns 1.
    EXPECT_EQ(std::vector<uint16_t>(values, values + 4), (std::vector<uint16_t>{1, 1, 9, 9}));

    uint16_t clear[4] = {0, 0, 0, 0};
    EXPECT_EQ(ReadWrite(r.Get(), at254, 1, clear, 4), 1);
    // Clearing stations 254 and 255 takes bits 6 and 7 out of the last byte, so 0xFF becomes 0x3F;
    // the byte before it is unchanged.
    EXPECT_EQ(r->StationFaultBits[31], 0x3F);
    EXPECT_EQ(r->StationFaultBits[30], 0xFF);
}

} // namespace
