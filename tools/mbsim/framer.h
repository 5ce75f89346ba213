#pragma once
// Cuts the master's byte stream into request frames. A request's length
// follows from its function code; a frame of an unknown function ends at a
// silence of `gap` on the line. Bytes that fit no frame with a good CRC are
// dropped, one at a time, until the stream is in step again.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mbsim {

struct FramerEvent {
    enum Kind {
        Frame,
        BadCrc,
        Garbage
    } kind;
    std::vector<uint8_t> bytes; // Frame: with CRC; BadCrc: the frame; Garbage: dropped bytes
};

class Framer {
public:
    // gap_us: the silence that ends a frame of unknown length.
    explicit Framer(int64_t gap_us) : gap_us_(gap_us) { }

    // Bytes received at time now_us; complete frames and drops go to events.
    void Feed(const uint8_t* data, size_t length, int64_t now_us, std::vector<FramerEvent>& events);
    // Time passes without bytes: after the gap, what is pending ends here.
    void Idle(int64_t now_us, std::vector<FramerEvent>& events);
    // When Idle has work to do, or -1 when nothing is pending.
    int64_t Deadline() const { return pending_.empty() ? -1 : last_us_ + gap_us_; }
    // A new connection: forget what is pending.
    void Reset()
    {
        pending_.clear();
        in_step_ = true;
    }

    // Requests are never longer than this; more pending bytes are garbage.
    static constexpr size_t kMaxFrame = 264;

private:
    void Extract(std::vector<FramerEvent>& events);
    void Drop(size_t count, std::vector<FramerEvent>& events);

    int64_t gap_us_;
    int64_t last_us_ = 0;
    bool in_step_ = true; // pending starts where a frame should start
    std::vector<uint8_t> pending_;
};

// Length with CRC of a request starting at data, from its function code:
// 0 when more bytes are needed to tell, -1 when the function has no fixed
// shape (its frame ends at a silence).
int RequestLength(const uint8_t* data, size_t available);

} // namespace mbsim
