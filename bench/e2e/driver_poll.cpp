// The driver's master of the bench: the driver loaded by path, polling the
// runs given on the command line CYCLES times, each run one call of the
// read/write slot, nothing shown between cycles. Two host ports:
//   link  mbhost's link and its serial port (reads at once, polls only when
//         the line would block; one timeout for a whole Read), the default;
//   poll  the bench's PollPort (poll before every read: the answer timeout
//         for a Read's first byte, the byte timeout for the others).
// --set TAG=V[,V...] writes an internal register through the driver before the
// first cycle (such as 2@RsIt:0=5); a tag the driver does not take for one
// of its internal registers ends the program with status 4. --warm-up runs
// that many cycles before the clock starts (failures not counted). Prints one line:
//   cycles C runs R seconds S failures F
// and with --call-times 1 a second one, each call's result and milliseconds:
//   calls 1:6.302 0:120.418 ...
//
// usage: driver_poll [--port link|poll] [--answer-timeout MS] [--byte-timeout MS]
//                    [--retries N] [--set TAG=V]... [--warm-up CYCLES] [--call-times 1]
//                    LIBRARY DEVICE BAUD PARITY CYCLES RUN...
#include "poll_port.h"
#include "poll_runs.h"

#include "config/tag_syntax.h"
#include "host/link.h"
#include "os/driver_library.h"
#include "os/serial_device.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRefused = 4;

struct Options {
    std::string port = "link";
    int32_t answerTimeoutMs = 300;
    int32_t byteTimeoutMs = -1; // the answer timeout
    int32_t retries = 3;
    long warmUp = 0;
    bool callTimes = false;
    std::vector<std::pair<std::string, std::vector<uint16_t>>> sets;
};

// The generic vocabulary: the area's own register name, bits as 'X'.
std::string TagText(const PollRun& run)
{
    static const char* const kNames[] = {"0", "1", "3", "4"};
    return std::to_string(run.station) + "@" + kNames[run.area] + ":" + std::to_string(run.address);
}

// What both hosts offer the loop: a tag described once, then read and write calls.
class Host {
public:
    virtual ~Host() = default;
    virtual bool AddTag(const std::string& text, int32_t count, uint64_t& packed, std::string& error) = 0;
    virtual int32_t ReadWrite(uint64_t packed, int32_t direction, uint16_t* values, int32_t count) = 0;
};

class LinkHost : public Host {
public:
    LinkHost(const mbhost::DriverLibrary& library, const mbhost::LinkConfig& config) : link_(library, config, nullptr)
    {
    }
    ~LinkHost() override { link_.Stop(); }
    bool Start(std::string& error) { return link_.Start(error); }
    bool AddTag(const std::string& text, int32_t count, uint64_t& packed, std::string& error) override
    {
        mbhost::LinkTag tag;
        if (!link_.AddTag(text, text, count, tag, error)) {
            return false;
        }
        packed = tag.packed;
        return true;
    }
    int32_t ReadWrite(uint64_t packed, int32_t direction, uint16_t* values, int32_t count) override
    {
        return link_.ReadWrite(packed, direction, values, count);
    }

private:
    mbhost::Link link_;
};

// The generic protocol on the bench's PollPort.
class PollHost : public Host {
public:
    PollHost(const mbhost::DriverLibrary& library, const mbhost::LinkConfig& config, const Options& options)
        : library_(library), config_(config), options_(options)
    {
    }
    ~PollHost() override
    {
        if (initialised_) {
            record_.Entries.Exit(&record_, 0);
        }
        if (fd_ >= 0) {
            mbhost::CloseSerial(fd_);
        }
    }
    bool Start(std::string& error)
    {
        mbhost::SerialSettings line{config_.baud, 8, config_.parity, 1, options_.answerTimeoutMs};
        fd_ = mbhost::OpenSerial(config_.serial, line, error);
        if (fd_ < 0) {
            return false;
        }
        const int32_t byteMs = options_.byteTimeoutMs >= 0 ? options_.byteTimeoutMs : options_.answerTimeoutMs;
        port_ = std::make_unique<bench::PollPort>(fd_, options_.answerTimeoutMs, byteMs);
        std::memset(&record_, 0, sizeof(record_));
        const char* protocol = "ModBus RTU Slave";
        for (size_t i = 0; protocol[i] != '\0'; ++i) {
            record_.ProtocolName[i] = static_cast<unsigned char>(protocol[i]);
        }
        record_.DefaultStation = 1;
        record_.Port = port_->Object();
        record_.Conn.Handle = fd_;
        record_.Conn.BaudRate = config_.baud;
        record_.RetryCount = config_.retries;
        record_.RetryDelayMs = config_.retryDelayMs;
        record_.TableSize = ENTRY_TABLE_FULL_SIZE;
        if (library_.Init()(&record_, 0) == 0) {
            error = "PLC_Init refused the record";
            return false;
        }
        initialised_ = true;
        return true;
    }
    bool AddTag(const std::string& text, int32_t, uint64_t& packed, std::string& error) override
    {
        mbhost::TagFields fields;
        if (!mbhost::ParseTag(text, fields, error)) {
            return false;
        }
        TagAddress tag = mbhost::ToTagAddress(fields, mbhost::Family::Generic);
        packed = record_.Entries.ParseAddress(&record_, &tag);
        if (packed == PACKED_ADDRESS_INVALID) {
            error = "the driver refuses '" + text + "'";
            return false;
        }
        return true;
    }
    int32_t ReadWrite(uint64_t packed, int32_t direction, uint16_t* values, int32_t count) override
    {
        return record_.Entries.ReadWrite(&record_, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                                         direction, values, count, 0);
    }

private:
    const mbhost::DriverLibrary& library_;
    mbhost::LinkConfig config_;
    Options options_;
    int fd_ = -1;
    std::unique_ptr<bench::PollPort> port_;
    DriverRecord record_;
    bool initialised_ = false;
};

// TAG=V[,V...]
bool ParseSet(const std::string& text, Options& options)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        return false;
    }
    std::vector<uint16_t> values;
    std::stringstream list(text.substr(eq + 1));
    std::string value;
    while (std::getline(list, value, ',')) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || v > 0xFFFF) {
            return false;
        }
        values.push_back(static_cast<uint16_t>(v));
    }
    if (values.empty()) {
        return false;
    }
    options.sets.emplace_back(text.substr(0, eq), values);
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: driver_poll [--port link|poll] [--answer-timeout MS] [--byte-timeout MS] "
                         "[--retries N] [--set TAG=V]... [--warm-up CYCLES] [--call-times 1] "
                         "LIBRARY DEVICE BAUD PARITY CYCLES RUN...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port" && (value == "link" || value == "poll")) {
            options.port = value;
        } else if (flag == "--answer-timeout") {
            options.answerTimeoutMs = std::atoi(value.c_str());
        } else if (flag == "--byte-timeout") {
            options.byteTimeoutMs = std::atoi(value.c_str());
        } else if (flag == "--warm-up") {
            options.warmUp = std::atol(value.c_str());
        } else if (flag == "--retries") {
            options.retries = std::atoi(value.c_str());
        } else if (flag == "--call-times") {
            options.callTimes = value == "1";
        } else if (flag != "--set" || !ParseSet(value, options)) {
            return Usage();
        }
    }
    if (argc - i < 6) {
        return Usage();
    }
    std::string error;
    auto library = mbhost::DriverLibrary::Load(argv[i], error);
    if (!library) {
        std::fprintf(stderr, "driver_poll: %s\n", error.c_str());
        return 1;
    }
    mbhost::LinkConfig config;
    config.serial = argv[i + 1];
    config.baud = static_cast<uint32_t>(std::atol(argv[i + 2]));
    config.parity = argv[i + 3][0];
    config.timeoutMs = options.answerTimeoutMs;
    config.retries = options.retries;
    const long cycles = std::atol(argv[i + 4]);
    std::unique_ptr<Host> host;
    bool started = false;
    if (options.port == "link") {
        auto link = std::make_unique<LinkHost>(*library, config);
        started = link->Start(error);
        host = std::move(link);
    } else {
        auto poll = std::make_unique<PollHost>(*library, config, options);
        started = poll->Start(error);
        host = std::move(poll);
    }
    if (!started) {
        std::fprintf(stderr, "driver_poll: %s\n", error.c_str());
        return 1;
    }
    for (const auto& set : options.sets) {
        uint64_t packed = 0;
        std::vector<uint16_t> values = set.second;
        const int32_t n = static_cast<int32_t>(values.size());
        if (!host->AddTag(set.first, n, packed, error)) {
            std::fprintf(stderr, "driver_poll: cannot set %s: %s\n", set.first.c_str(), error.c_str());
            return kRefused;
        }
        const uint8_t area = static_cast<uint8_t>(packed >> 16);
        if (area < AREA_INTERNAL_FIRST || area > AREA_INTERNAL_LAST) {
            std::fprintf(stderr, "driver_poll: %s is no internal register of this driver\n", set.first.c_str());
            return kRefused;
        }
        if (host->ReadWrite(packed, RW_WRITE, values.data(), n) != 1) {
            std::fprintf(stderr, "driver_poll: setting %s failed\n", set.first.c_str());
            return kRefused;
        }
    }
    std::vector<std::pair<uint64_t, int32_t>> tags;
    size_t largest = 1;
    for (int a = i + 5; a < argc; ++a) {
        PollRun run{};
        uint64_t packed = 0;
        if (PollRun_Parse(argv[a], &run) == 0 || !host->AddTag(TagText(run), run.count, packed, error)) {
            std::fprintf(stderr, "driver_poll: bad run '%s' %s\n", argv[a], error.c_str());
            return 2;
        }
        tags.emplace_back(packed, run.count);
        largest = std::max(largest, static_cast<size_t>(run.count));
    }
    std::vector<uint16_t> values(largest);
    for (long c = 0; c < options.warmUp; ++c) {
        for (const auto& tag : tags) {
            host->ReadWrite(tag.first, RW_READ, values.data(), tag.second);
        }
    }
    long failures = 0;
    std::vector<std::pair<int32_t, double>> calls; // result, ms
    if (options.callTimes) {
        calls.reserve(static_cast<size_t>(cycles) * tags.size());
    }
    const auto start = std::chrono::steady_clock::now();
    for (long c = 0; c < cycles; ++c) {
        for (const auto& tag : tags) {
            const auto before = std::chrono::steady_clock::now();
            const int32_t result = host->ReadWrite(tag.first, RW_READ, values.data(), tag.second);
            failures += result == 1 ? 0 : 1;
            if (options.callTimes) {
                const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - before;
                calls.emplace_back(result, ms.count());
            }
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("cycles %ld runs %zu seconds %.6f failures %ld\n", cycles, tags.size(), seconds.count(), failures);
    if (options.callTimes) {
        std::printf("calls");
        for (const auto& call : calls) {
            std::printf(" %d:%.3f", call.first, call.second);
        }
        std::printf("\n");
    }
    return failures == 0 ? 0 : 3;
}
