#include "support/scripted_port.h"

#include "support/fake_platform/fake_platform.h"
#include "support/answers.h"

#include <cstring>

namespace fuzz {

namespace {

constexpr uint8_t kScribble = 0xEE;

// What the station does with a request it received whole.
enum AnswerMode : uint8_t {
    Good,
    Silent,
    DamagedCrc,   // one byte flipped, the CRC left as it was
    AlteredField, // one byte changed and the CRC made right: wrong station, function, count or echo
    Truncated,
    NoiseFirst,
    TrailingGarbage,
    Exception,
    Raw,
    LateAnswer,   // the answer to the previous request, then this one's
    kAnswerModes
};

} // namespace

ScriptedPort::ScriptedPort(FuzzInput& script) : script_(script)
{
    std::memset(&object_, 0x5C, sizeof(object_)); // the host's private bytes: a pattern
    object_.Kind = PORT_KIND_HOST_LINK;
    object_.Handle = -1;
    object_.PreExchange = PreExchangeOp;
    object_.SetExchange = SetExchangeOp;
    object_.Read = ReadOp;
    object_.Write = WriteOp;
    object_.TcpBlock = nullptr;
    ScriptedPort* self = this;
    std::memcpy(object_.HostPrivate0, &self, sizeof(self));
}

ScriptedPort* ScriptedPort::From(PortObject* port)
{
    ScriptedPort* self = nullptr;
    std::memcpy(&self, port->HostPrivate0, sizeof(self));
    return self;
}

void ScriptedPort::AttachTo(DriverRecord* record)
{
    record_ = record;
    record->Port = &object_;
}

// Discarding the port's input empties what the line holds.
void ScriptedPort::ClearLineAfterPurge()
{
    const size_t discards = platform::fake::Get().discards.size();
    if (discards != discardsSeen_) {
        discardsSeen_ = discards;
        line_.clear();
    }
}

void ScriptedPort::PutOnLine(const test::Bytes& bytes)
{
    line_.insert(line_.end(), bytes.begin(), bytes.end());
}

void ScriptedPort::PutRaw(size_t n)
{
    for (size_t i = 0; i < n && !script_.Empty(); ++i) {
        line_.push_back(script_.Byte());
    }
}

void ScriptedPort::StationAnswers(const test::Bytes& request)
{
    test::Bytes answer = GoodAnswer(request, [this] { return script_.Byte(); });
    const uint8_t mode = static_cast<uint8_t>(script_.Byte(Good) % kAnswerModes);
    switch (mode) {
    case Good:
        PutOnLine(answer);
        break;
    case Silent:
        break;
    case DamagedCrc:
        if (!answer.empty()) {
            answer[script_.Byte() % answer.size()] ^= static_cast<uint8_t>(script_.Byte() | 1);
        }
        PutOnLine(answer);
        break;
    case AlteredField:
        if (answer.size() > 2) {
            answer.resize(answer.size() - 2);
            answer[script_.Byte() % answer.size()] ^= static_cast<uint8_t>(script_.Byte() | 1);
            answer = test::WithCrc(answer);
        }
        PutOnLine(answer);
        break;
    case Truncated:
        if (!answer.empty()) {
            answer.resize(script_.Byte() % answer.size());
        }
        PutOnLine(answer);
        break;
    case NoiseFirst:
        PutRaw(script_.Byte() % 16);
        PutOnLine(answer);
        break;
    case TrailingGarbage:
        PutOnLine(answer);
        PutRaw(script_.Byte() % 16);
        break;
    case Exception:
        PutOnLine(test::WithCrc({request[0], static_cast<uint8_t>(request[1] | 0x80), script_.Byte()}));
        break;
    case Raw:
        PutRaw(script_.Byte());
        break;
    case LateAnswer:
        PutOnLine(previousAnswer_);
        PutOnLine(answer);
        break;
    }
    previousAnswer_ = answer;
}

int32_t MBRTU_CALL ScriptedPort::PreExchangeOp(PortObject* port, int32_t zero)
{
    From(port)->ops.push_back({PortOp::PreExchange, zero, 0, false, false, {}});
    return 0;
}

int32_t MBRTU_CALL ScriptedPort::SetExchangeOp(PortObject* port, int32_t flag)
{
    From(port)->ops.push_back({PortOp::SetExchange, flag, 0, false, false, {}});
    return 0;
}

int32_t MBRTU_CALL ScriptedPort::ReadOp(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length)
{
    ScriptedPort* self = From(port);
    self->ClearLineAfterPurge();
    PortOp op{PortOp::Read, length, 0, self->record_ != nullptr && conn == &self->record_->Conn, conn == nullptr, {}};
    if (length > 0) {
        std::memset(bytes, kScribble, static_cast<size_t>(length));
    }
    const size_t available = self->line_.size() < static_cast<size_t>(length > 0 ? length : 0)
                                 ? self->line_.size()
                                 : static_cast<size_t>(length > 0 ? length : 0);
    size_t deliver = available;
    switch (self->script_.Byte() % 8) {
    case 5: // fewer bytes than the line holds
        deliver = available == 0 ? 0 : self->script_.Byte() % available;
        break;
    case 6: // the port's timeout, whatever the line holds
        deliver = 0;
        break;
    case 7: // a port error
        op.result = self->script_.Byte() % 2 == 0 ? -1 : INT32_MIN;
        self->ops.push_back(op);
        return op.result;
    default:
        break;
    }
    for (size_t i = 0; i < deliver; ++i) {
        bytes[i] = self->line_.front();
        self->line_.pop_front();
    }
    op.result = static_cast<int32_t>(deliver);
    self->ops.push_back(op);
    return op.result;
}

int32_t MBRTU_CALL ScriptedPort::WriteOp(PortObject* port, ConnSection* conn, const uint8_t* bytes, int32_t length)
{
    ScriptedPort* self = From(port);
    self->ClearLineAfterPurge();
    PortOp op{PortOp::Write, length, length, self->record_ != nullptr && conn == &self->record_->Conn,
              conn == nullptr, test::Bytes(bytes, bytes + (length > 0 ? length : 0))};
    switch (self->script_.Byte() % 8) {
    case 5:
        op.result = length > 0 ? static_cast<int32_t>(self->script_.Byte() % length) : 0;
        break;
    case 6:
        op.result = 0;
        break;
    case 7:
        op.result = -1;
        break;
    default:
        break;
    }
    self->ops.push_back(op);
    if (op.result == length) {
        self->StationAnswers(op.bytes);
    }
    return op.result;
}

} // namespace fuzz
