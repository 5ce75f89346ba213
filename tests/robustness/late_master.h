// A master the late sweep runs its episodes with: the driver library under
// test, another build of it, or libmodbus. Each makes the same calls, in
// order, on the line mbsim serves, and hands back what each call returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace robust {

enum class CallKind : uint8_t {
    Read,        // holding registers
    Write,       // 06 for one register, 16 for more
    UserCommand, // 0x6C: seven data bytes out, a payload back
};

struct SweepCall {
    CallKind kind;
    uint16_t address;             // the first holding register (0 for 0x6C)
    std::vector<uint16_t> values; // written, expected, or the command's bytes
    const char* frame = nullptr;  // a write's request without CRC, as mbsim logs it
};

struct CallOutcome {
    bool done = false;            // result 1
    int sent = 0;                 // requests the call put on the wire, settling reads and resends included
    std::vector<uint16_t> values; // a read's registers, or 0x6C's payload two bytes an entry ("UDCD")
};

// Where mbsim serves the episode: its pty, or HOST:PORT of its TCP listener.
struct SweepWhere {
    std::string where;
    bool tcp = false;
    int timeoutMs = 50;
    int retries = 3; // the driver's RetryCount
};

class LateMaster {
public:
    virtual ~LateMaster() = default;
    const std::string& Name() const { return name_; }
    // Whether this master can make such a call at all.
    virtual bool Makes(CallKind kind) const = 0;
    // The calls in order; false with a message when the episode could not run.
    virtual bool Run(const SweepWhere& line, const std::vector<SweepCall>& calls, std::vector<CallOutcome>& out,
                     std::string& error) = 0;

protected:
    explicit LateMaster(std::string name) : name_(std::move(name)) { }

private:
    std::string name_;
};

// The driver library at `library`, loaded for each episode by a fresh host.
std::unique_ptr<LateMaster> DriverMaster(const std::string& name, const std::string& library);
// The native libmodbus master program at `program` (late_libmodbus.c); over
// TCP through socat's pty, as a serial port behind a device server. One
// request per call, as libmodbus makes it, or `resends` more after a failure
// as an application may add ("libmodbus+N").
std::unique_ptr<LateMaster> LibmodbusMaster(const std::string& program, int resends);

} // namespace robust
