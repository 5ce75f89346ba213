// TH_ReadChunk and TH_WriteChunk: which request serves one chunk, by data type
// and area. Everything no row serves is refused with 0 before anything is sent.
#include "tianhong/chunk.h"

#include "modbus/read_requests.h"
#include "modbus/write_requests.h"
#include "tianhong/regs.h"
#include "tianhong/words.h"

namespace {

using RowFn = int32_t (*)(DriverRecord*, const ThChunk&, uint16_t*, int32_t);

struct Row {
    bool bits; // data type 'X'; every other data type is word data
    uint8_t area;
    RowFn serve;
};

RowFn Find(const Row* rows, int rowCount, const PackedAddress& address)
{
    const bool bits = address.DataType == DATA_TYPE_BITS;
    for (int i = 0; i < rowCount; ++i) {
        if (rows[i].bits == bits && rows[i].area == address.Area) {
            return rows[i].serve;
        }
    }
    return nullptr;
}

int32_t ReadBits(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return MB_ReadBits(record, chunk.address, values, count);
}

int32_t ReadWords(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return TH_ReadWords(record, chunk.address, values, count);
}

int32_t ReadRegs(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return TH_ReadRegsAt(record, chunk.address, chunk.wireRegister, values, count);
}

int32_t WriteCoilOrCoils(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return count == 1 ? MB_WriteCoil(record, chunk.address, values[0])
                      : MB_WriteCoils(record, chunk.address, values, count);
}

int32_t WriteCoils(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return MB_WriteCoils(record, chunk.address, values, count);
}

int32_t WriteWords(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return TH_WriteWords(record, chunk.address, values, count);
}

int32_t WriteRegOrRegs(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return count == 1 ? TH_WriteRegAt(record, chunk.address, chunk.wireRegister, values[0])
                      : TH_WriteRegsAt(record, chunk.address, chunk.wireRegister, values, count);
}

// MB_ReadBits picks 02 for area '1' and 01 for the others.
constexpr Row kReadRows[] = {
    {true, AREA_COILS, ReadBits},       {true, AREA_COILS_5, ReadBits},       {true, AREA_COILS_F15, ReadBits},
    {true, AREA_INPUTS, ReadBits},      {false, AREA_COILS, ReadWords},       {false, AREA_INPUTS, ReadWords},
    {false, AREA_INPUT_REGS, ReadRegs}, {false, AREA_HOLDING_REGS, ReadRegs},
};

constexpr Row kWriteRows[] = {
    {true, AREA_COILS, WriteCoilOrCoils},       {true, AREA_COILS_5, WriteCoilOrCoils},
    {true, AREA_COILS_F15, WriteCoils},         {false, AREA_COILS, WriteWords},
    {false, AREA_HOLDING_REGS, WriteRegOrRegs},
};

constexpr int kReadRowCount = sizeof(kReadRows) / sizeof(kReadRows[0]);
constexpr int kWriteRowCount = sizeof(kWriteRows) / sizeof(kWriteRows[0]);

int32_t Serve(const Row* rows, int rowCount, DriverRecord* record, const ThChunk& chunk, uint16_t* values,
              int32_t count)
{
    const RowFn serve = Find(rows, rowCount, chunk.address);
    return serve != nullptr ? serve(record, chunk, values, count) : 0;
}

} // namespace

int32_t TH_ReadChunk(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return Serve(kReadRows, kReadRowCount, record, chunk, values, count);
}

int32_t TH_WriteChunk(DriverRecord* record, const ThChunk& chunk, uint16_t* values, int32_t count)
{
    return Serve(kWriteRows, kWriteRowCount, record, chunk, values, count);
}
