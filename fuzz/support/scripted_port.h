// A host port whose line and whose own behaviour are read from the fuzz input.
//
// The line: after every complete Write the input chooses what the station puts
// on it (a good answer, silence, a damaged, truncated, foreign, exception,
// over-long or late answer, noise, raw bytes). Discarding the port's input
// (the drain before a send, a purge) clears the line. The port: every Read
// may deliver what the line holds, fewer bytes, nothing, or an error; every
// Write may fall short. Each Read first scribbles over the whole length the
// driver asked for, as a port may, so a buffer smaller than its claimed
// length shows. With the input used up the port and the station behave well.
//
// The host may build the port object with any kind and handle and leave any of
// its operations null (PortShape).
//
// One call gets at most kWritesPerCall Writes and kReadsPerCall Reads that
// reach the line; past them the link is gone (every Write fails) and every
// Read times out. That is far more than any call needs for its chunks and
// their resends (a 5200-register read takes 41 frames), and it keeps a call
// that sends a frame for every element, or hunts through kilobytes of noise,
// from spending a thousand times the work of any other on the same paths.
//
// Every operation is logged for the invariants of the call. Nothing here
// allocates per operation: the line is a ring, and the log, one for the
// process (one port lives at a time), keeps its capacity from input to input.
#ifndef MBRTU_FUZZ_SUPPORT_SCRIPTED_PORT_H
#define MBRTU_FUZZ_SUPPORT_SCRIPTED_PORT_H

#include "mbrtu/host_abi.h"
#include "support/frame_bytes.h"
#include "support/fuzz_input.h"
#include "support/port_shell.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// The port object as the host built it.
struct PortShape {
    uint32_t kind = PORT_KIND_HOST_LINK;
    int32_t handle = -1;
    bool preExchange = true;
    bool setExchange = true;
    bool read = true;
    bool write = true;

    bool AllOperations() const { return preExchange && setExchange && read && write; }
};

struct PortOp {
    enum Kind {
        PreExchange,
        SetExchange,
        Read,
        Write
    } kind;
    int32_t arg; // flag, or length asked / offered
    int32_t result;
    bool connIsRecord;
    bool connIsNull;
    size_t offset; // where a Write's bytes begin in the log
};

class PortLog {
public:
    std::vector<PortOp> ops;

    void Clear()
    {
        ops.clear();
        written_.clear();
    }
    bool Empty() const { return ops.empty(); }
    // What a Write offered: op.arg bytes (none for a negative length).
    const uint8_t* BytesOf(const PortOp& op) const { return written_.data() + op.offset; }
    size_t Keep(const uint8_t* bytes, int32_t length);

private:
    std::vector<uint8_t> written_;
};

// The receiving side of the line: what the station sent and no Read took yet.
// It holds 4 KiB, as a port's receive buffer might; what comes beyond is lost.
class Line {
public:
    static constexpr size_t kCapacity = 4096;

    void Clear() { head_ = size_ = 0; }
    size_t Size() const { return size_; }
    void Push(uint8_t b)
    {
        if (size_ < kCapacity) {
            bytes_[(head_ + size_++) % kCapacity] = b;
        }
    }
    void Push(const FrameBytes& frame)
    {
        for (size_t i = 0; i < frame.Size(); ++i) {
            Push(frame.Data()[i]);
        }
    }
    uint8_t Pop()
    {
        const uint8_t b = bytes_[head_];
        head_ = (head_ + 1) % kCapacity;
        --size_;
        return b;
    }

private:
    uint8_t bytes_[kCapacity];
    size_t head_ = 0;
    size_t size_ = 0;
};

class ScriptedPort : public test::PortShell<ScriptedPort> {
public:
    explicit ScriptedPort(FuzzInput& script, const PortShape& shape = PortShape{});

    static constexpr size_t kWritesPerCall = 48;
    static constexpr size_t kReadsPerCall = 2048;

    const PortShape& Shape() const { return shape_; }

    // Before every read/write call: an empty log and a fresh allowance.
    void NewCall();

    PortLog& log;

private:
    friend class test::PortShell<ScriptedPort>;
    int32_t PreExchange(int32_t zero);
    int32_t SetExchange(int32_t flag);
    int32_t Read(ConnSection* conn, uint8_t* bytes, int32_t length);
    int32_t Write(ConnSection* conn, const uint8_t* bytes, int32_t length);

    void ClearLineAfterPurge();
    void StationAnswers(const uint8_t* request, size_t size);
    void PutRaw(size_t n);

    PortShape shape_;
    FuzzInput& script_;
    Line line_;
    FrameBytes answer_;
    FrameBytes previousAnswer_;
    size_t discardsSeen_ = 0;
    size_t writes_ = 0;
    size_t reads_ = 0;
};

} // namespace fuzz

#endif
