// What a master must survive on the wire, end to end: the built driver
// library in a small host, mbsim's stations misbehaving on purpose. Each case
// is a short run of exchanges; every step checks the result, the ErrCnt
// counters, the station's Lamp and fault bit, and the values read. Every case
// ends with a good exchange that must succeed.
#include "bus_host.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace robust {
namespace {

// How each step moves the counters (LastAnswerMs aside).
struct Delta {
    Counters n{};
    Delta& Set(Counter c, uint16_t v)
    {
        n[c] = v;
        return *this;
    }
    Delta& Bad(uint16_t v) { return Set(kBadAnswer, v); }
    Delta& Short(uint16_t v) { return Set(kShortAnswer, v); }
    Delta& NoAnswer(uint16_t v) { return Set(kNoAnswer, v); }
    Delta& WriteFail(uint16_t v) { return Set(kWriteFail, v); }
    // The station byte never came: the hunt ran out of bytes or of tries.
    Delta& NoEcho(uint16_t v, uint16_t readFails) { return Set(kNoEcho, v).Set(kEchoReadFail, readFails); }
};
Delta Sends(uint16_t n)
{
    return Delta{}.Set(kTxCount, n);
}

// How a step moves the "LinkCnt" entries.
struct LinkDelta {
    LinkCounters n{};
    LinkDelta& Discarded(uint16_t bytes)
    {
        n[kDiscardedBytes] = bytes;
        return *this;
    }
    LinkDelta& Late(uint16_t frames)
    {
        n[kLateFrames] = frames;
        return *this;
    }
    LinkDelta& EchoSeen(uint16_t answers)
    {
        n[kEchoEvidence] = answers;
        return *this;
    }
    LinkDelta& Collisions(uint16_t echoes)
    {
        n[kEchoCollisions] = echoes;
        return *this;
    }
    LinkDelta& Settled(uint16_t reads)
    {
        n[kSettlingReads] = reads;
        return *this;
    }
};

enum class PortAction {
    None,
    Unplug,
    StaleHandle,
    Replug
};
// One of the port's operations is missing for the step's call alone.
enum class Missing {
    None,
    PreExchange,
    SetExchange,
    Read,
    Write
};

struct Step {
    std::string tag;
    std::vector<uint16_t> values; // write: sent; read: expected on success
    bool write = false;
    int32_t result = 1;
    Delta delta = Sends(1);
    uint16_t lamp = 0; // and the fault bit
    int settleMs = 0;  // let a late answer land first
    PortAction action = PortAction::None;
    Missing missing = Missing::None;
    int fasterThanMs = 0; // LastAnswerMs must stay below this (0: not checked)
    bool countersPinned = true;
    bool lampPinned = true;
    std::optional<LinkDelta> link = std::nullopt; // "LinkCnt" moved by exactly this much
    int calls = 1;                                // up to this many calls until one returns the result
    bool eitherResult = false;                    // 0, or 1 with the right values
    int ifStepDone = 0;                           // with IfDone: the step (from 1) that decides the values
    std::vector<uint16_t> ifDoneValues = {};

    // Where what the engine counts on the way is its own choice, the step
    // checks the result and the values only.
    Step AnyCounters() const
    {
        Step s = *this;
        s.countersPinned = false;
        return s;
    }
    // The user-defined command and the internal registers leave the lamps alone.
    Step AnyLamp() const
    {
        Step s = *this;
        s.lampPinned = false;
        return s;
    }
    Step Drops(LinkDelta d) const
    {
        Step s = *this;
        s.link = d;
        return s;
    }
    // A call that when a late frame comes decides: the engine gives up, or
    // the frame settles what the station owed and the call gets its own
    // answer. Either is right; a wrong value is not.
    Step NoWrongValue() const
    {
        Step s = AnyCounters();
        s.eitherResult = true;
        return s;
    }
    // A read whose values depend on a write the line left undecided: these
    // values when step `number` was reported done.
    Step IfDone(int number, std::vector<uint16_t> values) const
    {
        Step s = *this;
        s.ifStepDone = number;
        s.ifDoneValues = std::move(values);
        return s;
    }
    // Liveness: the result within n calls; a call before it may fail, and
    // one that succeeds has the right values.
    Step Within(int n) const
    {
        Step s = AnyCounters();
        s.calls = n;
        return s;
    }

    Step Fails(Delta d) const { return With(0, d, 1); }
    Step Resent(Delta d) const { return With(1, d, 0); }
    // The exchange went through but the driver refused the answer's content.
    Step Refused(Delta d) const { return With(0, d, 0); }
    // The station owed a late answer of this shape: a settling read went first.
    Step Settled(Delta d) const { return With(1, d, 0); }
    Step After(int ms) const
    {
        Step s = *this;
        s.settleMs = ms;
        return s;
    }
    Step Fast(int ms) const
    {
        Step s = *this;
        s.fasterThanMs = ms;
        return s;
    }
    Step Port(PortAction a) const
    {
        Step s = *this;
        s.action = a;
        return s;
    }
    Step Without(Missing m) const
    {
        Step s = *this;
        s.missing = m;
        return s;
    }
    Step With(int32_t r, Delta d, uint16_t l) const
    {
        Step s = *this;
        s.result = r;
        s.delta = d;
        s.lamp = l;
        return s;
    }
};

Step Read(const std::string& tag, std::vector<uint16_t> expect)
{
    return Step{tag, std::move(expect)};
}
Step Write(const std::string& tag, std::vector<uint16_t> values)
{
    Step s{tag, std::move(values)};
    s.write = true;
    return s;
}

// What the stations hold (mbsim --set) and the reads that see it.
const std::vector<std::string> kBusData = {
    "--station", "1-2",
    "--set",     "1:hr:0=0x1111,0x2222,0x3333,0x4444",
    "--set",     "1:hr:100=0xAAAA,0xBBBB",
    "--set",     "2:hr:0=0x5555,0x6666",
    "--set",     "1:coil:0=1,0,1,1,0,0,1,0,1",
    "--udc",     "1:48454C4C4F",
};
const Step kRead1 = Read("1@4:0", {0x1111, 0x2222});
const Step kRead1Three = Read("1@4:0", {0x1111, 0x2222, 0x3333});
// The same shape as kRead1: only the values tell their answers apart.
const Step kRead1Other = Read("1@4:100", {0xAAAA, 0xBBBB});
const Step kRead2 = Read("2@4:0", {0x5555, 0x6666}); // the station without faults
// "UDC" sends the user-defined command 0x6C with these bytes; station 1 answers it.
const Step kUserCommand = Write("1@UDC:0", {1, 2, 3, 0, 0, 0, 0, 0});
// With mbsim --udc 1:echo the answer's payload is the command's seven bytes,
// as "UDCD" shows them: two to an entry, low byte first.
Step UserCommand(uint16_t first)
{
    std::vector<uint16_t> bytes;
    for (uint16_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint16_t>(first + i));
    }
    return Write("1@UDC:0", bytes).AnyLamp();
}
std::vector<uint16_t> Payload(uint16_t first)
{
    std::vector<uint16_t> entries;
    for (uint16_t i = 0; i < 6; i += 2) {
        entries.push_back(static_cast<uint16_t>((first + i) | (first + i + 1) << 8));
    }
    entries.push_back(static_cast<uint16_t>(first + 6)); // the high half of Udcd[3] stays 0
    return entries;
}
Step PayloadOf(uint16_t first)
{
    return Read("1@UDCD:0", Payload(first)).With(1, Sends(0), 0).AnyLamp();
}
// 24 coils: an answer of 8 bytes, as long as the request, so that its echo
// is taken whole where the answer is expected.
const Step kReadAsLongAsItsRequest =
    Read("1@0:0/X", {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
const Step kEchoModeOn = Write("1@Echo:0", {1}).With(1, Sends(0), 0).AnyLamp();
std::vector<uint16_t> Chunked()
{
    std::vector<uint16_t> v(300, 0);
    v[0] = 0x1111, v[1] = 0x2222, v[2] = 0x3333, v[3] = 0x4444;
    return v;
}

struct Case {
    std::string name;
    std::vector<std::string> faults; // mbsim --fault values
    std::vector<Step> steps;
    int32_t retries = 3;
    bool lenient = false;              // stations take the driver's 127-register chunks
    bool tcp = false;                  // the Ethernet variant on mbsim's TCP line
    int32_t timeoutMs = 100;           // the port's Read timeout
    std::vector<std::string> sim = {}; // further mbsim options: the line's own faults

    // Rows by name: Named("x").Faults({...}).Sim({...}).Steps({...}).
    static Case Named(std::string name)
    {
        Case c;
        c.name = std::move(name);
        return c;
    }
    Case Faults(std::vector<std::string> f) const
    {
        Case c = *this;
        c.faults = std::move(f);
        return c;
    }
    Case Sim(std::vector<std::string> options) const
    {
        Case c = *this;
        c.sim = std::move(options);
        return c;
    }
    Case Steps(std::vector<Step> s) const
    {
        Case c = *this;
        c.steps = std::move(s);
        return c;
    }
    Case OverTcp() const
    {
        Case c = *this;
        c.name += "_over_tcp";
        c.tcp = true;
        return c;
    }
};

// An answer taken at once: LastAnswerMs below half of a port timeout long
// enough that a loaded machine's delays cannot pass for a wait of the timeout.
constexpr int32_t kLongTimeoutMs = 1000;
constexpr int kAtOnceMs = kLongTimeoutMs / 2;
Case AtOnce(Case c)
{
    c.timeoutMs = kLongTimeoutMs;
    return c;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Faults of the line and double faults, where no timing rule can tell a
// stale answer from a fresh one: after a call without an answer the next call
// of the same shape must not take the late frame for its own. Each runs over
// a pty and over TCP.
std::vector<Case> ResyncCases()
{
    std::vector<Case> cases;
    // A late answer, between one and two and between two and three port
    // timeouts, and the next request lost: the late frame is all the line
    // brings the next call, same shape, the other tag's values.
    for (const auto& late : {std::pair<const char*, int>{"1_5x", 150}, {"2_5x", 250}}) {
        const std::string delay = std::to_string(late.second);
        const std::string by = std::string("_late_by_") + late.first + "_then_next_request_lost";
        cases.push_back(Case::Named(std::string("same_shape_read") + by)
                            .Faults({"1:delay:" + delay + ":only=3", "1:silent:only=4"})
                            .Steps({kRead1, kRead1Other, kRead1.Fails(Sends(1).NoEcho(1, 1)),
                                    kRead1Other.NoWrongValue(), kRead1.AnyCounters(), kRead2}));
        // Writes: the station made the late one; the next one may be
        // reported done only if the station made it too. The registers read
        // back show which was made.
        cases.push_back(
            Case::Named(std::string("same_shape_write_06") + by)
                .Faults({"1:delay:" + delay + ":only=2", "1:silent:only=3"})
                .Steps({Write("1@4:1", {0x0A0A}), Write("1@4:1", {0x0B0B}).Fails(Sends(1).NoEcho(1, 1)),
                        Write("1@4:1", {0x0B0B}).NoWrongValue(), Read("1@4:0", {0x1111, 0x0B0B}).After(300), kRead2}));
        cases.push_back(
            Case::Named(std::string("same_shape_write_16") + by)
                .Faults({"1:delay:" + delay + ":only=2", "1:silent:only=3"})
                .Steps({Write("1@4:0", {0x0A0A, 0x0B0B}), Write("1@4:0", {0x0C0C, 0x0D0D}).Fails(Sends(1).NoEcho(1, 1)),
                        Write("1@4:0", {0x0E0E, 0x0F0F}).NoWrongValue(),
                        Read("1@4:0", {0x0C0C, 0x0D0D}).After(300).IfDone(3, {0x0E0E, 0x0F0F}), kRead2}));
        // The user-defined command: "UDCD" keeps the payload of the last
        // command reported done, and that is the command's own.
        cases.push_back(Case::Named(std::string("user_command") + by)
                            .Sim({"--udc", "1:echo"})
                            .Faults({"1:delay:" + delay + ":only=2", "1:silent:only=3"})
                            .Steps({UserCommand(0x01).AnyCounters(), PayloadOf(0x01),
                                    UserCommand(0x11).Fails(Sends(0)).AnyCounters().AnyLamp(),
                                    UserCommand(0x21).NoWrongValue(), PayloadOf(0x01).IfDone(4, Payload(0x21)),
                                    UserCommand(0x31).AnyCounters().After(300), PayloadOf(0x31), kRead2}));
    }
    // One late answer and the next command answered: its own payload, or none.
    cases.push_back(
        Case::Named("user_command_late_by_1_5x_then_answered")
            .Sim({"--udc", "1:echo"})
            .Faults({"1:delay:150:only=2"})
            .Steps({UserCommand(0x01).AnyCounters(), UserCommand(0x11).Fails(Sends(0)).AnyCounters().AnyLamp(),
                    UserCommand(0x21).AnyCounters(), PayloadOf(0x21), kRead2}));
    // Every answer twice, the copy right behind it: the discard before the
    // next send drops the copy, 9 bytes, and counts it.
    const LinkDelta copy = LinkDelta{}.Discarded(9);
    cases.push_back(Case::Named("every_answer_twice")
                        .Faults({"1:repeat"})
                        .Steps({kRead1.Drops({}), kRead1Other.Drops(copy), kRead1.Drops(copy), kRead2.Drops(copy),
                                kRead1.Drops({})}));
    // A busy line, a foreign byte every 40 ms: after one lost answer the
    // station is polled again and answers within two calls.
    cases.push_back(Case::Named("lost_answer_on_a_busy_line")
                        .Sim({"--chatter", "40"})
                        .Faults({"1:silent:only=2"})
                        .Steps({kRead1, kRead1Other.Fails(Sends(1)).AnyCounters(), kRead1.Within(2), kRead2}));
    // A line that echoes every request: once a read's answer was its own
    // request, a write whose answer equals its request (05, 06, here to a
    // station that is not there) is not taken as done. With "Echo" = 1 the
    // driver reads its echo back and the line works.
    cases.push_back(
        Case::Named("write_to_an_absent_station_on_an_echoing_line")
            .Sim({"--echo"})
            .Steps({kReadAsLongAsItsRequest.Fails(Sends(2).Bad(2)).Drops(LinkDelta{}.EchoSeen(2)),
                    Write("9@4:0", {0x0BAD}).Fails(Sends(1)).AnyCounters(), kEchoModeOn, kRead1.AnyCounters(),
                    Write("1@4:1", {0x0BAD}).AnyCounters(), Read("1@4:0", {0x1111, 0x0BAD}).AnyCounters(),
                    Write("9@4:0", {0x0BAD}).Fails(Sends(1)).AnyCounters(), kRead2.AnyCounters()}));
    // Echo mode on a line that spoils every second echo: a collision,
    // counted, then the answer behind it.
    cases.push_back(
        Case::Named("echo_that_differs_from_the_request")
            .Sim({"--echo", "corrupt:2"})
            .Steps({kEchoModeOn, kRead1.AnyCounters().Drops({}),
                    kRead1Other.AnyCounters().Drops(LinkDelta{}.Collisions(1)), kRead1.AnyCounters().Drops({})}));
    const size_t onPty = cases.size();
    for (size_t i = 0; i < onPty; ++i) {
        cases.push_back(cases[i].OverTcp());
    }
    return cases;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        // At 9600 baud the hunt takes the station byte among the first 11.
        {"noise_before_station_byte", {"1:garbage:10"}, {kRead1, kRead2}},
        {"noise_longer_than_the_hunt", {"1:garbage:11"}, {kRead1.Fails(Sends(1).NoEcho(1, 0)), kRead2}},
        // The hunt of the next exchange drops what was left behind.
        {"garbage_after_a_good_frame", {"1:trailing:3"}, {kRead1, kRead2, kRead1}},
        {"bad_crc", {"1:bad-crc"}, {kRead1.Fails(Sends(2).Bad(2)), kRead2}},
        {"swapped_crc", {"1:swap-crc"}, {kRead1.Fails(Sends(2).Bad(2)), kRead2}},
        {"one_bad_crc_is_resent", {"1:bad-crc@2"}, {kRead1, kRead1.Resent(Sends(2).Bad(1))}},
        // Station 2's answer holds no byte 01 for the hunt to take.
        {"answer_from_another_station", {"1:wrong-station"}, {kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead2}},
        // Answer 3 comes with request 4, whose answer is longer: the station
        // owes answer 3, so its frame is dropped and answer 4 taken.
        {"late_answer_with_the_next_one",
         {"1:late@3"},
         {kRead1, kRead1, kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead1Three}},
        // A frame whose byte count disagrees with the quantity is a bad answer.
        {"byte_count_disagrees_with_quantity", {"1:bad-count"}, {kRead1.Fails(Sends(2).Bad(2)), kRead2}},
        // 29 bytes where 9 were asked: refused, the purge drops the rest, so
        // the resend gets its own answer. The station may still owe the first
        // send's, so the next read of that shape settles first.
        {"answer_ten_registers_longer",
         {"1:long:10:only=3"},
         {kRead1, kRead1Other, kRead1.Resent(Sends(2).Bad(1)), kRead1Other.Settled(Sends(2)), kRead2}},
        // The answer to request 5 comes after the call gave up (1.2 and 2
        // port timeouts): the station owes an answer of the next call's shape,
        // so a settling read goes first (requests 6 and 7), and the next call
        // gets its own values.
        {"same_shape_answer_late_by_1_2x_the_timeout",
         {"1:delay:120@5"},
         {kRead1, kRead1Other, kRead1, kRead1Other, kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead1Other.Settled(Sends(2)),
          kRead1, kRead2}},
        {"same_shape_answer_late_by_2x_the_timeout",
         {"1:delay:200@5"},
         {kRead1, kRead1Other, kRead1, kRead1Other, kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead1Other.Settled(Sends(2)),
          kRead1, kRead2}},
        // It lands while station 2 is hunted for: skipped as foreign bytes;
        // station 1 still owes it, so its next call settles first.
        {"late_answer_during_the_next_hunt",
         {"1:delay:130@5"},
         {kRead1, kRead1Other, kRead1, kRead1Other, kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead2,
          kRead1Other.Settled(Sends(2)), kRead1}},
        // Half an answer, then 300 ms of silence: short, and the resend finds
        // the line silent. The rest and the resend's answer come during the
        // next call's settling read, which they settle.
        {"peer_stalls_after_half_an_answer",
         {"1:stall:300@5"},
         {kRead1, kRead1Other, kRead1, kRead1Other, kRead1.Fails(Sends(2).Short(1).NoEcho(1, 1)),
          kRead1Other.Settled(Sends(2)), kRead2}},
        {"truncated_frame", {"1:truncate:1"}, {kRead1.Fails(Sends(3).Short(3)), kRead2}},
        {"truncated_once_is_resent", {"1:truncate:3@2"}, {kRead1, kRead1.Resent(Sends(2).Short(1))}},
        // Silent behind the station byte as often as the retry count.
        {"station_byte_alone", {"1:station-only"}, {kRead1.Fails(Sends(3).NoAnswer(3)), kRead2}},
        // An exception answer ends the call at once: no resend, no wait.
        AtOnce({"exception_to_a_write",
                {"1:exception:2"},
                {Write("1@4:0", {0x0BAD}).Fails(Sends(1).Short(1)).Fast(kAtOnceMs), kRead2}}),
        {"wrong_function_code", {"1:wrong-function"}, {kRead1.Fails(Sends(2).Bad(2)), kRead2}},
        // The station carries the writes out; only its echo differs.
        {"differing_echo_05", {"1:bad-echo"}, {Write("1@0:1/X", {1}).Refused(Sends(1)), Read("1@0:1/X", {1})}},
        {"differing_echo_06", {"1:bad-echo"}, {Write("1@4:0", {0x0BAD}).Refused(Sends(1)), Read("1@4:0", {0x0BAD})}},
        {"differing_echo_15",
         {"1:bad-echo"},
         {Write("1@0:0/X", {0, 1, 0, 0, 1, 1, 0, 1, 0}).Refused(Sends(1)),
          Read("1@0:0/X", {0, 1, 0, 0, 1, 1, 0, 1, 0})}},
        {"differing_echo_16",
         {"1:bad-echo"},
         {Write("1@4:0", {0x0A0A, 0x0B0B}).Refused(Sends(1)), Read("1@4:0", {0x0A0A, 0x0B0B})}},
        {"silent_station", {"1:silent"}, {kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead2}},
        {"slow_station_within_the_timeout", {"1:delay:30"}, {kRead1, kRead2}},
        // Its answer lands after the driver gave up; the next hunt drops it.
        {"station_slower_than_the_timeout", {"1:delay:250"}, {kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead2.After(300)}},
        // Nine bytes: the eight behind the station byte must come within the timeout.
        {"byte_gaps_within_the_timeout", {"1:gap:4"}, {kRead1, kRead2}},
        {"byte_gaps_beyond_the_timeout", {"1:gap:30"}, {kRead1.Fails(Sends(1).Short(1)), kRead2.After(300)}, 1},
        // The second of three chunks fails; the run stops there.
        {"failure_inside_a_chunked_read",
         {"1:silent@2"},
         {Read("1@4:0", Chunked()).Fails(Sends(2).NoEcho(1, 1)), kRead2},
         3,
         true},
        {"port_handle_not_open",
         {},
         {kRead1.Port(PortAction::Unplug).Fails(Sends(1).WriteFail(1)), kRead1.Port(PortAction::Replug)}},
        {"port_handle_closed",
         {},
         {kRead1.Port(PortAction::StaleHandle).Fails(Sends(1).WriteFail(1)), kRead1.Port(PortAction::Replug)}},
        // A port the host handed over without one of its operations: the
        // call fails before touching it, nothing is sent or counted.
        {"port_without_pre_exchange", {}, {kRead1.Without(Missing::PreExchange).Refused(Sends(0)), kRead1}},
        {"port_without_set_exchange",
         {},
         {Write("1@4:0", {0x0BAD}).Without(Missing::SetExchange).Refused(Sends(0)), kRead1}},
        {"port_without_write", {}, {kRead1.Without(Missing::Write).Refused(Sends(0)), kRead1}},
        // The user-defined command reads its answer itself.
        {"user_command_on_a_port_without_read",
         {},
         {kUserCommand.Without(Missing::Read).Refused(Sends(0)), kUserCommand.With(1, Sends(0), 0)}},
    };
    // On TCP a purge reads and drops what the stream holds; what comes after
    // it meets the drain before the next send, or the next hunt.
    for (const char* name : {"noise_longer_than_the_hunt", "bad_crc", "station_slower_than_the_timeout",
                             "byte_count_disagrees_with_quantity", "answer_ten_registers_longer",
                             "same_shape_answer_late_by_1_2x_the_timeout", "same_shape_answer_late_by_2x_the_timeout",
                             "late_answer_during_the_next_hunt", "peer_stalls_after_half_an_answer",
                             "exception_to_a_write", "port_without_pre_exchange", "port_without_set_exchange",
                             "port_without_write", "user_command_on_a_port_without_read"}) {
        Case c = *std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == name; });
        c.name += "_over_tcp";
        c.tcp = true;
        cases.push_back(c);
    }
    // Every exception code: five bytes where more were expected, taken at once.
    for (int code : {1, 2, 3, 4, 5, 6, 8, 10, 11}) {
        cases.push_back(AtOnce({"exception_" + std::to_string(code),
                                {"1:exception:" + std::to_string(code)},
                                {kRead1.Fails(Sends(1).Short(1)).Fast(kAtOnceMs), kRead2}}));
    }
    // The TCP copies of cases defined further down the list.
    for (const char* name : {"exception_4"}) {
        Case c = *std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return k.name == name; });
        c.name += "_over_tcp";
        c.tcp = true;
        cases.push_back(c);
    }
    const std::vector<Case> resync = ResyncCases();
    cases.insert(cases.end(), resync.begin(), resync.end());
    return cases;
}

// A descriptor number that is certainly not open.
int ClosedDescriptor()
{
    int fd = dup(0);
    close(fd);
    return fd;
}

class WireFault : public ::testing::TestWithParam<Case> { };

TEST_P(WireFault, IsCountedAndTheLinkRecovers)
{
    const Case& c = GetParam();
    std::vector<std::string> args = kBusData;
    if (c.lenient) {
        args.push_back("--lenient");
    }
    if (c.tcp) {
        args.push_back("--tcp-listen");
        args.push_back("0");
    }
    for (const std::string& f : c.faults) {
        args.push_back("--fault");
        args.push_back(f);
    }
    args.insert(args.end(), c.sim.begin(), c.sim.end());
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.Start(MBSIM_PATH, args, error)) << error;
    HostSettings settings = SettingsForLine(sim.Where(), c.tcp);
    settings.retries = c.retries;
    settings.timeoutMs = c.timeoutMs;
    BusHost host;
    ASSERT_TRUE(host.Start(MBRTU_LIBRARY, settings, error)) << error;
    const int32_t line = host.Handle();

    std::vector<int32_t> results;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        const bool otherValues = step.ifStepDone > 0 && results.at(static_cast<size_t>(step.ifStepDone - 1)) == 1;
        const std::vector<uint16_t>& expected = otherValues ? step.ifDoneValues : step.values;
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.tag);
        if (step.settleMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.settleMs));
        }
        switch (step.action) {
        case PortAction::Unplug:
            host.SetHandle(-1);
            break;
        case PortAction::StaleHandle:
            host.SetHandle(ClosedDescriptor());
            break;
        case PortAction::Replug:
            host.SetHandle(line);
            break;
        case PortAction::None:
            break;
        }
        const uint64_t packed = host.Tag(step.tag);
        ASSERT_NE(packed, PACKED_ADDRESS_INVALID);
        const auto station = static_cast<uint8_t>(packed & 0xFF);
        Counters before{};
        ASSERT_TRUE(host.ReadCounters(before));
        LinkCounters linkBefore{};
        ASSERT_TRUE(host.ReadLinkCounters(linkBefore));

        const PortObject whole = host.Port();
        std::vector<uint16_t> values;
        int32_t result = -1;
        for (int call = 0; call < step.calls && result != step.result; ++call) {
            values = step.write ? step.values : std::vector<uint16_t>(step.values.size(), 0xEEEE);
            const int32_t count = static_cast<int32_t>(values.size());
            switch (step.missing) {
            case Missing::PreExchange:
                host.Port().PreExchange = nullptr;
                break;
            case Missing::SetExchange:
                host.Port().SetExchange = nullptr;
                break;
            case Missing::Read:
                host.Port().Read = nullptr;
                break;
            case Missing::Write:
                host.Port().Write = nullptr;
                break;
            case Missing::None:
                break;
            }
            result = step.write ? host.Write(packed, values.data(), count) : host.Read(packed, values.data(), count);
            host.Port().PreExchange = whole.PreExchange;
            host.Port().SetExchange = whole.SetExchange;
            host.Port().Read = whole.Read;
            host.Port().Write = whole.Write;
            if (!step.write && result == 1) {
                EXPECT_EQ(values, expected) << "call " << call + 1 << ": never a wrong value with result 1";
            }
        }
        results.push_back(result);

        Counters after{};
        ASSERT_TRUE(host.ReadCounters(after));
        Counters delta{};
        for (size_t k = 0; k < delta.size(); ++k) {
            delta[k] = static_cast<uint16_t>(after[k] - before[k]);
        }
        delta[kLastAnswerMs] = 0;
        if (!step.eitherResult) {
            EXPECT_EQ(result, step.result);
        }
        if (step.countersPinned) {
            EXPECT_EQ(delta, step.delta.n) << "TxCount WriteFail NoEcho NoAnswer ShortAnswer BadAnswer - EchoReadFail";
        }
        if (step.lampPinned) {
            const uint16_t lamp = step.eitherResult ? (result == 1 ? 0 : 1) : step.lamp;
            EXPECT_EQ(host.Lamp(station), lamp);
            EXPECT_EQ(host.FaultBit(station), lamp);
        }
        if (step.link) {
            LinkCounters linkAfter{};
            ASSERT_TRUE(host.ReadLinkCounters(linkAfter));
            LinkCounters moved{};
            for (size_t k = 0; k < moved.size(); ++k) {
                moved[k] = static_cast<uint16_t>(linkAfter[k] - linkBefore[k]);
            }
            EXPECT_EQ(moved, step.link->n)
                << "LinkCnt: discarded bytes, late frames, echo evidence, echo collisions, settling reads";
        }
        if (step.fasterThanMs > 0) {
            EXPECT_LT(after[kLastAnswerMs], step.fasterThanMs) << "LastAnswerMs";
        }
    }
    std::string stats;
    EXPECT_EQ(sim.Stop(stats), 0);
}

INSTANTIATE_TEST_SUITE_P(Wire, WireFault, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
} // namespace robust
