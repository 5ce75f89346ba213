/*
 * Runs one driver link from opening to closing and turns tags into driver calls. Start fills the
 * driver record, opens the transport, then calls the driver's init and open; Stop undoes these in
 * reverse order. AddTag needs a started link, because the driver's own parser packs the address,
 * and it checks the result before the tag is used. Read and Write pass the packed address through
 * Exchange and ReadWrite, with the driver's converters around them for prepared tags. The record
 * and the port are shared by all these steps, and lastSkipped_ always describes the latest
 * Exchange only.
 */
#include "host/link.h"

#include "host/served_areas.h"
#include "os/process.h"
#include "os/serial_device.h"
#include "os/tcp_socket.h"

#include <algorithm>

namespace mbhost {
namespace {

constexpr int32_t kMaxRegisters = 65535;
constexpr uint64_t kWireAddressLast = 0xFFFF;

bool EncodeProtocol(const std::string& name, DriverRecord& record, std::string& error)
{
    // The comparison includes equality to leave one unit for the terminating zero written below.
    if (name.size() >= PROTOCOL_NAME_UNITS) {
        error =
            "protocol name '" + name + "' is longer than " + std::to_string(PROTOCOL_NAME_UNITS - 1) + " characters";
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // Each byte becomes one unit of the name, so a multi-byte UTF-8 character would turn into
        // several wrong ones.
        if (c >= 0x80) {
            error = "protocol name '" + name + "' must be ASCII";
            return false;
        }
        record.ProtocolName[i] = c;
    }
    record.ProtocolName[name.size()] = 0;
    return true;
}

// The driver reads whole registers; a tag naming a bit inside a register
// shows that bit of each.
void ShowBit(const LinkTag& tag, std::vector<uint16_t>& values)
{
    // In a packed address the type sits in bits 8-15, the area in 16-23, the bit in 24-31 and the
    // number in the upper 32.
    uint8_t type = static_cast<uint8_t>(tag.packed >> 8);
    uint8_t bit = static_cast<uint8_t>(tag.packed >> 24);
    uint8_t area = static_cast<uint8_t>(tag.packed >> 16);
    // `bit > 15` also catches PACKED_BIT_NONE (255), so a tag without a bit keeps its whole
    // registers.
    if (type == DATA_TYPE_BITS || bit > 15 || area >= AREA_INTERNAL_FIRST) {
        return;
    }
    for (uint16_t& v : values) {
        // With bit 5 a register of 0x0020 becomes 1 and one of 0x001F becomes 0. Applying this
        // twice to the same values would spoil them, which is why Read leaves it out after a
        // skipped exchange.
        v = static_cast<uint16_t>((v >> bit) & 1u);
    }
}

} // namespace

// The family is taken from config_ because the parameter has been moved from by then; config_ must
// therefore be declared before family_ in the class.
Link::Link(const DriverLibrary& library, LinkConfig config, Trace* trace)
    : library_(library), config_(std::move(config)), family_(FamilyOf(config_.protocol))
{
    port_.timeoutMs = config_.timeoutMs;
    port_.trace = trace;
    port_.link = config_.name;
    port_.echo = config_.echo;
}

Link::~Link()
{
    Stop();
}

bool Link::OpenTransport(std::string& error)
{
    // A serial device wins when both it and a TCP peer are configured.
    if (!config_.serial.empty()) {
        SerialSettings line{config_.baud,      config_.dataBits, config_.parity,      config_.stopBits,
                            config_.timeoutMs, config_.rs485,    config_.rtsBeforeMs, config_.rtsAfterMs};
        hostFd_ = OpenSerial(config_.serial, line, error);
        if (hostFd_ < 0) {
            return false;
        }
        SetUpHostLink(port_, hostFd_);
        // The descriptor goes into the connection section as well as the port, because the port's
        // operations prefer the section's handle whenever the driver passes one.
        record_.Conn.Handle = hostFd_;
        return true;
    }
    if (config_.tcp.empty()) {
        error = "link '" + config_.name + "' has no device: give --serial DEV or --tcp HOST:PORT";
        return false;
    }
    TcpEndpoint peer;
    if (!ResolveEndpoint(config_.tcp, peer, error)) {
        return false;
    }
    record_.Conn.Ipv4 = peer.ipv4;
    record_.Conn.TcpPort = peer.port;
    // Here hostFd_ stays -1: the socket belongs to the driver, and Stop must leave its closing to
    // the driver's own Close.
    if (family_ == Family::Ethernet) {
        SetUpTcpClient(port_); // the driver connects in PLC_Open
        return true;
    }
    hostFd_ = ConnectTcp(peer, config_.connectTimeoutMs, config_.tcp, error);
    if (hostFd_ < 0) {
        return false;
    }
    SetUpHostLink(port_, hostFd_, true);
    record_.Conn.Handle = hostFd_;
    return true;
}

bool Link::Start(std::string& error)
{
    // A fresh record drops the entry pointers of an earlier start, so the null tests on them below
    // speak of this start alone.
    record_ = DriverRecord{};
    if (!EncodeProtocol(config_.protocol, record_, error)) {
        return false;
    }
    record_.DefaultStation = config_.station;
    // The record keeps a pointer into this object, and the port keeps one to itself, so a started
    // Link must stay at its address.
    record_.Port = &port_.object;
    // Zero is a valid descriptor; -1 is what the port's operations take as closed.
    record_.Conn.Handle = -1;
    record_.Conn.BaudRate = config_.baud;
    record_.Conn.ConnectTimeoutMs = config_.connectTimeoutMs;
    record_.RetryCount = config_.retries;
    record_.RetryDelayMs = config_.retryDelayMs;
    record_.TableSize = ENTRY_TABLE_FULL_SIZE;
    // The transport comes before the driver's init, which thus sees a record with its port and
    // handle set. A failure after this point leaves hostFd_ open until Stop, or the destructor
    // through it, closes it.
    if (!OpenTransport(error)) {
        return false;
    }
    if (library_.Init()(&record_, 0) == 0) {
        error = "PLC_Init refused link '" + config_.name + "' (protocol '" + config_.protocol + "')";
        return false;
    }
    initialised_ = true;
    if (record_.Entries.Open != nullptr) {
        // Closed even after a failed open: the close releases what a connect
        // attempt left on the port.
        opened_ = true;
        if (CallOpenOrClose(record_.Entries.Open) == 0) {
            error = family_ == Family::Ethernet ? "cannot connect to " + config_.tcp + " (the driver's open failed)"
                                                : "PLC_Open failed on link '" + config_.name + "'";
            return false;
        }
    }
    return true;
}

// The driver closes and exits while the descriptor is still open, since its Close may use the
// port. Each step clears the flag or handle that guards it, so Stop can follow a half-finished
// Start, and a second call does nothing.
void Link::Stop()
{
    if (opened_ && record_.Entries.Close != nullptr) {
        CallOpenOrClose(record_.Entries.Close);
    }
    opened_ = false;
    if (initialised_ && record_.Entries.Exit != nullptr) {
        record_.Entries.Exit(&record_, 0);
    }
    initialised_ = false;
    if (hostFd_ >= 0) {
        if (port_.socket) {
            CloseTcp(hostFd_);
        } else {
            CloseSerial(hostFd_);
        }
        hostFd_ = -1;
    }
}

bool Link::Reconnect()
{
    // Only for links whose socket the driver owns; Reopen is the counterpart for descriptors the
    // host opened.
    if (!opened_ || family_ != Family::Ethernet || record_.Entries.Open == nullptr) {
        return false;
    }
    if (record_.Entries.Close != nullptr) {
        CallOpenOrClose(record_.Entries.Close);
    }
    // Cleared after the close, so that an error met while closing the dead connection is not
    // charged to the new one. opened_ stays true even if the open fails, which allows another
    // attempt and lets Stop clean up.
    port_.lost = false;
    return CallOpenOrClose(record_.Entries.Open) != 0;
}

// Calls the driver's open or close and, when driverOutput_ is set, hands it what the driver
// printed to standard output, one line at a time. If the capture cannot begin, the call is made
// all the same and its output is not passed on.
int32_t Link::CallOpenOrClose(PlcOpenFn slot)
{
    if (!driverOutput_) {
        return slot(&record_, 0, 0);
    }
    StdoutCapture capture;
    bool capturing = capture.Begin();
    int32_t result = slot(&record_, 0, 0);
    if (capturing) {
        std::string text = capture.End();
        std::size_t start = 0;
        // Line ends and trailing blanks are cut and empty lines dropped: "open ok\r\n\nready"
        // arrives as "open ok" and "ready". A last line without a line end is still delivered.
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? end : end - start);
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
                line.pop_back();
            }
            if (!line.empty()) {
                driverOutput_(line);
            }
            start = end == std::string::npos ? text.size() : end + 1;
        }
    }
    return result;
}

bool Link::Reopen(std::string& error)
{
    // Replaces the host's descriptor under a running driver: init is not repeated, so packed
    // addresses and prepared tags stay in use.
    if (!HostOpened()) {
        error = "the driver connects link '" + config_.name + "' itself";
        return false;
    }
    if (hostFd_ >= 0) {
        if (port_.socket) {
            CloseTcp(hostFd_);
        } else {
            CloseSerial(hostFd_);
        }
        hostFd_ = -1;
    }
    // Until it opens the port reads and writes nothing.
    port_.object.Handle = -1;
    record_.Conn.Handle = -1;
    port_.lost = false;
    // If this fails, hostFd_ and both handles remain -1, so calls in between move no bytes and
    // Reopen can be tried again.
    return OpenTransport(error);
}

uint64_t Link::Parse(TagAddress& tag)
{
    if (!initialised_ || record_.Entries.ParseAddress == nullptr) {
        return PACKED_ADDRESS_INVALID;
    }
    return record_.Entries.ParseAddress(&record_, &tag);
}

uint64_t Link::ParseOnce(const TagAddress& tag)
{
    // The raw bytes of the address are the key, so equal tags match only if their unused bytes are
    // equal too; ToTagAddress zeroes the host-private ones for that.
    std::string key(reinterpret_cast<const char*>(&tag), sizeof tag);
    auto found = parsed_.find(key);
    if (found != parsed_.end()) {
        return found->second;
    }
    // The driver's parser takes a pointer to a mutable address, so it gets a copy. A refused
    // address is remembered like any other result.
    TagAddress copy = tag;
    uint64_t packed = Parse(copy);
    parsed_.emplace(key, packed);
    return packed;
}

int32_t Link::ReadWrite(uint64_t packed, int32_t direction, uint16_t* values, int32_t count, bool quiet)
{
    // Reset even when the call cannot be made, so that a diagnosis afterwards finds no writes and
    // reports a refusal rather than the previous call's traffic.
    port_.activity.Reset();
    port_.quietBrackets = quiet;
    if (!initialised_ || record_.Entries.ReadWrite == nullptr) {
        return 0;
    }
    if (driverDebug_) {
        driverDebug_->Begin();
    }
    // The driver takes the packed address in halves: type, area and bit in the lower one, the
    // number in the upper.
    int32_t result = record_.Entries.ReadWrite(&record_, static_cast<uint32_t>(packed),
                                               static_cast<uint32_t>(packed >> 32), direction, values, count, 0);
    if (driverDebug_) {
        driverDebug_->End();
    }
    return result;
}

int32_t Link::Exchange(const LinkTag& tag, int32_t direction, uint16_t* values, int32_t count)
{
    int32_t result = ReadWrite(tag.packed, direction, values, count, false);
    // The driver's supervision answers success without an exchange; internal
    // registers never exchange (the fault bits do, behind a PreExchange).
    uint8_t area = static_cast<uint8_t>(tag.packed >> 16);
    bool internal = area >= AREA_INTERNAL_FIRST && area <= AREA_INTERNAL_LAST;
    // True when the driver reported success for a non-empty request but never reached PreExchange.
    // The buffer then holds what it held before the call, so callers must test this before they
    // convert or use it.
    lastSkipped_ = result != 0 && !internal && count > 0 && !port_.activity.preExchange;
    return result;
}

// Modicon: a tag with a second name is rewritten into word access; the
// host keeps the original tag for the converters, as they expect.
bool Link::Prepare(LinkTag& out, std::string& error)
{
    // The driver rewrites a copy; out.tag keeps the user's form.
    TagAddress rewritten = out.tag;
    out.context = ConvertContext{}; // bit offset 0 where the driver writes none
    record_.Entries.PrepareAddress(&rewritten, out.count, 0, &out.context);
    // Set even when nothing was rewritten: it means Read and Write go through the converters,
    // while context.Rewritten tells whether the address changed.
    out.converted = true;
    out.registers = out.count;
    if (out.context.Rewritten == 0) {
        // The rewrite of an unnamed bit tag is a linear bit number the parser
        // does not read back; the tag is parsed as the user wrote it.
        out.packed = Parse(out.tag);
        return true;
    }
    out.packed = Parse(rewritten);
    if (out.tag.DataType == DATA_TYPE_BITS) {
        // For a run of bits the registers touched are counted by rounding up: offset 5 with 11
        // bits gives 31 / 16 = 1 register, offset 5 with 20 bits gives 40 / 16 = 2. A tag that
        // names its bit takes the driver's own word count.
        out.registers = out.tag.Bit != PACKED_BIT_NONE
                            ? out.context.WordCount
                            : static_cast<int32_t>((out.context.BitOffset + out.count + 15) / 16);
    }
    // This count later sizes the register buffers, and CheckWireRange subtracts 1 from it, so zero
    // and negative values must stop here.
    if (out.registers <= 0 || out.registers > kMaxRegisters) {
        error = "tag '" + out.text + "' spans " + std::to_string(out.registers) + " registers after its preparation";
        return false;
    }
    return true;
}

// The wire carries 16-bit addresses: the driver sends the low 16 bits of a
// larger one, so such a tag would reach another register (4:70000 reads 4464).
bool Link::CheckWireRange(const LinkTag& tag, std::string& error) const
{
    uint8_t area = static_cast<uint8_t>(tag.packed >> 16);
    if (area >= AREA_INTERNAL_FIRST || family_ == Family::TianHong) {
        return true; // indexes of the driver's own tables; TianHong maps numbers itself
    }
    uint64_t first = tag.packed >> 32;
    // A prepared tag spans its registers, not the count the user gave. Both are at least 1 by now,
    // and the 64-bit sum cannot wrap: first 65530 with span 6 ends at 65535 and passes, with span
    // 7 it is refused.
    uint64_t span = static_cast<uint64_t>(tag.converted ? tag.registers : tag.count);
    std::string where = "tag '" + tag.text + "'";
    // Tested before the range, so that the user hears about number 0 and not about an address
    // never written.
    if (first == PACKED_HALF_INVALID && OneBased() && tag.tag.Number == 0) {
        error = where + ": numbers count from 1 under protocol '" + config_.protocol + "'";
    } else if (first > kWireAddressLast) {
        error = where + " addresses " + std::to_string(first) +
                " on the wire, beyond 65535 (the 16-bit field would carry " + std::to_string(first & kWireAddressLast) +
                ")";
    } else if (first + span - 1 > kWireAddressLast) {
        error = where + " with count " + std::to_string(span) + " runs past address 65535";
    } else {
        return true;
    }
    return false;
}

// A .BIT names a bit inside a register; where the driver would drop it (bit
// data, the maps that take none) the tag would be another.
bool Link::CheckBit(const LinkTag& tag, std::string& error) const
{
    uint8_t area = static_cast<uint8_t>(tag.packed >> 16);
    if (tag.tag.Bit == PACKED_BIT_NONE || family_ == Family::Modicon) {
        return true; // Modicon folds the bit into the address (MX:5.3)
    }
    std::string bit = "." + std::to_string(tag.tag.Bit);
    std::string where = "tag '" + tag.text + "' ";
    // These areas hold one bit per address, so there is no register for the bit to lie in.
    if (area == AREA_COILS || area == AREA_INPUTS || area == AREA_COILS_5 || area == AREA_COILS_F15 ||
        area == AREA_STATION_BITS) {
        error = where + "names " + AreaName(family_, area) + ", which are bits already: " + bit +
                " names a bit inside a register, and the driver would ignore it";
    } else if (area < AREA_INTERNAL_FIRST && static_cast<uint8_t>(tag.packed >> 24) == PACKED_BIT_NONE) {
        // The tag named a bit but the packed address has none, which shows that the driver's
        // parser dropped it.
        error = where + "takes no " + bit + " under protocol '" + config_.protocol +
                "': its map ignores the bit and would give the whole register";
    } else {
        return true;
    }
    return false;
}

bool Link::AddTag(const std::string& label, const std::string& text, int32_t count, LinkTag& out, std::string& error)
{
    TagFields fields;
    if (!ParseTag(text, fields, error)) {
        return false;
    }
    // The upper bound keeps the count within what a 16-bit address range can hold, and the lower
    // one keeps every later buffer non-empty.
    if (count < 1 || count > kMaxRegisters) {
        error = "count for '" + text + "' must be 1 to " + std::to_string(kMaxRegisters);
        return false;
    }
    // From here on `out` is filled step by step, so after a false return its contents must not be
    // used.
    out = LinkTag{};
    out.label = label.empty() ? text : label;
    out.text = text;
    out.count = count;
    out.tag = ToTagAddress(fields, family_);
    if (record_.Entries.ParseAddress == nullptr) {
        error = "the driver has no address parser for link '" + config_.name + "'";
        return false;
    }
    if (record_.Entries.PrepareAddress != nullptr) {
        if (!Prepare(out, error)) {
            return false;
        }
    } else {
        out.packed = Parse(out.tag);
    }
    // Must precede the checks below, which take area, bit and number out of the packed value.
    if (out.packed == PACKED_ADDRESS_INVALID) {
        error = "the driver refused tag '" + text + "' (invalid address) under protocol '" + config_.protocol + "'" +
                (OneBased() && out.tag.Number == 0 ? ": numbers count from 1 there" : "");
        return false;
    }
    // An area without a name is one the host does not serve for this family; testing it here
    // refuses the tag when it is added, not at its first read.
    if (AreaName(family_, static_cast<uint8_t>(out.packed >> 16)).empty()) {
        error =
            "tag '" + text + "' " + Unserved(family_, out.packed, false) + " under protocol '" + config_.protocol + "'";
        return false;
    }
    if (!CheckWireRange(out, error) || !CheckBit(out, error)) {
        return false;
    }
    // The driver passes an odd run of 32-bit pairs with success and no exchange.
    if (((out.packed >> 16) & 0xFF) == AREA_REG_PAIRS && out.count % 2 != 0) {
        error = "tag '" + text + "' holds 32-bit pairs: give an even count";
        return false;
    }
    return true;
}

bool Link::Serves(const LinkTag& tag, bool write, std::string& error) const
{
    // Asked again with the direction, because an area may be readable and still refuse writes.
    std::string why = Unserved(family_, tag.packed, write);
    if (!why.empty()) {
        error = "tag '" + tag.text + "' " + why + ": the driver would refuse it";
        return false;
    }
    if (!IsBroadcast(tag)) {
        return true;
    }
    // No station answers station 0: a read, or a write that reads first.
    bool readsFirst = tag.tag.Bit != PACKED_BIT_NONE && ((tag.packed >> 8) & 0xFF) != DATA_TYPE_BITS;
    // The second case is the host's own doing: Write reads the registers of a rewritten bit tag
    // before it changes them.
    readsFirst = readsFirst || (tag.converted && tag.context.Rewritten != 0 && tag.tag.DataType == DATA_TYPE_BITS);
    // A plain write needs no data back from a station, so it may be broadcast.
    if (write && !readsFirst) {
        return true;
    }
    error = "tag '" + tag.text + "' would " +
            (write ? std::string("be written to station 0 by reading its registers first")
                   : std::string("read station 0")) +
            " (the link's station " + std::to_string(config_.station) +
            "), the broadcast address, which no station answers: nothing is sent (name a station: 1@" + tag.text + ")";
    return false;
}

bool Link::IsBroadcast(const LinkTag& tag) const
{
    uint8_t area = static_cast<uint8_t>(tag.packed >> 16);
    // Areas from AREA_INTERNAL_FIRST up are exempt whatever their station.
    return tag.Station() == 0 && area < AREA_INTERNAL_FIRST;
}

bool Link::Read(LinkTag& tag, std::vector<uint16_t>& values)
{
    // `values` carries the last good read into this call: resize zeroes added elements only, so a
    // skipped read leaves earlier values in place, or zeros if there were none.
    values.resize(static_cast<std::size_t>(tag.count), 0);
    if (!tag.converted) {
        if (Exchange(tag, RW_READ, values.data(), tag.count) == 0) {
            return false;
        }
        // After a skip the values are already reduced to their bit. Shifting again would lose
        // them: with bit 3 a kept 1 would become 0.
        if (!lastSkipped_) {
            ShowBit(tag, values);
        }
        return true;
    }
    // The buffer lives in the tag, so repeated polls reuse its memory.
    std::vector<uint16_t>& registers = tag.image;
    registers.resize(static_cast<std::size_t>(tag.registers), 0);
    if (Exchange(tag, RW_READ, registers.data(), tag.registers) == 0) {
        return false;
    }
    if (lastSkipped_) {
        return true; // the values stay those of the last good read
    }
    // The converter gets copies, because it takes mutable pointers and the tag's own address and
    // context must serve the next read unchanged.
    TagAddress original = tag.tag;
    ConvertContext context = tag.context;
    if (record_.Entries.ConvertRead != nullptr) {
        record_.Entries.ConvertRead(&original, registers.data(), values.data(), tag.count, &context);
    } else {
        std::copy_n(registers.begin(), std::min(tag.registers, tag.count), values.begin());
    }
    // For a rewritten tag the converter has already picked out the bits; otherwise that is still
    // to be done.
    if (context.Rewritten == 0) {
        ShowBit(tag, values);
    }
    return true;
}

bool Link::Write(const LinkTag& tag, const std::vector<uint16_t>& values)
{
    std::vector<uint16_t> source(values);
    // Missing values are written as 0 and surplus ones are ignored, so exactly tag.count values go
    // out.
    source.resize(static_cast<std::size_t>(tag.count), 0);
    if (!tag.converted) {
        return Exchange(tag, RW_WRITE, source.data(), tag.count) != 0;
    }
    std::vector<uint16_t> registers(static_cast<std::size_t>(tag.registers), 0);
    bool bitsInWords = tag.context.Rewritten != 0 && tag.tag.DataType == DATA_TYPE_BITS;
    if (bitsInWords) {
        // Only the run's bits change: the registers must hold what the device has.
        if (Exchange(tag, RW_READ, registers.data(), tag.registers) == 0) {
            return false;
        }
        if (lastSkipped_) {
            return true; // nothing read, so nothing is written either
        }
    } else {
        // The converter leaves some word types alone; the values then go as given.
        std::copy_n(source.begin(), std::min(tag.registers, tag.count), registers.begin());
    }
    TagAddress original = tag.tag;
    ConvertContext context = tag.context;
    if (record_.Entries.ConvertWrite != nullptr) {
        // The converter works on top of what `registers` already holds: the device's own words for
        // a rewritten bit tag, the given values for the others.
        record_.Entries.ConvertWrite(&original, source.data(), registers.data(), tag.count, &context);
    }
    // lastSkipped_ now speaks of this second exchange, no longer of the read before it.
    return Exchange(tag, RW_WRITE, registers.data(), tag.registers) != 0;
}

} // namespace mbhost
