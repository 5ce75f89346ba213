// The driver alone, for instruction counts: the product library (real
// platform, real clock) on a host port whose Read and Write copy from memory,
// reading 10 holding registers at station 1, address 100 CYCLES times, the
// same read the libmodbus master makes on the simulated bus. The port's
// handle is an idle pseudo-terminal, so that the driver's input discard before
// each send acts on a terminal as on a serial line. An allocation during the
// reads counts as a failure. Prints one line:
//   cycles C runs 1 seconds S failures F
//
// usage: driver_alone CYCLES
#include "alloc_count.h"
#include "memory_port.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr uint8_t kStation = 1;
constexpr uint16_t kAddress = 100;
constexpr int32_t kCount = 10;

// The far side of a fresh pseudo-terminal, or -1.
int IdleTerminal()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return -1;
    }
    const char* name = ptsname(master);
    return name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: driver_alone CYCLES\n");
        return 2;
    }
    const long cycles = std::atol(argv[1]);
    auto port = std::make_unique<bench::MemoryPort>();
    DriverRecord record;
    bench::InitRecord(&record, port.get(), "ModBus RTU Slave", 115200);
    const int terminal = IdleTerminal();
    if (terminal < 0) {
        std::fprintf(stderr, "driver_alone: no pseudo-terminal\n");
        return 1;
    }
    port->SetHandle(terminal);
    port->PrepareHoldingRead(kStation, kAddress, kCount);
    const uint32_t low = static_cast<uint32_t>(kStation) | static_cast<uint32_t>(DATA_TYPE_WORD) << 8 |
                         static_cast<uint32_t>(AREA_HOLDING_REGS) << 16 | static_cast<uint32_t>(PACKED_BIT_NONE) << 24;
    uint16_t values[kCount] = {};
    long failures = 0;
    const uint64_t allocations = bench::Allocations();
    const auto start = std::chrono::steady_clock::now();
    for (long c = 0; c < cycles; ++c) {
        failures += record.Entries.ReadWrite(&record, low, kAddress, RW_READ, values, kCount, 0) == 1 ? 0 : 1;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (bench::Allocations() != allocations) {
        std::fprintf(stderr, "driver_alone: %llu allocations during the reads\n",
                     static_cast<unsigned long long>(bench::Allocations() - allocations));
        ++failures;
    }
    if (port->unanswered != 0 || values[kCount - 1] != kAddress + kCount - 1) {
        ++failures;
    }
    std::printf("cycles %ld runs 1 seconds %.6f failures %ld\n", cycles, seconds.count(), failures);
    record.Entries.Exit(&record, 0);
    return failures == 0 ? 0 : 3;
}
