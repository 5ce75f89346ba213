// The byte moves behind the port's Read and Write, one file per OS. Both take
// the handle the driver passed (a descriptor on POSIX; on Windows a serial
// HANDLE or, with `socket`, a Winsock socket) and never more than timeoutMs
// from the call's start. On POSIX a device's descriptor must not block (OpenSerial
// opens it non-blocking and raw); a socket may, it is asked not to.
#pragma once

#include <chrono>
#include <cstdint>

namespace mbhost {

// Waits until `length` bytes arrived or the time ran out; the count received.
// `broken` tells an end of stream or a line error from silence.
int32_t ReadBytes(int handle, bool socket, uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken);
// Sends all `length` bytes or returns the count it managed; `broken` tells a
// line error (a peer gone, a device unplugged) from a line that stays busy.
int32_t WriteBytes(int handle, bool socket, const uint8_t* bytes, int32_t length, int32_t timeoutMs, bool& broken);

// What a socket holds already, copied and left to be read; 0 at once for a
// device (which has no such look) or a socket with nothing waiting.
int32_t PeekBytes(int handle, bool socket, uint8_t* bytes, int32_t length);

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline DeadlineIn(int32_t ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

inline int RemainingMs(Deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace mbhost
