/*
 * Carries out the HTML help calls on the desktop. Context and topic requests start a detached
 * viewer process on a location inside the compiled help file. Text popups are drawn in this
 * process as a single Qt label window. ChmFile looks up context numbers and popup texts. A fixed
 * static address is returned as the handle for anything started, and a guarded pointer tracks the
 * one popup so that HH_CLOSE_ALL can delete it at once.
 */
#include "forms/HtmlHelp.h"

#include "forms/ChmFile.h"
#include "win/ShellApi.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScreen>

#include <cstdlib>
#include <string>

namespace {

// A handle that says "shown" (the viewer runs in a process of its own).
HWND Shown() {
    // The address of a function-local static is non-null and the same on every call.
    static int marker = 0;
    return reinterpret_cast<HWND>(&marker);
}

QString ViewerProgram() {
    const char* custom = std::getenv("MAILHOST_HELP_VIEWER");
    // An unset variable and an empty one both fall back to the default viewer program.
    return custom && *custom ? QString::fromLocal8Bit(custom) : QStringLiteral("xchm");
}

// Starts the viewer on the topic (empty: the help's own start page).
HWND OpenHelp(const std::string& file, const std::string& topic) {
    const QString path = QFileInfo(QString::fromStdString(file)).absoluteFilePath();
    // Example: the topic "/intro.htm" gives "file:" + the absolute path of the help file +
    // "#xchm:/intro.htm"; an empty topic passes the bare path.
    const QString argument = topic.empty()
                                 ? path
                                 : QStringLiteral("file:") + path + QStringLiteral("#xchm:") +
                                       QString::fromStdString(topic);
    if (QProcess::startDetached(ViewerProgram(), {argument}))
        return Shown();
    // Fallback: the desktop's opener gets the help file itself, without the topic; ShellExecute
    // results above 32 mean success.
    const auto result = reinterpret_cast<std::uintptr_t>(
        ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32 ? Shown() : nullptr;
}

// The popup window: one at a time; a click or key closes it.
class HelpPopup : public QLabel {
public:
    // Qt::Popup makes a top-level window that closes on an outside click; with WA_DeleteOnClose,
    // closing also frees it, which nulls the QPointer in CurrentPopup.
    HelpPopup() : QLabel(nullptr, Qt::Popup) {
        setObjectName(QStringLiteral("HelpPopup"));
        setWordWrap(true);
        // Plain text, so characters of a popup topic that look like markup show as written.
        setTextFormat(Qt::PlainText);
        setMargin(8);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setAttribute(Qt::WA_DeleteOnClose);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
        colours.setColor(QPalette::WindowText, Qt::black);
        setPalette(colours);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }
};

// A QPointer turns null when its popup is deleted, so a closed popup is never reached through it
// again.
QPointer<HelpPopup>& CurrentPopup() {
    static QPointer<HelpPopup> popup;
    return popup;
}

HWND ShowPopup(const QString& text, const POINT& at) {
    // Empty text, or an application without widgets (a plain QCoreApplication), gives a null
    // handle and no window.
    if (text.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    // Closing the previous popup deletes it through WA_DeleteOnClose, which keeps to one popup at
    // a time.
    if (CurrentPopup())
        CurrentPopup()->close();
    auto* popup = new HelpPopup;
    popup->setText(text);
    popup->setMaximumWidth(360);
    // Sized after the width cap, so the height follows the wrapped text.
    popup->adjustSize();
    QPoint pos(at.x, at.y);
    // Keeps the popup on screen. Example: on a screen 1920 pixels wide, a 300-pixel popup asked
    // for at x 1800 moves to 1919 - 300 = 1619. A point on no screen is used as given.
    if (QScreen* screen = QGuiApplication::screenAt(pos)) {
        const QRect area = screen->availableGeometry();
        pos.setX(std::min(pos.x(), area.right() - popup->width()));
        pos.setY(std::min(pos.y(), area.bottom() - popup->height()));
    }
    popup->move(pos);
    popup->show();
    CurrentPopup() = popup;
    // The popup's own address is the non-null result.
    return reinterpret_cast<HWND>(popup);
}

} // namespace

HWND HtmlHelpA(HWND, const char* file, UINT command, std::uintptr_t data) {
    switch (command) {
    case HH_HELP_CONTEXT: {
        if (!file || !*file)
            return nullptr;
        ChmFile help;
        if (!help.open(file, nullptr))
            return nullptr;
        std::string topic;
        // A context number the file does not map opens the help's default topic instead; an empty
        // default opens the start page.
        if (!help.topicForContext(static_cast<unsigned>(data), &topic))
            topic = help.defaultTopic();
        return OpenHelp(file, topic);
    }
    case HH_DISPLAY_TOPIC: {
        if (!file || !*file)
            return nullptr;
        // For this command, data is a pointer to a topic path, or 0 for the start page.
        const char* topic = reinterpret_cast<const char*>(data);
        return OpenHelp(file, topic ? topic : "");
    }
    case HH_DISPLAY_TEXT_POPUP: {
        const auto* popup = reinterpret_cast<const HH_POPUP*>(data);
        if (!popup)
            return nullptr;
        QString text;
        // Literal text comes before the file; with neither, the text stays empty and ShowPopup
        // returns null.
        if (popup->pszText) {
            text = QString::fromStdString(popup->pszText);
        } else if (file && *file) {
            // "help.chm::/CSHelp.txt"
            const std::string spec = file;
            // Example: "app.chm::/CSHelp.txt" splits into "app.chm" and "/CSHelp.txt"; the popup
            // file keeps its leading slash.
            const std::size_t split = spec.find("::");
            if (split == std::string::npos)
                return nullptr;
            ChmFile help;
            if (!help.open(spec.substr(0, split), nullptr))
                return nullptr;
            text = QString::fromStdString(help.popupText(spec.substr(split + 2), popup->idString));
        }
        return ShowPopup(text, popup->pt);
    }
    case HH_CLOSE_ALL:
        // Gone at once, not later from the event loop: the library that
        // draws it may be unloaded next.
        delete CurrentPopup().data();
        // With no popup, data() is null and the delete does nothing; the result is non-null either
        // way.
        return Shown();
    default:
        return nullptr;
    }
}
