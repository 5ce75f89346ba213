#include "framer.h"

#include "crc.h"

namespace mbsim {

namespace {

// Request shapes: a fixed length, or a fixed head plus the byte count found
// at byte 6.
struct Shape {
    uint8_t function;
    int length; // with CRC, before any counted bytes
    bool counted;
};

const Shape kShapes[] = {
    {0x01, 8, false}, {0x02, 8, false}, {0x03, 8, false}, {0x04, 8, false},  {0x05, 8, false},
    {0x06, 8, false}, {0x0F, 9, true},  {0x10, 9, true},  {0x16, 10, false}, {0x6C, 11, false},
};

} // namespace

int RequestLength(const uint8_t* data, size_t available)
{
    if (available < 2)
        return 0;
    for (const Shape& shape : kShapes) {
        if (shape.function != data[1])
            continue;
        if (!shape.counted)
            return shape.length;
        return available < 7 ? 0 : shape.length + data[6];
    }
    return -1;
}

void Framer::Feed(const uint8_t* data, size_t length, int64_t now_us, std::vector<FramerEvent>& events)
{
    if (length == 0)
        return;
    if (!pending_.empty() && now_us - last_us_ >= gap_us_)
        Idle(now_us, events);
    last_us_ = now_us;
    pending_.insert(pending_.end(), data, data + length);
    Extract(events);
    // Nothing pending can become a request any more: keep the newest bytes.
    if (pending_.size() > 2 * kMaxFrame)
        Drop(pending_.size() - kMaxFrame, events);
}

void Framer::Drop(size_t count, std::vector<FramerEvent>& events)
{
    events.push_back({FramerEvent::Garbage, std::vector<uint8_t>(pending_.begin(), pending_.begin() + count)});
    pending_.erase(pending_.begin(), pending_.begin() + count);
    in_step_ = false;
}

// The earliest start from which a complete request with a good CRC lies in
// pending wins; what lies before it is dropped. A frame in step whose CRC is
// bad is reported once as such.
void Framer::Extract(std::vector<FramerEvent>& events)
{
    for (;;) {
        size_t found = pending_.size();
        int found_length = 0;
        for (size_t start = 0; start + 4 <= pending_.size(); ++start) {
            const int length = RequestLength(&pending_[start], pending_.size() - start);
            if (length > 0 && start + length <= pending_.size() && CrcMatches(&pending_[start], length)) {
                found = start;
                found_length = length;
                break;
            }
        }
        if (found == pending_.size())
            return;
        if (found > 0) {
            const int first = RequestLength(pending_.data(), pending_.size());
            size_t skipped = 0;
            if (in_step_ && first > 0 && static_cast<size_t>(first) <= found) {
                events.push_back(
                    {FramerEvent::BadCrc, std::vector<uint8_t>(pending_.begin(), pending_.begin() + first)});
                pending_.erase(pending_.begin(), pending_.begin() + first);
                skipped = first;
            }
            if (found > skipped)
                Drop(found - skipped, events);
        }
        events.push_back({FramerEvent::Frame, std::vector<uint8_t>(pending_.begin(), pending_.begin() + found_length)});
        pending_.erase(pending_.begin(), pending_.begin() + found_length);
        in_step_ = true;
    }
}

void Framer::Idle(int64_t now_us, std::vector<FramerEvent>& events)
{
    if (pending_.empty() || now_us - last_us_ < gap_us_)
        return;
    const int length = RequestLength(pending_.data(), pending_.size());
    const bool whole = length < 0 || static_cast<size_t>(length) == pending_.size();
    if (in_step_ && pending_.size() >= 4 && whole && pending_.size() <= kMaxFrame) {
        if (CrcMatches(pending_.data(), pending_.size()))
            events.push_back({FramerEvent::Frame, pending_});
        else
            events.push_back({FramerEvent::BadCrc, pending_});
    } else {
        events.push_back({FramerEvent::Garbage, pending_});
    }
    pending_.clear();
    in_step_ = true;
}

} // namespace mbsim
