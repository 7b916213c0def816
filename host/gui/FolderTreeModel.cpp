/*
 * Turns the store's folder list into a QStandardItem tree keyed by entry id. currentFolders drops
 * the contacts folder when mailFoldersOnly is set, drops folders whose directory no longer exists,
 * and sorts by default rank, then case-insensitive name, then maildir name. build places parents
 * before children and resets every count to zero. refreshFolders rebuilds only when the list of
 * (id, parent) pairs differs from m_shape, so the owner must then count again with recountAll or
 * setCounts. Counts appear as "name (n)" in bold, and the plain name is kept in m_names so that
 * each new count replaces the previous text.
 */
#include "host/gui/FolderTreeModel.h"

#include "host/store/MaildirStore.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QStyle>

#include <algorithm>

namespace mailhost {

namespace {

// Where a default folder stands among the top-level folders.
int defaultRank(const FolderInfo& folder) {
    // Ordinary folders rank 100, behind all six defaults, so among themselves they sort by name
    // alone.
    if (!folder.defaultFolder) {
        return 100;
    }
    switch (*folder.defaultFolder) {
    case DefaultFolder::Inbox:
        return 0;
    case DefaultFolder::Drafts:
        return 1;
    case DefaultFolder::SentItems:
        return 2;
    case DefaultFolder::DeletedItems:
        return 3;
    case DefaultFolder::Junk:
        return 4;
    case DefaultFolder::Contacts:
        return 5;
    }
    // Reached only by a value the switch does not list.
    return 100;
}

QIcon folderIcon(const FolderInfo& folder) {
    QStyle* style = QApplication::style();
    if (style == nullptr) {
        // Without a style the item gets an empty icon.
        return QIcon();
    }
    if (folder.defaultFolder == DefaultFolder::DeletedItems) {
        return style->standardIcon(QStyle::SP_TrashIcon);
    }
    if (folder.isContacts) {
        return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    }
    return style->standardIcon(QStyle::SP_DirIcon);
}

} // namespace

FolderTreeModel::FolderTreeModel(MaildirStore& store, const GuiTexts& texts, Options options,
                                 QObject* parent)
    : QStandardItemModel(parent), m_store(store), m_texts(texts), m_options(options) {
    build(currentFolders());
}

std::vector<FolderInfo> FolderTreeModel::currentFolders() {
    m_store.refreshFolders();
    std::vector<FolderInfo> folders;
    for (FolderInfo& folder : m_store.folders()) {
        if (m_options.mailFoldersOnly && folder.isContacts) {
            continue;
        }
        // A folder another program removed stays known to the store.
        const QString dir = QString::fromStdString(folder.path);
        // A mail folder counts as present by its cur/ subdirectory, the contacts folder by its own
        // directory.
        if (!QDir(folder.isContacts ? dir : dir + QStringLiteral("/cur")).exists()) {
            continue;
        }
        folders.push_back(std::move(folder));
    }
    std::sort(folders.begin(), folders.end(), [](const FolderInfo& a, const FolderInfo& b) {
        const int ra = defaultRank(a), rb = defaultRank(b);
        if (ra != rb) {
            return ra < rb;
        }
        const int byName = QString::fromStdString(a.name).compare(QString::fromStdString(b.name),
                                                                  Qt::CaseInsensitive);
        // Names equal but for case, such as "Work" and "work", fall back to maildirName, so their
        // order is the same on every rebuild.
        return byName != 0 ? byName < 0 : a.maildirName < b.maildirName;
    });
    return folders;
}

bool FolderTreeModel::refreshFolders() {
    const std::vector<FolderInfo> folders = currentFolders();
    std::vector<std::pair<std::string, std::string>> shape;
    for (const FolderInfo& folder : folders) {
        shape.emplace_back(folder.entryId, folder.parentEntryId);
    }
    // Only ids and parents are compared: a folder whose name changed but whose id and parent did
    // not keeps the tree as it is.
    if (shape == m_shape) {
        return false;
    }
    build(folders);
    return true;
}

void FolderTreeModel::build(const std::vector<FolderInfo>& folders) {
    // clear() deletes every item, so the pointers in m_items and the names must be dropped with
    // them.
    clear();
    m_items.clear();
    m_names.clear();
    m_shape.clear();
    for (const FolderInfo& folder : folders) {
        m_shape.emplace_back(folder.entryId, folder.parentEntryId);
    }
    // Parents before children: a folder whose parent is not built yet waits
    // for another round; one whose parent is gone goes to the top.
    std::vector<const FolderInfo*> waiting;
    for (const FolderInfo& folder : folders) {
        waiting.push_back(&folder);
    }
    while (!waiting.empty()) {
        std::vector<const FolderInfo*> later;
        for (const FolderInfo* folder : waiting) {
            // A parent counts only if it is in this list; a parent id that is missing puts the
            // folder at the top level.
            const bool hasParent = !folder->parentEntryId.empty() &&
                                   std::any_of(folders.begin(), folders.end(), [&](const auto& f) {
                                       return f.entryId == folder->parentEntryId;
                                   });
            QStandardItem* parent = invisibleRootItem();
            if (hasParent) {
                const auto it = m_items.find(folder->parentEntryId);
                if (it == m_items.end()) {
                    // The sort goes by rank and name, not depth, so a child named "Alpha" inside
                    // "Zeta" comes before its parent and is placed in a later round.
                    later.push_back(folder);
                    continue;
                }
                parent = it->second;
            }
            const QString name = folder->defaultFolder ? m_texts.folderName(*folder->defaultFolder)
                                                       : QString::fromStdString(folder->name);
            auto* item = new QStandardItem(folderIcon(*folder), name);
            item->setEditable(false);
            item->setData(QString::fromStdString(folder->entryId), EntryIdRole);
            // Zero until recount or setCounts fills these in.
            item->setData(0, UnreadRole);
            item->setData(0, TotalRole);
            parent->appendRow(item);
            m_items[folder->entryId] = item;
            m_names[folder->entryId] = name;
        }
        // A round that places nothing ends the loop, so it cannot spin; a folder still waiting
        // then gets no item.
        if (later.size() == waiting.size()) {
            break; // cannot happen: parents are folders of the list
        }
        waiting = std::move(later);
    }
}

void FolderTreeModel::recountAll(const std::string& except) {
    for (const auto& [id, item] : m_items) {
        if (id != except) {
            recount(id);
        }
    }
}

void FolderTreeModel::recount(const std::string& entryId) {
    const auto it = m_items.find(entryId);
    // A folder not in the tree, or a model with counting off, keeps its bare name.
    if (it == m_items.end() || !m_options.counts) {
        return;
    }
    const std::optional<FolderInfo> folder = m_store.folder(entryId);
    if (!folder) {
        return;
    }
    int total = 0, unread = 0;
    if (folder->isContacts) {
        total = static_cast<int>(m_store.contacts().size());
    } else {
        std::vector<MessageEntry> entries;
        std::string error;
        if (!m_store.messageEntries(entryId, &entries, &error)) {
            // If the store cannot list the messages, the counts shown before stay.
            return;
        }
        total = static_cast<int>(entries.size());
        for (const MessageEntry& entry : entries) {
            unread += entry.unread ? 1 : 0;
        }
    }
    showCounts(it->second, total, unread);
}

void FolderTreeModel::setCounts(const std::string& entryId, int total, int unread) {
    const auto it = m_items.find(entryId);
    if (it != m_items.end() && m_options.counts) {
        showCounts(it->second, total, unread);
    }
}

void FolderTreeModel::showCounts(QStandardItem* item, int total, int unread) {
    const std::string id = entryId(item->index());
    // Built from the plain name, so "Inbox (3)" becomes "Inbox (4)", not "Inbox (3) (4)".
    const QString name = m_names[id];
    // The contacts folder has nothing unread.
    const QString text =
        unread > 0 ? QStringLiteral("%1 (%2)").arg(name, m_texts.locale.toString(unread)) : name;
    // Text and font are set only when they differ, so an unchanged count leaves the item
    // untouched.
    if (item->text() != text) {
        item->setText(text);
    }
    QFont font = item->font();
    if (font.bold() != (unread > 0)) {
        font.setBold(unread > 0);
        item->setFont(font);
    }
    // The roles are written on every call, even when the text stayed the same.
    item->setData(unread, UnreadRole);
    item->setData(total, TotalRole);
}

QModelIndex FolderTreeModel::indexOf(const std::string& entryId) const {
    const auto it = m_items.find(entryId);
    return it == m_items.end() ? QModelIndex() : it->second->index();
}

// Static, since it only reads EntryIdRole; an invalid index yields an empty string.
std::string FolderTreeModel::entryId(const QModelIndex& index) {
    return index.data(EntryIdRole).toString().toStdString();
}

QString FolderTreeModel::folderName(const std::string& entryId) const {
    const auto it = m_names.find(entryId);
    return it == m_names.end() ? QString() : it->second;
}

int FolderTreeModel::unreadCount(const std::string& entryId) const {
    const QModelIndex index = indexOf(entryId);
    // A folder the tree does not show reports zero unread.
    return index.isValid() ? index.data(UnreadRole).toInt() : 0;
}

} // namespace mailhost
