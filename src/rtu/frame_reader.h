// Reading one frame from the host's port, whoever sent it: the hunt for the
// station byte among the first bytes that arrive, then as many bytes as the
// frame's first bytes announce. Whose
// answer the frame is, is the ledger's to say (status_block/ledger.h).
#ifndef MBRTU_RTU_FRAME_READER_H
#define MBRTU_RTU_FRAME_READER_H

#include "mbrtu/host_abi.h"
#include "status_block/ledger.h"

#include <cstdint>

struct StatusBlock;

enum class Heard : uint8_t {
    Nothing,  // no station byte among the first bytes; without a hunt, no head
    LoneByte, // the station byte and nothing behind it
    Broken,   // the station byte, then a Read that failed
    Short,    // fewer bytes than the frame announced
    Corrupt,  // all the bytes it announced, but a wrong CRC (or, without a hunt, station)
    Whole     // a whole frame of the station, CRC checked
};

struct FrameRead {
    Heard heard;
    int32_t length; // Whole and Corrupt: without CRC
    int32_t bytes;  // how many bytes of the frame were read, from its station byte on
};

// Where frames come from: the record's port, with the ConnSection every Read
// passes (null for the user-defined command's), and whether the station byte
// is hunted for among foreign bytes or must come first.
struct FrameSource {
    DriverRecord* record;
    StatusBlock* status;
    PortObject* port;
    ConnSection* conn;
    uint8_t station;
    bool hunt;
    bool counted; // an attempt's, whose hunt counts in the exchange counters
};

// Number of one-byte reads for the station-byte hunt (10-bit characters, +20 %).
int32_t RTU_FirstByteTries(int32_t windowMs, int32_t baud);
// 1 when the station byte was found among the first tries bytes, within the
// hunt's window of line time from the first foreign byte; stored in out[0].
// A Read that returned nothing counts in EchoReadFail when `counted` (an
// attempt's hunt; not when the engine only listens). The caller has checked
// record, its status block, its port's Read and out.
int32_t RTU_HuntStationByte(DriverRecord* record, StatusBlock* status, PortObject* port, uint8_t* out, uint8_t station,
                            bool counted = true);

// Reads the next frame into frame (room for a FrameBuffer). Its length is
// what the oldest entry of the ledger that its head could begin announces,
// or `expected` (without CRC) when none could.
FrameRead RTU_ReadFrame(const FrameSource& source, const Ledger& ledger, int32_t expected, uint8_t* frame);

// After a frame that is not an answer: whether it is the request sent
// (sentLength bytes, CRC included) read back whole, as a line that echoes
// hands it back. What is missing of it is read first.
bool RTU_IsReadBack(const FrameSource& source, uint8_t* frame, int32_t bytes, const uint8_t* sent, int32_t sentLength);

// Reads back the echo of the frame just sent, on a line that echoes
// ("Echo" 1); false when it differs or does not come whole.
bool RTU_ReadBackEcho(const FrameSource& source, const uint8_t* sent, int32_t sentLength);

#endif
