/*
 * Stands in for the platform layer in tests: calls are logged in one shared State, and a test sets
 * there what they return. Time is a plain counter that moves when code sleeps, when a configured
 * step is added per clock query, or when a test changes it. Socket calls go on to the real
 * backend, except where a test has set a result for select, the socket error or errno. Since the
 * State outlives a single test, Reset must run between tests that rely on defaults.
 */
#include "support/fake_platform/fake_platform.h"

#include "platform/socket_real.h"

namespace platform {

namespace fake {

State& Get()
{
    static State state;
    return state;
}

// Clears logs, hooks and the clock in place, so references from Get stay valid.
void Reset()
{
    Get() = State{};
}

} // namespace fake

void Sleep(uint32_t ms)
{
    // What the real backends sleep.
    fake::Get().sleeps.push_back(SleepLength(ms));
    // Advances the clock without waiting, so timeouts pass at once.
    fake::Get().tick += SleepLength(ms);
}

uint32_t GetTickCount()
{
    fake::State& s = fake::Get();
    // The step comes first: from 500 with step 10, the first call returns 510.
    s.tick += s.tickStepPerCall;
    return s.tick;
}

int32_t PurgeComm(int32_t handle, uint32_t flags)
{
    fake::Get().purges.push_back({handle, flags, fake::Get().tick});
    return 1;
}

int32_t DiscardInput(int32_t handle)
{
    fake::State& s = fake::Get();
    // Logged before the hook runs, with the tick at entry.
    s.discards.push_back({handle, s.tick});
    return s.onDiscard ? s.onDiscard(handle) : 0;
}

int32_t PendingInput(int32_t handle)
{
    fake::State& s = fake::Get();
    return s.onPending ? s.onPending(handle) : 0;
}

int32_t GetCommState(int32_t handle, Dcb* dcb)
{
    fake::State& s = fake::Get();
    // Failing calls are logged too.
    s.commStateCalls.push_back({fake::CommStateCall::Get, handle, s.reportedBaudRate});
    if (s.getCommStateFails || dcb == nullptr) {
        return 0;
    }
    dcb->DCBlength = sizeof(Dcb);
    dcb->BaudRate = s.reportedBaudRate;
    return 1;
}

int32_t SetCommState(int32_t handle, const Dcb* dcb)
{
    // A null dcb is logged as baud rate 0. The rate GetCommState reports does not change.
    fake::Get().commStateCalls.push_back({fake::CommStateCall::Set, handle, dcb != nullptr ? dcb->BaudRate : 0});
    return 1;
}

void OutputDebugStringW(const char16_t* text)
{
    fake::Get().debugLines.emplace_back(text != nullptr ? text : u"");
}

void SetLocaleC()
{
    ++fake::Get().localeCalls;
}

int32_t SocketTcp()
{
    return real::SocketTcp();
}
int32_t SetNonBlocking(int32_t sock, bool nonBlocking)
{
    return real::SetNonBlocking(sock, nonBlocking);
}
int32_t Connect(int32_t sock, const SockAddrIn* peer, int32_t length)
{
    return real::Connect(sock, peer, length);
}

int32_t SelectWritable(int32_t sock, int32_t seconds, int32_t microseconds)
{
    fake::State& s = fake::Get();
    // Logged whether the result is preset or real.
    s.selectCalls.push_back({sock, seconds, microseconds});
    if (s.selectResult) {
        return *s.selectResult;
    }
    return real::SelectWritable(sock, seconds, microseconds);
}

int32_t GetSocketError(int32_t sock, int32_t* error)
{
    if (fake::Get().getSocketErrorFails) {
        return -1; // as getsockopt itself failing: *error is left as it was
    }
    return real::GetSocketError(sock, error);
}
int32_t CloseSocket(int32_t sock)
{
    return real::CloseSocket(sock);
}
int32_t SetKeepAlive(int32_t sock)
{
    return real::SetKeepAlive(sock);
}
uint16_t Htons(uint16_t value)
{
    return real::Htons(value);
}
uint16_t AddressFamilyInet()
{
    return real::AddressFamilyInet();
}

int32_t LastErrno()
{
    const fake::State& s = fake::Get();
    return s.errnoValue ? *s.errnoValue : real::LastErrno();
}

} // namespace platform
