/*
 * Works out the largest single request the driver would make for a tag and refuses the tag if a
 * Modbus frame cannot carry it. The size is the smaller of the tag's run and the driver's chunk,
 * which is fixed for bits and set per station by ReadLen for registers. ReadLen values noted from
 * earlier writes take precedence over what the driver reports, so notes must be made in write
 * order, before the check.
 */
#include "host/request_limits.h"

#include "host/supervision.h"

#include <algorithm>

namespace mbhost {
namespace {

constexpr int32_t kDriverBitChunk = 2040; // the driver's ChunkSize for bit data

struct Limit {
    bool bits;
    bool write;
    int32_t most; // elements in one request
    const char* frame;
};

constexpr Limit kLimits[] = {
    {true, false, 2000, "a Modbus read of bits (01, 02)"},
    {true, true, 1968, "a Modbus write of coils (15)"},
    {false, false, 125, "a Modbus read of registers (03, 04)"},
    {false, true, 123, "a Modbus write of registers (16)"},
};

const Limit& LimitOf(bool bits, bool write)
{
    for (const Limit& limit : kLimits) {
        if (limit.bits == bits && limit.write == write) {
            return limit;
        }
    }
    // Not reached: the four rows cover every pair of flags.
    return kLimits[0];
}

int32_t ReadLenOf(Link& link, uint8_t station, const PendingReadLen& pending)
{
    auto found = pending.find(station);
    if (found != pending.end()) {
        return found->second;
    }
    uint16_t readLen = 0;
    // A call that returns 0 leaves no usable answer, so the default of 127 is assumed.
    return link.ReadWrite(InternalAddress(link, AREA_READLEN, station, 0), RW_READ, &readLen, 1) != 0 ? readLen : 127;
}

} // namespace

void NoteReadLenWrite(const LinkTag& tag, const std::vector<uint16_t>& values, PendingReadLen& pending)
{
    if (((tag.packed >> 16) & 0xFF) != AREA_READLEN) {
        return;
    }
    // Stations up to 254 have one; the driver stops the run there.
    for (std::size_t i = 0; i < values.size() && tag.Station() + i < 255; ++i) {
        // Consecutive values go to consecutive stations, and a later write replaces an earlier
        // note: 300 is kept as 44.
        pending[static_cast<uint8_t>(tag.Station() + i)] = static_cast<uint16_t>(values[i] & 0xFF);
    }
}

bool CheckRequestSize(Link& link, const LinkTag& tag, bool write, const PendingReadLen& pending, std::string& error)
{
    auto area = static_cast<uint8_t>(tag.packed >> 16);
    if (area >= AREA_INTERNAL_FIRST || link.VocabularyFamily() == Family::TianHong) {
        return true; // no wire; TianHong cuts its own requests
    }
    bool bits = ((tag.packed >> 8) & 0xFF) == DATA_TYPE_BITS;
    bool bitInRegister = !bits && static_cast<uint8_t>(tag.packed >> 24) <= 15;
    // A converted tag is measured in registers, since its host element count can differ from what
    // goes on the wire.
    int32_t elements = tag.converted ? tag.registers : tag.count;
    if (write && (bitInRegister || elements == 1)) {
        return true; // a few registers a request, or one value in one frame
    }
    int32_t chunk = bits ? kDriverBitChunk : ReadLenOf(link, tag.Station(), pending);
    // Checking the largest chunk is enough: 300 registers at ReadLen 127 give 127, over the 125 a
    // read allows, while ReadLen 100 passes.
    int32_t request = std::min(elements, chunk);
    const Limit& limit = LimitOf(bits, write);
    if (request <= limit.most) {
        return true;
    }
    std::string station = std::to_string(tag.Station());
    std::string unit = bits ? "bits" : "registers";
    std::string most = std::to_string(limit.most);
    error = "tag '" + tag.text + "': the driver would send station " + station + " a request of " +
            std::to_string(request) + " " + unit +
            (request < elements ? " (its ReadLen, " + std::to_string(chunk) + ")" : "") + ", and " + limit.frame +
            " carries at most " + most + ": refused before sending (mbhost does not split a tag); " +
            (write ? "write" : "read") + " at most " + most + " at a time" +
            (bits ? std::string()
                  : ", or set ReadLen to " + most + " first (write " + station + "@ReadLen:0 " + most + " + ...)");
    return false;
}

} // namespace mbhost
