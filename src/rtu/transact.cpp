// One request/answer exchange: send, hunt, read, check, resend within limits,
// and leave the outcome in the counters, the lamp and the fault bit.
//
// Late answers: a call that heard nothing leaves its request's answer shape in
// the station's LateBook, since the answer may still come. A later request
// whose answer could be taken for one the station still owes is preceded by a
// settling read shaped unlike all of them (rtu/settle.h): once that answer is
// in, the station has answered everything before it. Late frames that come
// meanwhile are dropped (rtu/station_line.h).
#include "rtu/transact.h"

#include "host/port.h"
#include "platform/platform.h"
#include "rtu/answer_shape.h"
#include "rtu/crc.h"
#include "rtu/frame.h"
#include "rtu/settle.h"
#include "rtu/station_bit.h"
#include "rtu/station_line.h"
#include "status_block/link_state.h"
#include "status_block/silent_run.h"
#include "status_block/status_block.h"

#include <cstring>

namespace {

constexpr uint32_t kNoEchoPauseMs = 20;
constexpr uint32_t kSettlePauseMs = 50;   // after a silent or a bad answer
constexpr int32_t kBadAnswerAttempts = 2; // whatever the retry count
constexpr int32_t kHeaderSize = 2;        // station and function bytes
constexpr int32_t kMaxFrameLength = kFrameBufferSize - kCrcSize;
constexpr size_t kRefusalLength = 3 + kCrcSize; // station, function | 0x80, code

// Low 16 bits of the milliseconds since the attempt began.
void NoteElapsed(StatusBlock* status, uint32_t startTick)
{
    status->ErrCnt[LastAnswerMs] = static_cast<uint16_t>(platform::GetTickCount() - startTick);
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

// The counter each way an attempt can end moves (a refusal counts as a short
// answer, as the host's counters always have).
void CountOutcome(StatusBlock* status, Heard heard)
{
    switch (heard) {
    case Heard::Nothing:
        ErrCnt_Add(status, NoEcho);
        break;
    case Heard::LoneByte:
        ErrCnt_Add(status, NoAnswer);
        break;
    case Heard::Broken:
    case Heard::Short:
    case Heard::Refused:
        ErrCnt_Add(status, ShortAnswer);
        break;
    case Heard::Bad:
        ErrCnt_Add(status, BadAnswer);
        break;
    case Heard::NotSent: // counted as WriteFail by the line
    case Heard::Answer:
    case Heard::Settled:
        break;
    }
}

bool HeardNothingOf(Heard heard)
{
    return heard == Heard::Nothing || heard == Heard::LoneByte || heard == Heard::Broken;
}

// The settling read's own answer may still come: nothing heard of it, a late
// frame settled the request first, or a refusal that may be another's.
bool IsOwed(Heard heard, const StationLine& line)
{
    return HeardNothingOf(heard) || heard == Heard::Settled || (heard == Heard::Refused && line.RefusalIsAmbiguous());
}

// The state of one call; nothing of it outlives the call but what it leaves
// in the StatusBlock.
class Call {
public:
    Call(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer, int32_t answerLength,
         uint8_t station, uint8_t* saved)
        : record_(record), status_(record->Status), line_(record, station), request_(request), saved_(saved),
          frameLength_(requestLength + kCrcSize), answer_(answer), answerLength_(answerLength), station_(station),
          shape_(Shape_OfRequest(request, answerLength))
    {
        std::memcpy(saved_, request_, static_cast<size_t>(frameLength_));
    }

    // Before the first send: what the line holds is stale, and a request whose
    // answer could be taken for a late one waits for the station to settle.
    // False when it cannot go out.
    bool Begin()
    {
        line_.DiscardStale();
        if (LateBook_Find(line_.Book(), shape_) < 0) {
            return true;
        }
        Settle();
        return LateBook_Find(line_.Book(), shape_) < 0;
    }

    // One attempt of the request, with the resend rules of each outcome.
    Next Attempt()
    {
        const Heard heard = line_.Attempt(saved_, frameLength_, shape_, answerLength_);
        if (heard != Heard::NotSent) {
            // The request's bytes are cleared for the answer (resends go from the saved copy).
            std::memset(request_, 0, static_cast<size_t>(frameLength_));
        }
        NoteOwed(heard);
        const Next next = After(heard);
        if (heard == Heard::Refused) {
            std::memcpy(answer_, line_.Frame(), kRefusalLength); // the caller may ask which refusal
        }
        if (heard != Heard::Answer) {
            return next;
        }
        std::memcpy(answer_, line_.Frame(), static_cast<size_t>(answerLength_ + kCrcSize));
        // After a silent answer the call fails whatever a resend brought.
        return zeroReads_ == 0 ? Next::Succeed : Next::Fail;
    }

    int32_t End(bool ok)
    {
        StationBit_Set(record_->StationFaultBits, station_, ok ? 0 : 1);
        status_->Lamp[station_] = ok ? 0 : 1;
        if (owed_) {
            LateBook_Add(line_.Book(), shape_);
        }
        SilentRun_Note(status_, station_, end_);
        return ok ? 1 : 0;
    }

private:
    // The settling read: one attempt, no resend. Its own failures count and
    // pause as any attempt's; unanswered, it is owed like any request.
    void Settle()
    {
        uint8_t settle[kSettleRequestLength + kCrcSize];
        AnswerShape settleShape{};
        int32_t settleAnswer = 0;
        Settle_BuildRequest(saved_, shape_, line_.Book(), settle, settleShape, settleAnswer);
        RTU_AppendCRC(settle, kSettleRequestLength);
        LinkCnt_Add(status_, Syncs);
        const Heard heard = line_.Attempt(settle, sizeof settle, settleShape, settleAnswer, &shape_);
        After(heard);
        if (IsOwed(heard, line_)) {
            LateBook_Add(line_.Book(), settleShape);
        }
    }

    // What every attempt's end does: its counter, and for a failure the
    // purge, the pause and whether to resend.
    Next After(Heard heard)
    {
        CountOutcome(status_, heard);
        switch (heard) {
        case Heard::NotSent:
            end_ = TransactEnd::NotSent;
            return Next::Fail;
        case Heard::Nothing:
            return AfterNoStation();
        case Heard::LoneByte:
            return AfterSilence();
        case Heard::Short:
        case Heard::Broken:
            return AfterShortAnswer(heard);
        case Heard::Bad:
            return AfterBadAnswer();
        case Heard::Refused:
            return AfterRefusal();
        case Heard::Answer:
        case Heard::Settled:
            break;
        }
        NoteElapsed(status_, line_.StartTick());
        end_ = TransactEnd::Answered;
        return Next::Succeed;
    }

    // Whether this request's answer may still come: after an attempt that
    // heard nothing of it, until a later attempt hears its answer.
    void NoteOwed(Heard heard)
    {
        if (HeardNothingOf(heard)) {
            owed_ = true;
        } else if (heard == Heard::Answer || heard == Heard::Refused) {
            owed_ = heard == Heard::Refused && line_.RefusalIsAmbiguous();
        }
    }

    uint32_t RetryDelay() const
    {
        return record_->RetryDelayMs < kLongestRetryDelayMs ? record_->RetryDelayMs : kLongestRetryDelayMs;
    }

    Next AfterNoStation()
    {
        line_.Purge();
        platform::Sleep(kNoEchoPauseMs);
        NoteElapsed(status_, line_.StartTick());
        end_ = TransactEnd::Silent;
        return Next::Fail;
    }

    // Nothing behind the station byte. Falling silent as often as the retry
    // count puts the station offline; a retry count of 0 or less fails at once.
    Next AfterSilence()
    {
        NoteElapsed(status_, line_.StartTick());
        end_ = TransactEnd::Silent;
        line_.Purge();
        platform::Sleep(kSettlePauseMs);
        ++zeroReads_;
        if (zeroReads_ == record_->RetryCount) {
            Station_PutOffline(status_, station_);
            return Next::Fail;
        }
        return zeroReads_ > record_->RetryCount ? Next::Fail : Next::Resend;
    }

    // A failed Read behind the station byte counts as a short answer, but
    // the station has not been heard.
    Next AfterShortAnswer(Heard heard)
    {
        NoteElapsed(status_, line_.StartTick());
        end_ = heard == Heard::Broken ? TransactEnd::Silent : TransactEnd::Answered;
        ++shortCount_;
        line_.Purge();
        platform::Sleep(RetryDelay());
        return shortCount_ < record_->RetryCount ? Next::Resend : Next::Fail;
    }

    // The station refused the request: asking again would get the same.
    Next AfterRefusal()
    {
        NoteElapsed(status_, line_.StartTick());
        end_ = TransactEnd::Answered;
        line_.Purge();
        return Next::Fail;
    }

    Next AfterBadAnswer()
    {
        NoteElapsed(status_, line_.StartTick());
        end_ = TransactEnd::Answered;
        ++badCount_;
        platform::Sleep(kSettlePauseMs);
        line_.Purge();
        platform::Sleep(RetryDelay());
        return badCount_ < kBadAnswerAttempts ? Next::Resend : Next::Fail;
    }

    DriverRecord* record_;
    StatusBlock* status_;
    StationLine line_;
    uint8_t* request_;
    uint8_t* saved_; // the frame as sent, for every resend; the caller's, so that this object holds no array
    int32_t frameLength_;
    uint8_t* answer_;
    int32_t answerLength_;
    uint8_t station_;
    AnswerShape shape_;
    bool owed_ = false;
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
    Call call(record, request, requestLength, answer, answerLength, station, saved);
    // A link without its connection fails as any exchange does, with nothing
    // sent, read or discarded.
    Next next = !Link_IsDisconnected(record) && call.Begin() ? Next::Resend : Next::Fail;
    while (next == Next::Resend) {
        next = call.Attempt();
    }
    return call.End(next == Next::Succeed);
}

// The settling read before an exchange of the host's own: one attempt,
// counted as any is, but no lamp, fault bit, purge or pause, as the
// user-defined command itself has none.
int32_t RTU_SettleBefore(DriverRecord* record, const uint8_t* request, const AnswerShape& shape)
{
    StatusBlock* status = StatusOf(record);
    if (status == nullptr || request == nullptr || !Port_IsComplete(record->Port)) {
        return 0;
    }
    const uint8_t station = request[0];
    LateBook& book = status->Late[station];
    if (LateBook_Find(book, shape) < 0) {
        return 1;
    }
    uint8_t settle[kSettleRequestLength + kCrcSize];
    AnswerShape settleShape{};
    int32_t settleAnswer = 0;
    Settle_BuildRequest(request, shape, book, settle, settleShape, settleAnswer);
    RTU_AppendCRC(settle, kSettleRequestLength);
    LinkCnt_Add(status, Syncs);
    // It waits for its own answer even once a late frame has settled the
    // request: an exchange of the host's own drops no late frame of its own.
    StationLine line(record, station);
    const Heard heard = line.Attempt(settle, sizeof settle, settleShape, settleAnswer);
    if (heard != Heard::NotSent) {
        NoteElapsed(status, line.StartTick());
    }
    CountOutcome(status, heard);
    if (IsOwed(heard, line)) {
        LateBook_Add(book, settleShape);
    }
    return LateBook_Find(book, shape) < 0 ? 1 : 0;
}

void RTU_NoteAnswer(DriverRecord* record, uint8_t station, const AnswerShape& shape, bool answered)
{
    StatusBlock* status = StatusOf(record);
    if (status == nullptr) {
        return;
    }
    if (answered) {
        LateBook_Clear(status->Late[station]);
    } else {
        LateBook_Add(status->Late[station], shape);
    }
}
