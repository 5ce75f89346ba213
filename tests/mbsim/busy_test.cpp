// What a station does with requests that reach it while an answer of its own
// is still pending, on a fake clock: it answers every request it took once and
// in order, each after its own turnaround, or it ignores what comes while busy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "config_error.h"
#include "fake_line.h"
#include "options.h"

namespace mbsim_test {
namespace {

using mbsim::Area;
using mbsim::Busy;

// Framed adds the CRC, so these are whole requests. kWrite2 puts 0x44 where register 2 holds 0x33
// before it, so a later kRead2 tells whether the write was carried out. kTooMany asks for 0x7F =
// 127 registers, above the 125 that function 03 allows. kOther goes to station 2.
const Bytes kRead0 = Framed("01 03 00 00 00 01"), kRead1 = Framed("01 03 00 01 00 01"),
            kRead2 = Framed("01 03 00 02 00 01"), kWrite2 = Framed("01 06 00 02 00 44"),
            kTooMany = Framed("01 03 00 00 00 7F"), kOther = Framed("02 03 00 00 00 01");

// The hex is given without its CRC; the result is text, so that a mismatch prints readable bytes.
std::string Answer(const char* hex)
{
    return ToHex(Framed(hex));
}

// The byte is flipped after the CRC was added and the CRC is not worked out again, so the frame no
// longer checks. The index counts from the start of the whole frame and must lie inside it: in "01
// 03 02 00 11" index 5 is the first CRC byte.
std::string Spoilt(const char* hex, size_t at, uint8_t flip)
{
    Bytes b = Framed(hex);
    b[at] ^= flip;
    return ToHex(b);
}

// The CRC counts among the bytes dropped: 2 off the seven bytes of "01 03 02 00 11" leaves just
// those five. The drop must not exceed the frame length, or the unsigned subtraction wraps.
std::string Cut(const char* hex, size_t drop)
{
    Bytes b = Framed(hex);
    b.resize(b.size() - drop);
    return ToHex(b);
}

// Fractions of a millisecond are needed: 399.999 is the last microsecond before an answer due at
// 400.
struct Sent {
    double at_ms;
    Bytes frame;
};

// Rows are filled by position, so the order of the fields is part of every table below.
struct Row {
    const char* what;
    Busy busy;
    std::vector<const char*> faults; // station 1's
    std::vector<Sent> requests;
    std::string wire; // what FakeLine::Text shows
    uint32_t dropped;
};

// Builds the expected text in the same form as the fake line's own: the time, a colon, the bytes,
// and " | " between frames, as in "400:01 03 ... | 600:01 03 ...". The times are compared as text,
// so 400 must be written "400".
std::string On(std::initializer_list<std::pair<const char*, std::string>> frames)
{
    std::string text;
    for (const auto& f : frames)
        text += (text.empty() ? "" : " | ") + std::string(f.first) + ":" + f.second;
    return text;
}

// Station 1 holds 0x11, 0x22, 0x33 in registers 0 to 2 and station 2 holds 0x99, so the data in an
// answer names its station and register. The reference to station 1 is used again after station 2
// is added, so this relies on Add leaving earlier stations where they are.
FakeLine Line(Busy busy, const std::vector<const char*>& faults, mbsim::Timing timing = {})
{
    FakeLine line(timing);
    mbsim::Station& s = line.bus.Add(1);
    s.Set(Area::Holding, 0, {0x11, 0x22, 0x33});
    s.busy = busy;
    line.bus.Add(2).Set(Area::Holding, 0, {0x99});
    for (const char* f : faults)
        s.faults.push_back(mbsim::ParseFaultRule(f));
    return line;
}

// Each row's requests sent to a fresh line: what the wire shows, and what
// station 1 dropped.
template <size_t N> void ExpectWire(const Row (&rows)[N])
{
    // A new line for each row: register values, request counts behind "only=" and the drop counter
    // all start afresh, so the rows do not depend on their order.
    for (const Row& row : rows) {
        FakeLine line = Line(row.busy, row.faults);
        for (const Sent& r : row.requests)
            line.Send(r.at_ms, r.frame);
        // The wire is compared as a whole, so an extra, missing or misplaced frame fails the row
        // as much as a wrong byte does.
        EXPECT_EQ(line.Text(), row.wire) << row.what;
        EXPECT_EQ(line.bus.Find(1)->counters.dropped, row.dropped) << row.what;
    }
}

// Unpaced: an answer leaves at once, or when its delay is over, and no
// sooner than the station has sent the one before.
TEST(StationModels, AnswerInOrderOrIgnoreWhatComesWhileBusy)
{
    // old2 and new2 are the same read of register 2 before and after kWrite2.
    const std::string a0 = Answer("01 03 02 00 11"), a1 = Answer("01 03 02 00 22"), w2 = Answer("01 06 00 02 00 44"),
                      old2 = Answer("01 03 02 00 33"), new2 = Answer("01 03 02 00 44"), b0 = Answer("02 03 02 00 99");
    // With the first answer pending until 400, the requests at 100 and 200 fall into the busy time
    // and the one at 600 does not. Queueing carries out the write, so the read at 600 gives 0x44;
    // dropping loses both, so it gives 0x33 and two drops.
    const std::vector<Sent> busy_read_write = {{0, kRead0}, {100, kRead1}, {200, kWrite2}, {600, kRead2}};
    // In the row with two delays the second answer comes at 400 + 300 = 700, not at 100 + 300: its
    // turnaround starts when the station is free. The busy time ends exactly at the answer's
    // moment, so a request at 399.999 is dropped and one at 400 is taken. With a repeat of 100 ms
    // the end moves to 500, when the copy has left.
    const Row rows[] = {
        {"queue: kept, carried out and answered after the pending one",
         Busy::Queue,
         {"delay:400:only=1"},
         busy_read_write,
         On({{"400", a0}, {"400", a1}, {"400", w2}, {"600", new2}}),
         0},
        {"drop: neither carried out nor answered",
         Busy::Drop,
         {"delay:400:only=1"},
         busy_read_write,
         On({{"400", a0}, {"600", old2}}),
         2},
        {"queue: each after its own turnaround",
         Busy::Queue,
         {"delay:400:only=1", "delay:300:only=2"},
         {{0, kRead0}, {100, kRead1}},
         On({{"400", a0}, {"700", a1}}),
         0},
        {"drop: busy until the last byte has left",
         Busy::Drop,
         {"delay:400:only=1"},
         {{0, kRead0}, {399.999, kRead1}, {400, kRead1}},
         On({{"400", a0}, {"400", a1}}),
         1},
        {"drop: another station takes its request; its answer waits for the line",
         Busy::Drop,
         {"delay:400:only=1"},
         {{0, kRead0}, {100, kOther}},
         On({{"400", a0}, {"400", b0}}),
         0},
        {"queue: a stall keeps the station busy",
         Busy::Queue,
         {"stall:300:only=1"},
         {{0, kRead0}, {100, kRead1}},
         On({{"0", a0}, {"300", a1}}),
         0},
        {"drop: a stall keeps the station busy",
         Busy::Drop,
         {"stall:300:only=1"},
         {{0, kRead0}, {100, kRead1}},
         On({{"0", a0}}),
         1},
        {"queue: a cut answer, then the next",
         Busy::Queue,
         {"delay:400:only=1", "truncate:2:only=1"},
         {{0, kRead0}, {100, kRead1}},
         On({{"400", Cut("01 03 02 00 11", 2)}, {"400", a1}}),
         0},
        {"drop: a bad CRC keeps it busy as a good one",
         Busy::Drop,
         {"delay:400:only=1", "bad-crc:only=1"},
         {{0, kRead0}, {100, kRead1}},
         On({{"400", Spoilt("01 03 02 00 11", 5, 0xFF)}}),
         1},
        {"queue: a late refusal, then the next",
         Busy::Queue,
         {"exception:6:only=1", "delay:400:only=1"},
         {{0, kRead0}, {100, kRead1}},
         On({{"400", Answer("01 83 06")}, {"400", a1}}),
         0},
        {"queue: a repeated answer, then the next",
         Busy::Queue,
         {"delay:400:only=1", "repeat:100:only=1"},
         {{0, kRead0}, {100, kRead1}},
         On({{"400", a0}, {"500", a0}, {"500", a1}}),
         0},
        {"drop: busy until the copy has left",
         Busy::Drop,
         {"delay:400:only=1", "repeat:100:only=1"},
         {{0, kRead0}, {450, kRead1}, {500, kRead1}},
         On({{"400", a0}, {"500", a0}, {"500", a1}}),
         1},
        {"a late answer is not pending: it waits for the next",
         Busy::Drop,
         {"late:only=1"},
         {{0, kRead0}, {100, kRead1}},
         On({{"100", a0}, {"100", a1}}),
         0},
        {"queue: a lost answer keeps the station busy as if sent",
         Busy::Queue,
         {"lost-answer:only=1", "delay:400:only=1"},
         {{0, kWrite2}, {100, kRead2}},
         On({{"400", new2}}),
         0},
        {"drop: a lost answer keeps the station busy as if sent",
         Busy::Drop,
         {"lost-answer:only=1", "delay:400:only=1"},
         {{0, kWrite2}, {100, kRead2}, {400, kRead2}},
         On({{"400", new2}}),
         1},
    };
    ExpectWire(rows);
}

// A late refusal as libmodbus's own slave gives it: it sleeps, drops what
// reached it meanwhile (never carried out nor answered), then refuses.
TEST(StationModels, ALateRefusalFlushesWhatCameMeanwhile)
{
    const std::string a0 = Answer("01 03 02 00 11"), a1 = Answer("01 03 02 00 22"), old2 = Answer("01 03 02 00 33"),
                      b0 = Answer("02 03 02 00 99");
    // The flush applies in the queue model too. With kTooMany at 0 and a sleep of 300, the
    // requests at 100 and 299 are lost and the one at 300 is taken. Behind an answer pending until
    // 200 the sleep runs from 200 to 500, so the request at 450 is lost and the one at 501 is
    // answered. A request to station 2 is not counted as a drop of station 1.
    const Row rows[] = {
        {"with a code: the request picked is refused",
         Busy::Queue,
         {"refuse-late:300:3:only=1"},
         {{0, kRead0}, {100, kRead1}, {350, kRead1}},
         On({{"300", Answer("01 83 03")}, {"350", a1}}),
         1},
        {"with a code: the request is not carried out, nor one flushed",
         Busy::Queue,
         {"refuse-late:300:4:fn=6:only=1"},
         {{0, kWrite2}, {100, kWrite2}, {400, kRead2}},
         On({{"300", Answer("01 86 04")}, {"400", old2}}),
         1},
        {"without a code: a request the station takes is answered",
         Busy::Queue,
         {"refuse-late:300"},
         {{0, kRead0}},
         On({{"0", a0}}),
         0},
        {"without a code: its own refusal comes late",
         Busy::Queue,
         {"refuse-late:300"},
         {{0, kTooMany}, {100, kRead1}, {299, kRead1}, {300, kRead1}},
         On({{"300", Answer("01 83 03")}, {"300", a1}}),
         2},
        {"drop: the same",
         Busy::Drop,
         {"refuse-late:300"},
         {{0, kTooMany}, {100, kRead1}, {301, kRead1}},
         On({{"300", Answer("01 83 03")}, {"301", a1}}),
         1},
        {"behind a pending answer: the sleep starts when the station is free",
         Busy::Queue,
         {"delay:200:only=1", "refuse-late:300:3:only=2"},
         {{0, kRead0}, {100, kRead1}, {450, kRead1}, {501, kRead1}},
         On({{"200", a0}, {"500", Answer("01 83 03")}, {"501", a1}}),
         1},
        {"another station is not flushed; the line carries one answer at a time",
         Busy::Queue,
         {"refuse-late:300:3:only=1"},
         {{0, kRead0}, {100, kOther}},
         On({{"300", Answer("01 83 03")}, {"300", b0}}),
         0},
    };
    ExpectWire(rows);
}

// On a paced line two answers are two frames: a frame silence lies between
// the queued answer and the one before it. 9600 8N1: 1041 us a character,
// 3643 us of frame silence.
TEST(StationModels, OnAPacedLineAQueuedAnswerWaitsAFrameSilence)
{
    // The last number is the bits in a character: 10 at 9600 baud make 1041 us. Three and a half
    // characters, 3.5 * 1041, give the 3643 us of silence.
    const mbsim::Timing paced{true, 9600, 10};
    FakeLine line = Line(Busy::Queue, {"delay:400:only=1"}, paced);
    line.Send(0, kRead0);
    line.Send(100, kRead1);
    line.Send(200, kWrite2);
    const std::vector<OnWire> wire = line.Wire();
    ASSERT_EQ(wire.size(), 3u);
    // The first answer waits for the silence and its delay: 403643. A read of one register is
    // answered with 7 bytes, so the next starts 7 * 1041 + 3643 = 10930 us later, at 414573, and
    // the third at 425503. The arrival times 100 and 200 do not enter, as the station is busy well
    // past both.
    const int64_t first = 3643 + 400000, second = first + 7 * 1041 + 3643, third = second + 7 * 1041 + 3643;
    EXPECT_EQ(wire[0].at_us, first);
    EXPECT_EQ(wire[1].at_us, second);
    EXPECT_EQ(wire[2].at_us, third);
    EXPECT_EQ(wire[2].bytes, Answer("01 06 00 02 00 44"));
    // The answer to a single write repeats its request, 8 bytes where a one-register read gives 7:
    // 425503 + 8 * 1041 = 433831.
    EXPECT_EQ(line.bus.Find(1)->busy_until_us, third + 8 * 1041) << "busy until its last byte has left";
}

// Foreign bytes keep their own time after the request, whatever the station
// does; a station's address by default.
TEST(StationModels, StrayBytesFollowTheRequestAtTheirTime)
{
    const std::string a0 = Answer("01 03 02 00 11"), a1 = Answer("01 03 02 00 22");
    // The time counts from the request and not from the answer. A request at 100 with "stray:5"
    // puts its byte on the wire at 105, ahead of the first answer at 200 and of its own, which is
    // queued behind that. In the drop model the same request is ignored, and its stray byte with
    // it.
    const Row rows[] = {
        {"the station's address, after the answer",
         Busy::Queue,
         {"stray:5"},
         {{0, kRead0}},
         On({{"0", a0}, {"5", "01"}}),
         0},
        {"before a late answer",
         Busy::Queue,
         {"stray:5", "delay:200"},
         {{0, kRead0}},
         On({{"5", "01"}, {"200", a0}}),
         0},
        {"bytes given, in one go", Busy::Queue, {"stray:5:1,0x01"}, {{0, kRead0}}, On({{"0", a0}, {"5", "01 01"}}), 0},
        {"two rules, two moments",
         Busy::Queue,
         {"stray:5", "stray:20:0xFF", "delay:200"},
         {{0, kRead0}},
         On({{"5", "01"}, {"20", "FF"}, {"200", a0}}),
         0},
        {"not held behind the pending answer",
         Busy::Queue,
         {"delay:200:only=1", "stray:5:only=2"},
         {{0, kRead0}, {100, kRead1}},
         On({{"105", "01"}, {"200", a0}, {"200", a1}}),
         0},
        {"also when nothing answers", Busy::Queue, {"silent", "stray:5"}, {{0, kRead0}}, On({{"5", "01"}}), 0},
        {"not for a request the station drops",
         Busy::Drop,
         {"delay:200:only=1", "stray:5:only=2"},
         {{0, kRead0}, {100, kRead1}},
         On({{"200", a0}}),
         1},
    };
    ExpectWire(rows);
}

// Many requests at random moments, with random faults: what reaches the wire
// is checked against a station that keeps one clock of its own, free again
// when its last answer has left.
TEST(StationModels, EveryRequestAnsweredAtMostOnceAndInOrder)
{
    // What a fault means to the clock kept in this test. A lost answer is not seen on the wire but
    // takes up the station's time like one that was sent, which is why it has a flag apart from
    // "answers".
    struct Kind {
        const char* fault; // with %d: the ms
        bool answers, carried_out, flushes, lost;
    };
    // A refused request is answered but leaves the registers alone; a lost answer is the reverse.
    // A silent one does neither and takes no time, so the station stays as free as it was.
    const Kind kinds[] = {
        {"", true, true, false, false},
        {"delay:%d", true, true, false, false},
        {"lost-answer", false, true, false, true},
        {"bad-crc", true, true, false, false},
        {"exception:4", true, false, false, false},
        {"refuse-late:%d:3", true, false, true, false},
        {"silent", false, false, false, false},
    };
    for (const Busy busy : {Busy::Queue, Busy::Drop}) {
        for (const bool paced : {false, true}) {
            // Both pairs of settings run the same model below: unpaced, the character time and the
            // silence are 0, so frames take no time and just the delays keep the station busy.
            const mbsim::Timing timing{paced, 19200, 10}; // 520 us a character, 1820 us of silence
            const int64_t chr = paced ? 520 : 0, silence = paced ? 1820 : 0;
            // Fixed seeds make a failing run repeat itself. The draws below are separate
            // statements in a fixed order, so adding or moving one changes the whole sequence
            // after it.
            std::mt19937 random(busy == Busy::Queue ? 7 : 11);
            FakeLine line = Line(busy, {}, timing);
            mbsim::Station& s = *line.bus.Find(1);
            // All three are microseconds: when the last answer has left, until when arriving
            // requests are flushed, and when the current request arrives.
            int64_t free = 0, flush = 0, at = 0;
            uint32_t dropped = 0;
            // One entry for each request, dropped ones too, so the index is the request's number
            // less one.
            std::vector<int64_t> starts; // of each request's answer on the wire; -1: none
            std::vector<uint16_t> written(400, 0);
            for (uint32_t n = 1; n <= 400; ++n) {
                // Steps of 0 to 299 ms against delays of up to 499 ms make requests overlap often.
                // A step of 0 lets two arrive at the same moment.
                at += static_cast<int64_t>(random() % 300) * 1000;
                const Kind& kind = kinds[random() % (sizeof kinds / sizeof kinds[0])];
                const int ms = static_cast<int>(random() % 500);
                char fault[48];
                // The kinds without "%d" leave the extra argument unused, which printf allows.
                std::snprintf(fault, sizeof fault, kind.fault, ms);
                if (*fault) {
                    // The rule is bound to request n, counted from 1. Dropped requests must
                    // therefore count as well, or each later rule would meet the wrong request.
                    // The plain kind gives an empty text and adds no rule.
                    s.faults.push_back(mbsim::ParseFaultRule(std::string(fault) + ":only=" + std::to_string(n)));
                }
                // Half of them write their own number to their own register.
                const bool write = random() % 2;
                const uint16_t address = static_cast<uint16_t>(100 + n);
                // Function 6 writes n, function 3 reads one register. For n = 300 the address is
                // 400, bytes 01 90, and a write carries 01 2C.
                Bytes frame = {1,
                               static_cast<uint8_t>(write ? 6 : 3),
                               static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF),
                               static_cast<uint8_t>(write ? n >> 8 : 0),
                               static_cast<uint8_t>(write ? n & 0xFF : 1)};
                line.Send(static_cast<double>(at) / 1000, WithCrc(frame));

                // The station's own clock, kept here.
                int64_t start = -1;
                // The flush holds in both models, the busy time just in the drop model. Both
                // comparisons are strict: a request at the very moment the station becomes free is
                // taken.
                if (at < flush || (busy == Busy::Drop && at < free)) {
                    ++dropped;
                } else {
                    // A refused or silent write leaves the 0 here, so a register written by
                    // mistake shows up in the last loop.
                    if (kind.carried_out && write)
                        written[n - 1] = static_cast<uint16_t>(n);
                    if (kind.answers || kind.lost) {
                        const int delay = std::strstr(kind.fault, "%d") ? ms : 0;
                        // A refusal has 5 bytes: address, function, code and CRC. A write is
                        // answered with 8 and a read of one register with 7.
                        const size_t bytes = !kind.carried_out ? 5 : write ? 8 : 7;
                        // The turnaround starts at the later of arrival and free. Unpaced, with
                        // the station free at 500 ms, a request from 300 ms with a delay of 200 is
                        // answered at 700.
                        const int64_t begins = std::max(at, free) + silence + delay * int64_t{1000};
                        if (kind.flushes)
                            flush = begins;
                        // Also set for a lost answer: the next one waits as if it had been sent,
                        // though the start stays -1.
                        free = begins + static_cast<int64_t>(bytes) * chr;
                        if (kind.answers)
                            start = begins;
                    }
                }
                starts.push_back(start);
            }
            const std::string what = std::string(mbsim::BusyName(busy)) + (paced ? ", paced" : "");
            // Each answer once, in the order of the requests, at its moment, one frame after the other.
            size_t next = 0;
            int64_t line_free = 0;
            for (const OnWire& w : line.Wire()) {
                // A lost answer is listed by the fake line but not owed on the wire, so it must
                // not use up a request here.
                if (w.lost)
                    continue;
                while (next < starts.size() && starts[next] < 0)
                    ++next;
                // Must stop the test: the next line reads the entry at this index.
                ASSERT_LT(next, starts.size()) << what << ": an answer no request is owed";
                EXPECT_EQ(w.request, next) << what << ": out of order";
                EXPECT_EQ(w.at_us, starts[next]) << what << ": request " << next + 1;
                EXPECT_GE(w.at_us, line_free) << what << ": two frames at once";
                // The bytes are hex text: k bytes take 3k - 1 characters, so seven take 20, and
                // (20 + 1) / 3 = 7.
                line_free = w.at_us + static_cast<int64_t>(w.bytes.size() + 1) / 3 * chr;
                ++next;
            }
            // Requests at the end that are owed nothing are skipped, so that what remains is a
            // true shortfall.
            while (next < starts.size() && starts[next] < 0)
                ++next;
            EXPECT_EQ(next, starts.size()) << what << ": answers missing";
            EXPECT_EQ(s.counters.dropped, dropped) << what;
            // Guards against an empty proof: with hardly a drop in the run, the comparison above
            // would say little.
            EXPECT_GT(dropped, busy == Busy::Drop ? 20u : 5u) << what << ": the run shows what it should";
            for (uint32_t n = 1; n <= 400; ++n)
                EXPECT_EQ(s.holding[100 + n], written[n - 1]) << what << ": register of request " << n;
        }
    }
}

TEST(StationModels, ChosenPerStationFromTheOptions)
{
    // Station 3 is named twice: the range makes it drop, the later option makes it queue again.
    const char* args[] = {"mbsim", "--station", "1-3", "--busy", "2-3:drop", "--busy", "3:queue"};
    mbsim::Bus bus;
    mbsim::BuildBus(mbsim::ParseCommandLine(7, args), bus);
    EXPECT_EQ(bus.Find(1)->busy, Busy::Queue) << "the default";
    EXPECT_EQ(bus.Find(2)->busy, Busy::Drop);
    EXPECT_EQ(bus.Find(3)->busy, Busy::Queue) << "the last one given";
    mbsim::Options o;
    // In a scenario each line is an option without its dashes, so both ways of configuring end in
    // the same BuildBus.
    mbsim::ApplyScenario("station 1-2\nbusy 2:drop\ndeaf 1:3:200\nfault 1:delay:650:fn=3:addr=200:only=1\n", "s", o);
    mbsim::Bus from_file;
    mbsim::BuildBus(o, from_file);
    EXPECT_EQ(from_file.Find(2)->busy, Busy::Drop);
    EXPECT_EQ(from_file.Find(1)->faults.at(0).first_address, 200);
    // 00 C8 is address 200 and the function is 3, both as in "deaf 1:3:200".
    EXPECT_TRUE(from_file.Find(1)->DeafTo(Hex("01 03 00 C8 00 01")));
    const char* bad[] = {"mbsim", "--busy", "1:wait"};
    // Parsing and building are both inside the try, so the test does not fix which of them refuses
    // the word.
    try {
        mbsim::BuildBus(mbsim::ParseCommandLine(3, bad), bus);
        ADD_FAILURE() << "accepted";
    } catch (const mbsim::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("unknown station model 'wait' while busy (use queue or drop)"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace mbsim_test
