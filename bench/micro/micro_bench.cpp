// Microbenchmarks of the driver core on an in-memory port and the fake
// platform's virtual clock: nothing sleeps, nothing touches a device.
#include "alloc_count.h"
#include "memory_port.h"

#include "address/generic.h"
#include "address/haiwell_mikom.h"
#include "address/modicon.h"
#include "entry/entry.h"
#include "frame/frame.h"
#include "rtu/crc.h"
#include "rtu/transact.h"
#include "supervision/dispatcher.h"
#include "support/fake_platform/fake_platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint8_t kStation = 1;
// Has to fit in one byte: the transaction benchmark writes it as the low address byte with a fixed
// 0 above it.
constexpr uint16_t kAddress = 100;

// Packs the four bytes from the lowest up: station 1, type 2, area 3 and bit 255 give 0xFF030201.
// The casts come before the shifts because a byte of 128 or more moved up by 24 would overflow a
// signed int.
uint32_t PackedLow(uint8_t station, uint8_t dataType, uint8_t area, uint8_t bit)
{
    return static_cast<uint32_t>(station) | static_cast<uint32_t>(dataType) << 8 | static_cast<uint32_t>(area) << 16 |
           static_cast<uint32_t>(bit) << 24;
}

// The allocations and the port's requests between Start and Finish become
// per-iteration counters.
class Counting {
public:
    // The port may be null, as for the parse benchmarks; then only allocations are reported.
    explicit Counting(const bench::MemoryPort* port) : port_(port) { }
    // Call it last before the loop, so that allocations made by the setup stay out of the
    // difference.
    void Start()
    {
        allocations_ = bench::Allocations();
        writes_ = port_ != nullptr ? port_->writes : 0;
    }
    void Finish(benchmark::State& state)
    {
        // Taken before the counters are touched, because adding an entry to that map allocates by
        // itself.
        const double allocations = static_cast<double>(bench::Allocations() - allocations_);
        state.counters["allocs_per_iter"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
        if (port_ != nullptr) {
            // For the 300-register read, sent as 127, 127 and 46, this shows 3; a higher figure
            // would mean repeated requests.
            state.counters["requests_per_iter"] =
                benchmark::Counter(static_cast<double>(port_->writes - writes_), benchmark::Counter::kAvgIterations);
        }
    }

private:
    const bench::MemoryPort* port_;
    uint64_t allocations_ = 0;
    uint32_t writes_ = 0;
};

// The fake platform records every input discard (one before each send):
// given room before the count starts and emptied every iteration, its vector
// allocates nothing while counted, so the count is the driver's alone.
constexpr size_t kDiscardsPerIteration = 8;

// Belongs after the platform's Reset and before Counting::Start, so that the reservation itself is
// not counted.
void RoomForFakeRecords()
{
    platform::fake::Get().discards.reserve(kDiscardsPerIteration);
}

void ForgetFakeRecords()
{
    // clear keeps the vector's capacity, so the room reserved once serves all iterations.
    platform::fake::Get().discards.clear();
}

void BM_RTU_CRC16(benchmark::State& state)
{
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i) {
        // A fixed pattern that wraps at 256, so runs are comparable: bytes 0, 1 and 7 are 11, 48
        // and 14.
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const int32_t length = static_cast<int32_t>(data.size());
    for (auto _ : state) {
        // Together with the call after the checksum, this keeps the compiler from dropping the
        // work or doing it once for all iterations.
        benchmark::DoNotOptimize(data.data());
        uint16_t crc = RTU_CRC16(data.data(), length);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_RTU_CRC16)->Arg(8)->Arg(256);

// One read of 10 holding registers through the transaction engine: the
// request written as the builder writes it, then sent, hunted, read, checked.
void BM_RTU_Transact_Read10(benchmark::State& state)
{
    // Clears what an earlier benchmark left in the shared fake platform.
    platform::fake::Reset();
    auto port = std::make_unique<bench::MemoryPort>();
    DriverRecord record;
    bench::InitRecord(&record, port.get(), "ModBus RTU Slave", 115200);
    port->PrepareHoldingRead(kStation, kAddress, 10);
    const uint8_t request[6] = {kStation, 3, 0, kAddress, 0, 10};
    FrameBuffer frame;
    Counting counting(port.get());
    int32_t failures = 0;
    RoomForFakeRecords();
    counting.Start();
    for (auto _ : state) {
        // The same buffer is passed for request and answer, so the request has to be laid down
        // afresh in each iteration; this cost is part of the measured time.
        std::memset(frame, 0, sizeof(frame));
        std::memcpy(frame, request, sizeof(request));
        // 6 is the request without its CRC; 23 is the 3 header bytes plus 20 data bytes of the
        // prepared answer, again without the CRC.
        failures += RTU_Transact(&record, frame, 6, frame, 23, kStation) == 1 ? 0 : 1;
        benchmark::DoNotOptimize(frame);
        ForgetFakeRecords();
    }
    counting.Finish(state);
    // Failures are summed in the loop and judged here, so a broken exchange is reported as an
    // error instead of as a fast time.
    if (failures != 0 || port->unanswered != 0) {
        state.SkipWithError("a transaction failed");
    }
    // The port is still alive here; it is released only when the function returns.
    PLC_Exit(&record, 0);
}
BENCHMARK(BM_RTU_Transact_Read10);

// The host's whole call: supervision, bracket, chunks, requests, answers and
// conversion into the host's values.
void ReadThroughEntry(benchmark::State& state, int32_t count)
{
    platform::fake::Reset();
    auto port = std::make_unique<bench::MemoryPort>();
    DriverRecord record;
    bench::InitRecord(&record, port.get(), "ModBus RTU Slave", 115200);
    // Prepares one answer per chunk: 300 registers give 127 at 100, 127 at 227 and 46 at 354. The
    // sizes must match the requests the driver sends, or they go unanswered and the benchmark
    // fails. The port holds 8 answers, so count can reach 1016.
    for (int32_t done = 0; done < count; done += 127) {
        const int32_t n = count - done < 127 ? count - done : 127;
        port->PrepareHoldingRead(kStation, static_cast<uint16_t>(kAddress + done), static_cast<uint16_t>(n));
    }
    std::vector<uint16_t> values(static_cast<size_t>(count));
    const uint32_t low = PackedLow(kStation, DATA_TYPE_WORD, AREA_HOLDING_REGS, PACKED_BIT_NONE);
    Counting counting(port.get());
    int32_t failures = 0;
    RoomForFakeRecords();
    counting.Start();
    for (auto _ : state) {
        // The packed address is passed in two halves, low with station, type, area and bit, and
        // the register address as the other.
        failures += record.Entries.ReadWrite(&record, low, kAddress, RW_READ, values.data(), count, 0) == 1 ? 0 : 1;
        benchmark::DoNotOptimize(values.data());
        ForgetFakeRecords();
    }
    counting.Finish(state);
    // Registers hold their own addresses, so the last value must be 109 for 10 registers and 399
    // for 300; this catches chunks placed wrongly in the host's values.
    if (failures != 0 || port->unanswered != 0 || values[count - 1] != kAddress + count - 1) {
        state.SkipWithError("a read failed");
    }
    // Counts registers, not calls, which makes the short and the long read comparable per
    // register.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    PLC_Exit(&record, 0);
}

void BM_PLC_ReadWrite_Read10(benchmark::State& state)
{
    ReadThroughEntry(state, 10);
}
BENCHMARK(BM_PLC_ReadWrite_Read10);

void BM_PLC_ReadWrite_Read300(benchmark::State& state)
{
    ReadThroughEntry(state, 300);
}
BENCHMARK(BM_PLC_ReadWrite_Read300);

struct TagCase {
    const char* name;
    uint32_t number;
    uint8_t dataType;
    uint8_t bit;
};

TagAddress MakeTag(const TagCase& c)
{
    TagAddress tag;
    std::memset(&tag, 0, sizeof(tag));
    tag.DataType = c.dataType;
    tag.Station = 0;
    tag.Bit = c.bit;
    tag.Number = c.number;
    // Copies no terminator: a shorter name is ended by the zeros set above, and one of full size
    // fills the field.
    std::memcpy(tag.RegName, c.name, std::min<size_t>(std::strlen(c.name), TAG_NAME_SIZE));
    // SecondName is filled with 0xFF bytes, not left zero like the rest of the tag.
    std::memset(tag.SecondName, 0xFF, TAG_NAME_SIZE);
    return tag;
}

// Parses a few typical tags through the record's own slot, round and round.
void ParseTags(benchmark::State& state, const char* protocol, std::vector<TagCase> cases)
{
    platform::fake::Reset();
    DriverRecord record;
    bench::InitRecord(&record, nullptr, protocol, 9600);
    std::vector<TagAddress> tags;
    for (const TagCase& c : cases) {
        tags.push_back(MakeTag(c));
    }
    // A trial pass outside the measurement: a refused tag would otherwise be timed as if it had
    // been parsed.
    for (TagAddress& tag : tags) {
        if (record.Entries.ParseAddress(&record, &tag) == PACKED_ADDRESS_INVALID) {
            state.SkipWithError("a tag of the set is refused");
            return;
        }
    }
    Counting counting(nullptr);
    counting.Start();
    for (auto _ : state) {
        for (TagAddress& tag : tags) {
            uint64_t packed = record.Entries.ParseAddress(&record, &tag);
            benchmark::DoNotOptimize(packed);
        }
    }
    counting.Finish(state);
    // One iteration parses the whole set, so the rate is per tag and sets of five and six can be
    // compared.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tags.size()));
    PLC_Exit(&record, 0);
}

void BM_Parse_Generic(benchmark::State& state)
{
    ParseTags(state, "ModBus RTU Slave",
              {{"4", 100, 'W', 255},
               {"0", 7, 'X', 255},
               {"3", 20, 'W', 255},
               {"4BIT", 10, 'W', 3},
               {"W16", 10, 'W', 255},
               {"Lamp", 1, 'W', 255}});
}
BENCHMARK(BM_Parse_Generic);

void BM_Parse_Haiwell(benchmark::State& state)
{
    ParseTags(state, "Haiwell",
              {{"X", 7, 'X', 255},
               {"Y", 10, 'X', 255},
               {"M", 7, 'X', 255},
               {"V", 7, 'W', 255},
               {"AI", 7, 'W', 255},
               {"SV", 7, 'W', 255}});
}
BENCHMARK(BM_Parse_Haiwell);

void BM_Parse_Mikom(benchmark::State& state)
{
    ParseTags(state, "MIKOM",
              {{"X", 17, 'X', 255}, {"Y", 17, 'X', 255}, {"M", 17, 'X', 255}, {"S", 17, 'X', 255}, {"D", 1, 'W', 255}});
}
BENCHMARK(BM_Parse_Mikom);

// Four of the five tags carry a bit value other than 255, unlike the Haiwell and Mikom sets, where
// all have 255.
void BM_Parse_Modicon(benchmark::State& state)
{
    ParseTags(state, "Modicon",
              {{"IX", 2, 'X', 3}, {"QX", 0, 'X', 7}, {"MW", 9, 'W', 4}, {"MD", 5, 'D', 255}, {"MX", 5, 'X', 3}});
}
BENCHMARK(BM_Parse_Modicon);

} // namespace

int main(int argc, char** argv)
{
    // The counter must see operator new as well as malloc, or a zero means nothing.
    const uint64_t before = bench::Allocations();
    {
        auto probe = std::make_unique<int>(1);
        // Without this the compiler may remove the unused allocation, and the check below would
        // fail though the counter works.
        benchmark::DoNotOptimize(probe.get());
    }
    if (bench::Allocations() == before) {
        std::fprintf(stderr, "micro_bench: the allocation counter does not see operator new\n");
        return 1;
    }
    // Takes the library's own flags out of argv, so whatever is left for the next check is unknown
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
