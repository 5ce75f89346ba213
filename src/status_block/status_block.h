// The StatusBlock: what the driver knows about the stations of one link.
// The driver's own record, reached through DriverRecord::Status; the host sees
// it only through the internal registers.
#ifndef MBRTU_STATUS_BLOCK_STATUS_BLOCK_H
#define MBRTU_STATUS_BLOCK_STATUS_BLOCK_H

#include "mbrtu/host_abi.h"
#include "status_block/ledger.h"

#include <cstdint>

// Stations 0-255 each have an entry: station 255 keeps its own lamp, switch,
// back-off and request limit rather than reaching past the arrays. The
// internal registers still stop at station 254.
constexpr int kStationEntries = 256;
constexpr int kRegisterStations = 255; // stations the internal registers reach
constexpr int kUdcEntries = 8;
constexpr int kUdcdEntries = 128;
constexpr int kErrCntEntries = 8;
constexpr int kLinkCntEntries = 8;

constexpr uint8_t kReadLenDefault = 127;
constexpr uint8_t kReadLenModicon = 80;

// Indices of ErrCnt, in the order the host reads them.
enum ErrCntIndex {
    TxCount = 0,
    WriteFail = 1,
    NoEcho = 2,
    NoAnswer = 3,
    ShortAnswer = 4,
    BadAnswer = 5,
    LastAnswerMs = 6,
    EchoReadFail = 7
};

// Indices of LinkCnt: what the link dropped as stale or echoed, and what
// the stations' ledgers did.
enum LinkCntIndex {
    StaleBytes = 0,     // bytes the discard before a call's first send dropped
    LateFrames = 1,     // whole frames attributed to an older request, dropped while waiting
    EchoSeen = 2,       // frames that were their own request read back whole: the line echoes
    EchoCollisions = 3, // in echo mode, read-backs that differed from what was sent
    Syncs = 4,          // settling reads sent before a request an owed answer could be taken for
    Expired = 5,        // owed answers taken as lost once older than the ledger's horizon
    Held = 6            // sends not made because the station's ledger was full
};

struct StatusBlock {
    uint32_t RefStation;              // stations other than this one get IoDelay[0] first
    uint8_t Lamp[kStationEntries];    // 1: last transaction failed
    uint8_t Ctrl[kStationEntries];    // 1: station switched off
    uint8_t Backoff[kStationEntries]; // 1: put offline after falling silent
    uint32_t RsItMs[kStationEntries]; // back-off interval; 0 none
    uint32_t OfflineTick[kStationEntries];
    uint8_t ReadLen[kStationEntries];  // registers per request, as the host wrote it
    uint16_t IoDelay[kStationEntries]; // ms after each chunk; [0] also before a call
    uint16_t Udc[kUdcEntries];
    uint16_t Udcd[kUdcdEntries];
    uint16_t ErrCnt[kErrCntEntries];
    uint16_t SCtrl; // 1: every exchange suspended
    // Opt-in back-off of a station that answers nothing ("RsCnt"): after
    // RsCnt consecutive silent transactions it is put offline; 0 never.
    uint16_t RsCnt[kStationEntries];
    uint16_t SilentRun[kStationEntries]; // silent transactions in a row, up to RsCnt
    uint8_t DriverConnects;              // 1: the driver opens and closes the link (Ethernet)
    // The link's counters beside ErrCnt ("LinkCnt"), and its echo mode
    // ("Echo": 1 reads back the echo of every request before the answer).
    uint16_t LinkCnt[kLinkCntEntries];
    uint16_t EchoMode;
    uint8_t EchoNoted; // 1: an echo of a request was seen and the debugger told
    // Per station, the requests on the wire that no frame has answered yet
    // (status_block/ledger.h); and the link's port timeout as the engine has
    // seen it (the longest attempt that heard nothing; 0 before one), which
    // the ledger's horizon counts in. The internal registers reach neither.
    Ledger Ledgers[kStationEntries];
    uint32_t PortTimeoutMs;
    // Per station, how lately it was heard, counting down: kHeardLatelyCalls
    // after a call that heard it, one less after each silent call since, 0
    // before it was ever heard (status_block/station_outcome.h). A station
    // heard lately that falls silent while it owes answers is taken for busy,
    // not dead.
    uint8_t HeardLately[kStationEntries];
    // The station-byte hunt's count of tries, for the baud rate it was worked out for.
    uint32_t HuntBaud;
    int32_t HuntTries;
    // How bits inside a register are written ("BitWr"): BITWR_ in host_abi.h.
    uint16_t BitWr[kStationEntries];
    // The station's own exchange counters beside the link's ErrCnt ("StTx",
    // "StFail", "StLastMs"; status_block/station_outcome.h keeps them).
    uint16_t StTx[kStationEntries];
    uint16_t StFail[kStationEntries];
    uint16_t StLastMs[kStationEntries];
};

// Allocates a block (nullptr when memory is short); frees one (nullptr is fine).
StatusBlock* StatusBlock_Alloc();
void StatusBlock_Free(StatusBlock* block);
// Zeroes the block and sets every station's ReadLen.
void StatusBlock_Reset(StatusBlock* block, uint8_t readLen);

// One more of the event an exchange counter counts; it wraps from 65535 to 0.
inline void ErrCnt_Add(StatusBlock* block, ErrCntIndex index)
{
    block->ErrCnt[index] = static_cast<uint16_t>(block->ErrCnt[index] + 1);
}

// The same for the link's counters; n events at once (wrapping).
inline void LinkCnt_Add(StatusBlock* block, LinkCntIndex index, uint32_t n = 1)
{
    block->LinkCnt[index] = static_cast<uint16_t>(block->LinkCnt[index] + n);
}

inline StatusBlock* StatusOf(const DriverRecord* record)
{
    return record != nullptr ? record->Status : nullptr;
}

#endif
