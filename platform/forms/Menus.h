#pragma once

// Popup menus and their items.
//
// A TMenuItem belongs to its owner like every component; added to a menu
// (Items()->Add) it shows there until it is removed or freed. Clicking an
// item runs its OnClick. Popup shows the menu at a screen position and
// returns at once; the item's click comes later from the event loop.
// Main thread only.

#include "vcl/Component.h"

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

class TMenuItem : public TComponent {
    VCL_CLASS(TMenuItem, TComponent)
public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;

    void SetName(const std::string& name) override;
    void SetParentComponent(TComponent* value) override;

    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& value);
    bool Enabled() const;
    void SetEnabled(bool value);
    bool Visible() const;
    void SetVisible(bool value);
    bool Checked() const;
    void SetChecked(bool value);

    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem* Items(int index) const;
    TMenuItem* Parent() const { return m_parent; }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);

    // Runs OnClick, as a click on the item does.
    virtual void Click();

    TNotifyEvent OnClick;

    QAction* Action() const { return m_action.get(); }

private:
    friend class TPopupMenu;
    void Rebuild();

    std::string m_caption;
    std::unique_ptr<QAction> m_action;
    TMenuItem* m_parent = nullptr;
    std::vector<TMenuItem*> m_items;
    // The Qt menu the item's children show in (a popup menu's or none).
    QMenu* m_menu = nullptr;
};

class TPopupMenu : public TComponent {
    VCL_CLASS(TPopupMenu, TComponent)
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;

    void SetName(const std::string& name) override;

    // The root item whose children are the menu's entries; owned by the
    // menu.
    TMenuItem* Items() const { return m_items.get(); }
    // The component whose press showed the menu.
    TComponent* PopupComponent() const { return m_popupComponent; }
    void SetPopupComponent(TComponent* value) { m_popupComponent = value; }

    // Shows the menu with its top-left corner at the screen position.
    virtual void Popup(int X, int Y);

    TNotifyEvent OnPopup;

    QMenu* Menu() const { return m_menu.get(); }

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<TMenuItem> m_items;
    TComponent* m_popupComponent = nullptr;
};
