#include "support/scripted_port.h"

#include "support/answers.h"
#include "support/fake_platform/fake_platform.h"

#include <climits>
#include <cstring>

namespace fuzz {

namespace {

constexpr uint8_t kScribble = 0xEE;
constexpr uint32_t kOverlongData = 20; // ten registers more than asked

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
    LateAnswer, // the answer to the previous request, then this one's
    Overlong,   // a read answer with ten registers more than asked, its count byte and CRC to match
    kAnswerModes
};

PortLog& ProcessLog()
{
    static PortLog log;
    return log;
}

} // namespace

size_t PortLog::Keep(const uint8_t* bytes, int32_t length)
{
    const size_t at = written_.size();
    if (length > 0) {
        written_.insert(written_.end(), bytes, bytes + length);
    }
    return at;
}

// The host's private bytes hold a pattern.
ScriptedPort::ScriptedPort(FuzzInput& script, const PortShape& shape)
    : PortShell(shape.handle, shape.kind, 0x5C), log(ProcessLog()), shape_(shape), script_(script)
{
    PortObject* object = Object();
    object->PreExchange = shape.preExchange ? object->PreExchange : nullptr;
    object->SetExchange = shape.setExchange ? object->SetExchange : nullptr;
    object->Read = shape.read ? object->Read : nullptr;
    object->Write = shape.write ? object->Write : nullptr;
    log.Clear();
}

void ScriptedPort::NewCall()
{
    log.Clear();
    writes_ = 0;
    reads_ = 0;
}

// Discarding the port's input empties what the line holds.
void ScriptedPort::ClearLineAfterPurge()
{
    const size_t discards = platform::fake::Get().discards.size();
    if (discards != discardsSeen_) {
        discardsSeen_ = discards;
        line_.Clear();
    }
}

void ScriptedPort::PutRaw(size_t n)
{
    for (size_t i = 0; i < n && !script_.Empty(); ++i) {
        line_.Push(script_.Byte());
    }
}

void ScriptedPort::StationAnswers(const uint8_t* request, size_t size)
{
    const auto fill = [this] { return script_.Byte(); };
    GoodAnswer(request, size, fill, answer_);
    FrameBytes& answer = answer_;
    const uint8_t mode = static_cast<uint8_t>(script_.Byte(Good) % kAnswerModes);
    switch (mode) {
    case Good:
        line_.Push(answer);
        break;
    case Silent:
        break;
    case DamagedCrc:
        if (!answer.Empty()) {
            answer[script_.Byte() % answer.Size()] ^= static_cast<uint8_t>(script_.Byte() | 1);
        }
        line_.Push(answer);
        break;
    case AlteredField:
        if (answer.Size() > 2) {
            answer.Resize(answer.Size() - 2);
            answer[script_.Byte() % answer.Size()] ^= static_cast<uint8_t>(script_.Byte() | 1);
            answer.AppendCrc();
        }
        line_.Push(answer);
        break;
    case Truncated:
        if (!answer.Empty()) {
            answer.Resize(script_.Byte() % answer.Size());
        }
        line_.Push(answer);
        break;
    case NoiseFirst:
        PutRaw(script_.Byte() % 16);
        line_.Push(answer);
        break;
    case TrailingGarbage:
        line_.Push(answer);
        PutRaw(script_.Byte() % 16);
        break;
    case Exception:
        answer.Clear();
        if (size >= 2) {
            answer.Push(request[0]);
            answer.Push(static_cast<uint8_t>(request[1] | 0x80));
            answer.Push(script_.Byte());
            answer.AppendCrc();
        }
        line_.Push(answer);
        break;
    case Raw:
        PutRaw(script_.Byte());
        break;
    case LateAnswer:
        line_.Push(previousAnswer_);
        line_.Push(answer);
        break;
    case Overlong:
        if (size >= 2 && request[1] >= 0x01 && request[1] <= 0x04) {
            GoodAnswer(request, size, fill, answer, kOverlongData);
        }
        line_.Push(answer);
        break;
    }
    previousAnswer_ = answer;
}

int32_t ScriptedPort::PreExchange(int32_t zero)
{
    log.ops.push_back({PortOp::PreExchange, zero, 0, false, false, 0});
    return 0;
}

int32_t ScriptedPort::SetExchange(int32_t flag)
{
    log.ops.push_back({PortOp::SetExchange, flag, 0, false, false, 0});
    return 0;
}

int32_t ScriptedPort::Read(ConnSection* conn, uint8_t* bytes, int32_t length)
{
    ClearLineAfterPurge();
    PortOp op{PortOp::Read, length, 0, IsRecordConn(conn), conn == nullptr, 0};
    if (length > 0) {
        std::memset(bytes, kScribble, static_cast<size_t>(length));
    }
    const size_t asked = static_cast<size_t>(length > 0 ? length : 0);
    const size_t available = line_.Size() < asked ? line_.Size() : asked;
    size_t deliver = available;
    const uint8_t choice = ++reads_ <= kReadsPerCall ? script_.Byte() : 6;
    switch (choice % 8) {
    case 5: // fewer bytes than the line holds
        deliver = available == 0 ? 0 : script_.Byte() % available;
        break;
    case 6: // the port's timeout, whatever the line holds
        deliver = 0;
        break;
    case 7: // a port error
        op.result = script_.Byte() % 2 == 0 ? -1 : INT32_MIN;
        log.ops.push_back(op);
        return op.result;
    default:
        break;
    }
    for (size_t i = 0; i < deliver; ++i) {
        bytes[i] = line_.Pop();
    }
    op.result = static_cast<int32_t>(deliver);
    log.ops.push_back(op);
    return op.result;
}

int32_t ScriptedPort::Write(ConnSection* conn, const uint8_t* bytes, int32_t length)
{
    ClearLineAfterPurge();
    PortOp op{PortOp::Write, length, length, IsRecordConn(conn), conn == nullptr, log.Keep(bytes, length)};
    const uint8_t choice = ++writes_ <= kWritesPerCall ? script_.Byte() : 7;
    switch (choice % 8) {
    case 5:
        op.result = length > 0 ? static_cast<int32_t>(script_.Byte() % length) : 0;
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
    log.ops.push_back(op);
    if (op.result == length) {
        StationAnswers(log.BytesOf(op), length > 0 ? static_cast<size_t>(length) : 0);
    }
    return op.result;
}

} // namespace fuzz
