// libmodbus as the late sweep's master: the native program late_libmodbus.c
// makes the episode's calls. libmodbus speaks RTU on serial devices only, so
// over TCP it gets socat's pty, relayed to mbsim's listener as a virtual
// serial port behind a device server would be.
#include "child_process.h"
#include "late_master.h"

#include <sstream>

namespace robust {
namespace {

constexpr int kRelayStartMs = 5000;
constexpr int kEpisodeMs = 60000;

// "r:A:N", or "w:A:V,V...".
std::string CallWord(const SweepCall& call)
{
    std::string word = (call.kind == CallKind::Read ? "r:" : "w:") + std::to_string(call.address) + ":";
    if (call.kind == CallKind::Read) {
        return word + std::to_string(call.values.size());
    }
    for (size_t i = 0; i < call.values.size(); ++i) {
        word += (i == 0 ? "" : ",") + std::to_string(call.values[i]);
    }
    return word;
}

class Libmodbus : public LateMaster {
public:
    Libmodbus(const std::string& program, int resends)
        : LateMaster(resends == 0 ? "libmodbus" : "libmodbus+" + std::to_string(resends)), program_(program),
          resends_(resends)
    {
    }

    // libmodbus 3.1.6 frames an answer of an unknown function as one byte
    // after the function code, so it cannot take 0x6C's payload.
    bool Makes(CallKind kind) const override { return kind != CallKind::UserCommand; }

    bool Run(const SweepWhere& line, const std::vector<SweepCall>& calls, std::vector<CallOutcome>& out,
             std::string& error) override
    {
        ChildProcess relay;
        std::string device = line.where;
        if (line.tcp && !StartRelay(relay, line.where, device, error)) {
            return false;
        }
        std::vector<std::string> args = {"--timeout", std::to_string(line.timeoutMs), "--retries",
                                         std::to_string(resends_), device};
        for (const SweepCall& call : calls) {
            args.push_back(CallWord(call));
        }
        ChildProcess master;
        std::string text;
        if (!master.Start(program_, args, 1, error)) {
            return false;
        }
        const int status = master.Finish(text, kEpisodeMs);
        relay.Stop();
        if (status != 0) {
            error = program_ + " failed (" + std::to_string(status) + "): " + text;
            return false;
        }
        out.clear();
        std::istringstream lines(text);
        std::string row;
        while (std::getline(lines, row)) {
            std::istringstream words(row);
            CallOutcome o;
            int done = 0;
            words >> done >> o.sent;
            o.done = done == 1;
            std::string v;
            while (words >> v) {
                o.values.push_back(static_cast<uint16_t>(std::stoul(v, nullptr, 16)));
            }
            out.push_back(o);
        }
        if (out.size() != calls.size()) {
            error = "late_libmodbus answered " + std::to_string(out.size()) + " of " + std::to_string(calls.size());
            return false;
        }
        return true;
    }

private:
    // socat connects first, then opens its pty: once it relays, the pty is
    // the far end of mbsim's TCP connection.
    bool StartRelay(ChildProcess& relay, const std::string& where, std::string& device, std::string& error)
    {
        if (!relay.Start("socat", {"-d", "-d", "tcp:" + where, "pty,raw,echo=0"}, 2, error)) {
            return false;
        }
        std::string log;
        const std::string named = "PTY is ";
        if (!relay.ReadUntil("starting data transfer loop", log, kRelayStartMs) ||
            log.find(named) == std::string::npos) {
            error = "socat did not relay: " + log;
            return false;
        }
        const size_t at = log.find(named) + named.size();
        device = log.substr(at, log.find('\n', at) - at);
        return true;
    }

    std::string program_;
    int resends_;
};

} // namespace

std::unique_ptr<LateMaster> LibmodbusMaster(const std::string& program, int resends)
{
    return std::make_unique<Libmodbus>(program, resends);
}

} // namespace robust
