#pragma once

#include "host/gui/GuiTexts.h"
#include "host/gui/MessageComposer.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace mailhost {

class ApplicationObject;

// A window to write a plain-text message (From, To, Cc, Subject, text) and
// send it: the mail program's send, which puts it into Sent Items and
// raises ItemSend for the add-ins (an add-in may stop it; it then stays in
// Drafts). A field that is not right is named below the fields and nothing
// is sent; nothing typed is lost. Ctrl+Return sends, Esc closes. Host
// thread only; the application must outlive the window.
class ComposeWindow : public QDialog {
    Q_OBJECT

public:
    ComposeWindow(ApplicationObject& application, const GuiTexts& texts, QWidget* parent = nullptr);

    // Checks the fields and sends; false when a field is not right or the
    // store failed (problem() says why; the window stays open).
    bool send();
    Draft draft() const;
    QString problem() const;

    QLineEdit* fromEdit() const { return m_from; }
    QLineEdit* toEdit() const { return m_to; }
    QLineEdit* ccEdit() const { return m_cc; }
    QLineEdit* subjectEdit() const { return m_subject; }
    QPlainTextEdit* bodyEdit() const { return m_body; }
    QPushButton* sendButton() const { return m_send; }

    // The From a new message starts with: the last one used, else $EMAIL,
    // else the user's login at this host.
    static QString defaultFrom();

signals:
    // The message went out (cancelled: an add-in stopped it).
    void sent(const QString& entryId, bool cancelled);

private:
    void showProblem(const QString& text);

    ApplicationObject& m_application;
    const GuiTexts m_texts;
    QLineEdit* m_from;
    QLineEdit* m_to;
    QLineEdit* m_cc;
    QLineEdit* m_subject;
    QPlainTextEdit* m_body;
    QLabel* m_problem;
    QPushButton* m_send;
};

} // namespace mailhost
