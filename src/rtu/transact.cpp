// One call on the wire with one station. Its spine (RTU_Transact):
//
//   1. drop what the line holds from before;
//   2. ask the station's ledger: the request may go, or a settling read goes
//      first (an exchange of its own), or the station owes too much;
//   3. the request's exchange: send, read frames until one is the request's
//      own, resend as each way of failing allows;
//   4. leave the outcome in the lamp, the fault bit and the counters.
//
// The ledger is asked at three points of every attempt: before the send, on
// each frame, at the end of the attempt. A frame that another request on
// the wire may have drawn is never taken for this one's.
#include "rtu/transact.h"

#include "frame/frame.h"
#include "frame/function_codes.h"
#include "host/port.h"
#include "platform/platform.h"
#include "rtu/crc.h"
#include "rtu/frame_reader.h"
#include "status_block/ledger.h"
#include "status_block/link_state.h"
#include "status_block/station_outcome.h"
#include "status_block/status_block.h"

#include <cstring>

namespace {

constexpr uint32_t kNoStationPauseMs = 20;
constexpr uint32_t kSilencePauseMs = 50;  // after nothing behind the station byte, and before a bad answer's purge
constexpr int32_t kBadAnswerAttempts = 2; // whatever the retry count
// An attempt that heard only other requests' answers: the station is alive,
// and may have dropped the request while busy. Resent once.
constexpr int32_t kLateOnlyResends = 1;
constexpr int32_t kMaxFrameLength = kFrameBufferSize - kCrcSize;
constexpr int32_t kRefusalBytes = fc::kExceptionLength + kCrcSize;

constexpr char16_t kEchoNotice[] = u"The line echoes every request: set \"Echo\" to 1\r\n";

// One exchange's frame on the wire and the answer it waits for.
struct Exchange {
    const uint8_t* frame; // CRC included
    int32_t frameLength;
    AnswerShape shape;
    int32_t answerLength; // without CRC; 0: the answer's head tells
    bool hostCommand;     // the host's own: none of the engine's resends, purges, pauses or counters
};

enum class Outcome : uint8_t {
    NotSent,   // the Write took fewer bytes than the frame
    NoStation, // no station byte
    LateOnly,  // only other requests' answers, then no station byte
    LoneByte,  // the station byte and nothing behind it
    Broken,    // the station byte, then a failed Read
    Short,     // fewer bytes than the frame announced
    Bad,       // a whole frame that is not the answer
    Refused,   // the station refused this request
    Answered,  // this request's answer
    Cleared    // settling: the waited-for request may go out now
};

enum class Result : uint8_t {
    Answered,
    Refused,
    Cleared,
    Failed
};

enum class Next : uint8_t {
    Resend,
    Stop
};

bool FitsFrame(int32_t length)
{
    return length >= 2 && length <= kMaxFrameLength;
}

class Call {
public:
    Call(DriverRecord* record, uint8_t station, bool hostCall)
        : record_(record), status_(record->Status), port_(record->Port), ledger_(record->Status->Ledgers[station]),
          station_(station), hostCall_(hostCall)
    {
    }

    // The line may carry a frame, and what it holds from before is dropped.
    // When the station owes answers, what the line holds may be them: they
    // are heard first, and only the rest is dropped.
    bool Begin(const Exchange& x)
    {
        if (Link_IsDisconnected(record_)) {
            return false; // nothing is sent, read or discarded
        }
        if (ledger_.Count != 0) {
            HearOwed(SourceFor(x), true);
        }
        const int32_t dropped = platform::DiscardInput(port_->Handle);
        if (dropped > 0) {
            LinkCnt_Add(status_, StaleBytes, static_cast<uint32_t>(dropped));
        }
        return true;
    }

    // Attempts of one exchange until its answer, or until its way of failing
    // allows no more. `settling`: the shape the exchange settles for, whose
    // entries leaving ends it early.
    Result Run(const Exchange& x, const AnswerShape* settling = nullptr)
    {
        Tally tally;
        const FrameSource source = SourceFor(x);
        uint32_t firstOwn = kNoSeq;
        bool settled = false;
        bool listened = false;
        for (;;) {
            const uint32_t start = platform::GetTickCount();
            const Sender sender = settling != nullptr ? Sender::SettlingRead
                                  : station_ == 0     ? Sender::Broadcast
                                                      : Sender::Request;
            const Decision d = Ledger_BeforeSend(ledger_, x.shape, firstOwn, start, status_->PortTimeoutMs, sender);
            LinkCnt_Add(status_, Expired, d.expired);
            if (d.plan == Plan::Settle && firstOwn == kNoSeq && settling == nullptr && !settled) {
                settled = true;
                if (!Settle(x)) {
                    return Result::Failed;
                }
                continue;
            }
            if (d.plan == Plan::Hold && !listened && firstOwn == kNoSeq) {
                // Full: nothing goes out, but what the station owes may be on
                // its way. An answer heard makes room.
                listened = true;
                LinkCnt_Add(status_, Held);
                if (HearOwed(source, false)) {
                    continue;
                }
                return Result::Failed;
            }
            if (d.plan != Plan::Go) {
                LinkCnt_Add(status_, Held);
                return Result::Failed;
            }
            if (firstOwn == kNoSeq) {
                firstOwn = d.seq;
            }
            const Outcome outcome = Attempt(x, source, firstOwn, settling, start);
            lastTick_ = start;
            const Next next = After(x, outcome, start, tally);
            Ledger_AfterAttempt(ledger_, d.seq, outcome != Outcome::NotSent, lastTick_);
            if (next == Next::Stop) {
                return ResultOf(outcome, tally);
            }
        }
    }

    const uint8_t* Frame() const { return frame_; }
    int32_t FrameLength() const { return frameLength_; }
    bool Sent() const { return sent_; }

    // The end of a call of the function layer: its lamp, fault bit and counts.
    int32_t End(bool ok)
    {
        // Whatever the station sent during the call shows it is not silent,
        // were it an answer to an older request.
        const TransactEnd end = end_ == TransactEnd::Silent && heardStation_ ? TransactEnd::Answered : end_;
        Station_NoteEnd(record_, station_, ok, end);
        return ok ? 1 : 0;
    }

private:
    // Per exchange: how much of its resend allowance each way of failing used.
    struct Tally {
        int32_t shortCount = 0;
        int32_t badCount = 0;
        int32_t zeroReads = 0;
        int32_t lateOnly = 0;
    };

    // The settling read before x: its answer can be no other request's, so
    // once it is in, the station has answered everything sent before it.
    bool Settle(const Exchange& x)
    {
        SettlingRead read;
        if (!Ledger_SettlingRead(ledger_, x.frame, x.shape, read)) {
            return false;
        }
        uint8_t frame[kSettlingReadLength + kCrcSize];
        std::memcpy(frame, read.Request, kSettlingReadLength);
        RTU_AppendCRC(frame, kSettlingReadLength);
        LinkCnt_Add(status_, Syncs);
        const Exchange settle{frame, sizeof frame, read.Shape, read.AnswerLength, false};
        return Run(settle, &x.shape) != Result::Failed;
    }

    // With no request sent, the frames the line brings, each an owed answer
    // or no one's: those already waiting (pendingOnly), or until one settles
    // an entry or a port timeout passes in silence. True when one did.
    bool HearOwed(FrameSource source, bool pendingOnly)
    {
        source.counted = false; // no exchange: nothing in its counters
        bool heard = false;
        for (int frames = 0; frames <= kLedgerEntries; ++frames) {
            if (pendingOnly ? platform::PendingInput(port_->Handle) <= 0 : heard) {
                break;
            }
            const FrameRead r = RTU_ReadFrame(source, ledger_, fc::kShortestAnswer, frame_);
            if (r.heard == Heard::Nothing) {
                break;
            }
            if (r.heard == Heard::Whole && Ledger_OnFrame(ledger_, frame_, r.length, kNoSeq) == Owner::Late) {
                LinkCnt_Add(status_, LateFrames);
                heard = true;
            }
        }
        if (heard) {
            Ledger_AfterAttempt(ledger_, 0, true, platform::GetTickCount());
        }
        return heard;
    }

    FrameSource SourceFor(const Exchange& x)
    {
        return x.hostCommand ? FrameSource{record_, status_, port_, nullptr, station_, false, true}
                             : FrameSource{record_, status_, port_, &record_->Conn, station_, true, true};
    }

    // One send and the frames that come back, until one that is not another
    // request's answer.
    Outcome Attempt(const Exchange& x, const FrameSource& source, uint32_t firstOwn, const AnswerShape* settling,
                    uint32_t start)
    {
        if (!x.hostCommand) {
            ErrCnt_Add(status_, TxCount);
            Station_NoteSend(status_, station_);
        }
        if (port_->Write(port_, &record_->Conn, x.frame, x.frameLength) < x.frameLength) {
            if (!x.hostCommand) {
                ErrCnt_Add(status_, WriteFail);
            }
            return Outcome::NotSent;
        }
        sent_ = true;
        if (status_->EchoMode == 1 && !RTU_ReadBackEcho(source, x.frame, x.frameLength)) {
            LinkCnt_Add(status_, EchoCollisions);
        }
        bool late = false;
        bool waitedOn = false;
        // Each late frame takes at least one entry with it: the ledger
        // bounds how many can come before the answer.
        for (int frames = 0; frames <= kLedgerEntries; ++frames) {
            FrameRead r = RTU_ReadFrame(source, ledger_, x.answerLength, frame_);
            if (r.heard == Heard::Nothing && frames == 0 && !waitedOn && Ledger_OwesBefore(ledger_, firstOwn) &&
                Station_HeardLately(status_, station_)) {
                // Silence from a station heard lately that owes older
                // answers: it may be busy with them. One more port timeout
                // for them, or for this request's own answer behind them.
                NotePortTimeout(start);
                waitedOn = true;
                r = RTU_ReadFrame(source, ledger_, x.answerLength, frame_);
            }
            heardStation_ =
                heardStation_ || r.heard == Heard::Whole || r.heard == Heard::Short || r.heard == Heard::Corrupt;
            if (r.heard != Heard::Whole) {
                return Unheard(x, source, r, frames, late, waitedOn, start);
            }
            if (IsTheRequest(x, r.length)) {
                // Only an answer that can be the request itself may be taken:
                // and once the line has shown that it echoes, only in echo mode.
                if (!Shape_Fits(x.shape, frame_, r.length)) {
                    NoteEcho();
                    return Outcome::Bad;
                }
                if (status_->LinkCnt[EchoSeen] != 0 && status_->EchoMode != 1) {
                    return Outcome::Bad;
                }
            }
            switch (Ledger_OnFrame(ledger_, frame_, r.length, firstOwn)) {
            case Owner::Own:
                frameLength_ = r.length;
                return fc::IsException(frame_[1]) ? Outcome::Refused : Outcome::Answered;
            case Owner::Loose:
                frameLength_ = r.length;
                return Outcome::Answered;
            case Owner::Nobody:
                NoteIfReadBack(x, source, r);
                return Outcome::Bad;
            case Owner::Late:
                LinkCnt_Add(status_, LateFrames);
                late = true;
                if (settling != nullptr && Ledger_MaySend(ledger_, *settling, kNoSeq)) {
                    return Outcome::Cleared;
                }
                break;
            }
        }
        return Outcome::Bad;
    }

    // What an attempt ends with when no whole frame came: a frame that is the
    // request read back tells that the line echoes; an attempt that heard
    // nothing at all shows the port's timeout.
    Outcome Unheard(const Exchange& x, const FrameSource& source, const FrameRead& r, int frames, bool late,
                    bool waitedOn, uint32_t start)
    {
        switch (r.heard) {
        case Heard::Nothing:
            if (frames == 0 && !waitedOn) {
                NotePortTimeout(start);
            }
            return late ? Outcome::LateOnly : Outcome::NoStation;
        case Heard::LoneByte:
            return Outcome::LoneByte;
        case Heard::Broken:
            return Outcome::Broken;
        case Heard::Short:
        case Heard::Corrupt:
            NoteIfReadBack(x, source, r);
            return r.heard == Heard::Short ? Outcome::Short : Outcome::Bad;
        case Heard::Whole:
            break;
        }
        return Outcome::Bad;
    }

    // An attempt that heard nothing at all waited one port timeout: the
    // longest such wait is the timeout the ledger's horizon counts in.
    void NotePortTimeout(uint32_t start)
    {
        const uint32_t waited = platform::GetTickCount() - start;
        if (waited > status_->PortTimeoutMs) {
            status_->PortTimeoutMs = waited;
        }
    }

    // The frame read is the request byte for byte: the line's echo of it, or
    // an answer that repeats its request (05, 06, 22).
    bool IsTheRequest(const Exchange& x, int32_t length) const
    {
        return length + kCrcSize == x.frameLength &&
               std::memcmp(frame_, x.frame, static_cast<size_t>(x.frameLength)) == 0;
    }

    void NoteIfReadBack(const Exchange& x, const FrameSource& source, const FrameRead& r)
    {
        if (RTU_IsReadBack(source, frame_, r.bytes, x.frame, x.frameLength)) {
            NoteEcho();
        }
    }

    // The line handed a request back whole. Counted, and the debugger told
    // once per link.
    void NoteEcho()
    {
        LinkCnt_Add(status_, EchoSeen);
        if (status_->EchoNoted == 0) {
            status_->EchoNoted = 1;
            platform::OutputDebugStringW(kEchoNotice);
        }
    }

    // What the end of an attempt does: its counter, the purge and the pause
    // of a failure, and whether the exchange resends. The host's own command
    // has none of them: it stops after one attempt.
    Next After(const Exchange& x, Outcome outcome, uint32_t start, Tally& tally)
    {
        if (x.hostCommand) {
            lastTick_ = platform::GetTickCount();
            return Next::Stop;
        }
        switch (outcome) {
        case Outcome::NotSent:
            end_ = TransactEnd::NotSent;
            return Next::Stop;
        case Outcome::NoStation:
        case Outcome::LateOnly:
            // Other requests' answers show that the station is alive.
            ErrCnt_Add(status_, NoEcho);
            Purge();
            platform::Sleep(kNoStationPauseMs);
            NoteElapsed(start, outcome == Outcome::LateOnly ? TransactEnd::Answered : TransactEnd::Silent);
            return outcome == Outcome::LateOnly && tally.lateOnly++ < kLateOnlyResends ? Next::Resend : Next::Stop;
        case Outcome::LoneByte:
            // Falling silent as often as the retry count puts the station
            // offline; a retry count of 0 or less fails at once.
            ErrCnt_Add(status_, NoAnswer);
            NoteElapsed(start, TransactEnd::Silent);
            Purge();
            platform::Sleep(kSilencePauseMs);
            if (++tally.zeroReads == record_->RetryCount) {
                if (!hostCall_) { // the host's own command leaves the station's supervision alone
                    Station_PutOffline(status_, station_);
                }
                return Next::Stop;
            }
            return tally.zeroReads > record_->RetryCount ? Next::Stop : Next::Resend;
        case Outcome::Broken:
        case Outcome::Short:
            // A failed Read behind the station byte counts as a short answer,
            // but the station has not been heard.
            ErrCnt_Add(status_, ShortAnswer);
            NoteElapsed(start, outcome == Outcome::Broken ? TransactEnd::Silent : TransactEnd::Answered);
            Purge();
            platform::Sleep(RetryDelay());
            return ++tally.shortCount < record_->RetryCount ? Next::Resend : Next::Stop;
        case Outcome::Bad:
            ErrCnt_Add(status_, BadAnswer);
            NoteElapsed(start, TransactEnd::Answered);
            platform::Sleep(kSilencePauseMs);
            Purge();
            platform::Sleep(RetryDelay());
            return ++tally.badCount < kBadAnswerAttempts ? Next::Resend : Next::Stop;
        case Outcome::Refused:
            // Asking again would get the same refusal.
            ErrCnt_Add(status_, ShortAnswer);
            NoteElapsed(start, TransactEnd::Answered);
            Purge();
            return Next::Stop;
        case Outcome::Answered:
        case Outcome::Cleared:
            NoteElapsed(start, TransactEnd::Answered);
            return Next::Stop;
        }
        return Next::Stop;
    }

    static Result ResultOf(Outcome outcome, const Tally& tally)
    {
        switch (outcome) {
        case Outcome::Answered:
            // After nothing behind the station byte the exchange fails,
            // whatever a resend brought.
            return tally.zeroReads == 0 ? Result::Answered : Result::Failed;
        case Outcome::Refused:
            return Result::Refused;
        case Outcome::Cleared:
            return Result::Cleared;
        default:
            return Result::Failed;
        }
    }

    // Low 16 bits of the milliseconds since the attempt began, for the link and the station.
    void NoteElapsed(uint32_t start, TransactEnd end)
    {
        lastTick_ = platform::GetTickCount();
        Station_NoteElapsed(status_, station_, static_cast<uint16_t>(lastTick_ - start));
        end_ = end;
    }

    // Input, then output, after a failed step; results are ignored.
    void Purge()
    {
        platform::DiscardInput(port_->Handle);
        platform::PurgeComm(port_->Handle, platform::PURGE_TXCLEAR);
    }

    uint32_t RetryDelay() const
    {
        return record_->RetryDelayMs < kLongestRetryDelayMs ? record_->RetryDelayMs : kLongestRetryDelayMs;
    }

    DriverRecord* record_;
    StatusBlock* status_;
    PortObject* port_;
    Ledger& ledger_;
    uint8_t station_;
    bool hostCall_; // the host's own command, and the settling read before it
    bool sent_ = false;
    bool heardStation_ = false; // bytes behind its station byte came in some attempt
    uint32_t lastTick_ = 0;     // when the last attempt's end was noted (the ledger's base of what it left)
    int32_t frameLength_ = 0;   // of the answer in frame_, without CRC
    TransactEnd end_ = TransactEnd::NotSent; // as the last attempt ended
    uint8_t frame_[kFrameBufferSize];        // the frame last read
};

// Everything checked before the first byte goes out; a refusal records nothing.
bool CanTransact(const DriverRecord* record, const uint8_t* request, int32_t requestLength, const uint8_t* answer,
                 int32_t answerLength)
{
    if (StatusOf(record) == nullptr || request == nullptr || answer == nullptr) {
        return false;
    }
    return Port_IsComplete(record->Port) && FitsFrame(requestLength) && FitsFrame(answerLength);
}

} // namespace

int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station)
{
    if (!CanTransact(record, request, requestLength, answer, answerLength)) {
        return 0;
    }
    RTU_AppendCRC(request, requestLength);
    const int32_t frameLength = requestLength + kCrcSize;
    const Exchange x{request, frameLength, Shape_OfRequest(request, answerLength), answerLength, false};
    Call call(record, station, false);
    const Result result = call.Begin(x) ? call.Run(x) : Result::Failed;
    // Once sent, the request's bytes give way to the answer (or a refusal,
    // which the function layer may ask after); the rest of them is cleared.
    if (call.Sent()) {
        int32_t kept = 0;
        if (result == Result::Answered || result == Result::Refused) {
            kept = result == Result::Answered ? answerLength + kCrcSize : kRefusalBytes;
            std::memcpy(answer, call.Frame(), static_cast<size_t>(kept));
        }
        if (kept < frameLength) {
            std::memset(answer + kept, 0, static_cast<size_t>(frameLength - kept));
        }
    }
    return call.End(result == Result::Answered);
}

int32_t RTU_SendCommand(DriverRecord* record, const uint8_t* request, int32_t frameLength, uint8_t* answer)
{
    if (StatusOf(record) == nullptr || request == nullptr || answer == nullptr || !Port_IsComplete(record->Port) ||
        frameLength < 2 + kCrcSize || frameLength > kFrameBufferSize) {
        return 0;
    }
    const Exchange x{request, frameLength, Shape_OfRequest(request, 0), 0, true};
    Call call(record, request[0], true);
    if (!call.Begin(x) || call.Run(x) != Result::Answered) {
        return 0;
    }
    std::memcpy(answer, call.Frame(), static_cast<size_t>(call.FrameLength() + kCrcSize));
    return 1;
}
