#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <map>
#include <string>

namespace mailhost {

class MaildirStore;

// Tells the window when folders change on disk, whoever changed them: this
// host, its add-ins, a delivery agent, mbsync, another mail reader. It
// watches (inotify) each mail folder's cur/ and new/, the contacts folder
// and the store's root (where new folders appear). Changes are gathered for
// a moment and then reported once per folder, so that a burst of renames
// costs one look; the moment grows with what the last look cost. Host thread only; the store must
// outlive the watcher.
class FolderWatcher : public QObject {
    Q_OBJECT

public:
    explicit FolderWatcher(MaildirStore& store, QObject* parent = nullptr);

    // Watches the folders the store knows now (call again after folders
    // came or went).
    void watchFolders();
    // Reports what has been gathered at once.
    void flush();
    // How long changes are gathered before they are reported: a moment,
    // or twice as long as the receivers took over the last report.
    int gatherMs() const;

signals:
    // EntryIDs of the folders whose directories changed.
    void foldersChanged(const QStringList& entryIds);
    // Folders may have been made or removed.
    void folderListChanged();

private:
    void directoryChanged(const QString& path);

    MaildirStore& m_store;
    QFileSystemWatcher m_watcher;
    std::map<QString, std::string> m_folderByPath;
    QString m_root;
    QSet<QString> m_changed;
    bool m_listChanged = false;
    QTimer m_delay;
};

} // namespace mailhost
