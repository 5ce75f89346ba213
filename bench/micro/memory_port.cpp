/*
 * Plays a station from memory: PrepareHoldingRead builds whole answer frames beforehand, Write
 * picks the one whose request matches, and Read hands out its bytes. The selected answer and the
 * count of bytes already served link a Write to the Reads after it. InitRecord builds the driver
 * record that such a port is attached to. Prepare every expected request before the exchanges
 * begin, since one without an answer reads as silence.
 */
#include "memory_port.h"

#include "support/reference_crc.h"

#include <cstring>

namespace bench {

void MemoryPort::PrepareHoldingRead(uint8_t station, uint16_t address, uint16_t quantity)
{
    // 127 registers make 254 data bytes, which still fit the one-byte count, and a frame of 259
    // bytes, within kMaxFrame. A refused call is silent and shows up later in unanswered.
    if (answerCount_ == kMaxAnswers || quantity > 127) {
        return;
    }
    Answer& a = answers_[answerCount_++];
    const uint8_t request[6] = {station,
                                3,
                                static_cast<uint8_t>(address >> 8),
                                static_cast<uint8_t>(address),
                                static_cast<uint8_t>(quantity >> 8),
                                static_cast<uint8_t>(quantity)};
    std::memcpy(a.request, request, sizeof(request));
    a.bytes[0] = station;
    a.bytes[1] = 3;
    a.bytes[2] = static_cast<uint8_t>(quantity * 2);
    for (uint16_t i = 0; i < quantity; ++i) {
        // Each register holds its own address, so a read of 10 at 100 ends with 109 and callers
        // can check the last value.
        const uint16_t value = static_cast<uint16_t>(address + i);
        a.bytes[3 + 2 * i] = static_cast<uint8_t>(value >> 8);
        a.bytes[4 + 2 * i] = static_cast<uint8_t>(value);
    }
    const int32_t n = 3 + 2 * quantity;
    const uint16_t crc = test::ReferenceCrc(a.bytes, static_cast<size_t>(n));
    // The CRC goes out low byte first, unlike the register values above.
    a.bytes[n] = static_cast<uint8_t>(crc & 0xFF);
    a.bytes[n + 1] = static_cast<uint8_t>(crc >> 8);
    a.length = n + 2;
}

int32_t MemoryPort::Write(ConnSection*, const uint8_t* bytes, int32_t length)
{
    ++writes;
    // A new request drops whatever was left unread of the previous answer.
    pending_ = nullptr;
    served_ = 0;
    // The comparison covers six bytes and leaves the CRC out; a shorter request matches nothing.
    for (int i = 0; i < answerCount_ && length >= 6; ++i) {
        if (std::memcmp(answers_[i].request, bytes, 6) == 0) {
            pending_ = &answers_[i];
            break;
        }
    }
    if (pending_ == nullptr) {
        ++unanswered;
    }
    return length;
}

int32_t MemoryPort::Read(ConnSection*, uint8_t* bytes, int32_t length)
{
    if (pending_ == nullptr || length <= 0) {
        return 0;
    }
    // Resumes where the last Read stopped, so a frame may be taken in pieces; once it is used up,
    // n is 0.
    int32_t n = pending_->length - served_;
    n = n < length ? n : length;
    std::memcpy(bytes, pending_->bytes + served_, static_cast<size_t>(n));
    served_ += n;
    return n;
}

void InitRecord(DriverRecord* record, MemoryPort* port, const char* protocol, uint32_t baud)
{
    std::memset(record, 0, sizeof(*record));
    // Widens each character to a name unit; the limit keeps the last unit zero as terminator.
    for (size_t i = 0; protocol[i] != '\0' && i < PROTOCOL_NAME_UNITS - 1; ++i) {
        record->ProtocolName[i] = static_cast<unsigned char>(protocol[i]);
    }
    record->DefaultStation = 1;
    record->Conn.Handle = -1;
    record->Conn.BaudRate = baud;
    record->RetryCount = 3;
    record->RetryDelayMs = 100;
    record->TableSize = ENTRY_TABLE_FULL_SIZE;
    // The port is attached before PLC_Init runs; a null port leaves the record with handle -1,
    // enough for parsing tags.
    if (port != nullptr) {
        port->AttachTo(record);
    }
    PLC_Init(record, 0);
}

} // namespace bench
