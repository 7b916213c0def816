/*
 * Maps menu items onto QActions and a popup menu onto a QMenu. Each TMenuItem owns one QAction
 * whose triggered signal runs Click. Items form a tree through m_parent and m_items. Only an item
 * with m_menu set, the root item of a TPopupMenu, puts its children's actions into a Qt menu, and
 * it rebuilds that menu on each insert. Freeing an item unlinks it from its parent and leaves its
 * children without one.
 */
#include "forms/Menus.h"

#include "forms/Forms.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

VCL_PUBLISHED(TMenuItem, p) {
    p.String("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption);
    p.Boolean("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled);
    p.Boolean("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible);
    p.Boolean("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked);
    p.Event("OnClick", &TMenuItem::OnClick);
}

VCL_PUBLISHED(TPopupMenu, p) {
    p.Event("OnPopup", &TPopupMenu::OnPopup);
}

TMenuItem::TMenuItem(TComponent* AOwner)
    : TComponent(AOwner), m_action(std::make_unique<QAction>()) {
    // An exception cannot travel back through Qt's signal delivery, so it goes to the
    // application's exception handler instead.
    QObject::connect(m_action.get(), &QAction::triggered, m_action.get(), [this] {
        try {
            Click();
        } catch (const std::exception& e) {
            Application()->HandleException(e);
        }
    });
}

TMenuItem::~TMenuItem() {
    // Unlinks in both directions, so neither the parent nor the children keep a pointer to the
    // freed item.
    if (m_parent)
        m_parent->Remove(this);
    for (TMenuItem* item : m_items)
        item->m_parent = nullptr;
}

void TMenuItem::SetName(const std::string& name) {
    TComponent::SetName(name);
    m_action->setObjectName(QString::fromStdString(name));
}

// A streamed item joins a popup menu's root or another item; any other parent component is
// ignored.
void TMenuItem::SetParentComponent(TComponent* value) {
    if (auto* menu = dynamic_cast<TPopupMenu*>(value))
        menu->Items()->Add(this);
    else if (auto* item = dynamic_cast<TMenuItem*>(value))
        item->Add(this);
}

void TMenuItem::SetCaption(const std::string& value) {
    m_caption = value;
    // A caption of exactly "-" makes a separator; the caption is still stored but the action's
    // text is left unchanged.
    if (value == "-") {
        m_action->setSeparator(true);
        return;
    }
    m_action->setSeparator(false);
    m_action->setText(QString::fromStdString(value));
}

bool TMenuItem::Enabled() const {
    return m_action->isEnabled();
}

void TMenuItem::SetEnabled(bool value) {
    m_action->setEnabled(value);
}

bool TMenuItem::Visible() const {
    return m_action->isVisible();
}

void TMenuItem::SetVisible(bool value) {
    m_action->setVisible(value);
}

bool TMenuItem::Checked() const {
    return m_action->isChecked();
}

void TMenuItem::SetChecked(bool value) {
    // Checking makes the action checkable; unchecking leaves checkability as it was.
    m_action->setCheckable(value || m_action->isCheckable());
    m_action->setChecked(value);
}

TMenuItem* TMenuItem::Items(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return m_items[static_cast<std::size_t>(index)];
}

void TMenuItem::Add(TMenuItem* item) {
    Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
    if (!item)
        return;
    // An item has at most one parent; to move it, Remove it first.
    if (item->m_parent)
        throw EInvalidOperation("Menu inserted twice");
    // An index equal to Count appends.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    m_items.insert(m_items.begin() + index, item);
    item->m_parent = this;
    // The whole Qt menu is rebuilt, so an insert in the middle keeps the action order equal to
    // m_items.
    Rebuild();
}

void TMenuItem::Remove(TMenuItem* item) {
    const auto found = std::find(m_items.begin(), m_items.end(), item);
    if (found == m_items.end())
        return;
    m_items.erase(found);
    item->m_parent = nullptr;
    // Taking out one action leaves the rest in order, so no rebuild is needed.
    if (m_menu)
        m_menu->removeAction(item->m_action.get());
}

void TMenuItem::Rebuild() {
    if (!m_menu)
        return;
    m_menu->clear();
    for (TMenuItem* item : m_items)
        m_menu->addAction(item->m_action.get());
}

void TMenuItem::Click() {
    if (OnClick)
        OnClick(this);
}

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner), m_menu(std::make_unique<QMenu>()),
      m_items(std::make_unique<TMenuItem>(nullptr)) {
    // Only the root is tied to a Qt menu; the children of any other item have no menu to show in.
    m_items->m_menu = m_menu.get();
}

TPopupMenu::~TPopupMenu() {
    m_menu->close();
    m_items->m_menu = nullptr;
}

void TPopupMenu::SetName(const std::string& name) {
    TComponent::SetName(name);
    m_menu->setObjectName(QString::fromStdString(name));
}

void TPopupMenu::Popup(int X, int Y) {
    // OnPopup runs first, so a handler can change the items before the menu shows; popup() returns
    // without waiting for a choice.
    if (OnPopup)
        OnPopup(this);
    m_menu->popup(QPoint(X, Y));
}
