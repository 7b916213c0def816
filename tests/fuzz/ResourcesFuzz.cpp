// The module resource reader of the platform (the resource archive in a
// module's ".note.vekres" and the version block in it: WinVer.h,
// ResourceArchive.h) and the add-in's version text built on it
// (GetVersionString): a damaged module file gives no version or a shorter
// one, never a read outside the file's bytes.
//
// Input: a whole module file when it starts with the ELF magic; any other
// bytes are the archive itself, put into the resource note of a minimal
// ELF file, so that the fuzzer need not find the ELF layout first.

#include "FuzzCheck.h"

#include "util/VekUtils.h"
#include "win/ResourceArchive.h"
#include "win/WinVer.h"

#include <cstring>
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

int g_fd = -1;
std::string g_path;

void append(std::vector<BYTE>& out, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const BYTE*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// A 64-bit ELF file with one SHT_NOTE section holding the archive.
std::vector<BYTE> wrapInElf(std::string_view archive) {
    Elf64_Nhdr note{};
    note.n_namesz = sizeof vekres::kNoteName;
    note.n_descsz = static_cast<Elf64_Word>(archive.size());
    note.n_type = vekres::kResourceNoteType;
    std::vector<BYTE> section;
    append(section, &note, sizeof note);
    append(section, vekres::kNoteName, sizeof vekres::kNoteName);
    section.resize((section.size() + 3) & ~std::size_t(3));
    append(section, archive.data(), archive.size());
    section.resize((section.size() + 3) & ~std::size_t(3));

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_DYN;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = 2;
    header.e_shoff = sizeof(Elf64_Ehdr) + section.size();
    Elf64_Shdr null{};
    Elf64_Shdr notes{};
    notes.sh_type = SHT_NOTE;
    notes.sh_offset = sizeof(Elf64_Ehdr);
    notes.sh_size = section.size();
    notes.sh_addralign = 4;

    std::vector<BYTE> file;
    append(file, &header, sizeof header);
    file.insert(file.end(), section.begin(), section.end());
    append(file, &null, sizeof null);
    append(file, &notes, sizeof notes);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_fd = ::memfd_create("module", MFD_CLOEXEC);
    if (g_fd < 0)
        std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const bool isElf = input.substr(0, SELFMAG) == std::string_view(ELFMAG, SELFMAG);
    std::vector<BYTE> file = isElf ? std::vector<BYTE>(data, data + size) : wrapInElf(input);
    if (::ftruncate(g_fd, 0) != 0 ||
        ::pwrite(g_fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size()))
        std::abort();

    // The archive itself, entry by entry, as the run-time lookup walks it.
    if (!isElf) {
        vekres::ForEachEntry(
            reinterpret_cast<const BYTE*>(data), size, [&](const vekres::Entry& e) {
                const BYTE* end = reinterpret_cast<const BYTE*>(data) + size;
                FUZZ_CHECK(e.data >= reinterpret_cast<const BYTE*>(data) && e.data + e.size <= end,
                           "an entry's data lies outside the archive");
                return false;
            });
    }

    DWORD handle = 0;
    const DWORD versionSize = GetFileVersionInfoSizeA(g_path.c_str(), &handle);
    if (versionSize > 0) {
        std::vector<BYTE> block(versionSize);
        FUZZ_CHECK(GetFileVersionInfoA(g_path.c_str(), handle, versionSize, block.data()),
                   "a version of known size cannot be read");
        for (const char* query :
             {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040704E4\\ProductVersion",
              "\\StringFileInfo\\040904B0\\FileVersion"}) {
            void* value = nullptr;
            UINT length = 0;
            if (VerQueryValueA(block.data(), query, &value, &length)) {
                const BYTE* at = static_cast<const BYTE*>(value);
                FUZZ_CHECK(at >= block.data() && at + length <= block.data() + block.size(),
                           std::string("the value of ") + query + " lies outside the block");
            }
        }
    }
    for (const bool productOnly : {false, true})
        (void)GetVersionString(productOnly, g_path);
    return 0;
}
