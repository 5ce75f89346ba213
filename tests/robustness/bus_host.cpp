/*
 * Drives the driver library the way a host would, through one DriverRecord that every call passes
 * along. Start must succeed first: it loads the library, fills the record, prepares a serial or
 * TCP port and runs PLC_Init, which supplies the entry table used from then on. Tag turns text
 * into a packed address, and Read and Write hand that to the driver's ReadWrite entry. The
 * counter, lamp and fault bit readers are ordinary reads of internal tags.
 */
#include "bus_host.h"

#include <config/protocol.h>
#include <config/tag_syntax.h>
#include <os/serial_device.h>
#include <os/tcp_socket.h>

#include <unistd.h>

namespace robust {

// The driver is shut down while its handle is still open and its code still loaded: library_ is
// declared first, so it is destroyed last.
BusHost::~BusHost()
{
    if (initialised_) {
        Close();
        record_.Entries.Exit(&record_, 0);
    }
    if (hostFd_ >= 0) {
        close(hostFd_);
    }
}

bool BusHost::Start(const std::string& library, const HostSettings& s, std::string& error)
{
    library_ = mbhost::DriverLibrary::Load(library, error);
    if (!library_) {
        return false;
    }
    record_ = DriverRecord{};
    // Widens each byte to one unit and stops one short of the array, so the zeroed last unit
    // always terminates the name.
    for (size_t i = 0; i < s.protocol.size() && i + 1 < PROTOCOL_NAME_UNITS; ++i) {
        record_.ProtocolName[i] = static_cast<uint8_t>(s.protocol[i]);
    }
    family_ = static_cast<int>(mbhost::FamilyOf(s.protocol));
    record_.DefaultStation = 1;
    record_.Port = &port_.object;
    record_.Conn.Handle = -1;
    record_.Conn.BaudRate = s.baud;
    record_.Conn.ConnectTimeoutMs = s.connectTimeoutMs;
    record_.RetryCount = s.retries;
    record_.RetryDelayMs = s.retryDelayMs;
    record_.TableSize = ENTRY_TABLE_FULL_SIZE;
    port_.timeoutMs = s.timeoutMs;
    // A serial device wins if both are set. On TCP no descriptor is opened here; the record
    // carries the address and its handle starts at -1.
    if (!s.serial.empty()) {
        hostFd_ = mbhost::OpenSerial(s.serial, mbhost::SerialSettings{s.baud, 8, 'N', 1}, error);
        if (hostFd_ < 0) {
            return false;
        }
        mbhost::SetUpHostLink(port_, hostFd_);
        record_.Conn.Handle = hostFd_;
    } else {
        mbhost::TcpEndpoint peer;
        if (!mbhost::ResolveEndpoint(s.tcp, peer, error)) {
            return false;
        }
        record_.Conn.Ipv4 = peer.ipv4;
        record_.Conn.TcpPort = peer.port;
        mbhost::SetUpTcpClient(port_);
    }
    if (library_->Init()(&record_, 0) == 0) {
        error = "PLC_Init refused protocol '" + s.protocol + "'";
        return false;
    }
    // Set before Open, so that after a failed PLC_Open the destructor still runs Close and Exit.
    initialised_ = true;
    if (Open() == 0) {
        error = "PLC_Open failed";
        return false;
    }
    return true;
}

uint64_t BusHost::Tag(const std::string& text)
{
    mbhost::TagFields fields;
    std::string error;
    if (!initialised_ || !mbhost::ParseTag(text, fields, error)) {
        return PACKED_ADDRESS_INVALID;
    }
    TagAddress tag = mbhost::ToTagAddress(fields, static_cast<mbhost::Family>(family_));
    return record_.Entries.ParseAddress(&record_, &tag);
}

int32_t BusHost::Read(uint64_t packed, uint16_t* values, int32_t count)
{
    // The entry takes the address as two halves, low first: 0x0000000200000001 goes in as 1, then
    // 2.
    return record_.Entries.ReadWrite(&record_, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                                     RW_READ, values, count, 0);
}

int32_t BusHost::Write(uint64_t packed, uint16_t* values, int32_t count)
{
    return record_.Entries.ReadWrite(&record_, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                                     RW_WRITE, values, count, 0);
}

bool BusHost::ReadCounters(Counters& out)
{
    out.fill(0xFFFF);
    // A failed lookup leaves the invalid mark in place, so the next call tries again.
    if (errCnt_ == PACKED_ADDRESS_INVALID) {
        errCnt_ = Tag("1@ErrCnt:0"); // once: polling loops then allocate nothing here
    }
    return Read(errCnt_, out.data(), static_cast<int32_t>(out.size())) == 1;
}

bool BusHost::ReadLinkCounters(LinkCounters& out)
{
    out.fill(0xFFFF);
    if (linkCnt_ == PACKED_ADDRESS_INVALID) {
        linkCnt_ = Tag("1@LinkCnt:0");
    }
    return Read(linkCnt_, out.data(), static_cast<int32_t>(out.size())) == 1;
}

uint16_t BusHost::Lamp(uint8_t station)
{
    // The read's result is not checked; 0xFFFF is what the caller sees if the driver writes
    // nothing.
    uint16_t lamp = 0xFFFF;
    Read(Tag(std::to_string(station) + "@Lamp:0"), &lamp, 1);
    return lamp;
}

uint16_t BusHost::FaultBit(uint8_t station)
{
    uint16_t bit = 0xFFFF;
    // The doubled backslash puts the four characters \xFF into the tag text, not a single byte.
    Read(Tag(std::to_string(station) + "@\\xFF:0/X"), &bit, 1);
    return bit;
}

int32_t BusHost::Open()
{
    // A driver without this entry counts as opened.
    return record_.Entries.Open != nullptr ? record_.Entries.Open(&record_, 0, 0) : 1;
}

int32_t BusHost::Close()
{
    return record_.Entries.Close != nullptr ? record_.Entries.Close(&record_, 0, 0) : 1;
}

void BusHost::SetHandle(int32_t handle)
{
    // Both copies must change together. hostFd_ keeps the original descriptor, which the
    // destructor closes whatever handle is set here.
    port_.object.Handle = handle;
    record_.Conn.Handle = handle;
}

} // namespace robust
