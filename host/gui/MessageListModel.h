#pragma once

#include "host/gui/GuiTexts.h"
#include "host/gui/SpamStatus.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mailhost {

class MaildirStore;

// The messages of one folder for the explorer's list (or, for the contacts
// folder, its contacts). Opening a folder reads its directory only; the
// columns that need the message (sender, subject, spam status, size) are
// read one message at a time when a view first asks for that row, so a
// folder of 100,000 messages opens and scrolls without being read whole.
// Sorting by those columns must read every message once: it happens in
// small steps on the event loop (sortProgress tells how far), and the list
// keeps its old order meanwhile. Sorting by the time of arrival needs
// nothing read.
//
// refresh() looks at the folder again and changes only the rows that came,
// went or changed (persistent indexes, hence the view's selection, stay).
// Host thread only; the store must outlive the model. Errors of the store
// are returned from setFolder and refresh; a message that vanished between
// two looks shows empty until the next refresh (needsRefresh asks for one).
class MessageListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { FromColumn, SubjectColumn, SpamColumn, ReceivedColumn, SizeColumn, ColumnCount };
    static constexpr int EntryIdRole = Qt::UserRole + 1;
    static constexpr int UnreadRole = Qt::UserRole + 2;

    MessageListModel(MaildirStore& store, const GuiTexts& texts, QObject* parent = nullptr);
    ~MessageListModel() override;

    // Shows the folder's items in the current sort order.
    [[nodiscard]] bool setFolder(const std::string& folderEntryId, std::string* error);
    const std::string& folderId() const { return m_folderId; }
    bool isContacts() const { return m_contacts; }
    [[nodiscard]] bool refresh(std::string* error);

    std::string entryId(int row) const;
    // -1 when the folder shows no such item.
    int rowOf(const std::string& entryId) const;
    int unreadCount() const;
    // How many rows have been read from their message so far.
    std::size_t loadedCount() const { return m_loaded; }
    // A sort waits for messages to be read.
    bool isSortPending() const { return m_sortPending; }
    // Reads what a pending sort still needs at once and sorts.
    void finishSort();
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void countsChanged(int total, int unread);
    // While a sort reads messages: done of total; done == total when sorted.
    void sortProgress(int done, int total);
    // A row's message vanished: the folder should be looked at again.
    void needsRefresh();

private:
    struct Details {
        QString from;
        QString subject;
        std::optional<SpamStatus> spam;
        long long size = -1;
        bool missing = false;
    };
    struct Row {
        std::string entryId;
        std::string fileName;
        long long received = 0; // seconds since the epoch
        bool unread = false;
        std::unique_ptr<Details> details;
    };

    [[nodiscard]] bool readRows(std::vector<Row>* rows, std::string* error);
    long long receivedTime(const std::string& entryId, const std::string& fileName) const;
    const Details& details(std::size_t row) const;
    const Details& detailsOf(const Row& row) const;
    void forgetDetails(Row& row);
    static bool needsDetails(int column);
    bool lessThan(const Row& a, const Row& b) const;
    // Sorts the rows (which must all be read for a column that needs it) and
    // tells the views, keeping their persistent indexes.
    void applySort();
    void readForSort();
    void indexRows() const;
    void emitCounts();

    MaildirStore& m_store;
    const GuiTexts m_texts;
    std::string m_folderId;
    bool m_contacts = false;
    std::vector<Row> m_rows;
    mutable std::size_t m_loaded = 0;
    mutable std::unordered_map<std::string, int> m_rowById;
    mutable bool m_indexDirty = true;
    mutable bool m_refreshAsked = false;
    int m_sortColumn = ReceivedColumn;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    bool m_sortPending = false;
    std::size_t m_sortCursor = 0;
    QTimer m_sortTimer;
};

} // namespace mailhost
