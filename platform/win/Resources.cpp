/*
 * Finds a resource in the archive that a loaded module carries in one of its PT_NOTE segments, and
 * hands out pointers into that mapped memory. FindResourceA runs dl_iterate_phdr with visitModule,
 * which picks the module and scans its notes with findNote; ForEachEntry then matches the type and
 * name. The HRSRC is the address of the entry's own 24-byte record, so LoadResource and
 * SizeofResource read the data offset and size straight from it. No state is kept between calls.
 */
#include "Resources.h"

#include "ResourceArchive.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <link.h>
#include <string>

namespace {

// Passed through dl_iterate_phdr's void* to visitModule: base goes in, archive and size come out;
// first marks the first module reported, which counts as the main program when base is 0.
struct Search {
    std::uintptr_t base = 0; // 0: the main program
    bool first = true;
    const BYTE* archive = nullptr;
    std::size_t size = 0;
};

// Lowest PT_LOAD address rounded down to 4096 bytes, so it compares with a module handle:
// 0x7f0000000000 + p_vaddr 0x1040 gives 0x7f0000001000.
std::uintptr_t imageStart(const dl_phdr_info* info) {
    std::uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            lowest = std::min<std::uintptr_t>(lowest, info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    return lowest & ~static_cast<std::uintptr_t>(0xFFF);
}

// Looks through the notes of one PT_NOTE segment for the resource note.
bool findNote(const BYTE* p, std::size_t size, std::size_t align, const BYTE*& archive,
              std::size_t& archiveSize) {
    // Notes are padded to 4 bytes, or to 8 in a segment aligned to 8.
    const std::size_t pad = align == 8 ? 7 : 3;
    std::size_t pos = 0;
    while (pos + 12 <= size) {
        const DWORD nameSize = vekres::ReadU32(p + pos);
        const DWORD descSize = vekres::ReadU32(p + pos + 4);
        const DWORD type = vekres::ReadU32(p + pos + 8);
        const std::size_t nameAt = pos + 12;
        // Names round up to the padding: nameSize 7 with pad 3 gives (7 + 3) & ~3 = 8, so the
        // descriptor starts 20 bytes into the note.
        const std::size_t descAt = nameAt + ((nameSize + pad) & ~pad);
        // A note that runs past the segment ends the search of this segment.
        if (descAt + descSize > size)
            return false;
        // nameSize counts the terminating zero, so it must equal sizeof kNoteName, 7.
        if (type == vekres::kResourceNoteType && nameSize == sizeof vekres::kNoteName &&
            std::memcmp(p + nameAt, vekres::kNoteName, nameSize) == 0) {
            archive = p + descAt;
            archiveSize = descSize;
            return true;
        }
        pos = descAt + ((descSize + pad) & ~pad);
    }
    return false;
}

// Returning 1 stops dl_iterate_phdr once the wanted module is seen, found or not; 0 moves on to
// the next module.
int visitModule(dl_phdr_info* info, std::size_t, void* data) {
    auto* s = static_cast<Search*>(data);
    const bool wanted = s->base == 0 ? s->first : imageStart(info) == s->base;
    s->first = false;
    if (!wanted)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const auto* p = reinterpret_cast<const BYTE*>(info->dlpi_addr + ph.p_vaddr);
        // findNote writes archive and size only when it finds the note.
        if (findNote(p, ph.p_memsz, ph.p_align, s->archive, s->size))
            break;
    }
    return 1;
}

// Archive names are stored upper case, so the wanted text is upper-cased before comparing.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Matches an entry's type or name against a MAKEINTRESOURCE value, "#n" or
// a text.
bool matches(const char* wanted, DWORD id, std::string_view name) {
    // A MAKEINTRESOURCE value only matches an entry without a name, by id.
    if (IS_INTRESOURCE(wanted))
        return name.empty() && id == reinterpret_cast<std::uintptr_t>(wanted);
    if (wanted[0] == '#') {
        char* end = nullptr;
        unsigned long n = std::strtoul(wanted + 1, &end, 10);
        // "#12" gives 12 and matches id 12; "#" or "#12a" fail because no digit was read or text
        // follows.
        return name.empty() && end && *end == '\0' && end != wanted + 1 && n == id;
    }
    return !name.empty() && upper(wanted) == name;
}

} // namespace

HRSRC FindResourceA(HMODULE module, const char* name, const char* type) {
    if (!name || !type)
        return nullptr;
    Search s;
    s.base = reinterpret_cast<std::uintptr_t>(module);
    dl_iterate_phdr(&visitModule, &s);
    if (!s.archive)
        return nullptr;
    HRSRC found = nullptr;
    // The first matching entry wins; ForEachEntry's result is not consulted, so a malformed
    // archive gives null unless an earlier entry matched.
    vekres::ForEachEntry(s.archive, s.size, [&](const vekres::Entry& e) {
        // Types are always numbers in the archive.
        if (!matches(type, e.type, {}) || !matches(name, e.id, e.name))
            return false;
        found = reinterpret_cast<HRSRC>(const_cast<BYTE*>(e.self));
        return true;
    });
    return found;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource)
        return nullptr;
    const auto* entry = reinterpret_cast<const BYTE*>(resource);
    // The data offset at +16 counts from the entry record, as e.data = p + dataOffset does.
    return const_cast<BYTE*>(entry + vekres::ReadU32(entry + 16));
}

void* LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource)
        return 0;
    // The data size is stored at +20 of the entry record.
    return vekres::ReadU32(reinterpret_cast<const BYTE*>(resource) + 20);
}

// Always FALSE: there is nothing to free.
BOOL FreeResource(HGLOBAL) {
    return FALSE;
}
