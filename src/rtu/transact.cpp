// One request/answer exchange: send, hunt, read, check, resend within limits,
// and leave the outcome in the counters, the lamp and the fault bit.
//
// RTU has no transaction id, so an answer that comes after its call gave up
// looks like the answer to the next request of the same shape. Two rules keep
// it from being taken: the line is emptied before every first send, and a
// station whose last call ended without an answer is guarded: its next call
// first waits for the line to fall quiet, and takes an answer only when
// nothing follows it (a station answers in order, so bytes behind a frame
// mean the frame was the late one).
#include "rtu/transact.h"

#include "host/port.h"
#include "platform/platform.h"
#include "rtu/crc.h"
#include "rtu/frame.h"
#include "rtu/function_codes.h"
#include "rtu/hunt.h"
#include "rtu/station_bit.h"
#include "status_block/link_state.h"
#include "status_block/silent_run.h"
#include "status_block/station_stats.h"
#include "status_block/status_block.h"

#include <cstring>

namespace {

constexpr uint32_t kNoEchoPauseMs = 20;
constexpr uint32_t kSettlePauseMs = 50;   // after a silent or a bad answer
constexpr int32_t kBadAnswerAttempts = 2; // whatever the retry count
constexpr int32_t kHeaderSize = 2;        // station and function bytes
constexpr int32_t kMaxFrameLength = kFrameBufferSize - kCrcSize;

// An exception answer: station, function | 0x80, code, then the CRC; its
// last four bytes are read first, so that it is seen without waiting for more.
constexpr int32_t kExceptionLength = 3;
constexpr int32_t kExceptionRest = kExceptionLength - 1 + kCrcSize;

// Read answers (01-04) carry their data length in byte 2.
constexpr int32_t kByteCountIndex = 2;
constexpr int32_t kByteCountHead = 3;

// The quiet drain of a guarded call: each Read waits at most the port's
// timeout; a line still busy after this many is not going to fall quiet.
constexpr int32_t kQuietReads = 16;
constexpr int32_t kQuietScratch = 64;

// Low 16 bits of the milliseconds since the attempt began, for the link and the station.
void NoteElapsed(StatusBlock* status, uint8_t station, uint32_t startTick)
{
    const auto ms = static_cast<uint16_t>(platform::GetTickCount() - startTick);
    status->ErrCnt[LastAnswerMs] = ms;
    StationStats_NoteElapsed(status, station, ms);
}

// Input first, then output. Input goes through DiscardInput so that a socket
// is emptied too; a failed purge changes nothing here.
void Purge(const PortObject* port)
{
    platform::DiscardInput(port->Handle);
    platform::PurgeComm(port->Handle, platform::PURGE_TXCLEAR);
}

bool FitsFrame(int32_t length)
{
    return length >= kHeaderSize && length <= kMaxFrameLength;
}

// Everything checked before the first byte goes out; a refusal records nothing.
bool CanTransact(const DriverRecord* record, const uint8_t* request, int32_t requestLength, const uint8_t* answer,
                 int32_t answerLength)
{
    if (StatusOf(record) == nullptr || request == nullptr || answer == nullptr) {
        return false;
    }
    return Port_IsComplete(record->Port) && FitsFrame(requestLength) && FitsFrame(answerLength);
}

enum class Next {
    Resend,
    Fail,
    Succeed
};

// The state of one call; nothing of it outlives the call.
class Exchange {
public:
    Exchange(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer, int32_t answerLength,
             uint8_t station, uint8_t* saved)
        : record_(record), status_(record->Status), port_(record->Port), request_(request), saved_(saved),
          frameLength_(requestLength + kCrcSize), answer_(answer), answerLength_(answerLength), station_(station),
          sentStation_(request[0]), sentFunction_(request[1]), guarded_(record->Status->LateGuard[station] != 0)
    {
    }

    // Before the first send: what the line holds is stale. A guarded call also
    // waits for what may still be on its way; false when the line never falls
    // quiet (nothing is sent then).
    bool Begin()
    {
        platform::DiscardInput(port_->Handle);
        if (guarded_ && !DrainUntilQuiet()) {
            ErrCnt_Add(status_, BadAnswer);
            return false;
        }
        return true;
    }

    Next Attempt()
    {
        unanswered_ = false;
        ErrCnt_Add(status_, TxCount);
        StationStats_NoteSend(status_, station_);
        const uint32_t startTick = platform::GetTickCount();
        if (port_->Write(port_, &record_->Conn, request_, frameLength_) < frameLength_) {
            ErrCnt_Add(status_, WriteFail);
            end_ = TransactEnd::NotSent;
            return Next::Fail;
        }
        std::memcpy(saved_, request_, static_cast<size_t>(frameLength_));
        std::memset(request_, 0, static_cast<size_t>(frameLength_));

        if (RTU_HuntStationByte(record_, status_, port_, answer_, station_) == 0) {
            Purge(port_);
            platform::Sleep(kNoEchoPauseMs);
            ErrCnt_Add(status_, NoEcho);
            NoteElapsed(status_, station_, startTick);
            unanswered_ = true;
            end_ = TransactEnd::Silent;
            return Next::Fail;
        }

        // Behind the station byte, CRC included: first as much as an
        // exception answer holds, then the remainder.
        const int32_t restLength = answerLength_ + 1;
        const int32_t head = restLength < kExceptionRest ? restLength : kExceptionRest;
        int32_t got = Read(answer_ + 1, head);
        end_ = got > 0 ? TransactEnd::Answered : TransactEnd::Silent;
        if (head == kExceptionRest && got >= head && IsException()) {
            NoteElapsed(status_, station_, startTick);
            return AfterException();
        }
        if (got >= head && head < restLength) {
            const int32_t more = Read(answer_ + 1 + head, restLength - head);
            got = head + (more > 0 ? more : 0);
        }
        NoteElapsed(status_, station_, startTick);
        if (got == 0) {
            return AfterSilence();
        }
        if (got < restLength) { // negative results too
            return AfterShortAnswer();
        }
        if (!IsValidAnswer() || (guarded_ && !LineStaysQuiet())) {
            return AfterBadAnswer();
        }
        // After a silent answer the call fails whatever a resend brought.
        return zeroReads_ == 0 ? Next::Succeed : Next::Fail;
    }

    // The last attempt got no answer at all: one may still be on its way.
    bool EndedUnanswered() const { return unanswered_; }
    TransactEnd End() const { return end_; }

private:
    int32_t Read(uint8_t* bytes, int32_t length) { return port_->Read(port_, &record_->Conn, bytes, length); }

    bool DrainUntilQuiet()
    {
        uint8_t scratch[kQuietScratch];
        for (int32_t i = 0; i < kQuietReads; ++i) {
            if (Read(scratch, kQuietScratch) <= 0) {
                return true;
            }
        }
        return false;
    }

    // A byte behind a whole answer: the station had sent an earlier one.
    bool LineStaysQuiet()
    {
        uint8_t byte = 0;
        return Read(&byte, 1) <= 0;
    }

    // Nothing behind the station byte. Falling silent as often as the retry
    // count puts the station offline; a retry count of 0 or less fails at once.
    Next AfterSilence()
    {
        ErrCnt_Add(status_, NoAnswer);
        Purge(port_);
        platform::Sleep(kSettlePauseMs);
        unanswered_ = true;
        ++zeroReads_;
        if (zeroReads_ == record_->RetryCount) {
            Station_PutOffline(status_, station_);
            return Next::Fail;
        }
        if (zeroReads_ > record_->RetryCount) {
            return Next::Fail;
        }
        RestoreFrame(); // the buffer holds the answer's first byte and zeros
        return Next::Resend;
    }

    Next AfterShortAnswer()
    {
        ErrCnt_Add(status_, ShortAnswer);
        ++shortCount_;
        Purge(port_);
        platform::Sleep(record_->RetryDelayMs);
        RestoreFrame();
        return shortCount_ < record_->RetryCount ? Next::Resend : Next::Fail;
    }

    // The station refused the request: asking again would get the same.
    // Counted as a short answer, as the host's counters always have.
    Next AfterException()
    {
        ErrCnt_Add(status_, ShortAnswer);
        Purge(port_);
        return Next::Fail;
    }

    Next AfterBadAnswer()
    {
        ErrCnt_Add(status_, BadAnswer);
        ++badCount_;
        platform::Sleep(kSettlePauseMs);
        Purge(port_);
        platform::Sleep(record_->RetryDelayMs);
        RestoreFrame();
        return badCount_ < kBadAnswerAttempts ? Next::Resend : Next::Fail;
    }

    bool IsException() const
    {
        return answer_[0] == sentStation_ && answer_[1] != sentFunction_ &&
               answer_[1] == (sentFunction_ | fc::kExceptionFlag) && RTU_CheckCRC(answer_, kExceptionLength) == 1;
    }

    // A read answer's byte count must describe exactly the data asked for.
    bool IsValidAnswer() const
    {
        if (answer_[0] != sentStation_ || answer_[1] != sentFunction_ || RTU_CheckCRC(answer_, answerLength_) != 1) {
            return false;
        }
        return !fc::AnswerCountsItsBytes(sentFunction_) || answer_[kByteCountIndex] == answerLength_ - kByteCountHead;
    }

    // A resend repeats the frame exactly as first sent, CRC included.
    void RestoreFrame() { std::memcpy(request_, saved_, static_cast<size_t>(frameLength_)); }

    DriverRecord* record_;
    StatusBlock* status_;
    PortObject* port_;
    uint8_t* request_;
    uint8_t* saved_; // the frame as sent, for a resend; the caller's, so that this object holds no array
    int32_t frameLength_;
    uint8_t* answer_;
    int32_t answerLength_;
    uint8_t station_;
    uint8_t sentStation_;
    uint8_t sentFunction_;
    bool guarded_;
    bool unanswered_ = false;
    int32_t shortCount_ = 0;
    int32_t badCount_ = 0;
    int32_t zeroReads_ = 0;
    TransactEnd end_ = TransactEnd::NotSent; // as the last attempt ended
};

} // namespace

int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station)
{
    if (!CanTransact(record, request, requestLength, answer, answerLength)) {
        return 0;
    }
    RTU_AppendCRC(request, requestLength);
    uint8_t saved[kFrameBufferSize];
    Exchange exchange(record, request, requestLength, answer, answerLength, station, saved);
    // A link without its connection fails as any exchange does, with nothing
    // sent, read or discarded.
    Next next = !Link_IsDisconnected(record) && exchange.Begin() ? Next::Resend : Next::Fail;
    while (next == Next::Resend) {
        next = exchange.Attempt();
    }
    const bool ok = next == Next::Succeed;
    StatusBlock* status = record->Status;
    StationBit_Set(record->StationFaultBits, station, ok ? 0 : 1);
    status->Lamp[station] = ok ? 0 : 1;
    if (ok) {
        status->LateGuard[station] = 0;
    } else if (exchange.EndedUnanswered()) {
        status->LateGuard[station] = 1;
    }
    SilentRun_Note(status, station, exchange.End());
    StationStats_NoteEnd(status, station, ok);
    return ok ? 1 : 0;
}
