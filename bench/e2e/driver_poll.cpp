// The driver's master of the bench: mbhost's link (its host port on a serial
// device, the driver loaded by path) polling the runs given on the command
// line CYCLES times, each run one call of the read/write slot, nothing shown
// between cycles. Prints one line:
//   cycles C runs R seconds S failures F
//
// usage: driver_poll LIBRARY DEVICE BAUD PARITY CYCLES RUN...
#include "poll_runs.h"

#include "host/driver_library.h"
#include "host/link.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The generic vocabulary: the area's own register name, bits as 'X'.
std::string TagText(const PollRun& run)
{
    static const char* const kNames[] = {"0", "1", "3", "4"};
    return std::to_string(run.station) + "@" + kNames[run.area] + ":" + std::to_string(run.address);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: driver_poll LIBRARY DEVICE BAUD PARITY CYCLES RUN...\n");
        return 2;
    }
    std::string error;
    auto library = mbhost::DriverLibrary::Load(argv[1], error);
    if (!library) {
        std::fprintf(stderr, "driver_poll: %s\n", error.c_str());
        return 1;
    }
    mbhost::LinkConfig config;
    config.serial = argv[2];
    config.baud = static_cast<uint32_t>(std::atol(argv[3]));
    config.parity = argv[4][0];
    config.timeoutMs = 300;
    const long cycles = std::atol(argv[5]);
    mbhost::Link link(*library, config, nullptr);
    if (!link.Start(error)) {
        std::fprintf(stderr, "driver_poll: %s\n", error.c_str());
        return 1;
    }
    std::vector<mbhost::LinkTag> tags;
    size_t largest = 1;
    for (int i = 6; i < argc; ++i) {
        PollRun run{};
        mbhost::LinkTag tag;
        if (PollRun_Parse(argv[i], &run) == 0 || !link.AddTag(argv[i], TagText(run), run.count, tag, error)) {
            std::fprintf(stderr, "driver_poll: bad run '%s' %s\n", argv[i], error.c_str());
            return 2;
        }
        tags.push_back(tag);
        largest = std::max(largest, static_cast<size_t>(run.count));
    }
    std::vector<uint16_t> values(largest);
    long failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long c = 0; c < cycles; ++c) {
        for (const mbhost::LinkTag& tag : tags) {
            failures += link.ReadWrite(tag.packed, RW_READ, values.data(), tag.count) == 1 ? 0 : 1;
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("cycles %ld runs %zu seconds %.6f failures %ld\n", cycles, tags.size(), seconds.count(), failures);
    link.Stop();
    return failures == 0 ? 0 : 3;
}
