// Invariants of one read/write call, judged from what the port saw.
#ifndef MBRTU_FUZZ_SUPPORT_CALL_CHECKS_H
#define MBRTU_FUZZ_SUPPORT_CALL_CHECKS_H

#include "support/scripted_port.h"

#include <cstdint>

namespace fuzz {

enum class Expect {
    NoPortOperation, // a refusal, or a register answered from memory
    UserCommand,     // the "UDC" write: one Write and its Reads, outside any bracket
    Bracketed,       // nothing, or PreExchange and one bracket with every frame inside it
};

// Aborts on the first broken invariant. `station` is the byte every frame
// sent must begin with. A port the host left without some of its
// operations holds the driver only to what it can still keep: brackets that
// open and close in turn, never nested, and every frame inside one.
void CheckPortOps(const PortLog& log, const PortShape& shape, Expect expect, uint8_t station);

} // namespace fuzz

#endif
