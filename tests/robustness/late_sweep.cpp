#include "late_sweep.h"

#include "sim_process.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace robust {
namespace {

// What the station holds at the start; each read tag its own values.
const std::vector<std::string> kBus = {
    "--station", "1",
    "--set",     "1:hr:0=0x1111,0x2222",
    "--set",     "1:hr:100=0xAAAA,0xBBBB",
    "--set",     "1:hr:200=0x5A5A,0xA5A5",
};

// How a call that returned 1 is checked: its values, the payload it left in
// "UDCD", or (writes) the station's registers and log at the end.
enum class Check {
    Values,
    Payload,
    Station,
};

// The request answered late, named by what it is (mbsim's fn= and addr=
// pickers) so that a settling read sent before it does not move the fault;
// and its number on the wire, from which the losses count: no call before
// it fails, so every engine sends one request a call up to it.
struct LateRequest {
    int function;
    int address; // -1: any (0x6C has none)
    int onWire;
};

struct KindRow {
    SweepKind kind;
    const char* name;
    std::vector<std::string> sim; // mbsim options beside the data
    Check check;
    LateRequest late;
    std::vector<SweepFault> faults;
    std::vector<SweepCall> calls;
};

const std::vector<SweepFault> kLosses = {SweepFault::NextLost, SweepFault::AfterNextLost, SweepFault::None};

SweepCall Read(uint16_t address, std::vector<uint16_t> holds)
{
    return {CallKind::Read, address, std::move(holds)};
}

// A user-defined command of eight bytes from `first` on; mbsim answers the
// seven it sends.
SweepCall UserCommand(uint16_t first)
{
    std::vector<uint16_t> bytes;
    for (uint16_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint16_t>(first + i));
    }
    return {CallKind::UserCommand, 0, bytes};
}

// `calls` polled in turn, `cycles` times.
std::vector<SweepCall> Cycles(const std::vector<SweepCall>& calls, int cycles)
{
    std::vector<SweepCall> all;
    for (int c = 0; c < cycles; ++c) {
        all.insert(all.end(), calls.begin(), calls.end());
    }
    return all;
}

const std::vector<KindRow>& Kinds()
{
    static const std::vector<KindRow> kRows = {
        {SweepKind::Reads,
         "reads",
         {},
         Check::Values,
         {3, 0, 1},
         kLosses,
         {Read(0, {0x1111, 0x2222}), Read(100, {0xAAAA, 0xBBBB}), Read(200, {0x5A5A, 0xA5A5})}},
        // The second write's answer is byte for byte the first one's.
        {SweepKind::Write06,
         "write 06",
         {},
         Check::Station,
         {6, 1, 1},
         kLosses,
         {{CallKind::Write, 1, {0x0B0B}, "01 06 00 01 0B 0B"}, {CallKind::Write, 1, {0x0B0B}, "01 06 00 01 0B 0B"}}},
        // A 16 answer names address and quantity only: other values, same answer.
        {SweepKind::Write16,
         "write 16",
         {},
         Check::Station,
         {16, 100, 1},
         kLosses,
         {{CallKind::Write, 100, {0x0C0C, 0x0D0D}, "01 10 00 64 00 02 04 0C 0C 0D 0D"},
          {CallKind::Write, 100, {0x0E0E, 0x0F0F}, "01 10 00 64 00 02 04 0E 0E 0F 0F"}}},
        {SweepKind::UserCommand,
         "user command",
         {"--udc", "1:echo"},
         Check::Payload,
         {0x6C, -1, 1},
         kLosses,
         {UserCommand(0x11), UserCommand(0x21), UserCommand(0x31)}},
        // A one-register tag beside two same-shape ones: a settling read of
        // one register has its shape. The one-register read is the slow one:
        // an engine that kept one count per owed shape returned other tags'
        // values after it.
        {SweepKind::ThreeTags,
         "three tags",
         {},
         Check::Values,
         {3, 200, 1},
         kLosses,
         Cycles({Read(200, {0x5A5A}), Read(0, {0x1111, 0x2222}), Read(100, {0xAAAA, 0xBBBB})}, 3)},
        // A foreign byte equal to the station address looks like the head of
        // the late answer.
        {SweepKind::Resend,
         "resend",
         {},
         Check::Values,
         {3, 0, 1},
         {SweepFault::Stray, SweepFault::TwoStrays, SweepFault::StrayTwice},
         Cycles({Read(0, {0x1111, 0x2222}), Read(100, {0xAAAA, 0xBBBB})}, 4)},
    };
    return kRows;
}

const KindRow& RowOf(SweepKind kind)
{
    for (const KindRow& row : Kinds()) {
        if (row.kind == kind) {
            return row;
        }
    }
    return Kinds().front();
}

// The mbsim options of one episode beside the data.
std::vector<std::string> FaultOptions(const KindRow& row, SweepFault fault, BusyModel model, int lateMs, int heardFirst)
{
    std::string picker = ":fn=" + std::to_string(row.late.function);
    if (row.late.address >= 0) {
        picker += ":addr=" + std::to_string(row.late.address);
    }
    const std::string resend = picker + ":only=2"; // the next request of the late one's shape
    picker += ":only=1";
    std::vector<std::string> args = {"--busy", model == BusyModel::Queue ? "1:queue" : "1:drop", "--fault",
                                     "1:delay:" + std::to_string(lateMs) + picker};
    switch (fault) {
    case SweepFault::NextLost:
    case SweepFault::AfterNextLost: {
        const int lost = heardFirst + row.late.onWire + (fault == SweepFault::NextLost ? 1 : 2);
        args.insert(args.end(), {"--fault", "1:silent:only=" + std::to_string(lost)});
        break;
    }
    case SweepFault::Stray:
        args.insert(args.end(), {"--fault", "1:stray:5:1" + picker});
        break;
    case SweepFault::TwoStrays:
        args.insert(args.end(), {"--fault", "1:stray:5:1,1" + picker});
        break;
    case SweepFault::StrayTwice:
        args.insert(args.end(), {"--fault", "1:stray:5" + picker, "--fault", "1:stray:5" + resend});
        break;
    case SweepFault::None:
        break;
    }
    return args;
}

// "UDCD" as a payload of seven bytes from `first` leaves it: two to an entry.
std::vector<uint16_t> PayloadEntries(const std::vector<uint16_t>& sent)
{
    std::vector<uint16_t> entries;
    for (size_t i = 0; i + 1 < 7; i += 2) {
        entries.push_back(static_cast<uint16_t>((sent[i] & 0xFF) | (sent[i + 1] & 0xFF) << 8));
    }
    entries.push_back(static_cast<uint16_t>(sent[6] & 0xFF));
    return entries;
}

// The holding registers of --dump's "set 1:hr:A=V,V,..." lines.
std::map<uint32_t, uint16_t> DumpedRegisters(const std::string& dump)
{
    std::map<uint32_t, uint16_t> regs;
    std::istringstream lines(dump);
    std::string line;
    const std::string head = "set 1:hr:";
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) != 0) {
            continue;
        }
        const size_t eq = line.find('=');
        uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(head.size(), eq - head.size())));
        std::istringstream values(line.substr(eq + 1));
        std::string v;
        while (std::getline(values, v, ',')) {
            regs[address++] = static_cast<uint16_t>(std::stoul(v));
        }
    }
    return regs;
}

// The requests mbsim logged, in the order they came: their bytes (CRC
// included) and whether the station carried them out.
struct Logged {
    std::string frame;
    bool made;
};

std::vector<Logged> LoggedRequests(const std::string& log)
{
    std::vector<Logged> requests;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find(" rx ");
        if (at == std::string::npos) {
            continue;
        }
        const size_t end = line.find("  (", at);
        const std::string note = end == std::string::npos ? "" : line.substr(end);
        requests.push_back({line.substr(at + 4, end - at - 4), note.find("fault silent") == std::string::npos &&
                                                                   note.find("dropped") == std::string::npos});
    }
    return requests;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes reported done that the station did not make: none of the call's
// own requests carried out (the log split by the requests each call sent),
// or, for the last of them, other values in its registers at the end. mbsim
// may stop before it reads the last request sent (the call took the answer
// to an earlier attempt): those missing at the end were not carried out.
int WritesNotMade(const std::vector<SweepCall>& calls, const std::vector<CallOutcome>& results, const std::string& dump,
                  const std::string& log, std::string& error)
{
    const std::vector<Logged> requests = LoggedRequests(log);
    size_t sent = 0;
    for (const CallOutcome& r : results) {
        sent += static_cast<size_t>(r.sent);
    }
    if (requests.size() > sent) {
        error = "the master counted " + std::to_string(sent) + " requests, mbsim " + std::to_string(requests.size());
        return 0;
    }
    int wrong = 0;
    size_t first = 0;
    const SweepCall* last = nullptr;
    for (size_t i = 0; i < calls.size(); ++i) {
        const size_t end = std::min(first + static_cast<size_t>(results[i].sent), requests.size());
        if (results[i].done && calls[i].kind == CallKind::Write) {
            bool made = false;
            for (size_t k = first; k < end; ++k) {
                made = made || (requests[k].made &&
                                requests[k].frame.compare(0, std::strlen(calls[i].frame), calls[i].frame) == 0);
            }
            wrong += made ? 0 : 1;
            last = &calls[i];
        }
        first = end;
    }
    if (last != nullptr) {
        const std::map<uint32_t, uint16_t> regs = DumpedRegisters(dump);
        for (size_t i = 0; i < last->values.size(); ++i) {
            const auto found = regs.find(last->address + static_cast<uint32_t>(i));
            if (found == regs.end() || found->second != last->values[i]) {
                return wrong + 1;
            }
        }
    }
    return wrong;
}

} // namespace

const char* KindName(SweepKind kind)
{
    return RowOf(kind).name;
}

const char* FaultName(SweepFault fault)
{
    switch (fault) {
    case SweepFault::NextLost:
        return "next request lost";
    case SweepFault::AfterNextLost:
        return "the one after lost";
    case SweepFault::Stray:
        return "stray 01";
    case SweepFault::TwoStrays:
        return "strays 01 01";
    case SweepFault::StrayTwice:
        return "stray 01 twice";
    case SweepFault::None:
        break;
    }
    return "next answered";
}

const char* ModelName(BusyModel model)
{
    return model == BusyModel::Queue ? "queue" : "drop";
}

std::vector<SweepFault> SweepFaults()
{
    return {SweepFault::NextLost, SweepFault::AfterNextLost, SweepFault::None,
            SweepFault::Stray,    SweepFault::TwoStrays,     SweepFault::StrayTwice};
}

std::vector<SweepEpisode> SweepEpisodes()
{
    std::vector<SweepEpisode> all;
    for (const KindRow& row : Kinds()) {
        for (SweepFault fault : row.faults) {
            for (BusyModel model : {BusyModel::Queue, BusyModel::Drop}) {
                all.push_back({row.kind, fault, model});
            }
        }
    }
    return all;
}

EpisodeOutcome RunEpisode(const SweepLine& line, LateMaster& master, const SweepEpisode& episode, int lateMs)
{
    const KindRow& row = RowOf(episode.kind);
    EpisodeOutcome out;
    for (const SweepCall& call : row.calls) {
        if (!master.Makes(call.kind)) {
            return out;
        }
    }
    out.run = true;
    std::vector<std::string> args = kBus;
    args.insert(args.end(), row.sim.begin(), row.sim.end());
    // The read heard first is of a register no fault picks.
    std::vector<SweepCall> calls;
    if (line.heardFirst) {
        calls.push_back(Read(50, {0}));
    }
    const size_t counted = calls.size();
    calls.insert(calls.end(), row.calls.begin(), row.calls.end());
    const std::vector<std::string> faults =
        FaultOptions(row, episode.fault, episode.model, lateMs, static_cast<int>(counted));
    args.insert(args.end(), faults.begin(), faults.end());
    args.insert(args.end(), {"--verbose", "--dump"});
    if (line.tcp) {
        args.insert(args.end(), {"--tcp-listen", "0"});
    }
    SimProcess sim;
    if (!sim.Start(line.mbsim, args, out.error, line.logFile)) {
        return out;
    }
    std::vector<CallOutcome> results;
    if (!master.Run({sim.Where(), line.tcp, line.timeoutMs, 3}, calls, results, out.error)) {
        return out;
    }
    for (size_t i = counted; i < calls.size(); ++i) {
        const SweepCall& call = calls[i];
        ++out.calls;
        if (!results[i].done) {
            continue;
        }
        ++out.succeeded;
        if (row.check == Check::Values) {
            out.wrong += results[i].values == call.values ? 0 : 1;
        } else if (row.check == Check::Payload) {
            out.wrong += results[i].values == PayloadEntries(call.values) ? 0 : 1;
        }
    }
    std::string dump;
    sim.Stop(dump);
    if (row.check == Check::Station) {
        out.wrong += WritesNotMade(calls, results, dump, ReadFile(line.logFile), out.error);
    }
    return out;
}

} // namespace robust
