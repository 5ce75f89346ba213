#include "late_sweep.h"

#include "bus_host.h"
#include "sim_process.h"

#include <cstdio>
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

struct Call {
    const char* tag;
    bool write;
    std::vector<uint16_t> values; // written, or expected
    const char* frame = nullptr;  // a write's request without CRC, as mbsim logs it
    uint32_t address = 0;         // a write's first holding register
};

// How a call that returned 1 is checked: its values, the payload it left in
// "UDCD", or (writes) the station's registers and log at the end.
enum class Check {
    Values,
    Payload,
    Station,
};

struct KindRow {
    SweepKind kind;
    const char* name;
    std::vector<std::string> sim; // mbsim options beside the data
    Check check;
    std::vector<Call> calls; // the first is the one answered late
};

// A user-defined command of eight bytes from `first` on; mbsim answers the
// seven it sends.
Call UserCommand(uint16_t first)
{
    std::vector<uint16_t> bytes;
    for (uint16_t i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<uint16_t>(first + i));
    }
    return {"1@UDC:0", true, bytes};
}

const std::vector<KindRow>& Kinds()
{
    static const std::vector<KindRow> kRows = {
        {SweepKind::Reads,
         "reads",
         {},
         Check::Values,
         {{"1@4:0", false, {0x1111, 0x2222}},
          {"1@4:100", false, {0xAAAA, 0xBBBB}},
          {"1@4:200", false, {0x5A5A, 0xA5A5}}}},
        // The second write's answer is byte for byte the first one's.
        {SweepKind::Write06,
         "write 06",
         {},
         Check::Station,
         {{"1@4:1", true, {0x0B0B}, "01 06 00 01 0B 0B", 1}, {"1@4:1", true, {0x0B0B}, "01 06 00 01 0B 0B", 1}}},
        // A 16 answer names address and quantity only: other values, same answer.
        {SweepKind::Write16,
         "write 16",
         {},
         Check::Station,
         {{"1@4:100", true, {0x0C0C, 0x0D0D}, "01 10 00 64 00 02 04 0C 0C 0D 0D", 100},
          {"1@4:100", true, {0x0E0E, 0x0F0F}, "01 10 00 64 00 02 04 0E 0E 0F 0F", 100}}},
        {SweepKind::UserCommand,
         "user command",
         {"--udc", "1:echo"},
         Check::Payload,
         {UserCommand(0x11), UserCommand(0x21), UserCommand(0x31)}},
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

// Whether the last request mbsim logged with these bytes was carried out:
// a write reported done must have been made.
bool LastRequestMade(const std::string& log, const char* frame)
{
    const std::string rx = std::string("rx ") + frame + " ";
    const size_t at = log.rfind(rx);
    if (at == std::string::npos) {
        return false;
    }
    const size_t end = log.find('\n', at);
    return log.substr(at, end - at).find("fault silent") == std::string::npos;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

const char* KindName(SweepKind kind)
{
    return RowOf(kind).name;
}

const char* LossName(SweepLoss loss)
{
    switch (loss) {
    case SweepLoss::Next:
        return "next request lost";
    case SweepLoss::AfterNext:
        return "the one after lost";
    case SweepLoss::None:
        break;
    }
    return "next answered";
}

std::vector<SweepKind> SweepKinds()
{
    std::vector<SweepKind> kinds;
    for (const KindRow& row : Kinds()) {
        kinds.push_back(row.kind);
    }
    return kinds;
}

std::vector<SweepLoss> SweepLosses()
{
    return {SweepLoss::Next, SweepLoss::AfterNext, SweepLoss::None};
}

EpisodeOutcome RunEpisode(const SweepLine& line, SweepKind kind, SweepLoss loss, int lateMs)
{
    const KindRow& row = RowOf(kind);
    EpisodeOutcome out;
    std::vector<std::string> args = kBus;
    args.insert(args.end(), row.sim.begin(), row.sim.end());
    args.insert(args.end(), {"--fault", "1:delay:" + std::to_string(lateMs) + ":only=1", "--verbose", "--dump"});
    if (loss != SweepLoss::None) {
        args.insert(args.end(), {"--fault", loss == SweepLoss::Next ? "1:silent:only=2" : "1:silent:only=3"});
    }
    if (line.tcp) {
        args.insert(args.end(), {"--tcp-listen", "0"});
    }
    SimProcess sim;
    if (!sim.Start(line.mbsim, args, out.error, line.logFile)) {
        return out;
    }
    HostSettings settings = SettingsForLine(sim.Where(), line.tcp);
    settings.timeoutMs = line.timeoutMs;
    settings.retryDelayMs = 1;
    BusHost host;
    if (!host.Start(line.library, settings, out.error)) {
        return out;
    }
    const Call* lastWrite = nullptr; // the last write reported done
    for (const Call& call : row.calls) {
        const uint64_t packed = host.Tag(call.tag);
        if (packed == PACKED_ADDRESS_INVALID) {
            out.error = std::string("the driver refused ") + call.tag;
            return out;
        }
        std::vector<uint16_t> values = call.write ? call.values : std::vector<uint16_t>(call.values.size(), 0xEEEE);
        const int32_t count = static_cast<int32_t>(values.size());
        const int32_t result =
            call.write ? host.Write(packed, values.data(), count) : host.Read(packed, values.data(), count);
        ++out.calls;
        if (result != 1) {
            continue;
        }
        ++out.succeeded;
        if (row.check == Check::Values && values != call.values) {
            ++out.wrong;
        } else if (row.check == Check::Payload) {
            std::vector<uint16_t> udcd(4, 0xEEEE);
            host.Read(host.Tag("1@UDCD:0"), udcd.data(), 4);
            out.wrong += udcd == PayloadEntries(call.values) ? 0 : 1;
        } else if (row.check == Check::Station) {
            lastWrite = &call;
        }
    }
    std::string dump;
    sim.Stop(dump);
    if (lastWrite != nullptr) {
        const std::map<uint32_t, uint16_t> regs = DumpedRegisters(dump);
        const uint32_t first = lastWrite->address;
        bool holds = LastRequestMade(ReadFile(line.logFile), lastWrite->frame);
        for (size_t i = 0; i < lastWrite->values.size(); ++i) {
            const auto found = regs.find(first + static_cast<uint32_t>(i));
            holds = holds && found != regs.end() && found->second == lastWrite->values[i];
        }
        out.wrong += holds ? 0 : 1;
    }
    return out;
}

} // namespace robust
