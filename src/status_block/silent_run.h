// Stations that fall silent: the offline marking the transaction engine
// leaves for the dispatcher's back-off, and the opt-in count of transactions
// without an answer ("RsCnt") that leads to it.
#ifndef MBRTU_STATUS_BLOCK_SILENT_RUN_H
#define MBRTU_STATUS_BLOCK_SILENT_RUN_H

#include "status_block/status_block.h"

#include <cstdint>

// How a transaction ended, as far as the station's silence goes.
enum class TransactEnd {
    NotSent, // the Write failed: the station had no chance to answer
    Silent,  // the last attempt found no station byte, or nothing behind it
    Answered // the last attempt read bytes behind the station byte: a good, short or bad answer
};

// Backoff = 1, OfflineTick = now, Lamp = 1: the dispatcher leaves the station
// alone for RsItMs from now on.
void Station_PutOffline(StatusBlock* status, uint8_t station);

// Called once at the end of every transaction. An answer clears the station's
// run; a silent end adds one, and a run that has reached RsCnt puts the
// station offline (again after a failed probe). With RsCnt 0 nothing changes.
void SilentRun_Note(StatusBlock* status, uint8_t station, TransactEnd end);

#endif
