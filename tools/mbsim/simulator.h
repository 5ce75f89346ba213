#pragma once
// The simulator's loop on one line: reads the master's bytes, cuts them into
// frames, lets the bus answer, and writes the answers when they are due.
#include <signal.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bus.h"
#include "framer.h"
#include "options.h"
#include "schedule.h"
#include "transport.h"

namespace mbsim {

class Simulator {
 public:
  // `stop` is set by a signal handler; the loop ends when it is.
  Simulator(const Options& options, Bus& bus, Line& line, const volatile sig_atomic_t& stop);

  // Serves the line until a stop; 0 on a normal stop, 1 when the line fails.
  int Run();

 private:
  void Log(const std::string& text);
  void Idle(int64_t now);
  void Handle(const std::vector<FramerEvent>& events, int64_t now);
  // Writes what is due; false on a fatal line error.
  bool Flush(int64_t now);
  void Disconnect();
  // False when the line failed for good (a serial device unplugged).
  bool Read();
  // Sleeps until a byte arrives, something is due, or a signal.
  bool Wait();

  static constexpr size_t kMaxQueued = 4096;

  const Options& o_;
  Bus& bus_;
  Line& line_;
  const volatile sig_atomic_t& stop_;
  Framer framer_;
  Timing timing_;
  std::deque<TimedWrite> queue_;
  int64_t line_free_ = 0;
  int64_t start_ = 0;
  int64_t next_animate_ = 0;
  long handled_ = 0;
};

}  // namespace mbsim
