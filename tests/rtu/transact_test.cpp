// The transaction engine: every outcome with its counters, sends, purges and
// pauses; the resend limits of each kind; silent answers and offline marking;
// the drain before the send, exception answers and the guard against late answers.
#include "exchange.h"
#include "frame/frame.h"
#include "rtu/transact.h"
#include "status_block/ledger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace rtutest;
using platform::fake::Get;

// Not zero, so that an offline tick that was set differs from one left at 0. Expected times add up
// from here: a first send ends at 1000 + 3 = 1003.
constexpr uint32_t kStartTick = 1000;
constexpr uint32_t kWireMs = 3;       // the clock moves this much during each accepted Write
constexpr uint32_t kRetryDelay = 100; // the record's retry delay in every test below
// A value that no scripted exchange produces, so an unchanged LastAnswerMs can be told from one
// that was set.
constexpr uint16_t kLastAnswerBefore = 0x1234;

// What one call returned and left behind. The result starts at -1, which is neither success nor
// failure, and the counters are kept from both sides so that tests compare changes and not
// absolute values.
struct Call {
    int32_t result = -1;
    Counters before{};
    Counters after{};
    std::vector<Bytes> writes;
    std::vector<uint32_t> sleeps;
    size_t scriptLeft = 0;
};

// Runs kRequest against a scripted port on a fresh record.
class Exchange {
public:
    // The clock is set after the record is built. The Write hook is the one thing here that
    // advances it besides the engine's own pauses, so a test that installs another hook must move
    // the clock itself.
    explicit Exchange(int32_t retryCount, uint32_t baud = 9600) : record_(Options(retryCount, baud))
    {
        Get().tick = kStartTick;
        record_.port.onWrite = [](test::FakePort&, const Bytes&) { Get().tick += kWireMs; };
    }

    test::TestRecord& Record() { return record_; }

    // Order matters: the counters are set to the base first, then LastAnswerMs gets its marker,
    // and only then is the snapshot taken. Request and answer share one buffer, as the engine must
    // allow. Nothing here clears the port's writes or the fake's sleeps, so a test that makes
    // several calls must allow for earlier entries.
    Call Transact(const std::vector<Step>& script, uint16_t counterBase = 0, const Bytes& request = kRequest,
                  int32_t answerLength = kAnswerLength)
    {
        Queue(record_.port, script);
        SetCounters(record_.Status(), counterBase);
        record_.Status().ErrCnt[LastAnswerMs] = kLastAnswerBefore;
        Call run;
        run.before = CountersOf(record_.Status());
        std::memset(frame_, 0, sizeof(frame_));
        std::memcpy(frame_, request.data(), request.size());
        run.result =
            RTU_Transact(record_.Get(), frame_, static_cast<int32_t>(request.size()), frame_, answerLength, request[0]);
        run.after = CountersOf(record_.Status());
        run.writes = record_.port.Writes();
        run.sleeps = Get().sleeps;
        run.scriptLeft = record_.port.ScriptLeft();
        return run;
    }

    const uint8_t* Frame() const { return frame_; }

private:
    static test::RecordOptions Options(int32_t retryCount, uint32_t baud)
    {
        test::RecordOptions o;
        o.retryCount = retryCount;
        o.retryDelayMs = kRetryDelay;
        o.baud = baud;
        return o;
    }

    test::TestRecord record_;
    FrameBuffer frame_;
};

// Counter changes of one call, LastAnswerMs aside (it is set, not added).
struct Deltas {
    // The order counts, because several tests fill this by position: {2, 0, 0, 0, 0, 2, 0} means
    // two sends and two bad answers. The list follows the counter block except for LastAnswerMs,
    // which is left out.
    uint16_t tx = 0, writeFail = 0, noEcho = 0, noAnswer = 0, shortAnswer = 0, badAnswer = 0, echoReadFail = 0;
};

// The sum is cut back to 16 bits because the addition itself is done in int. With a base of 65535
// and two sends it is 65537, and the counter must read 1.
void ExpectDeltas(const Call& run, const Deltas& d)
{
    const uint16_t expected[kErrCntEntries] = {d.tx,          d.writeFail, d.noEcho, d.noAnswer,
                                               d.shortAnswer, d.badAnswer, 0,        d.echoReadFail};
    for (int i = 0; i < kErrCntEntries; ++i) {
        if (i != LastAnswerMs) {
            EXPECT_EQ(run.after[i], static_cast<uint16_t>(run.before[i] + expected[i])) << "ErrCnt[" << i << "]";
        }
    }
}

// The size is asserted so that a wrong count is reported once. An ASSERT in a helper leaves just
// the helper; the calling test goes on.
void ExpectEverySendIs(const Call& run, size_t sends, const Bytes& frame)
{
    ASSERT_EQ(run.writes.size(), sends);
    for (const Bytes& w : run.writes) {
        EXPECT_EQ(test::Hex(w), test::Hex(frame)) << "a resend repeats the first send byte for byte";
    }
}

// Checks the test's own CRC routine against a fixed text first. Otherwise an error shared by the
// routine and the engine would go unnoticed.
void ExpectEverySendIsTheRequest(const Call& run, size_t sends)
{
    ASSERT_EQ(test::Hex(test::WithCrc(kRequest)), kRequestOnWire);
    ExpectEverySendIs(run, sends, test::WithCrc(kRequest));
}

// Takes the frame by value, so the caller's copy keeps its length. A keep beyond the frame's size
// would lengthen it with zeros instead of cutting it.
Bytes Truncated(Bytes frame, size_t keep)
{
    frame.resize(keep);
    return frame;
}

// The last byte belongs to the CRC, so flipping one bit there leaves station, function, count and
// data intact and makes the CRC the sole reason for refusal.
Bytes WithLastByteFlipped(Bytes frame)
{
    frame.back() ^= 0x01;
    return frame;
}

// 01 83 02: station 1 refuses function 03 with exception code 02.
Bytes ExceptionAnswer()
{
    return test::WithCrc({0x01, 0x83, 0x02});
}
// A frame that is right in all but its byte count (one register, three bytes).
Bytes WrongByteCount()
{
    return test::WithCrc({0x01, 0x03, 0x03, 0x12, 0x34});
}

// Counts the Read calls that asked for exactly this many bytes, whatever they returned. Other port
// events and other lengths add nothing.
int ReadsOf(const test::FakePort& port, int32_t length)
{
    int n = 0;
    for (const test::PortEvent& e : port.events) {
        n += e.kind == test::PortEvent::Read && e.arg == length ? 1 : 0;
    }
    return n;
}

// The station's ledger holds `owed` entries, each of the request's shape.
void ExpectOwed(const Ledger& ledger, int owed, const Bytes& request, int32_t answerLength)
{
    // Asserted rather than expected, because the loop below indexes the entries by the expected
    // number. A shape is built from the request bytes and the answer length together, so callers
    // must pass the length they used in the call.
    ASSERT_EQ(ledger.Count, owed);
    for (int i = 0; i < owed; ++i) {
        EXPECT_TRUE(Shape_Equal(ledger.Entries[i].Shape, Shape_OfRequest(request.data(), answerLength)))
            << "entry " << i;
    }
}

// ------------------------------------------------------------- outcomes ---

struct Outcome {
    const char* name;
    int32_t retryCount = 3;
    // Negative means no limit. The 7 used below is one byte less than a six-byte request with its
    // two CRC bytes, the smallest shortfall there can be.
    int32_t writeLimit = -1;
    std::vector<Step> script{};
    size_t sends = 1;
    Deltas deltas{};
    // Purges that follow a failed attempt. The drain before the first send is not among them: a
    // valid answer expects 0 here although the line was drained.
    size_t purgePairs = 0;
    std::vector<uint32_t> sleeps{};
    // Signed and wider than the counter so that -1 can stand for unchanged. Waiting counts when it
    // happens before the attempt is given up: with no station byte it is 3 ms for the Write plus
    // 20 ms of pause, 23 in all.
    int32_t lastAnswerMs = kWireMs; // -1: unchanged
    int32_t result = 0;
    bool offline = false;
    // Attempts whose answer may still come: no frame was attributed to them
    // (an answer taken is the oldest attempt's; a resend stays owed).
    int owed = 0;
    Bytes request = kRequest;
    int32_t answerLength = kAnswerLength;
};

// The pauses identify the path taken. Silence behind the station byte costs 50 ms, a short answer
// the retry delay, and a bad answer both in turn, 50 and then 100. These pauses also follow the
// last attempt, so two bad answers give four sleeps although there is only one resend. A failed
// Write owes nothing, because no complete request went out.
const Outcome kOutcomes[] = {
    {.name = "write accepts fewer bytes", .writeLimit = 7, .deltas = {.tx = 1, .writeFail = 1}, .lastAnswerMs = -1},
    {.name = "station byte not found",
     .script = {ReadResult(0)},
     .deltas = {.tx = 1, .noEcho = 1, .echoReadFail = 1},
     .purgePairs = 1,
     .sleeps = {20},
     .lastAnswerMs = kWireMs + 20,
     .owed = 1},
    {.name = "nothing behind the station byte",
     .retryCount = 1,
     .script = {Arrive({0x01}), ReadResult(0)},
     .deltas = {.tx = 1, .noAnswer = 1},
     .purgePairs = 1,
     .sleeps = {50},
     .offline = true,
     .owed = 1},
    // The station byte came, but nothing of the rest: the answer may still come.
    {.name = "a failed Read behind the station byte",
     .retryCount = 1,
     .script = {Arrive({0x01}), ReadResult(-1)},
     .deltas = {.tx = 1, .shortAnswer = 1},
     .purgePairs = 1,
     .sleeps = {kRetryDelay},
     .owed = 1},
    {.name = "fewer bytes than expected",
     .retryCount = 1,
     .script = {Arrive(Truncated(GoodAnswer(), 4))},
     .deltas = {.tx = 1, .shortAnswer = 1},
     .purgePairs = 1,
     .sleeps = {kRetryDelay},
     .owed = 1},
    // Ends the call as soon as its five bytes are in: no pause, no resend.
    {.name = "exception answer",
     .script = {Arrive(ExceptionAnswer())},
     .deltas = {.tx = 1, .shortAnswer = 1},
     .purgePairs = 1},
    {.name = "wrong CRC",
     .script = {Arrive(WithLastByteFlipped(GoodAnswer())), Arrive(WithLastByteFlipped(GoodAnswer()))},
     .sends = 2,
     .deltas = {.tx = 2, .badAnswer = 2},
     .purgePairs = 2,
     .sleeps = {50, kRetryDelay, 50, kRetryDelay},
     .owed = 2},
    {.name = "byte count disagrees with the quantity",
     .script = {Arrive(WrongByteCount()), Arrive(WrongByteCount())},
     .sends = 2,
     .deltas = {.tx = 2, .badAnswer = 2},
     .purgePairs = 2,
     .sleeps = {50, kRetryDelay, 50, kRetryDelay},
     .owed = 2},
    {.name = "function 04: byte count disagrees with the quantity",
     .script = {Arrive(test::WithCrc({0x01, 0x04, 0x04, 0x12, 0x34})),
                Arrive(test::WithCrc({0x01, 0x04, 0x04, 0x12, 0x34}))},
     .sends = 2,
     .deltas = {.tx = 2, .badAnswer = 2},
     .purgePairs = 2,
     .sleeps = {50, kRetryDelay, 50, kRetryDelay},
     .owed = 2,
     .request = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01}},
    {.name = "valid answer", .script = {Arrive(GoodAnswer())}, .deltas = {.tx = 1}, .result = 1},
};

TEST(Transact, EveryOutcomeCountsPurgesPausesAndMarksTheStation)
{
    for (const Outcome& o : kOutcomes) {
        // The second pass starts the counters at 65535, so the first increment must wrap to 0
        // without touching a neighbour or changing the outcome.
        for (uint16_t base : {uint16_t{0}, uint16_t{65535}}) {
            SCOPED_TRACE(std::string(o.name) + (base != 0 ? ", counters at 65535 wrap" : ""));
            Exchange ex(o.retryCount);
            DriverRecord* rec = ex.Record().Get();
            // The station's lamp and bit start opposite to what the call must leave.
            std::memset(rec->StationFaultBits, o.result != 0 ? 0xFF : 0x00, STATION_FAULT_BYTES);
            ex.Record().Status().Lamp[1] = o.result != 0 ? 1 : 0;
            ex.Record().port.writeLimit = o.writeLimit;

            const Call run = ex.Transact(o.script, base, o.request, o.answerLength);

            EXPECT_EQ(run.result, o.result);
            ExpectEverySendIs(run, o.sends, test::WithCrc(o.request));
            ExpectDeltas(run, o.deltas);
            EXPECT_EQ(run.after[LastAnswerMs], o.lastAnswerMs < 0 ? kLastAnswerBefore : o.lastAnswerMs);
            EXPECT_TRUE(PurgedInPairs(o.purgePairs, 77));
            ASSERT_FALSE(Get().discards.empty());
            // The hook moves the clock to 1003 with the first Write, so a drain stamped 1000 must
            // have happened before it.
            EXPECT_EQ(Get().discards[0].tick, kStartTick) << "the line is drained before the first send";
            EXPECT_EQ(run.sleeps, o.sleeps);
            EXPECT_EQ(run.scriptLeft, 0u);
            EXPECT_TRUE(AllWithRecordConn(ex.Record().port));

            const StatusBlock& s = ex.Record().Status();
            EXPECT_EQ(s.Lamp[1], o.result != 0 ? 0 : 1);
            EXPECT_EQ(FaultBit(rec, 1), o.result == 0);
            // Station 1 is bit 1 of byte 0, mask 0x02. Starting from 0xFF a success may clear just
            // that bit, which leaves 0xFD in the others; starting from 0x00 a failure must leave
            // the others at 0.
            EXPECT_EQ(rec->StationFaultBits[0] & ~0x02, o.result != 0 ? 0xFD : 0x00) << "other bits stay";
            EXPECT_EQ(s.Backoff[1], o.offline ? 1 : 0);
            // The mark is taken after the pause: 1000 + 3 + 50 = 1053. Stations not put offline
            // keep tick 0.
            EXPECT_EQ(s.OfflineTick[1], o.offline ? kStartTick + kWireMs + 50 : 0u);
            ExpectOwed(s.Ledgers[1], o.owed, o.request, o.answerLength);
        }
    }
}

// The answer replaces the request in place; what the request occupied beyond
// the answer is cleared.
TEST(Transact, ValidAnswerIsLeftInTheBufferAndTheRequestCleared)
{
    Exchange ex(3);
    // Chosen because its answer is shorter than the request. With CRC the request fills 11 + 2 =
    // 13 bytes and the answer 6 + 2 = 8, so the last five of the 13 must read zero and not show
    // old request data.
    const Bytes writeTwo{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02};
    const Bytes echo = test::WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x02});
    const Call run = ex.Transact({Arrive(echo)}, 0, writeTwo, 6);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(test::Hex(Bytes(ex.Frame(), ex.Frame() + 13)), test::Hex(echo) + " 00 00 00 00 00");
}

// ------------------------------------------------------- short answers ---

struct ShortCase {
    const char* name;
    int32_t retryCount;
    std::vector<Step> script;
    size_t sends;
    uint16_t shortAnswers;
    int32_t result;
};

// The damaged exception takes two steps for each send: its five bytes, then a Read that finds
// nothing. As its CRC does not match, the engine goes on to wait for the rest of a normal answer,
// and that empty Read is what makes it short.
const ShortCase kShortCases[] = {
    {"three short answers, retry count 3",
     3,
     {Arrive(Truncated(GoodAnswer(), 4)), Arrive(Truncated(GoodAnswer(), 6)), Arrive(Truncated(GoodAnswer(), 2))},
     3,
     3,
     0},
    {"retry count 0 sends once", 0, {Arrive(Truncated(GoodAnswer(), 4))}, 1, 1, 0},
    {"negative Read is a short answer", 1, {Arrive({0x01}), ReadResult(-1)}, 1, 1, 0},
    {"short, then valid", 2, {Arrive(Truncated(GoodAnswer(), 4)), Arrive(GoodAnswer())}, 2, 1, 1},
    // Without its CRC it is no exception answer: short, as any five bytes are.
    {"exception answer with a damaged CRC",
     3,
     {Arrive(WithLastByteFlipped(ExceptionAnswer())), ReadResult(0), Arrive(WithLastByteFlipped(ExceptionAnswer())),
      ReadResult(0), Arrive(WithLastByteFlipped(ExceptionAnswer())), ReadResult(0)},
     3,
     3,
     0},
};

// The retry count limits the sends, not the resends: 3 gives three sends, while 0 still gives one.
// The delay follows each short answer, the last one included, so three of them sleep 100 ms three
// times and a short one followed by a valid one sleeps once.
TEST(Transact, ShortAnswersResendWhileBelowTheRetryCount)
{
    for (const ShortCase& c : kShortCases) {
        SCOPED_TRACE(c.name);
        Exchange ex(c.retryCount);
        const Call run = ex.Transact(c.script);
        EXPECT_EQ(run.result, c.result);
        ExpectEverySendIsTheRequest(run, c.sends);
        ExpectDeltas(run, {static_cast<uint16_t>(c.sends), 0, 0, 0, c.shortAnswers, 0, 0});
        EXPECT_EQ(run.sleeps, std::vector<uint32_t>(c.shortAnswers, kRetryDelay));
        EXPECT_TRUE(PurgedInPairs(c.shortAnswers, 77));
        EXPECT_EQ(run.scriptLeft, 0u);
    }
}

// The pause before a resend is at most a minute, on every platform: a delay of
// 2^31 ms or more would hold the host's thread for weeks.
TEST(Transact, RetryDelayIsAtMostAMinute)
{
    // Values on both sides of the limit, then two with the top bit set, which would turn negative
    // if the delay were ever handled as a signed 32-bit number.
    for (const auto& [delay, slept] : {std::pair<uint32_t, uint32_t>{59999, 59999},
                                       {60000, 60000},
                                       {60001, 60000},
                                       {0x80000000u, 60000},
                                       {0xFFFFFFFFu, 60000}}) {
        SCOPED_TRACE(delay);
        Exchange ex(1);
        ex.Record()->RetryDelayMs = delay;
        const uint32_t start = Get().tick;
        const Call run = ex.Transact({Arrive(Truncated(GoodAnswer(), 4))});
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.sleeps, (std::vector<uint32_t>{slept}));
        // The fake's sleep moves the clock, so the total also proves that no other pause took
        // place: for a delay of 60001 the end is start + 3 + 60000.
        EXPECT_EQ(Get().tick, start + kWireMs + slept);

        SCOPED_TRACE("after a bad answer");
        // A bad answer reaches the delay by another path than a short one, so the limit is checked
        // there as well. The fixed 50 ms in front of it do not depend on the setting.
        Exchange bad(1);
        bad.Record()->RetryDelayMs = delay;
        const Call twice =
            bad.Transact({Arrive(WithLastByteFlipped(GoodAnswer())), Arrive(WithLastByteFlipped(GoodAnswer()))});
        EXPECT_EQ(twice.sleeps, (std::vector<uint32_t>{50, slept, 50, slept}));
    }
}

// --------------------------------------------------------- bad answers ---

TEST(Transact, BadAnswerIsResentOnceWhateverTheRetryCount)
{
    // Three of the four bad answers have a correct CRC, so function code and byte count must each
    // be refused by their own check. The count is tried both above and below the 2 that one
    // register needs.
    const Bytes wrongFunction = test::WithCrc({0x01, 0x04, 0x02, 0x12, 0x34});
    const Bytes wrongCrc = WithLastByteFlipped(GoodAnswer());
    const Bytes countTooLow = test::WithCrc({0x01, 0x03, 0x01, 0x12, 0x34});
    for (int32_t retry : {0, 1, 3, 10}) {
        for (const Bytes& bad : {wrongFunction, wrongCrc, WrongByteCount(), countTooLow}) {
            SCOPED_TRACE("retry count " + std::to_string(retry) + ", answer " + test::Hex(bad));
            Exchange ex(retry);
            // A third answer is queued as bait. It must still be there at the end, at retry count
            // 10 as well as at 0, where the one resend happens all the same.
            const Call run = ex.Transact({Arrive(bad), Arrive(bad), Arrive(bad)});
            EXPECT_EQ(run.result, 0);
            ExpectEverySendIsTheRequest(run, 2);
            ExpectDeltas(run, {2, 0, 0, 0, 0, 2, 0});
            EXPECT_EQ(run.sleeps, (std::vector<uint32_t>{50, kRetryDelay, 50, kRetryDelay}));
            EXPECT_TRUE(PurgedInPairs(2, 77));
            EXPECT_EQ(run.scriptLeft, 1u) << "no third send";
        }
    }
}

// Traced in ticks: the first send ends at 1003, the purge follows at 1053, the retry delay runs to
// 1153 and the resend ends at 1156. The discard at index 0 is the drain before the first send, so
// the one belonging to the purge is at index 1.
TEST(Transact, BadAnswerPausesBeforeThePurgeAndTheRetryDelayAfterIt)
{
    Exchange ex(3);
    const uint32_t start = platform::fake::Get().tick + kWireMs; // the first send has left
    ex.Transact({Arrive(WithLastByteFlipped(GoodAnswer())), Arrive(GoodAnswer())});
    const std::vector<platform::fake::Purge>& p = platform::fake::Get().purges;
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(Get().discards.size(), 2u);
    EXPECT_EQ(Get().discards[1].tick, start + 50) << "50 ms before the purge";
    EXPECT_EQ(p[0].tick, start + 50);
    EXPECT_EQ(platform::fake::Get().tick, start + 50 + kRetryDelay + kWireMs)
        << "the retry delay after it, then the resend";
}

// The reverse of the order after a bad answer: here the purge is stamped 1003, straight after the
// send, and the clock moves on only afterwards. The first script is a silent answer, the second a
// short one.
TEST(Transact, SilentAndShortAnswersPurgeBeforeTheirPause)
{
    for (const std::vector<Step>& script :
         {std::vector<Step>{Arrive({0x01}), ReadResult(0)}, std::vector<Step>{Arrive({0x01}), Arrive({0x03})}}) {
        Exchange ex(1);
        const uint32_t start = platform::fake::Get().tick + kWireMs;
        ex.Transact(script);
        ASSERT_EQ(Get().discards.size(), 2u);
        ASSERT_EQ(Get().purges.size(), 1u);
        EXPECT_EQ(Get().discards[1].tick, start) << "the purge comes first";
        EXPECT_EQ(Get().purges[0].tick, start);
        EXPECT_GT(platform::fake::Get().tick, start) << "then the pause";
    }
}

// The failed first attempt stays in the counters, but lamp and fault bit follow the final result
// of the call alone.
TEST(Transact, BadThenValidSucceeds)
{
    Exchange ex(3);
    const Call run = ex.Transact({Arrive(WithLastByteFlipped(GoodAnswer())), Arrive(GoodAnswer())});
    EXPECT_EQ(run.result, 1);
    ExpectEverySendIsTheRequest(run, 2);
    ExpectDeltas(run, {2, 0, 0, 0, 0, 1, 0});
    EXPECT_EQ(ex.Record().Status().Lamp[1], 0);
    EXPECT_FALSE(FaultBit(ex.Record().Get(), 1));
}

// ------------------------------------------------------- silent answers ---

Step StationByteAlone()
{
    return Arrive({0x01});
}

// The defaults describe the simplest case: one send, one silent answer, one 50 ms pause, and the
// valid answer at the end of the script left unread.
struct SilentCase {
    const char* name;
    int32_t retryCount;
    std::vector<Step> script;
    size_t sends = 1;
    uint16_t noAnswer = 1;
    uint16_t shortAnswers = 0;
    std::vector<uint32_t> sleeps = {50};
    bool offline = false;
    uint32_t offlineTick = 0;
    size_t scriptLeft = 1;
    int owed = 1; // attempts that heard nothing, less the oldest when a later one heard the answer
};

const Bytes kShortRest = {0x03, 0x02};

// Silent and short answers are counted against the retry count separately, so one silent and three
// short answers make four sends with a retry count of 3. The offline tick for three silent ones is
// 1000 + 9 + 100 + 50 = 1159, the end of the third pause. A retry count of 0 or less fails without
// reaching the offline mark.
const SilentCase kSilentCases[] = {
    {.name = "retry count 0: fails at once, not offline",
     .retryCount = 0,
     .script = {StationByteAlone(), ReadResult(0), Arrive(GoodAnswer())}},
    {.name = "retry count -2: fails at once, not offline",
     .retryCount = -2,
     .script = {StationByteAlone(), ReadResult(0), Arrive(GoodAnswer())}},
    {.name = "retry count 1: offline at the first",
     .retryCount = 1,
     .script = {StationByteAlone(), ReadResult(0), Arrive(GoodAnswer())},
     .offline = true,
     .offlineTick = kStartTick + kWireMs + 50},
    // The answer is taken for the first send's: the resend stays owed.
    {.name = "retry count 3: resent, the valid answer still fails",
     .retryCount = 3,
     .script = {StationByteAlone(), ReadResult(0), Arrive(GoodAnswer())},
     .sends = 2,
     .scriptLeft = 0},
    {.name = "retry count 3: offline at the third",
     .retryCount = 3,
     .script = {StationByteAlone(), ReadResult(0), StationByteAlone(), ReadResult(0), StationByteAlone(), ReadResult(0),
                Arrive(GoodAnswer())},
     .sends = 3,
     .noAnswer = 3,
     .sleeps = {50, 50, 50},
     .offline = true,
     .offlineTick = kStartTick + 3 * kWireMs + 2 * 50 + 50,
     .owed = 3},
    // Short answers are no answers: every send may still be answered.
    {.name = "retry count 3: short answers keep their own limit",
     .retryCount = 3,
     .script = {StationByteAlone(), ReadResult(0), Arrive({0x01, 0x03}), Arrive({0x01, 0x03}), Arrive({0x01, 0x03})},
     .sends = 4,
     .shortAnswers = 3,
     .sleeps = {50, kRetryDelay, kRetryDelay, kRetryDelay},
     .scriptLeft = 0,
     .owed = 4},
};

// A silent attempt decides the result for the whole call: even when the resend is answered
// correctly, the result is 0 and lamp and fault bit are set. The back-off is a separate matter and
// depends on how many attempts were silent.
TEST(Transact, NothingBehindTheStationByteNeverSucceeds)
{
    for (const SilentCase& c : kSilentCases) {
        SCOPED_TRACE(c.name);
        Exchange ex(c.retryCount);
        const Call run = ex.Transact(c.script);
        const StatusBlock& s = ex.Record().Status();
        EXPECT_EQ(run.result, 0);
        ExpectEverySendIsTheRequest(run, c.sends);
        ExpectDeltas(run, {static_cast<uint16_t>(c.sends), 0, 0, c.noAnswer, c.shortAnswers, 0, 0});
        EXPECT_EQ(run.sleeps, c.sleeps);
        EXPECT_TRUE(PurgedInPairs(c.noAnswer + c.shortAnswers, 77));
        EXPECT_EQ(run.scriptLeft, c.scriptLeft);
        EXPECT_EQ(s.Backoff[1], c.offline ? 1 : 0);
        EXPECT_EQ(s.OfflineTick[1], c.offlineTick);
        EXPECT_EQ(s.Lamp[1], 1);
        EXPECT_TRUE(FaultBit(ex.Record().Get(), 1));
        ExpectOwed(s.Ledgers[1], c.owed, kRequest, kAnswerLength);
    }
}

// The first call leaves one answer of one-register size owed. The second therefore needs two
// script entries: four data bytes for the two-register read, a size that cannot be confused with
// the owed one, then the answer to the request itself. That also empties the ledger.
TEST(Transact, OfflineMarkingStaysAfterALaterSuccess)
{
    Exchange ex(1);
    ASSERT_EQ(ex.Transact({StationByteAlone(), ReadResult(0)}).result, 0);
    ASSERT_EQ(ex.Record().Status().Backoff[1], 1);
    // The station owes the first answer: a read of two registers settles it first.
    EXPECT_EQ(ex.Transact({Arrive(test::WithCrc({0x01, 0x03, 0x04, 0, 0, 0, 0})), Arrive(GoodAnswer())}).result, 1);
    EXPECT_EQ(ex.Record().Status().Backoff[1], 1) << "only the dispatcher clears it";
    EXPECT_EQ(ex.Record().Status().Lamp[1], 0);
    EXPECT_EQ(ex.Record().Status().Ledgers[1].Count, 0);
}

// --------------------------------------------------- exception answers ---

struct ExceptionCase {
    const char* name;
    Bytes request;
    int32_t answerLength;
    Bytes exception;
    int32_t retryCount;
};

// The write expects 6 + 2 = 8 bytes and the exception brings five, so waiting for the full length
// would cost time. Its function byte is 0x10 with the top bit set, 0x90.
const ExceptionCase kExceptionCases[] = {
    {"to a read, retry count 1", kRequest, kAnswerLength, ExceptionAnswer(), 1},
    {"to a read, retry count 10", kRequest, kAnswerLength, ExceptionAnswer(), 10},
    {"to a write of two registers",
     {0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02},
     6,
     test::WithCrc({0x01, 0x90, 0x04}),
     3},
};

// Seen as soon as its five bytes are in: no wait for the rest of a longer
// answer, no pause and no resend; counted once as a short answer.
TEST(Transact, ExceptionAnswerEndsTheCallAtOnce)
{
    for (const ExceptionCase& c : kExceptionCases) {
        SCOPED_TRACE(c.name);
        Exchange ex(c.retryCount);
        const Call run =
            ex.Transact({Arrive(c.exception), Arrive(GoodAnswer()) /* never read */}, 0, c.request, c.answerLength);

        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.writes.size(), 1u);
        EXPECT_EQ(test::Hex(run.writes[0]), test::Hex(test::WithCrc(c.request)));
        ExpectDeltas(run, {.tx = 1, .shortAnswer = 1});
        EXPECT_EQ(run.after[LastAnswerMs], kWireMs) << "nothing waited for";
        EXPECT_TRUE(run.sleeps.empty());
        // The line is still purged once, although no pause goes with it and nothing is sent again.
        EXPECT_TRUE(PurgedInPairs(1, 77));
        EXPECT_EQ(run.scriptLeft, 1u);
        EXPECT_EQ(ReadsOf(ex.Record().port, 4), 1) << "the four bytes behind the station byte, and no more";
        EXPECT_EQ(ex.Record().Status().Lamp[1], 1);
        EXPECT_TRUE(FaultBit(ex.Record().Get(), 1));
        EXPECT_EQ(ex.Record().Status().Ledgers[1].Count, 0) << "the station answered";
    }
}

// ------------------------------------------ runs of silent transactions ---

// How one transaction of a run ends.
enum class Ends {
    // NoEcho and WriteFails both leave the port without an answer. They differ in whether the
    // request went out, and just the first may count towards a silent run.
    NoEcho,
    LoneStationByte,
    ReadErrorBehindStationByte,
    ShortAnswer,
    ExceptionAnswer,
    BadAnswer,
    ValidAnswer,
    WriteFails
};

// What a station that ends every transaction so answers to a read request
// (CRC excluded): the settling read gets the same as the request.
std::vector<Step> AnswerAs(Ends end, const Bytes& request)
{
    // The answer is built from the request at hand because a settling read asks for another number
    // of registers than the test's request. For quantity 2 the byte count is 4 and the frame is 3
    // + 4 + 2 = 9 bytes long. The count is a single byte, so this holds up to 127 registers.
    const uint8_t station = request[0];
    const uint8_t function = request[1];
    const int quantity = request[4] << 8 | request[5];
    Bytes good{station, function, static_cast<uint8_t>(2 * quantity)};
    good.resize(3 + 2 * static_cast<size_t>(quantity), 0x00);
    good = test::WithCrc(good);
    // There is no default branch, so a compiler that warns about unhandled enumerators will point
    // here when a new ending is added. The last two cases fall out to the empty script.
    switch (end) {
    case Ends::LoneStationByte:
        return {Arrive({station}), ReadResult(0)};
    case Ends::ReadErrorBehindStationByte:
        return {Arrive({station}), ReadResult(-1)};
    case Ends::ShortAnswer:
        return {Arrive(Truncated(good, 4))};
    case Ends::ExceptionAnswer:
        return {Arrive(test::WithCrc({station, static_cast<uint8_t>(function | 0x80), 0x02}))};
    case Ends::BadAnswer:
        return {Arrive(WithLastByteFlipped(good))};
    case Ends::ValidAnswer:
        return {Arrive(good)};
    case Ends::NoEcho:
    case Ends::WriteFails:
        break;
    }
    return {};
}

// The port answers every send as the transaction is to end.
void AnswerEverySendAs(test::FakePort& port, Ends end)
{
    // Set on each call, also back to -1, so that the limit of a failing step does not carry over
    // into the next one.
    port.writeLimit = end == Ends::WriteFails ? 7 : -1;
    // This replaces the hook of Exchange and so has to advance the clock too. The ending is
    // captured by value because the hook runs after this function has returned. The two CRC bytes
    // are cut off before the request is read.
    port.onWrite = [end](test::FakePort& p, const Bytes& frame) {
        Get().tick += kWireMs;
        Queue(p, AnswerAs(end, Bytes(frame.begin(), frame.end() - 2)));
    };
}

// One transaction and the state it must leave. The mark is cleared before each step, so
// putsOffline tells whether this very transaction set it, not whether an earlier one did.
struct RunStep {
    Ends end;
    uint16_t runAfter;
    bool putsOffline;
};

struct RunCase {
    const char* name;
    uint16_t limit; // RsCnt of station 1
    int32_t retryCount;
    std::vector<RunStep> steps;
};

// Two rules can put a station offline: the silent run reaching its limit, and lone station bytes
// as many times as the retry count. With retry count 0 the second never applies, so most cases
// show the limit by itself; the last case lets both act, the first step by the retry count and the
// third by the limit of 3.
const RunCase kRunCases[] = {
    {"limit 2: offline at the second silent transaction", 2, 0, {{Ends::NoEcho, 1, false}, {Ends::NoEcho, 2, true}}},
    {"any answer clears the run",
     2,
     0,
     {{Ends::NoEcho, 1, false},
      {Ends::ValidAnswer, 0, false},
      {Ends::NoEcho, 1, false},
      {Ends::ShortAnswer, 0, false},
      {Ends::NoEcho, 1, false},
      {Ends::BadAnswer, 0, false},
      {Ends::NoEcho, 1, false},
      {Ends::ExceptionAnswer, 0, false},
      {Ends::NoEcho, 1, false},
      {Ends::NoEcho, 2, true}}},
    {"a lone station byte is no answer", 2, 0, {{Ends::LoneStationByte, 1, false}, {Ends::NoEcho, 2, true}}},
    {"nor is a station byte and then a port error",
     2,
     0,
     {{Ends::ReadErrorBehindStationByte, 1, false}, {Ends::ReadErrorBehindStationByte, 2, true}}},
    {"a failed Write neither counts nor clears",
     2,
     0,
     {{Ends::NoEcho, 1, false}, {Ends::WriteFails, 1, false}, {Ends::NoEcho, 2, true}}},
    // The probe after the back-off: a silent one goes straight back offline.
    {"the run stops at the limit",
     1,
     0,
     {{Ends::NoEcho, 1, true},
      {Ends::NoEcho, 1, true},
      {Ends::NoEcho, 1, true},
      {Ends::ValidAnswer, 0, false},
      {Ends::NoEcho, 1, true}}},
    {"limit 0 counts nothing and marks nothing",
     0,
     0,
     {{Ends::NoEcho, 0, false}, {Ends::NoEcho, 0, false}, {Ends::LoneStationByte, 0, false}, {Ends::NoEcho, 0, false}}},
    // A lone station byte as often as the retry count marks it as before.
    {"limit 3 beside the retry count's marking",
     3,
     1,
     {{Ends::LoneStationByte, 1, true}, {Ends::NoEcho, 2, false}, {Ends::NoEcho, 3, true}}},
};

// All steps of a case share one Exchange, so the run carries over from one to the next. It counts
// transactions and not sends: answers owed from earlier steps may cause a settling read, and the
// run still grows by one at most.
TEST(Transact, SilentTransactionsInARowPutTheStationOfflineAtItsLimit)
{
    for (const RunCase& c : kRunCases) {
        Exchange ex(c.retryCount);
        StatusBlock& s = ex.Record().Status();
        s.RsCnt[1] = c.limit;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const RunStep& step = c.steps[i];
            SCOPED_TRACE(std::string(c.name) + ", transaction " + std::to_string(i + 1));
            // As the dispatcher leaves it when the back-off has ended.
            s.Backoff[1] = 0;
            s.OfflineTick[1] = 0;
            AnswerEverySendAs(ex.Record().port, step.end);

            // The script is empty because the hook queues an answer for each send as it happens. A
            // fixed script would have to know how many sends the ledger causes.
            const Call run = ex.Transact({});

            EXPECT_EQ(run.result, step.end == Ends::ValidAnswer ? 1 : 0);
            EXPECT_EQ(run.scriptLeft, 0u);
            EXPECT_EQ(s.SilentRun[1], step.runAfter);
            EXPECT_EQ(s.Backoff[1], step.putsOffline ? 1 : 0);
            EXPECT_EQ(s.OfflineTick[1], step.putsOffline ? Get().tick : 0u) << "marked when the call ends";
            EXPECT_EQ(s.Lamp[1], step.end == Ends::ValidAnswer ? 0 : 1);
            EXPECT_EQ(s.RsCnt[1], c.limit);
        }
    }
}

// Each station counts its own run; station 255 has entries of its own.
TEST(Transact, EachStationCountsItsOwnSilentRun)
{
    // With a limit of 2, stations 2 and 255 are silent twice and go offline, while station 1 is
    // answered after its first silence and returns to 0. Calls to the stations are interleaved, so
    // a run shared between them would give other numbers. Entries 0 and 254 lie next to used ones
    // and must stay 0.
    Exchange ex(0);
    StatusBlock& s = ex.Record().Status();
    for (int station : {1, 2, 3, 255}) {
        s.RsCnt[station] = 2;
    }
    s.RsCnt[4] = 0;
    // The port's behaviour is set anew before each call, since the hook left from the previous
    // station would otherwise decide how this one ends.
    const auto transact = [&](uint8_t station, Ends end) {
        AnswerEverySendAs(ex.Record().port, end);
        return ex.Transact({}, 0, Bytes{station, 0x03, 0x00, 0x00, 0x00, 0x01});
    };
    const auto silent = [&](uint8_t station) { transact(station, Ends::NoEcho); };
    const auto answered = [&](uint8_t station) { return transact(station, Ends::ValidAnswer); };
    silent(1);
    silent(2);
    silent(4);
    silent(255);
    ASSERT_EQ(answered(1).result, 1);
    silent(2);
    silent(4);
    silent(255);

    EXPECT_EQ(s.SilentRun[1], 0);
    EXPECT_EQ(s.Backoff[1], 0);
    EXPECT_EQ(s.SilentRun[2], 2);
    EXPECT_EQ(s.Backoff[2], 1);
    EXPECT_EQ(s.SilentRun[3], 0) << "never exchanged with";
    EXPECT_EQ(s.Backoff[3], 0);
    EXPECT_EQ(s.SilentRun[4], 0) << "limit 0";
    EXPECT_EQ(s.Backoff[4], 0);
    EXPECT_EQ(s.SilentRun[255], 2);
    EXPECT_EQ(s.Backoff[255], 1);
    EXPECT_EQ(s.SilentRun[0], 0);
    EXPECT_EQ(s.SilentRun[254], 0);
}

// ------------------------------------------------------------- timing ---

// Measured from the start of the current attempt, kept modulo 65536, across
// a wrap of the tick.
TEST(Transact, LastAnswerMsIsTheElapsedTimeOfTheLastAttempt)
{
    {
        Exchange ex(3);
        // Sixteen ticks before the wrap, so the end tick is smaller than the start tick and just
        // an unsigned difference gives the right time. 70000 ms are then kept as 70000 - 65536 =
        // 4464.
        Get().tick = 0xFFFFFFF0u;
        ex.Record().port.onWrite = [](test::FakePort&, const Bytes&) { Get().tick += 70000; };
        const Call run = ex.Transact({Arrive(GoodAnswer())});
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.after[LastAnswerMs], 70000 % 65536);
    }
    {
        Exchange ex(3);
        Get().tick = 0xFFFFFFF0u;
        int sends = 0;
        // The first send takes 900 ms and the second 7. If the start were not taken anew for the
        // resend, the result would contain the 900 and the pauses of 50 and 100 as well.
        ex.Record().port.onWrite = [&sends](test::FakePort&, const Bytes&) { Get().tick += ++sends == 1 ? 900 : 7; };
        const Call run = ex.Transact({Arrive(WithLastByteFlipped(GoodAnswer())), Arrive(GoodAnswer())});
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.after[LastAnswerMs], 7) << "the pauses of the first attempt are not in it";
    }
}

// ------------------------------------------------------------ stations ---

struct StationCase {
    uint8_t station;
    bool answers;
};

// Station 0 is awaited like any other; station 255 has entries of its own.
TEST(Transact, StationsZeroAndLastUseOnlyTheirOwnEntries)
{
    for (const StationCase& c :
         {StationCase{0, true}, StationCase{0, false}, StationCase{255, true}, StationCase{255, false}}) {
        SCOPED_TRACE("station " + std::to_string(c.station) + (c.answers ? " answers" : " falls silent"));
        Exchange ex(1);
        DriverRecord* rec = ex.Record().Get();
        StatusBlock& s = ex.Record().Status();
        std::memset(rec->StationFaultBits, c.answers ? 0xFF : 0x00, STATION_FAULT_BYTES);
        // 7 is neither lit nor dark, so a lamp entry written by mistake for another station shows
        // up in the comparison of the whole block.
        std::memset(s.Lamp, 7, sizeof(s.Lamp));
        const Bytes request{c.station, 0x03, 0x00, 0x00, 0x00, 0x01};
        const Bytes answer = test::WithCrc({c.station, 0x03, 0x02, 0x00, 0x07});
        const std::vector<Step> script =
            c.answers ? std::vector<Step>{Arrive(answer)} : std::vector<Step>{Arrive({c.station}), ReadResult(0)};

        StatusBlock expected;
        // The whole block is copied as bytes, then changed field by field to what the call should
        // have done. Whatever is not mentioned below must stay equal, so a new per-station field
        // that the engine updates has to be added here too.
        std::memcpy(&expected, &s, sizeof(expected));
        uint8_t expectedBits[STATION_FAULT_BYTES];
        std::memcpy(expectedBits, rec->StationFaultBits, sizeof(expectedBits));
        // Flips the one bit that the call must change: station 0 is bit 0 of byte 0, station 255
        // is bit 7 of byte 31. It goes from 1 to 0 for an answer and from 0 to 1 for silence, as
        // the bits were filled above.
        expectedBits[c.station / 8] ^= static_cast<uint8_t>(1u << (c.station % 8));

        const Call run = ex.Transact(script, 0, request);

        EXPECT_EQ(run.result, c.answers ? 1 : 0);
        ASSERT_EQ(run.writes.size(), 1u);
        EXPECT_EQ(test::Hex(run.writes[0]), test::Hex(test::WithCrc(request)));
        expected.Lamp[c.station] = c.answers ? 0 : 1;
        ExpectOwed(s.Ledgers[c.station], c.answers ? 0 : 1, request, kAnswerLength);
        expected.Ledgers[c.station] = s.Ledgers[c.station]; // checked just above
        EXPECT_EQ(s.HuntBaud, 9600u);
        EXPECT_EQ(s.HuntTries, 11) << "the hunt's count, kept for the baud rate";
        expected.HuntBaud = s.HuntBaud;
        expected.HuntTries = s.HuntTries;
        EXPECT_EQ(s.HeardLately[c.station], c.answers ? 8 : 0) << "heard in its last call, or never";
        expected.HeardLately[c.station] = s.HeardLately[c.station];
        if (!c.answers) {
            expected.Backoff[c.station] = 1;
            expected.OfflineTick[c.station] = kStartTick + kWireMs + 50;
        }
        std::memcpy(expected.ErrCnt, s.ErrCnt, sizeof(expected.ErrCnt)); // counted above
        expected.StTx[c.station] = 1;                                    // the station's own counters
        expected.StFail[c.station] = c.answers ? 0 : 1;
        // The same 3 ms in both cases: the 50 ms pause after a silent answer comes later than the
        // time taken for the attempt.
        expected.StLastMs[c.station] = kWireMs;
        EXPECT_EQ(std::memcmp(&expected, &s, sizeof(expected)), 0) << "nothing else in the block changes";
        EXPECT_EQ(std::memcmp(expectedBits, rec->StationFaultBits, sizeof(expectedBits)), 0);
    }
}

// ------------------------------------------------------------ refusals ---

struct Refusal {
    // Each case breaks one thing. The spoil function damages the record, the three null flags
    // replace an argument, and the lengths are passed as they stand, so a refusal can be put down
    // to a single cause.
    const char* name;
    int32_t requestLength;
    int32_t answerLength;
    void (*spoil)(DriverRecord*);
    bool nullRequest;
    bool nullAnswer;
    bool nullRecord;
};

// For the cases in which the arguments are wrong and the record is left whole.
void Keep(DriverRecord*) { }
void NoPort(DriverRecord* r)
{
    r->Port = nullptr;
}
void NoRead(DriverRecord* r)
{
    r->Port->Read = nullptr;
}
void NoWrite(DriverRecord* r)
{
    r->Port->Write = nullptr;
}
void NoPreExchange(DriverRecord* r)
{
    r->Port->PreExchange = nullptr;
}
void NoSetExchange(DriverRecord* r)
{
    r->Port->SetExchange = nullptr;
}

// The limits on both sides: a frame needs at least station and function, 2 bytes, and at most 262
// so that its CRC still fits, 262 + 2 = 264. The values 1 and 263 lie just outside.
const Refusal kRefusals[] = {
    {"no record", 6, 5, Keep, false, false, true},
    {"no port", 6, 5, NoPort, false, false, false},
    {"port without Read", 6, 5, NoRead, false, false, false},
    {"port without Write", 6, 5, NoWrite, false, false, false},
    {"port without PreExchange", 6, 5, NoPreExchange, false, false, false},
    {"port without SetExchange", 6, 5, NoSetExchange, false, false, false},
    {"no request buffer", 6, 5, Keep, true, false, false},
    {"no answer buffer", 6, 5, Keep, false, true, false},
    {"request one byte too long", 263, 5, Keep, false, false, false},
    {"request without function byte", 1, 5, Keep, false, false, false},
    {"request length 0", 0, 5, Keep, false, false, false},
    {"request length negative", -4, 5, Keep, false, false, false},
    {"answer one byte too long", 6, 263, Keep, false, false, false},
    {"answer without function byte", 6, 1, Keep, false, false, false},
    {"answer length negative", 6, -3, Keep, false, false, false},
};

TEST(Transact, RefusesBeforeSendingWhatDoesNotFit)
{
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        test::TestRecord record;
        // Done before the snapshots are taken, so the damage itself is in both copies and does not
        // count as a change.
        r.spoil(record.Get());
        // A matching answer is ready, so a call that went ahead by mistake would find one and
        // return 1 instead of failing for lack of an answer.
        record.port.QueueFrame({0x01, 0x03, 0x02, 0x12, 0x34});
        StatusBlock before;
        std::memcpy(&before, &record.Status(), sizeof(before));
        const DriverRecord recordBefore = record.record;
        FrameBuffer frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
        FrameBuffer frameBefore;
        std::memcpy(frameBefore, frame, sizeof(frame));

        EXPECT_EQ(RTU_Transact(r.nullRecord ? nullptr : record.Get(), r.nullRequest ? nullptr : frame, r.requestLength,
                               r.nullAnswer ? nullptr : frame, r.answerLength, 1),
                  0);
        EXPECT_TRUE(record.port.events.empty());
        EXPECT_TRUE(Get().purges.empty());
        EXPECT_TRUE(Get().discards.empty()) << "nothing drained either";
        EXPECT_TRUE(Get().sleeps.empty());
        EXPECT_EQ(std::memcmp(&before, &record.Status(), sizeof(before)), 0) << "nothing counted or marked";
        EXPECT_EQ(std::memcmp(&recordBefore, &record.record, sizeof(recordBefore)), 0);
        EXPECT_EQ(std::memcmp(frameBefore, frame, sizeof(frame)), 0) << "no CRC appended";
    }
}

TEST(Transact, RefusesRecordWithoutStatusBlock)
{
    test::RecordOptions o;
    // Leaves the record without its status block. There are no counters to compare then, so the
    // check is that the port saw no event at all.
    o.init = false;
    test::TestRecord record(o);
    FrameBuffer frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(RTU_Transact(record.Get(), frame, 6, frame, 5, 1), 0);
    EXPECT_TRUE(record.port.events.empty());
}

// The largest frames fill the 264 bytes and nothing beyond them.
TEST(Transact, LargestRequestAndAnswerFitTheFrameBufferExactly)
{
    // The guard follows the buffer directly, as both are byte arrays and need no padding between
    // them. A write past the frame lands in it.
    struct {
        FrameBuffer frame;
        uint8_t guard[32];
    } area;

    // 0x07F8 is 2040 coils, which take 255 bytes. With the seven bytes in front that makes 262,
    // and the CRC brings it to exactly 264.
    Bytes coils{0x01, 0x0F, 0x00, 0x00, 0x07, 0xF8, 0xFF}; // function 15, 2040 coils
    for (int i = 0; i < 255; ++i) {
        coils.push_back(static_cast<uint8_t>(i));
    }
    // A function whose answer has no byte count to check: 262 bytes before its CRC.
    Bytes longest{0x01, 0x41, 0xFF};
    for (int i = 0; i < 259; ++i) {
        longest.push_back(static_cast<uint8_t>(i * 7));
    }
    // A register answer needs an even byte count, so 254 is the most that its one-byte count can
    // state. The bit answer below reaches 255. Both stay under the 264 bytes, and the frame of 3 +
    // 259 bytes above is the one that fills them.
    Bytes registers{0x01, 0x03, 0xFE}; // 127 registers
    for (int i = 0; i < 254; ++i) {
        registers.push_back(static_cast<uint8_t>(i * 3));
    }
    Bytes bits{0x01, 0x01, 0xFF}; // 2040 bits
    for (int i = 0; i < 255; ++i) {
        bits.push_back(static_cast<uint8_t>(i * 5));
    }
    struct Case {
        Bytes request;
        Bytes answer;
    };
    const Case cases[] = {
        {coils, test::WithCrc({0x01, 0x0F, 0x00, 0x00, 0x07, 0xF8})},
        {{0x01, 0x41, 0x00, 0x00, 0x00, 0x81}, test::WithCrc(longest)},
        {{0x01, 0x03, 0x00, 0x00, 0x00, 0x7F}, test::WithCrc(registers)},
        {{0x01, 0x01, 0x00, 0x00, 0x07, 0xF8}, test::WithCrc(bits)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("request of " + std::to_string(c.request.size()) + ", answer of " +
                     std::to_string(c.answer.size()));
        test::TestRecord record;
        record.port.QueueBytes(c.answer);
        // Refilled for each case, so that a guard byte changed by one case is not blamed on the
        // next and old frame data cannot pass for a new answer.
        std::memset(&area, 0xA5, sizeof(area));
        std::memcpy(area.frame, c.request.data(), c.request.size());
        // The engine expects the length without the CRC, while the queued answer contains it.
        const int32_t answerLength = static_cast<int32_t>(c.answer.size()) - 2;

        EXPECT_EQ(
            RTU_Transact(record.Get(), area.frame, static_cast<int32_t>(c.request.size()), area.frame, answerLength, 1),
            1);
        ASSERT_EQ(record.port.Writes().size(), 1u);
        EXPECT_EQ(test::Hex(record.port.Writes()[0]), test::Hex(test::WithCrc(c.request)));
        EXPECT_EQ(test::Hex(Bytes(area.frame, area.frame + c.answer.size())), test::Hex(c.answer));
        for (uint8_t g : area.guard) {
            ASSERT_EQ(g, 0xA5) << "nothing beyond the frame buffer";
        }
    }
}

} // namespace

namespace {

// Seven answers owed, the last of the request's own shape: the settling read
// (seven registers, the first size nobody owes) hears all seven late answers
// before the way is clear; the request then drops the settling read's answer
// and takes its own.
TEST(Transact, ASettlingReadListensThroughAFullLedger)
{
    Exchange ex(1);
    // The address goes in high byte first. The quantity has a single byte, which is enough for the
    // sizes used here.
    const auto read = [](uint16_t address, uint8_t quantity) -> Bytes {
        return {0x01, 0x03, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x00, quantity};
    };
    const auto answer = [](uint8_t quantity, uint8_t fill) {
        Bytes a{0x01, 0x03, static_cast<uint8_t>(2 * quantity)};
        a.resize(3 + 2u * quantity, fill);
        return test::WithCrc(a);
    };
    std::vector<Bytes> owed;
    // Quantities 1 to 6 make six different shapes, and the read of 9 registers at address 100 is
    // the seventh. It differs from the final request in its address alone, so a late answer to it
    // could pass for the request's own. The smallest quantity not owed is then 7.
    for (uint8_t q = 1; q <= 6; ++q) {
        owed.push_back(read(0, q));
    }
    owed.push_back(read(100, 9));
    for (const Bytes& r : owed) {
        // No station byte arrives, so each of these calls fails and leaves one entry in the
        // ledger. The answer length follows from the quantity in the last request byte, 3 + 2 * 9
        // = 21 for the seventh.
        ASSERT_EQ(ex.Transact({ReadResult(0)}, 0, r, 3 + 2 * r[5]).result, 0);
    }
    ASSERT_EQ(ex.Record().Status().Ledgers[1].Count, 7);

    std::vector<Step> script;
    // The late answers come in the order in which they were asked for. They are filled with 0xEE,
    // the settling read's with 0xDD and the right one with 0x42, so the data in the buffer shows
    // which frame was taken.
    for (const Bytes& r : owed) {
        script.push_back(Arrive(answer(r[5], 0xEE)));
    }
    script.push_back(Arrive(answer(7, 0xDD))); // the settling read's
    script.push_back(Arrive(answer(9, 0x42))); // the request's own
    const uint16_t late = ex.Record().Status().LinkCnt[LateFrames];
    const Call run = ex.Transact(script, 0, read(0, 9), 21);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(test::Hex(Bytes(ex.Frame(), ex.Frame() + 23)), test::Hex(answer(9, 0x42)));
    ASSERT_GE(run.writes.size(), 2u);
    // Counted from the end, because the list still holds the seven earlier sends. The last write
    // is the request and the one before it the settling read.
    EXPECT_EQ(test::Hex(run.writes[run.writes.size() - 2]), test::Hex(test::WithCrc(read(0, 7))));
    // Seven late answers and the settling read's own, which is dropped as well, make eight.
    EXPECT_EQ(ex.Record().Status().LinkCnt[LateFrames], late + 8);
    EXPECT_EQ(ex.Record().Status().Ledgers[1].Count, 0);
}

} // namespace
