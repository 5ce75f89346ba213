#include "support/fake_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace test {

FakePort::FakePort()
{
    std::memset(&object_, 0, sizeof(object_));
    object_.Kind = PORT_KIND_HOST_LINK;
    object_.Handle = 77;
    object_.PreExchange = PreExchangeOp;
    object_.SetExchange = SetExchangeOp;
    object_.Read = ReadOp;
    object_.Write = WriteOp;
    // The host's private bytes carry the way back to this object.
    FakePort* self = this;
    std::memcpy(object_.HostPrivate0, &self, sizeof(self));
}

FakePort* FakePort::From(PortObject* port)
{
    FakePort* self = nullptr;
    std::memcpy(&self, port->HostPrivate0, sizeof(self));
    return self;
}

void FakePort::AttachTo(DriverRecord* record)
{
    record_ = record;
    record->Port = &object_;
}

void FakePort::QueueBytes(const Bytes& bytes)
{
    if (bytes.empty()) {
        QueueResult(0);
        return;
    }
    script_.push_back({bytes, 0});
}

void FakePort::QueueResult(int32_t result)
{
    script_.push_back({{}, result});
}

void FakePort::QueueFrame(const Bytes& withoutCrc)
{
    QueueBytes(WithCrc(withoutCrc));
}

std::vector<Bytes> FakePort::Writes() const
{
    std::vector<Bytes> out;
    for (const PortEvent& e : events) {
        if (e.kind == PortEvent::Write) {
            out.push_back(e.bytes);
        }
    }
    return out;
}

int FakePort::Count(PortEvent::Kind kind) const
{
    int n = 0;
    for (const PortEvent& e : events) {
        n += e.kind == kind ? 1 : 0;
    }
    return n;
}

std::vector<int32_t> FakePort::BracketFlags() const
{
    std::vector<int32_t> out;
    for (const PortEvent& e : events) {
        if (e.kind == PortEvent::SetExchange) {
            out.push_back(e.arg);
        }
    }
    return out;
}

int32_t MBRTU_CALL FakePort::PreExchangeOp(PortObject* port, int32_t zero)
{
    From(port)->events.push_back({PortEvent::PreExchange, zero, 0, false, false, {}});
    return 0;
}

int32_t MBRTU_CALL FakePort::SetExchangeOp(PortObject* port, int32_t flag)
{
    From(port)->events.push_back({PortEvent::SetExchange, flag, 0, false, false, {}});
    return 0;
}

int32_t MBRTU_CALL FakePort::ReadOp(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length)
{
    FakePort* self = From(port);
    PortEvent e{PortEvent::Read, length, 0, self->record_ != nullptr && conn == &self->record_->Conn,
                conn == nullptr, {}};
    if (!self->script_.empty()) {
        Step& step = self->script_.front();
        if (step.bytes.empty()) {
            e.result = step.result;
            self->script_.pop_front();
        } else {
            const size_t n = length <= 0 ? 0 : std::min(static_cast<size_t>(length), step.bytes.size());
            std::memcpy(bytes, step.bytes.data(), n);
            e.bytes.assign(step.bytes.begin(), step.bytes.begin() + static_cast<long>(n));
            step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<long>(n));
            e.result = static_cast<int32_t>(n);
            if (step.bytes.empty()) {
                self->script_.pop_front();
            }
        }
    }
    self->events.push_back(e);
    return e.result;
}

int32_t MBRTU_CALL FakePort::WriteOp(PortObject* port, ConnSection* conn, const uint8_t* bytes, int32_t length)
{
    FakePort* self = From(port);
    int32_t accepted = length;
    if (self->writeLimit >= 0 && accepted > self->writeLimit) {
        accepted = self->writeLimit;
    }
    Bytes written(bytes, bytes + (length > 0 ? length : 0));
    self->events.push_back({PortEvent::Write, length, accepted,
                            self->record_ != nullptr && conn == &self->record_->Conn, conn == nullptr, written});
    if (accepted == length && self->onWrite) {
        self->onWrite(*self, written);
    }
    return accepted;
}

uint16_t ReferenceCrc(const Bytes& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

Bytes WithCrc(Bytes frame)
{
    const uint16_t crc = ReferenceCrc(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

std::string Hex(const Bytes& bytes)
{
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof(buf), i == 0 ? "%02X" : " %02X", bytes[i]);
        out += buf;
    }
    return out;
}

} // namespace test
