/*
 * A Qt table model for one folder's messages or contacts, filled from MaildirStore. Each Row holds
 * what is cheap to get: entry id, file name, unread flag and delivery time. From, Subject, Spam
 * and Size sit in a Details cache that detailsOf reads per row on first use, and m_loaded counts
 * the rows that have one. A sort on a column that needs details first reads the missing ones, in
 * timer steps (readForSort) or all at once (finishSort); applySort then reorders the rows and
 * moves persistent indexes by entry id. refresh compares a fresh read with the rows and emits
 * removes, changes and inserts instead of a reset.
 */
#include "host/gui/MessageListModel.h"

#include "host/store/MaildirName.h"
#include "host/store/MaildirStore.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace mailhost {

namespace {

// More new rows than this at once are added as one block and sorted, not
// put into place one by one.
constexpr std::size_t kInsertOneByOne = 256;
// How long one step of reading messages for a sort may hold the event loop.
constexpr int kSortStepMs = 25;

QString fromUtf8(const std::string& text) {
    // The length is passed explicitly, so bytes after a NUL are kept.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString rulesText(const std::vector<std::string>& rules, const QString& separator) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(rules.size()));
    for (const std::string& rule : rules) {
        list << fromUtf8(rule);
    }
    return list.join(separator);
}

} // namespace

MessageListModel::MessageListModel(MaildirStore& store, const GuiTexts& texts, QObject* parent)
    : QAbstractTableModel(parent), m_store(store), m_texts(texts) {
    // A single-shot timer with zero interval runs readForSort on the next pass of the event loop,
    // and readForSort starts it again while rows remain.
    m_sortTimer.setSingleShot(true);
    m_sortTimer.setInterval(0);
    connect(&m_sortTimer, &QTimer::timeout, this, &MessageListModel::readForSort);
}

MessageListModel::~MessageListModel() = default;

bool MessageListModel::needsDetails(int column) {
    // Only ReceivedColumn is known without reading the message. A negative column needs nothing.
    return column != ReceivedColumn && column >= 0;
}

long long MessageListModel::receivedTime(const std::string& entryId,
                                         const std::string& fileName) const {
    // A Maildir name starts with the time of delivery ("1700000000.M1P2...");
    // a name that does not is asked for the time of its file.
    long long seconds = 0;
    std::size_t i = 0;
    // At most 12 leading digits are read. At least one digit followed by '.' is needed; otherwise
    // the file's modification time is used, and 0 when the store has no such item or the time is
    // invalid.
    while (i < fileName.size() && i < 12 && fileName[i] >= '0' && fileName[i] <= '9') {
        seconds = seconds * 10 + (fileName[i] - '0');
        ++i;
    }
    if (i > 0 && i < fileName.size() && fileName[i] == '.') {
        return seconds;
    }
    const std::optional<ItemInfo> info = m_store.item(entryId);
    if (!info) {
        return 0;
    }
    const QDateTime modified = QFileInfo(QString::fromStdString(info->path)).lastModified();
    return modified.isValid() ? modified.toSecsSinceEpoch() : 0;
}

bool MessageListModel::readRows(std::vector<Row>* rows, std::string* error) {
    rows->clear();
    // Contacts get their Details at once, with the full name as from and the first e-mail as
    // subject, and this branch always returns true. Messages get only the cheap fields, and their
    // Details stay empty until first shown or sorted.
    if (m_contacts) {
        for (ContactItem& contact : m_store.contacts()) {
            Row row;
            row.entryId = contact.entryId;
            row.fileName = contact.fileName;
            row.details = std::make_unique<Details>();
            row.details->from = fromUtf8(contact.card.fullName());
            row.details->subject = fromUtf8(contact.card.firstEmail());
            rows->push_back(std::move(row));
        }
        return true;
    }
    std::vector<MessageEntry> entries;
    if (!m_store.messageEntries(m_folderId, &entries, error)) {
        return false;
    }
    rows->reserve(entries.size());
    for (MessageEntry& entry : entries) {
        Row row;
        row.received = receivedTime(entry.entryId, entry.fileName);
        row.entryId = std::move(entry.entryId);
        row.fileName = std::move(entry.fileName);
        row.unread = entry.unread;
        rows->push_back(std::move(row));
    }
    return true;
}

bool MessageListModel::setFolder(const std::string& folderEntryId, std::string* error) {
    const std::optional<FolderInfo> folder = m_store.folder(folderEntryId);
    if (!folder) {
        *error = "no such folder: " + folderEntryId;
        return false;
    }
    // A pending sort step would read rows of the old folder, so the timer stops before the reset.
    m_sortTimer.stop();
    beginResetModel();
    m_folderId = folder->entryId;
    m_contacts = folder->isContacts;
    m_loaded = 0;
    m_refreshAsked = false;
    std::vector<Row> rows;
    // Rows are taken even when reading fails. readRows clears them first, so a failed message
    // listing shows an empty folder, and ok is returned after the reset ends.
    const bool ok = readRows(&rows, error);
    m_rows = std::move(rows);
    if (m_contacts) {
        // Contacts already have every Details read, so m_loaded is their count. For messages it
        // stays 0.
        m_loaded = m_rows.size();
    }
    m_indexDirty = true;
    m_sortPending = false;
    // The rows sort now for a Received sort or when all details are known. Otherwise they stay in
    // store order until readForSort has read them all.
    if (!needsDetails(m_sortColumn) || m_loaded == m_rows.size()) {
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [this](const Row& a, const Row& b) { return lessThan(a, b); });
    } else {
        // The arrival order until the messages are read.
        m_sortPending = true;
        m_sortCursor = 0;
        m_sortTimer.start();
    }
    endResetModel();
    emitCounts();
    return ok;
}

bool MessageListModel::refresh(std::string* error) {
    // No folder has been chosen yet, so there is nothing to do and the call succeeds.
    if (m_folderId.empty()) {
        return true;
    }
    // Cleared so that a read failing after this refresh can ask for another one.
    m_refreshAsked = false;
    std::vector<Row> fresh;
    if (!readRows(&fresh, error)) {
        return false;
    }
    std::unordered_map<std::string, std::size_t> freshById;
    freshById.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        freshById.emplace(fresh[i].entryId, i);
    }

    // Gone rows, in runs from the bottom up.
    for (int last = static_cast<int>(m_rows.size()) - 1; last >= 0;) {
        if (freshById.count(m_rows[static_cast<std::size_t>(last)].entryId) != 0) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 &&
               freshById.count(m_rows[static_cast<std::size_t>(first - 1)].entryId) == 0) {
            --first;
        }
        beginRemoveRows(QModelIndex(), first, last);
        for (int i = first; i <= last; ++i) {
            // forgetDetails keeps m_loaded equal to the number of rows with cached details.
            forgetDetails(m_rows[static_cast<std::size_t>(i)]);
        }
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        m_indexDirty = true;
        endRemoveRows();
        last = first - 1;
    }

    // Changed rows: another name is another read state, another base a
    // rewritten message (new header block or subject).
    std::unordered_set<std::string> known;
    known.reserve(m_rows.size());
    bool reorder = false;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        known.insert(row.entryId);
        // at() cannot miss, since every row that is not in fresh was removed above.
        Row& now = fresh[freshById.at(row.entryId)];
        bool changed = false;
        if (m_contacts) {
            if (now.details->from != row.details->from ||
                now.details->subject != row.details->subject) {
                *row.details = *now.details;
                changed = true;
            }
        } else if (now.fileName != row.fileName) {
            // With the same base, the cached Details stay and only the name and read state are
            // taken over. With another base, they are dropped and read again on next use.
            if (maildirBase(now.fileName) != maildirBase(row.fileName)) {
                forgetDetails(row);
            }
            row.fileName = now.fileName;
            row.unread = now.unread;
            changed = true;
        } else if (row.details && row.details->missing) {
            forgetDetails(row);
            changed = true;
        }
        if (changed) {
            // A changed row moves only when the sort looks at its details; under a Received sort
            // it keeps its place.
            reorder = reorder || needsDetails(m_sortColumn);
            const int r = static_cast<int>(i);
            emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
        }
    }

    // New rows.
    std::vector<Row> added;
    for (Row& row : fresh) {
        if (known.count(row.entryId) == 0) {
            added.push_back(std::move(row));
        }
    }
    // A few new rows with no sort pending go straight to their sorted place. More than
    // kInsertOneByOne, or a sort still reading, appends them as one block and sorts once.
    if (!m_sortPending && added.size() <= kInsertOneByOne) {
        for (Row& row : added) {
            if (needsDetails(m_sortColumn)) {
                detailsOf(row); // its place depends on what it says
            }
            // upper_bound relies on m_rows being sorted by the current lessThan, which holds when
            // no sort is pending. It places a row after rows that compare equal, as stable_sort
            // would.
            const auto at =
                std::upper_bound(m_rows.begin(), m_rows.end(), row,
                                 [this](const Row& a, const Row& b) { return lessThan(a, b); });
            const int r = static_cast<int>(at - m_rows.begin());
            beginInsertRows(QModelIndex(), r, r);
            m_rows.insert(at, std::move(row));
            m_indexDirty = true;
            endInsertRows();
        }
    } else if (!added.empty()) {
        const int first = static_cast<int>(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
        for (Row& row : added) {
            m_rows.push_back(std::move(row));
        }
        m_indexDirty = true;
        endInsertRows();
        reorder = true;
    }
    if (m_contacts) {
        // New contacts arrive with their details, so every row counts as loaded.
        m_loaded = m_rows.size();
    }
    if (reorder) {
        // sort() either sorts at once or first starts reading the details the new rows lack.
        sort(m_sortColumn, m_sortOrder);
    }
    emitCounts();
    return true;
}

void MessageListModel::forgetDetails(Row& row) {
    // Contacts keep the Details readRows gave them, so nothing is dropped or counted for them.
    if (!m_contacts && row.details) {
        row.details.reset();
        --m_loaded;
    }
}

const MessageListModel::Details& MessageListModel::details(std::size_t row) const {
    static const Details kNone;
    // A row out of range gets a shared empty Details.
    return row < m_rows.size() ? detailsOf(m_rows[row]) : kNone;
}

// const, but it fills the row's cache and changes m_loaded and m_refreshAsked.
const MessageListModel::Details& MessageListModel::detailsOf(const Row& row) const {
    if (row.details) {
        return *row.details;
    }
    auto details = std::make_unique<Details>();
    MessageSummary summary;
    std::string error;
    if (m_store.messageSummary(row.entryId, &summary, &error)) {
        details->from = fromUtf8(summary.from);
        details->subject = fromUtf8(summary.subject);
        details->spam = SpamStatus::parse(summary.spamStatus);
        details->size = summary.size;
    } else {
        // A read failure is cached as missing, so the row is not read again on every paint;
        // refresh drops it.
        details->missing = true;
        // At most one needsRefresh goes out per refresh, and it is queued so it is not emitted
        // from inside data() or a sort.
        if (!m_refreshAsked) {
            m_refreshAsked = true;
            auto* self = const_cast<MessageListModel*>(this);
            QMetaObject::invokeMethod(
                self, [self] { emit self->needsRefresh(); }, Qt::QueuedConnection);
        }
    }
    // Read on first use: the cache belongs to the row, not to its caller.
    const_cast<Row&>(row).details = std::move(details);
    ++m_loaded;
    return *row.details;
}

bool MessageListModel::lessThan(const Row& a, const Row& b) const {
    // Descending swaps the operands instead of negating the result, so the ties on delivery time
    // and file name are reversed as well.
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    const Row& x = descending ? b : a;
    const Row& y = descending ? a : b;
    int order = 0;
    // Rows without cached details compare equal on the column, as while a sort is still reading,
    // and fall through to the delivery time.
    if (needsDetails(m_sortColumn) && x.details && y.details) {
        const Details& dx = *x.details;
        const Details& dy = *y.details;
        switch (m_sortColumn) {
        case FromColumn:
            order = dx.from.compare(dy.from, Qt::CaseInsensitive);
            break;
        case SubjectColumn:
            order = dx.subject.compare(dy.subject, Qt::CaseInsensitive);
            break;
        case SpamColumn: {
            // No result sorts below every score.
            const double sx = dx.spam ? dx.spam->score : -std::numeric_limits<double>::infinity();
            const double sy = dy.spam ? dy.spam->score : -std::numeric_limits<double>::infinity();
            order = sx < sy ? -1 : sx > sy ? 1 : 0;
            break;
        }
        case SizeColumn:
            order = dx.size < dy.size ? -1 : dx.size > dy.size ? 1 : 0;
            break;
        default:
            break;
        }
    }
    if (order != 0) {
        return order < 0;
    }
    // The last keys are delivery time and then file name, so rows with distinct names always have
    // a set order.
    if (x.received != y.received) {
        return x.received < y.received;
    }
    return x.fileName < y.fileName;
}

void MessageListModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) {
        return;
    }
    m_sortColumn = column;
    m_sortOrder = order;
    // Some rows lack details, so the sort waits for them. Progress starts at the number already
    // read.
    if (needsDetails(column) && m_loaded < m_rows.size()) {
        m_sortPending = true;
        m_sortCursor = 0;
        m_sortTimer.start();
        emit sortProgress(static_cast<int>(m_loaded), static_cast<int>(m_rows.size()));
        return;
    }
    // A sort that needs no reading cancels any pending one, so a later readForSort step does
    // nothing.
    m_sortTimer.stop();
    m_sortPending = false;
    applySort();
}

// Reads details from m_sortCursor on for up to kSortStepMs, then returns to the event loop. A new
// sort restarts the cursor at 0, but rows already cached cost nothing.
void MessageListModel::readForSort() {
    if (!m_sortPending) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (m_sortCursor < m_rows.size() && clock.elapsed() < kSortStepMs) {
        details(m_sortCursor++);
    }
    if (m_sortCursor < m_rows.size()) {
        emit sortProgress(static_cast<int>(m_sortCursor), static_cast<int>(m_rows.size()));
        m_sortTimer.start();
        return;
    }
    m_sortPending = false;
    applySort();
    emit sortProgress(static_cast<int>(m_rows.size()), static_cast<int>(m_rows.size()));
}

// Reads every remaining row in one go, blocking, so the final order is there as soon as it
// returns.
void MessageListModel::finishSort() {
    if (!m_sortPending) {
        return;
    }
    m_sortTimer.stop();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        details(i);
    }
    m_sortPending = false;
    applySort();
    emit sortProgress(static_cast<int>(m_rows.size()), static_cast<int>(m_rows.size()));
}

void MessageListModel::applySort() {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as the selection and the current row, are noted by entry id and
    // column before the sort. Each is moved to the row that holds that id afterwards; an id that
    // is gone gives an invalid index.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<std::string, int>> kept;
    kept.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        kept.emplace_back(entryId(index.row()), index.column());
    }
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [this](const Row& a, const Row& b) { return lessThan(a, b); });
    // Row positions have changed, so the id map must be rebuilt before rowOf is used.
    m_indexDirty = true;
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [id, column] : kept) {
        const int row = rowOf(id);
        after << (row < 0 ? QModelIndex() : index(row, column));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Rebuilt on the first lookup after an insert, remove or sort has marked the map dirty.
void MessageListModel::indexRows() const {
    if (!m_indexDirty) {
        return;
    }
    m_rowById.clear();
    m_rowById.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rowById.emplace(m_rows[i].entryId, static_cast<int>(i));
    }
    m_indexDirty = false;
}

std::string MessageListModel::entryId(int row) const {
    // A row out of range gives an empty id.
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) {
        return std::string();
    }
    return m_rows[static_cast<std::size_t>(row)].entryId;
}

int MessageListModel::rowOf(const std::string& entryId) const {
    indexRows();
    const auto it = m_rowById.find(entryId);
    return it == m_rowById.end() ? -1 : it->second;
}

int MessageListModel::unreadCount() const {
    // Counted over all rows on each call.
    int unread = 0;
    for (const Row& row : m_rows) {
        unread += row.unread ? 1 : 0;
    }
    return unread;
}

void MessageListModel::emitCounts() {
    emit countsChanged(static_cast<int>(m_rows.size()), unreadCount());
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int MessageListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || static_cast<std::size_t>(index.row()) >= m_rows.size()) {
        return QVariant();
    }
    const std::size_t r = static_cast<std::size_t>(index.row());
    const Row& row = m_rows[r];
    switch (role) {
    case EntryIdRole:
        return QString::fromStdString(row.entryId);
    case UnreadRole:
        return row.unread;
    case Qt::FontRole:
        if (row.unread) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return QVariant();
    case Qt::ForegroundRole:
        // Asking for this colour or tooltip reads the row's details, so showing the Spam column
        // reads the message.
        if (index.column() == SpamColumn && !m_contacts) {
            const Details& d = details(r);
            if (d.spam && d.spam->isSpam) {
                return QBrush(QColor(0xb0, 0x1c, 0x1c));
            }
        }
        return QVariant();
    case Qt::ToolTipRole:
        if (index.column() == SpamColumn && !m_contacts) {
            const Details& d = details(r);
            if (d.spam) {
                // Score and required value get one decimal in the texts' locale, and a missing
                // required value shows '?'.
                return m_texts.spamToolTip.arg(
                    m_texts.locale.toString(d.spam->score, 'f', 1),
                    d.spam->required ? m_texts.locale.toString(*d.spam->required, 'f', 1)
                                     : QStringLiteral("?"),
                    d.spam->rules.empty() ? m_texts.spamNoRules
                                          : rulesText(d.spam->rules, QStringLiteral(", ")));
            }
        }
        return QVariant();
    case Qt::DisplayRole:
        break;
    default:
        return QVariant();
    }
    if (m_contacts) {
        const Details& d = details(r);
        switch (index.column()) {
        case FromColumn:
            return d.from;
        case SubjectColumn:
            return d.subject;
        default:
            return QVariant();
        }
    }
    switch (index.column()) {
    case FromColumn:
        return details(r).from;
    case SubjectColumn: {
        const Details& d = details(r);
        // "(no subject)" is shown only for a message that was read and has no subject; a row whose
        // read failed stays blank.
        return d.subject.isEmpty() && !d.missing ? m_texts.noSubject : d.subject;
    }
    case SpamColumn: {
        const Details& d = details(r);
        if (!d.spam) {
            return QString();
        }
        QString text = m_texts.locale.toString(d.spam->score, 'f', 1);
        if (!d.spam->rules.empty()) {
            text += QStringLiteral("  ") + rulesText(d.spam->rules, QStringLiteral(", "));
        }
        return text;
    }
    case ReceivedColumn:
        // 0 means no time came from either the name or the file, and the cell stays blank.
        if (row.received <= 0) {
            return QString();
        }
        return m_texts.locale.toString(QDateTime::fromSecsSinceEpoch(row.received),
                                       QLocale::ShortFormat);
    case SizeColumn: {
        const Details& d = details(r);
        // A negative size shows as a blank cell.
        if (d.size < 0) {
            return QString();
        }
        // Rounded up to whole units of 1024 bytes and at least 1: 0 or 1 byte gives 1 KB, and 1025
        // bytes gives 2 KB.
        const long long kib = (d.size + 1023) / 1024;
        return m_texts.sizeKiB.arg(m_texts.locale.toString(std::max(kib, 1LL)));
    }
    default:
        return QVariant();
    }
}

QVariant MessageListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // For contacts the From and Subject columns carry the name and e-mail headers, and the other
    // columns get empty ones.
    if (m_contacts) {
        switch (section) {
        case FromColumn:
            return m_texts.columnName;
        case SubjectColumn:
            return m_texts.columnEmail;
        default:
            return QString();
        }
    }
    switch (section) {
    case FromColumn:
        return m_texts.columnFrom;
    case SubjectColumn:
        return m_texts.columnSubject;
    case SpamColumn:
        return m_texts.columnSpam;
    case ReceivedColumn:
        return m_texts.columnReceived;
    case SizeColumn:
        return m_texts.columnSize;
    default:
        return QVariant();
    }
}

} // namespace mailhost
