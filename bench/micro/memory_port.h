// A host port held in memory: a station that answers every read-registers
// request at once, from answers prepared before the clock runs. Nothing here
// allocates or waits once the answers are prepared.
#ifndef MBRTU_BENCH_MEMORY_PORT_H
#define MBRTU_BENCH_MEMORY_PORT_H

#include "mbrtu/host_abi.h"
#include "support/port_shell.h"

#include <cstdint>

namespace bench {

class MemoryPort : public test::PortShell<MemoryPort> {
public:
    MemoryPort() : PortShell(-1) { }

    // The handle the driver purges and discards input on (-1 unless set).
    void SetHandle(int32_t handle) { Object()->Handle = handle; }
    // Prepares the answer to function 03 at station, address, quantity.
    void PrepareHoldingRead(uint8_t station, uint16_t address, uint16_t quantity);

    uint32_t writes = 0;
    uint32_t unanswered = 0; // requests without a prepared answer

private:
    friend class test::PortShell<MemoryPort>;
    static constexpr int kMaxAnswers = 8;
    static constexpr int kMaxFrame = 264;
    struct Answer {
        uint8_t request[6];
        uint8_t bytes[kMaxFrame];
        int32_t length;
    };

    int32_t PreExchange(int32_t) { return 1; }
    int32_t SetExchange(int32_t) { return 1; }
    int32_t Read(ConnSection* conn, uint8_t* bytes, int32_t length);
    int32_t Write(ConnSection* conn, const uint8_t* bytes, int32_t length);

    Answer answers_[kMaxAnswers];
    int answerCount_ = 0;
    const Answer* pending_ = nullptr;
    int32_t served_ = 0;
};

// A generic record on `port`, initialised through PLC_Init.
void InitRecord(DriverRecord* record, MemoryPort* port, const char* protocol, uint32_t baud);

} // namespace bench

#endif
