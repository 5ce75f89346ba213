// What a transaction leaves for its station: the fault bit and lamp of its
// end, the station's own counters, and the silence that puts it offline
// (the back-off the dispatcher then keeps, and the opt-in count of silent
// transactions, "RsCnt", that leads to it). Counters wrap from 65535 to 0.
#ifndef MBRTU_STATUS_BLOCK_STATION_OUTCOME_H
#define MBRTU_STATUS_BLOCK_STATION_OUTCOME_H

#include "mbrtu/host_abi.h"
#include "status_block/status_block.h"

#include <cstdint>

// How a transaction ended, as far as the station's silence goes.
enum class TransactEnd {
    NotSent, // the Write failed, or nothing went out: the station had no chance to answer
    Silent,  // the last attempt found no station byte, or nothing behind it
    Answered // the last attempt read bytes behind the station byte: a good, short or bad answer
};

// Sets (value nonzero) or clears the station's bit; 0 when bitmap is null.
// The one-bit case of StationBits_Write (bit s % 8 of byte s / 8), without the
// run loop: it is written at the end of every transaction.
inline int32_t StationBit_Set(uint8_t* bitmap, uint8_t station, uint16_t value)
{
    if (bitmap == nullptr) {
        return 0;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (station % 8));
    uint8_t& byte = bitmap[station / 8];
    byte = value != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    return 1;
}

// Every send attempt, a resend included (TxCount of the station).
inline void Station_NoteSend(StatusBlock* status, uint8_t station)
{
    status->StTx[station] = static_cast<uint16_t>(status->StTx[station] + 1);
}

// Where LastAnswerMs is set: the milliseconds of the attempt, low 16 bits,
// for the link and the station.
inline void Station_NoteElapsed(StatusBlock* status, uint8_t station, uint16_t ms)
{
    status->ErrCnt[LastAnswerMs] = ms;
    status->StLastMs[station] = ms;
}

// Backoff = 1, OfflineTick = now, Lamp = 1: the dispatcher leaves the station
// alone for RsItMs from now on.
void Station_PutOffline(StatusBlock* status, uint8_t station);

// Once at the end of every transaction of the function layer: the fault bit
// and the lamp, the station's failures, whether it was heard lately, and its
// silent run. An answer clears the run; a silent end adds one, and a run that
// has reached RsCnt puts the station offline (again after a failed probe).
// With RsCnt 0 nothing changes.
void Station_NoteEnd(DriverRecord* record, uint8_t station, bool ok, TransactEnd end);

// The station was heard in one of its last kHeardLatelyCalls calls: a
// station that falls silent after that is taken for busy for so long, and
// one never heard for dead.
constexpr uint8_t kHeardLatelyCalls = 8;
inline bool Station_HeardLately(const StatusBlock* status, uint8_t station)
{
    return status->HeardLately[station] != 0;
}

#endif
