// Load hook of the DLL: the C locale on process and thread attach, so that the
// driver's case-insensitive comparisons fold only A to Z. Detach does nothing.
#include "platform/win32/windows_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_THREAD_ATTACH) {
        platform::SetLocaleC();
    }
    return TRUE;
}
