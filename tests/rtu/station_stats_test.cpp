// The station's own counters ("StTx", "StFail", "StLastMs") as the engine
// keeps them: every send attempt, every failed transaction and the time of
// the last attempt whose request went out, for the station it talks to and
// no other; wrapping as the link's counters do.
#include "exchange.h"
#include "frame/frame.h"
#include "rtu/transact.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

using namespace rtutest;
using platform::fake::Get;

constexpr uint32_t kWireMs = 3;            // the clock moves this much during each accepted Write
constexpr uint16_t kLastMsBefore = 0x4321; // what StLastMs holds before a call that sends nothing

struct Outcome {
    const char* name;
    int32_t retryCount;
    int32_t writeLimit; // negative: the Write takes everything
    std::vector<Step> script;
    uint16_t sends;
    bool ok;
    uint16_t lastMs;
};

void PrintTo(const Outcome& c, std::ostream* os)
{
    *os << c.name;
}

Bytes Short()
{
    Bytes b = GoodAnswer();
    b.resize(4);
    return b;
}

Bytes BadCrc()
{
    Bytes b = GoodAnswer();
    b.back() ^= 0x01;
    return b;
}

const Outcome kOutcomes[] = {
    {"a valid answer", 3, -1, {Arrive(GoodAnswer())}, 1, true, kWireMs},
    {"the Write falls short", 3, 7, {}, 1, false, kLastMsBefore},
    {"no station byte", 3, -1, {ReadResult(0)}, 1, false, kWireMs + 20},
    {"nothing behind the station byte", 1, -1, {Arrive({0x01}), ReadResult(0)}, 1, false, kWireMs},
    {"short answers to every send", 3, -1, {Arrive(Short()), Arrive(Short()), Arrive(Short())}, 3, false, kWireMs},
    {"a short answer, then a valid one", 3, -1, {Arrive(Short()), Arrive(GoodAnswer())}, 2, true, kWireMs},
    {"two bad CRCs", 3, -1, {Arrive(BadCrc()), Arrive(BadCrc())}, 2, false, kWireMs},
    {"an exception answer", 3, -1, {Arrive(test::WithCrc({0x01, 0x83, 0x02}))}, 1, false, kWireMs},
};

class StationCounters : public ::testing::TestWithParam<Outcome> { };

// The station's counters move as the link's TxCount and LastAnswerMs do,
// and StFail by one for a failed call.
TEST_P(StationCounters, CountEachOutcome)
{
    const Outcome& c = GetParam();
    test::RecordOptions options;
    options.retryCount = c.retryCount;
    test::TestRecord r(options);
    Get().tick = 1000;
    r.port.onWrite = [](test::FakePort&, const Bytes&) { Get().tick += kWireMs; };
    r.port.writeLimit = c.writeLimit;
    Queue(r.port, c.script);
    StatusBlock& s = r.Status();
    s.StLastMs[1] = kLastMsBefore;
    s.ErrCnt[LastAnswerMs] = kLastMsBefore;

    FrameBuffer frame{};
    std::memcpy(frame, kRequest.data(), kRequest.size());
    EXPECT_EQ(RTU_Transact(r.Get(), frame, static_cast<int32_t>(kRequest.size()), frame, kAnswerLength, 1),
              c.ok ? 1 : 0);

    EXPECT_EQ(r.port.Writes().size(), c.sends);
    EXPECT_EQ(s.StTx[1], c.sends);
    EXPECT_EQ(s.StTx[1], s.ErrCnt[TxCount]);
    EXPECT_EQ(s.StFail[1], c.ok ? 0 : 1);
    EXPECT_EQ(s.StLastMs[1], c.lastMs);
    EXPECT_EQ(s.StLastMs[1], s.ErrCnt[LastAnswerMs]);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, StationCounters, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& info) {
                             return "case" + std::to_string(info.index);
                         });

std::vector<uint16_t> Entries(const uint16_t (&entries)[kStationEntries])
{
    return std::vector<uint16_t>(entries, entries + kStationEntries);
}

int32_t Read(test::TestRecord& r, uint8_t station)
{
    FrameBuffer frame{};
    const Bytes request{station, 0x03, 0x00, 0x00, 0x00, 0x01};
    std::memcpy(frame, request.data(), request.size());
    return RTU_Transact(r.Get(), frame, static_cast<int32_t>(request.size()), frame, kAnswerLength, station);
}

TEST(StationCounters, TwoStationsAreKeptApart)
{
    test::TestRecord r;
    Get().tick = 1000;
    r.port.onWrite = [](test::FakePort& port, const Bytes& written) {
        Get().tick += written[0] == 7 ? 12 : 5;
        if (written[0] == 7) { // station 7 answers, station 9 is silent
            port.QueueFrame({0x07, 0x03, 0x02, 0x00, 0x01});
        }
    };
    EXPECT_EQ(Read(r, 7), 1);
    EXPECT_EQ(Read(r, 9), 0);
    EXPECT_EQ(Read(r, 7), 1);
    EXPECT_EQ(Read(r, 9), 0);
    EXPECT_EQ(Read(r, 9), 0);

    std::vector<uint16_t> tx(kStationEntries, 0);
    std::vector<uint16_t> fail(kStationEntries, 0);
    std::vector<uint16_t> lastMs(kStationEntries, 0);
    tx[7] = 2;
    tx[9] = 3;
    fail[9] = 3;
    lastMs[7] = 12;
    lastMs[9] = 5 + 20; // the pause after the hunt found nothing
    const StatusBlock& s = r.Status();
    EXPECT_EQ(Entries(s.StTx), tx);
    EXPECT_EQ(Entries(s.StFail), fail);
    EXPECT_EQ(Entries(s.StLastMs), lastMs);
    EXPECT_EQ(s.ErrCnt[TxCount], 5);
    EXPECT_EQ(s.ErrCnt[LastAnswerMs], 25);
}

TEST(StationCounters, WrapAt65535)
{
    test::TestRecord r;
    StatusBlock& s = r.Status();
    s.StTx[9] = 65535;
    s.StFail[9] = 65535;
    Get().tick = 0xFFFFFFF0u; // the attempt's time is taken modulo 65536 across the tick's wrap
    r.port.onWrite = [](test::FakePort&, const Bytes&) { Get().tick += 0x20; };
    EXPECT_EQ(Read(r, 9), 0);
    EXPECT_EQ(s.StTx[9], 0);
    EXPECT_EQ(s.StFail[9], 0);
    EXPECT_EQ(s.StLastMs[9], 0x20 + 20);
}

} // namespace
