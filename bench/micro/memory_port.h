// A host port held in memory: a station that answers every read-registers
// request at once, from answers prepared before the clock runs. Nothing here
// allocates or waits once the answers are prepared.
#ifndef MBRTU_BENCH_MEMORY_PORT_H
#define MBRTU_BENCH_MEMORY_PORT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

namespace bench {

class MemoryPort {
public:
    MemoryPort();
    MemoryPort(const MemoryPort&) = delete;
    MemoryPort& operator=(const MemoryPort&) = delete;

    void AttachTo(DriverRecord* record);
    // The handle the driver purges and discards input on (-1 unless set).
    void SetHandle(int32_t handle) { object_.Handle = handle; }
    // Prepares the answer to function 03 at station, address, quantity.
    void PrepareHoldingRead(uint8_t station, uint16_t address, uint16_t quantity);

    uint32_t writes = 0;
    uint32_t unanswered = 0; // requests without a prepared answer

private:
    static constexpr int kMaxAnswers = 8;
    static constexpr int kMaxFrame = 264;
    struct Answer {
        uint8_t request[6];
        uint8_t bytes[kMaxFrame];
        int32_t length;
    };

    static MemoryPort* From(PortObject* port);
    static int32_t MBRTU_CALL PreExchangeOp(PortObject* port, int32_t zero);
    static int32_t MBRTU_CALL SetExchangeOp(PortObject* port, int32_t flag);
    static int32_t MBRTU_CALL ReadOp(PortObject* port, ConnSection* conn, uint8_t* bytes, int32_t length);
    static int32_t MBRTU_CALL WriteOp(PortObject* port, ConnSection* conn, const uint8_t* bytes, int32_t length);

    PortObject object_;
    Answer answers_[kMaxAnswers];
    int answerCount_ = 0;
    const Answer* pending_ = nullptr;
    int32_t served_ = 0;
};

// CRC-16/MODBUS bit by bit, apart from the driver's tables.
uint16_t BitwiseCrc(const uint8_t* bytes, int32_t length);

// A generic record on `port`, initialised through PLC_Init.
void InitRecord(DriverRecord* record, MemoryPort* port, const char* protocol, uint32_t baud);

} // namespace bench

#endif
