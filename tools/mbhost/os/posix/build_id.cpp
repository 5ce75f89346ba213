#include "os/build_id.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <link.h>

namespace mbhost {
namespace {

struct Search {
    uintptr_t address;
    std::string id;
};

bool Holds(const dl_phdr_info& info, uintptr_t address)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info.dlpi_phdr[i];
        uintptr_t start = info.dlpi_addr + ph.p_vaddr;
        if (ph.p_type == PT_LOAD && address >= start && address - start < ph.p_memsz) {
            return true;
        }
    }
    return false;
}

std::string BuildIdNote(const dl_phdr_info& info)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info.dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) {
            continue;
        }
        const char* note = reinterpret_cast<const char*>(info.dlpi_addr + ph.p_vaddr);
        const char* end = note + ph.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) head;
            std::memcpy(&head, note, sizeof head);
            const char* name = note + sizeof head;
            const char* desc = name + ((head.n_namesz + 3) & ~3u);
            if (desc + head.n_descsz > end) {
                break;
            }
            if (head.n_type == NT_GNU_BUILD_ID && head.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                std::string hex;
                char two[3];
                for (std::size_t k = 0; k < head.n_descsz; ++k) {
                    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(desc[k]));
                    hex += two;
                }
                return hex;
            }
            note = desc + ((head.n_descsz + 3) & ~3u);
        }
    }
    return {};
}

int Visit(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<Search*>(data);
    if (!Holds(*info, search.address)) {
        return 0;
    }
    search.id = BuildIdNote(*info);
    return 1;
}

} // namespace

std::string ModuleBuild(const void* address)
{
    Search search{reinterpret_cast<uintptr_t>(address), {}};
    dl_iterate_phdr(Visit, &search);
    return search.id.empty() ? std::string() : "build-id " + search.id;
}

} // namespace mbhost
