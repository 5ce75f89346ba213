/*
 * Tells when the module containing a given address was linked, from the time stamp in the PE
 * header of its loaded image; an empty string means none was found.
 */
#include "os/build_id.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

namespace mbhost {

std::string ModuleBuild(const void* address)
{
    HMODULE module = nullptr;
    // The reference count stays as it was, so no FreeLibrary has to follow.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return {};
    }
    // The module handle is the address the image is loaded at.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    std::time_t linked = static_cast<std::time_t>(nt->FileHeader.TimeDateStamp);
    std::tm utc{};
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE || linked == 0 ||
        gmtime_s(&utc, &linked) != 0) {
        return {};
    }
    char text[48];
    std::strftime(text, sizeof text, "linked %Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

} // namespace mbhost
