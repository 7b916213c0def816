/*
 * Runs queued script steps against whichever modal window is active, one step per posted call of
 * serve(). queue() adds a step and calls schedule(), which posts serve() at most once at a time;
 * the application-wide event filter also calls schedule() when a modal top-level window is shown.
 * serve() takes the newest modal widget, waits while its modalResult property is set, runs the
 * front step through runStep() and schedules again. A failing step, or a window with no step left
 * while unattended, goes to fail(): it empties the queue, reports the error and switches to
 * closing mode. In closing mode closeNext() closes the modal windows one after another, retrying
 * every 20 ms, until none is shown or the close timeout ends the process; m_scheduled, m_closing,
 * m_closingWindow and m_closingSince carry this state between calls.
 */
#include "host/cli/WindowDriver.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace mailhost {

namespace {

// A step verb with the word counts validate() accepts for it; usage serves both as its error text
// and as its part of stepsUsage().
struct VerbInfo {
    const char* verb;
    std::size_t minWords; // the verb included
    std::size_t maxWords;
    const char* usage;
};

// Every verb has equal minimum and maximum counts, so a step has exactly that many words; the TEXT
// of type is therefore one word, spaces included. The order here is the order stepsUsage() lists
// them in.
const VerbInfo kVerbs[] = {
    {"slide", 3, 3, "slide NAME NUMBER"},
    {"check", 3, 3, "check NAME on|off"},
    {"choose", 2, 2, "choose NAME"},
    {"type", 3, 3, "type NAME TEXT"},
    {"key", 3, 3, "key NAME KEY"},
    {"press", 2, 2, "press NAME"},
    {"link", 2, 2, "link NAME"},
    {"read", 2, 2, "read NAME"},
    {"screenshot", 2, 2, "screenshot FILE"},
    {"close", 1, 1, "close"},
};

// A key name of the key step, the Qt key code its events carry and the text they carry.
struct KeyInfo {
    const char* name;
    Qt::Key key;
    const char* text;
};

// The names here must stay in step with the list that validate() prints for an unknown key.
const KeyInfo kKeys[] = {
    {"enter", Qt::Key_Return, "\r"},
    {"escape", Qt::Key_Escape, "\x1b"},
    {"tab", Qt::Key_Tab, "\t"},
    {"space", Qt::Key_Space, " "},
    {"backspace", Qt::Key_Backspace, "\b"},
    {"f1", Qt::Key_F1, ""},
};

// Exact, case-sensitive match in table order; nullptr for an unknown verb.
const VerbInfo* verbInfo(const std::string& verb) {
    for (const VerbInfo& info : kVerbs) {
        if (verb == info.verb) {
            return &info;
        }
    }
    return nullptr;
}

// Same lookup for key names; runStep's key branch uses the result without a null check, so
// validate() must have accepted the key first.
const KeyInfo* keyInfo(const std::string& name) {
    for (const KeyInfo& info : kKeys) {
        if (name == info.name) {
            return &info;
        }
    }
    return nullptr;
}

std::string titleOf(const QWidget* window) {
    return window->windowTitle().toStdString();
}

// The control of that object name (without regard to case, as the forms
// compare names), the window itself included.
QWidget* findControl(QWidget* window, const std::string& name) {
    const QString wanted = QString::fromStdString(name);
    if (window->objectName().compare(wanted, Qt::CaseInsensitive) == 0) {
        return window;
    }
    // findChildren searches the whole subtree, so when two controls share a name, the first one it
    // returns wins.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->objectName().compare(wanted, Qt::CaseInsensitive) == 0) {
            return w;
        }
    }
    return nullptr;
}

// The tab page that holds the control, and its tab widget; nullptr when
// the control is on no page.
QTabWidget* tabsOf(QWidget* page) {
    // A QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is that stack
    // and the stack's parent is the tab widget; any other parentage gives nullptr.
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    return stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

// A control on a page that is not shown: its page comes to the front, as
// the user's click on the tab would bring it.
void showPageOf(QWidget* control, QWidget* window) {
    // Walks from the control up to the window and makes each enclosing page current in its tab
    // widget, so a control inside nested tabs ends up shown; tab widgets outside the window are
    // never touched.
    for (QWidget* w = control; w != nullptr && w != window; w = w->parentWidget()) {
        if (QTabWidget* tabs = tabsOf(w)) {
            if (tabs->currentWidget() != w) {
                tabs->setCurrentWidget(w);
            }
        }
    }
}

// Drops the shortcut marks while keeping a doubled '&' as one literal '&' by parking it in a
// placeholder character; for example "Save && E&xit" becomes "Save & Exit".
QString withoutAccelerators(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The text a read step prints, chosen by the control's kind in this order; a control of none of
// these kinds gives an empty text, with only the disabled mark possibly added.
QString describe(QWidget* control, QWidget* window) {
    QString text;
    if (control == window) {
        text = window->windowTitle();
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        text = withoutAccelerators(button->text());
        if (button->isCheckable()) {
            text = (button->isChecked() ? QLatin1String("[x] ") : QLatin1String("[ ] ")) + text;
        }
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        text = label->text();
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        text = edit->text();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        // Its lines as they stand (toPlainText() would make no-break spaces
        // blanks); a line break at the very end starts no line of its own.
        text = memo->document()->toRawText();
        // Blocks of the document are separated by U+2029 and soft breaks are U+2028; both become
        // '\n', so two blocks "a" and "b" read as "a\nb".
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        if (text.endsWith(QLatin1Char('\n'))) {
            text.chop(1);
        }
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        text = QString::number(slider->value());
    } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
        text = box->title();
    } else if (auto* tabs = qobject_cast<QTabWidget*>(control)) {
        text = tabs->tabText(tabs->currentIndex());
    } else if (QTabWidget* tabs = tabsOf(control)) {
        text = tabs->tabText(tabs->indexOf(control));
    }
    // Added after any kind of text, so a disabled edit holding "x" reads "x (disabled)".
    if (!control->isEnabled()) {
        text += QLatin1String(" (disabled)");
    }
    return text;
}

// Press then release, both delivered synchronously by sendEvent, so the control has handled the
// key before this returns.
void sendKey(QWidget* target, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &release);
}

// The key code a keyboard would report for the character. Letters ignore case ('a' and 'A' both
// give Key_A), digits give Key_0 to Key_9, a space gives Key_Space and everything else gives
// Key_unknown. The character itself still travels as the event's text.
Qt::Key keyOfCharacter(QChar c) {
    const ushort u = c.toUpper().unicode();
    if (u >= 'A' && u <= 'Z') {
        return static_cast<Qt::Key>(Qt::Key_A + (u - 'A'));
    }
    if (u >= '0' && u <= '9') {
        return static_cast<Qt::Key>(Qt::Key_0 + (u - '0'));
    }
    return u == ' ' ? Qt::Key_Space : Qt::Key_unknown;
}

// A left click at the centre of the control through real mouse events rather than a button's
// click(), so it also reaches controls that are not buttons.
void clickWithMouse(QWidget* control) {
    const QPointF local = QRectF(control->rect()).center();
    const QPointF global = control->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(control, &press);
    // The release reports no buttons still held, since the left one has just come up.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(control, &release);
}

// A window about to close: its modal result is set (the forms say so on
// the widget).
bool isClosing(const QWidget* window) {
    // An unset property gives an invalid QVariant whose toInt() is 0, so a window without it never
    // counts as closing.
    return window->property("modalResult").toInt() != 0;
}

} // namespace

WindowDriver::WindowDriver(std::ostream* out, ErrorHandler onError,
                           std::chrono::seconds closeTimeout)
    : m_out(out), m_onError(std::move(onError)), m_closeTimeout(closeTimeout) {
    // Both platforms have no display; only then does a modal window with no step left count as an
    // error in serve().
    const QString platform = QGuiApplication::platformName();
    m_unattended = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
    // Sees the events of every object in the application, so that the Show of any modal window
    // reaches eventFilter().
    qApp->installEventFilter(this);
}

WindowDriver::~WindowDriver() {
    // The application object may already be gone when the driver is destroyed.
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
}

// Gives "slide NAME NUMBER | check NAME on|off | ..." in kVerbs order.
std::string WindowDriver::stepsUsage() {
    std::string usage;
    for (const VerbInfo& info : kVerbs) {
        usage += usage.empty() ? "" : " | ";
        usage += info.usage;
    }
    return usage;
}

// Checks only the shape of a step: its verb, its word count and the argument of check, key and
// slide. Control names are checked only when the step runs against a window.
bool WindowDriver::validate(const std::vector<std::string>& words, std::string* error) {
    if (words.empty()) {
        *error = "a window step needs a verb: " + stepsUsage();
        return false;
    }
    const VerbInfo* info = verbInfo(words[0]);
    if (info == nullptr) {
        *error = "unknown window step \"" + words[0] + "\" (" + stepsUsage() + ")";
        return false;
    }
    // For example "press" alone has 1 word against a minimum of 2 and fails with "the window step
    // is: press NAME".
    if (words.size() < info->minWords || words.size() > info->maxWords) {
        *error = std::string("the window step is: ") + info->usage;
        return false;
    }
    // words[2] exists here, because check and key both need exactly three words, as checked above.
    if (words[0] == "check" && words[2] != "on" && words[2] != "off") {
        *error = "check needs on or off, not \"" + words[2] + "\"";
        return false;
    }
    if (words[0] == "key" && keyInfo(words[2]) == nullptr) {
        *error = "unknown key \"" + words[2] + "\" (enter, escape, tab, space, backspace or f1)";
        return false;
    }
    if (words[0] == "slide") {
        char* end = nullptr;
        // Only the end pointer matters: "12" and "-5" pass, while "12x" and "" fail.
        std::strtol(words[2].c_str(), &end, 10);
        if (end == words[2].c_str() || *end != 0) {
            *error = "slide needs a whole number, not \"" + words[2] + "\"";
            return false;
        }
    }
    return true;
}

std::vector<std::string> WindowDriver::pendingSteps() const {
    std::vector<std::string> steps;
    for (const Step& step : m_steps) {
        steps.push_back(step.text);
    }
    return steps;
}

void WindowDriver::queue(std::vector<std::string> words, const std::string& text) {
    m_steps.push_back({std::move(words), text});
    // A window may be open already.
    schedule();
}

bool WindowDriver::eventFilter(QObject* watched, QEvent* event) {
    // Only the Show of a top-level widget with a modality triggers a step; the filter never
    // consumes an event.
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->isWindow() && widget->windowModality() != Qt::NonModal) {
            schedule();
        }
    }
    return false;
}

void WindowDriver::schedule() {
    // Several triggers (queue, Show events, a finished step) before the posted call runs lead to a
    // single serve().
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    // A posted call runs once the event loop has had its turn, so a window
    // that a step closed has left its loop before the next step looks.
    QMetaObject::invokeMethod(
        this, [this] { serve(); }, Qt::QueuedConnection);
}

void WindowDriver::serve() {
    // Cleared first, so that a schedule() from within this call can post the next one.
    m_scheduled = false;
    QWidget* window = QApplication::activeModalWidget();
    // With no modal window shown there is nothing to drive, and closing mode ends because every
    // modal window is gone; queued steps wait for the next window.
    if (window == nullptr || !window->isVisible()) {
        m_closing = false;
        return;
    }
    if (m_closing) {
        closeNext();
        return;
    }
    // A window whose modal result is set is on its way out; the step waits for the window that
    // becomes active after it.
    if (isClosing(window)) {
        schedule();
        return;
    }
    // With a display the window is left to the user and nothing is posted again; the next Show
    // event or queue() resumes driving.
    if (m_steps.empty()) {
        if (m_unattended) {
            fail("the window \"" + titleOf(window) +
                 "\" opened with no window step left to drive it");
        }
        return;
    }
    // The step leaves the queue before it runs, so a failing step is not retried and its text is
    // still there to name it in the error.
    const Step step = std::move(m_steps.front());
    m_steps.pop_front();
    std::string error;
    bool done = false;
    // An exception from a step counts as a failure, with its message as the error.
    try {
        done = runStep(window, step, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!done) {
        fail("window step \"" + step.text + "\": " + error);
        return;
    }
    // The next step runs only after the event loop has had a turn.
    schedule();
}

bool WindowDriver::runStep(QWidget* window, const Step& step, std::string* error) {
    const std::string& verb = step.words[0];
    // close and screenshot name no control, so they are handled before words[1] is read as a
    // control name.
    if (verb == "close") {
        window->close();
        return true;
    }
    if (verb == "screenshot") {
        const QString file = QString::fromStdString(step.words[1]);
        // grab() renders the window into a pixmap; save() returns false when the file cannot be
        // written.
        if (!window->grab().save(file, "PNG")) {
            *error = "cannot write the picture " + step.words[1];
            return false;
        }
        return true;
    }
    const std::string& name = step.words[1];
    QWidget* control = findControl(window, name);
    if (control == nullptr) {
        *error = "there is no control \"" + name + "\" in the window \"" + titleOf(window) + "\"";
        return false;
    }
    // Every step that names a control brings the control's tab page forward first, read steps
    // included.
    showPageOf(control, window);
    if (verb == "read") {
        const QString text = describe(control, window);
        // Several lines print as the name followed by each line indented by two spaces, for
        // example "Notes:\n  a\n  b"; a single line prints as "Notes: a".
        if (text.contains(QLatin1Char('\n'))) {
            *m_out << name << ":\n";
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                *m_out << "  " << line.toStdString() << "\n";
            }
        } else {
            *m_out << name << ": " << text.toStdString() << "\n";
        }
        // Flushed at once, so each read's output is out before the next step acts.
        m_out->flush();
        return true;
    }
    // A read works on a disabled control, but every acting verb below refuses one.
    if (!control->isEnabled()) {
        *error = "\"" + name + "\" is disabled";
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (verb == "press") {
        if (button == nullptr) {
            *error = "\"" + name + "\" is no button";
            return false;
        }
        // click() emits the button's signals and toggles a checkable button, as a user's click
        // would.
        button->click();
        return true;
    }
    if (verb == "check") {
        // autoExclusive tells a radio button from a check box; a check box must be checkable and
        // not exclusive.
        if (button == nullptr || !button->isCheckable() || button->autoExclusive()) {
            *error = "\"" + name + "\" is no check box";
            return false;
        }
        // Clicks only when the state differs, so "check X on" on a checked box leaves it checked.
        if (button->isChecked() != (step.words[2] == "on")) {
            button->click();
        }
        return true;
    }
    if (verb == "choose") {
        // A tab page is chosen by making it current; otherwise only a checkable, exclusive button
        // (a radio button) qualifies.
        if (QTabWidget* tabs = tabsOf(control)) {
            tabs->setCurrentWidget(control);
            return true;
        }
        if (button == nullptr || !button->isCheckable() || !button->autoExclusive()) {
            *error = "\"" + name + "\" is no radio button and no page";
            return false;
        }
        // Only an unchecked radio button is clicked, so choosing the one already checked emits no
        // click.
        if (!button->isChecked()) {
            button->click();
        }
        return true;
    }
    if (verb == "slide") {
        auto* slider = qobject_cast<QAbstractSlider*>(control);
        if (slider == nullptr) {
            *error = "\"" + name + "\" is no slider";
            return false;
        }
        // validate() accepted the word as a whole number. A value outside the range is refused,
        // not clamped: with a range of 0 to 10, "15" fails with "goes from 0 to 10, not 15".
        const int value = std::atoi(step.words[2].c_str());
        if (value < slider->minimum() || value > slider->maximum()) {
            *error = "\"" + name + "\" goes from " + std::to_string(slider->minimum()) + " to " +
                     std::to_string(slider->maximum()) + ", not " + step.words[2];
            return false;
        }
        slider->setValue(value);
        return true;
    }
    if (verb == "type") {
        auto* edit = qobject_cast<QLineEdit*>(control);
        auto* memo = qobject_cast<QPlainTextEdit*>(control);
        if (edit == nullptr && memo == nullptr) {
            *error = "\"" + name + "\" is no edit";
            return false;
        }
        if ((edit != nullptr && edit->isReadOnly()) || (memo != nullptr && memo->isReadOnly())) {
            *error = "\"" + name + "\" is read-only";
            return false;
        }
        // Gives the control focus as a user would before typing; the key events below go to the
        // control directly either way.
        control->setFocus(Qt::OtherFocusReason);
        // Key by key, as a user types: the window sees each key before it
        // lands.
        // A character outside the basic plane is one key of two UTF-16
        // units; half of it alone would be dropped by the edit.
        const QString text = QString::fromStdString(step.words[2]);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // For the text "a" followed by a character outside the basic plane: i=0 sends "a" with
            // Key_A; i=1 is a high surrogate, so both units go in one event with Key_unknown, and
            // i skips the low surrogate.
            const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            sendKey(control, keyOfCharacter(text.at(i)), text.mid(i, length));
            i += length - 1;
        }
        return true;
    }
    if (verb == "key") {
        // Never null here, since validate() accepted the key name.
        const KeyInfo* key = keyInfo(step.words[2]);
        control->setFocus(Qt::OtherFocusReason);
        sendKey(control, key->key, QString::fromLatin1(key->text));
        return true;
    }
    if (verb == "link") {
        clickWithMouse(control);
        return true;
    }
    *error = "unknown window step \"" + verb + "\"";
    return false;
}

// The queue is emptied first so no further step runs. The error is reported before any window
// closes, and m_closingWindow is reset so that closeNext() treats the active window as new and
// closes it at once.
void WindowDriver::fail(const std::string& error) {
    m_steps.clear();
    if (m_onError) {
        m_onError(error);
    }
    m_closing = true;
    m_closingWindow = nullptr;
    closeNext();
}

void WindowDriver::closeNext() {
    // Works on the active modal window only; once it has closed, the one beneath becomes active
    // and is handled on the next round.
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr || !window->isVisible()) {
        m_closing = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // A window seen for the first time gets close() and a start time; the same window seen again
    // gets close() once more unless its modal result shows it is already closing.
    if (window != m_closingWindow) {
        m_closingWindow = window;
        m_closingSince = now;
        window->close();
    } else if (!isClosing(window)) {
        // With a 10-second timeout, a window that still has not closed after more than 10 seconds
        // ends the process with exit code 1; _Exit runs no destructors and no atexit handlers.
        if (now - m_closingSince > m_closeTimeout) {
            // The window refuses to close: nothing is left to wait for.
            std::fprintf(stderr, "mailhost: the window \"%s\" does not close; giving up\n",
                         titleOf(window).c_str());
            std::fflush(stderr);
            std::_Exit(1);
        }
        window->close();
    }
    // Again once the window had its turn (and a little later, not to spin
    // while it will not close).
    QTimer::singleShot(20, this, [this] {
        if (m_closing) {
            schedule();
        }
    });
}

} // namespace mailhost
