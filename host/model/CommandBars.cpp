#include "host/model/CommandBars.h"

#include "win/TextConv.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>

#include <algorithm>

namespace mailhost {

namespace {

VARIANT_BOOL vb(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// Optional arguments: missing gives the default.
HRESULT optionalLong(const VARIANT& v, LONG fallback, LONG* out) {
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
    HRESULT hr = optionalLong(v, fallback ? 1 : 0, &value);
    if (SUCCEEDED(hr)) {
        *out = value != 0;
    }
    return hr;
}

std::string quotedText(const std::u16string& text) {
    return "\"" + Utf16ToUtf8(text) + "\"";
}

// Escapes a text for one field of the bars file (tab, line end, backslash).
std::string escapeField(const std::u16string& text) {
    std::string out;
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

} // namespace

// --- CommandBarObject

CommandBarObject::CommandBarObject(CommandBarsObject* owner, std::u16string name, LONG position,
                                   bool temporary)
    : m_owner(owner), m_name(name), m_nameLocal(std::move(name)), m_position(position),
      m_temporary(temporary) {}

CommandBarObject::~CommandBarObject() {
    for (Entry& entry : m_controls) {
        entry.node->parentBar = nullptr;
    }
}

std::span<const DispMember<CommandBarObject>> CommandBarObject::dispMembers() {
    using S = CommandBarObject;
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

void CommandBarObject::changed() {
    if (m_owner != nullptr && !m_temporary) {
        m_owner->save();
    }
}

HRESULT CommandBarObject::get_Name(BSTR* name) {
    *name = m_name;
    return S_OK;
}

HRESULT CommandBarObject::put_Name(BSTR name) {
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
    return handOut(MakeComObject<CommandBarControlsObject>(ComPtr<CommandBarObject>(this)),
                   controls);
}

HRESULT CommandBarObject::Delete() {
    if (m_owner == nullptr) {
        return comFailure(E_FAIL, "A drop-down's bar cannot be deleted.");
    }
    ComPtr<CommandBarObject> keep(this);
    CommandBarsObject* owner = m_owner;
    m_owner = nullptr;
    owner->removeBar(this);
    if (!m_temporary) {
        owner->save();
    }
    return S_OK;
}

std::vector<ControlNode*> CommandBarObject::controls() const {
    std::vector<ControlNode*> nodes;
    for (const Entry& entry : m_controls) {
        nodes.push_back(entry.node);
    }
    return nodes;
}

HRESULT CommandBarObject::addControl(LONG type, LONG before, bool temporary,
                                     CommandBarControl** control) {
    *control = nullptr;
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
    if (before >= 1 && static_cast<std::size_t>(before) <= m_controls.size()) {
        at = static_cast<std::size_t>(before - 1);
    }
    *control = entry.control.Get();
    (*control)->AddRef();
    m_controls.insert(m_controls.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    return S_OK;
}

void CommandBarObject::removeControl(ControlNode* node) {
    auto it = std::find_if(m_controls.begin(), m_controls.end(),
                           [&](const Entry& e) { return e.node == node; });
    if (it != m_controls.end()) {
        it->node->parentBar = nullptr;
        m_controls.erase(it);
    }
}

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
    VariantCopyInd(&plain, &index);
    ControlNode* found = nullptr;
    if (plain.vt == VT_BSTR) {
        for (ControlNode* node : nodes) {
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

CommandBarsObject::CommandBarsObject(std::string file) : m_file(std::move(file)) {
    load();
}

CommandBarsObject::~CommandBarsObject() {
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
    if (!isTemporary) {
        save();
    }
    return handOut(std::move(created), bar);
}

LONG CommandBarsObject::indexOf(const CommandBarObject* bar) const {
    for (std::size_t i = 0; i < m_bars.size(); ++i) {
        if (m_bars[i].Get() == bar) {
            return static_cast<LONG>(i + 1);
        }
    }
    return 0;
}

void CommandBarsObject::removeBar(CommandBarObject* bar) {
    std::erase_if(m_bars, [&](const ComPtr<CommandBarObject>& b) { return b.Get() == bar; });
}

void CommandBarsObject::load() {
    if (m_file.empty()) {
        return;
    }
    QFile file(QString::fromStdString(m_file));
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    while (!file.atEnd()) {
        std::string line = file.readLine().toStdString();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() != 5 || fields[0] != "bar") {
            continue;
        }
        ComPtr<CommandBarObject> bar = MakeComObject<CommandBarObject>(
            this, unescapeField(fields[3]), std::atoi(fields[2].c_str()), false);
        bar->setVisible(fields[1] == "1");
        bar->setNameLocal(unescapeField(fields[4]));
        m_bars.push_back(bar);
    }
}

bool CommandBarsObject::save(std::string* error) const {
    if (m_file.empty()) {
        return true;
    }
    QSaveFile file(QString::fromStdString(m_file));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString().toStdString();
        }
        return false;
    }
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        if (bar->isTemporary()) {
            continue;
        }
        const std::string line = "bar\t" + std::string(bar->isVisible() ? "1" : "0") + "\t" +
                                 std::to_string(bar->position()) + "\t" + escapeField(bar->name()) +
                                 "\t" + escapeField(bar->nameLocal()) + "\n";
        file.write(line.data(), static_cast<qint64>(line.size()));
    }
    if (!file.commit()) {
        if (error != nullptr) {
            *error = file.errorString().toStdString();
        }
        return false;
    }
    return true;
}

ControlNode* CommandBarsObject::findVisibleControl(const std::u16string& caption) const {
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        if (ControlNode* found = findIn(*bar, caption)) {
            return found;
        }
    }
    return nullptr;
}

void CommandBarsObject::describe(std::ostream& out) const {
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        out << "bar\t" << quotedText(bar->name()) << "\tvisible=" << (bar->isVisible() ? 1 : 0)
            << "\t" << (bar->isTemporary() ? "temporary" : "permanent") << "\n";
        describeBar(*bar, out, 1);
    }
}

void CommandBarsObject::removeTemporary() {
    for (const ComPtr<CommandBarObject>& bar : m_bars) {
        bar->removeTemporaryControls();
        bar->forgetOwner();
    }
    std::erase_if(m_bars, [](const ComPtr<CommandBarObject>& b) { return b->isTemporary(); });
}

// --- the members every control has

#define MAILHOST_CONTROL_MEMBERS(Class)                                                            \
    HRESULT Class::get_Caption(BSTR* value) {                                                      \
        *value = caption;                                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Caption(BSTR value) {                                                       \
        caption = std::move(value);                                                                \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Tag(BSTR* value) {                                                          \
        *value = tag;                                                                              \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Tag(BSTR value) {                                                           \
        tag = std::move(value);                                                                    \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_TooltipText(BSTR* value) {                                                  \
        *value = tooltip;                                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_TooltipText(BSTR value) {                                                   \
        tooltip = std::move(value);                                                                \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Visible(VARIANT_BOOL* value) {                                              \
        *value = vb(visible);                                                                      \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Visible(VARIANT_BOOL value) {                                               \
        visible = value != VARIANT_FALSE;                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_Enabled(VARIANT_BOOL* value) {                                              \
        *value = vb(enabled);                                                                      \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_Enabled(VARIANT_BOOL value) {                                               \
        enabled = value != VARIANT_FALSE;                                                          \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::get_BeginGroup(VARIANT_BOOL* value) {                                           \
        *value = vb(beginGroup);                                                                   \
        return S_OK;                                                                               \
    }                                                                                              \
    HRESULT Class::put_BeginGroup(VARIANT_BOOL value) {                                            \
        beginGroup = value != VARIANT_FALSE;                                                       \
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

MAILHOST_CONTROL_MEMBERS(CommandBarButtonObject)
MAILHOST_CONTROL_MEMBERS(CommandBarPopupObject)

// --- CommandBarButtonObject

CommandBarButtonObject::CommandBarButtonObject() {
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

HRESULT CommandBarButtonObject::put_Style(LONG style) {
    if (style < msoButtonAutomatic || style > msoButtonIconAndCaption) {
        return comFailure(E_INVALIDARG, "Unknown button style " + std::to_string(style) + ".");
    }
    m_style = style;
    return S_OK;
}

HRESULT CommandBarButtonObject::PasteFace() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return comFailure(E_FAIL, "There is no clipboard.");
    }
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) {
        return comFailure(E_FAIL, "The clipboard holds no picture.");
    }
    m_picture = image;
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
    m_faceId = faceId;
    return S_OK;
}

HRESULT CommandBarButtonObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
    return m_points.EnumConnectionPoints(points);
}

HRESULT CommandBarButtonObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return m_points.FindConnectionPoint(iid, point);
}

HRESULT CommandBarButtonObject::click() {
    if (!enabled) {
        return S_OK;
    }
    ComPtr<CommandBarButtonObject> keep(this);
    VARIANT_BOOL cancelDefault = VARIANT_FALSE;
    return m_events->Fire(
        DISPID_CommandBarButtonEvents_Click,
        {VariantFromDispatch(static_cast<_CommandBarButton*>(this)), VariantByRef(&cancelDefault)});
}

// --- CommandBarPopupObject

CommandBarPopupObject::CommandBarPopupObject() {
    type = msoControlPopup;
    m_bar = MakeComObject<CommandBarObject>(nullptr, std::u16string(), msoBarPopup, true);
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
    return m_bar->get_Controls(controls);
}

HRESULT CommandBarPopupObject::get_CommandBar(CommandBar** bar) {
    *bar = m_bar.Get();
    m_bar->AddRef();
    return S_OK;
}

} // namespace mailhost
