// mbsim: Modbus RTU stations on a pty, a serial device or TCP.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bus.h"
#include "config_error.h"
#include "framer.h"
#include "options.h"
#include "schedule.h"
#include "transport.h"

namespace mbsim {
namespace {

volatile sig_atomic_t g_stop = 0;  // set by the signal handler only
void OnSignal(int) { g_stop = 1; }

int64_t NowMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", text.empty() ? "" : " ", b);
    text += buf;
  }
  return text;
}

class Simulator {
 public:
  Simulator(const Options& options, Bus& bus, Line& line)
      : o_(options), bus_(bus), line_(line), framer_(GapMicros(options)) {
    timing_.pace = options.pace;
    timing_.baud = options.baud;
    timing_.bits_per_char = BitsPerChar(options);
    timing_.half_duplex = options.half_duplex;
  }

  int Run() {
    start_ = NowMicros();
    next_animate_ = start_ + o_.animate_ms * 1000;
    while (!g_stop) {
      const int64_t now = NowMicros();
      if (o_.duration_ms && now - start_ >= o_.duration_ms * 1000) break;
      if (o_.max_requests && handled_ >= o_.max_requests && queue_.empty()) break;
      bus_.SetElapsed(now - start_);
      if (o_.animate_ms && now >= next_animate_) {
        bus_.AnimateAll();
        next_animate_ += o_.animate_ms * 1000;
      }
      Idle(now);
      if (!Flush(now)) return 1;
      if (!Wait()) return 1;
    }
    return 0;
  }

 private:
  void Log(const std::string& text) {
    if (!o_.verbose) return;
    std::fprintf(stderr, "[%9.3f] %s\n", (NowMicros() - start_) / 1e6, text.c_str());
  }

  void Idle(int64_t now) {
    std::vector<FramerEvent> events;
    framer_.Idle(now, events);
    Handle(events, now);
  }

  void Handle(const std::vector<FramerEvent>& events, int64_t now) {
    for (const FramerEvent& e : events) {
      switch (e.kind) {
        case FramerEvent::Garbage:
          bus_.CountGarbage(e.bytes.size());
          Log("-- dropped " + std::to_string(e.bytes.size()) + " bytes: " + Hex(e.bytes));
          break;
        case FramerEvent::BadCrc:
          bus_.CountBadCrc(e.bytes);
          Log("rx " + Hex(e.bytes) + "  (bad CRC, no answer)");
          break;
        case FramerEvent::Frame: {
          ++handled_;
          // On a half-duplex line the request itself occupies the line first.
          const int64_t start = RequestEnd(timing_, e.bytes.size(), now, line_free_);
          if (timing_.pace && timing_.half_duplex) line_free_ = std::max(line_free_, start);
          bus_.SetElapsed(now - start_);
          Outcome out = bus_.Handle(e.bytes);
          char head[48];
          std::snprintf(head, sizeof head, "station %u, function %02X", out.station, out.function);
          Log("rx " + Hex(e.bytes) + "  (" + head + (out.note.empty() ? "" : ": " + out.note) + ")");
          for (const Answer& a : out.send) {
            std::string when;
            if (a.delay_ms) when += " after " + std::to_string(a.delay_ms) + " ms";
            if (a.gap_ms) when += ", " + std::to_string(a.gap_ms) + " ms between bytes";
            Log("tx " + Hex(a.bytes) + (when.empty() ? "" : "  (" + when.substr(when[0] == ',' ? 2 : 1) + ")"));
            std::vector<TimedWrite> writes;
            line_free_ = Schedule(a, timing_, start, line_free_, writes);
            queue_.insert(queue_.end(), writes.begin(), writes.end());
            // Nobody reads the line: like a wire, it does not keep answers forever.
            if (queue_.size() > kMaxQueued) {
              Log("-- line not read, dropping " + std::to_string(queue_.size() - kMaxQueued) + " pending writes");
              queue_.erase(queue_.begin(), queue_.end() - kMaxQueued);
            }
          }
          break;
        }
      }
    }
  }

  // Writes what is due; false on a fatal line error.
  bool Flush(int64_t now) {
    while (!queue_.empty() && queue_.front().due_us <= now && line_.io >= 0) {
      std::vector<uint8_t>& bytes = queue_.front().bytes;
      const ssize_t n = write(line_.io, bytes.data(), bytes.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      if (n < 0) {
        if (line_.listener >= 0) {
          Disconnect();
          return true;
        }
        std::fprintf(stderr, "mbsim: write failed: %s\n", std::strerror(errno));
        return false;
      }
      bytes.erase(bytes.begin(), bytes.begin() + n);
      if (bytes.empty()) queue_.pop_front();
    }
    return true;
  }

  void Disconnect() {
    Log("-- client left");
    close(line_.io);
    line_.io = -1;
    queue_.clear();
    framer_.Reset();
  }

  // False when the line failed for good (a serial device unplugged).
  bool Read() {
    uint8_t buf[512];
    const ssize_t n = read(line_.io, buf, sizeof buf);
    if (n > 0) {
      std::vector<FramerEvent> events;
      const int64_t now = NowMicros();
      framer_.Feed(buf, static_cast<size_t>(n), now, events);
      Handle(events, now);
      return true;
    }
    const bool failed = n == 0 || (errno != EAGAIN && errno != EINTR);
    if (!failed) return true;
    if (line_.listener >= 0) {
      Disconnect();
      return true;
    }
    if (n == 0) return true;
    std::fprintf(stderr, "mbsim: read failed: %s\n", std::strerror(errno));
    return false;
  }

  // Sleeps until a byte arrives, something is due, or a signal.
  bool Wait() {
    int64_t due = -1;
    auto consider = [&](int64_t t) {
      if (t >= 0 && (due < 0 || t < due)) due = t;
    };
    const bool due_now = !queue_.empty() && queue_.front().due_us <= NowMicros();
    // A write that is due waits for the line to take bytes (POLLOUT).
    if (!queue_.empty() && !due_now) consider(queue_.front().due_us);
    consider(framer_.Deadline());
    if (o_.animate_ms) consider(next_animate_);
    if (o_.duration_ms) consider(start_ + o_.duration_ms * 1000);
    if (o_.max_requests && handled_ >= o_.max_requests) consider(NowMicros());

    pollfd fds[1]{};
    fds[0].fd = line_.io >= 0 ? line_.io : line_.listener;
    fds[0].events = POLLIN;
    if (line_.io >= 0 && due_now) fds[0].events |= POLLOUT;
    timespec timeout{};
    timespec* timeout_ptr = nullptr;
    if (due >= 0) {
      const int64_t wait = std::max<int64_t>(0, due - NowMicros());
      timeout.tv_sec = static_cast<time_t>(wait / 1000000);
      timeout.tv_nsec = static_cast<long>(wait % 1000000) * 1000;
      timeout_ptr = &timeout;
    }
    sigset_t open_mask;
    sigemptyset(&open_mask);
    const int r = ppoll(fds, 1, timeout_ptr, &open_mask);
    if (r < 0) return errno == EINTR;
    if (r == 0) return true;
    if (line_.io < 0) {
      AcceptClient(line_);
      if (line_.io >= 0) Log("-- client connected");
      return true;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Read();
    return true;
  }

  static constexpr size_t kMaxQueued = 4096;

  const Options& o_;
  Bus& bus_;
  Line& line_;
  Framer framer_;
  Timing timing_;
  std::deque<TimedWrite> queue_;
  int64_t line_free_ = 0;
  int64_t start_ = 0;
  int64_t next_animate_ = 0;
  long handled_ = 0;
};

void PrintStats(const Bus& bus) {
  std::printf("%7s %9s %9s %10s %8s %10s %10s\n", "station", "requests", "answers", "exceptions", "faulted",
              "broadcasts", "crc_errors");
  for (const auto& entry : bus.Stations()) {
    const StationCounters& c = entry.second->counters;
    std::printf("%7u %9u %9u %10u %8u %10u %10u\n", entry.first, c.requests, c.answers, c.exceptions, c.faulted,
                c.broadcasts, c.crc_errors);
  }
  const BusCounters& b = bus.Counters();
  std::printf("bus: frames %u, bad CRC %u, garbage bytes %u, for other stations %u\n", b.frames, b.crc_errors,
              b.garbage_bytes, b.other_stations);
}

int Main(int argc, char** argv) {
  Options options;
  Bus bus;
  Line line;
  try {
    options = ParseCommandLine(argc, argv);
    if (options.help) {
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    }
    BuildBus(options, bus);
    line = OpenLine(options);
  } catch (const ConfigError& e) {
    std::fprintf(stderr, "mbsim: %s\n", e.what());
    return 2;
  }

  // Signals are blocked except while waiting, so none is missed between
  // the check of g_stop and the wait.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::printf("mbsim: %s\n", line.announce.c_str());
  std::fflush(stdout);
  const int rc = Simulator(options, bus, line).Run();
  CloseLine(line);
  if (options.stats) PrintStats(bus);
  std::fflush(stdout);
  return rc;
}

}  // namespace
}  // namespace mbsim

int main(int argc, char** argv) { return mbsim::Main(argc, argv); }
