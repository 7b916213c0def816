/*
 * Builds and fills the message pane. The constructor lays out a grid of caption and value labels
 * above a stack holding a placeholder, the body browser and the raw header block. showMessage
 * reads the raw message from the store, fills the header rows from the parsed fields, picks the
 * HTML or plain body, and remembers the entry id and the file's base name. reloadIfRewritten
 * compares that base name with the store's current one to decide whether to read again, and
 * setShowAllHeaders only switches the stack's page. clear empties the entry id, which the other
 * methods take to mean no message is shown.
 */
#include "host/gui/MessageView.h"

#include "host/gui/SafeTextBrowser.h"
#include "host/gui/SpamStatus.h"

#include "host/store/MaildirName.h"
#include "host/store/MaildirStore.h"
#include "host/store/MessageHeaders.h"
#include "host/store/MimeText.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mailhost {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Formats one address header as a comma-separated list, each mailbox as "Name <address>" or as the
// bare address when it has no name. For example, a mailbox named Ann at a@x and an unnamed b@y
// give "Ann <a@x>, b@y". A missing field parses as an empty string, so the result is empty and
// setRow hides the row.
QString addresses(const std::string& section, const char* name) {
    QStringList list;
    for (const MailAddress& mailbox :
         MimeText::parseAddresses(MessageHeaders::field(section, name).value_or(""))) {
        const QString address = fromUtf8(mailbox.address);
        list << (mailbox.name.empty()
                     ? address
                     : QStringLiteral("%1 <%2>").arg(fromUtf8(mailbox.name), address));
    }
    return list.join(QStringLiteral(", "));
}

QLabel* valueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Texts of the message: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    // The ignored horizontal policy lets a long subject or address list wrap to the pane's width
    // instead of widening the layout.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QPalette palette = label->palette();
    // Captions take the palette's placeholder colour so they read dimmer than the values beside
    // them.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

MessageView::MessageView(MaildirStore& store, const GuiTexts& texts, QWidget* parent)
    : QWidget(parent), m_store(store), m_texts(texts) {
    m_header = new QWidget(this);
    auto* grid = new QGridLayout(m_header);
    grid->setContentsMargins(6, 6, 6, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    m_subject = valueLabel(m_header);
    m_subject->setObjectName(QStringLiteral("subject"));
    QFont big = m_subject->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.15);
    m_subject->setFont(big);
    grid->addWidget(m_subject, 0, 0, 1, 2);
    struct HeaderRow {
        QLabel** caption;
        QLabel** value;
        const QString* text;
        const char* name;
    };
    const HeaderRow rows[] = {
        {&m_fromCaption, &m_from, &m_texts.headerFrom, "from"},
        {&m_toCaption, &m_to, &m_texts.headerTo, "to"},
        {&m_ccCaption, &m_cc, &m_texts.headerCc, "cc"},
        {&m_dateCaption, &m_date, &m_texts.headerDate, "date"},
        {&m_spamCaption, &m_spam, &m_texts.headerSpam, "spam"},
    };
    int line = 1;
    for (const HeaderRow& row : rows) {
        *row.caption = captionLabel(*row.text, m_header);
        *row.value = valueLabel(m_header);
        (*row.value)->setObjectName(QString::fromLatin1(row.name));
        grid->addWidget(*row.caption, line, 0);
        grid->addWidget(*row.value, line, 1);
        ++line;
    }
    // Only the value column stretches; the captions keep their natural width.
    grid->setColumnStretch(1, 1);

    m_body = new SafeTextBrowser(this);
    m_body->setObjectName(QStringLiteral("body"));
    // highlighted also fires with an empty URL when the pointer leaves a link, and that empty
    // string is passed on as it is.
    connect(m_body, &QTextBrowser::highlighted, this,
            [this](const QUrl& url) { emit linkHovered(url.toString()); });
    m_headerBlock = new QPlainTextEdit(this);
    m_headerBlock->setObjectName(QStringLiteral("headerBlock"));
    m_headerBlock->setReadOnly(true);
    m_headerBlock->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_headerBlock->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_placeholder = new QLabel(m_texts.noMessage, this);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_body);
    m_stack->addWidget(m_headerBlock);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_stack, 1);
    // Starts on the placeholder with the header hidden and no entry id, so setShowAllHeaders and
    // reloadIfRewritten do nothing until a message is shown.
    clear();
}

void MessageView::setRow(QLabel* caption, QLabel* value, const QString& text) {
    value->setText(text);
    // An empty text hides both labels, so a message without Cc, without a date or without a spam
    // header shows no such row.
    caption->setVisible(!text.isEmpty());
    value->setVisible(!text.isEmpty());
}

void MessageView::clear() {
    m_entryId.clear();
    m_shownBase.clear();
    m_html = false;
    m_body->clear();
    m_headerBlock->clear();
    m_header->hide();
    m_placeholder->setText(m_texts.noMessage);
    m_stack->setCurrentWidget(m_placeholder);
}

bool MessageView::showMessage(const std::string& entryId, std::string* error) {
    std::string raw;
    if (!m_store.readMessage(entryId, &raw, error)) {
        clear();
        // clear() puts noMessage back into the placeholder, so the failure text must be set after
        // it; m_entryId stays empty.
        m_placeholder->setText(m_texts.readFailed.arg(fromUtf8(*error)));
        return false;
    }
    m_entryId = entryId;
    const std::optional<ItemInfo> info = m_store.item(entryId);
    // The base name lets reloadIfRewritten tell a rewrite from a change of flags alone. It is
    // empty when the store knows no item for the id.
    m_shownBase = info ? maildirBase(info->fileName) : std::string();
    const std::string section = MessageHeaders::section(raw);
    const QString subject =
        fromUtf8(MimeText::decodeHeader(MessageHeaders::field(section, "Subject").value_or("")));
    m_subject->setText(subject.isEmpty() ? m_texts.noSubject : subject);
    setRow(m_fromCaption, m_from, addresses(section, "From"));
    setRow(m_toCaption, m_to, addresses(section, "To"));
    setRow(m_ccCaption, m_cc, addresses(section, "Cc"));
    // The date in the reader's language and time zone; as written when it
    // cannot be read.
    const QString written = fromUtf8(MessageHeaders::field(section, "Date").value_or(""));
    // simplified() collapses folded whitespace before the RFC 2822 parse. An unreadable date falls
    // back to the text as written, which is empty for an absent header and so hides the row.
    const QDateTime date = QDateTime::fromString(written.simplified(), Qt::RFC2822Date);
    setRow(m_dateCaption, m_date,
           date.isValid() ? m_texts.locale.toString(date.toLocalTime(), QLocale::LongFormat)
                          : written);
    QString spamText;
    const std::optional<SpamStatus> spam =
        SpamStatus::parse(MessageHeaders::field(section, "X-Spam-Status").value_or(""));
    if (spam) {
        QStringList rules;
        for (const std::string& rule : spam->rules) {
            rules << fromUtf8(rule);
        }
        // Score and required are printed with one decimal in the reader's locale: a score of 7
        // shows as "7.0", or "7,0" under a German locale. A missing required value shows "?", and
        // an empty rule list shows spamNoRules.
        spamText = m_texts.spamLine.arg(
            m_texts.locale.toString(spam->score, 'f', 1),
            spam->required ? m_texts.locale.toString(*spam->required, 'f', 1) : QStringLiteral("?"),
            rules.isEmpty() ? m_texts.spamNoRules : rules.join(QStringLiteral(", ")));
    }
    setRow(m_spamCaption, m_spam, spamText);
    QPalette palette = m_spam->palette();
    // Red only when the header marks the message as spam. Otherwise the view's own text colour is
    // set each time, so the red of a previous message does not stay.
    palette.setColor(QPalette::WindowText, spam && spam->isSpam
                                               ? QColor(0xb0, 0x1c, 0x1c)
                                               : this->palette().color(QPalette::WindowText));
    m_spam->setPalette(palette);
    m_header->show();

    m_headerBlock->setPlainText(fromUtf8(section));
    // The counter is reset before the body is loaded, so refusedCount reflects only this message's
    // resources.
    m_body->resetRefused();
    const std::string html = MimeText::htmlBody(raw);
    // m_html records which body was chosen and is what showsHtml reports.
    m_html = !html.empty();
    if (m_html) {
        m_body->setHtml(fromUtf8(html));
    } else {
        m_body->setPlainText(fromUtf8(MimeText::plainBody(raw)));
    }
    // The all-headers switch is kept across messages, so the next message opens on the same page.
    m_stack->setCurrentWidget(m_allHeaders ? static_cast<QWidget*>(m_headerBlock) : m_body);
    return true;
}

void MessageView::reloadIfRewritten() {
    if (m_entryId.empty()) {
        return;
    }
    const std::optional<ItemInfo> info = m_store.item(m_entryId);
    // Reads again only when the store still has the item and its base name differs; a vanished
    // item leaves the view as it is.
    if (info && maildirBase(info->fileName) != m_shownBase) {
        // The copy keeps the id stable while showMessage runs, since clear() empties m_entryId on
        // failure. The error is dropped because the view shows it in the placeholder.
        const std::string id = m_entryId;
        std::string error;
        showMessage(id, &error);
    }
}

void MessageView::setShowAllHeaders(bool on) {
    m_allHeaders = on;
    if (!m_entryId.empty()) {
        // With no message shown the stack stays on the placeholder; the flag still applies to the
        // next showMessage.
        m_stack->setCurrentWidget(on ? static_cast<QWidget*>(m_headerBlock) : m_body);
    }
}

} // namespace mailhost
