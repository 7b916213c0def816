/*
 * Shows an add-in command-bar model as toolbars of a QMainWindow. The model's change listener
 * posts at most one update() at a time. update() compares each visible bar's signature, a string
 * of its names, its position and every control's type, caption, tooltip, flags, style and picture
 * (popups included), with the signature last drawn, and rebuilds only the bars that changed, in
 * their old place. Bars that disappeared or were hidden are removed. Buttons and menu items turn a
 * click into a queued call of the control's click() that holds a reference to the control.
 * detach() unhooks the model and removes every toolbar.
 */
#include "host/gui/CommandBarToolBars.h"

#include "host/model/CommandBars.h"

#include "win/TextConv.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace mailhost {

namespace {

QString text(const std::u16string& value) {
    // Built from the data and its size, so the string needs no terminator.
    return QString::fromUtf16(value.data(), static_cast<qsizetype>(value.size()));
}

// A caption as a widget's text: an '&' of the add-in's is shown, not taken
// as a shortcut mark.
QString caption(const ControlNode& node) {
    // For example the caption "Save & Send" shows with its '&' instead of underlining the next
    // letter.
    return text(node.caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString toolTip(const ControlNode& node) {
    // The caption stands in when no tooltip is set; tooltips show '&' as it is, so it is not
    // escaped here.
    return node.tooltip.empty() ? text(node.caption) : text(node.tooltip);
}

const CommandBarButtonObject* asButton(const ControlNode& node) {
    // nullptr for a control that is not a button, such as a popup.
    return dynamic_cast<const CommandBarButtonObject*>(&node);
}

QIcon icon(const ControlNode& node) {
    const CommandBarButtonObject* button = asButton(node);
    if (button == nullptr || !button->hasPicture()) {
        return QIcon();
    }
    return QIcon(QPixmap::fromImage(button->picture()));
}

// How a toolbar button shows itself: Office draws a button of the
// automatic or icon style with its picture only, and a button without a
// picture with its caption.
Qt::ToolButtonStyle buttonStyle(const ControlNode& node) {
    const CommandBarButtonObject* button = asButton(node);
    const bool picture = button != nullptr && button->hasPicture();
    if (!picture) {
        return Qt::ToolButtonTextOnly;
    }
    // Reached only with a picture: the caption style still shows text only, icon-and-caption puts
    // the text beside the icon, and every other style shows the icon alone.
    switch (button->style()) {
    case msoButtonCaption:
        return Qt::ToolButtonTextOnly;
    case msoButtonIconAndCaption:
        return Qt::ToolButtonTextBesideIcon;
    default:
        return Qt::ToolButtonIconOnly;
    }
}

// Appends one braced record per control and nests the records of a popup's controls inside it, so
// a change deep inside a popup also changes the signature. The picture enters through its
// cacheKey, so a different image changes the signature.
void describe(const CommandBarObject& bar, std::string* out) {
    for (ControlNode* node : bar.controls()) {
        *out += "{" + std::to_string(node->type) + "|" + Utf16ToUtf8(node->caption) + "|" +
                Utf16ToUtf8(node->tooltip) + "|" + (node->visible ? "v" : "-") +
                (node->enabled ? "e" : "-") + (node->beginGroup ? "g" : "-");
        if (const CommandBarButtonObject* button = asButton(*node)) {
            *out += "|" + std::to_string(button->style()) + "|" +
                    std::to_string(button->hasPicture() ? button->picture().cacheKey() : 0);
        }
        if (CommandBarObject* popup = node->popupBar()) {
            describe(*popup, out);
        }
        *out += "}";
    }
}

std::string signature(const CommandBarObject& bar) {
    // Name, local name and position come first, so renaming a bar or moving it to another edge
    // also forces a rebuild.
    std::string out = Utf16ToUtf8(bar.name()) + "|" + Utf16ToUtf8(bar.nameLocal()) + "|" +
                      std::to_string(bar.position());
    describe(bar, &out);
    return out;
}

// Any other position goes to the top area.
Qt::ToolBarArea area(LONG position) {
    switch (position) {
    case msoBarLeft:
        return Qt::LeftToolBarArea;
    case msoBarRight:
        return Qt::RightToolBarArea;
    case msoBarBottom:
        return Qt::BottomToolBarArea;
    default:
        return Qt::TopToolBarArea;
    }
}

} // namespace

CommandBarToolBars::CommandBarToolBars(CommandBarsObject* bars, QMainWindow* window)
    : QObject(window), m_bars(bars), m_window(window) {
    // Draws once right away; later model changes reach the window through scheduleUpdate().
    m_bars->setChangeListener([this] { scheduleUpdate(); });
    update();
}

CommandBarToolBars::~CommandBarToolBars() {
    if (m_bars != nullptr) {
        // Unhooked so the model never calls a destroyed object; after detach() m_bars is null and
        // the listener is already gone.
        m_bars->setChangeListener({});
    }
}

void CommandBarToolBars::detach() {
    if (m_bars == nullptr) {
        return;
    }
    m_bars->setChangeListener({});
    m_bars = nullptr;
    for (auto& [bar, drawn] : m_drawn) {
        m_window->removeToolBar(drawn.toolBar);
        drawn.toolBar->deleteLater();
    }
    m_drawn.clear();
}

void CommandBarToolBars::scheduleUpdate() {
    // Any number of model changes before the posted call runs lead to a single update().
    if (m_updateScheduled) {
        return;
    }
    m_updateScheduled = true;
    QMetaObject::invokeMethod(this, &CommandBarToolBars::update, Qt::QueuedConnection);
}

void CommandBarToolBars::update() {
    m_updateScheduled = false;
    if (m_bars == nullptr) {
        return;
    }
    // The new map takes each bar that is still drawn, so whatever stays in m_drawn after the loop
    // is exactly the bars to remove.
    std::map<const CommandBarObject*, Drawn> drawn;
    for (const ComPtr<CommandBarObject>& bar : m_bars->bars()) {
        if (!bar->isVisible()) {
            continue;
        }
        const std::string now = signature(*bar);
        auto old = m_drawn.find(bar.Get());
        // With an unchanged signature the same QToolBar moves to the new map untouched, keeping
        // wherever the user dragged it.
        if (old != m_drawn.end() && old->second.signature == now) {
            drawn[bar.Get()] = old->second;
            m_drawn.erase(old);
            continue;
        }
        QToolBar* fresh = makeToolBar(*bar);
        if (old != m_drawn.end()) {
            // In the old one's place, wherever the user put it.
            QToolBar* replaced = old->second.toolBar;
            m_window->insertToolBar(replaced, fresh);
            m_window->removeToolBar(replaced);
            replaced->deleteLater();
            m_drawn.erase(old);
        } else {
            // The add-ins' bars get a row of their own under the window's
            // own toolbar, so that neither pushes the other off the edge.
            if (!m_breakAdded && area(bar->position()) == Qt::TopToolBarArea) {
                m_window->addToolBarBreak(Qt::TopToolBarArea);
                m_breakAdded = true;
            }
            m_window->addToolBar(area(bar->position()), fresh);
        }
        fresh->show();
        // Keeps a reference to the bar, which toolBar() reads the name from.
        drawn[bar.Get()] = Drawn{fresh, now, bar};
    }
    // Bars that went or were hidden.
    for (auto& [bar, gone] : m_drawn) {
        m_window->removeToolBar(gone.toolBar);
        gone.toolBar->deleteLater();
    }
    m_drawn = std::move(drawn);
}

QToolBar* CommandBarToolBars::makeToolBar(CommandBarObject& bar) {
    // The local name is preferred; surrounding blanks are trimmed unless nothing would be left, so
    // a name of only blanks stays as it is.
    const QString name = text(bar.nameLocal().empty() ? bar.name() : bar.nameLocal());
    auto* toolBar = new QToolBar(name.trimmed().isEmpty() ? name : name.trimmed());
    // Named from the bar's name rather than its local name.
    toolBar->setObjectName(QStringLiteral("commandbar:") + text(bar.name()));
    bool first = true;
    for (ControlNode* node : bar.controls()) {
        if (!node->visible) {
            continue;
        }
        // A group starts with a separator unless it is the first visible control, so a bar never
        // begins with one; hidden controls neither show nor count as first.
        if (node->beginGroup && !first) {
            toolBar->addSeparator();
        }
        first = false;
        // A control with a popup bar becomes a drop-down button rather than an action.
        if (node->popupBar() != nullptr) {
            toolBar->addWidget(makeDropDown(*node, toolBar));
            continue;
        }
        auto* button = new QToolButton(toolBar);
        // The action is a child of its button, so it goes away with the toolbar.
        auto* action = new QAction(icon(*node), caption(*node), button);
        action->setToolTip(toolTip(*node));
        action->setEnabled(node->enabled);
        button->setDefaultAction(action);
        button->setToolButtonStyle(buttonStyle(*node));
        button->setAutoRaise(true);
        connectClick(action, *node);
        toolBar->addWidget(button);
    }
    return toolBar;
}

QToolButton* CommandBarToolBars::makeDropDown(ControlNode& node, QToolBar* parent) {
    auto* button = new QToolButton(parent);
    button->setText(caption(node));
    button->setToolTip(toolTip(node));
    button->setEnabled(node.enabled);
    // The menu opens on any press; the drop-down button has no click of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    auto* menu = new QMenu(button);
    menu->setToolTipsVisible(true);
    fillMenu(menu, *node.popupBar());
    button->setMenu(menu);
    return button;
}

void CommandBarToolBars::fillMenu(QMenu* menu, CommandBarObject& bar) {
    bool first = true;
    for (ControlNode* node : bar.controls()) {
        if (!node->visible) {
            continue;
        }
        if (node->beginGroup && !first) {
            menu->addSeparator();
        }
        first = false;
        if (CommandBarObject* popup = node->popupBar()) {
            // Popups nest to any depth as submenus.
            QMenu* sub = menu->addMenu(icon(*node), caption(*node));
            sub->setToolTipsVisible(true);
            sub->setEnabled(node->enabled);
            fillMenu(sub, *popup);
            continue;
        }
        QAction* action = menu->addAction(icon(*node), caption(*node));
        action->setToolTip(toolTip(*node));
        action->setEnabled(node->enabled);
        connectClick(action, *node);
    }
}

void CommandBarToolBars::connectClick(QAction* action, ControlNode& node) {
    // The action holds the control: an add-in may delete it before the
    // toolbar is drawn again, and a click meanwhile must find it.
    ComPtr<CommandBarControl> keep(node.control());
    ControlNode* target = &node;
    // The click is posted rather than run inside triggered, so the add-in's handler runs only
    // after the widget that was clicked has finished handling its event.
    connect(action, &QAction::triggered, this, [this, keep, target] {
        QMetaObject::invokeMethod(
            this, [this, keep, target] { click(keep, target); }, Qt::QueuedConnection);
    });
}

void CommandBarToolBars::click(const ComPtr<CommandBarControl>& keep, ControlNode* node) {
    (void)keep;
    // A control with no parent bar has been removed from its bar.
    if (m_bars == nullptr || node->parentBar == nullptr) {
        return; // the window closed, or the control was deleted meanwhile
    }
    const HRESULT hr = node->click();
    if (FAILED(hr)) {
        // A failure is only signalled, with the caption and the HRESULT in hex; nothing is shown
        // here.
        emit clickFailed(text(node->caption), QString::fromStdString(HResultHex(hr)));
    }
}

QToolBar* CommandBarToolBars::toolBar(const std::u16string& barName) const {
    for (const auto& [bar, drawn] : m_drawn) {
        // The first drawn bar with that name (not the local name); nullptr when no such bar is
        // drawn.
        if (drawn.bar->name() == barName) {
            return drawn.toolBar;
        }
    }
    return nullptr;
}

std::vector<QToolBar*> CommandBarToolBars::toolBars() const {
    std::vector<QToolBar*> out;
    if (m_bars == nullptr) {
        return out;
    }
    // Follows the model's bar order rather than the map's pointer order and skips bars that are
    // not drawn.
    for (const ComPtr<CommandBarObject>& bar : m_bars->bars()) {
        const auto it = m_drawn.find(bar.Get());
        if (it != m_drawn.end()) {
            out.push_back(it->second.toolBar);
        }
    }
    return out;
}

} // namespace mailhost
