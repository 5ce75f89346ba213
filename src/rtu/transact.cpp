// One request/answer exchange: send, hunt, read, check, resend within limits,
// and leave the outcome in the counters, the lamp and the fault bit.
#include "rtu/transact.h"

#include "platform/platform.h"
#include "rtu/crc.h"
#include "rtu/frame.h"
#include "supervision/status_block.h"

#include <cstring>

namespace {

constexpr uint32_t kNoEchoPauseMs = 20;
constexpr uint32_t kSettlePauseMs = 50;  // after a silent or a bad answer
constexpr int32_t kBadAnswerAttempts = 2; // whatever the retry count
constexpr int32_t kHeaderSize = 2;        // station and function bytes
constexpr int32_t kMaxFrameLength = kFrameBufferSize - kCrcSize;

void Count(StatusBlock* status, ErrCntIndex index)
{
    status->ErrCnt[index] = static_cast<uint16_t>(status->ErrCnt[index] + 1);
}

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

} // namespace

int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station)
{
    if (!CanTransact(record, request, requestLength, answer, answerLength)) {
        return 0;
    }
    StatusBlock* status = record->Status;
    PortObject* port = record->Port;
    const int32_t retryCount = record->RetryCount;

    RTU_AppendCRC(request, requestLength);
    const int32_t frameLength = requestLength + kCrcSize;
    const uint8_t sentStation = request[0];
    const uint8_t sentFunction = request[1];
    const int32_t restLength = answerLength + 1; // behind the station byte, CRC included

    uint8_t saved[kFrameBufferSize];
    int32_t shortCount = 0;
    int32_t badCount = 0;
    int32_t zeroReads = 0;
    int32_t result = 0;

    for (;;) {
        Count(status, TxCount);
        const uint32_t startTick = platform::GetTickCount();
        if (port->Write(port, &record->Conn, request, frameLength) < frameLength) {
            Count(status, WriteFail);
            break;
        }
        std::memcpy(saved, request, static_cast<size_t>(frameLength));
        std::memset(request, 0, static_cast<size_t>(frameLength));

        if (RTU_WaitStationByte(record, answer, station) == 0) {
            Purge(port);
            platform::Sleep(kNoEchoPauseMs);
            Count(status, NoEcho);
            NoteElapsed(status, startTick);
            break;
        }

        const int32_t got = port->Read(port, &record->Conn, answer + 1, restLength);
        NoteElapsed(status, startTick);

        if (got == 0) {
            Count(status, NoAnswer);
            Purge(port);
            platform::Sleep(kSettlePauseMs);
            ++zeroReads;
            if (zeroReads == retryCount) {
                MarkOffline(status, station);
                break;
            }
            if (zeroReads > retryCount) { // a retry count of 0 or less
                break;
            }
            // The buffer holds the answer's first byte and zeros: resend the frame as sent.
            std::memcpy(request, saved, static_cast<size_t>(frameLength));
            continue;
        }

        if (got < restLength) { // negative results too
            Count(status, ShortAnswer);
            ++shortCount;
            Purge(port);
            platform::Sleep(record->RetryDelayMs);
            std::memcpy(request, saved, static_cast<size_t>(frameLength));
            if (shortCount < retryCount) {
                continue;
            }
            break;
        }

        if (answer[0] == sentStation && answer[1] == sentFunction && RTU_CheckCRC(answer, answerLength) == 1) {
            // After a silent answer the call fails whatever a resend brought.
            result = zeroReads == 0 ? 1 : 0;
            break;
        }

        Count(status, BadAnswer);
        ++badCount;
        platform::Sleep(kSettlePauseMs);
        Purge(port);
        platform::Sleep(record->RetryDelayMs);
        std::memcpy(request, saved, static_cast<size_t>(frameLength));
        if (badCount < kBadAnswerAttempts) {
            continue;
        }
        break;
    }

    StationBit_Set(record->StationFaultBits, station, result != 0 ? 0 : 1);
    status->Lamp[station] = result != 0 ? 0 : 1;
    return result;
}
