// The fake platform backend for unit tests: a virtual millisecond clock that
// Sleep advances, and records of every sleep, purge, input discard, comm-state
// call and debugger line. Sockets go to the real POSIX calls unless a test
// scripts the select result. Tests call Reset() first; nothing here sleeps for real.
#ifndef MBRTU_SUPPORT_FAKE_PLATFORM_H
#define MBRTU_SUPPORT_FAKE_PLATFORM_H

#include "platform/platform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::fake {

struct Purge {
    int32_t handle;
    uint32_t flags;
    uint32_t tick; // the virtual clock when the purge came, to order it among the sleeps
};

// A DiscardInput: the engine's way to empty the line, serial or socket alike.
struct Discard {
    int32_t handle;
    uint32_t tick;
};

struct CommStateCall {
    enum Kind {
        Get,
        Set
    } kind;
    int32_t handle;
    uint32_t baudRate; // what Set applied, or what Get reported
};

struct SelectCall {
    int32_t sock;
    int32_t seconds;
    int32_t microseconds;
};

struct State {
    uint32_t tick = 0;
    std::vector<uint32_t> sleeps;
    std::vector<Purge> purges;
    std::vector<Discard> discards;
    // Called at every DiscardInput, after it is recorded: a test's line drops
    // what it holds, and says how many bytes that was (DiscardInput's result).
    std::function<int32_t(int32_t handle)> onDiscard;
    // Called at every PendingInput: what the test's line holds (0 without one).
    std::function<int32_t(int32_t handle)> onPending;
    std::vector<CommStateCall> commStateCalls;
    std::vector<std::u16string> debugLines;
    int localeCalls = 0;

    bool getCommStateFails = false;
    uint32_t reportedBaudRate = 9600; // what GetCommState reports

    std::vector<SelectCall> selectCalls;
    std::optional<int32_t> selectResult; // set: select returns this without waiting
    bool getSocketErrorFails = false;    // getsockopt(SO_ERROR) itself fails
    std::optional<int32_t> errnoValue;   // set: LastErrno returns this

    // Every call of the tick advances it by this much first (0: a still clock).
    uint32_t tickStepPerCall = 0;
};

State& Get();
void Reset();

} // namespace platform::fake

#endif
