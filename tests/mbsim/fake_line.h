#pragma once
// A bus on a fake clock: requests reach it at given moments, and what they
// lead to is planned onto one line as the simulator plans it, so that order
// and timing show without waiting.
#include <algorithm>
#include <string>
#include <vector>

#include "bus.h"
#include "turnaround.h"
#include "wire.h"

namespace mbsim_test {

// One frame on the line: when its first byte leaves, its bytes ("" for a
// lost answer), and the request it follows (0 for the first request sent).
struct OnWire {
    int64_t at_us;
    std::string bytes;
    size_t request;
    bool stray = false;
    bool lost = false;
};

class FakeLine {
public:
    explicit FakeLine(mbsim::Timing timing = {}) : timing_(timing) { }

    mbsim::Bus bus;

    // A request (with CRC) whose last byte reaches the bus at `at_ms`.
    mbsim::Outcome Send(double at_ms, const Bytes& frame)
    {
        const int64_t at = static_cast<int64_t>(at_ms * 1000);
        bus.SetElapsed(at);
        const mbsim::Outcome out = bus.Handle(frame);
        mbsim::Plan plan;
        line_free_ = mbsim::PlanOutcome(out, bus.Find(frame[0]), timing_, at, line_free_, plan);
        // A write that does not continue the one before starts a frame (a
        // repeated answer's copy is one of its own).
        for (const auto& writes : plan.frames) {
            for (const mbsim::TimedWrite& w : writes) {
                if (w.continues && !wire_.empty())
                    wire_.back().bytes += " " + ToHex(w.bytes);
                else
                    wire_.push_back({w.due_us, ToHex(w.bytes), sent_, false, w.bytes.empty()});
            }
        }
        for (const mbsim::TimedWrite& w : plan.strays)
            wire_.push_back({w.due_us, ToHex(w.bytes), sent_, true, false});
        ++sent_;
        return out;
    }

    // Everything planned so far, by the moment it leaves (ties in planning order).
    std::vector<OnWire> Wire() const
    {
        std::vector<OnWire> sorted = wire_;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const OnWire& a, const OnWire& b) { return a.at_us < b.at_us; });
        return sorted;
    }

    // The frames that reach the wire as "ms:HEX | ms:HEX", lost ones left out.
    std::string Text() const
    {
        std::string text;
        for (const OnWire& w : Wire()) {
            if (w.lost)
                continue;
            char at[32];
            snprintf(at, sizeof at, "%g:", w.at_us / 1000.0);
            text += (text.empty() ? "" : " | ") + std::string(at) + w.bytes;
        }
        return text;
    }

private:
    mbsim::Timing timing_;
    int64_t line_free_ = 0;
    size_t sent_ = 0;
    std::vector<OnWire> wire_;
};

} // namespace mbsim_test
