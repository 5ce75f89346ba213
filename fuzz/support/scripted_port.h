// A host port whose line and whose own behaviour are read from the fuzz input.
//
// The line: after every complete Write the input chooses what the station puts
// on it (a good answer, silence, a damaged, truncated, foreign, exception or
// late answer, noise, raw bytes). Discarding the port's input (the drain
// before a send, a purge) clears the line.
// The port: every Read may deliver what the line holds, fewer bytes, nothing,
// or an error; every Write may fall short. Each Read first scribbles over the
// whole length the driver asked for, as a port may, so a buffer smaller than
// its claimed length shows. With the input used up the port and the station
// behave well.
//
// Every operation is logged for the invariants of the call.
#ifndef MBRTU_FUZZ_SUPPORT_SCRIPTED_PORT_H
#define MBRTU_FUZZ_SUPPORT_SCRIPTED_PORT_H

#include "mbrtu/host_abi.h"
#include "support/fake_port.h"
#include "support/fuzz_input.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace fuzz {

struct PortOp {
    enum Kind { PreExchange, SetExchange, Read, Write } kind;
    int32_t arg;    // flag, or length asked / offered
    int32_t result;
    bool connIsRecord;
    bool connIsNull;
    test::Bytes bytes; // what a Write offered
};

class ScriptedPort {
public:
    explicit ScriptedPort(FuzzInput& script);
    ScriptedPort(const ScriptedPort&) = delete;
    ScriptedPort& operator=(const ScriptedPort&) = delete;

    PortObject* Object() { return &object_; }
    void AttachTo(DriverRecord* record);

    std::vector<PortOp> ops; // cleared by the caller between calls

private:
    static ScriptedPort* From(PortObject* port);
    static int32_t MBRTU_CALL PreExchangeOp(PortObject* port, int32_t zero);
    static int32_t MBRTU_CALL SetExchangeOp(PortObject* port, int32_t flag);
    static int32_t MBRTU_CALL ReadOp(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length);
    static int32_t MBRTU_CALL WriteOp(PortObject* port, ConnSection* conn, const uint8_t* bytes, int32_t length);

    void ClearLineAfterPurge();
    void StationAnswers(const test::Bytes& request);
    void PutOnLine(const test::Bytes& bytes);
    void PutRaw(size_t n);

    PortObject object_;
    DriverRecord* record_ = nullptr;
    FuzzInput& script_;
    std::deque<uint8_t> line_;
    test::Bytes previousAnswer_;
    size_t discardsSeen_ = 0;
};

} // namespace fuzz

#endif
