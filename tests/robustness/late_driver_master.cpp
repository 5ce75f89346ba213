// The driver as the late sweep's master: a fresh host per episode, which
// loads the library, opens the line and calls the read/write slot with tags.
#include "bus_host.h"
#include "late_master.h"

namespace robust {
namespace {

constexpr int32_t kPayloadEntries = 4; // "UDCD": the seven payload bytes of mbsim's echo

// Each Run builds its own host, so no driver state passes from one episode to the next. A call
// that fails is still an outcome, with done false; Run itself returns false only when the host
// does not start or a tag is refused.
class Driver : public LateMaster {
public:
    Driver(const std::string& name, const std::string& library) : LateMaster(name), library_(library) { }

    bool Makes(CallKind) const override { return true; }

    bool Run(const SweepWhere& line, const std::vector<SweepCall>& calls, std::vector<CallOutcome>& out,
             std::string& error) override
    {
        HostSettings settings = SettingsForLine(line.where, line.tcp);
        settings.timeoutMs = line.timeoutMs;
        settings.retries = line.retries;
        settings.retryDelayMs = 1;
        BusHost host;
        if (!host.Start(library_, settings, error)) {
            return false;
        }
        // The user command's answer is read through a tag of its own, after the command has
        // succeeded.
        const uint64_t payload = host.Tag("1@UDCD:0");
        out.clear();
        Counters before{};
        Counters after{};
        for (const SweepCall& call : calls) {
            const std::string tag =
                call.kind == CallKind::UserCommand ? "1@UDC:0" : "1@4:" + std::to_string(call.address);
            const uint64_t packed = host.Tag(tag);
            if (packed == PACKED_ADDRESS_INVALID || payload == PACKED_ADDRESS_INVALID) {
                error = "the driver refused " + tag;
                return false;
            }
            CallOutcome o;
            const bool read = call.kind == CallKind::Read;
            // A read gets only the size of the expected values, never the values: the 0xEEEE
            // filler shows up if the driver leaves an entry unwritten.
            o.values = read ? std::vector<uint16_t>(call.values.size(), 0xEEEE) : call.values;
            const int32_t count = static_cast<int32_t>(o.values.size());
            host.ReadCounters(before);
            o.done =
                (read ? host.Read(packed, o.values.data(), count) : host.Write(packed, o.values.data(), count)) == 1;
            host.ReadCounters(after);
            // The cast keeps the difference right when a 16-bit count wraps: 65534 before and 3
            // after give 5.
            o.sent = static_cast<uint16_t>(after[kTxCount] - before[kTxCount]);
            if (o.done && call.kind == CallKind::UserCommand) {
                // This read comes after the second counter snapshot, so it never adds to the
                // command's sent count. Its result is not checked; entries it leaves alone stay
                // 0xEEEE.
                o.values.assign(kPayloadEntries, 0xEEEE);
                host.Read(payload, o.values.data(), kPayloadEntries);
            }
            out.push_back(o);
        }
        return true;
    }

private:
    std::string library_;
};

} // namespace

std::unique_ptr<LateMaster> DriverMaster(const std::string& name, const std::string& library)
{
    return std::make_unique<Driver>(name, library);
}

} // namespace robust
