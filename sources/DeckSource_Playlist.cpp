// A deck that follows a playlist file: the file is read when its path is
// set, and again when its modification time changes, and the children are
// brought in line with it. Children still listed keep their state; new
// files become new children; children no longer listed are released.
#include "sources/DeckSource.h"

#include "app/LogCategory.h"
#include "model/SourceHost.h"
#include "model/sync/SyncNetwork.h"
#include "sources/DeckPlaylist.h"
#include "sources/SourceKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QMutexLocker>

namespace {

// An image listed without a display time shows for this long.
constexpr double DefaultImageSeconds = 10.0;

struct ListedEntry
{
    DeckPlaylist::Entry entry;
    QString path; // absolute for media types
    AreaSource *claimedBy = nullptr;
};

} // namespace

bool DeckSource::isNetworkSlave()
{
    const SyncNetwork *network = SyncNetwork::instance();
    return network->isEnabled() && !network->isMaster();
}

QString DeckSource::sectionName() const
{
    return QStringLiteral("DECK%1").arg(m_mixerPosition + 1);
}

void DeckSource::setPlaylistPath(const QString &path)
{
    // A slave follows its master's deck, never a file.
    if (isNetworkSlave()) {
        m_playlistPath.clear();
        m_playlistTimer.stop();
        return;
    }
    if (path == m_playlistPath)
        return;
    m_playlistPath = path;
    if (path.isEmpty())
        m_playlistTimer.stop();
    else
        m_playlistTimer.start();
    m_playlistModified = QDateTime();
    fetchDynamicPlaylist();
}

void DeckSource::fetchDynamicPlaylist()
{
    if (m_playlistPath.isEmpty() || isNetworkSlave())
        return;
    const QFileInfo info(m_playlistPath);
    const QDateTime modified = info.lastModified();
    if (modified == m_playlistModified && m_playlistComplete)
        return;
    QFile file(m_playlistPath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.read(DeckPlaylist::MaxBytes + 1);
    file.close();
    if (bytes.size() > DeckPlaylist::MaxBytes) {
        qCWarning(lcMsg).noquote() << "The playlist is too large:" << m_playlistPath;
        return;
    }

    QMutexLocker lock(&m_mutex);
    AreaSource *remembered = currentItem();
    m_playlistModified = modified;
    const QDir folder = info.absoluteDir();

    QList<ListedEntry> listed;
    QMultiHash<QString, int> byPath;
    for (const DeckPlaylist::Entry &e : DeckPlaylist::parse(bytes, sectionName())) {
        ListedEntry l;
        l.entry = e;
        l.path = e.path;
        if (DeckPlaylist::isMediaType(e.type)) {
            // Local files only: a listed name is a file beside the playlist
            // or an absolute path on this machine.
            if (!e.path.isEmpty())
                l.path = QDir::cleanPath(folder.absoluteFilePath(e.path));
            if (e.path.isEmpty() || !QFileInfo(l.path).isFile()) {
                qCDebug(lcMsg).noquote() << "Skip not founded file:" << l.path;
                continue;
            }
        }
        byPath.insert(l.path.toUpper(), listed.size());
        listed.append(l);
    }

    QList<AreaSource *> removal;
    for (const DeckItem &item : std::as_const(m_items)) {
        const QString key = QDir::cleanPath(item.source->path()).toUpper();
        if (byPath.contains(key)) {
            const int at = byPath.value(key); // the latest unclaimed entry
            byPath.remove(key, at);
            listed[at].claimedBy = item.source;
        } else {
            removal.append(item.source);
        }
    }

    m_playlistComplete = true;
    QList<DeckItem> fresh;
    for (const ListedEntry &l : std::as_const(listed)) {
        AreaSource *child = nullptr;
        if (l.claimedBy) {
            child = l.claimedBy;
            fresh.append(m_items.at(indexOf(child)));
        } else if (DeckPlaylist::isMediaType(l.entry.type)) {
            if (!QFileInfo(l.path).isReadable()) {
                m_playlistComplete = false; // tried again at the next read
                continue;
            }
            child = m_host ? m_host->createAndLoadSource(DeckPlaylist::sourceTypeOf(l.entry.type), l.path,
                                                         QString(), {})
                           : nullptr;
            if (!child) {
                m_playlistComplete = false;
                continue;
            }
            adoptChild(child, fresh);
        }
        if (child && l.entry.type == QLatin1String("I")) {
            bool isNumber = false;
            const int ms = l.entry.parameter.toInt(&isNumber);
            if (l.entry.parameter.isEmpty())
                child->setDurationQuiet(DefaultImageSeconds);
            else if (isNumber)
                child->setDurationQuiet(double(ms) / 1000.0);
        }
    }

    const int before = m_current.load();
    {
        QMutexLocker renderLocker(renderLock());
        m_items = fresh;
        const int i = indexOf(remembered);
        setCurrent(i >= 0 ? i : (m_items.isEmpty() ? -1 : 0));
        if (m_forcedNext >= m_items.size())
            m_forcedNext = -1;
    }
    for (AreaSource *gone : std::as_const(removal)) {
        disconnect(gone, nullptr, this, nullptr);
        gone->setParentDeck(nullptr);
        releaseChild(gone);
    }
    recalcTimeline(nullptr);
    emit sourcesListChanged();
    if (m_current.load() != before)
        emit currentIndexChanged();
}
