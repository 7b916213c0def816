#include "prefs/SAConfigFile.h"

#include "win/ShlObj.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

VCL_IMPLEMENT_CLASS(TSpamAssassinConfigFile)

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLineBreak = "\r\n";

// Keys of the lines the reader takes values from.
constexpr std::string_view kBayesAutoLearn = "bayes_auto_learn";
constexpr std::string_view kDnsAvailable = "dns_available";
constexpr std::string_view kUseBayes = "use_bayes";
constexpr std::string_view kUseDcc = "use_dcc";
constexpr std::string_view kUsePyzor = "use_pyzor";
constexpr std::string_view kUseRazor2 = "use_razor2";
constexpr std::string_view kRequiredHits = "required_hits";
constexpr std::string_view kRequiredScore = "required_score";
constexpr std::string_view kWhitelistFrom = "whitelist_from";
constexpr std::string_view kBlacklistFrom = "blacklist_from";
constexpr std::string_view kBodyRule = "body SP2E_BodyWordWLRule";
constexpr std::string_view kHeaderRule = "header SP2E_HeaderWordWLRule";
constexpr std::string_view kMetaRule = "meta SP2E_CompleteWordWLRule";
constexpr std::string_view kRuleScore = "score SP2E_CompleteWordWLRule";

// The keys of every line the writer produces: a line of the file with one
// of them is replaced by the model's own on the next save.
constexpr std::string_view kWrittenKeys[] = {
    kRequiredScore,  kUseDcc,       kUsePyzor,      kUseRazor2,     kUseBayes,
    kBayesAutoLearn, kDnsAvailable, kWhitelistFrom, kBlacklistFrom, kBodyRule,
    kHeaderRule,     kMetaRule,     kRuleScore,
};

// Keys the reader takes a value from but the writer does not write: the
// value goes into a line of another key (required_hits into
// required_score). Such a line is dropped at the next save; kept after the
// model's lines it would be applied last, and what the user sets would never
// take effect again.
constexpr std::string_view kReplacedKeys[] = {kRequiredHits};

// The writer's comment lines, in the order it writes them.
constexpr std::string_view kConfigFileComment = "#ConfigFile";
constexpr std::string_view kBlankLine = " ";
constexpr std::string_view kThresholdComment = "#hits threshold";
constexpr std::string_view kNetworkComment = "#disable razor2/pyzor and dcc";
constexpr std::string_view kBayesComment = "# Bayes on/off ";
constexpr std::string_view kAutoLearnComment = "# Auto Learn feature on/off";
constexpr std::string_view kDnsComment = "# DNS on/off/test";
constexpr std::string_view kWhitelistComment = "# WhiteLists";
constexpr std::string_view kBlacklistComment = "# BlackLists";
constexpr std::string_view kWordRuleComment = "# WordRule white";

constexpr std::string_view kCommentLines[] = {
    kConfigFileComment, kThresholdComment, kNetworkComment,   kBayesComment,    kAutoLearnComment,
    kDnsComment,        kWhitelistComment, kBlacklistComment, kWordRuleComment,
};

constexpr std::string_view kRegexStart = "/\\b(?:";
constexpr std::string_view kRegexEnd = ")\\b/i";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsControl(char c) {
    return static_cast<unsigned char>(c) < 32;
}
// A word of a line ends at a blank or a control character.
bool EndsWord(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view TrimRightBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// SpamAssassin reads a setting's name without regard to case and with "-"
// standing for "_"; the keys here are written in its canonical form.
bool SameDirective(std::string_view word, std::string_view key) {
    if (word.size() != key.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '-')
            c = '_';
        if (c != key[i])
            return false;
    }
    return true;
}

// When the line opens with key (after blanks), the position just behind the
// key; std::string::npos otherwise. The key's first word is a setting name;
// a second word (a rule name) must follow after blanks, in exactly its
// letters. Each word of the key must be a whole word of the line.
std::size_t KeyEnd(std::string_view line, std::string_view key) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    const std::size_t space = key.find(' ');
    std::size_t begin = i;
    while (i < line.size() && !EndsWord(line[i]))
        ++i;
    if (!SameDirective(line.substr(begin, i - begin), key.substr(0, space)))
        return std::string::npos;
    if (space == std::string_view::npos)
        return i;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    begin = i;
    while (i < line.size() && !EndsWord(line[i]))
        ++i;
    if (i == begin || line.substr(begin, i - begin) != key.substr(space + 1))
        return std::string::npos;
    return i;
}

bool IsAsciiWhiteSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The length of the Unicode white space character (other than the ASCII
// ones) that UTF-8 text holds at pos, or 0: U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
std::size_t UnicodeSpaceAt(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
    };
    if (byte(0) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0))
        return 2;
    if (byte(0) == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80)
        return 3;
    if (byte(0) == 0xE2 && byte(1) == 0x80 &&
        ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 ||
         byte(2) == 0xAF))
        return 3;
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F)
        return 3;
    if (byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80)
        return 3;
    return 0;
}

// The entry with its control characters and Unicode spaces shown as
// escapes, for messages.
std::string Visible(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t n = UnicodeSpaceAt(text, i)) {
            // Decoded back to its code point: \uXXXX.
            char32_t cp = static_cast<unsigned char>(text[i]) & (n == 2 ? 0x1F : 0x0F);
            for (std::size_t k = 1; k < n; ++k)
                cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(cp >> shift) & 0xF];
            i += n - 1;
            continue;
        }
        const char c = text[i];
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (IsControl(c)) {
                out += "\\x";
                out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                out += hex[static_cast<unsigned char>(c) & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

// An address as it goes into a whitelist_from/blacklist_from line.
// SpamAssassin takes an unescaped "#" for the start of a comment.
std::string AddressText(const std::string& address, const std::string& what) {
    TSpamAssassinConfigFile::CheckListEntry(address, what);
    std::string out;
    for (char c : address) {
        if (c == '#')
            out += '\\';
        out += c;
    }
    return out;
}

// The addresses of the rest of an address line: words separated by blanks,
// up to a comment (an unescaped "#"), with "\#" read as "#".
void SplitAddresses(std::string_view rest, TStrings& list) {
    std::string word;
    auto flush = [&] {
        if (!word.empty())
            list.Add(word);
        word.clear();
    };
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '#') {
            if (i > 0 && rest[i - 1] == '\\') { // "\#" stands for "#"
                word.back() = '#';
                continue;
            }
            break;
        }
        if (EndsWord(c))
            flush();
        else
            word += c;
    }
    flush();
}

// The number of a value as SpamAssassin sees it: up to a comment (an
// unescaped "#"), without the blanks before it. A hand-written
// "use_bayes 0 # off" is a valid setting and must not stop the reading.
std::string NumberText(const std::string& value) {
    std::size_t end = 0;
    while (end < value.size() && !(value[end] == '#' && (end == 0 || value[end - 1] != '\\')))
        ++end;
    return std::string(TrimRightBlanks(std::string_view(value).substr(0, end)));
}

int ReadWholeNumber(const std::string& value) {
    return StrToInt(NumberText(value));
}

double ReadDecimalNumber(const std::string& value) {
    return StrToFloat(NumberText(value), InvariantFormatSettings());
}

std::string DecimalText(double value) {
    return FloatToStr(value, InvariantFormatSettings());
}

[[noreturn]] void RaiseCreateError(const std::string& fileName, int error) {
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(error));
}

// The file a path names once its symbolic links are followed, also when the
// last link points to nothing yet (a preferences file kept elsewhere and
// linked in, whose target is still to be written).
fs::path LinkTarget(const std::string& fileName) {
    fs::path path = fileName;
    for (int depth = 0; depth < 40; ++depth) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)))
            return path;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            RaiseCreateError(fileName, ec.value());
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    RaiseCreateError(fileName, ELOOP);
}

// Replaces the file with text: written to a new file beside it, synced and
// renamed over it, so that a failure leaves the old file whole. A symbolic
// link is followed, so a linked file stays linked. The new file keeps the
// old one's permissions; a file we may not write is refused, as a write in
// place would be.
void ReplaceFile(const std::string& fileName, const std::string& text) {
    if (fileName.empty())
        RaiseCreateError(fileName, ENOENT);
    const fs::path target = LinkTarget(fileName);
    // Errors name the file that could not be written: the link's target.
    const std::string name = target.string();
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";

    mode_t mode = 0666; // narrowed by the umask for a new file
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed)
        mode = st.st_mode & 07777;
    // Replacing the file through its folder would get past a file the user
    // made read-only; such a file is not ours to write.
    if (existed && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        RaiseCreateError(name, errno);

    static std::mt19937_64 random{std::random_device{}()};
    std::string tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = (folder / ("." + target.filename().string() + ".tmp" +
                              std::to_string(::getpid()) + "." + std::to_string(random())))
                       .string();
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        RaiseCreateError(name, errno);
    if (existed)
        (void)::fchmod(fd, mode); // the umask must not narrow an existing file's rights

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(tempName.c_str());
        throw EWriteError("Cannot write file \"" + name + "\". " + std::strerror(error));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        throw EWriteError("Cannot write file \"" + name + "\". " + std::strerror(error));
    }
    if (::rename(tempName.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempName.c_str());
        RaiseCreateError(name, error);
    }
    // The rename itself is durable only once the folder is synced.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
}

} // namespace

TSpamAssassinConfigFile::TSpamAssassinConfigFile()
    : Blacklist(std::make_unique<TStringList>()), Whitelist(std::make_unique<TStringList>()) {
    for (TStringList* list : {Blacklist.get(), Whitelist.get()}) {
        list->SetSorted(true);
        list->SetDuplicates(dupIgnore);
        list->SetCaseSensitive(false);
    }
}

TSpamAssassinConfigFile::~TSpamAssassinConfigFile() = default;

std::string TSpamAssassinConfigFile::UserHomeFolder() {
    char path[MAX_PATH + 1] = {};
    std::string appData;
    if (SHGetSpecialFolderPathA(nullptr, path, CSIDL_APPDATA, FALSE))
        appData = path;
    if (!appData.empty() && appData.back() == '/')
        appData.pop_back();
    const std::size_t slash = appData.rfind('/');
    return slash == std::string::npos ? std::string() : appData.substr(0, slash + 1);
}

std::string TSpamAssassinConfigFile::DefaultFileName() {
    return UserHomeFolder() + ".spamassassin/user_prefs";
}

void TSpamAssassinConfigFile::Load() {
    const std::string fileName = DefaultFileName();
    std::error_code ec;
    if (!fs::exists(fileName, ec)) {
        const fs::path folder = fs::path(fileName).parent_path();
        if (!folder.empty() && !fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec)
                throw EFCreateError("Cannot create folder \"" + folder.string() + "\". " +
                                    ec.message());
        }
        SaveToFile(fileName);
    }
    LoadFromFile(fileName);
}

void TSpamAssassinConfigFile::LoadFromFile(const std::string& fileName) {
    FileName = fileName;
    TStringList fileLines;
    fileLines.LoadFromFile(fileName);

    // The reader looks at the lines sorted and without repeats (ignoring
    // case), so of two lines with the same key the one that sorts first
    // gives the value. The order is the same in every locale: a collation
    // that skips blanks would let a line's indentation decide otherwise.
    TStringList sorted;
    sorted.SetUseLocale(false);
    sorted.SetSorted(true);
    sorted.SetDuplicates(dupIgnore);
    sorted.SetCaseSensitive(false);
    sorted.AddStrings(&fileLines);

    std::vector<std::string> otherLines;
    for (int i = 0; i < fileLines.Count(); ++i) {
        std::string line = fileLines[i];
        if (!IsManagedLine(line))
            otherLines.push_back(std::move(line));
    }

    Blacklist->Clear();
    Whitelist->Clear();
    OtherLines = std::move(otherLines);
    ParseLines(sorted);
}

void TSpamAssassinConfigFile::CheckEntry(const std::string& entry, const std::string& what) {
    for (char c : entry)
        if (IsControl(c))
            throw EConfigFileEntryError(
                "The " + what + " \"" + Visible(entry) +
                "\" contains a control character (line break, tab or NUL) and cannot be "
                "written to the SpamAssassin preferences file.");
}

bool TSpamAssassinConfigFile::IsBlankEntry(const std::string& entry) {
    for (std::size_t i = 0; i < entry.size();) {
        if (IsAsciiWhiteSpace(entry[i]))
            ++i;
        else if (const std::size_t n = UnicodeSpaceAt(entry, i))
            i += n;
        else
            return false;
    }
    return true;
}

void TSpamAssassinConfigFile::CheckListEntry(const std::string& entry, const std::string& what) {
    if (IsBlankEntry(entry))
        return;
    CheckEntry(entry, what);
    for (std::size_t i = 0; i < entry.size(); ++i)
        if (entry[i] == ' ' || UnicodeSpaceAt(entry, i))
            throw EConfigFileEntryError(
                "The " + what + " \"" + Visible(entry) +
                "\" contains a blank and cannot be written to the SpamAssassin preferences "
                "file, which would take it for several addresses.");
}

bool TSpamAssassinConfigFile::IsManagedLine(const std::string& line) {
    if (line == kBlankLine)
        return true;
    const std::string_view trimmed = TrimRightBlanks(line);
    for (std::string_view comment : kCommentLines)
        if (trimmed == TrimRightBlanks(comment))
            return true;
    for (std::string_view key : kWrittenKeys)
        if (KeyEnd(line, key) != std::string::npos)
            return true;
    for (std::string_view key : kReplacedKeys)
        if (KeyEnd(line, key) != std::string::npos)
            return true;
    return false;
}

bool TSpamAssassinConfigFile::ReadValue(const TStrings& lines, std::string_view key,
                                        std::string& value) {
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = lines[i];
        std::size_t pos = KeyEnd(line, key);
        if (pos == std::string::npos)
            continue;
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < line.size() && !IsControl(line[end]))
            ++end;
        value = line.substr(pos, end - pos);
        return true;
    }
    return false;
}

void TSpamAssassinConfigFile::ReadAddresses(const TStrings& lines, std::string_view key,
                                            TStrings& list) {
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = lines[i];
        const std::size_t pos = KeyEnd(line, key);
        if (pos != std::string::npos)
            SplitAddresses(std::string_view(line).substr(pos), list);
    }
}

void TSpamAssassinConfigFile::ParseLines(const TStrings& lines) {
    std::string value;
    if (ReadValue(lines, kBayesAutoLearn, value))
        BayesAutoLearn = static_cast<std::uint8_t>(ReadWholeNumber(value));
    if (ReadValue(lines, kDnsAvailable, value))
        DnsAvailable = value;
    if (ReadValue(lines, kUseBayes, value))
        UseBayes = static_cast<std::uint8_t>(ReadWholeNumber(value));
    if (ReadValue(lines, kUseDcc, value))
        UseDcc = static_cast<std::uint8_t>(ReadWholeNumber(value));
    if (ReadValue(lines, kUsePyzor, value))
        UsePyzor = static_cast<std::uint8_t>(ReadWholeNumber(value));
    if (ReadValue(lines, kUseRazor2, value))
        UseRazor2 = static_cast<std::uint8_t>(ReadWholeNumber(value));
    if (ReadValue(lines, kRequiredHits, value))
        RequiredScore = ReadDecimalNumber(value);
    ReadAddresses(lines, kWhitelistFrom, *Whitelist);
    ReadAddresses(lines, kBlacklistFrom, *Blacklist);
    if (ReadValue(lines, kRuleScore, value))
        WordScore = ReadDecimalNumber(value);
    if (ReadValue(lines, kBodyRule, value))
        Words = ParseWordRegex(value);
}

std::string TSpamAssassinConfigFile::Text() const {
    std::string text;
    auto line = [&text](std::string_view a, std::string_view b = {}) {
        text += a;
        text += b;
        text += kLineBreak;
    };
    line(kConfigFileComment);
    line(kBlankLine);
    line(kThresholdComment);
    line("required_score  ", DecimalText(RequiredScore));
    line(kNetworkComment);
    line("use_dcc    ", IntToStr(UseDcc));
    line("use_pyzor    ", IntToStr(UsePyzor));
    line("use_razor2 ", IntToStr(UseRazor2));
    line(kBayesComment);
    line("use_bayes ", IntToStr(UseBayes));
    line(kAutoLearnComment);
    line("bayes_auto_learn ", IntToStr(BayesAutoLearn));
    line(kDnsComment);
    TSpamAssassinConfigFile::CheckEntry(DnsAvailable, "DNS setting");
    line("dns_available ", DnsAvailable);
    line(kWhitelistComment);
    // A blank entry would give a line without a value, which SpamAssassin
    // refuses ("missing value"); it is left out.
    for (int i = 0; i < Whitelist->Count(); ++i)
        if (!IsBlankEntry((*Whitelist)[i]))
            line("whitelist_from ", AddressText((*Whitelist)[i], "whitelist entry"));
    line(kBlacklistComment);
    for (int i = 0; i < Blacklist->Count(); ++i)
        if (!IsBlankEntry((*Blacklist)[i]))
            line("blacklist_from ", AddressText((*Blacklist)[i], "blacklist entry"));
    line(kWordRuleComment);
    if (HasWords(Words)) {
        const std::string regex = BuildWordRegex(Words);
        line("body SP2E_BodyWordWLRule ", regex);
        line("header SP2E_HeaderWordWLRule Subject =~ ", regex);
        line("meta SP2E_CompleteWordWLRule  (SP2E_HeaderWordWLRule || SP2E_BodyWordWLRule)");
        line("score SP2E_CompleteWordWLRule ", DecimalText(WordScore));
    }
    for (const std::string& other : OtherLines) {
        // Tabs are at home in hand-written lines; line breaks are not.
        if (other.find_first_of(std::string_view("\r\n", 2)) != std::string::npos)
            TSpamAssassinConfigFile::CheckEntry(other, "line");
        line(other);
    }
    return text;
}

void TSpamAssassinConfigFile::SaveToFile(const std::string& fileName) const {
    ReplaceFile(fileName, Text());
}

void TSpamAssassinConfigFile::Save() {
    SaveToFile(FileName);
}

void TSpamAssassinConfigFile::SetWordRuleLevel(int level) {
    switch (level) {
    case 1:
        WordScore = -5.0;
        break;
    case 2:
        WordScore = -100.0;
        break;
    default:
        WordScore = -2.0;
    }
}

bool TSpamAssassinConfigFile::HasWords(const std::string& words) {
    for (char c : words)
        if (static_cast<unsigned char>(c) > 32)
            return true;
    return false;
}

std::string TSpamAssassinConfigFile::EscapeRegexChars(const std::string& text) {
    static constexpr std::string_view special = "^$.[()|?+*\\{]}/#";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (special.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string TSpamAssassinConfigFile::BuildWordRegex(const std::string& words) {
    // Each line of words becomes one alternative. A line that is empty or
    // holds only spaces is left out: as an alternative it would match at
    // every word boundary, that is, in every message.
    std::string alternatives;
    std::string current;
    auto endAlternative = [&] {
        if (HasWords(current)) {
            if (!alternatives.empty())
                alternatives += '|';
            alternatives += current;
        }
        current.clear();
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const char c = words[i];
        if (c == '\n' && i > 0 && words[i - 1] == '\r')
            endAlternative();
        else if (IsControl(c))
            continue;
        else if (c == ' ' && !current.empty() && current.back() == ' ')
            continue;
        else
            current += EscapeRegexChars(std::string(1, c));
    }
    endAlternative();
    return std::string(kRegexStart) + alternatives + std::string(kRegexEnd);
}

std::string TSpamAssassinConfigFile::ParseWordRegex(const std::string& value) {
    // The reverse of BuildWordRegex: "|" separates the words, the first ")"
    // ends the group, and a backslash makes the character after it part of
    // the word, so that a word comes back as it was written and a save
    // after a load writes the same rule.
    const std::size_t start = value.find(kRegexStart);
    if (start == std::string::npos)
        return {};
    std::string words;
    std::size_t completeLines = 0; // length of words up to its last line break
    for (std::size_t i = start + kRegexStart.size(); i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            words += value[++i];
        } else if (c == '|') {
            words += kLineBreak;
            completeLines = words.size();
        } else if (c == ')') {
            return words;
        } else {
            words += c;
        }
    }
    // No end of the group: the unfinished last word is not taken.
    words.resize(completeLines);
    return words;
}
