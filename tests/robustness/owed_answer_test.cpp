// Answers a station owes, end to end: a station that answers every request
// it received, in order and at most once, and queues what comes while it is
// busy (mbsim's default model), with one slow request or one fault on the
// wire. Every value read with result 1 must be the station's answer to that
// very call, every write reported done must have been made, and the station
// must be served again once the fault has passed. Each case runs over a pty
// and over TCP (device_server_test.cpp has the Ethernet variant behind
// ser2net, across a new connection).
//
// The faults name their request by function and first address (fn=, addr=)
// rather than by number: the settling reads the driver sends would shift
// a count. Where the moment a late frame comes decides between a failed
// call and one that gets its own answer, either is accepted and a wrong
// value is not.
#include "wire_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace robust {
namespace {

constexpr int32_t kT = 100; // the port timeout of every case but the late refusal's

// Tags of station 1 (wire_case.cpp holds their values). Reads of one
// register at 0 and at 200 share a shape; so do those of two at 0 and 100.
const Step kOne0 = Read("1@4:0", {0x1111});
const Step kOne200 = Read("1@4:200", {0xCCCC});
const Step kTwo0 = Read("1@4:0", {0x1111, 0x2222});
const Step kTwo100 = Read("1@4:100", {0xAAAA, 0xBBBB});
const Step kRead2 = Read("2@4:0", {0x5555, 0x6666}); // the station without faults

// Calls whose outcome the line leaves open: each may fail, and one that
// succeeds has its own values.
std::vector<Step> Undecided(std::vector<Step> steps)
{
    for (Step& s : steps) {
        s = s.NoWrongValue();
    }
    return steps;
}
template <typename T> std::vector<T> Then(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Step> Cycles(int n, const std::vector<Step>& cycle)
{
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) {
        steps = Then(steps, cycle);
    }
    return steps;
}
// After the fault: each tag answered within n calls, then every call.
std::vector<Step> ServedAgain(const std::vector<Step>& cycle, int n)
{
    std::vector<Step> steps;
    for (const Step& s : cycle) {
        steps.push_back(s.Within(n));
    }
    for (const Step& s : cycle) {
        steps.push_back(s.AnyCounters());
    }
    steps.push_back(kRead2);
    return steps;
}
std::string Ms(int ms)
{
    return std::to_string(ms);
}
// "1_5x" for 150 ms: the lateness in port timeouts.
std::string InTimeouts(int ms)
{
    return std::to_string(ms / kT) + "_" + std::to_string(ms % kT / 10) + "x";
}

// A station that never answers the settling read: a block that takes only
// writes (deaf to 03 at 300-309), a device that knows only 0x6C (deaf to 01
// and 03). After one lost answer the request waits behind settling reads
// that go unanswered, until the lost answer is owed no longer (the horizon,
// 16 port timeouts, "LinkCnt" Expired): then it goes out again, and is
// answered. Twice the horizon leaves room for a loaded machine, where the
// port timeout the engine sees, and the horizon with it, stretches; a
// request held back for good never comes. The host polls the tag once a
// cycle of everyMs, or back to back (0).
std::vector<Case> DeafToSettlingReads(int everyMs)
{
    const int horizonMs = 16 * kT;
    const std::string polled = everyMs > 0 ? "_polled_every_" + Ms(everyMs) + "_ms" : "_polled_back_to_back";
    const auto again = [&](const Step& s) { return s.WithinMs(2 * horizonMs).PolledEvery(everyMs).Moves(kExpired, 1); };
    const std::vector<Case> cases = {
        Case::Named("write_to_a_block_deaf_to_reads_after_a_lost_answer" + polled)
            .Sim({"--deaf", "1:3:300-309"})
            .Faults({"1:lost-answer:fn=16:only=2"})
            .Steps({Write("1@4:300", {1, 2}), Write("1@4:300", {3, 4}).Fails(Sends(1).NoEcho(1, 1)),
                    again(Write("1@4:300", {5, 6})), Write("1@4:300", {7, 8}), kRead2}),
        Case::Named("command_to_a_device_deaf_to_reads_after_a_lost_answer" + polled)
            .Sim({"--deaf", "1:1,3", "--udc", "1:echo"})
            .Faults({"1:lost-answer:fn=0x6C:only=2"})
            .Steps({UserCommand(0x01).AnyCounters(), PayloadOf(0x01), UserCommand(0x11).Fails(Sends(0)).AnyCounters(),
                    again(UserCommand(0x21)), PayloadOf(0x21), UserCommand(0x31).AnyCounters(), PayloadOf(0x31),
                    kRead2}),
    };
    return {cases[0], cases[1], cases[0].OverTcp(), cases[1].OverTcp()};
}

std::vector<Case> OwedAnswerCases()
{
    std::vector<Case> cases;
    // Three tags in turn, two of one shape, on a station that takes 5.5 to 7
    // port timeouts over the second read of 4:0 and queues what comes
    // meanwhile: the answers that follow are each their own request's, in
    // order; no tag gets another's values.
    const std::vector<Step> threeTags = {kOne200, kTwo0, kTwo100};
    for (int slow : {550, 700}) {
        cases.push_back(
            Case::Named("three_tags_in_turn_one_request_slow_by_" + InTimeouts(slow))
                .Faults({"1:delay:" + Ms(slow) + ":fn=3:addr=0:only=2"})
                .Steps(Then(Then(threeTags, {kOne200, kTwo0.Fails(Sends(1).NoEcho(1, 1))}),
                            Then(Undecided(Then({kTwo100}, Cycles(3, threeTags))), ServedAgain(threeTags, 4)))));
    }
    // One slow write of 16 (7.5 to 8 port timeouts), then cycles of reads
    // of one, two and three registers and another write of 16 of its shape:
    // the reads behind the slow write time out, so every size a settling
    // read before the write could take first is owed. A write reported done
    // was made: the station holds its values (mbsim's own view), and the
    // last one reads back through the driver.
    const auto writeCycle = [](uint16_t k) {
        const uint16_t v = static_cast<uint16_t>(0x0101 * k);
        return std::vector<Step>{Write("1@4:0", {v, static_cast<uint16_t>(v + 1)}).Made("1:hr:0"),
                                 Read("1@4:100", {0xAAAA}), kTwo100, Read("1@4:100", {0xAAAA, 0xBBBB, 0})};
    };
    for (int slow : {750, 800}) {
        std::vector<Step> steps = Undecided(writeCycle(1));
        steps[0] = writeCycle(1)[0].Fails(Sends(1).NoEcho(1, 1));
        for (uint16_t k = 2; k <= 5; ++k) {
            steps = Then(steps, Undecided(writeCycle(k)));
        }
        cases.push_back(Case::Named("writes_behind_a_slow_write_of_their_shape_by_" + InTimeouts(slow))
                            .Faults({"1:delay:" + Ms(slow) + ":fn=16:only=1"})
                            .Steps(Then(Then(steps, ServedAgain(writeCycle(6), 4)),
                                        {Read("1@4:0", {0x0606, 0x0607}).AnyCounters()})));
    }
    // A stray byte equal to the station's address 5 ms after a request whose
    // answer comes 1.5 port timeouts late: the attempt ends on the lone byte
    // and the request goes again. Both attempts are owed: the late answer is
    // the call's own, and the resend's (40 ms of its own behind it, so that
    // it comes during the next call) is taken by no later read of that
    // shape. Two stray bytes look like a station byte and a function.
    for (const char* stray : {"", ":1,1"}) {
        cases.push_back(
            Case::Named(std::string("late_answer_behind_") + (*stray != 0 ? "two_stray_bytes" : "a_stray_byte"))
                .Faults({std::string("1:stray:5") + stray + ":fn=3:addr=0:only=2", "1:delay:150:fn=3:addr=0:only=2",
                         "1:delay:40:fn=3:addr=0:only=3"})
                .Steps(Then(Then({kOne0, kOne200}, Undecided(Then({kOne0}, Cycles(3, {kOne200, kOne0})))),
                            ServedAgain({kOne200, kOne0}, 4))));
    }
    // A station that refuses late, as libmodbus's own slave does: it takes
    // 127 registers for illegal, sleeps 500 ms, drops what came meanwhile,
    // then answers exception 03; the port timeout is 300 ms. The refusal is
    // the 127-register read's, never the next read's: a read of 250 in
    // chunks of 125 (its first chunk dropped in the sleep) is served, or
    // fails without a refusal the station never gave it.
    const std::vector<uint16_t> twoFifty = HeldRegisters(0, 250);
    cases.push_back(Case::Named("late_refusal_after_a_flush")
                        .Timeout(300)
                        .Faults({"1:refuse-late:500"})
                        .Steps({Read("1@4:0", HeldRegisters(0, 127)).Fails(Sends(1).NoEcho(1, 1)),
                                Write("1@ReadLen:0", {125}).With(1, Sends(0), 0).AnyLamp(),
                                Read("1@4:0", twoFifty).NoWrongRefusal(), Read("1@4:0", twoFifty).Within(2), kRead2}));
    // One short answer whose first five bytes are those of its request (a
    // read at 512 whose value is 0: 01 03 02 00 00, cut before its CRC) is
    // no echo of the request: writes of 05 and 06, whose answers are their
    // requests, are still taken.
    const LinkDelta none;
    cases.push_back(Case::Named("short_answer_that_begins_like_its_request")
                        .Faults({"1:truncate:2:fn=3:addr=512:only=1"})
                        .Steps({Read("1@4:512", {0}).Resent(Sends(2).Short(1)).Drops(none),
                                Write("1@0:1/X", {1}).Drops(none), Write("1@4:1", {0x0BAD}).Drops(none),
                                Read("1@0:0/X", {1, 1, 1}).Drops(none), Read("1@4:0", {0x1111, 0x0BAD}).Drops(none),
                                Write("1@0:1/X", {0}).Drops(none), Write("1@4:1", {0x2222}).Drops(none),
                                Read("1@0:0/X", {1, 0, 1}).Drops(none), kTwo0.Drops(none), kRead2}));
    // A dead station (3, not on the bus) on a line with a foreign byte every
    // 60 ms, at 115200 baud: the hunt for its station byte is bounded by
    // line time, so each call ends within a few port timeouts (not after
    // as many foreign bytes as fit its window at that rate, 8 s); the live
    // station beside it is served in between.
    const Step dead = Read("3@4:0", {0}).Fails(Sends(1)).AnyCounters().Fast(5 * kT);
    cases.push_back(Case::Named("dead_station_on_a_busy_fast_line")
                        .Baud(115200)
                        .Sim({"--chatter", "60"})
                        .Steps(Then(Cycles(4, {dead, kTwo0.Within(3)}), {kRead2.Within(3)})));
    // An answer late by 1.5 to 3 port timeouts, and the next request the
    // station takes (the settling read before the next read of that shape)
    // answered behind it after 80 ms of its own, past the end of the wait
    // the call began with. A call that drops a late frame waits on for its
    // own answer, and is served; the call after it is served in any case.
    for (int late : {150, 200, 250, 300}) {
        cases.push_back(
            Case::Named("answer_behind_a_frame_late_by_" + InTimeouts(late))
                .Faults({"1:delay:" + Ms(late) + ":fn=3:addr=0:only=2", "1:delay:80:fn=3:addr=200:only=2"})
                .Steps({kOne0, kOne200, kOne0.Fails(Sends(1).NoEcho(1, 1)), kOne200.NoWrongValue().ServedIfLate(),
                        kOne0.AnyCounters().ServedIfLate(), kOne200.AnyCounters(), kRead2}));
    }
    const size_t onPty = cases.size();
    for (size_t i = 0; i < onPty; ++i) {
        cases.push_back(cases[i].OverTcp());
    }
    return Then(Then(cases, DeafToSettlingReads(300)), DeafToSettlingReads(0));
}

class OwedAnswer : public ::testing::TestWithParam<Case> { };

TEST_P(OwedAnswer, IsTheOwnersAndTheStationIsServedAgain)
{
    RunCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Wire, OwedAnswer, ::testing::ValuesIn(OwedAnswerCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
} // namespace robust
