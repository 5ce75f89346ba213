#include "memory_port.h"

#include <cstring>

namespace bench {

uint16_t BitwiseCrc(const uint8_t* bytes, int32_t length)
{
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

MemoryPort::MemoryPort()
{
    std::memset(&object_, 0, sizeof(object_));
    object_.Kind = PORT_KIND_HOST_LINK;
    object_.Handle = -1;
    object_.PreExchange = &PreExchangeOp;
    object_.SetExchange = &SetExchangeOp;
    object_.Read = &ReadOp;
    object_.Write = &WriteOp;
    MemoryPort* self = this; // the host's private bytes lead back to this port
    std::memcpy(object_.HostPrivate0, &self, sizeof(self));
}

void MemoryPort::AttachTo(DriverRecord* record)
{
    record->Port = &object_;
}

void MemoryPort::PrepareHoldingRead(uint8_t station, uint16_t address, uint16_t quantity)
{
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
        const uint16_t value = static_cast<uint16_t>(address + i);
        a.bytes[3 + 2 * i] = static_cast<uint8_t>(value >> 8);
        a.bytes[4 + 2 * i] = static_cast<uint8_t>(value);
    }
    const int32_t n = 3 + 2 * quantity;
    const uint16_t crc = BitwiseCrc(a.bytes, n);
    a.bytes[n] = static_cast<uint8_t>(crc & 0xFF);
    a.bytes[n + 1] = static_cast<uint8_t>(crc >> 8);
    a.length = n + 2;
}

MemoryPort* MemoryPort::From(PortObject* port)
{
    MemoryPort* self = nullptr;
    std::memcpy(&self, port->HostPrivate0, sizeof(self));
    return self;
}

int32_t MBRTU_CALL MemoryPort::PreExchangeOp(PortObject*, int32_t)
{
    return 1;
}

int32_t MBRTU_CALL MemoryPort::SetExchangeOp(PortObject*, int32_t)
{
    return 1;
}

int32_t MBRTU_CALL MemoryPort::WriteOp(PortObject* port, ConnSection*, const uint8_t* bytes, int32_t length)
{
    MemoryPort* self = From(port);
    ++self->writes;
    self->pending_ = nullptr;
    self->served_ = 0;
    for (int i = 0; i < self->answerCount_ && length >= 6; ++i) {
        if (std::memcmp(self->answers_[i].request, bytes, 6) == 0) {
            self->pending_ = &self->answers_[i];
            break;
        }
    }
    if (self->pending_ == nullptr) {
        ++self->unanswered;
    }
    return length;
}

int32_t MBRTU_CALL MemoryPort::ReadOp(PortObject* port, ConnSection*, uint8_t* bytes, int32_t length)
{
    MemoryPort* self = From(port);
    if (self->pending_ == nullptr || length <= 0) {
        return 0;
    }
    int32_t n = self->pending_->length - self->served_;
    n = n < length ? n : length;
    std::memcpy(bytes, self->pending_->bytes + self->served_, static_cast<size_t>(n));
    self->served_ += n;
    return n;
}

void InitRecord(DriverRecord* record, MemoryPort* port, const char* protocol, uint32_t baud)
{
    std::memset(record, 0, sizeof(*record));
    for (size_t i = 0; protocol[i] != '\0' && i < PROTOCOL_NAME_UNITS - 1; ++i) {
        record->ProtocolName[i] = static_cast<unsigned char>(protocol[i]);
    }
    record->DefaultStation = 1;
    record->Conn.Handle = -1;
    record->Conn.BaudRate = baud;
    record->RetryCount = 3;
    record->RetryDelayMs = 100;
    record->TableSize = ENTRY_TABLE_FULL_SIZE;
    if (port != nullptr) {
        port->AttachTo(record);
    }
    PLC_Init(record, 0);
}

} // namespace bench
