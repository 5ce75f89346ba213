/*
 * Puts the host's descriptor behind the operations the driver calls through its port object, and
 * records what passes. Each operation finds its HostPort through the pointer SetOperations stored
 * in the object, then updates the activity record, the optional trace and the counters. Within one
 * driver call PreExchange notes text already waiting, Write starts a new request and empties the
 * answer, and the Reads after it append to that answer. The activity is not reset here and `lost`
 * is only ever set, so the owner of the HostPort must clear both.
 */
#include "host/host_port.h"

#include "os/port_io.h"

#include <algorithm>
#include <cstring>

namespace mbhost {
namespace {

// The host's own bytes of the port object carry the way back to HostPort.
HostPort& Host(PortObject* port)
{
    // Copied as bytes because the private area need not be aligned for a pointer; valid only once
    // SetOperations has stored one.
    HostPort* host = nullptr;
    std::memcpy(&host, port->HostPrivate0, sizeof host);
    return *host;
}

int DescriptorOf(PortObject* port, ConnSection* conn)
{
    return conn != nullptr ? conn->Handle : port->Handle;
}

// The bracket's opening is traced at once, or for a quiet bracket with its
// first frame, so that the host's own reads leave no empty blocks.
void NoteFrame(HostPort& host)
{
    if (!host.bracketOpen) {
        return;
    }
    host.bracketFrames = true;
    if (!host.bracketNoted && host.trace != nullptr) {
        host.trace->Note(host.link, "[ exchange");
    }
    host.bracketNoted = true;
}

// Four printable characters in a row are no Modbus answer's head (its
// function code is below 0x20 or followed by one).
constexpr std::size_t kTextHead = 4;
constexpr int32_t kTextPeek = 128;

bool TextSoFar(const std::vector<uint8_t>& answer)
{
    // The size test must stand, since all_of is true for an empty answer.
    return answer.size() >= kTextHead && std::all_of(answer.begin(), answer.end(), [](uint8_t b) {
               return (b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n';
           });
}

// What the socket holds, when it is text; nothing else.
void PeekText(int fd, std::vector<uint8_t>& out)
{
    // Grown first to give the peek room, then cut to the count it returned.
    out.resize(kTextPeek);
    out.resize(static_cast<std::size_t>(PeekBytes(fd, true, out.data(), kTextPeek)));
    if (!TextSoFar(out)) {
        out.clear();
    }
}

int32_t MBRTU_CALL PortRead(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length)
{
    HostPort& host = Host(port);
    int fd = DescriptorOf(port, conn);
    bool broken = false; // end of stream or a line error
    // Without a descriptor the driver sees 0 bytes, the same as a timeout.
    int32_t got = fd >= 0 ? ReadBytes(fd, host.socket, bytes, length, host.timeoutMs, broken) : 0;
    if (got > 0) {
        // The driver may fetch an answer in pieces, so the text test looks at all bytes since the
        // last Write: with one-byte reads it can first hold at the fourth.
        host.activity.answer.insert(host.activity.answer.end(), bytes, bytes + got);
        if (host.socket && TextSoFar(host.activity.answer)) {
            PeekText(fd, host.activity.waiting);
        }
    }
    host.activity.broken = host.activity.broken || broken;
    NoteFrame(host);
    if (host.trace != nullptr) {
        host.trace->Bytes(host.link, "rx", bytes, got, length);
    }
    host.lost = host.lost || broken;
    // Bytes that came before the break are still handed over; `lost` keeps the error for the host.
    return (broken && got == 0) ? -1 : got;
}

// Reads back the echo of `sent` request bytes and counts how it came.
void StripEcho(HostPort& host, int fd, const uint8_t* request, int32_t sent)
{
    uint8_t echo[64];
    bool whole = true;
    bool same = true;
    // A request of 150 bytes is read back as 64, 64 and 22. A short piece ends the loop, but a
    // differing one does not: echo bytes left unread would reach the driver as its answer.
    for (int32_t done = 0; done < sent && whole;) {
        int32_t want = std::min<int32_t>(sent - done, static_cast<int32_t>(sizeof echo));
        bool broken = false;
        int32_t got = ReadBytes(fd, host.socket, echo, want, host.timeoutMs, broken);
        host.lost = host.lost || broken;
        if (host.trace != nullptr) {
            host.trace->Bytes(host.link, "echo", echo, got, want);
        }
        same = same && std::memcmp(echo, request + done, static_cast<std::size_t>(got)) == 0;
        whole = got == want;
        done += got;
    }
    // An incomplete echo counts as missing only, even if the bytes that came differed.
    if (!whole) {
        ++host.echoCounts.missing;
        return;
    }
    ++host.echoCounts.frames;
    if (!same) {
        ++host.echoCounts.collisions;
        if (host.trace != nullptr) {
            host.trace->Note(host.link, "!! echo differs from the request: collision");
        }
    }
}

int32_t MBRTU_CALL PortWrite(PortObject* port, ConnSection* conn, const uint8_t* bytes, int32_t length)
{
    HostPort& host = Host(port);
    int fd = DescriptorOf(port, conn);
    bool broken = false;
    int32_t sent = fd >= 0 ? WriteBytes(fd, host.socket, bytes, length, host.timeoutMs, broken) : 0;
    host.lost = host.lost || broken;
    PortActivity& a = host.activity;
    ++a.writes;
    a.request.assign(bytes, bytes + (length > 0 ? length : 0));
    a.requestSent = sent;
    a.answer.clear();
    a.broken = false;
    a.writeBroken = broken;
    // bytes[0] is the station, so an empty frame must not get here; a partly sent one is not
    // counted.
    if (length > 0 && sent == length) {
        ++host.framesSent[bytes[0]];
    }
    NoteFrame(host);
    if (host.trace != nullptr) {
        host.trace->Bytes(host.link, "tx", bytes, sent, length);
    }
    if (host.echo && sent > 0) {
        StripEcho(host, fd, bytes, sent);
    }
    return sent;
}

int32_t MBRTU_CALL PortPreExchange(PortObject* port, int32_t)
{
    HostPort& host = Host(port);
    // Link::Exchange reads this flag to tell a real exchange from a success without one.
    host.activity.preExchange = true;
    if (host.socket && port->Handle >= 0) {
        PeekText(port->Handle, host.activity.before);
    }
    return 1;
}

int32_t MBRTU_CALL PortSetExchange(PortObject* port, int32_t flag)
{
    HostPort& host = Host(port);
    host.bracketOpen = flag != 0;
    if (host.bracketOpen) {
        host.bracketFrames = false;
        host.bracketNoted = !host.quietBrackets;
        if (host.bracketNoted && host.trace != nullptr) {
            host.trace->Note(host.link, "[ exchange");
        }
    } else if (host.bracketNoted && host.trace != nullptr) {
        // A quiet bracket without a frame was never noted, so it gets no closing line either.
        host.trace->Note(host.link, host.bracketFrames ? "] done" : "] done, nothing sent");
    }
    return 1;
}

void SetOperations(HostPort& port)
{
    HostPort* self = &port;
    std::memcpy(port.object.HostPrivate0, &self, sizeof self);
    port.object.PreExchange = PortPreExchange;
    port.object.SetExchange = PortSetExchange;
    port.object.Read = PortRead;
    port.object.Write = PortWrite;
}

} // namespace

void SetUpHostLink(HostPort& port, int fd, bool socket)
{
    SetOperations(port);
    port.socket = socket;
    port.object.Kind = PORT_KIND_HOST_LINK;
    port.object.Handle = fd;
}

void SetUpTcpClient(HostPort& port)
{
    port.object.Kind = PORT_KIND_TCP_CLIENT;
    // Reads and writes move nothing until the driver has stored its socket.
    port.object.Handle = -1;
    port.object.FlagA = 1;
    port.object.FlagB = 1;
    port.socket = true;
    SetOperations(port);
}

} // namespace mbhost
