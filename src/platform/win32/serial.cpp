// Win32 serial: the port handle is the host's comm HANDLE. Our Dcb has the
// system DCB's layout, so the records are copied byte for byte.
#include "platform/win32/windows_api.h"

#include <cstddef>
#include <cstring>

namespace platform {

static_assert(sizeof(DCB) == sizeof(Dcb), "Dcb mirrors the system DCB");
static_assert(offsetof(DCB, BaudRate) == offsetof(Dcb, BaudRate), "Dcb.BaudRate");
static_assert(offsetof(DCB, ByteSize) == offsetof(Dcb, ByteSize), "Dcb.ByteSize");
static_assert(offsetof(DCB, EvtChar) == offsetof(Dcb, EvtChar), "Dcb.EvtChar");

int32_t PurgeComm(int32_t handle, uint32_t flags)
{
    return ::PurgeComm(win32::ToHandle(handle), flags) ? 1 : 0;
}

int32_t GetCommState(int32_t handle, Dcb* dcb)
{
    if (dcb == nullptr) {
        return 0;
    }
    DCB state;
    std::memcpy(&state, dcb, sizeof(state));
    state.DCBlength = sizeof(state);
    if (!::GetCommState(win32::ToHandle(handle), &state)) {
        return 0;
    }
    std::memcpy(dcb, &state, sizeof(state));
    return 1;
}

int32_t SetCommState(int32_t handle, const Dcb* dcb)
{
    if (dcb == nullptr) {
        return 0;
    }
    DCB state;
    std::memcpy(&state, dcb, sizeof(state));
    state.DCBlength = sizeof(state);
    return ::SetCommState(win32::ToHandle(handle), &state) ? 1 : 0;
}

} // namespace platform
