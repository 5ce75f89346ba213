#include "status_block/station_outcome.h"

#include "platform/platform.h"

void Station_PutOffline(StatusBlock* status, uint8_t station)
{
    status->Backoff[station] = 1;
    status->OfflineTick[station] = platform::GetTickCount();
    status->Lamp[station] = 1;
}

namespace {

void NoteSilentRun(StatusBlock* status, uint8_t station, TransactEnd end)
{
    uint16_t& run = status->SilentRun[station];
    if (end == TransactEnd::Answered) {
        run = 0;
        return;
    }
    const uint16_t limit = status->RsCnt[station];
    if (limit == 0 || end == TransactEnd::NotSent) {
        return;
    }
    // The run stops at the limit: a failed probe after the interval finds it
    // there and goes straight back offline. A limit lowered below the run
    // acts at the next silence.
    if (run < limit) {
        ++run;
    }
    if (run >= limit) {
        Station_PutOffline(status, station);
    }
}

} // namespace

void Station_NoteEnd(DriverRecord* record, uint8_t station, bool ok, TransactEnd end)
{
    StatusBlock* status = record->Status;
    StationBit_Set(record->StationFaultBits, station, ok ? 0 : 1);
    status->Lamp[station] = ok ? 0 : 1;
    NoteSilentRun(status, station, end);
    uint8_t& lately = status->HeardLately[station];
    if (end == TransactEnd::Answered) {
        lately = kHeardLatelyCalls;
    } else if (end == TransactEnd::Silent && lately > 0) {
        --lately;
    }
    if (!ok) {
        status->StFail[station] = static_cast<uint16_t>(status->StFail[station] + 1);
    }
}
