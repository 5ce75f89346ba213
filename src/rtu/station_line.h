// One attempt on the wire with one station: a frame out, then the frames that
// come back, until one that is not a late answer. Shared by the transaction
// engine and the user-defined command.
//
// RTU frames carry no transaction id. Each station's LateBook holds the
// shapes of the requests whose answers may still come; a frame that fits one
// of them is a late answer: it is dropped, counted, and settles that entry
// and every older one (a station answers in order, at most once per request).
#ifndef MBRTU_RTU_STATION_LINE_H
#define MBRTU_RTU_STATION_LINE_H

#include "mbrtu/host_abi.h"
#include "rtu/frame.h"
#include "status_block/status_block.h"

#include <cstdint>

// What one attempt heard.
enum class Heard {
    NotSent,  // the Write took fewer bytes than the frame
    Nothing,  // no station byte among the first bytes
    LoneByte, // the station byte and nothing behind it
    Broken,   // the station byte, then a Read that failed
    Short,    // fewer bytes than the answer's length (or a failed Read)
    Bad,      // a whole frame that is not the answer
    Refused,  // an exception answer of the request's function
    Answer,   // a frame of the answer's shape, CRC checked
    Settled   // a late frame settled what the caller waits to be settled
};

class StationLine {
public:
    // record, its StatusBlock and a complete port are the caller's to check.
    StationLine(DriverRecord* record, uint8_t station);

    // Before a call's first send: what the line holds is stale. Counted.
    void DiscardStale();
    // Sends frame (frameLength bytes, CRC included) and listens for an answer
    // of shape expect, answerLength bytes without CRC. With settling, the
    // attempt also ends once a late frame leaves the book without that shape.
    Heard Attempt(const uint8_t* frame, int32_t frameLength, const AnswerShape& expect, int32_t answerLength,
                  const AnswerShape* settling = nullptr);
    // Input, then output, after a failed step; results are ignored.
    void Purge();
    // In echo mode, reads back the frame just sent; what differs is a
    // collision, counted. Nothing otherwise.
    void ReadBackEcho(const uint8_t* frame, int32_t frameLength);

    // The last frame heard, from its station byte on.
    const uint8_t* Frame() const { return frame_; }
    // The last Refused could be the refusal of a request in the book.
    bool RefusalIsAmbiguous() const { return ambiguous_; }
    // GetTickCount when the last attempt began.
    uint32_t StartTick() const { return startTick_; }
    LateBook& Book() { return book_; }

private:
    int32_t Read(uint8_t* bytes, int32_t length);
    Heard Listen(const uint8_t* sent, int32_t sentLength, const AnswerShape& expect, int32_t answerLength,
                 const AnswerShape* settling);
    Heard WithinFrame(const uint8_t* sent, int32_t sentLength, const AnswerShape& expect, int32_t answerLength,
                      int32_t head, bool& late);
    void DropLate(int entry);
    void NoteIfEcho(const uint8_t* sent, int32_t sentLength, const AnswerShape& expect);

    DriverRecord* record_;
    StatusBlock* status_;
    PortObject* port_;
    LateBook& book_;
    uint8_t station_;
    bool ambiguous_ = false;
    uint32_t startTick_ = 0;
    int32_t heardBytes_ = 0; // of the last frame, from its station byte on
    uint8_t frame_[kFrameBufferSize];
};

#endif
