// PLC_Init, the one exported function, and the slots it always installs.
#include "entry/entry.h"

#include "address/generic.h"
#include "address/haiwell_mikom.h"
#include "address/modicon.h"
#include "entry/variant.h"
#include "ethernet/tcp.h"
#include "platform/platform.h"
#include "status_block/status_block.h"
#include "supervision/dispatcher.h"
#include "tianhong/readwrite.h"

#include <cstring>

namespace {

constexpr uint32_t kTianHongBaud = 9400;

constexpr EntryTable kGenericTable = {
    PLC_Exit, PLC_Open, PLC_Close, PLC_ReadWrite, Addr_ParseGeneric, nullptr, nullptr, nullptr, nullptr,
};

// The host's size word counts itself; below 4 there is no room for any slot.
void CopyGenericSlots(DriverRecord* record)
{
    const uint32_t size = record->TableSize;
    uint32_t bytes = size >= ENTRY_TABLE_FULL_SIZE ? sizeof(EntryTable) : (size >= 4 ? size - 4 : 0);
    std::memcpy(&record->Entries, &kGenericTable, bytes);
}

void SetTianHongBaud(DriverRecord* record)
{
    if (record->Port == nullptr) {
        return;
    }
    platform::Dcb dcb{};
    if (platform::GetCommState(record->Port->Handle, &dcb) == 0) {
        return;
    }
    dcb.BaudRate = kTianHongBaud;
    (void)platform::SetCommState(record->Port->Handle, &dcb);
}

void InstallVariantSlots(DriverRecord* record, DriverVariant variant)
{
    EntryTable& slots = record->Entries;
    switch (variant) {
    case VariantHaiwell:
        slots.ParseAddress = Addr_ParseHaiwell;
        break;
    case VariantMikom:
        slots.ParseAddress = Addr_ParseMikom;
        break;
    case VariantModicon:
        slots.ParseAddress = Addr_ParseModicon;
        slots.PrepareAddress = PLC_PrepareAddress;
        slots.ConvertRead = PLC_ConvertRead;
        slots.ConvertWrite = PLC_ConvertWrite;
        break;
    case VariantTianHong:
        slots.ReadWrite = TH_ReadWrite;
        SetTianHongBaud(record);
        break;
    case VariantEthernet:
        slots.Open = PLC_OpenEthernet;
        slots.Close = PLC_CloseEthernet;
        break;
    case VariantGeneric:
        break;
    }
}

} // namespace

extern "C" MBRTU_EXPORT int32_t MBRTU_CALL PLC_Init(DriverRecord* record, int32_t /*reserved*/)
{
    if (record == nullptr || record->Initialized != 0) {
        return 0;
    }
    CopyGenericSlots(record);
    const DriverVariant variant = SelectVariant(record);
    InstallVariantSlots(record, variant);

    StatusBlock* block = StatusBlock_Alloc();
    if (block == nullptr) {
        return 0;
    }
    StatusBlock_Reset(block, variant == VariantModicon ? kReadLenModicon : kReadLenDefault);
    block->DriverConnects = variant == VariantEthernet ? 1 : 0;
    record->Status = block;
    record->Started = 1;
    record->Initialized = 1;
    return 1;
}

int32_t MBRTU_CALL PLC_Exit(DriverRecord* record, int32_t /*reserved*/)
{
    if (record == nullptr) {
        return 0;
    }
    record->Initialized = 0;
    StatusBlock_Free(record->Status);
    record->Status = nullptr;
    return 1;
}

int32_t MBRTU_CALL PLC_Open(DriverRecord* record, int32_t /*reserved1*/, int32_t /*reserved2*/)
{
    return record != nullptr ? 1 : 0;
}

int32_t MBRTU_CALL PLC_Close(DriverRecord* record, int32_t /*reserved1*/, int32_t /*reserved2*/)
{
    return record != nullptr ? 1 : 0;
}
