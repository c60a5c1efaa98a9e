/*
 * Blends two decks into one source: with the crossfader at c, the live deck is drawn with weight 1
 * - c and the next deck with weight c. When c reaches 1 a queued switch swaps the decks and
 * returns the crossfader to 0, so the deck just faded in is the live one. The deck pointers are
 * replaced under the render lock, with the old signal connections dropped before and new ones made
 * after. The live deck's activity can start a fade by itself near the end of its item. A record
 * names the decks by id, and restoring looks them up in the host.
 */
#include "sources/MixerSource.h"

#include "app/LogCategory.h"
#include "model/Animator.h"
#include "model/Parameter.h"
#include "model/RecordIO.h"
#include "model/SourceHost.h"
#include "model/StoreBlock.h"
#include "sources/DeckSource.h"

#include <QAtomicInt>
#include <QDataStream>
#include <QMetaObject>
#include <QMutexLocker>

namespace {

// Every mixer made in this process counts, whatever became of the others.
QAtomicInt mixerCounter(0);

// The starting value also becomes the default. Numbers are limited to 0 to 1 here, so a parameter
// with a wider range must raise its maximum afterwards.
Parameter *makeParameter(const QString &name, int type, const QVariant &value, const QString &description,
                         Parameter::ChangeCallback onChange)
{
    auto *p = new Parameter(name, type, true, value, std::move(onChange));
    p->setDefaultValue(value);
    p->setDescription(description);
    if (type == Parameter::TYPE_DOUBLE) {
        p->setMinimum(0.0);
        p->setMaximum(1.0);
    }
    return p;
}

// QDebug accepts a null pointer, so a missing deck can be logged too. The temporary ends with its
// statement, by which time the text is complete.
QString describe(const QObject *o)
{
    QString text;
    QDebug(&text).nospace() << o;
    return text;
}

} // namespace

// The counter's former value plus one gives the number, so the first mixer is "Mixer 1". A
// restored record replaces the name, but the number stays used up.
MixerSource::MixerSource(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
    , m_name(QStringLiteral("Mixer %1").arg(mixerCounter.fetchAndAddRelaxed(1) + 1))
{
    m_ghostable = false; // a released mixer goes at once
    // For settings that are looked up when a fade needs them, so that a change calls for no
    // action.
    const auto nothing = [](const QVariant &) {};
    const auto volume = [this](const QVariant &) { emitVolumeChanged(); };
    m_crossfader = makeParameter(QStringLiteral("Crossfader"), Parameter::TYPE_DOUBLE, 0.0,
                                 QStringLiteral("The mixer crossfader value"),
                                 [this](const QVariant &) { crossfadeChanged(); });
    m_crossfader->setStartsGroup(true);
    m_crossfader->setGroupCaption(QStringLiteral("Mixer"));
    m_level = makeParameter(QStringLiteral("Level + Audio volume"), Parameter::TYPE_DOUBLE, 1.0,
                            QStringLiteral("The mixer level value (linked to sound volume)"),
                            [this](const QVariant &) {
                                emitVolumeChanged();
                                repaint();
                            });
    m_level->setOscName(QStringLiteral("level"));
    m_opacityParameter = makeParameter(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, 1.0,
                                       QStringLiteral("The mixer opacity value"),
                                       [this](const QVariant &) { repaint(); });
    m_crossfadeTime = makeParameter(QStringLiteral("Crossfade time, sec"), Parameter::TYPE_DOUBLE, 0.5,
                                    QStringLiteral("The mixer auto-crossfade time in seconds"), nothing);
    // makeParameter has capped it at 1.0, which would allow fades of one second at most.
    m_crossfadeTime->setMaximum(15.0);
    m_linkToVolume = makeParameter(QStringLiteral("Link to sound volume"), Parameter::TYPE_BOOL, true,
                                   QStringLiteral("Link the mixer level slider to sound volume."), volume);
    m_autoStop = makeParameter(QStringLiteral("Auto-stop the deck"), Parameter::TYPE_BOOL, false,
                               QStringLiteral("Auto-stop the deck after going off the air."), nothing);
    m_autoStart = makeParameter(QStringLiteral("Auto-start the deck"), Parameter::TYPE_BOOL, false,
                                QStringLiteral("Auto-start the deck before going on the air."), nothing);
    m_autoCrossfade = makeParameter(QStringLiteral("Auto-crossfade"), Parameter::TYPE_BOOL, false,
                                    QStringLiteral("Auto-crossfade when the end of the air item is reached."),
                                    nothing);
}

// The decks are disconnected first, so that none of their signals reaches the mixer once its
// parameters are deleted. recordOrder holds every parameter made in the constructor; one left out
// of it would not be deleted.
MixerSource::~MixerSource()
{
    dropConnections(m_live);
    dropConnections(m_next);
    qDeleteAll(recordOrder());
}

// This order is the record format: store writes by it and restore reads by it. Moving or inserting
// an entry makes existing records load into the wrong parameters.
QList<Parameter *> MixerSource::recordOrder() const
{
    return {m_level, m_crossfader, m_crossfadeTime, m_linkToVolume,
            m_opacityParameter, m_autoStop, m_autoStart, m_autoCrossfade};
}

// Separate from recordOrder, so this list can be rearranged without touching the records.
QList<Parameter *> MixerSource::parameters()
{
    return {m_crossfader, m_linkToVolume, m_level, m_crossfadeTime};
}

void MixerSource::repaint()
{
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
}

// The signal is sent in the decks' name, so whoever listens to a deck's volume also hears of a
// change in the mixer.
void MixerSource::emitVolumeChanged()
{
    if (m_live)
        emit m_live->volumeChanged();
    if (m_next)
        emit m_next->volumeChanged();
}

// ---------------------------------------------------------------- decks

AreaSource *MixerSource::liveDeck() const
{
    return m_live.data();
}

AreaSource *MixerSource::nextDeck() const
{
    return m_next.data();
}

float MixerSource::crossfaderValue() const
{
    return float(m_crossfader->toDouble());
}

bool MixerSource::liveHasItems() const
{
    return m_live && m_live->itemCount() > 0;
}

bool MixerSource::nextHasItems() const
{
    return m_next && m_next->itemCount() > 0;
}

// Removes all connections from the deck to this mixer, including the lambda in watchNext, which
// has the mixer as its context. The deck's connections to other objects stay.
void MixerSource::dropConnections(DeckSource *deck)
{
    if (deck)
        disconnect(deck, nullptr, this, nullptr);
}

// Only the live deck's activity is watched, since its item decides when an automatic fade begins.
// Old connections must be dropped first, or each signal would arrive twice.
void MixerSource::watchLive(DeckSource *deck)
{
    if (!deck)
        return;
    connect(deck, &AreaSource::started, this, &MixerSource::nextChanged);
    connect(deck, &AreaSource::stopped, this, &MixerSource::nextChanged);
    connect(deck, &DeckSource::sourcesListChanged, this, &MixerSource::nextChanged);
    connect(deck, &AreaSource::needInvalidate, this, &AreaSource::needInvalidate);
    connect(deck, &AreaSource::removing, this, &MixerSource::liveRemoved);
    connect(deck, &QObject::destroyed, this, &MixerSource::liveRemoved);
    connect(deck, &AreaSource::activityAction, this, &MixerSource::activityLive);
}

void MixerSource::watchNext(DeckSource *deck)
{
    if (!deck)
        return;
    connect(deck, &AreaSource::started, this, &MixerSource::nextChanged);
    connect(deck, &AreaSource::stopped, this, &MixerSource::nextChanged);
    connect(deck, &DeckSource::sourcesListChanged, this, &MixerSource::nextChanged);
    connect(deck, &AreaSource::needInvalidate, this, &AreaSource::needInvalidate);
    // Goes through setSourceNext, which clears the pointer under the lock and drops the other
    // connections as well.
    connect(deck, &AreaSource::removing, this, [this] { setSourceNext(nullptr); });
    // Deleted without a release: the guard has already let it go.
    connect(deck, &QObject::destroyed, this, &MixerSource::nextChanged);
}

void MixerSource::liveRemoved()
{
    qCDebug(lcMsg).noquote() << "Mixer live source removing, next:" << describe(m_next);
    // With the connections gone, a deck that announces its removal and is then destroyed does not
    // bring the mixer here a second time. The next deck is not promoted; the live side stays
    // empty.
    dropConnections(m_live);
    {
        QMutexLocker lock(renderLock());
        m_live = nullptr;
    }
    emit nextChanged();
}

void MixerSource::setSourceNext(DeckSource *deck)
{
    qCDebug(lcMsg).noquote() << "setSourceNext:" << describe(deck);
    // One deck cannot be on both sides, so the live deck is refused. Null passes unless the next
    // side is already empty, and clears it.
    if (deck == m_next.data() || (deck && deck == m_live.data()))
        return;
    dropConnections(m_next);
    {
        QMutexLocker lock(renderLock());
        m_next = deck;
    }
    watchNext(deck);
    emitVolumeChanged();
    emit nextChanged();
}

// Both old decks are disconnected before either new one is watched, so a deck that changes sides
// does not keep the handlers of its former side. The same deck given twice becomes live and leaves
// the next side empty.
void MixerSource::setDecks(DeckSource *live, DeckSource *next)
{
    dropConnections(m_live);
    dropConnections(m_next);
    {
        QMutexLocker lock(renderLock());
        m_live = live;
        m_next = next != live ? next : nullptr;
    }
    watchLive(m_live);
    watchNext(m_next);
    emit nextChanged();
    emitVolumeChanged();
}

// A replacement that is not a deck is ignored. If it is already on the other side, setDecks makes
// it the live deck and the next side ends empty.
void MixerSource::replaceChildSource(AreaSource *child, AreaSource *replacement)
{
    auto *deck = qobject_cast<DeckSource *>(replacement);
    if (!child || !deck)
        return;
    if (child == m_live)
        setDecks(deck, m_next);
    else if (child == m_next)
        setDecks(m_live, deck);
}

// ---------------------------------------------------------------- fading

void MixerSource::crossfadeChanged()
{
    const float c = float(m_crossfader->toDouble());
    if (c >= 1.0f) {
        // Queued because switchLR sets the crossfader itself; called directly, it would do so from
        // within the crossfader's own change callback.
        QMetaObject::invokeMethod(this, &MixerSource::switchLR, Qt::QueuedConnection);
        // Done before the queued switch runs, while m_live still points to the deck going off the
        // air.
        if (m_autoStop->toBool() && m_live && m_live->isPlaying())
            m_live->stopByMixer();
    }
    // A fade calls this method many times; the flag makes the start happen on the first value
    // above 0 only, and the switch clears it for the next fade.
    if (!m_nextStarted && m_autoStart->toBool() && c > 0.0f) {
        m_nextStarted = true;
        if (m_next)
            m_next->start(ActionReason::Control);
    }
    emitVolumeChanged();
    repaint();
}

void MixerSource::switchLR()
{
    // With nothing to switch to, the crossfader springs back and the live deck stays on.
    if (!m_next) {
        m_crossfader->setDoubleValue(0.0);
        return;
    }
    dropConnections(m_next);
    dropConnections(m_live);
    qCDebug(lcMsg).noquote() << "Switch live:" << describe(m_live) << " next:" << describe(m_next);
    // This runs crossfadeChanged with c = 0, which neither queues another switch nor starts a
    // deck.
    m_crossfader->setDoubleValue(0.0);
    {
        QMutexLocker lock(renderLock());
        // With no live deck, the next deck goes live and the next side becomes empty.
        std::swap(m_live, m_next);
    }
    m_nextStarted = false;
    watchLive(m_live);
    watchNext(m_next);
    emit nextChanged();
    emitVolumeChanged();
}

// Only the rest of the way is animated, at the same speed: from 0.25 with a crossfade time of 2 s
// it takes 1.5 s. A fade already running is left alone, which matters because activityLive may
// call this repeatedly.
void MixerSource::toNext()
{
    const double c = m_crossfader->toDouble();
    if (c >= 1.0)
        return;
    Animator *animator = Animator::instance();
    if (animator->animationOf(m_crossfader))
        return;
    animator->animate(m_crossfader, m_crossfadeTime->toDouble() * (1.0 - c), 1.0);
}

void MixerSource::activityLive()
{
    if (!m_autoCrossfade->toBool() || !m_live)
        return;
    AreaSource *item = m_live->currentItem();
    // An item with neither a duration nor a seekable position has no end to count back from.
    if (!item || !(item->hasDuration() || item->isSeekable()))
        return;
    // With a 10000 ms item and a crossfade time of 0.5 s the fade starts at 9500 ms, so that it
    // ends with the item. For an item shorter than the fade the threshold is negative and the fade
    // starts at once.
    if (item->positionMs() >= item->durationMs() - qint64(m_crossfadeTime->toDouble() * 1000.0))
        toNext();
}

// ---------------------------------------------------------------- picture

bool MixerSource::isGLReady() const
{
    // A missing deck counts as ready; otherwise a mixer with one deck could never be.
    return (!m_live || m_live->isGLReady()) && (!m_next || m_next->isGLReady());
}

void MixerSource::createGLResources(QOpenGLContext *context)
{
    for (DeckSource *deck : {m_live.data(), m_next.data()}) {
        if (deck && !deck->isGLReady())
            deck->createGLResources(context);
    }
}

QSize MixerSource::frameSize() const
{
    const bool live = liveHasItems();
    const bool next = nextHasItems();
    // Each side is taken separately: 1920 x 1080 and 1280 x 1440 give 1920 x 1440. A deck without
    // items does not count, and with none left the size is 16 x 16, never empty.
    if (live && next) {
        const QSize a = m_live->frameSize();
        const QSize b = m_next->frameSize();
        return QSize(std::max(a.width(), b.width()), std::max(a.height(), b.height()));
    }
    if (live)
        return m_live->frameSize();
    if (next)
        return m_next->frameSize();
    return QSize(16, 16);
}

// Gives the live deck's texture alone; the blend of both decks comes about in drawTexture.
unsigned MixerSource::texture()
{
    return m_live ? m_live->texture() : 0;
}

unsigned MixerSource::textureTarget() const
{
    return m_live ? m_live->textureTarget() : AreaSource::textureTarget();
}

bool MixerSource::isVFlipped() const
{
    return liveHasItems() && m_live->isVFlipped();
}

bool MixerSource::frameFlag() const
{
    return liveHasItems() && m_live->frameFlag();
}

void MixerSource::drawTexture(bool clearFirst, float alpha)
{
    const float c = float(m_crossfader->toDouble());
    bool drew = false;
    if (m_live) {
        // Drawn even when its weight is 0, so that the requested clearing still takes place. At c
        // = 0.25, with alpha and both decks' own levels at 1, the live deck gets 0.75 and the next
        // one 0.25.
        m_live->drawTexture(clearFirst, m_live->fadeLevel() * alpha * (1.0f - c) * m_live->fader());
        drew = true;
    }
    // The next deck clears only when no live deck was drawn; otherwise it would wipe out the
    // picture beneath it.
    if (m_next && c > 0.0f)
        m_next->drawTexture(drew ? false : clearFirst, m_next->fadeLevel() * alpha * c * m_next->fader());
}

// ---------------------------------------------------------------- record

void MixerSource::store(QDataStream &stream) const
{
    AreaSource::store(stream);
    StoreBlock block(stream, StoreBlock::Write);
    StoreBlock::writeMarker(stream);
    // restore reads the name, the live id and the next id in this order before the parameters. A
    // side without a deck is written as an empty id.
    block << m_name << (m_live ? m_live->id() : QString()) << (m_next ? m_next->id() : QString());
    for (const Parameter *p : recordOrder())
        p->save(block);
}

bool MixerSource::restore(QDataStream &stream, quint32 version)
{
    // For records older than FramedVersion the base part is not read, and reading starts directly
    // at the mixer's block.
    if (version >= FramedVersion && !AreaSource::restore(stream, version))
        return false;
    StoreBlock block(stream, StoreBlock::Read, version);
    if (stream.status() != QDataStream::Ok)
        return false;
    // Name and ids are read into locals and taken over only after the final status check, so a
    // damaged record leaves the mixer's name and decks as they were.
    QString name;
    QString liveId;
    QString nextId;
    if (!RecordIO::readString(block, name) || !RecordIO::readString(block, liveId)
        || !RecordIO::readString(block, nextId))
        return false;
    for (Parameter *p : recordOrder())
        p->load(block);
    if (block.status() != QDataStream::Ok)
        return false;
    m_name = name;
    // An id that the host does not know, or that belongs to something other than a deck, gives an
    // empty side and not a failed restore. The decks must therefore be in the host before the
    // mixer is restored.
    auto deckOf = [this](const QString &id) -> DeckSource * {
        if (id.isEmpty() || !m_host)
            return nullptr;
        return qobject_cast<DeckSource *>(m_host->sourceById(id));
    };
    setDecks(deckOf(liveId), deckOf(nextId));
    return true;
}
