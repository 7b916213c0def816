// vekrc: packs a resource script into the archive that a module carries in
// its ".note.vekres" section (layout in ResourceArchive.h).
//
//   vekrc SCRIPT ARCHIVE [DEPFILE]
//
// The script has one statement per resource; "//" starts a comment:
//
//   BITMAP SCAN    images/scan.bmp     (type, name or number, file)
//   CURSOR HAND    "hand cursor.cur"
//   RCDATA 7       data.bin
//   VERSIONINFO                         (optionally preceded by its id, 1)
//     FILEVERSION 1,2,3,4
//     PRODUCTVERSION 1,2,0,0
//   BEGIN
//     BLOCK "StringFileInfo"
//     BEGIN
//       BLOCK "040704E4"
//       BEGIN
//         VALUE "FileVersion", "1.2.3.4"
//         VALUE "ProductVersion", "1.2"
//       END
//     END
//     BLOCK "VarFileInfo"
//     BEGIN
//       VALUE "Translation", 0x0407, 0x04E4
//     END
//   END
//
// Types: CURSOR, BITMAP, ICON, RCDATA, HTML or a number. File names are
// relative to the script's folder. Names are stored in upper case. The
// DEPFILE lists the script and every file it names, for the build tool.

#include "../ResourceArchive.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One unit of the script. `quoted` marks text that came from "...", so the parser never takes
// quoted text for a keyword such as BEGIN or END. `line` is where the token starts and is used
// only in error messages.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;
};

// One archive entry. `id` is used when `name` is empty. A named resource carries its upper-cased
// name instead.
struct Resource {
    DWORD type = 0;
    DWORD id = 0;
    std::string name;
    std::vector<BYTE> data;
};

// Every parse error ends up here. The exception leaves the parser and reaches the catch in main,
// which prints it and exits with 1 before the archive is written.
[[noreturn]] void fail(const std::string& script, int line, const std::string& what) {
    throw std::runtime_error(script + ":" + std::to_string(line) + ": " + what);
}

std::vector<Token> tokenize(const std::string& text, const std::string& script) {
    std::vector<Token> tokens;
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == ',' || c == '{' || c == '}') {
            tokens.push_back({std::string(1, c), false, line});
            ++i;
        } else if (c == '"') {
            Token t{"", true, line};
            ++i;
            for (;;) {
                // Quoted text may not span lines. The error names the line where the quote opened.
                if (i >= text.size() || text[i] == '\n')
                    fail(script, line, "text without its closing quote");
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    t.text += '"'; // "" stands for one quote, as in resource scripts
                    i += 2;
                } else if (text[i] == '"') {
                    ++i;
                    break;
                } else {
                    t.text += text[i++];
                }
            }
            tokens.push_back(t);
        } else {
            Token t{"", false, line};
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
                   text[i] != ',' && text[i] != '"' && text[i] != '{' && text[i] != '}')
                t.text += text[i++];
            tokens.push_back(t);
        }
    }
    return tokens;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// strtoul with base 0 reads decimal, 0x hexadecimal and leading-zero octal. "0x0407" gives 1031,
// while "08" fails because 8 is not an octal digit. The first-character check rejects signs and
// leading spaces that strtoul would skip. Any trailing character also fails.
bool number(const std::string& s, DWORD& value) {
    if (s.empty())
        return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    // The upper bound matters where unsigned long is wider than 32 bits.
    if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(s[0])) || v > 0xFFFFFFFFul)
        return false;
    value = static_cast<DWORD>(v);
    return true;
}

// Appends v little-endian, so 0x04E4 becomes E4 04 00 00.
void putU32(std::vector<BYTE>& out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Overwrites four bytes at an offset the caller has already reserved with resize.
void setU32(std::vector<BYTE>& out, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Walks the token list once through m_pos. Each statement method consumes exactly the tokens of
// its statement and leaves m_pos on the next one.
class Parser {
public:
    Parser(std::vector<Token> tokens, std::string script)
        : m_tokens(std::move(tokens)), m_script(std::move(script)) {}

    // A statement is VERSIONINFO, a number followed by VERSIONINFO, or else a file resource. The
    // file resource appends its file to `inputs` for the depfile. Resources keep script order.
    std::vector<Resource> run(std::vector<fs::path>& inputs) {
        std::vector<Resource> out;
        while (m_pos < m_tokens.size()) {
            const Token& first = m_tokens[m_pos];
            // A quoted "VERSIONINFO" is not the keyword. It falls through to fileResource, where
            // it fails as an unknown type.
            if (upper(first.text) == "VERSIONINFO" && !first.quoted) {
                ++m_pos;
                out.push_back(versionInfo(first.line));
                continue;
            }
            DWORD id = 0;
            if (number(first.text, id) && m_pos + 1 < m_tokens.size() &&
                upper(m_tokens[m_pos + 1].text) == "VERSIONINFO") {
                if (id != 1)
                    fail(m_script, first.line, "the version resource has the id 1");
                m_pos += 2;
                out.push_back(versionInfo(first.line));
                continue;
            }
            out.push_back(fileResource(inputs));
        }
        return out;
    }

private:
    const Token& next(const char* what) {
        if (m_pos >= m_tokens.size())
            fail(m_script, m_tokens.empty() ? 1 : m_tokens.back().line,
                 std::string("unexpected end, expected ") + what);
        return m_tokens[m_pos++];
    }
    bool peek(const char* word) const {
        return m_pos < m_tokens.size() && !m_tokens[m_pos].quoted &&
               upper(m_tokens[m_pos].text) == word;
    }
    void expectBegin() {
        const Token& t = next("BEGIN");
        if (t.quoted || (upper(t.text) != "BEGIN" && t.text != "{"))
            fail(m_script, t.line, "expected BEGIN");
    }
    // This is false at the end of the tokens, so the loops that rely on it call next, which
    // reports "unexpected end" instead of running past the end.
    bool atEnd() const {
        return m_pos < m_tokens.size() && !m_tokens[m_pos].quoted &&
               (upper(m_tokens[m_pos].text) == "END" || m_tokens[m_pos].text == "}");
    }
    void skipComma() {
        if (m_pos < m_tokens.size() && m_tokens[m_pos].text == "," && !m_tokens[m_pos].quoted)
            ++m_pos;
    }

    // Reads three tokens: type, name or number, file.
    Resource fileResource(std::vector<fs::path>& inputs) {
        static const std::map<std::string, DWORD> types = {
            {"CURSOR", 1}, {"BITMAP", 2}, {"ICON", 3}, {"RCDATA", 10}, {"HTML", 23}};
        const Token& typeToken = next("a resource type");
        Resource r;
        auto it = types.find(upper(typeToken.text));
        if (it != types.end())
            r.type = it->second;
        else if (!number(typeToken.text, r.type) || r.type == 16)
            fail(m_script, typeToken.line, "unknown resource type \"" + typeToken.text + "\"");
        const Token& nameToken = next("a resource name");
        // An unquoted number becomes the id. A quoted one such as "7" becomes the name 7.
        if (!number(nameToken.text, r.id) || nameToken.quoted) {
            if (nameToken.text.empty())
                fail(m_script, nameToken.line, "empty resource name");
            r.name = upper(nameToken.text);
        } else if (r.id > 0xFFFF) {
            fail(m_script, nameToken.line, "resource numbers go up to 65535");
        }
        const Token& fileToken = next("a file name");
        // std::filesystem's operator/ keeps an absolute file name as it is. A relative one is
        // taken from the script's folder.
        fs::path file = fs::path(m_script).parent_path() / fileToken.text;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            fail(m_script, fileToken.line, "cannot read " + file.string());
        // The file is read whole into the resource, so the archive does not depend on the file
        // afterwards.
        r.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        inputs.push_back(fs::absolute(file));
        return r;
    }

    // Needs exactly four numbers with a comma between each pair. For example, 1,2,3,4 gives ms
    // 0x00010002 and ls 0x00030004.
    void versionNumbers(DWORD& ms, DWORD& ls) {
        DWORD parts[4] = {};
        for (int i = 0; i < 4; ++i) {
            const Token& t = next("a version number");
            if (!number(t.text, parts[i]) || parts[i] > 0xFFFF)
                fail(m_script, t.line, "version numbers are four numbers up to 65535");
            if (i < 3) {
                const Token& comma = next("\",\"");
                if (comma.text != ",")
                    fail(m_script, comma.line, "expected \",\" between version numbers");
            }
        }
        ms = parts[0] << 16 | parts[1];
        ls = parts[2] << 16 | parts[3];
    }

    // Header statements come first, up to BEGIN or {. Then only BLOCK "StringFileInfo" and BLOCK
    // "VarFileInfo" are accepted, in any order and any number of times.
    Resource versionInfo(int line) {
        DWORD fileMS = 0, fileLS = 0, productMS = 0, productLS = 0;
        while (!peek("BEGIN") && !(m_pos < m_tokens.size() && m_tokens[m_pos].text == "{")) {
            const Token& t = next("BEGIN");
            const std::string word = upper(t.text);
            if (word == "FILEVERSION")
                versionNumbers(fileMS, fileLS);
            else if (word == "PRODUCTVERSION")
                versionNumbers(productMS, productLS);
            else if (word == "FILEFLAGSMASK" || word == "FILEFLAGS" || word == "FILEOS" ||
                     word == "FILETYPE" || word == "FILESUBTYPE")
                next("a number");
            else
                fail(m_script, t.line, "unknown VERSIONINFO statement \"" + t.text + "\"");
        }
        std::vector<std::pair<WORD, WORD>> translations;
        std::vector<std::pair<std::string, std::string>> strings;
        expectBegin();
        while (!atEnd()) {
            const Token& block = next("BLOCK");
            if (upper(block.text) != "BLOCK")
                fail(m_script, block.line, "expected BLOCK");
            const Token& kind = next("a block name");
            // Block names compare with case, unlike the keywords.
            if (kind.text == "StringFileInfo") {
                expectBegin();
                while (!atEnd()) {
                    const Token& inner = next("BLOCK");
                    const Token& key = next("a language and code page");
                    if (upper(inner.text) != "BLOCK" || key.text.size() != 8)
                        fail(m_script, key.line,
                             "expected BLOCK \"<language><code page>\" (eight hex digits)");
                    expectBegin();
                    while (!atEnd()) {
                        const Token& value = next("VALUE");
                        if (upper(value.text) != "VALUE")
                            fail(m_script, value.line, "expected VALUE");
                        const Token& name = next("a value name");
                        skipComma();
                        const Token& text = next("a value text");
                        if (!text.quoted)
                            fail(m_script, text.line, "a string value is quoted text");
                        // The key path has no leading backslash. For example:
                        // StringFileInfo\040704E4\FileVersion. The language part is upper-cased;
                        // the value name keeps its case.
                        strings.emplace_back(
                            "StringFileInfo\\" + upper(key.text) + "\\" + name.text, text.text);
                    }
                    // Steps over the END or } that atEnd found.
                    ++m_pos; // END
                }
                ++m_pos; // END
            } else if (kind.text == "VarFileInfo") {
                expectBegin();
                while (!atEnd()) {
                    const Token& value = next("VALUE");
                    const Token& name = next("\"Translation\"");
                    if (upper(value.text) != "VALUE" || name.text != "Translation")
                        fail(m_script, name.line, "expected VALUE \"Translation\"");
                    // Each translation starts with a comma and the comma between its two numbers
                    // is optional. For example, ", 0x0407, 0x04E4" adds (0x0407, 0x04E4). A VALUE
                    // with no comma after it adds nothing.
                    while (m_pos < m_tokens.size() && m_tokens[m_pos].text == ",") {
                        ++m_pos;
                        const Token& lang = next("a language");
                        skipComma();
                        const Token& cp = next("a code page");
                        DWORD l = 0, c = 0;
                        if (!number(lang.text, l) || !number(cp.text, c) || l > 0xFFFF ||
                            c > 0xFFFF)
                            fail(m_script, lang.line, "a translation is two 16-bit numbers");
                        translations.emplace_back(static_cast<WORD>(l), static_cast<WORD>(c));
                    }
                }
                ++m_pos; // END
            } else {
                fail(m_script, kind.line, "unknown block \"" + kind.text + "\"");
            }
        }
        ++m_pos; // END

        // Layout of the version data: an 8-byte magic, 13 words of fixed info, a translation count
        // with 4 bytes per translation, a string count, one 16-byte table row per string, then the
        // zero-terminated strings.
        Resource r;
        r.type = 16;
        r.id = 1;
        std::vector<BYTE>& out = r.data;
        out.insert(out.end(), vekres::kVersionMagic, vekres::kVersionMagic + 8);
        const DWORD fixed[13] = {0xFEEF04BD, 0x00010000, fileMS, fileLS, productMS, productLS, 0x3F,
                                 0,          0x4,        0x2,    0,      0,         0};
        for (DWORD v : fixed)
            putU32(out, v);
        putU32(out, static_cast<DWORD>(translations.size()));
        for (auto [lang, cp] : translations) {
            out.push_back(static_cast<BYTE>(lang));
            out.push_back(static_cast<BYTE>(lang >> 8));
            out.push_back(static_cast<BYTE>(cp));
            out.push_back(static_cast<BYTE>(cp >> 8));
        }
        putU32(out, static_cast<DWORD>(strings.size()));
        // Each row holds the key offset, key length, value offset and value length. Offsets count
        // from the start of the resource data, magic included, and lengths exclude the zero. With
        // one translation: 8 + 52 + 4 + 4 + 4 gives the table at 72. With two strings the table
        // ends at 104, where the first key starts.
        const std::size_t table = out.size();
        out.resize(out.size() + strings.size() * 16);
        for (std::size_t i = 0; i < strings.size(); ++i) {
            const auto& [key, value] = strings[i];
            setU32(out, table + i * 16, static_cast<DWORD>(out.size()));
            setU32(out, table + i * 16 + 4, static_cast<DWORD>(key.size()));
            out.insert(out.end(), key.begin(), key.end());
            out.push_back(0);
            setU32(out, table + i * 16 + 8, static_cast<DWORD>(out.size()));
            setU32(out, table + i * 16 + 12, static_cast<DWORD>(value.size()));
            out.insert(out.end(), value.begin(), value.end());
            out.push_back(0);
        }
        (void)line;
        return r;
    }

    std::vector<Token> m_tokens;
    std::string m_script;
    std::size_t m_pos = 0;
};

// Archive header: an 8-byte magic, the entry count and a zero word, followed by one kEntrySize row
// per resource. A row holds type, id, name offset and length, and data offset and size. Offsets
// count from the row's own start. Unnamed rows keep zero name fields because resize zero-fills
// them.
std::vector<BYTE> pack(const std::vector<Resource>& resources) {
    std::vector<BYTE> out(vekres::kArchiveMagic, vekres::kArchiveMagic + 8);
    putU32(out, static_cast<DWORD>(resources.size()));
    putU32(out, 0);
    const std::size_t entries = out.size();
    out.resize(out.size() + resources.size() * vekres::kEntrySize);
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        const std::size_t at = entries + i * vekres::kEntrySize;
        setU32(out, at, r.type);
        setU32(out, at + 4, r.id);
        if (!r.name.empty()) {
            setU32(out, at + 8, static_cast<DWORD>(out.size() - at));
            setU32(out, at + 12, static_cast<DWORD>(r.name.size()));
            out.insert(out.end(), r.name.begin(), r.name.end());
            out.push_back(0);
        }
        // Each resource's data starts at an archive offset that is a multiple of 8. The name, when
        // present, sits just before it.
        while (out.size() % 8)
            out.push_back(0);
        setU32(out, at + 16, static_cast<DWORD>(out.size() - at));
        setU32(out, at + 20, static_cast<DWORD>(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    // The archive's total size is padded to a multiple of 8.
    while (out.size() % 8)
        out.push_back(0);
    return out;
}

// Failure is checked only after writing, so a file that opened but could not take all the content
// also fails.
void writeFile(const fs::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string escapeDep(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == ':')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

} // namespace

// Exit code 2 for wrong arguments, 1 for any error, 0 on success.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: vekrc SCRIPT ARCHIVE [DEPFILE]\n";
        return 2;
    }
    try {
        const std::string script = argv[1];
        std::ifstream in(script, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot read " + script);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The script is the first prerequisite, followed by every file it names in script order.
        std::vector<fs::path> inputs{fs::absolute(script)};
        Parser parser(tokenize(text, script), script);
        // The whole script is parsed and packed before anything is written. A script error
        // therefore leaves an existing archive and depfile untouched.
        const std::vector<BYTE> archive = pack(parser.run(inputs));
        writeFile(argv[2], std::string(archive.begin(), archive.end()));
        if (argc == 4) {
            // The depfile is a single rule: "archive: script files…", with every path absolute and
            // escaped.
            std::string dep = escapeDep(fs::absolute(argv[2]).string()) + ":";
            for (const fs::path& p : inputs)
                dep += " " + escapeDep(p.string());
            dep += "\n";
            writeFile(argv[3], dep);
        }
    } catch (const std::exception& e) {
        std::cerr << "vekrc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
