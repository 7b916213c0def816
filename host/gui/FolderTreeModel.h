#pragma once

#include "host/gui/GuiTexts.h"

#include <QStandardItemModel>

#include <map>
#include <string>
#include <vector>

namespace mailhost {

class MaildirStore;
struct FolderInfo;

// The store's folders as a tree: the default folders first (Inbox, Drafts,
// Sent Items, Deleted Items, Junk E-mail, Contacts), then the user's, by
// name; a folder inside another below it. A folder with unread messages
// shows their number and is bold. Names of default folders are the texts'
// (German ones in German); the others are the store's.
//
// Counting reads the folder's directory, never its messages; the owner
// decides when (a large folder takes a moment). Host thread only; the store
// must outlive the model.
class FolderTreeModel : public QStandardItemModel {
    Q_OBJECT

public:
    static constexpr int EntryIdRole = Qt::UserRole + 1;
    static constexpr int UnreadRole = Qt::UserRole + 2;
    static constexpr int TotalRole = Qt::UserRole + 3;

    struct Options {
        bool mailFoldersOnly = false; // leave out the contacts folder
        bool counts = true;           // count each folder's messages
    };

    FolderTreeModel(MaildirStore& store, const GuiTexts& texts, Options options,
                    QObject* parent = nullptr);

    // Looks for folders made or removed since (by any program) and builds
    // the tree again when there are; true when it changed (the counts are
    // then to be taken again).
    bool refreshFolders();
    // Counts the folder's messages again.
    void recount(const std::string& entryId);
    // Counts every folder but one (the one a list shows, which has its
    // counts already). A new tree has none until this is called.
    void recountAll(const std::string& except = std::string());
    // Takes counts that are known already (the folder shown in the list).
    void setCounts(const std::string& entryId, int total, int unread);

    QModelIndex indexOf(const std::string& entryId) const;
    static std::string entryId(const QModelIndex& index);
    // The name the tree shows, without the count.
    QString folderName(const std::string& entryId) const;
    int unreadCount(const std::string& entryId) const;

private:
    std::vector<FolderInfo> currentFolders();
    void build(const std::vector<FolderInfo>& folders);
    void showCounts(QStandardItem* item, int total, int unread);

    MaildirStore& m_store;
    const GuiTexts m_texts;
    Options m_options;
    // What the tree was built from: each folder's id and parent.
    std::vector<std::pair<std::string, std::string>> m_shape;
    std::map<std::string, QStandardItem*> m_items; // by EntryID
    std::map<std::string, QString> m_names;
};

} // namespace mailhost
