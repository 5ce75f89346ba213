#include "rtu/station_line.h"

#include "platform/platform.h"
#include "rtu/answer_shape.h"
#include "rtu/crc.h"
#include "rtu/function_codes.h"
#include "rtu/hunt.h"

#include <cstring>

namespace {

// Behind the station byte, read first: as much as an exception answer holds,
// so that a refusal is seen without waiting for a longer answer.
constexpr int32_t kHeadLength = 4;
constexpr int32_t kExceptionLength = 3; // station, function | 0x80, code
constexpr int32_t kMaxFrameLength = kFrameBufferSize - kCrcSize;

// Enough of a frame to tell a read's echo from its answer.
constexpr int32_t kEchoEvidence = 1 + kHeadLength;

constexpr char16_t kEchoNotice[] = u"The line echoes every request: set \"Echo\" to 1\r\n";

} // namespace

StationLine::StationLine(DriverRecord* record, uint8_t station)
    : record_(record), status_(record->Status), port_(record->Port), book_(record->Status->Late[station]),
      station_(station)
{
}

void StationLine::DiscardStale()
{
    const int32_t dropped = platform::DiscardInput(port_->Handle);
    if (dropped > 0) {
        LinkCnt_Add(status_, StaleBytes, static_cast<uint32_t>(dropped));
    }
}

void StationLine::Purge()
{
    platform::DiscardInput(port_->Handle);
    platform::PurgeComm(port_->Handle, platform::PURGE_TXCLEAR);
}

Heard StationLine::Attempt(const uint8_t* frame, int32_t frameLength, const AnswerShape& expect, int32_t answerLength,
                           const AnswerShape* settling)
{
    ambiguous_ = false;
    ErrCnt_Add(status_, TxCount);
    startTick_ = platform::GetTickCount();
    if (port_->Write(port_, &record_->Conn, frame, frameLength) < frameLength) {
        ErrCnt_Add(status_, WriteFail);
        return Heard::NotSent;
    }
    ReadBackEcho(frame, frameLength);
    return Listen(frame, frameLength, expect, answerLength, settling);
}

int32_t StationLine::Read(uint8_t* bytes, int32_t length)
{
    return port_->Read(port_, &record_->Conn, bytes, length);
}

// A line that echoes hands every request back before the answer; what comes
// back other than the request is a collision on the wire.
void StationLine::ReadBackEcho(const uint8_t* frame, int32_t frameLength)
{
    if (status_->EchoMode != 1) {
        return;
    }
    uint8_t echo[kFrameBufferSize];
    int32_t got = 0;
    while (got < frameLength) {
        const int32_t n = Read(echo + got, frameLength - got);
        if (n <= 0 || n > frameLength - got) {
            break;
        }
        got += n;
    }
    if (got != frameLength || std::memcmp(echo, frame, static_cast<size_t>(frameLength)) != 0) {
        LinkCnt_Add(status_, EchoCollisions);
    }
}

Heard StationLine::Listen(const uint8_t* sent, int32_t sentLength, const AnswerShape& expect, int32_t answerLength,
                          const AnswerShape* settling)
{
    const int32_t rest = answerLength + 1; // behind the station byte, CRC included
    const int32_t head = rest < kHeadLength ? rest : kHeadLength;
    // Every late frame settles at least one entry of the book, so the book
    // bounds how many can come before the answer.
    for (int frames = 0; frames <= kLateBookEntries; ++frames) {
        if (RTU_HuntStationByte(record_, status_, port_, frame_, station_) == 0) {
            return Heard::Nothing;
        }
        bool late = false;
        const Heard heard = WithinFrame(sent, sentLength, expect, answerLength, head, late);
        if (!late) {
            if (heard == Heard::Short || heard == Heard::Bad) {
                NoteIfEcho(sent, sentLength, expect);
            }
            return heard;
        }
        if (settling != nullptr && LateBook_Find(book_, *settling) < 0) {
            return Heard::Settled;
        }
    }
    return Heard::Bad;
}

// Reads one frame behind its station byte: by the length the answer has, or
// by the length of the late answer its first bytes announce.
Heard StationLine::WithinFrame(const uint8_t* sent, int32_t sentLength, const AnswerShape& expect, int32_t answerLength,
                               int32_t head, bool& late)
{
    heardBytes_ = 1;
    const int32_t got = Read(frame_ + 1, head);
    if (got == 0) {
        return Heard::LoneByte;
    }
    if (got < 0) {
        return Heard::Broken;
    }
    if (got != head) { // fewer, a failed Read, or more than asked
        heardBytes_ += got > 0 && got < head ? got : 0;
        return Heard::Short;
    }
    heardBytes_ += head;
    if (head == kHeadLength && (frame_[1] & fc::kExceptionFlag) != 0 && frame_[1] != expect.Function &&
        RTU_CheckCRC(frame_, kExceptionLength) == 1) {
        const int owed = Book_FindException(book_, frame_[1]);
        if (Shape_FitsException(expect, frame_[1])) {
            // The refusal settles the requests before the one it refuses; it
            // may refuse a request in the book rather than this one.
            ambiguous_ = owed >= 0;
            if (ambiguous_) {
                LateBook_SettleThrough(book_, owed);
            } else {
                LateBook_Clear(book_);
            }
            return Heard::Refused;
        }
        if (owed >= 0) {
            DropLate(owed);
            late = true;
            return Heard::Bad;
        }
    }

    int32_t length = answerLength;
    if (head == kHeadLength && !Shape_FitsHead(expect, frame_, 1 + head, length)) {
        const int owed = Book_FindHead(book_, frame_, 1 + head, length);
        if (owed < 0 || length > kMaxFrameLength) {
            length = answerLength;
        }
    }
    const int32_t whole = length + kCrcSize;
    if (whole > 1 + head) {
        const int32_t more = Read(frame_ + 1 + head, whole - 1 - head);
        if (more != whole - 1 - head) {
            heardBytes_ += more > 0 && more < whole - 1 - head ? more : 0;
            return Heard::Short;
        }
        heardBytes_ = whole;
    }
    if (frame_[0] != sent[0] || RTU_CheckCRC(frame_, length) != 1) {
        return Heard::Bad;
    }
    if (length != answerLength || !Shape_FitsFunctionAndLength(expect, frame_, length)) {
        const int owed = Book_FindFrame(book_, frame_, length);
        if (owed >= 0) {
            DropLate(owed);
            late = true;
        }
        return Heard::Bad;
    }
    // Of the answer's length and function: a late answer when it fits what the
    // station owes and not what this request expects. A write's echo that
    // fits neither is the caller's to refuse.
    if (!Shape_Fits(expect, frame_, length)) {
        const int owed = Book_FindFrame(book_, frame_, length);
        if (owed >= 0) {
            DropLate(owed);
            late = true;
            return Heard::Bad;
        }
    }
    // Once the line has shown an echo, a write's answer that is its own
    // request may be that echo: only echo mode tells them apart.
    if (status_->LinkCnt[EchoSeen] != 0 && status_->EchoMode != 1 && whole == sentLength &&
        std::memcmp(frame_, sent, static_cast<size_t>(whole)) == 0) {
        return Heard::Bad;
    }
    LateBook_Clear(book_);
    return Heard::Answer;
}

void StationLine::DropLate(int entry)
{
    LinkCnt_Add(status_, LateFrames);
    LateBook_SettleThrough(book_, entry);
}

// A read's answer never begins like its request: when it does, the line
// handed the request back. Counted, and the debugger told once per link.
void StationLine::NoteIfEcho(const uint8_t* sent, int32_t sentLength, const AnswerShape& expect)
{
    if (!fc::AnswerCountsItsBytes(expect.Function)) {
        return;
    }
    const int32_t compared = sentLength < heardBytes_ ? sentLength : heardBytes_;
    if (compared < kEchoEvidence || std::memcmp(frame_, sent, static_cast<size_t>(compared)) != 0) {
        return;
    }
    LinkCnt_Add(status_, EchoSeen);
    if (status_->EchoNoted == 0) {
        status_->EchoNoted = 1;
        platform::OutputDebugStringW(kEchoNotice);
    }
}
