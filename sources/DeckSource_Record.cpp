// The deck's record in the sources block: its own settings, its sync
// channel, its playlist path and references to its children, which are
// saved as sources of their own before it.
#include "sources/DeckSource.h"

#include "app/LogCategory.h"
#include "model/RecordIO.h"
#include "model/StoreBlock.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncNetwork.h"
#include "sources/BaseMovieSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include <QMutexLocker>
#include <QTimer>

namespace {

// "Resume mode" has three cases: to the start, where it stopped, random.
constexpr int MaxResumeMode = 2;

// Everything a record holds, read before any of it is applied.
struct StoredDeck
{
    // -1 stands for no current child.
    qint32 current = -1;
    QString name;
    bool deckType = false;
    bool muted = false;
    bool solo = false;
    float auxLevel = 1.0f;
    float fader = 1.0f;
    // Both stay at -1 for a framed record, which does not carry them.
    qint32 endCase = -1;
    qint32 resumeMode = -1;
    QList<quint32> references;
    qint32 channel = 0;
    bool master = false;
    QString playlistPath;
};

// Reads the fields in exactly the order in which store writes them. Unframed records have the end
// case and resume mode in the middle and stop after the references; framed ones go on with
// channel, master flag and playlist path.
bool readStoredDeck(StoreBlock &block, bool framed, StoredDeck &out)
{
    block >> out.current;
    if (!RecordIO::readString(block, out.name))
        return false;
    block >> out.deckType >> out.muted >> out.solo >> out.auxLevel >> out.fader;
    if (!framed)
        block >> out.endCase >> out.resumeMode;
    qint32 n = 0;
    block >> n;
    // Each reference takes 4 bytes, so a count of 1000 needs 4000 bytes still unread. Checking
    // before reserve keeps a damaged count from asking for huge memory, and the qint64 product
    // cannot overflow.
    if (block.status() != QDataStream::Ok || n < 0 || qint64(n) * 4 > block.device()->bytesAvailable())
        return false;
    out.references.reserve(n);
    for (qint32 i = 0; i < n; ++i) {
        quint32 r = 0;
        block >> r;
        out.references.append(r);
    }
    if (framed) {
        block >> out.channel >> out.master;
        if (!RecordIO::readString(block, out.playlistPath))
            return false;
    }
    // One check is enough for the plain values above, because QDataStream keeps its first error.
    return block.status() == QDataStream::Ok;
}

} // namespace

// Any change of order or type here has to be matched in readStoredDeck.
void DeckSource::store(QDataStream &stream) const
{
    AreaSource::store(stream);
    StoreBlock block(stream, StoreBlock::Write);
    StoreBlock::writeMarker(stream);
    block << qint32(m_current.load()) << m_name << m_deckType << m_muted << m_solo << m_auxLevel << m_fader;
    block << qint32(m_items.size());
    for (const DeckItem &item : m_items)
        block << quint32(SourcesFactory::sourceReference(item.source));
    block << qint32(m_syncDevice ? m_syncDevice->channel() : 0) << bool(m_syncDevice && m_syncDevice->isMaster())
          << m_playlistPath;
}

// The record is read completely before the deck's own fields and children are changed, so an
// unreadable one returns false with the old list intact. In a framed record the base part has been
// restored by then.
bool DeckSource::restore(QDataStream &stream, quint32 version)
{
    const bool framed = version >= FramedVersion;
    if (framed && !AreaSource::restore(stream, version))
        return false;
    StoredDeck stored;
    {
        StoreBlock block(stream, StoreBlock::Read, version);
        if (stream.status() != QDataStream::Ok || !readStoredDeck(block, framed, stored))
            return false;
    }

    // Keeps half-restored states from listeners. There is no return before the matching call
    // below, and a caller's own block survives because the earlier value is put back.
    const bool wasBlocked = blockSignals(true);
    setName(stored.name);
    m_deckType = stored.deckType;
    m_muted = stored.muted;
    m_solo = stored.solo;
    m_auxLevel = stored.auxLevel;
    m_fader = stored.fader;
    if (framed) {
        // The stored master flag is for information: the lead is taken anew.
        m_syncDevice->setEnabled(stored.channel != 0 || SyncNetwork::instance()->isEnabled());
        m_syncDevice->setChannel(stored.channel);
    } else {
        reapplyEndBehavior(stored.endCase);
    }

    QMutexLocker lock(&m_mutex);
    QList<DeckItem> previous;
    {
        // The render lock is taken inside m_mutex, as in fetchDynamicPlaylist; the opposite order
        // could deadlock.
        QMutexLocker renderLocker(renderLock());
        previous = m_items;
        m_items.clear();
        m_current = -1;
    }
    qCDebug(lcMsg) << "Adding into the deck:" << stored.references.size();
    SourcesFactory *f = factory();
    QList<AreaSource *> added;
    // Another deck's child, or one this record named already, is cloned so
    // that no child belongs to two decks.
    auto takenElsewhere = [&](AreaSource *c) {
        // A child from this deck's previous list passes and is reused. If a reference appears
        // twice, the first gets the child itself and the second a clone.
        return (c->parentDeck() && c->parentDeck() != this) || added.contains(c);
    };
    for (const quint32 r : std::as_const(stored.references)) {
        if (r == 0)
            continue;
        AreaSource *c = m_host ? m_host->findByReference(qint32(r)) : nullptr;
        if (!c && f)
            c = f->findByPathReference(qint32(r));
        if (c && (c == this || c->sourceType() == SourceKinds::Deck || c->sourceType() == SourceKinds::Mixer))
            c = nullptr; // decks hold media, not decks
        if (c && takenElsewhere(c)) {
            qCDebug(lcMsg).noquote() << "Creating clone of source:" << c->path();
            c = c->clone();
        }
        // Tested after cloning, so a clone that failed is skipped like a source not found.
        if (!c) {
            qCDebug(lcMsg).noquote() << "A source for the group [" + caption() + "] is not found. id:" << r;
            continue;
        }
        if (!framed) {
            // Older records hold one end behaviour and resume mode for the whole deck, which are
            // handed down to every child.
            c->reapplyEndBehavior(stored.endCase);
            auto *movie = qobject_cast<BaseMovieSource *>(c);
            if (movie && stored.resumeMode >= 0 && stored.resumeMode <= MaxResumeMode)
                movie->setResumeMode(stored.resumeMode);
        }
        adoptChild(c);
        added.append(c);
    }
    // Comes after the adoption, so a child in both lists has its new place before the old one is
    // given up. Only children that were not adopted again lose their connections and parent.
    for (const DeckItem &item : std::as_const(previous)) {
        if (!added.contains(item.source)) {
            disconnect(item.source, nullptr, this, nullptr);
            item.source->setParentDeck(nullptr);
        }
        item.source->release();
    }
    {
        QMutexLocker renderLocker(renderLock());
        // A stored index beyond the restored list leaves no current child.
        setCurrent(stored.current >= 0 && stored.current < m_items.size() ? stored.current : -1);
        // A queued item, a fade or a pending stop belonged to the old list.
        m_forcedNext = -1;
        m_crossfadeValue = 0.0f;
        m_stopRequested = false;
    }
    blockSignals(wasBlocked);

    if (!stored.playlistPath.isEmpty() && !isNetworkSlave()) {
        m_pendingPlaylistPath = stored.playlistPath;
        if (f) {
            // Queued, so the playlist is read only after this method has returned and unlocked
            // m_mutex. The unique flag keeps repeated restores from connecting twice.
            connect(f, &SourcesFactory::loadFinished, this, &DeckSource::applyPendingPlaylist,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
            // Nothing may be left to load, so that no load finishes.
            QTimer::singleShot(0, this, [this] {
                SourcesFactory *factory = this->factory();
                if (!factory || !factory->isLoading())
                    applyPendingPlaylist();
            });
        } else {
            applyPendingPlaylist();
        }
    } else {
        m_pendingPlaylistPath.clear();
        setPlaylistPath(QString());
    }
    recalcTimeline(nullptr);
    emit sourcesListChanged();
    return true;
}

// Both the signal and the timer may call this; emptying the pending path first makes the later
// call do nothing.
void DeckSource::applyPendingPlaylist()
{
    if (m_pendingPlaylistPath.isEmpty())
        return;
    const QString path = m_pendingPlaylistPath;
    m_pendingPlaylistPath.clear();
    setPlaylistPath(path);
}
