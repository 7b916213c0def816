/*
 * Derives EntryIDs by hashing a kind prefix ("item" or "folder" and a line feed) together with the
 * name, so an item and a folder of the same name get different ids. It also checks and upper-cases
 * ids read back in.
 */
#include "host/store/EntryId.h"

#include <cstdint>

namespace mailhost {

namespace {

std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
    std::uint64_t hash = seed;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    // Final mix (splitmix64), so that near names give far ids.
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ULL;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebULL;
    hash ^= hash >> 31;
    return hash;
}

std::string hexId(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    // Two hashes of the same text with different seeds, each written as 16 hex digits from the top
    // nibble down, make up the 32 digits of an id.
    for (const std::uint64_t seed : {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL}) {
        const std::uint64_t hash = fnv1a(text, seed);
        for (int shift = 60; shift >= 0; shift -= 4)
            out.push_back(digits[(hash >> shift) & 0xf]);
    }
    return out;
}

} // namespace

std::string itemEntryIdForBase(std::string_view base) {
    return hexId("item\n" + std::string(base));
}

std::string folderEntryIdForName(std::string_view maildirName) {
    return hexId("folder\n" + std::string(maildirName));
}

// For example, 32 hex digits "0a1b..." become "0A1B...", while any other length or any non-hex
// character gives empty.
std::string normalizedEntryId(std::string_view text) {
    if (text.size() != 32)
        return {};
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return {};
    }
    return out;
}

} // namespace mailhost
