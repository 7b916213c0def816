/*
 * Builds a dialog of four line edits and a plain-text body, gathers them into a Draft of UTF-8
 * strings, and on Send or Ctrl+Return checks the From, To and Cc fields with MessageComposer
 * before composing a raw message and handing it to the application's sendMessage. Any failure is
 * written into a label under the body, and every field keeps what was typed. A successful send
 * remembers the From text in the GUI settings, emits sent with the new entry id and the cancelled
 * flag, and accepts the dialog, which then deletes itself.
 */
#include "host/gui/ComposeWindow.h"

#include "host/gui/GuiSettings.h"

#include "host/model/ApplicationObject.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSysInfo>
#include <QVBoxLayout>

#include <unistd.h>

namespace mailhost {

namespace {

// Goes through QByteArray so that the Draft fields and the address parser get UTF-8 bytes, not the
// locale's encoding.
std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace

ComposeWindow::ComposeWindow(ApplicationObject& application, const GuiTexts& texts, QWidget* parent)
    : QDialog(parent), m_application(application), m_texts(texts) {
    setObjectName(QStringLiteral("compose"));
    setWindowTitle(m_texts.composeTitle);
    // The dialog frees itself when it closes, so a caller that creates it with new does not delete
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    // A top-level window with its own title bar even when it has a parent.
    setWindowFlag(Qt::Window);
    // The default sender is worked out once, when the window is built.
    m_from = new QLineEdit(defaultFrom(), this);
    m_from->setObjectName(QStringLiteral("from"));
    m_to = new QLineEdit(this);
    m_to->setObjectName(QStringLiteral("to"));
    m_cc = new QLineEdit(this);
    m_cc->setObjectName(QStringLiteral("cc"));
    m_subject = new QLineEdit(this);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_body = new QPlainTextEdit(this);
    m_body->setObjectName(QStringLiteral("body"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    // Plain text, so that an address with angle brackets in an error message is shown as typed and
    // not read as markup.
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QPalette palette = m_problem->palette();
    palette.setColor(QPalette::WindowText, QColor(0xb0, 0x1c, 0x1c));
    m_problem->setPalette(palette);
    // Hidden until showProblem gets a non-empty text.
    m_problem->hide();

    auto* form = new QFormLayout;
    const struct {
        const QString* caption;
        QLineEdit* edit;
    } fields[] = {
        {&m_texts.composeFrom, m_from},
        {&m_texts.composeTo, m_to},
        {&m_texts.composeCc, m_cc},
        {&m_texts.composeSubject, m_subject},
    };
    for (const auto& field : fields) {
        auto* label = new QLabel(*field.caption, this);
        // The buddy lets the mnemonic in the caption move focus to the field.
        label->setBuddy(field.edit);
        form->addRow(label, field.edit);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_send = buttons->addButton(m_texts.send, QDialogButtonBox::AcceptRole);
    m_send->setObjectName(QStringLiteral("send"));
    // With neither flag set, Return typed in a field does not send the message; only a click or
    // Ctrl+Return does.
    m_send->setDefault(false);
    m_send->setAutoDefault(false);
    connect(m_send, &QPushButton::clicked, this, [this] { send(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(shortcut, &QShortcut::activated, this, [this] { send(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    resize(640, 480);
    // To gets the focus because From usually starts filled in.
    m_to->setFocus();
}

// Each source is tried in turn and the first non-empty one wins. For example, with nothing
// remembered, EMAIL unset, USER "u1" and host name "box", the result is "u1@box".
QString ComposeWindow::defaultFrom() {
    const QString remembered = guiSettings()->value(QStringLiteral("compose/from")).toString();
    if (!remembered.isEmpty()) {
        return remembered;
    }
    const QString email = qEnvironmentVariable("EMAIL");
    if (!email.isEmpty()) {
        return email;
    }
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty()) {
        // getlogin can return null, and the literal "user" is used then.
        const char* login = getlogin();
        user = login != nullptr ? QString::fromLocal8Bit(login) : QStringLiteral("user");
    }
    const QString host = QSysInfo::machineHostName();
    return user + QLatin1Char('@') + (host.isEmpty() ? QStringLiteral("localhost") : host);
}

Draft ComposeWindow::draft() const {
    return Draft{utf8(m_from->text()), utf8(m_to->text()), utf8(m_cc->text()),
                 utf8(m_subject->text()), utf8(m_body->toPlainText())};
}

QString ComposeWindow::problem() const {
    return m_problem->text();
}

void ComposeWindow::showProblem(const QString& text) {
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

// From is checked first and must give exactly one mailbox. To and Cc add their mailboxes to
// recipients. The first field that fails gets the focus, and nothing is sent.
bool ComposeWindow::send() {
    const Draft message = draft();
    std::vector<MailAddress> mailboxes;
    std::size_t recipients = 0;
    const struct {
        const std::string* text;
        const QString* caption;
        QLineEdit* edit;
        bool recipients;
    } fields[] = {
        {&message.from, &m_texts.composeFrom, m_from, false},
        {&message.to, &m_texts.composeTo, m_to, true},
        {&message.cc, &m_texts.composeCc, m_cc, true},
    };
    for (const auto& field : fields) {
        std::string bad;
        if (!MessageComposer::parseAddressField(*field.text, &mailboxes, &bad)) {
            QString caption = *field.caption;
            // The caption loses its mnemonic marker and its colon, so that "&To:" reads "To"
            // inside the message.
            caption.remove(QLatin1Char('&'));
            caption.remove(QLatin1Char(':'));
            showProblem(m_texts.notAnAddress.arg(QString::fromStdString(bad), caption));
            field.edit->setFocus();
            return false;
        }
        if (field.recipients) {
            recipients += mailboxes.size();
        } else if (mailboxes.size() != 1) {
            // One sender, and there must be one.
            QString caption = *field.caption;
            caption.remove(QLatin1Char('&'));
            caption.remove(QLatin1Char(':'));
            // With no mailbox or several in From there is no single bad token, so the whole
            // trimmed field is quoted instead.
            showProblem(m_texts.notAnAddress.arg(field.edit->text().trimmed(), caption));
            field.edit->setFocus();
            return false;
        }
    }
    // To and Cc may each be empty, but not both.
    if (recipients == 0) {
        showProblem(m_texts.noRecipient);
        m_to->setFocus();
        return false;
    }
    // Each attempt gets the current time and a new message id.
    const std::string raw = MessageComposer::compose(message, QDateTime::currentDateTime(),
                                                     MessageComposer::newMessageId());
    bool cancelled = false;
    std::string entryId, error;
    // A stopped send is not a failure here: it comes back through cancelled and is passed on with
    // sent.
    if (!m_application.sendMessage(raw, &cancelled, &entryId, &error)) {
        showProblem(m_texts.sendFailed.arg(QString::fromStdString(error)));
        return false;
    }
    // The problem label is cleared, and From is remembered only after a send that went through.
    showProblem(QString());
    guiSettings()->setValue(QStringLiteral("compose/from"), m_from->text());
    emit sent(QString::fromStdString(entryId), cancelled);
    accept();
    return true;
}

} // namespace mailhost
