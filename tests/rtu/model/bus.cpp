/*
 * Runs the driver's entry calls against modelled stations on a fake line and clock, then judges
 * each reported success by what the station itself logged. The constructor wires line, stations
 * and fake platform together before it initialises the driver record. Do turns a tag into a packed
 * address and passes it through Call. On success, Holds rebuilds the expected request and looks
 * for it among what the station handled since that call's first write.
 */
#include "bus.h"

#include "entry/entry.h"
#include "host/packed_address.h"
#include "supervision/dispatcher.h"
#include "support/fake_platform/fake_platform.h"
#include "support/test_record.h"

#include <cstring>

namespace model {

namespace {

// Near the end of the tick's range, so that a run crosses its wrap.
constexpr uint32_t kStartTick = 0xFFFFFFFFu - 600000u;

uint16_t Word(const Bytes& b, size_t at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

uint8_t Hi(uint16_t w)
{
    return static_cast<uint8_t>(w >> 8);
}

uint8_t Lo(uint16_t w)
{
    return static_cast<uint8_t>(w);
}

// The request the driver must send for a tag, CRC left off.
Bytes RequestOf(const Tag& tag, uint8_t station, const std::vector<uint16_t>& values)
{
    const uint16_t quantity = static_cast<uint16_t>(tag.count);
    const Bytes head{station, 0x00, Hi(tag.address), Lo(tag.address)};
    Bytes r = head;
    switch (tag.kind) {
    case Kind::ReadRegs:
        r[1] = tag.area == AREA_INPUT_REGS ? 0x04 : 0x03;
        r.insert(r.end(), {Hi(quantity), Lo(quantity)});
        break;
    case Kind::ReadCoils:
        r[1] = 0x01;
        r.insert(r.end(), {Hi(quantity), Lo(quantity)});
        break;
    case Kind::WriteCoil:
        r[1] = 0x05;
        r.insert(r.end(), {static_cast<uint8_t>(values[0] != 0 ? 0xFF : 0x00), 0x00});
        break;
    case Kind::WriteReg:
        r[1] = 0x06;
        r.insert(r.end(), {Hi(values[0]), Lo(values[0])});
        break;
    case Kind::WriteCoils:
        r[1] = 0x0F;
        r.insert(r.end(), {Hi(quantity), Lo(quantity), static_cast<uint8_t>((tag.count + 7) / 8)});
        // The zero fill matters because the loop only ORs bits in. Data starts at index 7, behind
        // the four head bytes, the quantity and the byte count. With 10 coils there are (10 + 7) /
        // 8 = 2 data bytes, and coil 9 is bit 1 of r[8].
        r.resize(r.size() + static_cast<size_t>((tag.count + 7) / 8), 0);
        for (int i = 0; i < tag.count; ++i) {
            r[7 + static_cast<size_t>(i / 8)] |= values[static_cast<size_t>(i)] != 0 ? 1u << (i % 8) : 0u;
        }
        break;
    case Kind::WriteRegs:
        r[1] = 0x10;
        r.insert(r.end(), {Hi(quantity), Lo(quantity), static_cast<uint8_t>(2 * tag.count)});
        // Sends every value while the quantity comes from tag.count, so the two agree only because
        // Do has resized values to the count.
        for (uint16_t v : values) {
            r.insert(r.end(), {Hi(v), Lo(v)});
        }
        break;
    case Kind::MaskWrite: {
        // The AND mask keeps every other bit and the OR mask carries the new state: bit 3 gives
        // FFF7 with 0008 to set it, or with 0000 to clear it.
        const uint16_t mask = static_cast<uint16_t>(1u << tag.bit);
        const uint16_t orMask = values[0] != 0 ? mask : 0;
        r[1] = 0x16;
        r.insert(r.end(), {Hi(static_cast<uint16_t>(~mask)), Lo(static_cast<uint16_t>(~mask)), Hi(orMask), Lo(orMask)});
        break;
    }
    case Kind::UserCommand:
        // Replaces the head, since this request has no address or quantity: each value adds just
        // its low byte, so 7 values make 9 bytes.
        r = {station, 0x6C};
        for (uint16_t v : values) {
            r.push_back(Lo(v));
        }
        break;
    }
    return r;
}

// The values a host gets from an answer to the tag.
std::vector<uint16_t> ValuesIn(const Tag& tag, const Bytes& answer)
{
    std::vector<uint16_t> v;
    if (tag.kind == Kind::ReadRegs) {
        for (int k = 0; k < tag.count; ++k) {
            v.push_back(Word(answer, 3 + 2 * static_cast<size_t>(k)));
        }
    } else if (tag.kind == Kind::ReadCoils) {
        for (int k = 0; k < tag.count; ++k) {
            v.push_back((answer[3 + static_cast<size_t>(k / 8)] >> (k % 8)) & 1);
        }
    } else if (tag.kind == Kind::UserCommand) {
        for (size_t k = 0; k < 2; ++k) {
            // Low byte first, the reverse of Word: 34 12 becomes 0x1234.
            v.push_back(static_cast<uint16_t>(answer[4 + 2 * k] | answer[5 + 2 * k] << 8));
        }
    }
    return v;
}

// The size test comes first so that memcmp stays inside the frame. A prefix match lets a logged
// request still carry its CRC.
bool Begins(const Bytes& frame, const Bytes& head)
{
    return frame.size() >= head.size() && std::memcmp(frame.data(), head.data(), head.size()) == 0;
}

} // namespace

Bus::Bus(const BusOptions& options) : rng_(options.seed), clock_(kStartTick), line_(clock_, options.timeoutMs)
{
    platform::fake::Reset();
    clock_ = Clock(kStartTick);
    for (size_t i = 0; i < options.queues.size(); ++i) {
        // Station addresses count from 1, so queues[0] configures station 1.
        stations_.push_back(std::make_unique<Station>(static_cast<uint8_t>(i + 1), options.queues[i], line_, rng_));
    }
    line_.onRequest = [this](const Bytes& frame, int64_t at, int64_t write) {
        for (auto& s : stations_) {
            if (frame[0] == s->Id()) {
                s->Receive(frame, at, write, mix);
            }
        }
    };
    // Both hooks capture this, so the destructor has to clear them.
    platform::fake::Get().onDiscard = [this](int32_t) { return line_.Discard(); };
    platform::fake::Get().onPending = [this](int32_t) { return line_.Pending(); };

    std::memset(&record_, 0, sizeof(record_));
    test::SetProtocolName(&record_, "ModBus RTU Slave");
    record_.DefaultStation = 1;
    record_.Conn.BaudRate = options.baud;
    record_.RetryCount = options.retryCount;
    record_.RetryDelayMs = options.retryDelayMs;
    record_.TableSize = ENTRY_TABLE_FULL_SIZE;
    line_.AttachTo(&record_);
    PLC_Init(&record_, 0);
    for (auto& s : stations_) {
        uint16_t one = 1; // function 22 for bits inside registers
        Call(PackedAddress_Make(s->Id(), DATA_TYPE_WORD, AREA_BITWR, PACKED_BIT_NONE, 0), RW_WRITE, &one, 1);
    }
}

Bus::~Bus()
{
    // The driver exits while the line's hooks are still in place; they are dropped only
    // afterwards.
    PLC_Exit(&record_, 0);
    platform::fake::Get().onDiscard = nullptr;
    platform::fake::Get().onPending = nullptr;
}

int32_t Bus::Call(uint64_t packed, int32_t direction, uint16_t* values, int32_t count)
{
    const int32_t result = PLC_ReadWrite(&record_, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32),
                                         direction, values, count, 0);
    // The fake platform's records would grow over a long run.
    platform::fake::State& f = platform::fake::Get();
    // Purges and discards are therefore gone once Call returns, and a test can't inspect them
    // afterwards.
    f.sleeps.clear();
    f.purges.clear();
    f.discards.clear();
    f.debugLines.clear();
    return result;
}

Outcome Bus::Do(const Tag& tag, uint8_t station, std::vector<uint16_t> values)
{
    // Missing values become 0 and surplus ones are cut, so RequestOf can index up to the count
    // even when the caller passed none.
    values.resize(static_cast<size_t>(tag.count), 0);
    const bool bits = tag.kind == Kind::ReadCoils || tag.kind == Kind::WriteCoil || tag.kind == Kind::WriteCoils;
    const uint64_t packed =
        PackedAddress_Make(station, bits ? DATA_TYPE_BITS : DATA_TYPE_WORD, tag.area, tag.bit, tag.address);
    // Taken before the call, so that Holds sees this call's requests, resends included, and no
    // older ones.
    const int64_t firstWrite = line_.Writes();
    const int64_t start = clock_.Now();
    const int32_t result = Call(packed, tag.Writes() ? RW_WRITE : RW_READ, values.data(), tag.count);
    // A failed call claims nothing, so holds stays true; callers check result separately.
    Outcome o{result, clock_.Now() - start, true, values};
    if (tag.kind == Kind::UserCommand) {
        o.values = {record_.Status->Udcd[0], record_.Status->Udcd[1]};
    }
    if (result == 1) {
        o.holds = Holds(tag, At(station), values, firstWrite);
    }
    return o;
}

bool Bus::Holds(const Tag& tag, const Station& s, const std::vector<uint16_t>& values, int64_t firstWrite) const
{
    const Bytes request = RequestOf(tag, s.Id(), values);
    // Reads and user commands are proved by the answer's content, other writes by the station
    // having executed them.
    const bool answered = !tag.Writes() || tag.kind == Kind::UserCommand;
    const std::vector<uint16_t> got = tag.kind == Kind::UserCommand
                                          ? std::vector<uint16_t>{record_.Status->Udcd[0], record_.Status->Udcd[1]}
                                          : values;
    for (const Handled* h : s.Since(firstWrite)) {
        if (answered) {
            // The function code is compared before ValuesIn runs, so a short exception answer
            // (0x83 to a 0x03) is never indexed for values.
            if (h->answerIntact && Begins(h->request, request) && h->answer[1] == request[1] &&
                ValuesIn(tag, h->answer) == got) {
                return true;
            }
        } else if (h->executed && h->request.size() == request.size() + 2 && Begins(h->request, request)) {
            // The 2 extra bytes are the CRC. The exact length keeps a longer request with the same
            // beginning from counting, and a lost answer doesn't matter here.
            return true;
        }
    }
    return false;
}

} // namespace model
