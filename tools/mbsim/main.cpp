// mbsim: Modbus RTU stations on a pty, a serial device or TCP.
#include <signal.h>

#include <cstdio>

#include "bus.h"
#include "config_error.h"
#include "options.h"
#include "simulator.h"
#include "transport.h"

namespace mbsim {
namespace {

volatile sig_atomic_t g_stop = 0;  // set by the signal handler only
void OnSignal(int) { g_stop = 1; }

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
  const int rc = Simulator(options, bus, line, g_stop).Run();
  CloseLine(line);
  if (options.stats) PrintStats(bus);
  std::fflush(stdout);
  return rc;
}

}  // namespace
}  // namespace mbsim

int main(int argc, char** argv) { return mbsim::Main(argc, argv); }
