#include "schedule.h"

#include <algorithm>

namespace mbsim {

int64_t CharMicros(const Timing& t) { return static_cast<int64_t>(t.bits_per_char) * 1000000 / t.baud; }

int64_t FrameGapMicros(const Timing& t) { return t.baud > 19200 ? 1750 : CharMicros(t) * 7 / 2; }

int64_t Schedule(const Answer& answer, const Timing& t, int64_t now_us, int64_t line_free_us,
                 std::vector<TimedWrite>& out) {
  if (answer.bytes.empty()) return line_free_us;
  int64_t at = std::max(now_us + (t.pace ? FrameGapMicros(t) : 0), line_free_us) + answer.delay_ms * int64_t{1000};
  const int64_t per_byte = (t.pace ? CharMicros(t) : 0) + answer.gap_ms * int64_t{1000};
  if (per_byte == 0) {
    out.push_back({at, answer.bytes});
    return at;
  }
  for (size_t i = 0; i < answer.bytes.size(); ++i) {
    out.push_back({at, {answer.bytes[i]}});
    at += i + 1 < answer.bytes.size() ? per_byte : (t.pace ? CharMicros(t) : 0);
  }
  return at;
}

}  // namespace mbsim
