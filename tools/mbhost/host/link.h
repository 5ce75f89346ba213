// One link driven as the HMI runtime drives it: a DriverRecord filled from
// the LinkConfig, PLC_Init, the open slot, one ParseAddress per tag (with the
// Modicon preparation and converters where the entry table has them), the
// read/write slot per exchange, then the close and exit slots. Every slot is
// tested for null before it is called.
#pragma once

#include "config/link_config.h"
#include "config/protocol.h"
#include "config/tag_syntax.h"
#include "host/host_port.h"
#include "os/driver_library.h"
#include "os/process.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mbhost {

struct LinkTag {
    std::string label; // the tag's name, or its text
    std::string text;  // the compact form as written
    int32_t count = 1; // host elements
    TagAddress tag{};  // as the host describes it
    uint64_t packed = PACKED_ADDRESS_INVALID;
    // Modicon: the registers behind the host's values and how they convert.
    bool converted = false;
    ConvertContext context{};
    int32_t registers = 0;
    std::vector<uint16_t> image; // the registers as last read, kept like the host's buffer

    uint8_t Station() const { return static_cast<uint8_t>(packed & 0xFF); }
};

class Link {
public:
    Link(const DriverLibrary& library, LinkConfig config, Trace* trace);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Each line the driver prints on standard output in its open and close
    // slots (the Ethernet connect's lines) goes to `sink` instead, when set.
    using DriverOutput = std::function<void(const std::string& line)>;
    void CaptureDriverOutput(DriverOutput sink) { driverOutput_ = std::move(sink); }
    // Each debugger line the driver writes during a read/write call goes to
    // `sink` instead of the terminal (POSIX; Windows shows them to a debugger only).
    void CaptureDriverDebug(DriverOutput sink) { driverDebug_ = std::make_unique<DebugOutputCapture>(std::move(sink)); }

    // Opens the port, PLC_Init, PLC_Open. false with a message.
    bool Start(std::string& error);
    // Describes one tag to the driver; false with a message when the syntax
    // is bad or the driver refuses the address.
    // A register name that reaches no area of the protocol (ä:0 lands in the
    // driver's do-nothing range) is refused here too.
    bool AddTag(const std::string& label, const std::string& text, int32_t count, LinkTag& out, std::string& error);
    // false with a message when the driver would refuse the tag in that
    // direction (a write of discrete inputs, coils as words), or when it
    // would wait for an answer from station 0, the broadcast address: a
    // read, or a write that reads the registers first.
    bool Serves(const LinkTag& tag, bool write, std::string& error) const;
    // The tag goes on the wire to station 0, which every station takes and
    // none answers. The driver waits for an answer all the same.
    bool IsBroadcast(const LinkTag& tag) const;
    // A read the driver skips (station switched off or in back-off, link
    // suspended) succeeds without any exchange and without touching the
    // buffers: `values` then keeps what it held, as the HMI's own buffer
    // would, and LastSkipped() tells. The port saw no PreExchange then.
    bool Read(LinkTag& tag, std::vector<uint16_t>& values);
    bool Write(const LinkTag& tag, const std::vector<uint16_t>& values);
    bool LastSkipped() const { return lastSkipped_; }
    // What the port saw during the last read/write call.
    const PortActivity& Activity() const { return port_.activity; }
    int32_t PortTimeoutMs() const { return port_.timeoutMs; }
    // PLC_Close, PLC_Exit, and the host's own descriptor. Safe to repeat.
    void Stop();
    // Ethernet links: PLC_Close then PLC_Open on the same record, as an HMI
    // reconnects a link whose exchanges all fail. true when the open
    // succeeded; any other link is left alone (false).
    bool Reconnect();
    // A link whose descriptor mbhost opened (a serial device, or a TCP
    // connection under a protocol whose driver does not connect): that
    // descriptor closed and opened again. false with a message; the
    // Ethernet variant's links are the driver's (Reconnect).
    bool Reopen(std::string& error);
    bool HostOpened() const { return family_ != Family::Ethernet || !config_.serial.empty(); }

    // The line broke (the end of the stream or a line error: a peer that
    // closed, a device that vanished) since the link last opened, or it is
    // down: the host's descriptor could not be opened again, or the driver
    // holds no socket after a failed connect. A station that does not answer
    // leaves the line as it is.
    bool Lost() const { return port_.lost || Down(); }
    // The link has no open line: the host's descriptor could not be opened
    // again, or the driver holds no socket. Its calls send nothing.
    bool Down() const { return initialised_ && (HostOpened() ? hostFd_ < 0 : DriverSocketClosed()); }
    bool OverTcp() const { return port_.socket; }
    // Frames the port put on the wire whole for `station` since the link started.
    uint32_t FramesSent(uint8_t station) const { return port_.framesSent[station]; }
    // The port's counts of stripped echoes; null without --echo.
    const EchoCounts* Echo() const { return config_.echo ? &port_.echoCounts : nullptr; }

    // The raw slots, for callers that build their own tags.
    uint64_t Parse(TagAddress& tag);
    // Parse, remembering the answer: each tag is described to the driver once.
    uint64_t ParseOnce(const TagAddress& tag);
    // Brackets without a frame stay out of the trace: this is the host's own
    // supervision traffic unless `quiet` is false.
    int32_t ReadWrite(uint64_t packed, int32_t direction, uint16_t* values, int32_t count, bool quiet = true);

    // The host's own copy of a station's fault bit, in its record.
    uint16_t RecordFaultBit(uint8_t station) const
    {
        return (record_.StationFaultBits[station / 8] >> (station % 8)) & 1u;
    }

    // An Ethernet link whose driver holds no socket (never connected, or
    // closed after a fault): its calls fail with nothing sent.
    bool DriverSocketClosed() const
    {
        auto closed = [](int32_t handle) { return handle == -1 || handle == 0; };
        return port_.object.Kind == PORT_KIND_TCP_CLIENT &&
               (closed(port_.object.Handle) || closed(record_.Conn.Handle));
    }

    const LinkConfig& Config() const { return config_; }
    Family VocabularyFamily() const { return family_; }
    bool OneBased() const { return IsOneBased(config_.protocol); }

private:
    bool OpenTransport(std::string& error);
    bool Prepare(LinkTag& out, std::string& error);
    bool CheckWireRange(const LinkTag& tag, std::string& error) const;
    bool CheckBit(const LinkTag& tag, std::string& error) const;
    int32_t CallOpenOrClose(PlcOpenFn slot);
    // A tag's own exchange: traced in full; notes whether the driver skipped it.
    int32_t Exchange(const LinkTag& tag, int32_t direction, uint16_t* values, int32_t count);

    const DriverLibrary& library_;
    LinkConfig config_;
    Family family_;
    DriverRecord record_{};
    HostPort port_;
    std::map<std::string, uint64_t> parsed_; // tag bytes -> packed address
    int hostFd_ = -1;                        // a descriptor the host opened itself
    bool initialised_ = false;
    bool opened_ = false;
    bool lastSkipped_ = false;
    DriverOutput driverOutput_;
    std::unique_ptr<DebugOutputCapture> driverDebug_;
};

} // namespace mbhost
