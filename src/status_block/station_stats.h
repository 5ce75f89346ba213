// The station's own exchange counters, beside the link's ErrCnt: what the
// transaction engine notes for the station it talks to. Counters wrap from
// 65535 to 0 as the link's do.
#ifndef MBRTU_STATUS_BLOCK_STATION_STATS_H
#define MBRTU_STATUS_BLOCK_STATION_STATS_H

#include "status_block/status_block.h"

#include <cstdint>

// Every send attempt, a resend included (TxCount of the station).
inline void StationStats_NoteSend(StatusBlock* status, uint8_t station)
{
    status->StTx[station] = static_cast<uint16_t>(status->StTx[station] + 1);
}

// Where LastAnswerMs is set: the milliseconds of the attempt, low 16 bits.
inline void StationStats_NoteElapsed(StatusBlock* status, uint8_t station, uint16_t ms)
{
    status->StLastMs[station] = ms;
}

// Once at the end of every transaction, as its lamp is set.
inline void StationStats_NoteEnd(StatusBlock* status, uint8_t station, bool ok)
{
    if (!ok) {
        status->StFail[station] = static_cast<uint16_t>(status->StFail[station] + 1);
    }
}

#endif
