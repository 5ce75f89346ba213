/*
 * Loads the driver DLL and accepts it only if it exports PLC_Init. The resulting object owns the
 * module handle and unloads the DLL when destroyed, so the init pointer must not be called after
 * that.
 */
#include "os/driver_library.h"

#include "os/win32/win32_text.h"

#include <windows.h>

namespace mbhost {

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string& error)
{
    // A bare name is looked up in the program's folder first, then the system's.
    HMODULE handle = LoadLibraryW(Wide(path).c_str());
    if (handle == nullptr) {
        error = "cannot load driver library '" + path + "': " + SystemMessage(GetLastError());
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(handle, "PLC_Init");
    if (symbol == nullptr) {
        error = "'" + path + "' is not a driver library: it has no PLC_Init";
        FreeLibrary(handle);
        return nullptr;
    }
    auto init = reinterpret_cast<PlcInitFn>(reinterpret_cast<void*>(symbol));
    return std::unique_ptr<DriverLibrary>(new DriverLibrary(handle, init, path));
}

DriverLibrary::~DriverLibrary()
{
    FreeLibrary(static_cast<HMODULE>(handle_));
}

std::string DefaultLibraryPath()
{
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // A result of MAX_PATH means the path was cut off; the bare name leaves the folder to the
    // loader's search.
    if (n == 0 || n == MAX_PATH) {
        return "mbrtu.dll";
    }
    std::wstring dir(self, n);
    // The + 1 keeps the separator: C:\mb\host.exe gives C:\mb\mbrtu.dll.
    return Narrow(dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"mbrtu.dll");
}

} // namespace mbhost
