#pragma once

#include "host/model/AutoDispatch.h"

#include "lib/Office.h"

#include <QImage>

#include <functional>
#include <iosfwd>
#include <ostream>
#include <string>
#include <vector>

namespace mailhost {

class CommandBarObject;

// What the host needs of any control, whatever its interface: its state,
// the drop-down's own bar, and a way to click it.
class ControlNode {
public:
    virtual ~ControlNode() = default;

    LONG type = msoControlButton;
    std::u16string caption;
    std::u16string tag;
    std::u16string tooltip;
    bool visible = true;
    bool enabled = true;
    bool beginGroup = false;
    bool temporary = true;
    CommandBarObject* parentBar = nullptr; // not counted: the bar owns its controls

    // A property of the control changed: the collection's listener hears of
    // it, and for a permanent control the bars file is written again
    // (through the bar, up to the collection). permanent false: the change
    // is of a temporary control below this one.
    void notifyChanged(bool permanent = true);

    virtual CommandBarObject* popupBar() { return nullptr; }
    virtual bool hasPicture() const { return false; }
    // Clicks the control as the user would: a button raises Click.
    virtual HRESULT click() = 0;
    virtual CommandBarControl* control() = 0;
};

// One command bar (a toolbar of the explorer, or the bar that holds a
// drop-down's controls). Owns its controls.
class CommandBarObject final : public AutoDispatch<CommandBarObject, CommandBar> {
public:
    // owner: the collection (null for a drop-down's bar); changes of a
    // permanent bar are saved through it.
    CommandBarObject(class CommandBarsObject* owner, std::u16string name, LONG position,
                     bool temporary);
    ~CommandBarObject() override;
    static std::span<const DispMember<CommandBarObject>> dispMembers();

    HRESULT get_Name(BSTR* name) override;
    HRESULT put_Name(BSTR name) override;
    HRESULT get_NameLocal(BSTR* name) override;
    HRESULT put_NameLocal(BSTR name) override;
    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;
    HRESULT get_Position(LONG* position) override;
    HRESULT get_Index(LONG* index) override;
    HRESULT get_Controls(CommandBarControls** controls) override;
    HRESULT Delete() override;

    const std::u16string& name() const { return m_name; }
    const std::u16string& nameLocal() const { return m_nameLocal; }
    void setNameLocal(std::u16string name) { m_nameLocal = std::move(name); }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isTemporary() const { return m_temporary; }
    LONG position() const { return m_position; }
    void forgetOwner() { m_owner = nullptr; }
    void adoptOwner(class CommandBarsObject* owner) { m_owner = owner; }
    // A drop-down's bar: the drop-down it belongs to (not counted; the
    // drop-down clears it when it goes).
    void setOwnerControl(ControlNode* control) { m_ownerControl = control; }
    // A control on this bar (or below) changed, came or went; permanent
    // when the bars file must be written again.
    void controlChanged(bool permanent);

    std::vector<ControlNode*> controls() const;
    // Adds a new control of type (msoControlButton or msoControlPopup)
    // before the 1-based position before (0: at the end).
    HRESULT addControl(LONG type, LONG before, bool temporary, CommandBarControl** control);
    // The same without COM: appends a control and returns it (owned by the
    // bar), or null for a type that is not offered.
    ControlNode* appendControl(LONG type, bool temporary);
    void removeControl(ControlNode* node);
    // Drops the temporary controls (the host is closing).
    void removeTemporaryControls();

private:
    void changed(bool permanent = true);

    class CommandBarsObject* m_owner;
    ControlNode* m_ownerControl = nullptr;
    std::u16string m_name;
    std::u16string m_nameLocal;
    LONG m_position;
    bool m_temporary;
    bool m_visible = false;
    struct Entry {
        ComPtr<CommandBarControl> control;
        ControlNode* node;
    };
    std::vector<Entry> m_controls;
};

// The controls of one bar, as a collection.
class CommandBarControlsObject final
    : public AutoDispatch<CommandBarControlsObject, CommandBarControls> {
public:
    explicit CommandBarControlsObject(ComPtr<CommandBarObject> bar);
    static std::span<const DispMember<CommandBarControlsObject>> dispMembers();

    HRESULT get_Count(LONG* count) override;
    HRESULT get_Item(VARIANT index, CommandBarControl** control) override;
    HRESULT Add(VARIANT type, VARIANT id, VARIANT parameter, VARIANT before, VARIANT temporary,
                CommandBarControl** control) override;

private:
    ComPtr<CommandBarObject> m_bar;
};

// The explorer's bars. Permanent bars (name, local name, visibility,
// position) and their permanent controls (also drop-downs and what they
// hold, with caption, tag, tooltip, visibility, group start, style and
// picture) are kept in a file and come back at the next start in their
// order; temporary bars and temporary controls do not. A restored button
// has no sinks: clicking it does nothing until an add-in advises one.
// The file is written again (atomically) whenever something permanent
// changes. A damaged or foreign file is reported once on errors, moved
// aside to "<file>.damaged" and otherwise ignored. Main thread only.
class CommandBarsObject final : public AutoDispatch<CommandBarsObject, _CommandBars> {
public:
    // file: where permanent bars are kept (empty: nowhere). Reads it.
    // errors: where a damaged file and a failed save are reported (null:
    // std::cerr); not owned, outlives the collection.
    explicit CommandBarsObject(std::string file, std::ostream* errors = nullptr);
    ~CommandBarsObject() override;
    static std::span<const DispMember<CommandBarsObject>> dispMembers();

    HRESULT get_Count(LONG* count) override;
    HRESULT get_Item(VARIANT index, CommandBar** bar) override;
    HRESULT Add(VARIANT name, VARIANT position, VARIANT menuBar, VARIANT temporary,
                CommandBar** bar) override;

    const std::vector<ComPtr<CommandBarObject>>& bars() const { return m_bars; }
    LONG indexOf(const CommandBarObject* bar) const;
    void removeBar(CommandBarObject* bar);
    // Writes the permanent bars and their permanent controls to the file
    // (atomically); false on error.
    [[nodiscard]] bool save(std::string* error = nullptr) const;
    // The same after a change: the first failure is reported on errors,
    // later ones are not (the close of the host reports its own).
    void saveChanges();

    // Called after every change of a bar or a control, permanent or
    // temporary, on the host's thread (for a window that draws the bars);
    // it must not change the bars itself. An empty function removes it.
    void setChangeListener(std::function<void()> listener) { m_listener = std::move(listener); }
    void notifyListener() const;

    // The first visible control with that caption on any bar or drop-down.
    ControlNode* findVisibleControl(const std::u16string& caption) const;
    // Every bar and control, one a line (kind, caption, tag, tooltip,
    // visible, begins-group, has-picture); drop-down contents indented.
    void describe(std::ostream& out) const;
    // The host is closing: temporary controls and bars go.
    void removeTemporary();

private:
    void load();

    std::string m_file;
    std::ostream* m_errors;
    bool m_saveFailureReported = false;
    std::vector<ComPtr<CommandBarObject>> m_bars;
    std::function<void()> m_listener;
};

// A button: Click goes to the sinks advised at its connection point
// (DIID__CommandBarButtonEvents); PasteFace takes its picture from the
// clipboard (QGuiApplication's).
class CommandBarButtonObject final
    : public AutoDispatch<CommandBarButtonObject, _CommandBarButton, IConnectionPointContainer>,
      public ControlNode {
public:
    CommandBarButtonObject();
    static std::span<const DispMember<CommandBarButtonObject>> dispMembers();

    HRESULT get_Type(LONG* type) override;
    HRESULT get_Caption(BSTR* caption) override;
    HRESULT put_Caption(BSTR caption) override;
    HRESULT get_Tag(BSTR* tag) override;
    HRESULT put_Tag(BSTR tag) override;
    HRESULT get_TooltipText(BSTR* text) override;
    HRESULT put_TooltipText(BSTR text) override;
    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;
    HRESULT get_Enabled(VARIANT_BOOL* enabled) override;
    HRESULT put_Enabled(VARIANT_BOOL enabled) override;
    HRESULT get_BeginGroup(VARIANT_BOOL* beginGroup) override;
    HRESULT put_BeginGroup(VARIANT_BOOL beginGroup) override;
    HRESULT get_Parent(CommandBar** bar) override;
    HRESULT Delete(VARIANT temporary) override;
    HRESULT Execute() override;
    HRESULT get_Style(LONG* style) override;
    HRESULT put_Style(LONG style) override;
    HRESULT PasteFace() override;
    HRESULT CopyFace() override;
    HRESULT get_FaceId(LONG* faceId) override;
    HRESULT put_FaceId(LONG faceId) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    bool hasPicture() const override { return !m_picture.isNull(); }
    const QImage& picture() const { return m_picture; }
    void setPicture(QImage picture) { m_picture = std::move(picture); }
    LONG style() const { return m_style; }
    // False for a style that is not one of the button styles.
    [[nodiscard]] bool setStyle(LONG style);
    LONG faceId() const { return m_faceId; }
    void setFaceId(LONG faceId) { m_faceId = faceId; }
    HRESULT click() override;
    CommandBarControl* control() override { return this; }

private:
    LONG m_style = msoButtonAutomatic;
    LONG m_faceId = 0;
    QImage m_picture;
    ConnectionPointList m_points{this};
    ConnectionPoint* m_events = m_points.Add(DIID__CommandBarButtonEvents);
};

// A drop-down: a control with a bar of its own.
class CommandBarPopupObject final : public AutoDispatch<CommandBarPopupObject, CommandBarPopup>,
                                    public ControlNode {
public:
    CommandBarPopupObject();
    ~CommandBarPopupObject() override;
    static std::span<const DispMember<CommandBarPopupObject>> dispMembers();

    HRESULT get_Type(LONG* type) override;
    HRESULT get_Caption(BSTR* caption) override;
    HRESULT put_Caption(BSTR caption) override;
    HRESULT get_Tag(BSTR* tag) override;
    HRESULT put_Tag(BSTR tag) override;
    HRESULT get_TooltipText(BSTR* text) override;
    HRESULT put_TooltipText(BSTR text) override;
    HRESULT get_Visible(VARIANT_BOOL* visible) override;
    HRESULT put_Visible(VARIANT_BOOL visible) override;
    HRESULT get_Enabled(VARIANT_BOOL* enabled) override;
    HRESULT put_Enabled(VARIANT_BOOL enabled) override;
    HRESULT get_BeginGroup(VARIANT_BOOL* beginGroup) override;
    HRESULT put_BeginGroup(VARIANT_BOOL beginGroup) override;
    HRESULT get_Parent(CommandBar** bar) override;
    HRESULT Delete(VARIANT temporary) override;
    HRESULT Execute() override;
    HRESULT get_Controls(CommandBarControls** controls) override;
    HRESULT get_CommandBar(CommandBar** bar) override;

    CommandBarObject* popupBar() override { return m_bar.Get(); }
    HRESULT click() override { return S_OK; }
    CommandBarControl* control() override { return this; }

private:
    ComPtr<CommandBarObject> m_bar;
};

} // namespace mailhost
