/*
 * Opens one message in a top-level window that deletes itself when closed. The constructor shows
 * the message once through a MessageView, titles the window from the subject label and binds Esc
 * to close.
 */
#include "host/gui/MessageWindow.h"

#include "host/gui/MessageView.h"

#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace mailhost {

MessageWindow::MessageWindow(MaildirStore& store, const GuiTexts& texts, const std::string& entryId,
                             QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("message"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_view = new MessageView(store, texts, this);
    std::string error;
    // A read failure shows in the view's placeholder, and the subject label then stays empty in
    // the title.
    m_view->showMessage(entryId, &error);
    const QString subject = m_view->subjectLabel()->text();
    setWindowTitle(texts.windowTitle.arg(subject));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    resize(760, 600);
}

} // namespace mailhost
