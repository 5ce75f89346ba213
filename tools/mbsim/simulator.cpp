#include "simulator.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mbsim {
namespace {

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

}  // namespace

Simulator::Simulator(const Options& options, Bus& bus, Line& line, const volatile sig_atomic_t& stop)
    : o_(options), bus_(bus), line_(line), stop_(stop), framer_(GapMicros(options)) {
  timing_.pace = options.pace;
  timing_.baud = options.baud;
  timing_.bits_per_char = BitsPerChar(options);
  timing_.half_duplex = options.half_duplex;
}

int Simulator::Run() {
  start_ = NowMicros();
  next_animate_ = start_ + o_.animate_ms * 1000;
  while (!stop_) {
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

void Simulator::Log(const std::string& text) {
  if (!o_.verbose) return;
  std::fprintf(stderr, "[%9.3f] %s\n", (NowMicros() - start_) / 1e6, text.c_str());
}

void Simulator::Idle(int64_t now) {
  std::vector<FramerEvent> events;
  framer_.Idle(now, events);
  Handle(events, now);
}

void Simulator::Handle(const std::vector<FramerEvent>& events, int64_t now) {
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

bool Simulator::Flush(int64_t now) {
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

void Simulator::Disconnect() {
  Log("-- client left");
  close(line_.io);
  line_.io = -1;
  queue_.clear();
  framer_.Reset();
}

bool Simulator::Read() {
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

bool Simulator::Wait() {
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

}  // namespace mbsim
