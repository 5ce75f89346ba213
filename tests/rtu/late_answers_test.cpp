// Late answers on the model's line (tests/rtu/model), one schedule each: a
// station that answers every request it received, in order and at most
// once, with one request slow or one fault on the wire. Every call that
// reports success must hold what the station sent or did for that call's own
// requests; and the station must be served again once the fault has passed.
#include "bus.h"

#include "host/packed_address.h"
#include "status_block/ledger.h"
#include "status_block/status_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using model::Bus;
using model::BusOptions;
using model::Bytes;
using model::Fault;
using model::Kind;
using model::Scripted;
using model::Tag;

constexpr int64_t kT = 100; // the port timeout

const Tag kReadOne200{"4:200", Kind::ReadRegs, AREA_HOLDING_REGS, 200, 1};
const Tag kReadOne0{"4:0", Kind::ReadRegs, AREA_HOLDING_REGS, 0, 1};
const Tag kReadTwo0{"4:0 2", Kind::ReadRegs, AREA_HOLDING_REGS, 0, 2};
const Tag kReadTwo100{"4:100 2", Kind::ReadRegs, AREA_HOLDING_REGS, 100, 2};
const Tag kReadThree0{"4:0 3", Kind::ReadRegs, AREA_HOLDING_REGS, 0, 3};
const Tag kReadAt512{"4:512", Kind::ReadRegs, AREA_HOLDING_REGS, 512, 1};
const Tag kWriteReg{"4:50 <-", Kind::WriteReg, AREA_HOLDING_REGS, 50, 1};
const Tag kWriteRegs{"4:60 2 <-", Kind::WriteRegs, AREA_HOLDING_REGS, 60, 2};
const Tag kWriteCoils{"0:0 10 <-", Kind::WriteCoils, AREA_COILS, 0, 10};
const Tag kCommand{"udc", Kind::UserCommand, AREA_UDC, 0, 7};

BusOptions Queueing(int64_t timeoutMs = kT)
{
    BusOptions o;
    o.queues = {true};
    o.timeoutMs = timeoutMs;
    return o;
}

// The request the station receives as number n (from 0) gets `slow`; the
// rest are quick.
std::function<Scripted(const Bytes&, uint64_t)> SlowAt(uint64_t n, Scripted slow)
{
    return [n, slow](const Bytes&, uint64_t k) { return k == n ? slow : Scripted{}; };
}

std::string Where(const Tag& tag, int call)
{
    return std::string(tag.name) + ", call " + std::to_string(call);
}

// A station that queues while one request takes 5.5 to 7 port timeouts; the
// host reads three tags in turn, two of them of one shape. Same-shape
// requests stay apart in the ledger, in order: no tag gets another's values.
TEST(LateAnswers, ThreeTagsInTurnAfterOneSlowRequestKeepTheirOwnValues)
{
    for (int64_t slow = 55 * kT / 10; slow <= 7 * kT; slow += kT / 4) {
        SCOPED_TRACE("the second read of 4:0 takes " + std::to_string(slow) + " ms");
        Bus bus(Queueing());
        bus.mix.script = SlowAt(4, Scripted{Fault::Slow, slow});
        int call = 0;
        for (int cycle = 0; cycle < 8; ++cycle) {
            for (const Tag* tag : {&kReadOne200, &kReadTwo0, &kReadTwo100}) {
                const model::Outcome o = bus.Do(*tag, 1);
                EXPECT_TRUE(o.holds) << Where(*tag, ++call);
                EXPECT_TRUE(cycle < 6 || o.result == 1) << "served again: " << Where(*tag, call);
            }
        }
    }
}

// Behind one slow write of 16, reads of one, two and three registers time
// out: the settling read before the next write of 16 can take none of those
// sizes (all owed) and takes a fourth. The write is reported done only once
// the station made it.
TEST(LateAnswers, ASettlingReadNeverTakesAnOwedShape)
{
    for (int64_t slow : {75 * kT / 10, 775 * kT / 100, 8 * kT}) {
        SCOPED_TRACE("the first write takes " + std::to_string(slow) + " ms");
        Bus bus(Queueing());
        bus.mix.script = SlowAt(0, Scripted{Fault::Slow, slow});
        uint16_t value = 1;
        int call = 0;
        for (int cycle = 0; cycle < 6; ++cycle) {
            for (const Tag* tag : {&kWriteRegs, &kReadOne0, &kReadTwo0, &kReadThree0}) {
                const model::Outcome o = bus.Do(*tag, 1, {value, static_cast<uint16_t>(value + 1)});
                value = static_cast<uint16_t>(value + 2);
                EXPECT_TRUE(o.holds) << Where(*tag, ++call);
                EXPECT_TRUE(cycle < 4 || o.result == 1) << "served again: " << Where(*tag, call);
            }
        }
    }
}

// A stray byte equal to the station's address 5 ms after a request, whose
// answer then comes 1.2 to 2 port timeouts late: the attempt ends on the
// lone byte and the request goes again. The first attempt's answer is the
// call's own, and the resend's is owed: no later read takes it.
TEST(LateAnswers, AResendKeepsTheEarlierAttemptOwed)
{
    for (const Bytes& stray : {Bytes{0x01}, Bytes{0x01, 0x01}}) {
        for (int64_t late = 12 * kT / 10; late <= 2 * kT; late += kT / 5) {
            SCOPED_TRACE(std::to_string(stray.size()) + " stray bytes, the answer " + std::to_string(late) +
                         " ms late");
            Bus bus(Queueing());
            bus.mix.script = SlowAt(2, Scripted{Fault::None, late, {}, -1, stray, 5});
            for (int call = 1; call <= 20; ++call) {
                const Tag& tag = call % 2 == 0 ? kReadOne200 : kReadOne0;
                const model::Outcome o = bus.Do(tag, 1);
                EXPECT_TRUE(o.holds) << Where(tag, call);
                EXPECT_TRUE(call < 8 || o.result == 1) << "served again: " << Where(tag, call);
            }
        }
    }
}

// A station that takes a request for illegal, sleeps 500 ms, drops what came
// meanwhile and then refuses it (exception 03), on a port timeout of 300 ms:
// a read of 127 registers, then of 250 in chunks of 125. The refusal is the
// first read's; the chunk that came during the sleep is sent again.
TEST(LateAnswers, ALateRefusalIsTheOlderRequestsAndTheNextReadIsServed)
{
    constexpr int64_t kTimeout = 300;
    Bus bus(Queueing(kTimeout));
    bus.mix.flushMs = 500;
    bus.mix.script = SlowAt(0, Scripted{Fault::LateRefusal});
    std::vector<uint16_t> values(250, 0);
    const uint64_t at0 = PackedAddress_Make(1, DATA_TYPE_WORD, AREA_HOLDING_REGS, PACKED_BIT_NONE, 0);
    EXPECT_EQ(bus.Call(at0, RW_READ, values.data(), 127), 0);
    uint16_t readLen = 125;
    ASSERT_EQ(bus.Call(PackedAddress_Make(1, DATA_TYPE_WORD, AREA_READLEN, PACKED_BIT_NONE, 0), RW_WRITE, &readLen, 1),
              1);
    const int64_t firstWrite = bus.Wire().Writes();
    ASSERT_EQ(bus.Call(at0, RW_READ, values.data(), 250), 1);
    // Each chunk holds the values of the station's answer to it.
    int chunks = 0;
    for (const model::Handled* h : bus.At(1).Since(firstWrite)) {
        if (!h->answerIntact || h->answer[1] != 0x03) {
            continue;
        }
        const int first = h->request[2] << 8 | h->request[3];
        bool same = true;
        for (int k = 0; k < 125; ++k) {
            same = same && values[static_cast<size_t>(first + k)] == (h->answer[3 + 2 * k] << 8 | h->answer[4 + 2 * k]);
        }
        chunks += same ? 1 : 0;
    }
    EXPECT_EQ(chunks, 2);
}

// A station that never answers the settling read (a block that only takes
// writes, silent to reads; a device that knows only 0x6C): after one lost
// answer the request is not held back for good, not even when the host
// calls back to back and the unanswered settling reads fill the ledger. Once
// what it owed has passed the horizon, the request goes out again.
TEST(LateAnswers, AStationSilentToTheSettlingReadIsServedAgainAfterTheHorizon)
{
    struct Case {
        const char* what;
        Tag tag;
        std::vector<uint8_t> silentTo;
    };
    const Case cases[] = {
        {"16 to a block silent to reads", kWriteRegs, {0x03}},
        {"15 to coils silent to reads", kWriteCoils, {0x01}},
        {"0x6C to a device that knows nothing else", kCommand, {0x01, 0x03}},
    };
    for (const Case& c : cases) {
        // Back to back: a held call takes no time on the fake clock, the
        // host's own work between two calls a millisecond.
        for (int64_t gap : {int64_t{1}, 2 * kT}) {
            SCOPED_TRACE(std::string(c.what) + (gap == 1 ? ", polled back to back" : ", polled every 2 T"));
            Bus bus(Queueing());
            bus.mix.script = [&c](const Bytes& request, uint64_t n) {
                for (uint8_t f : c.silentTo) {
                    if (request[1] == f) {
                        return Scripted{Fault::LostRequest};
                    }
                }
                return n == 0 ? Scripted{Fault::LostAnswer} : Scripted{};
            };
            const int64_t horizon = Ledger_HorizonMs(kT);
            const int64_t start = bus.Time().Now();
            int64_t servedAt = -1;
            while (bus.Time().Now() - start < 3 * horizon) {
                const model::Outcome o = bus.Do(c.tag, 1, std::vector<uint16_t>(7, 1));
                EXPECT_TRUE(o.holds);
                if (o.result == 1 && servedAt < 0) {
                    servedAt = bus.Time().Now() - start;
                }
                EXPECT_TRUE(servedAt < 0 || o.result == 1) << "every call once served again";
                bus.Time().AdvanceTo(bus.Time().Now() + gap);
            }
            EXPECT_GE(servedAt, 0);
            EXPECT_LE(servedAt, horizon + 6 * kT) << "within the horizon and a call";
        }
    }
}

// One short answer whose first five bytes equal its request (a read at
// 512 N whose first value is 0, cut short) is no echo: only the whole request
// read back is. Writes of 06 are still taken afterwards.
TEST(LateAnswers, AShortAnswerThatBeginsLikeItsRequestIsNoEcho)
{
    Bus bus(Queueing());
    bus.mix.script = SlowAt(0, Scripted{Fault::None, -1, {0x01, 0x03, 0x02, 0x00, 0x00}, 5});
    EXPECT_TRUE(bus.Do(kReadAt512, 1).holds) << "short, then resent";
    for (int call = 1; call <= 4; ++call) {
        const model::Outcome o = bus.Do(kWriteReg, 1, {static_cast<uint16_t>(0x1111 * call)});
        EXPECT_EQ(o.result, 1) << "call " << call;
        EXPECT_TRUE(o.holds);
    }
    EXPECT_EQ(bus.Status().LinkCnt[EchoSeen], 0);
}

// A dead station on a line with a foreign byte every 60 ms, at 115200 baud
// (138 tries): the hunt ends at the second foreign byte, 60 ms on, not after
// 138 of them; the live station beside it is served in between.
TEST(LateAnswers, TheHuntIsBoundedByLineTimeNotByBytes)
{
    BusOptions o = Queueing();
    o.queues = {true, true};
    o.baud = 115200;
    Bus bus(o);
    bus.mix.script = [](const Bytes& request, uint64_t) {
        return request[0] == 2 ? Scripted{Fault::LostRequest} : Scripted{};
    };
    bus.Wire().Chatter(bus.Time().Now() + 30, 60, 0x00);
    int served = 0;
    for (int call = 1; call <= 20; ++call) {
        const model::Outcome dead = bus.Do(kReadOne0, 2);
        EXPECT_EQ(dead.result, 0);
        EXPECT_LT(dead.tookMs, 2 * kT + 60 + 50) << "call " << call;
        const model::Outcome live = bus.Do(kReadOne0, 1);
        EXPECT_TRUE(live.holds);
        served += live.result;
    }
    EXPECT_GE(served, 15) << "a foreign byte may land inside an answer now and then";
}

// An answer late by 1.5 to 3 port timeouts, and the next request (of its
// shape) answered right behind it. While the late frame comes within the
// next call's wait, that call drops it and waits a whole port timeout for
// its own behind it; once it comes later, the call after it is served.
TEST(LateAnswers, TheAnswerBehindALateFrameIsWaitedFor)
{
    for (int64_t late = 15 * kT / 10; late <= 3 * kT; late += kT / 10) {
        SCOPED_TRACE("the answer " + std::to_string(late) + " ms late");
        Bus bus(Queueing());
        bus.mix.script = SlowAt(2, Scripted{Fault::None, late});
        const Tag* tags[] = {&kReadOne0, &kReadOne200};
        for (int call = 1; call <= 8; ++call) {
            const Tag& tag = *tags[call % 2];
            const model::Outcome o = bus.Do(tag, 1);
            EXPECT_TRUE(o.holds) << Where(tag, call);
            const bool served = call < 3 || call > 4 || (call == 4 && late <= 2 * kT);
            EXPECT_TRUE(!served || o.result == 1) << Where(tag, call);
        }
    }
}

// A dead station: its ledger fills with the answers it owes, and a call goes
// out only as the oldest of them passes the horizon; the first call after it
// wakes up is answered.
TEST(LateAnswers, ADeadStationIsHeldOnlyUntilAnOwedAnswerExpires)
{
    Bus bus(Queueing());
    bool dead = true;
    bus.mix.script = [&dead](const Bytes&, uint64_t) { return dead ? Scripted{Fault::LostRequest} : Scripted{}; };
    const int64_t horizon = Ledger_HorizonMs(kT);
    int64_t lastSend = bus.Time().Now();
    int64_t longestGap = 0;
    while (bus.Time().Now() < 10 * horizon) {
        const int64_t writes = bus.Wire().Writes();
        EXPECT_EQ(bus.Do(kReadOne0, 1).result, 0);
        if (bus.Wire().Writes() != writes) {
            longestGap = std::max(longestGap, bus.Time().Now() - lastSend);
            lastSend = bus.Time().Now();
        }
        bus.Time().AdvanceTo(bus.Time().Now() + 50);
    }
    EXPECT_LE(longestGap, horizon + 3 * kT) << "a send at least once per horizon";
    EXPECT_GT(bus.Status().LinkCnt[Held], 0);
    dead = false;
    int calls = 0;
    while (bus.Do(kReadOne0, 1).result != 1 && ++calls < 100) {
        bus.Time().AdvanceTo(bus.Time().Now() + 50);
    }
    EXPECT_LE(bus.Time().Now() - lastSend, horizon + 3 * kT) << "answered at the next send";
}

} // namespace

namespace {

// One request 25 port timeouts slow, a host that calls back to back: the
// failed calls fill the ledger before the slow answer comes (the engine has
// seen a port timeout of a second once, so the horizon is long). A call that finds it full listens
// instead of sending; the slow answer, heard, makes room, and the station is
// served at once rather than one horizon later.
TEST(LateAnswers, AFullLedgerListensForWhatIsOwed)
{
    for (bool queue : {false, true}) {
        SCOPED_TRACE(queue ? "a station that queues" : "a station that drops while busy");
        BusOptions o = Queueing();
        o.queues = {queue};
        Bus bus(o);
        bus.Record().Status->PortTimeoutMs = 1000;
        bus.mix.script = SlowAt(2, Scripted{Fault::Slow, 25 * kT});
        const Tag* tags[] = {&kReadOne0, &kReadOne200};
        int64_t slowAnswerAt = -1;
        int64_t servedAt = -1;
        for (int call = 1; call <= 60 && servedAt < 0; ++call) {
            const int64_t start = bus.Time().Now();
            const model::Outcome out = bus.Do(*tags[call % 2], 1);
            EXPECT_TRUE(out.holds) << "call " << call;
            if (call == 3) {
                slowAnswerAt = start + 25 * kT;
            }
            if (call > 3 && out.result == 1) {
                servedAt = bus.Time().Now();
            }
            bus.Time().AdvanceTo(bus.Time().Now() + 1);
        }
        EXPECT_GT(bus.Status().LinkCnt[Held], 0) << "the ledger filled";
        ASSERT_GT(servedAt, 0);
        EXPECT_LE(servedAt - slowAnswerAt, 3 * kT) << "served right behind the slow answer";
    }
}

} // namespace

namespace {

// One request 3 port timeouts slow: the next call, of another shape, hears
// nothing within its port timeout while the station owes the slow answer. A
// station heard lately is taken for busy: the call waits one more port
// timeout, drops the slow answer and takes its own behind it (a station that
// drops what came while busy is sent the request again). A station never
// heard is taken for dead: one port timeout and the pause, no more.
TEST(LateAnswers, SilenceFromAStationHeardLatelyIsWaitedOn)
{
    const Tag kTwo100{"4:100 2", Kind::ReadRegs, AREA_HOLDING_REGS, 100, 2};
    for (bool queue : {true, false}) {
        SCOPED_TRACE(queue ? "a station that queues" : "a station that drops while busy");
        BusOptions o = Queueing();
        o.queues = {queue};
        Bus bus(o);
        bus.mix.script = SlowAt(1, Scripted{Fault::Slow, 3 * kT});
        EXPECT_EQ(bus.Do(kReadOne0, 1).result, 1);
        EXPECT_EQ(bus.Do(kReadOne0, 1).result, 0) << "the slow one";
        const model::Outcome next = bus.Do(kTwo100, 1);
        EXPECT_EQ(next.result, 1);
        EXPECT_TRUE(next.holds);
    }
    Bus dead(Queueing());
    dead.mix.script = [](const Bytes&, uint64_t) { return Scripted{Fault::LostRequest}; };
    for (int call = 1; call <= 6; ++call) {
        const model::Outcome o = dead.Do(call % 2 == 0 ? kReadOne0 : kTwo100, 1);
        EXPECT_EQ(o.result, 0);
        EXPECT_LE(o.tookMs, kT + 20 + 10 * model::kCharMs) << "call " << call;
    }
}

} // namespace
