// A host port of the bench on a serial device that waits before every read,
// as libmodbus does: poll() for the first byte of a Read up to the answer
// timeout, for each further byte up to the byte timeout, then read() what has
// come. Its system calls per transaction are comparable with libmodbus's
// select-then-read; mbhost's own port reads first and polls only when the
// line would block.
#ifndef MBRTU_BENCH_POLL_PORT_H
#define MBRTU_BENCH_POLL_PORT_H

#include <mbrtu/host_abi.h>

#include <cstdint>

namespace bench {

class PollPort {
public:
    PollPort(int fd, int32_t answerTimeoutMs, int32_t byteTimeoutMs);
    PollPort(const PollPort&) = delete;
    PollPort& operator=(const PollPort&) = delete;

    PortObject* Object() { return &object_; }

private:
    static PollPort* From(PortObject* port);
    static int32_t MBRTU_CALL PreExchangeOp(PortObject* port, int32_t zero);
    static int32_t MBRTU_CALL SetExchangeOp(PortObject* port, int32_t flag);
    static int32_t MBRTU_CALL ReadOp(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length);
    static int32_t MBRTU_CALL WriteOp(PortObject* port, ConnSection* conn, const uint8_t* bytes, int32_t length);

    PortObject object_;
    int fd_;
    int32_t answerTimeoutMs_;
    int32_t byteTimeoutMs_;
};

} // namespace bench

#endif
