// What a master must survive on the wire, end to end: the built driver
// library in a small host, mbsim's stations misbehaving on purpose. Each case
// is a short run of exchanges; every step checks the result, the ErrCnt
// counters, the station's Lamp and fault bit, and the values read. Every case
// ends with a good exchange that must succeed.
#include "wire_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace robust {
namespace {

// What the stations hold (wire_case.cpp) and the reads that see it.
const Step kRead1 = Read("1@4:0", {0x1111, 0x2222});
const Step kRead1Three = Read("1@4:0", {0x1111, 0x2222, 0x3333});
// The same shape as kRead1: only the values tell their answers apart.
const Step kRead1Other = Read("1@4:100", {0xAAAA, 0xBBBB});
const Step kRead2 = Read("2@4:0", {0x5555, 0x6666}); // the station without faults
// "UDC" sends the user-defined command 0x6C with these bytes; station 1 answers it.
const Step kUserCommand = Write("1@UDC:0", {1, 2, 3, 0, 0, 0, 0, 0});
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

// An answer taken at once: LastAnswerMs below half of a port timeout long
// enough that a loaded machine's delays cannot pass for a wait of the timeout.
constexpr int32_t kLongTimeoutMs = 1000;
constexpr int kAtOnceMs = kLongTimeoutMs / 2;
Case AtOnce(Case c)
{
    c.timeoutMs = kLongTimeoutMs;
    return c;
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
        // gets its own values. At 1.2 timeouts the late answer may already be
        // on the line when the next call begins: heard then, it needs no
        // settling read.
        {"same_shape_answer_late_by_1_2x_the_timeout",
         {"1:delay:120@5"},
         {kRead1, kRead1Other, kRead1, kRead1Other, kRead1.Fails(Sends(1).NoEcho(1, 1)), kRead1Other.AnyCounters(),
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

class WireFault : public ::testing::TestWithParam<Case> { };

TEST_P(WireFault, IsCountedAndTheLinkRecovers)
{
    RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Wire, WireFault, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
} // namespace robust
