#pragma once

#include "com/Com.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;
struct CommandBarControl;

namespace mailhost {

class CommandBarObject;
class CommandBarsObject;
class ControlNode;

// Draws the explorer's command bars, as the add-ins fill them, in a main
// window: one toolbar per visible bar, in the bars' order, where the bar's
// position says (top, left, right, bottom). A button shows its pasted
// picture and its caption as its style says, with its tooltip (or caption)
// and enabled state; a control that begins a group gets a separator before
// it; a drop-down is a button with a menu (nested drop-downs are submenus).
//
// Every change of the bars (a button shown or hidden while a scan runs, a
// new picture, a bar made visible) redraws what changed on the next turn of
// the event loop. A click is handed to the control's Click, also on the next
// turn, so that an add-in's handler (which may open a modal dialog or change
// the bars) never runs inside a menu's own event handling; the control is
// kept alive until then. Host thread only; the bars must outlive this object
// or detach() must be called first.
class CommandBarToolBars : public QObject {
    Q_OBJECT

public:
    CommandBarToolBars(CommandBarsObject* bars, QMainWindow* window);
    ~CommandBarToolBars() override;

    // Stops listening to the bars and takes the toolbars out of the window.
    void detach();
    // Draws every bar again now if anything changed since the last time.
    void update();

    // The toolbar drawn for the bar of that name, or null.
    QToolBar* toolBar(const std::u16string& barName) const;
    std::vector<QToolBar*> toolBars() const;

signals:
    // An add-in's click handler failed; text says which control and how.
    void clickFailed(const QString& caption, const QString& hresult);

private:
    struct Drawn {
        QToolBar* toolBar = nullptr;
        std::string signature;
        ComPtr<CommandBarObject> bar; // held, so that its address stays its own
    };

    void scheduleUpdate();
    QToolBar* makeToolBar(CommandBarObject& bar);
    void fillMenu(QMenu* menu, CommandBarObject& bar);
    QToolButton* makeDropDown(ControlNode& node, QToolBar* parent);
    void connectClick(QAction* action, ControlNode& node);
    void click(const ComPtr<CommandBarControl>& keep, ControlNode* node);

    CommandBarsObject* m_bars;
    QMainWindow* m_window;
    std::map<const CommandBarObject*, Drawn> m_drawn;
    bool m_updateScheduled = false;
    bool m_breakAdded = false;
};

} // namespace mailhost
