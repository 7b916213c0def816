#pragma once

// The layout of a module's embedded resources, shared by the build-time
// packer (tools/vekrc.cpp) and the run-time readers (Resources.cpp,
// WinVer.cpp). All numbers are 32-bit little-endian.
//
// The archive is the descriptor of an ELF note (name "VEKRES", type
// kResourceNoteType) in the module's section ".note.vekres", so it is
// mapped with the module (a PT_NOTE segment) and can also be found in the
// file on disk.
//
//   archive:  "VEKRES01"  u32 count  u32 0  entry[count]  names and data
//   entry:    u32 type  u32 id  u32 nameOffset  u32 nameLength
//             u32 dataOffset  u32 dataSize
//             (offsets count from the start of the entry itself; an entry
//             with a name has nameLength > 0, stored in upper case and
//             zero-terminated; otherwise id identifies it)
//
// A version resource (type RT_VERSION, id 1) holds:
//   "VEKVER01"  VS_FIXEDFILEINFO  u32 translationCount
//   {u16 language, u16 codePage}[translationCount]
//   u32 stringCount  {u32 keyOffset, u32 keyLength, u32 valueOffset,
//   u32 valueLength}[stringCount]  texts
//   (offsets count from the start of the version resource; keys such as
//   "StringFileInfo\040704E4\ProductVersion"; texts zero-terminated)

#include "WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vekres {

constexpr char kArchiveMagic[8] = {'V', 'E', 'K', 'R', 'E', 'S', '0', '1'};
constexpr char kVersionMagic[8] = {'V', 'E', 'K', 'V', 'E', 'R', '0', '1'};
constexpr char kNoteName[] = "VEKRES";
constexpr DWORD kResourceNoteType = 0x56454B52; // "VEKR"
constexpr std::size_t kArchiveHeaderSize = 16;
constexpr std::size_t kEntrySize = 24;

inline DWORD ReadU32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

// One resource of an archive; pointers into the archive's memory.
struct Entry {
    const BYTE* self = nullptr;
    DWORD type = 0;
    DWORD id = 0;
    std::string_view name; // empty: identified by id
    const BYTE* data = nullptr;
    DWORD size = 0;
};

// Checks an archive of size bytes and calls visit(Entry) for each resource
// until visit returns true. False when the archive is malformed.
template <typename Visit> bool ForEachEntry(const BYTE* archive, std::size_t size, Visit visit) {
    if (size < kArchiveHeaderSize || std::string_view(reinterpret_cast<const char*>(archive), 8) !=
                                         std::string_view(kArchiveMagic, 8))
        return false;
    const DWORD count = ReadU32(archive + 8);
    if (count > (size - kArchiveHeaderSize) / kEntrySize)
        return false;
    for (DWORD i = 0; i < count; ++i) {
        const std::size_t at = kArchiveHeaderSize + i * kEntrySize;
        const BYTE* p = archive + at;
        Entry e;
        e.self = p;
        e.type = ReadU32(p);
        e.id = ReadU32(p + 4);
        const std::size_t nameOffset = ReadU32(p + 8), nameLength = ReadU32(p + 12);
        const std::size_t dataOffset = ReadU32(p + 16), dataSize = ReadU32(p + 20);
        if (at + nameOffset + nameLength > size || at + dataOffset + dataSize > size)
            return false;
        if (nameLength)
            e.name = std::string_view(reinterpret_cast<const char*>(p + nameOffset), nameLength);
        e.data = p + dataOffset;
        e.size = static_cast<DWORD>(dataSize);
        if (visit(e))
            return true;
    }
    return true;
}

} // namespace vekres
