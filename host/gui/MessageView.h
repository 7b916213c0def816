#pragma once

#include "host/gui/GuiTexts.h"

#include <QWidget>

#include <string>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace mailhost {

class MaildirStore;
class SafeTextBrowser;

// One message as the reading pane (or a message window) shows it: subject,
// sender, recipients, date and SpamAssassin's verdict above the body. The
// body is the message's HTML part when it has one, shown by a browser that
// loads nothing (SafeTextBrowser), else its plain text; the switch shows
// the whole header block instead. Texts from the message are shown as plain
// text, never as markup. Host thread only; the store must outlive the view.
class MessageView : public QWidget {
    Q_OBJECT

public:
    MessageView(MaildirStore& store, const GuiTexts& texts, QWidget* parent = nullptr);

    // Reads and shows the message; false with *error (also shown in the
    // view) when it cannot be read.
    bool showMessage(const std::string& entryId, std::string* error);
    void clear();
    const std::string& entryId() const { return m_entryId; }
    // Shows the message again when it was rewritten since it was shown (a
    // change of its read state alone is no rewrite).
    void reloadIfRewritten();

    void setShowAllHeaders(bool on);
    bool showsAllHeaders() const { return m_allHeaders; }
    bool showsHtml() const { return m_html; }

    SafeTextBrowser* body() const { return m_body; }
    QPlainTextEdit* headerBlock() const { return m_headerBlock; }
    QLabel* subjectLabel() const { return m_subject; }
    QLabel* spamLabel() const { return m_spam; }

signals:
    // The pointer is over a link of the body (empty when it left it).
    void linkHovered(const QString& url);

private:
    void setRow(QLabel* caption, QLabel* value, const QString& text);

    MaildirStore& m_store;
    const GuiTexts m_texts;
    std::string m_entryId;
    std::string m_shownBase; // the file's base name when it was shown
    bool m_allHeaders = false;
    bool m_html = false;

    QLabel* m_subject;
    QLabel* m_fromCaption;
    QLabel* m_from;
    QLabel* m_toCaption;
    QLabel* m_to;
    QLabel* m_ccCaption;
    QLabel* m_cc;
    QLabel* m_dateCaption;
    QLabel* m_date;
    QLabel* m_spamCaption;
    QLabel* m_spam;
    QWidget* m_header;
    QStackedWidget* m_stack;
    SafeTextBrowser* m_body;
    QPlainTextEdit* m_headerBlock;
    QLabel* m_placeholder;
};

} // namespace mailhost
