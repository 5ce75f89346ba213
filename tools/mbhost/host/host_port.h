// The host's port object. The driver sees only the PortObject and calls its
// four operations; they find the HostPort through the object's host-private
// bytes. A HostPort must not move once set up.
//
// Read(port, conn, bytes, n) waits until n bytes arrived or `timeoutMs` ran
// out since the call began, and returns the count received (0 on timeout,
// -1 on an error before any byte). Write sends all n bytes or returns the
// count it managed. Both use the descriptor in conn->Handle, or the port's
// Handle when conn is null, so a socket the driver connected is found either
// way.
//
// With `echo` the line hears its own requests (a two-wire RS-485 adapter
// with local echo): Write reads back as many bytes as it sent, compares them
// byte for byte and counts the outcome; the driver sees only the answers.
// A differing echo is a collision: the exchange goes on and its answer, or
// the lack of one, decides.
#pragma once

#include "host/trace.h"

#include <mbrtu/host_abi.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mbhost {

struct EchoCounts {
    uint32_t frames = 0;     // requests whose echo came back whole
    uint32_t collisions = 0; // of those, echoes that differed from the request
    uint32_t missing = 0;    // requests whose echo did not come back whole in time
};

// What the port saw during one read/write call: whether the driver got past
// its supervision (PreExchange), each frame it sent, and the bytes read since
// the last one. The host tells from this why a call failed or that it was
// skipped, without timing anything.
struct PortActivity {
    bool preExchange = false;
    int32_t writes = 0;
    std::vector<uint8_t> request; // the last frame written, as asked
    int32_t requestSent = 0;      // of it, the bytes the port sent
    std::vector<uint8_t> answer;  // bytes read since that frame
    // Text a socket held, seen and left there (a device server's banner):
    // `before` when the call began (the driver discards it before it
    // sends), `waiting` after a Read that found text (the driver's hunt
    // reads only the first bytes of it).
    std::vector<uint8_t> before;
    std::vector<uint8_t> waiting;
    bool broken = false;      // a Read since that frame met an end of stream or line error
    bool writeBroken = false; // the Write of that frame met a line error

    void Reset() // keeps the buffers' room: a poll allocates nothing per call
    {
        preExchange = false;
        writes = 0;
        request.clear();
        requestSent = 0;
        answer.clear();
        before.clear();
        waiting.clear();
        broken = false;
        writeBroken = false;
    }
};

struct HostPort {
    PortObject object{}; // the driver hands back its address
    int32_t timeoutMs = 300;
    Trace* trace = nullptr;
    std::string link;
    bool bracketOpen = false;
    bool socket = false; // the handle is a socket (Windows reads those apart)
    bool echo = false;
    EchoCounts echoCounts;
    // Frames the port put on the wire whole, by their station byte: what a
    // run's summary says was sent, whatever the driver tried.
    std::array<uint32_t, 256> framesSent{};
    // Set when a Read or Write met the end of the stream or a line error (a
    // peer that closed, a device that vanished); the host clears it.
    bool lost = false;
    PortActivity activity; // the host clears it before each call
    // Brackets without a frame are not traced when set: the host's own reads
    // of the fault bits open one.
    bool quietBrackets = false;
    bool bracketNoted = false;  // the open bracket is in the trace
    bool bracketFrames = false; // a Read or Write inside the open bracket
};

// Kind 3: a descriptor the host opened (serial device or socket).
void SetUpHostLink(HostPort& port, int fd, bool socket = false);
// Kind 4: the driver connects in PLC_Open and stores the socket.
void SetUpTcpClient(HostPort& port);

} // namespace mbhost
