// One end-to-end case on the wire: a bus that mbsim plays, with its faults,
// the built driver in a small host, and the calls the host makes in turn,
// each with what it must show (the result, the ErrCnt and "LinkCnt"
// counters, the station's Lamp and fault bit, the values read). The tables
// of cases are the test files'; RunCase runs one of them.
#pragma once

#include "bus_host.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace robust {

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
inline Delta Sends(uint16_t n)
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
    Replug,
    Reconnect // PLC_Close, then PLC_Open: the Ethernet variant's new connection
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
    int untilMs = 0;                              // or calls for up to this long (0: by count)
    int everyMs = 0;                              // the host's cycle: a call every so often (0: back to back)
    bool eitherResult = false;                    // 0, or 1 with the right values
    int ifStepDone = 0;                           // with IfDone: the step (from 1) that decides the values
    std::vector<uint16_t> ifDoneValues = {};
    bool madeUnreported = false; // with IfDone: a write not reported done may have been made
    bool noRefusal = false;      // a failure is no refusal: ShortAnswer stays
    bool servedIfLate = false;   // a call that dropped a late frame got its own answer
    std::vector<std::pair<LinkCounter, uint16_t>> linkMoves = {}; // these "LinkCnt" entries moved by exactly this
    std::string madeAt = {}; // a write reported done: mbsim's "get" of this ID:AREA:ADDR shows its values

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
    // One "LinkCnt" entry moved by exactly n, whatever the others did.
    Step Moves(LinkCounter c, uint16_t n) const
    {
        Step s = *this;
        s.linkMoves.emplace_back(c, n);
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
    // NoWrongValue, and a failure is not reported as the station's refusal
    // (ShortAnswer, where exception answers count, stays).
    Step NoWrongRefusal() const
    {
        Step s = NoWrongValue();
        s.noRefusal = true;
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
    // A call that dropped a late frame ("LinkCnt" LateFrames) listened on
    // for its own answer, which came behind it: it succeeded.
    Step ServedIfLate() const
    {
        Step s = *this;
        s.servedIfLate = true;
        return s;
    }
    // As IfDone, where a write that failed may still have been made (its
    // request went out, its answer came too late): then either values are
    // right. A write reported done must have been made.
    Step MadeIfDone(int number, std::vector<uint16_t> values) const
    {
        Step s = IfDone(number, std::move(values));
        s.madeUnreported = true;
        return s;
    }
    // A write reported done was made: the station holds its values at
    // `where` (ID:AREA:ADDR, as mbsim's control command "get" takes it).
    Step Made(std::string where) const
    {
        Step s = *this;
        s.madeAt = std::move(where);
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
    // The same, calling for up to ms: where failing calls may take no time
    // (a station whose ledger is full), a count says nothing of how long.
    Step WithinMs(int ms) const
    {
        Step s = AnyCounters();
        s.untilMs = ms;
        return s;
    }

    // A host that polls the tag once a cycle of ms rather than back to back.
    Step PolledEvery(int ms) const
    {
        Step s = *this;
        s.everyMs = ms;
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

inline Step Read(const std::string& tag, std::vector<uint16_t> expect)
{
    return Step{tag, std::move(expect)};
}
inline Step Write(const std::string& tag, std::vector<uint16_t> values)
{
    Step s{tag, std::move(values)};
    s.write = true;
    return s;
}

// What station 1 holds (mbsim --set, before a case's own options): count
// holding registers from first on.
std::vector<uint16_t> HeldRegisters(uint16_t first, uint16_t count);

// The user-defined command 0x6C with the bytes first, first + 1, ... to
// station 1. With mbsim --udc 1:echo the answer's payload is the command's
// seven bytes, as "UDCD" shows them (PayloadOf): two to an entry, low byte
// first.
Step UserCommand(uint16_t first);
std::vector<uint16_t> Payload(uint16_t first);
Step PayloadOf(uint16_t first);

struct Case {
    std::string name;
    std::vector<std::string> faults; // mbsim --fault values
    std::vector<Step> steps;
    int32_t retries = 3;
    bool lenient = false;              // stations take the driver's 127-register chunks
    bool tcp = false;                  // the Ethernet variant on mbsim's TCP line
    bool deviceServer = false;         // the Ethernet variant through ser2net to mbsim's serial line
    int32_t timeoutMs = 100;           // the port's Read timeout
    uint32_t baud = 9600;              // the line's, for the host and mbsim alike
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
    Case Timeout(int32_t ms) const
    {
        Case c = *this;
        c.timeoutMs = ms;
        return c;
    }
    Case Baud(uint32_t rate) const
    {
        Case c = *this;
        c.baud = rate;
        return c;
    }
    Case OverTcp() const
    {
        Case c = *this;
        c.name += "_over_tcp";
        c.tcp = true;
        return c;
    }
    // A serial device server in front of the line, as a gateway in front of
    // an RS-485 bus: its TCP connection can end while the line goes on.
    Case BehindDeviceServer() const
    {
        Case c = *this;
        c.name += "_behind_a_device_server";
        c.deviceServer = true;
        return c;
    }
};

inline void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Starts the bus and the host, runs every step, checks what each showed
// (gtest failures), and stops the bus.
void RunCase(const Case& c);

} // namespace robust
