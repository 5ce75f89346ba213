#include "os/build_id.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>

namespace mbhost {
namespace {

#if UINTPTR_MAX == 0xFFFFFFFFu
using ElfHeader = Elf32_Ehdr;
using ProgramHeader = Elf32_Phdr;
using NoteHeader = Elf32_Nhdr;
#else
using ElfHeader = Elf64_Ehdr;
using ProgramHeader = Elf64_Phdr;
using NoteHeader = Elf64_Nhdr;
#endif

// The GNU build-id note among [note, end), as hex; empty when there is none.
std::string BuildIdIn(const char* note, const char* end)
{
    while (note + sizeof(NoteHeader) <= end) {
        NoteHeader head;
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
    return {};
}

} // namespace

// The module that holds `address` is found by dladdr; its ELF header and
// program headers are read where the loader mapped them.
std::string ModuleBuild(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
        return {};
    }
    const char* base = static_cast<const char*>(info.dli_fbase);
    ElfHeader elf;
    std::memcpy(&elf, base, sizeof elf);
    if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0) {
        return {};
    }
    const auto* headers = reinterpret_cast<const ProgramHeader*>(base + elf.e_phoff);
    // The segment mapped from the file's start tells the load bias: 0 for a
    // position-independent module's addresses, the base itself otherwise.
    uintptr_t bias = reinterpret_cast<uintptr_t>(base);
    for (int i = 0; i < elf.e_phnum; ++i) {
        if (headers[i].p_type == PT_LOAD && headers[i].p_offset == 0) {
            bias -= headers[i].p_vaddr;
            break;
        }
    }
    for (int i = 0; i < elf.e_phnum; ++i) {
        if (headers[i].p_type == PT_NOTE) {
            const char* note = reinterpret_cast<const char*>(bias + headers[i].p_vaddr);
            const std::string id = BuildIdIn(note, note + headers[i].p_memsz);
            if (!id.empty()) {
                return "build-id " + id;
            }
        }
    }
    return {};
}

} // namespace mbhost
