/*
 * Reads a compiled HTML help file through chm_lib, holding one chmFile handle that open replaces
 * and the destructor closes. Every lookup goes through read, which resolves a normalized path and
 * copies the whole object into a string. The /#IVB map and /#STRINGS give topicForContext and
 * contexts their data, and /#SYSTEM gives defaultTopic. The aliases they find become help paths
 * through resolveAlias, which falls back to a suffix match over files().
 */
#include "forms/ChmFile.h"

#include <chm_lib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

// Little-endian 32-bit value: bytes are folded from offset+3 down to offset, so the bytes 01 00 00
// 00 give 1.
std::uint32_t ReadDword(const std::string& data, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value =
            (value << 8) | static_cast<unsigned char>(data[offset + static_cast<std::size_t>(i)]);
    return value;
}

// Gives the form the help's paths use: "html\\a.htm" becomes "/html/a.htm", and an empty path
// becomes "/".
std::string Normalized(std::string path) {
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    return path;
}

bool LowerEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// chm_enumerate callback: keeps ordinary files only, leaving out objects whose names start with
// "/#" or "/$" (such as the /#IVB map read below), and always asks to go on.
int CollectFile(struct chmFile*, struct chmUnitInfo* unit, void* context) {
    auto* files = static_cast<std::vector<std::string>*>(context);
    if ((unit->flags & CHM_ENUMERATE_FILES) && unit->path[0] == '/' && unit->path[1] != '#' &&
        unit->path[1] != '$')
        files->push_back(unit->path);
    return CHM_ENUMERATOR_CONTINUE;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

ChmFile::ChmFile() = default;

ChmFile::~ChmFile() {
    if (m_file)
        chm_close(m_file);
}

// A second open closes the file already open; on failure the object stays closed, so isOpen
// reports false.
bool ChmFile::open(const std::string& path, std::string* error) {
    if (m_file) {
        chm_close(m_file);
        m_file = nullptr;
    }
    m_file = chm_open(path.c_str());
    if (!m_file) {
        if (error)
            *error = "cannot open the help file " + path;
        return false;
    }
    return true;
}

std::vector<std::string> ChmFile::files() const {
    std::vector<std::string> files;
    if (m_file)
        chm_enumerate(m_file, CHM_ENUMERATE_ALL, CollectFile, &files);
    return files;
}

bool ChmFile::contains(const std::string& path) const {
    chmUnitInfo unit{};
    return m_file &&
           chm_resolve_object(m_file, Normalized(path).c_str(), &unit) == CHM_RESOLVE_SUCCESS;
}

bool ChmFile::read(const std::string& path, std::string* content) const {
    chmUnitInfo unit{};
    if (!m_file ||
        chm_resolve_object(m_file, Normalized(path).c_str(), &unit) != CHM_RESOLVE_SUCCESS)
        return false;
    // The buffer is sized from the object's length first; an empty object succeeds without a
    // retrieve, and a short read gives false.
    content->assign(static_cast<std::size_t>(unit.length), '\0');
    if (unit.length == 0)
        return true;
    const LONGINT64 got =
        chm_retrieve_object(m_file, &unit, reinterpret_cast<unsigned char*>(content->data()), 0,
                            static_cast<LONGINT64>(unit.length));
    if (got != static_cast<LONGINT64>(unit.length))
        return false;
    return true;
}

// An alias that names a help file is used as is. Otherwise the longest help file that ends the
// alias, compared without case, wins: for "C:\\proj\\html\\intro.htm" with files "/intro.htm" and
// "/html/intro.htm", the second is chosen. Each file begins with "/", so a match starts at a
// separator. "" means nothing matched.
std::string ChmFile::resolveAlias(const std::string& alias) const {
    const std::string path = Normalized(alias);
    if (contains(path))
        return path;
    // A path of the compiling machine: the help's file it ends with.
    std::string best;
    for (const std::string& file : files()) {
        if (file.size() <= path.size() && file.size() > best.size() &&
            LowerEquals(path.substr(path.size() - file.size()), file))
            best = file;
    }
    return best;
}

// /#IVB starts with its table's byte length, clamped to the bytes present, then dword pairs:
// context number, offset of its alias in /#STRINGS. With a length of 16 the entries at bytes 4 and
// 12 are read. The first entry with the number decides.
bool ChmFile::topicForContext(unsigned context, std::string* path) const {
    std::string map, strings;
    if (!read("/#IVB", &map) || !read("/#STRINGS", &strings) || map.size() < 4)
        return false;
    const std::size_t size = std::min<std::size_t>(ReadDword(map, 0), map.size() - 4);
    for (std::size_t i = 4; i + 8 <= 4 + size; i += 8) {
        if (ReadDword(map, i) != context)
            continue;
        const std::size_t offset = ReadDword(map, i + 4);
        if (offset >= strings.size())
            return false;
        // The alias runs from the offset to the next NUL in the strings.
        const std::string alias = strings.c_str() + offset;
        const std::string resolved = alias.empty() ? std::string() : resolveAlias(alias);
        if (resolved.empty())
            return false;
        *path = resolved;
        return true;
    }
    return false;
}

std::vector<unsigned> ChmFile::contexts() const {
    std::vector<unsigned> numbers;
    std::string map;
    if (!read("/#IVB", &map) || map.size() < 4)
        return numbers;
    const std::size_t size = std::min<std::size_t>(ReadDword(map, 0), map.size() - 4);
    for (std::size_t i = 4; i + 8 <= 4 + size; i += 8)
        numbers.push_back(ReadDword(map, i));
    return numbers;
}

std::string ChmFile::defaultTopic() const {
    // The #SYSTEM file: a version, then records of code, length, data;
    // code 2 is the default topic.
    std::string system;
    if (!read("/#SYSTEM", &system) || system.size() < 4)
        return {};
    // Records begin after the 4-byte version; code and length are little-endian 16-bit values, and
    // a record reaching past the end stops the scan.
    std::size_t pos = 4;
    while (pos + 4 <= system.size()) {
        const unsigned code = static_cast<unsigned char>(system[pos]) |
                              (static_cast<unsigned char>(system[pos + 1]) << 8);
        const std::size_t length = static_cast<unsigned char>(system[pos + 2]) |
                                   (static_cast<unsigned char>(system[pos + 3]) << 8);
        pos += 4;
        if (pos + length > system.size())
            break;
        if (code == 2) {
            const std::string topic = system.substr(pos, length).c_str();
            return topic.empty() ? std::string() : resolveAlias(topic);
        }
        pos += length;
    }
    return {};
}

// A ".topic" line opens the popup when its trimmed rest is wholly a decimal number equal to
// context ("12a" never matches); lines are collected up to the next ".topic" line or the end.
// Carriage returns are dropped, so CRLF files read the same.
std::string ChmFile::popupText(const std::string& popupFile, unsigned context) const {
    std::string content;
    if (!read(popupFile, &content))
        return {};
    std::istringstream lines(content);
    std::string text;
    bool inTopic = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(".topic", 0) == 0) {
            if (inTopic)
                break;
            const std::string id = Trimmed(line.substr(6));
            char* end = nullptr;
            const unsigned long number = std::strtoul(id.c_str(), &end, 10);
            inTopic = !id.empty() && end && *end == '\0' && number == context;
            continue;
        }
        if (inTopic)
            text += line + "\n";
    }
    return Trimmed(text);
}
