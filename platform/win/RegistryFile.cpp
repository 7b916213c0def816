/*
 * Converts one registry root between its in-memory tree of RegKey and RegValue objects and the
 * text of a .reg export. ParseRegText walks the text line by line, joins hexadecimal continuation
 * lines, checks the header, and builds keys and values through RegKey::child and setValue.
 * FormatRegText walks the tree depth first through formatKey and formatValue. Every name
 * comparison, in lookups, in the root-prefix check and in duplicate detection, goes through
 * SameName, which compares case-folded copies. Children and values live in vectors, so lookups are
 * linear scans and creation order is both the enumeration order and the output order.
 */
#include "RegistryFile.h"

#include <algorithm>
#include <cstdio>

namespace winreg {

namespace {

// When parsing, this must be the first line that is neither blank nor a comment; it is also the
// first line written.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Folds ASCII letters and the Latin-1 capitals (U+00C0..U+00DE without the
// multiplication sign) so that "Ä" and "ä" name the same key.
std::string fold(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            auto n = static_cast<unsigned char>(out[i + 1]);
            if (n >= 0x80 && n <= 0x9E && n != 0x97)
                out[i + 1] = static_cast<char>(n + 0x20);
            ++i;
        }
    }
    return out;
}

// Puts a backslash before each backslash and each quote, the only two escapes unquote accepts, so
// a"b\c is written as a\"b\\c.
std::string escape(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the
// closing quote.
bool unquote(std::string_view text, std::size_t& pos, std::string& out, std::string* what) {
    out.clear();
    ++pos;
    while (pos < text.size()) {
        char c = text[pos++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (pos >= text.size() || (text[pos] != '\\' && text[pos] != '"')) {
                *what = "unknown escape sequence in a quoted text";
                return false;
            }
            c = text[pos++];
        }
        out += c;
    }
    *what = "quoted text without its closing quote";
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses comma-separated two-digit hex bytes with optional blanks, so " 01, ff" gives 0x01 and
// 0xFF. Blank text succeeds with no bytes, while a trailing comma, a lone digit or any other
// separator fails.
bool parseHexBytes(std::string_view text, std::vector<BYTE>& out) {
    out.clear();
    std::size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    };
    skipBlanks();
    if (pos == text.size())
        return true;
    for (;;) {
        skipBlanks();
        if (pos + 2 > text.size())
            return false;
        int hi = hexDigit(text[pos]);
        int lo = hexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
        pos += 2;
        skipBlanks();
        if (pos == text.size())
            return true;
        if (text[pos] != ',')
            return false;
        ++pos;
    }
}

// Only a REG_SZ value that ends in one zero and has no earlier zero or line break is written as
// quoted text. Any other REG_SZ data, including data without its zero, falls through to hex(1):
// and so keeps its exact bytes.
bool isTextValue(const RegValue& v) {
    if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0)
        return false;
    return std::none_of(v.data.begin(), v.data.end() - 1,
                        [](BYTE b) { return b == 0 || b == '\n' || b == '\r'; });
}

void formatValue(std::string& out, const RegValue& v) {
    std::string line = v.name.empty() ? std::string("@=") : "\"" + escape(v.name) + "\"=";
    if (isTextValue(v)) {
        line += '"';
        line += escape(
            std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
        line += '"';
        out += line;
        out += '\n';
        return;
    }
    // A REG_DWORD is written as dword: only when it has exactly four bytes, read little-endian, so
    // 2a 00 00 00 gives dword:0000002a. Any other size goes out as hex(4): and no byte is lost.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d = static_cast<DWORD>(v.data[0]) | static_cast<DWORD>(v.data[1]) << 8 |
                  static_cast<DWORD>(v.data[2]) << 16 | static_cast<DWORD>(v.data[3]) << 24;
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        out += line + buf + '\n';
        return;
    }
    if (v.type == REG_BINARY) {
        line += "hex:";
    } else {
        char buf[24];
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        line += buf;
    }
    // Wrapped like the export of the system's registry editor: a comma and a
    // backslash at the end of a full line, the next line indented by two.
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(v.data[i]));
        line += buf;
        if (i + 1 < v.data.size()) {
            line += ',';
            // A line is broken only after a comma, once it has reached 76 characters, so the last
            // byte never carries a backslash.
            if (line.size() >= 76) {
                out += line + "\\\n";
                line = "  ";
            }
        }
    }
    out += line + '\n';
}

void formatKey(std::string& out, const RegKey& key, const std::string& path, bool isRoot) {
    // The root's own section is written only if it has values, but every other key gets a section
    // even when it is empty, which keeps keys without values in the file. Children follow their
    // parent depth first, and each child's path is the parent's path, a backslash and the child's
    // stored name.
    if (!isRoot || !key.values().empty()) {
        out += '[' + path + "]\n";
        for (const RegValue& v : key.values())
            formatValue(out, v);
        out += '\n';
    }
    for (const auto& child : key.children())
        formatKey(out, *child, path + '\\' + child->name(), false);
}

// Parses the data part of a value line (after "=").
bool parseData(std::string_view data, DWORD& type, std::vector<BYTE>& bytes, std::string* what) {
    bytes.clear();
    // Quoted data becomes REG_SZ with a zero appended, which is the form isTextValue requires when
    // the value is written out again.
    if (!data.empty() && data.front() == '"') {
        std::size_t pos = 0;
        std::string text;
        if (!unquote(data, pos, text, what))
            return false;
        if (pos != data.size()) {
            *what = "text after the closing quote of a value";
            return false;
        }
        type = REG_SZ;
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
        return true;
    }
    // The text holds exactly eight hex digits, most significant first, and the bytes are stored
    // least significant first: dword:0000002a gives 2a 00 00 00.
    if (data.substr(0, 6) == "dword:") {
        std::string_view digits = data.substr(6);
        if (digits.size() != 8 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return hexDigit(c) >= 0; })) {
            *what = "a dword value needs eight hexadecimal digits";
            return false;
        }
        DWORD d = 0;
        for (char c : digits)
            d = d * 16 + static_cast<DWORD>(hexDigit(c));
        type = REG_DWORD;
        bytes = {static_cast<BYTE>(d), static_cast<BYTE>(d >> 8), static_cast<BYTE>(d >> 16),
                 static_cast<BYTE>(d >> 24)};
        return true;
    }
    std::string_view rest;
    if (data.substr(0, 4) == "hex:") {
        type = REG_BINARY;
        rest = data.substr(4);
    } else if (data.substr(0, 4) == "hex(") {
        std::size_t close = data.find("):");
        // close is where "):" starts. A value of 4 means there are no digits, and one above 12
        // means more than eight digits, which would not fit a DWORD. For example hex(7): gives
        // type 7 (REG_MULTI_SZ), and the bytes are read from index 7 on.
        if (close == std::string_view::npos || close == 4 || close > 12) {
            *what = "malformed hex(type): prefix";
            return false;
        }
        DWORD t = 0;
        for (char c : data.substr(4, close - 4)) {
            if (hexDigit(c) < 0) {
                *what = "malformed hex(type): prefix";
                return false;
            }
            t = t * 16 + static_cast<DWORD>(hexDigit(c));
        }
        type = t;
        rest = data.substr(close + 2);
    } else if (data == "-") {
        *what = "value deletions do not belong in a stored registry";
        return false;
    } else {
        *what = "unknown value data (expected \"text\", dword: or hex:)";
        return false;
    }
    if (!parseHexBytes(rest, bytes)) {
        *what = "malformed hexadecimal bytes";
        return false;
    }
    return true;
}

// Whether a line is a value line ("name"= or @=) whose data is
// hexadecimal (hex: or hex(type):).
bool isHexValueLine(std::string_view line) {
    std::size_t p = line.find_first_not_of(" \t");
    if (p == std::string_view::npos)
        return false;
    // The quoted name is skipped with unquote, so an "=" or a backslash inside the name is not
    // taken for the separator or the data.
    if (line[p] == '@') {
        ++p;
    } else if (line[p] == '"') {
        std::string name, error;
        if (!unquote(line, p, name, &error))
            return false;
    } else {
        return false;
    }
    p = line.find_first_not_of(" \t", p);
    if (p == std::string_view::npos || line[p] != '=')
        return false;
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string_view::npos)
        return false;
    const std::string_view data = line.substr(p);
    return data.substr(0, 4) == "hex:" || data.substr(0, 4) == "hex(";
}

} // namespace

// fold keeps the length, so names of unequal length are rejected before any folded copy is made.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && fold(a) == fold(b);
}

RegKey* RegKey::findChild(std::string_view name) const {
    for (const auto& c : m_children)
        if (SameName(c->m_name, name))
            return c.get();
    return nullptr;
}

// A new child is appended at the end, which is the creation order that enumeration and
// FormatRegText follow. created, when not null, says whether the key was new.
RegKey* RegKey::child(std::string_view name, bool* created) {
    if (RegKey* existing = findChild(name)) {
        if (created)
            *created = false;
        return existing;
    }
    m_children.push_back(std::make_unique<RegKey>(std::string(name)));
    if (created)
        *created = true;
    return m_children.back().get();
}

// Erasing the unique_ptr destroys the whole subtree, so any RegKey pointer into it held elsewhere
// no longer points to a live key.
bool RegKey::removeChild(std::string_view name) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [&](const auto& c) { return SameName(c->m_name, name); });
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    return true;
}

const RegValue* RegKey::findValue(std::string_view name) const {
    for (const RegValue& v : m_values)
        if (SameName(v.name, name))
            return &v;
    return nullptr;
}

void RegKey::setValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
    for (RegValue& v : m_values) {
        if (SameName(v.name, name)) {
            v.type = type;
            v.data = std::move(data);
            return;
        }
    }
    m_values.push_back(RegValue{std::string(name), type, std::move(data)});
}

bool RegKey::removeValue(std::string_view name) {
    auto it = std::find_if(m_values.begin(), m_values.end(),
                           [&](const RegValue& v) { return SameName(v.name, name); });
    if (it == m_values.end())
        return false;
    m_values.erase(it);
    return true;
}

// An empty path, or one made only of backslashes, splits into no parts and returns this key
// itself.
RegKey* RegKey::find(std::string_view path) {
    RegKey* key = this;
    for (const std::string& part : SplitKeyPath(path)) {
        key = key->findChild(part);
        if (!key)
            return nullptr;
    }
    return key;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool ParseRegText(std::string_view text, const std::string& rootName, RegKey& root, int* line,
                  std::string* what) {
    // The root is emptied first, so parsing replaces the tree instead of merging into it. A
    // leading UTF-8 byte order mark is dropped.
    root.clearChildren();
    root.clearValues();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    bool sawHeader = false;
    RegKey* current = nullptr;
    std::size_t pos = 0;
    int lineNo = 0;
    auto fail = [&](int at, std::string message) {
        *line = at;
        *what = std::move(message);
        return false;
    };
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string physical(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        // Errors name the first physical line of a logical line, even when the failure lies in one
        // of its continuation lines.
        const int startLine = lineNo;
        auto chomp = [](std::string& s) {
            if (!s.empty() && s.back() == '\r')
                s.pop_back();
        };
        chomp(physical);
        std::string logical = physical;
        // Hexadecimal data may continue on the next lines after ",\"; only
        // the data of a value line does (a comment that happens to end so
        // must not swallow the line after it).
        const bool hexValue = isHexValueLine(physical);
        // Each trailing backslash is dropped and the next physical line is appended without its
        // leading blanks, so "01,\" followed by "  02" joins to "01,02". A backslash on the last
        // line of the text fails.
        while (hexValue && !logical.empty() && logical.back() == '\\' && pos <= text.size()) {
            logical.pop_back();
            if (pos >= text.size())
                return fail(startLine, "hexadecimal data continues past the end of the file");
            end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string next(text.substr(pos, end - pos));
            pos = end + 1;
            ++lineNo;
            chomp(next);
            std::size_t firstNonBlank = next.find_first_not_of(" \t");
            logical += firstNonBlank == std::string::npos ? "" : next.substr(firstNonBlank);
        }

        std::string_view l = logical;
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t'))
            l.remove_suffix(1);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t'))
            l.remove_prefix(1);
        // A comment is a line that starts with ';' after trimming; blank lines and comment lines
        // may also come before the header.
        if (l.empty() || l.front() == ';')
            continue;
        if (!sawHeader) {
            if (l != kHeader)
                return fail(startLine, "expected the header \"" + std::string(kHeader) + "\"");
            sawHeader = true;
            continue;
        }
        if (l.front() == '[') {
            if (l.back() != ']')
                return fail(startLine, "key line without its closing bracket");
            std::string_view path = l.substr(1, l.size() - 2);
            if (!path.empty() && path.front() == '-')
                return fail(startLine, "key deletions do not belong in a stored registry");
            // The path must equal rootName, or continue it with a backslash, compared
            // case-insensitively. For rootName HKEY_CURRENT_USER, [hkey_current_user\Software] is
            // accepted but [HKEY_CURRENT_USERX] is not.
            if (path.size() < rootName.size() ||
                !SameName(path.substr(0, rootName.size()), rootName) ||
                (path.size() > rootName.size() && path[rootName.size()] != '\\'))
                return fail(startLine, "key outside " + rootName);
            // Each key line starts again at the root and creates any missing keys along its path.
            // Intermediate keys therefore need no line of their own, and a key that is listed
            // twice is merged.
            current = &root;
            for (const std::string& part : SplitKeyPath(path.substr(rootName.size())))
                current = current->child(part);
            continue;
        }
        if (l.front() == '"' || l.front() == '@') {
            if (!current)
                return fail(startLine, "value line before the first key line");
            std::string name;
            std::size_t p = 0;
            // @ names the default value; a quoted empty name ("") gives the same empty name.
            if (l.front() == '@') {
                p = 1;
            } else {
                std::string err;
                if (!unquote(l, p, name, &err))
                    return fail(startLine, err);
            }
            while (p < l.size() && (l[p] == ' ' || l[p] == '\t'))
                ++p;
            if (p >= l.size() || l[p] != '=')
                return fail(startLine, "expected \"=\" after the value name");
            ++p;
            while (p < l.size() && (l[p] == ' ' || l[p] == '\t'))
                ++p;
            DWORD type = 0;
            std::vector<BYTE> bytes;
            std::string err;
            if (!parseData(l.substr(p), type, bytes, &err))
                return fail(startLine, err);
            // A repeated name, compared case-insensitively, fails instead of overwriting the
            // value. This also applies when the key's section appears twice in the file.
            if (current->findValue(name))
                return fail(startLine, "value \"" + name + "\" appears twice in its key");
            current->setValue(name, type, std::move(bytes));
            continue;
        }
        return fail(startLine, "expected a key or a value line");
    }
    return true;
}

// rootName is written as the first part of every key path, so it must be the name ParseRegText is
// later given for this text.
std::string FormatRegText(const RegKey& root, const std::string& rootName) {
    std::string out(kHeader);
    out += "\n\n";
    formatKey(out, root, rootName, true);
    return out;
}

} // namespace winreg
