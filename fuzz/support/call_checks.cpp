#include "support/call_checks.h"

#include "support/check.h"
#include "support/frame_bytes.h"

#include <vector>

namespace fuzz {

namespace {

constexpr int32_t kFrameBufferBytes = 264;

// Every frame sent has room in a frame buffer, begins with the station and
// carries a correct CRC (checked here bit by bit, not with the driver's tables).
void CheckFrame(const PortLog& log, const PortOp& op, uint8_t station)
{
    FUZZ_CHECK(op.arg >= 4 && op.arg <= kFrameBufferBytes);
    const uint8_t* bytes = log.BytesOf(op);
    FUZZ_CHECK(bytes[0] == station);
    FUZZ_CHECK(EndsWithCrc(bytes, static_cast<size_t>(op.arg)));
}

// The driver reads before it has sent only to hear what a station owes
// (what the line holds then, or while a full ledger sends nothing), never
// asks for more than a frame buffer holds, and sends nothing more once a
// Write fell short.
void CheckSequence(const PortLog& log, uint8_t station)
{
    const std::vector<PortOp>& ops = log.ops;
    for (size_t i = 0; i < ops.size(); ++i) {
        const PortOp& op = ops[i];
        if (op.kind == PortOp::Write) {
            CheckFrame(log, op, station);
            if (op.result < op.arg) {
                const bool last = i + 1 == ops.size();
                FUZZ_CHECK(last || (ops[i + 1].kind == PortOp::SetExchange && ops[i + 1].arg == 0));
            }
        } else if (op.kind == PortOp::Read) {
            FUZZ_CHECK(op.arg >= 1 && op.arg <= kFrameBufferBytes);
        }
    }
}

void CheckBracketed(const std::vector<PortOp>& ops)
{
    if (ops.empty()) {
        return;
    }
    FUZZ_CHECK(ops.size() >= 3);
    FUZZ_CHECK(ops[0].kind == PortOp::PreExchange && ops[0].arg == 0);
    FUZZ_CHECK(ops[1].kind == PortOp::SetExchange && ops[1].arg == 1);
    FUZZ_CHECK(ops.back().kind == PortOp::SetExchange && ops.back().arg == 0);
    for (size_t i = 2; i + 1 < ops.size(); ++i) {
        const PortOp& op = ops[i];
        FUZZ_CHECK(op.kind == PortOp::Read || op.kind == PortOp::Write); // one bracket, never nested
        FUZZ_CHECK(op.connIsRecord);
    }
}

// A port without some operations, or of another kind: the driver may refuse
// at any step, but PreExchange comes at most once and first, a bracket that
// opens closes before the call ends and never nests, and with SetExchange
// there every frame is inside a bracket.
void CheckBracketedLoosely(const std::vector<PortOp>& ops, const PortShape& shape)
{
    bool open = false;
    bool anyBracket = false;
    for (size_t i = 0; i < ops.size(); ++i) {
        const PortOp& op = ops[i];
        switch (op.kind) {
        case PortOp::PreExchange:
            FUZZ_CHECK(i == 0 && op.arg == 0);
            break;
        case PortOp::SetExchange:
            FUZZ_CHECK(op.arg == (open ? 0 : 1));
            FUZZ_CHECK(!anyBracket || open); // one bracket a call
            anyBracket = true;
            open = !open;
            break;
        case PortOp::Read:
        case PortOp::Write:
            FUZZ_CHECK(open || !shape.setExchange);
            FUZZ_CHECK(op.connIsRecord);
            break;
        }
    }
    FUZZ_CHECK(!open);
}

// Perhaps Reads of what the station owes; then perhaps settling reads,
// resent as any exchange is (8-byte Writes and
// their Reads, with the record's connection); then one 11-byte Write with the
// record's connection, and Reads with no connection: the read-back of its echo
// in echo mode, then a head and a rest for each frame, late ones dropped on
// the way (the station's ledger bounds how many).
void CheckUserCommand(const std::vector<PortOp>& ops)
{
    constexpr size_t kMostCommandReads = 1 + 2 * (8 + 1) + 11;
    size_t i = 0;
    // Before any send, what its station owes may be heard.
    while (i < ops.size() && ops[i].kind == PortOp::Read) {
        ++i;
    }
    while (i < ops.size() && ops[i].kind == PortOp::Write && ops[i].arg == 8) {
        FUZZ_CHECK(ops[i].connIsRecord);
        for (++i; i < ops.size() && ops[i].kind == PortOp::Read; ++i) {
            FUZZ_CHECK(ops[i].connIsRecord);
        }
    }
    if (i == ops.size()) {
        return; // the station could not be settled: nothing of the command went out
    }
    FUZZ_CHECK(ops[i].kind == PortOp::Write && ops[i].connIsRecord && ops[i].arg == 11);
    ++i;
    FUZZ_CHECK(ops.size() - i <= kMostCommandReads);
    for (; i < ops.size(); ++i) {
        FUZZ_CHECK(ops[i].kind == PortOp::Read && ops[i].connIsNull);
    }
}

} // namespace

void CheckPortOps(const PortLog& log, const PortShape& shape, Expect expect, uint8_t station)
{
    switch (expect) {
    case Expect::NoPortOperation:
        FUZZ_CHECK(log.ops.empty());
        return;
    case Expect::UserCommand:
        CheckUserCommand(log.ops);
        break;
    case Expect::Bracketed:
        if (shape.AllOperations() && shape.kind == PORT_KIND_HOST_LINK) {
            CheckBracketed(log.ops);
        } else {
            CheckBracketedLoosely(log.ops, shape);
        }
        break;
    }
    CheckSequence(log, station);
}

} // namespace fuzz
