/*
 * Reads the version resource from an ELF file on disk, not from a loaded module. readArchive finds
 * the resource note in the file, readVersion picks the unnamed RT_VERSION entry with id 1 through
 * ForEachEntry and checks it with validVersion, and GetFileVersionInfoSizeA and
 * GetFileVersionInfoA hand out its bytes, each reading the file anew. VerQueryValueA then looks
 * values up by upper-cased path in the caller's copy of that block.
 */
#include "WinVer.h"

#include "ResourceArchive.h"

#include <cctype>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kRtVersion = 16;

// Loops because pread may return fewer bytes; end of file (0) or an error fails the whole read.
bool readAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, static_cast<char*>(out) + done, size - done,
                            static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Finds the resource note in the note sections (or, without section
// headers, the PT_NOTE segments) of a 64-bit little-endian ELF file and
// returns its descriptor, the archive.
bool readArchive(const char* fileName, std::vector<BYTE>& archive) {
    int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Closes the file on every return path below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    Elf64_Ehdr eh{};
    if (!readAt(fd, 0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB)
        return false;

    // (offset, size, alignment) of every note area.
    struct Area {
        std::uint64_t offset, size, align;
    };
    std::vector<Area> areas;
    // Note sections are used when present with the expected entry size; otherwise the PT_NOTE
    // program headers.
    if (eh.e_shnum > 0 && eh.e_shentsize == sizeof(Elf64_Shdr)) {
        for (unsigned i = 0; i < eh.e_shnum; ++i) {
            Elf64_Shdr sh{};
            if (!readAt(fd, eh.e_shoff + std::uint64_t(i) * sizeof sh, &sh, sizeof sh))
                return false;
            if (sh.sh_type == SHT_NOTE)
                areas.push_back({sh.sh_offset, sh.sh_size, sh.sh_addralign});
        }
    } else if (eh.e_phentsize == sizeof(Elf64_Phdr)) {
        for (unsigned i = 0; i < eh.e_phnum; ++i) {
            Elf64_Phdr ph{};
            if (!readAt(fd, eh.e_phoff + std::uint64_t(i) * sizeof ph, &ph, sizeof ph))
                return false;
            if (ph.p_type == PT_NOTE)
                areas.push_back({ph.p_offset, ph.p_filesz, ph.p_align});
        }
    }
    for (const Area& a : areas) {
        // Written as size > fileSize - offset so the sum cannot overflow; areas outside the file
        // are skipped.
        if (a.offset > fileSize || a.size > fileSize - a.offset)
            continue;
        // The same padding rule as the in-memory search: 8 for an area aligned to 8, else 4.
        const std::uint64_t pad = a.align == 8 ? 7 : 3;
        std::uint64_t pos = 0;
        while (pos + 12 <= a.size) {
            BYTE head[12];
            if (!readAt(fd, a.offset + pos, head, sizeof head))
                return false;
            const DWORD nameSize = vekres::ReadU32(head), descSize = vekres::ReadU32(head + 4);
            const DWORD type = vekres::ReadU32(head + 8);
            // Relative to the area's start, like pos.
            const std::uint64_t descAt = pos + 12 + ((nameSize + pad) & ~pad);
            // A note running past its area ends the search of that area; the next area is still
            // tried.
            if (descAt + descSize > a.size)
                break;
            // The name bytes are read only when type and size already match.
            if (type == vekres::kResourceNoteType && nameSize == sizeof vekres::kNoteName) {
                char name[sizeof vekres::kNoteName];
                if (readAt(fd, a.offset + pos + 12, name, sizeof name) &&
                    std::memcmp(name, vekres::kNoteName, sizeof name) == 0) {
                    archive.resize(descSize);
                    return readAt(fd, a.offset + descAt, archive.data(), descSize);
                }
            }
            pos = descAt + ((descSize + pad) & ~pad);
        }
    }
    return false;
}

// Checks every offset of a version resource, so that VerQueryValueA can
// trust the block it is given.
bool validVersion(const std::vector<BYTE>& v) {
    const std::size_t size = v.size();
    // After the 8-byte magic and VS_FIXEDFILEINFO, 4 bytes of translation count must follow.
    std::size_t pos = 8 + sizeof(VS_FIXEDFILEINFO);
    if (size < pos + 4 || std::memcmp(v.data(), vekres::kVersionMagic, 8) != 0)
        return false;
    const std::size_t translations = vekres::ReadU32(v.data() + pos);
    // Divides instead of multiplying so a huge count cannot overflow; each translation takes 4
    // bytes.
    if (translations > (size - pos - 4) / 4)
        return false;
    pos += 4 + translations * 4;
    if (size < pos + 4)
        return false;
    const std::size_t strings = vekres::ReadU32(v.data() + pos);
    // Each string record takes 16 bytes: key offset and length, value offset and length.
    if (strings > (size - pos - 4) / 16)
        return false;
    for (std::size_t i = 0; i < strings; ++i) {
        const BYTE* rec = v.data() + pos + 4 + i * 16;
        const std::size_t keyAt = vekres::ReadU32(rec), keyLen = vekres::ReadU32(rec + 4);
        const std::size_t valueAt = vekres::ReadU32(rec + 8), valueLen = vekres::ReadU32(rec + 12);
        // The byte after the value must lie inside the block and be zero: with size 100 and
        // valueAt 90, valueLen 9 needs v[99] == 0 and valueLen 10 fails.
        if (keyAt > size || keyLen >= size - keyAt || valueAt > size ||
            valueLen >= size - valueAt || v[valueAt + valueLen] != 0)
            return false;
    }
    return true;
}

bool readVersion(const char* fileName, std::vector<BYTE>& version) {
    std::vector<BYTE> archive;
    if (!fileName || !readArchive(fileName, archive))
        return false;
    bool found = false;
    vekres::ForEachEntry(archive.data(), archive.size(), [&](const vekres::Entry& e) {
        // Only the unnamed entry of type 16 with id 1 is the version resource.
        if (e.type != kRtVersion || !e.name.empty() || e.id != 1)
            return false;
        version.assign(e.data, e.data + e.size);
        found = true;
        return true;
    });
    return found && validVersion(version);
}

// "\StringFileInfo\\040704E4\ProductVersion\" gives "STRINGFILEINFO\040704E4\PRODUCTVERSION"; "\"
// alone gives "", which selects the fixed file info.
std::string normalise(const char* subBlock) {
    std::string out;
    for (const char* p = subBlock; *p; ++p) {
        if (*p == '\\' && (out.empty() || out.back() == '\\'))
            continue; // leading and doubled backslashes
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

} // namespace

DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle) {
    // handle is always set to 0.
    if (handle)
        *handle = 0;
    std::vector<BYTE> version;
    if (!readVersion(fileName, version))
        return 0;
    return static_cast<DWORD>(version.size());
}

BOOL GetFileVersionInfoA(const char* fileName, DWORD, DWORD len, void* data) {
    std::vector<BYTE> version;
    if (!data || !readVersion(fileName, version))
        return FALSE;
    // Copies at most len bytes; a buffer shorter than the block gets a partial copy and FALSE.
    std::memcpy(data, version.data(), std::min<std::size_t>(len, version.size()));
    return len >= version.size() ? TRUE : FALSE;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len) {
    if (!block || !subBlock || !buffer || !len)
        return FALSE;
    auto* base = static_cast<BYTE*>(const_cast<void*>(block));
    if (std::memcmp(base, vekres::kVersionMagic, 8) != 0)
        return FALSE;
    const std::string path = normalise(subBlock);
    BYTE* fixed = base + 8;
    BYTE* translations = fixed + sizeof(VS_FIXEDFILEINFO);
    const DWORD translationCount = vekres::ReadU32(translations);
    BYTE* strings = translations + 4 + translationCount * 4;
    // The root path yields VS_FIXEDFILEINFO.
    if (path.empty()) {
        *buffer = fixed;
        *len = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    // The table of {u16 language, u16 codePage} pairs, 4 bytes each.
    if (path == "VARFILEINFO\\TRANSLATION") {
        if (translationCount == 0)
            return FALSE;
        *buffer = translations + 4;
        *len = translationCount * 4;
        return TRUE;
    }
    const DWORD stringCount = vekres::ReadU32(strings);
    // Linear search; keys are upper-cased before comparing, so lookup ignores case, and the first
    // equal key wins.
    for (DWORD i = 0; i < stringCount; ++i) {
        const BYTE* rec = strings + 4 + i * 16;
        const DWORD keyOffset = vekres::ReadU32(rec), keyLength = vekres::ReadU32(rec + 4);
        const DWORD valueOffset = vekres::ReadU32(rec + 8), valueLength = vekres::ReadU32(rec + 12);
        std::string key(reinterpret_cast<const char*>(base + keyOffset), keyLength);
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (key == path) {
            *buffer = base + valueOffset;
            *len = valueLength + 1;
            return TRUE;
        }
    }
    return FALSE;
}
