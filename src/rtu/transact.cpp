// One request/answer exchange: send, hunt, read, check, resend within limits,
// and leave the outcome in the counters, the lamp and the fault bit.
#include "rtu/transact.h"

#include "platform/platform.h"
#include "rtu/crc.h"
#include "rtu/frame.h"
#include "rtu/hunt.h"
#include "rtu/station_bit.h"
#include "status_block/status_block.h"

#include <cstring>

namespace {

constexpr uint32_t kNoEchoPauseMs = 20;
constexpr uint32_t kSettlePauseMs = 50;  // after a silent or a bad answer
constexpr int32_t kBadAnswerAttempts = 2; // whatever the retry count
constexpr int32_t kHeaderSize = 2;        // station and function bytes
constexpr int32_t kMaxFrameLength = kFrameBufferSize - kCrcSize;

// Low 16 bits of the milliseconds since the attempt began.
void NoteElapsed(StatusBlock* status, uint32_t startTick)
{
    status->ErrCnt[LastAnswerMs] = static_cast<uint16_t>(platform::GetTickCount() - startTick);
}

// Input first, then output; a failed purge changes nothing here.
void Purge(const PortObject* port)
{
    platform::PurgeComm(port->Handle, platform::PURGE_RXCLEAR);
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
    const PortObject* port = record->Port;
    if (port == nullptr || port->Read == nullptr || port->Write == nullptr) {
        return false;
    }
    return FitsFrame(requestLength) && FitsFrame(answerLength);
}

void MarkOffline(StatusBlock* status, uint8_t station)
{
    status->Backoff[station] = 1;
    status->OfflineTick[station] = platform::GetTickCount();
    status->Lamp[station] = 1;
}

enum class Next { Resend, Fail, Succeed };

// The state of one call; nothing of it outlives the call.
class Exchange {
public:
    Exchange(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer, int32_t answerLength,
             uint8_t station)
        : record_(record), status_(record->Status), port_(record->Port), request_(request),
          frameLength_(requestLength + kCrcSize), answer_(answer), answerLength_(answerLength), station_(station),
          sentStation_(request[0]), sentFunction_(request[1])
    {
    }

    Next Attempt()
    {
        ErrCnt_Add(status_, TxCount);
        const uint32_t startTick = platform::GetTickCount();
        if (port_->Write(port_, &record_->Conn, request_, frameLength_) < frameLength_) {
            ErrCnt_Add(status_, WriteFail);
            return Next::Fail;
        }
        if (frameLength_ == kShortFrameSize) { // every read and single write: a copy of known size
            std::memcpy(saved_, request_, kShortFrameSize);
            std::memset(request_, 0, kShortFrameSize);
        } else {
            std::memcpy(saved_, request_, static_cast<size_t>(frameLength_));
            std::memset(request_, 0, static_cast<size_t>(frameLength_));
        }

        if (RTU_WaitStationByte(record_, answer_, station_) == 0) {
            Purge(port_);
            platform::Sleep(kNoEchoPauseMs);
            ErrCnt_Add(status_, NoEcho);
            NoteElapsed(status_, startTick);
            return Next::Fail;
        }

        const int32_t restLength = answerLength_ + 1; // behind the station byte, CRC included
        const int32_t got = port_->Read(port_, &record_->Conn, answer_ + 1, restLength);
        NoteElapsed(status_, startTick);
        if (got == 0) {
            return AfterSilence();
        }
        if (got < restLength) { // negative results too
            return AfterShortAnswer();
        }
        if (IsValidAnswer()) {
            // After a silent answer the call fails whatever a resend brought.
            return zeroReads_ == 0 ? Next::Succeed : Next::Fail;
        }
        return AfterBadAnswer();
    }

private:
    // Nothing behind the station byte. Falling silent as often as the retry
    // count puts the station offline; a retry count of 0 or less fails at once.
    Next AfterSilence()
    {
        ErrCnt_Add(status_, NoAnswer);
        Purge(port_);
        platform::Sleep(kSettlePauseMs);
        ++zeroReads_;
        if (zeroReads_ == record_->RetryCount) {
            MarkOffline(status_, station_);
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

    bool IsValidAnswer() const
    {
        return answer_[0] == sentStation_ && answer_[1] == sentFunction_ && RTU_CheckCRC(answer_, answerLength_) == 1;
    }

    // A resend repeats the frame exactly as first sent, CRC included.
    void RestoreFrame() { std::memcpy(request_, saved_, static_cast<size_t>(frameLength_)); }

    DriverRecord* record_;
    StatusBlock* status_;
    PortObject* port_;
    uint8_t* request_;
    int32_t frameLength_;
    uint8_t* answer_;
    int32_t answerLength_;
    uint8_t station_;
    uint8_t sentStation_;
    uint8_t sentFunction_;
    uint8_t saved_[kFrameBufferSize];
    int32_t shortCount_ = 0;
    int32_t badCount_ = 0;
    int32_t zeroReads_ = 0;
};

} // namespace

int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station)
{
    if (!CanTransact(record, request, requestLength, answer, answerLength)) {
        return 0;
    }
    RTU_AppendCRC(request, requestLength);
    Exchange exchange(record, request, requestLength, answer, answerLength, station);
    Next next = Next::Resend;
    while (next == Next::Resend) {
        next = exchange.Attempt();
    }
    const bool ok = next == Next::Succeed;
    StationBit_Set(record->StationFaultBits, station, ok ? 0 : 1);
    record->Status->Lamp[station] = ok ? 0 : 1;
    return ok ? 1 : 0;
}
