// Win32 debugger output and locale: UTF-16 text goes to the system as it is
// (wchar_t is 16 bits on Windows).
#include "platform/win32/windows_api.h"

#include <clocale>
#include <cwchar>

namespace platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

void OutputDebugStringW(const char16_t* text)
{
    if (text == nullptr) {
        return;
    }
    ::OutputDebugStringW(reinterpret_cast<const wchar_t*>(text));
}

void SetLocaleC()
{
    ::_wsetlocale(LC_ALL, L"C");
}

} // namespace platform
