/*
 * Reads the program's GNU build ID from its own loaded image for the version text. VersionText has
 * dl_iterate_phdr call FindBuildId, which appends the ID as hex to the string passed through data.
 */
#include "build_id.h"

#include <elf.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace mbsim {
namespace {

// The notes of the program itself, the first object the loader lists.
int FindBuildId(dl_phdr_info* info, size_t, void* data)
{
    std::string& id = *static_cast<std::string*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        // Segment addresses are relative to where the object was loaded, so the load address is
        // added.
        const char* note = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
        const char* end = note + ph.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) head;
            std::memcpy(&head, note, sizeof head);
            const char* name = note + sizeof head;
            // Names and descriptions are padded to 4 bytes: a name of 5 takes 8.
            const char* desc = name + ((head.n_namesz + 3) & ~3u);
            if (head.n_type == NT_GNU_BUILD_ID && head.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                desc + head.n_descsz <= end) {
                char hex[3];
                for (size_t k = 0; k < head.n_descsz; ++k) {
                    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(desc[k]));
                    id += hex;
                }
                // A non-zero result stops dl_iterate_phdr, so libraries are not searched.
                return 1;
            }
            note = desc + ((head.n_descsz + 3) & ~3u);
        }
    }
    return 1; // only the first object is the program
}

} // namespace

std::string VersionText()
{
    std::string id;
    dl_iterate_phdr(FindBuildId, &id);
    return std::string("mbsim ") + MBSIM_VERSION + (id.empty() ? "" : " (build-id " + id + ")");
}

} // namespace mbsim
