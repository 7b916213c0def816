/*
 * Models scriptable command bars: a collection of bars, each with an ordered list of buttons and
 * drop-downs, where each drop-down owns a bar of its own, and every object exposes its properties
 * and calls by name through a dispMembers table. A change to a control climbs upward: the control
 * tells its parent bar, a drop-down's bar tells its drop-down control, and so on until a top-level
 * bar reaches the collection, which rewrites the bars file unless something temporary was touched
 * and then calls its listener. The collection reads the file once, in its constructor. Parsed bars
 * get no owner until the whole file has been read, so building them never saves, and a damaged
 * file is moved aside instead. Saving writes every permanent bar and control as tab-separated text
 * and replaces the file atomically.
 */
#include "host/model/CommandBars.h"

#include "win/TextConv.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace mailhost {

namespace {

VARIANT_BOOL vb(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Optional arguments: missing gives the default.
HRESULT optionalLong(const VARIANT& v, LONG fallback, LONG* out) {
    // Both the dispatch "parameter not found" error and an empty variant count as missing. Any
    // other variant must convert through fromVariant, and its failure is passed back unchanged.
    if (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND) {
        *out = fallback;
        return S_OK;
    }
    if (v.vt == VT_EMPTY) {
        *out = fallback;
        return S_OK;
    }
    return fromVariant(v, out);
}

HRESULT optionalBool(const VARIANT& v, bool fallback, bool* out) {
    LONG value = 0;
    // The fallback is passed in as 1 or 0, and any nonzero long counts as true, so a script
    // passing 5 gets true.
    HRESULT hr = optionalLong(v, fallback ? 1 : 0, &value);
    if (SUCCEEDED(hr)) {
        *out = value != 0;
    }
    return hr;
}

std::string quotedText(const std::u16string& text) {
    // Used only by the describe listing. Inner quotes are not escaped, so the output is for
    // reading, not for parsing back.
    return "\"" + Utf16ToUtf8(text) + "\"";
}

// Escapes a text for one field of the bars file (tab, line end, backslash).
std::string escapeField(const std::u16string& text) {
    std::string out;
    // Works on UTF-8 bytes. Multi-byte sequences never contain these ASCII bytes, so non-ASCII
    // text passes through unchanged; for example, C:\x becomes C:\\x.
    for (char c : Utf16ToUtf8(text)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::u16string unescapeField(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            out += text[i];
        }
    }
    return Utf8ToUtf16(out);
}

// Always returns at least one field. For example, "a<TAB><TAB>b" gives "a", "" and "b", and an
// empty line gives one empty field. When no tab is left, the oversized count passed to substr is
// clamped to the rest of the line.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Writes one line per control, indented two blanks per depth, and recurses into each drop-down's
// bar one level deeper. Unlike the bars file, it includes temporary controls and leaves quoted
// texts unescaped.
void describeBar(const CommandBarObject& bar, std::ostream& out, int depth) {
    for (ControlNode* node : bar.controls()) {
        out << std::string(static_cast<std::size_t>(depth) * 2, ' ')
            << (node->type == msoControlPopup ? "popup" : "button") << "\t"
            << quotedText(node->caption) << "\ttag=" << quotedText(node->tag)
            << "\ttooltip=" << quotedText(node->tooltip) << "\tvisible=" << (node->visible ? 1 : 0)
            << "\tgroup=" << (node->beginGroup ? 1 : 0)
            << "\tpicture=" << (node->hasPicture() ? 1 : 0) << "\n";
        if (CommandBarObject* popup = node->popupBar()) {
            describeBar(*popup, out, depth + 1);
        }
    }
}

// Depth-first, in bar order, returning the first hit. Only a visible control can match, but the
// contents of a hidden drop-down are still searched.
ControlNode* findIn(const CommandBarObject& bar, const std::u16string& caption) {
    for (ControlNode* node : bar.controls()) {
        if (node->visible && node->caption == caption) {
            return node;
        }
        if (CommandBarObject* popup = node->popupBar()) {
            if (ControlNode* found = findIn(*popup, caption)) {
                return found;
            }
        }
    }
    return nullptr;
}

// --- the bars file
//
// Text, one line a bar or control; a control is indented two blanks a level
// below its bar or drop-down, in the order they have there:
//
//   mailhost-commandbars 2
//   bar<TAB>name=Moravelix<TAB>local=Moravelix<TAB>visible=1<TAB>position=1
//     popup<TAB>caption=Tools<TAB>tag=...<TAB>visible=1<TAB>group=0<TAB>enabled=1
//       button<TAB>caption=Scan<TAB>...<TAB>style=3<TAB>face=0<TAB>picture=<PNG, base64>
//
// Fields are key=value (tab, line end and backslash escaped); unknown keys
// are skipped, missing ones take their defaults. Files of the first format
// (no header, "bar<TAB>visible<TAB>position<TAB>name<TAB>local" lines) are
// still read.

constexpr const char* kBarsFileHeader = "mailhost-commandbars 2";

// The three overloads each add "<TAB>key=value": texts escaped, flags as 1 or 0, numbers in
// decimal. A bool argument picks the flag form.
void appendField(std::string& line, const char* key, const std::u16string& value) {
    line += std::string("\t") + key + "=" + escapeField(value);
}

void appendField(std::string& line, const char* key, bool value) {
    line += std::string("\t") + key + "=" + (value ? "1" : "0");
}

void appendField(std::string& line, const char* key, LONG value) {
    line += std::string("\t") + key + "=" + std::to_string(value);
}

// Encodes the image as PNG into an in-memory buffer, then as base64. The empty result on failure
// makes appendControls write no picture field at all.
std::string pictureToBase64(const QImage& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        return std::string();
    }
    return png.toBase64().toStdString();
}

void appendControls(const CommandBarObject& bar, int depth, std::string& text) {
    for (ControlNode* node : bar.controls()) {
        // Skipping comes before the recursion below, so a temporary drop-down leaves out
        // everything inside it as well.
        if (node->temporary) {
            continue;
        }
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ');
        text += node->type == msoControlPopup ? "popup" : "button";
        appendField(text, "caption", node->caption);
        appendField(text, "tag", node->tag);
        appendField(text, "tooltip", node->tooltip);
        appendField(text, "visible", node->visible);
        appendField(text, "group", node->beginGroup);
        appendField(text, "enabled", node->enabled);
        // Only buttons carry style, face and picture; drop-down lines end with the enabled field.
        if (const auto* button = dynamic_cast<const CommandBarButtonObject*>(node)) {
            appendField(text, "style", button->style());
            appendField(text, "face", button->faceId());
            if (button->hasPicture()) {
                const std::string picture = pictureToBase64(button->picture());
                if (!picture.empty()) {
                    text += "\tpicture=" + picture;
                }
            }
        }
        text += "\n";
        // A drop-down's contents are written right after its own line, one level deeper, which is
        // the order parseBarsFile needs to attach them through its container stack.
        if (CommandBarObject* popup = node->popupBar()) {
            appendControls(*popup, depth + 1, text);
        }
    }
}

// Writes a whole file so that a reader sees the old or the new one, never a
// part: a temporary file beside it, synced, renamed over it, then the
// folder synced.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string* error) {
    // Reads errno when called. That is why every error path below saves errno before close or
    // unlink and restores it afterwards, since those calls may overwrite it.
    const auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what + ": " + std::strerror(errno);
        }
        return false;
    };
    // Keeping the temporary file in the same folder keeps the rename on one file system. Adding
    // the process id keeps two processes writing the same path from sharing one temporary file.
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return fail("cannot create " + temp);
    }
    std::size_t done = 0;
    // Loops over partial writes and retries on EINTR. A write of zero bytes is treated as a
    // failure so that the loop cannot spin forever.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = saved;
            return fail("cannot write " + temp);
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so the final name never points at contents that are
    // not yet on disk.
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot sync " + temp);
    }
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot write " + temp);
    }
    // On POSIX the rename replaces the old file in one step, so readers see either the old text or
    // the new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return fail("cannot replace " + path);
    }
    // Syncing the folder makes the rename itself durable. A failure there is ignored, because the
    // file has already been replaced. For example, "bars" syncs ".", and "/a/bars" syncs "/a/".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool parseFlag(const std::string& value, bool* out) {
    // Only the exact texts "0" and "1" are accepted, so "true" or " 1" make the line damaged.
    if (value != "0" && value != "1") {
        return false;
    }
    *out = value == "1";
    return true;
}

bool parseLong(const std::string& value, LONG* out) {
    LONG number = 0;
    const char* end = value.data() + value.size();
    // from_chars rejects leading blanks and a plus sign, and it reports values outside LONG's
    // range. The rest != end check also rejects trailing text. For example, "-3" parses, while
    // "12x" and "" fail.
    const auto [rest, ec] = std::from_chars(value.data(), end, number);
    if (ec != std::errc() || rest != end || value.empty()) {
        return false;
    }
    *out = number;
    return true;
}

bool parsePicture(const std::string& value, QImage* out) {
    // With AbortOnBase64DecodingErrors, stray characters fail the decode instead of being skipped.
    // Empty decoded data fails as well. loadFromData then picks the image format from the bytes
    // themselves.
    const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(value), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || bytes.decoded.isEmpty()) {
        return false;
    }
    // PNG as written; BMP is taken as well.
    return out->loadFromData(bytes.decoded);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Stops at the end of the text, so a final line feed adds no empty last line; empty lines in
    // the middle are kept. For example, "a\r\nb\n" gives "a" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The first format: bars only.
bool parseFirstFormat(const std::vector<std::string>& lines,
                      std::vector<ComPtr<CommandBarObject>>* bars, std::string* problem) {
    // Each non-empty line must have exactly five fields: "bar", the visible flag, the position,
    // and the escaped name and local name. A bad first line means the whole file is not a bar
    // file; a bad later line is reported by its 1-based number.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            continue;
        }
        const std::vector<std::string> fields = splitTabs(lines[i]);
        bool visible = false;
        LONG position = 0;
        if (fields.size() != 5 || fields[0] != "bar" || !parseFlag(fields[1], &visible) ||
            !parseLong(fields[2], &position)) {
            *problem = i == 0 ? std::string("not a command bar file")
                              : "line " + std::to_string(i + 1) + " is damaged";
            return false;
        }
        // Bars are created without an owner; load adopts them only after the whole file has
        // parsed.
        ComPtr<CommandBarObject> bar =
            MakeComObject<CommandBarObject>(nullptr, unescapeField(fields[3]), position, false);
        bar->setVisible(visible);
        bar->setNameLocal(unescapeField(fields[4]));
        bars->push_back(std::move(bar));
    }
    return true;
}

// One line's key=value fields after its kind; false when one has no "=".
bool parseFields(const std::vector<std::string>& fields,
                 std::vector<std::pair<std::string, std::string>>* out) {
    // Field 0 is the line's kind and is skipped. Each field is split at its first '=', so a value
    // may itself contain '=', but an empty key fails.
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const std::size_t eq = fields[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            return false;
        }
        out->emplace_back(fields[i].substr(0, eq), fields[i].substr(eq + 1));
    }
    return true;
}

bool parseBarLine(const std::vector<std::pair<std::string, std::string>>& fields,
                  ComPtr<CommandBarObject>* bar) {
    std::u16string name, local;
    bool hasName = false, hasLocal = false, visible = false;
    LONG position = msoBarTop;
    // Unknown keys are ignored, and for a repeated key the last one wins. Defaults are hidden,
    // position msoBarTop, and a local name equal to the name; only the name is required.
    for (const auto& [key, value] : fields) {
        if (key == "name") {
            name = unescapeField(value);
            hasName = true;
        } else if (key == "local") {
            local = unescapeField(value);
            hasLocal = true;
        } else if (key == "visible") {
            if (!parseFlag(value, &visible)) {
                return false;
            }
        } else if (key == "position") {
            if (!parseLong(value, &position)) {
                return false;
            }
        }
    }
    if (!hasName) {
        return false;
    }
    *bar = MakeComObject<CommandBarObject>(nullptr, name, position, false);
    (*bar)->setVisible(visible);
    (*bar)->setNameLocal(hasLocal ? local : name);
    return true;
}

bool parseControlLine(const std::vector<std::pair<std::string, std::string>>& fields,
                      ControlNode* node) {
    // Null for drop-downs, so style, face or picture keys on a popup line skip the button branches
    // and are ignored like unknown keys.
    auto* button = dynamic_cast<CommandBarButtonObject*>(node);
    for (const auto& [key, value] : fields) {
        bool ok = true;
        if (key == "caption") {
            node->caption = unescapeField(value);
        } else if (key == "tag") {
            node->tag = unescapeField(value);
        } else if (key == "tooltip") {
            node->tooltip = unescapeField(value);
        } else if (key == "visible") {
            ok = parseFlag(value, &node->visible);
        } else if (key == "group") {
            ok = parseFlag(value, &node->beginGroup);
        } else if (key == "enabled") {
            ok = parseFlag(value, &node->enabled);
        } else if (button != nullptr && key == "style") {
            LONG style = 0;
            // setStyle rejects values outside the known button styles, which marks the line
            // damaged rather than keeping a style that put_Style would refuse.
            ok = parseLong(value, &style) && button->setStyle(style);
        } else if (button != nullptr && key == "face") {
            LONG face = 0;
            ok = parseLong(value, &face);
            button->setFaceId(face);
        } else if (button != nullptr && key == "picture") {
            QImage picture;
            ok = parsePicture(value, &picture);
            button->setPicture(std::move(picture));
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Reads a whole bars file into bars (which have no collection yet); false
// with the problem when any of it is damaged or it is not such a file.
bool parseBarsFile(const std::string& text, std::vector<ComPtr<CommandBarObject>>* bars,
                   std::string* problem) {
    const std::vector<std::string> lines = splitLines(text);
    // An empty file gives no bars and counts as success.
    if (lines.empty()) {
        return true;
    }
    // Any first line other than the exact header sends the whole text to the first-format reader.
    if (lines[0] != kBarsFileHeader) {
        return parseFirstFormat(lines, bars, problem);
    }
    // The bars a control line of each depth goes into: [0] the bar, [n]
    // the drop-down last read at depth n.
    std::vector<CommandBarObject*> containers;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) {
            continue;
        }
        const auto damaged = [&] {
            *problem = "line " + std::to_string(i + 1) + " is damaged";
            return false;
        };
        // The indentation must be an even number of blanks, and a line of blanks alone is damaged.
        // For example, four blanks give depth 2.
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || indent % 2 != 0) {
            return damaged();
        }
        const std::size_t depth = indent / 2;
        const std::vector<std::string> fields = splitTabs(line.substr(indent));
        std::vector<std::pair<std::string, std::string>> values;
        if (!parseFields(fields, &values)) {
            return damaged();
        }
        // A bar line restarts the stack with only that bar, so the controls that follow go into
        // it.
        if (depth == 0) {
            ComPtr<CommandBarObject> bar;
            if (fields[0] != "bar" || !parseBarLine(values, &bar)) {
                return damaged();
            }
            containers.assign(1, bar.Get());
            bars->push_back(std::move(bar));
            continue;
        }
        const LONG type = fields[0] == "button"  ? msoControlButton
                          : fields[0] == "popup" ? msoControlPopup
                                                 : 0;
        // A control may sit at most one level below the deepest open container. With containers
        // [bar, popupA], depth 1 goes into the bar, depth 2 into popupA, and depth 3 is damaged. A
        // control line before any bar finds the stack empty and is damaged too.
        if (type == 0 || depth > containers.size()) {
            return damaged();
        }
        // Cutting the stack to the line's depth closes the drop-downs below it, which leaves
        // back() as the container one level up.
        containers.resize(depth);
        // The new control is added as permanent, but its bar has no owner yet, so the change
        // notice reaches no collection and nothing is saved during loading.
        ControlNode* node = containers.back()->appendControl(type, false);
        if (node == nullptr || !parseControlLine(values, node)) {
            return damaged();
        }
        // Pushing the drop-down's bar lets the next, deeper line go into it.
        if (CommandBarObject* popup = node->popupBar()) {
            containers.push_back(popup);
        }
    }
    return true;
}

} // namespace

// --- CommandBarObject

CommandBarObject::CommandBarObject(CommandBarsObject* owner, std::u16string name, LONG position,
                                   bool temporary)
    : m_owner(owner), m_name(name), m_nameLocal(std::move(name)), m_position(position),
      m_temporary(temporary) {}

CommandBarObject::~CommandBarObject() {
    // Detaching the controls means that a control still held by a script sees no parent:
    // get_Parent fails and Delete does nothing, instead of the control reaching a destroyed bar.
    for (Entry& entry : m_controls) {
        entry.node->parentBar = nullptr;
    }
}

std::span<const DispMember<CommandBarObject>> CommandBarObject::dispMembers() {
    using S = CommandBarObject;
    // Position, Index and Controls have no setter, so scripts can only read them; Delete is
    // exposed as a call.
    static const DispMember<S> members[] = {
        {u"Name", dispGet<S, &S::get_Name>, dispPut<S, &S::put_Name>},
        {u"NameLocal", dispGet<S, &S::get_NameLocal>, dispPut<S, &S::put_NameLocal>},
        {u"Visible", dispGet<S, &S::get_Visible>, dispPut<S, &S::put_Visible>},
        {u"Position", dispGet<S, &S::get_Position>, nullptr},
        {u"Index", dispGet<S, &S::get_Index>, nullptr},
        {u"Controls", dispGet<S, &S::get_Controls>, nullptr},
        {u"Delete", dispCall<S, &S::Delete>, nullptr},
    };
    return members;
}

void ControlNode::notifyChanged(bool permanent) {
    if (parentBar != nullptr) {
        // A temporary control never turns a change permanent, so its edits notify listeners but
        // never save.
        parentBar->controlChanged(permanent && !temporary);
    }
}

void CommandBarObject::controlChanged(bool permanent) {
    // A drop-down's bar has its drop-down control set as owner control, so the notice climbs
    // through that control to the bar holding it, and repeats this until it reaches a top-level
    // bar. Inside a temporary drop-down, permanent becomes false on the way up.
    if (m_ownerControl != nullptr) {
        m_ownerControl->notifyChanged(permanent);
    } else {
        changed(permanent);
    }
}

void CommandBarObject::changed(bool permanent) {
    // Bars without an owner drop the notice; that covers drop-down bars, bars still being loaded,
    // and deleted bars. A temporary bar still calls the listener but is never saved.
    if (m_owner == nullptr) {
        return;
    }
    if (permanent && !m_temporary) {
        m_owner->saveChanges();
    }
    m_owner->notifyListener();
}

HRESULT CommandBarObject::get_Name(BSTR* name) {
    *name = m_name;
    return S_OK;
}

HRESULT CommandBarObject::put_Name(BSTR name) {
    // Like the other setters here, it stores the value and then reports through changed().
    m_name = std::move(name);
    changed();
    return S_OK;
}

HRESULT CommandBarObject::get_NameLocal(BSTR* name) {
    *name = m_nameLocal;
    return S_OK;
}

HRESULT CommandBarObject::put_NameLocal(BSTR name) {
    m_nameLocal = std::move(name);
    changed();
    return S_OK;
}

HRESULT CommandBarObject::get_Visible(VARIANT_BOOL* visible) {
    *visible = vb(m_visible);
    return S_OK;
}

HRESULT CommandBarObject::put_Visible(VARIANT_BOOL visible) {
    m_visible = visible != VARIANT_FALSE;
    changed();
    return S_OK;
}

HRESULT CommandBarObject::get_Position(LONG* position) {
    *position = m_position;
    return S_OK;
}

HRESULT CommandBarObject::get_Index(LONG* index) {
    *index = m_owner != nullptr ? m_owner->indexOf(this) : 0;
    return S_OK;
}

HRESULT CommandBarObject::get_Controls(CommandBarControls** controls) {
    // Each call makes a new collection object, which holds a reference to this bar and keeps it
    // alive while a script uses the collection.
    return handOut(MakeComObject<CommandBarControlsObject>(ComPtr<CommandBarObject>(this)),
                   controls);
}

HRESULT CommandBarObject::Delete() {
    if (m_owner == nullptr) {
        return comFailure(E_FAIL, "A drop-down's bar cannot be deleted.");
    }
    // removeBar drops the collection's reference, which may be the last one; keep holds the bar
    // alive until this call returns. Clearing m_owner first makes a second Delete fail like a
    // drop-down's bar.
    ComPtr<CommandBarObject> keep(this);
    CommandBarsObject* owner = m_owner;
    m_owner = nullptr;
    owner->removeBar(this);
    if (!m_temporary) {
        // Saving after the removal writes a file without this bar. A temporary bar was never in
        // the file, so no save is needed for it.
        owner->saveChanges();
    }
    return S_OK;
}

std::vector<ControlNode*> CommandBarObject::controls() const {
    // A copy of the raw pointers, in display order. The vector holds no references of its own; the
    // entries in m_controls keep the objects alive.
    std::vector<ControlNode*> nodes;
    for (const Entry& entry : m_controls) {
        nodes.push_back(entry.node);
    }
    return nodes;
}

ControlNode* CommandBarObject::appendControl(LONG type, bool temporary) {
    // The reference that addControl hands out is released when control goes out of scope, leaving
    // the new entry as owner. The result is null only for an unknown type.
    ComPtr<CommandBarControl> control;
    if (FAILED(addControl(type, 0, temporary, control.GetAddressOf()))) {
        return nullptr;
    }
    return m_controls.back().node;
}

HRESULT CommandBarObject::addControl(LONG type, LONG before, bool temporary,
                                     CommandBarControl** control) {
    *control = nullptr;
    // The entry keeps the new object alive and stores it both as a node, used by the model, and as
    // the control interface handed to scripts.
    Entry entry;
    if (type == msoControlButton) {
        ComPtr<CommandBarButtonObject> button = MakeComObject<CommandBarButtonObject>();
        entry.node = button.Get();
        entry.control = button.Get();
    } else if (type == msoControlPopup) {
        ComPtr<CommandBarPopupObject> popup = MakeComObject<CommandBarPopupObject>();
        entry.node = popup.Get();
        entry.control = popup.Get();
    } else {
        return comFailure(E_INVALIDARG, "Controls of type " + std::to_string(type) +
                                            " are not offered; use buttons (1) or "
                                            "drop-downs (10).");
    }
    entry.node->temporary = temporary;
    entry.node->parentBar = this;
    std::size_t at = m_controls.size();
    // before is 1-based, and any value out of range appends. For example, with three controls,
    // before=2 puts the new one second, while before=0 or before=4 appends it as the fourth.
    if (before >= 1 && static_cast<std::size_t>(before) <= m_controls.size()) {
        at = static_cast<std::size_t>(before - 1);
    }
    *control = entry.control.Get();
    (*control)->AddRef();
    m_controls.insert(m_controls.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    // The notice comes after the insertion, so a save triggered by it already includes the new
    // control.
    controlChanged(!temporary);
    return S_OK;
}

void CommandBarObject::removeControl(ControlNode* node) {
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [&](const Entry& e) { return e.node == node; });
    if (it != m_controls.end()) {
        // Permanence is read before the entry is erased. Clearing parentBar stops the detached
        // control from reporting later changes to this bar.
        const bool permanent = !it->node->temporary;
        it->node->parentBar = nullptr;
        m_controls.erase(it);
        controlChanged(permanent);
    }
}

// Rebuilds the list, recursing only into kept drop-downs, since a removed drop-down takes its
// contents with it. It sends no change notice.
void CommandBarObject::removeTemporaryControls() {
    std::vector<Entry> kept;
    for (Entry& entry : m_controls) {
        if (entry.node->temporary) {
            entry.node->parentBar = nullptr;
        } else {
            if (CommandBarObject* popup = entry.node->popupBar()) {
                popup->removeTemporaryControls();
            }
            kept.push_back(std::move(entry));
        }
    }
    m_controls = std::move(kept);
}

// --- CommandBarControlsObject

CommandBarControlsObject::CommandBarControlsObject(ComPtr<CommandBarObject> bar)
    : m_bar(std::move(bar)) {}

std::span<const DispMember<CommandBarControlsObject>> CommandBarControlsObject::dispMembers() {
    using S = CommandBarControlsObject;
    static const DispMember<S> members[] = {
        {u"Count", dispGet<S, &S::get_Count>, nullptr},
        {u"Item", dispItem<S, &S::get_Item>, nullptr, {u"Index"}},
        {u"Add",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             // Arguments are passed by position. Add ignores the second and third, Id and
             // Parameter.
             ComPtr<CommandBarControl> control;
             HRESULT hr =
                 self.Add(args.orMissing(0), args.orMissing(1), args.orMissing(2),
                          args.orMissing(3), args.orMissing(4), control.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(control.Get(), result);
         },
         nullptr,
         {u"Type", u"Id", u"Parameter", u"Before", u"Temporary"}},
    };
    return members;
}

HRESULT CommandBarControlsObject::get_Count(LONG* count) {
    *count = static_cast<LONG>(m_bar->controls().size());
    return S_OK;
}

HRESULT CommandBarControlsObject::get_Item(VARIANT index, CommandBarControl** control) {
    *control = nullptr;
    const std::vector<ControlNode*> nodes = m_bar->controls();
    VARIANT plain;
    // VariantCopyInd resolves a by-reference argument first, so a script variable passed by
    // reference works like a plain value.
    VariantCopyInd(&plain, &index);
    ControlNode* found = nullptr;
    if (plain.vt == VT_BSTR) {
        for (ControlNode* node : nodes) {
            // A text index picks the first control whose caption matches exactly, including case.
            if (node->caption == plain.bstrVal) {
                found = node;
                break;
            }
        }
    } else {
        LONG number = 0;
        if (FAILED(fromVariant(plain, &number))) {
            return DISP_E_TYPEMISMATCH;
        }
        // A numeric index is 1-based, so 0 or a value past the count ends in DISP_E_BADINDEX. A
        // variant that is neither text nor a number gives DISP_E_TYPEMISMATCH.
        if (number >= 1 && static_cast<std::size_t>(number) <= nodes.size()) {
            found = nodes[static_cast<std::size_t>(number - 1)];
        }
    }
    if (found == nullptr) {
        return comFailure(DISP_E_BADINDEX, "No such control on the bar.");
    }
    *control = found->control();
    (*control)->AddRef();
    return S_OK;
}

HRESULT CommandBarControlsObject::Add(VARIANT type, VARIANT, VARIANT, VARIANT before,
                                      VARIANT temporary, CommandBarControl** control) {
    *control = nullptr;
    // Defaults: a button, appended at the end, permanent.
    LONG kind = msoControlButton, position = 0;
    bool isTemporary = false;
    if (FAILED(optionalLong(type, msoControlButton, &kind)) ||
        FAILED(optionalLong(before, 0, &position)) ||
        FAILED(optionalBool(temporary, false, &isTemporary))) {
        return DISP_E_TYPEMISMATCH;
    }
    return m_bar->addControl(kind, position, isTemporary, control);
}

// --- CommandBarsObject

CommandBarsObject::CommandBarsObject(std::string file, std::ostream* errors)
    : m_file(std::move(file)), m_errors(errors != nullptr ? errors : &std::cerr) {
    // Loads at construction, so bars from the file exist before any script sees the collection. A
    // null error stream falls back to std::cerr.
    load();
}

CommandBarsObject::~CommandBarsObject() {
    // Bars still held by scripts stop reporting to this collection once it is gone.
    for (ComPtr<CommandBarObject>& bar : m_bars) {
        bar->forgetOwner();
    }
}

std::span<const DispMember<CommandBarsObject>> CommandBarsObject::dispMembers() {
    using S = CommandBarsObject;
    static const DispMember<S> members[] = {
        {u"Count", dispGet<S, &S::get_Count>, nullptr},
        {u"Item", dispItem<S, &S::get_Item>, nullptr},
        {u"Add",
         [](S& self, const DispArgs& args, VARIANT* result) -> HRESULT {
             ComPtr<CommandBar> bar;
             // The third argument, MenuBar, is passed through, and Add ignores it.
             HRESULT hr = self.Add(args.orMissing(0), args.orMissing(1), args.orMissing(2),
                                   args.orMissing(3), bar.ReleaseAndGetAddressOf());
             return FAILED(hr) ? hr : interfaceToVariant(bar.Get(), result);
         },
         nullptr,
         {u"Name", u"Position", u"MenuBar", u"Temporary"}},
    };
    return members;
}

HRESULT CommandBarsObject::get_Count(LONG* count) {
    *count = static_cast<LONG>(m_bars.size());
    return S_OK;
}

HRESULT CommandBarsObject::get_Item(VARIANT index, CommandBar** bar) {
    *bar = nullptr;
    VARIANT plain;
    VariantCopyInd(&plain, &index);
    CommandBarObject* found = nullptr;
    if (plain.vt == VT_BSTR) {
        for (const ComPtr<CommandBarObject>& candidate : m_bars) {
            // Looks bars up by their name, not their local name, and returns the first match when
            // names repeat.
            if (candidate->name() == plain.bstrVal) {
                found = candidate.Get();
                break;
            }
        }
    } else {
        LONG number = 0;
        if (FAILED(fromVariant(plain, &number))) {
            return DISP_E_TYPEMISMATCH;
        }
        if (number >= 1 && static_cast<std::size_t>(number) <= m_bars.size()) {
            found = m_bars[static_cast<std::size_t>(number - 1)].Get();
        }
    }
    if (found == nullptr) {
        return comFailure(E_INVALIDARG, "No such command bar.");
    }
    *bar = found;
    found->AddRef();
    return S_OK;
}

HRESULT CommandBarsObject::Add(VARIANT name, VARIANT position, VARIANT, VARIANT temporary,
                               CommandBar** bar) {
    *bar = nullptr;
    // The default name counts existing bars, so with two bars the new one is "Custom 3". Names are
    // not checked for uniqueness.
    BSTR text = u"Custom " + Utf8ToUtf16(std::to_string(m_bars.size() + 1));
    VARIANT plainName;
    VariantCopyInd(&plainName, &name);
    if (!(plainName.vt == VT_ERROR || plainName.vt == VT_EMPTY) &&
        FAILED(fromVariant(plainName, &text))) {
        return DISP_E_TYPEMISMATCH;
    }
    LONG where = msoBarTop;
    bool isTemporary = false;
    if (FAILED(optionalLong(position, msoBarTop, &where)) ||
        FAILED(optionalBool(temporary, false, &isTemporary))) {
        return DISP_E_TYPEMISMATCH;
    }
    ComPtr<CommandBarObject> created =
        MakeComObject<CommandBarObject>(this, text, where, isTemporary);
    m_bars.push_back(created);
    // The file is written before the listener runs, so a listener that reads the file sees the new
    // bar.
    if (!isTemporary) {
        saveChanges();
    }
    notifyListener();
    return handOut(std::move(created), bar);
}

LONG CommandBarsObject::indexOf(const CommandBarObject* bar) const {
    // Returns a 1-based position, or 0 when the bar is not in the collection.
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        if (m_bars[i].Get() == bar) {
            return static_cast<LONG>(i + 1);
        }
    }
    return 0;
}

void CommandBarsObject::removeBar(CommandBarObject* bar) {
    // Removes every entry pointing at this bar; it does not save.
    std::erase_if(m_bars, [&](const ComPtr<CommandBarObject>& b) { return b.Get() == bar; });
    notifyListener();
}

void CommandBarsObject::notifyListener() const {
    if (m_listener) {
        m_listener();
    }
}

void CommandBarsObject::load() {
    // With no file name or no file on disk, the collection starts empty.
    if (m_file.empty()) {
        return;
    }
    QFile file(QString::fromStdString(m_file));
    if (!file.exists()) {
        return;
    }
    std::vector<ComPtr<CommandBarObject>> bars;
    std::string problem;
    // An unreadable file is handled like a damaged one: it is reported and moved aside.
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString().toStdString();
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        parseBarsFile(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), &bars,
                      &problem);
    }
    if (!problem.empty()) {
        // Moved aside, so the next save keeps it for a look and it is not
        // reported again at every start.
        const std::string aside = m_file + ".damaged";
        *m_errors << "mailhost: ignoring the command bar file " << m_file << ": " << problem;
        // If the move fails, the file stays where it is and the message says nothing about a kept
        // copy.
        if (std::rename(m_file.c_str(), aside.c_str()) == 0) {
            *m_errors << " (kept as " << aside << ")";
        }
        *m_errors << std::endl;
        return;
    }
    // Bars are adopted only after the whole file parsed. A damaged file therefore adds no bars at
    // all, not even those read before the damaged line.
    for (ComPtr<CommandBarObject>& bar : bars) {
        bar->adoptOwner(this);
        m_bars.push_back(std::move(bar));
    }
}

void CommandBarsObject::saveChanges() {
    std::string error;
    // Only the first failure for this collection is reported. The flag is never cleared, so a
    // later success and a later failure are both silent.
    if (!save(&error) && !m_saveFailureReported) {
        m_saveFailureReported = true;
        *m_errors << "mailhost: cannot save the command bars: " << error << std::endl;
    }
}

// Rebuilds the whole text from memory on every save. Temporary bars are left out, and controls
// start at depth 1 below their bar. With no file name it writes nothing and succeeds.
bool CommandBarsObject::save(std::string* error) const {
    if (m_file.empty()) {
        return true;
    }
    std::string text = std::string(kBarsFileHeader) + "\n";
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        if (bar->isTemporary()) {
            continue;
        }
        text += "bar";
        appendField(text, "name", bar->name());
        appendField(text, "local", bar->nameLocal());
        appendField(text, "visible", bar->isVisible());
        appendField(text, "position", bar->position());
        text += "\n";
        appendControls(*bar, 1, text);
    }
    return writeFileAtomically(m_file, text, error);
}

ControlNode* CommandBarsObject::findVisibleControl(const std::u16string& caption) const {
    // Bars are searched in collection order, so an earlier bar wins when captions repeat.
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        if (ControlNode* found = findIn(*bar, caption)) {
            return found;
        }
    }
    return nullptr;
}

void CommandBarsObject::describe(std::ostream& out) const {
    // Unlike save, the listing includes temporary bars and controls, marking each bar as temporary
    // or permanent.
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        out << "bar\t" << quotedText(bar->name()) << "\tvisible=" << (bar->isVisible() ? 1 : 0)
            << "\t" << (bar->isTemporary() ? "temporary" : "permanent") << "\n";
        describeBar(*bar, out, 1);
    }
}

void CommandBarsObject::removeTemporary() {
    // Strips temporary controls from every bar and calls forgetOwner on every bar, including the
    // ones that stay. Then it drops the temporary bars. It does not save.
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        bar->removeTemporaryControls();
        bar->forgetOwner();
    }
    std::erase_if(m_bars, [](const ComPtr<CommandBarObject>& b) { return b->isTemporary(); });
    notifyListener();
}

// --- the members every control has

#define MAILHOST_CONTROL_MEMBERS(Class)                                                            \
    HRESULT Class::get_Caption(BSTR* value) {                                                      \
        *value = caption;                                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Caption(BSTR value) {                                                       \
        caption = std::move(value);                                                                \
        notifyChanged();                                                                           \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Tag(BSTR* value) {                                                          \
        *value = tag;                                                                              \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Tag(BSTR value) {                                                           \
        tag = std::move(value);                                                                    \
        notifyChanged();                                                                           \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_TooltipText(BSTR* value) {                                                  \
        *value = tooltip;                                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_TooltipText(BSTR value) {                                                   \
        tooltip = std::move(value);                                                                \
        notifyChanged();                                                                           \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Visible(VARIANT_BOOL* value) {                                              \
        *value = vb(visible);                                                                      \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Visible(VARIANT_BOOL value) {                                               \
        visible = value != VARIANT_FALSE;                                                          \
        notifyChanged();                                                                           \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Enabled(VARIANT_BOOL* value) {                                              \
        *value = vb(enabled);                                                                      \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Enabled(VARIANT_BOOL value) {                                               \
        enabled = value != VARIANT_FALSE;                                                          \
        notifyChanged();                                                                           \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_BeginGroup(VARIANT_BOOL* value) {                                           \
        *value = vb(beginGroup);                                                                   \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_BeginGroup(VARIANT_BOOL value) {                                            \
        beginGroup = value != VARIANT_FALSE;                                                       \
        notifyChanged();                                                                           \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Type(LONG* value) {                                                         \
        *value = type;                                                                             \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Parent(CommandBar** bar) {                                                  \
        *bar = parentBar;                                                                          \
        if (parentBar == nullptr) {                                                                \
            return comFailure(E_FAIL, "The control was deleted.");                                 \
        }                                                                                          \
        parentBar->AddRef();                                                                       \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::Delete(VARIANT) {                                                               \
        ComPtr<Class> keep(this);                                                                  \
        if (parentBar != nullptr) {                                                                \
            parentBar->removeControl(this);                                                        \
        }                                                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::Execute() {                                                                     \
        return click();                                                                            \
    }

// Spliced in front of each control class's own entries, so buttons and drop-downs expose the same
// common members by the same names.
#define MAILHOST_CONTROL_TABLE(S)                                                                  \
    {u"Type", dispGet<S, &S::get_Type>, nullptr},                                                  \
        {u"Caption", dispGet<S, &S::get_Caption>, dispPut<S, &S::put_Caption>},                    \
        {u"Tag", dispGet<S, &S::get_Tag>, dispPut<S, &S::put_Tag>},                                \
        {u"TooltipText", dispGet<S, &S::get_TooltipText>, dispPut<S, &S::put_TooltipText>},        \
        {u"Visible", dispGet<S, &S::get_Visible>, dispPut<S, &S::put_Visible>},                    \
        {u"Enabled", dispGet<S, &S::get_Enabled>, dispPut<S, &S::put_Enabled>},                    \
        {u"BeginGroup", dispGet<S, &S::get_BeginGroup>, dispPut<S, &S::put_BeginGroup>},           \
        {u"Parent", dispGet<S, &S::get_Parent>, nullptr},                                          \
        {u"Delete",                                                                                \
         [](S& self, const DispArgs& args, VARIANT*) -> HRESULT {                                  \
             return self.Delete(args.orMissing(0));                                                \
         },                                                                                        \
         nullptr},                                                                                 \
    {                                                                                              \
        u"Execute", dispCall<S, &S::Execute>, nullptr                                              \
    }

// Expands the common getters and setters for both control classes. Each setter reports through
// notifyChanged. Delete holds a reference while removeControl erases the bar's entry, which may be
// the last one. Parent fails once the control is detached. Execute calls the class's own click.
MAILHOST_CONTROL_MEMBERS(CommandBarButtonObject)
MAILHOST_CONTROL_MEMBERS(CommandBarPopupObject)

// --- CommandBarButtonObject

CommandBarButtonObject::CommandBarButtonObject() {
    // get_Type, describe and the bars file all read this type.
    type = msoControlButton;
}

std::span<const DispMember<CommandBarButtonObject>> CommandBarButtonObject::dispMembers() {
    using S = CommandBarButtonObject;
    static const DispMember<S> members[] = {
        MAILHOST_CONTROL_TABLE(S),
        {u"Style", dispGet<S, &S::get_Style>, dispPut<S, &S::put_Style>},
        {u"PasteFace", dispCall<S, &S::PasteFace>, nullptr},
        {u"CopyFace", dispCall<S, &S::CopyFace>, nullptr},
        {u"FaceId", dispGet<S, &S::get_FaceId>, dispPut<S, &S::put_FaceId>},
    };
    return members;
}

HRESULT CommandBarButtonObject::get_Style(LONG* style) {
    *style = m_style;
    return S_OK;
}

bool CommandBarButtonObject::setStyle(LONG style) {
    // Accepts the range from msoButtonAutomatic to msoButtonIconAndCaption, ends included. It
    // sends no notice, which lets the parser use it while building bars.
    if (style < msoButtonAutomatic || style > msoButtonIconAndCaption) {
        return false;
    }
    m_style = style;
    return true;
}

HRESULT CommandBarButtonObject::put_Style(LONG style) {
    if (!setStyle(style)) {
        return comFailure(E_INVALIDARG, "Unknown button style " + std::to_string(style) + ".");
    }
    notifyChanged();
    return S_OK;
}

HRESULT CommandBarButtonObject::PasteFace() {
    // The clipboard exists only under a QGuiApplication; with a plain core application, or none,
    // the cast gives null.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return comFailure(E_FAIL, "There is no clipboard.");
    }
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) {
        return comFailure(E_FAIL, "The clipboard holds no picture.");
    }
    // The pasted image replaces any earlier one, and the next save writes it as a PNG picture
    // field.
    m_picture = image;
    notifyChanged();
    return S_OK;
}

HRESULT CommandBarButtonObject::CopyFace() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return comFailure(E_FAIL, "There is no clipboard.");
    }
    if (m_picture.isNull()) {
        return comFailure(E_FAIL, "The button has no picture.");
    }
    QGuiApplication::clipboard()->setImage(m_picture);
    return S_OK;
}

HRESULT CommandBarButtonObject::get_FaceId(LONG* faceId) {
    *faceId = m_faceId;
    return S_OK;
}

HRESULT CommandBarButtonObject::put_FaceId(LONG faceId) {
    // Any number is accepted and stored as is.
    m_faceId = faceId;
    notifyChanged();
    return S_OK;
}

HRESULT CommandBarButtonObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    // Both connection point calls are forwarded to m_points, through which scripts subscribe to
    // the button's events.
    return m_points.EnumConnectionPoints(points);
}

HRESULT CommandBarButtonObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return m_points.FindConnectionPoint(iid, point);
}

HRESULT CommandBarButtonObject::click() {
    // A disabled button does nothing and still reports success.
    if (!enabled) {
        return S_OK;
    }
    // Handlers may delete the button, so a reference keeps it alive until Fire returns. The
    // CancelDefault flag is passed by reference, and its value afterwards is not read.
    ComPtr<CommandBarButtonObject> keep(this);
    VARIANT_BOOL cancelDefault = VARIANT_FALSE;
    return m_events->Fire(
        DISPID_CommandBarButtonEvents_Click,
        {VariantFromDispatch(static_cast<_CommandBarButton*>(this)), VariantByRef(&cancelDefault)});
}

// --- CommandBarPopupObject

CommandBarPopupObject::CommandBarPopupObject() {
    type = msoControlPopup;
    // The drop-down's bar has no owner and is marked temporary. Its own changed() therefore never
    // saves; instead, changes are routed through this control, which is set as its owner control.
    m_bar = MakeComObject<CommandBarObject>(nullptr, std::u16string(), msoBarPopup, true);
    m_bar->setOwnerControl(this);
}

CommandBarPopupObject::~CommandBarPopupObject() {
    // Clearing the back link stops a bar still held by a script from calling into this destroyed
    // control.
    m_bar->setOwnerControl(nullptr);
}

std::span<const DispMember<CommandBarPopupObject>> CommandBarPopupObject::dispMembers() {
    using S = CommandBarPopupObject;
    static const DispMember<S> members[] = {
        MAILHOST_CONTROL_TABLE(S),
        {u"Controls", dispGet<S, &S::get_Controls>, nullptr},
        {u"CommandBar", dispGet<S, &S::get_CommandBar>, nullptr},
    };
    return members;
}

HRESULT CommandBarPopupObject::get_Controls(CommandBarControls** controls) {
    // A drop-down's controls are those of its bar, so adding through either one changes the same
    // list.
    return m_bar->get_Controls(controls);
}

HRESULT CommandBarPopupObject::get_CommandBar(CommandBar** bar) {
    *bar = m_bar.Get();
    m_bar->AddRef();
    return S_OK;
}

} // namespace mailhost
