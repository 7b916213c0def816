#include "host/gui/FolderWatcher.h"

#include "host/store/MaildirStore.h"

#include <QDir>
#include <QElapsedTimer>

#include <algorithm>

namespace mailhost {

namespace {

// Long enough to gather a burst of renames (a scan marking a folder), short
// enough to look immediate.
constexpr int kGatherMs = 120;
// The longest the window waits after a change before it looks.
constexpr int kLongestGatherMs = 2000;

} // namespace

FolderWatcher::FolderWatcher(MaildirStore& store, QObject* parent)
    : QObject(parent), m_store(store) {
    m_delay.setSingleShot(true);
    m_delay.setInterval(kGatherMs);
    connect(&m_delay, &QTimer::timeout, this, &FolderWatcher::flush);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &FolderWatcher::directoryChanged);
    watchFolders();
}

void FolderWatcher::watchFolders() {
    QStringList paths;
    m_folderByPath.clear();
    m_root = QDir::cleanPath(QString::fromStdString(m_store.root()));
    paths << m_root;
    for (const FolderInfo& folder : m_store.folders()) {
        const QString dir = QDir::cleanPath(QString::fromStdString(folder.path));
        QStringList dirs;
        if (folder.isContacts) {
            dirs << dir;
        } else {
            dirs << dir + QStringLiteral("/cur") << dir + QStringLiteral("/new");
        }
        for (const QString& path : dirs) {
            if (QDir(path).exists()) {
                m_folderByPath[path] = folder.entryId;
                paths << path;
            }
        }
    }
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString& path : watched) {
        if (!paths.contains(path)) {
            gone << path;
        }
    }
    if (!gone.isEmpty()) {
        m_watcher.removePaths(gone);
    }
    QStringList added;
    for (const QString& path : paths) {
        if (!watched.contains(path)) {
            added << path;
        }
    }
    if (!added.isEmpty()) {
        m_watcher.addPaths(added);
    }
}

void FolderWatcher::directoryChanged(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (clean == m_root) {
        m_listChanged = true;
    } else {
        const auto it = m_folderByPath.find(clean);
        if (it != m_folderByPath.end()) {
            m_changed.insert(QString::fromStdString(it->second));
        }
    }
    if (!m_delay.isActive()) {
        m_delay.start();
    }
}

void FolderWatcher::flush() {
    m_delay.stop();
    QElapsedTimer looking;
    looking.start();
    if (m_listChanged) {
        m_listChanged = false;
        emit folderListChanged();
    }
    if (!m_changed.isEmpty()) {
        const QStringList ids(m_changed.begin(), m_changed.end());
        m_changed.clear();
        emit foldersChanged(ids);
    }
    // Looking at a large folder takes a while. While another program keeps
    // changing it (a scan marking one message after another), the next look
    // waits twice as long as this one took, so the window spends at most a
    // third of its time looking and stays usable.
    const qint64 took = looking.elapsed();
    m_delay.setInterval(
        static_cast<int>(std::clamp<qint64>(2 * took, kGatherMs, kLongestGatherMs)));
}

int FolderWatcher::gatherMs() const {
    return m_delay.interval();
}

} // namespace mailhost
