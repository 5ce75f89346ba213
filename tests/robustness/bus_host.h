// A minimal host for end-to-end tests: it loads the built driver library,
// fills one DriverRecord, owns the port object (mbhost's serial and TCP
// port), and reads the supervision data back through the internal
// registers, as the HMI runtime does. Unlike mbhost's Link it hands out the
// port's handle, so a test can unplug it.
#pragma once

#include <host/host_port.h>
#include <os/driver_library.h>

#include <mbrtu/host_abi.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace robust {

struct HostSettings {
    std::string protocol = "ModBus RTU Slave";
    uint32_t baud = 9600;
    int32_t retries = 3;
    uint32_t retryDelayMs = 5;
    int32_t timeoutMs = 100; // the port's Read timeout: short, yet far above a pty's jitter
    int32_t connectTimeoutMs = 1000;
    std::string serial; // a device the host opens, or
    std::string tcp;    // HOST:PORT the Ethernet variant connects to
};

// The host's side of a line mbsim serves at `where`: its pty, or its TCP
// listener through the Ethernet variant.
inline HostSettings SettingsForLine(const std::string& where, bool tcp)
{
    HostSettings settings;
    if (tcp) {
        settings.protocol = "ModBus RTU Slave(ETH)";
        settings.tcp = where;
    } else {
        settings.serial = where;
    }
    return settings;
}

// The eight ErrCnt entries, in their order.
enum Counter {
    kTxCount,
    kWriteFail,
    kNoEcho,
    kNoAnswer,
    kShortAnswer,
    kBadAnswer,
    kLastAnswerMs,
    kEchoReadFail
};
using Counters = std::array<uint16_t, 8>;

// The "LinkCnt" entries: what the link dropped as stale or echoed.
enum LinkCounter {
    kDiscardedBytes, // bytes the discard before each send dropped
    kLateFrames,     // late frames dropped while waiting for an answer
    kEchoEvidence,   // answers that began with their own request
    kEchoCollisions, // echoes that differed from the bytes sent
    kSettlingReads,  // short exchanges sent before a request, to settle late answers
    kExpired,        // owed answers taken as lost once past the ledger's horizon
    kHeld            // calls that sent nothing: the station's ledger was full
};
using LinkCounters = std::array<uint16_t, 7>;

class BusHost {
public:
    BusHost() = default;
    ~BusHost();
    BusHost(const BusHost&) = delete;
    BusHost& operator=(const BusHost&) = delete;

    // Loads the library, opens the line, PLC_Init, PLC_Open. false with a message.
    bool Start(const std::string& library, const HostSettings& settings, std::string& error);

    // The driver's packed address for a tag in mbhost's compact form.
    uint64_t Tag(const std::string& text);
    int32_t Read(uint64_t packed, uint16_t* values, int32_t count);
    int32_t Write(uint64_t packed, uint16_t* values, int32_t count);

    // Supervision, answered from memory by the driver (no exchange).
    bool ReadCounters(Counters& out);
    bool ReadLinkCounters(LinkCounters& out);
    uint16_t Lamp(uint8_t station);
    uint16_t FaultBit(uint8_t station);

    int32_t Open();  // PLC_Open
    int32_t Close(); // PLC_Close

    // The handle as both the port and the record's ConnSection carry it.
    int32_t Handle() const { return port_.object.Handle; }
    void SetHandle(int32_t handle);
    // The host's port object, so that a test can hand the driver an
    // incomplete one for a call.
    PortObject& Port() { return port_.object; }

private:
    std::unique_ptr<mbhost::DriverLibrary> library_;
    DriverRecord record_{};
    mbhost::HostPort port_;
    int hostFd_ = -1;
    uint64_t errCnt_ = PACKED_ADDRESS_INVALID;
    uint64_t linkCnt_ = PACKED_ADDRESS_INVALID;
    int family_ = 0; // mbhost::Family of the protocol name
    bool initialised_ = false;
};

} // namespace robust
