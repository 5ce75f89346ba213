/*
 * Plays one Case from start to end: turns it into mbsim's arguments, starts the simulator and,
 * where asked, a device server, then loads the driver into a BusHost and makes the steps' calls in
 * order. Each step takes the counters before and after its calls and compares the difference with
 * what the step expects. The final result of each step is kept, because a later step may choose
 * its expected values by it. One table of registers feeds both the simulator's arguments and the
 * values expected of reads, so the two cannot drift apart.
 */
#include "wire_case.h"

#include "device_server.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

namespace robust {
namespace {

using Clock = std::chrono::steady_clock;

// Station 1's holding registers that are not 0, as the reads expect them.
struct Held {
    uint16_t first;
    std::vector<uint16_t> values;
};
const Held kStation1Registers[] = {
    {0, {0x1111, 0x2222, 0x3333, 0x4444}},
    {100, {0xAAAA, 0xBBBB}},
    {200, {0xCCCC, 0xDDDD}},
};

// What the stations hold (mbsim --set) and their user-defined answer.
std::vector<std::string> BusData()
{
    std::vector<std::string> args = {"--station", "1-2"};
    for (const Held& h : kStation1Registers) {
        // One --set per row: the row at 100 becomes "1:hr:100=0xAAAA,0xBBBB".
        std::string set = "1:hr:" + std::to_string(h.first) + "=";
        for (size_t i = 0; i < h.values.size(); ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04X", h.values[i]);
            set += (i > 0 ? "," : "") + std::string(hex);
        }
        args.insert(args.end(), {"--set", set});
    }
    args.insert(args.end(),
                {"--set", "2:hr:0=0x5555,0x6666", "--set", "1:coil:0=1,0,1,1,0,0,1,0,1", "--udc", "1:48454C4C4F"});
    return args;
}

// A descriptor number that is certainly not open.
int ClosedDescriptor()
{
    // The number stays closed only until this process opens another descriptor, since the lowest
    // free number is handed out first.
    int fd = dup(0);
    close(fd);
    return fd;
}

// What the station holds at `where` (ID:AREA:ADDR), count values, as mbsim's
// control command "get" shows them ("1:hr:0 = 5 6").
std::vector<uint16_t> HeldBy(SimProcess& sim, const std::string& where, size_t count)
{
    std::string answer;
    std::vector<uint16_t> values;
    if (!sim.Ask("get " + where + ":" + std::to_string(count), answer)) {
        ADD_FAILURE() << "mbsim get " << where << ": " << answer;
        return values;
    }
    // Skips past the " = ": in "1:hr:0 = 5 6" it stands at index 6, so reading starts at index 9
    // with the 5.
    std::istringstream line(answer.substr(answer.find(" = ") + 3));
    unsigned v = 0;
    // Stops early at the first thing that is not a number. The shorter vector then differs from
    // the expected one, so a cut answer cannot pass.
    while (values.size() < count && line >> v) {
        values.push_back(static_cast<uint16_t>(v));
    }
    return values;
}

// Differences are taken modulo 65536, so a counter that wraps during a step still counts right:
// from 65535 to 2 is 3.
template <typename Array> Array Moved(const Array& before, const Array& after)
{
    Array moved{};
    for (size_t k = 0; k < moved.size(); ++k) {
        moved[k] = static_cast<uint16_t>(after[k] - before[k]);
    }
    return moved;
}

} // namespace

// Addresses outside the table read as 0. For first 2 and count 3 the result is 0x3333, 0x4444, 0:
// the last two values of the row at 0, then address 4, which no row covers.
std::vector<uint16_t> HeldRegisters(uint16_t first, uint16_t count)
{
    std::vector<uint16_t> values(count, 0);
    for (const Held& h : kStation1Registers) {
        for (size_t i = 0; i < h.values.size(); ++i) {
            const size_t at = h.first + i;
            if (at >= first && at < static_cast<size_t>(first) + count) {
                values[at - first] = h.values[i];
            }
        }
    }
    return values;
}

Step UserCommand(uint16_t first)
{
    // One byte value to an entry: first 0x10 gives the eight entries 0x10 to 0x17.
    std::vector<uint16_t> bytes;
    for (uint16_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint16_t>(first + i));
    }
    return Write("1@UDC:0", bytes).AnyLamp();
}

// With first 0x10 the entries are 0x1110, 0x1312, 0x1514 and 0x0016.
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
    // Sends(0): reading the stored answer must put no frame on the line, so TxCount has to stay
    // where it was.
    return Read("1@UDCD:0", Payload(first)).With(1, Sends(0), 0).AnyLamp();
}

// A failed ASSERT returns from here at once, which skips the remaining steps and the check of
// mbsim's exit. A failed EXPECT lets the case go on.
void RunCase(const Case& c)
{
    std::vector<std::string> args = BusData();
    if (c.lenient) {
        args.push_back("--lenient");
    }
    if (c.tcp) {
        args.insert(args.end(), {"--tcp-listen", "0"});
    }
    // At 9600 no option is passed, so the case relies on mbsim starting at that rate by itself.
    if (c.baud != 9600) {
        args.insert(args.end(), {"--baud", std::to_string(c.baud)});
    }
    std::string error;
    std::unique_ptr<DeviceServer> server;
    if (c.deviceServer) {
        server = std::make_unique<DeviceServer>();
        // Linked before mbsim starts, because mbsim needs the name of its serial end as an
        // argument. Serving begins only once the simulator is up, and the host's settings then
        // point at the server instead of at mbsim.
        ASSERT_TRUE(server->Link(error)) << error;
        args.insert(args.end(), {"--serial", server->StationEnd()});
    }
    for (const std::string& f : c.faults) {
        args.insert(args.end(), {"--fault", f});
    }
    args.insert(args.end(), c.sim.begin(), c.sim.end());
    // The control channel is opened only if some step names a madeAt, since HeldBy asks over it.
    if (std::any_of(c.steps.begin(), c.steps.end(), [](const Step& s) { return !s.madeAt.empty(); })) {
        args.insert(args.end(), {"--control", "-"});
    }
    SimProcess sim;
    ASSERT_TRUE(sim.Start(MBSIM_PATH, args, error)) << error;
    HostSettings settings = SettingsForLine(sim.Where(), c.tcp);
    if (server) {
        ASSERT_TRUE(server->Serve(error)) << error;
        settings = SettingsForLine(server->Where(), true);
    }
    settings.retries = c.retries;
    settings.timeoutMs = c.timeoutMs;
    settings.baud = c.baud;
    BusHost host;
    // MBRTU_ROBUST_LIBRARY runs the cases against another build of the
    // driver (scripts/engine COMMIT prints one's path).
    const char* other = std::getenv("MBRTU_ROBUST_LIBRARY");
    ASSERT_TRUE(host.Start(other != nullptr ? other : MBRTU_LIBRARY, settings, error)) << error;
    const int32_t line = host.Handle();

    std::vector<int32_t> results;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        const bool decided = step.ifStepDone > 0;
        // Steps count from 1, results from 0: ifStepDone 1 looks at results[0]. The step named
        // must come before this one, or at() throws.
        const bool done = decided && results.at(static_cast<size_t>(step.ifStepDone - 1)) == 1;
        const std::vector<uint16_t>& expected = done ? step.ifDoneValues : step.values;
        // A write that failed may have been made all the same.
        const bool eitherValues = decided && !done && step.madeUnreported;
        SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.tag);
        if (step.settleMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.settleMs));
        }
        // An action outlasts its step: after Unplug the handle stays -1 for the following steps
        // until another action changes it. A missing operation, by contrast, is put back after
        // each call.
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
        case PortAction::Reconnect:
            EXPECT_EQ(host.Close(), 1) << "PLC_Close";
            ASSERT_EQ(host.Open(), 1) << "PLC_Open connects again";
            break;
        case PortAction::None:
            break;
        }
        const uint64_t packed = host.Tag(step.tag);
        ASSERT_NE(packed, PACKED_ADDRESS_INVALID);
        const auto station = static_cast<uint8_t>(packed & 0xFF);
        // Taken after the settling time and the port action, so that whatever those two moved is
        // not charged to the step's calls.
        Counters before{};
        ASSERT_TRUE(host.ReadCounters(before));
        LinkCounters linkBefore{};
        ASSERT_TRUE(host.ReadLinkCounters(linkBefore));

        // A copy, not a reference: the calls below clear pointers in the live port, and this is
        // where they are restored from.
        const PortObject whole = host.Port();
        const Clock::time_point start = Clock::now();
        // With untilMs the clock alone decides and the number of calls is ignored. It is looked at
        // before each call, so a call begun just in time may end after the limit.
        const auto more = [&](int call) {
            if (step.untilMs > 0) {
                return Clock::now() - start < std::chrono::milliseconds(step.untilMs);
            }
            return call < step.calls;
        };
        std::vector<uint16_t> values;
        // Neither 0 nor 1, so a step that expects either of them still makes its first call.
        int32_t result = -1;
        for (int call = 0; more(call) && result != step.result; ++call) {
            if (call > 0 && step.everyMs > 0) {
                // Measured from the start, not from the last call, so delays do not add up: with
                // everyMs 50, call 3 (from 0) starts at 150 ms. After an overrun the next call
                // follows at once.
                std::this_thread::sleep_until(start + std::chrono::milliseconds(call * step.everyMs));
            }
            // A read's buffer is filled with 0xEEEE before each call, so a driver that reports
            // success without storing anything is caught by the comparison.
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
            // After an undecided write a read may show the old values or the written ones. The old
            // ones are in expected, and this lets the written ones through as well.
            const bool madeAnyway = eitherValues && values == step.ifDoneValues;
            // Every successful read is checked, also one in the middle of a series. A failed
            // read's buffer is not looked at.
            if (!step.write && result == 1 && !madeAnyway) {
                EXPECT_EQ(values, expected) << "call " << call + 1 << ": never a wrong value with result 1";
            }
        }
        // Of several calls only the last result is kept, and that is what a later IfDone sees.
        results.push_back(result);
        if (step.write && result == 1 && !step.madeAt.empty()) {
            // Asks the simulator itself, past the driver, so the driver's own report is not the
            // only witness.
            EXPECT_EQ(HeldBy(sim, step.madeAt, step.values.size()), step.values)
                << "a write reported done that the station did not make";
        }

        Counters after{};
        ASSERT_TRUE(host.ReadCounters(after));
        Counters delta = Moved(before, after);
        // This entry is a time, not a count, so its difference means nothing. The fasterThanMs
        // check uses the value after the step instead.
        delta[kLastAnswerMs] = 0;
        if (!step.eitherResult) {
            EXPECT_EQ(result, step.result);
        }
        if (step.noRefusal && result != 1) {
            EXPECT_EQ(delta[kShortAnswer], 0) << "a failure reported as the station's refusal";
        }
        if (step.countersPinned) {
            EXPECT_EQ(delta, step.delta.n) << "TxCount WriteFail NoEcho NoAnswer ShortAnswer BadAnswer - EchoReadFail";
        }
        if (step.lampPinned) {
            // Where either result is allowed, the lamp must match the one that came: 0 after a
            // success, 1 after a failure.
            const uint16_t lamp = step.eitherResult ? (result == 1 ? 0 : 1) : step.lamp;
            EXPECT_EQ(host.Lamp(station), lamp);
            EXPECT_EQ(host.FaultBit(station), lamp);
        }
        LinkCounters linkAfter{};
        ASSERT_TRUE(host.ReadLinkCounters(linkAfter));
        const LinkCounters moved = Moved(linkBefore, linkAfter);
        if (step.link) {
            EXPECT_EQ(moved, step.link->n) << "LinkCnt: discarded bytes, late frames, echo evidence, echo collisions, "
                                              "settling reads, expired, held";
        }
        // Demands a success only if this step really dropped a late frame; without one the check
        // says nothing.
        if (step.servedIfLate && moved[kLateFrames] > 0) {
            EXPECT_EQ(result, 1) << "dropped " << moved[kLateFrames] << " late frames, then not served";
        }
        for (const auto& [counter, n] : step.linkMoves) {
            EXPECT_EQ(moved[counter], n) << "LinkCnt entry " << counter;
        }
        if (step.fasterThanMs > 0) {
            EXPECT_LT(after[kLastAnswerMs], step.fasterThanMs) << "LastAnswerMs";
        }
    }
    std::string stats;
    EXPECT_EQ(sim.Stop(stats), 0);
}

} // namespace robust
