// How a deck plays: the index that follows an item, the move to it, the
// crossfade driven by the 40 ms timer, the operator's queueing and the sync
// commands.
#include "sources/DeckSource.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/SourceHost.h"
#include "model/sync/SyncController.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncItemBase.h"

#include <QMutexLocker>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>

namespace {

float clampUnit(double x)
{
    return float(std::clamp(x, 0.0, 1.0));
}

} // namespace

// The pick is kept until this call, so asking for the next item several times before a move gives
// one answer.
void DeckSource::forgetRandomPick() const
{
    QMutexLocker lock(&m_randomMutex);
    m_randomFor = -1;
    m_randomPick = -1;
}

// Works out the next index without moving the deck: a queued item wins over the end behaviour, and
// a itself comes back when there is nowhere else to go. With four items, item 1 on ToNext and item
// 2 on NoPlay, step(1) gives 2, the loop steps on to 3, and 3 is returned.
int DeckSource::nextIndex(int a) const
{
    const int n = m_items.size();
    // Covers having no current child (-1) as well as an empty list, where the 0 returned is not a
    // valid index; callers check the size themselves.
    if (a < 0 || a >= n)
        return 0;
    if (m_forcedNext >= 0 && m_forcedNext < n)
        return m_forcedNext;
    if (n < 2)
        return a;
    // One step from item i by its own end behaviour.
    auto step = [&](int i) {
        switch (m_items.at(i).source->endBehavior()) {
        case ToNext:
        case NoPlay:
            return i + 1 < n ? i + 1 : 0;
        case ToPrevious:
            return i > 0 ? i - 1 : n - 1;
        case Once:
        case Repeat:
            return i;
        case ToAnyOther: {
            QMutexLocker lock(&m_randomMutex);
            // Drawn once per item, because hasNextSource and switchToNext ask separately and have
            // to agree. A pick that a shorter list has put out of range is drawn again.
            if (m_randomFor != i || m_randomPick < 0 || m_randomPick >= n) {
                m_randomFor = i;
                m_randomPick = int(QRandomGenerator::global()->bounded(n));
            }
            return m_randomPick;
        }
        default:
            return 0;
        }
    };
    int c = step(a);
    // Items that are not played are passed over, at most once round the list:
    // when every other item is skipped the deck stays where it is.
    for (int hops = 0; c != a && m_items.at(c).source->endBehavior() == NoPlay; ++hops) {
        if (hops >= n)
            return a;
        c = step(c);
    }
    return c;
}

// A pending stop counts as a next source even with a single item. switchToNext calls this with
// m_mutex already held, so the mutex has to be recursive.
bool DeckSource::hasNextSource() const
{
    QMutexLocker lock(&m_mutex);
    if (m_items.size() < 2)
        return m_stopRequested;
    const int current = m_current.load();
    return nextIndex(current) != current || m_stopRequested;
}

void DeckSource::sendSelectItem(qint64 value)
{
    SyncItemBase *own = syncItem();
    if (m_syncDevice && m_syncDevice->isEnabled() && m_syncDevice->isMaster() && own)
        own->sendCommand(SyncCommand::SelectItem, value, -1);
}

void DeckSource::switchToNext(ActionReason::Type reason)
{
    QMutexLocker lock(&m_mutex);
    if (m_items.size() >= 2) {
        AreaSource *previous = currentItem();
        // Has to be worked out before setCurrent, since hasNextSource measures from the current
        // index.
        const bool stopOld = previous && previous->isPlaying() && hasNextSource();
        const int b = nextIndex(m_current.load());
        // A "To any other" pick is drawn anew for every move, also when it
        // picked the item itself.
        forgetRandomPick();
        if (b == m_current.load())
            return;
        // The index moves before the old child is stopped, so a doNextSource call for that child
        // finds it no longer current and does not move the deck a second time.
        setCurrent(b);
        m_forcedNext = -1;
        qCDebug(lcMsg).noquote() << "NEXT " + caption();
        m_crossfadeValue = 0.0f;
        if (stopOld)
            previous->stop(reason);
        AreaSource *current = currentItem();
        if (current && !m_stopRequested)
            current->start(reason);
        sendSelectItem(m_current.load());
        emit needInvalidate();
        emit currentIndexChanged();
    } else if (m_stopRequested) {
        qCDebug(lcMsg) << "Stop by mixer";
        if (AreaSource *current = currentItem())
            current->stop(reason);
    }
}

// switchToNext may leave the deck on the same child; setting the opacity of whichever child is
// current afterwards keeps that child from staying invisible.
void DeckSource::finishCrossfade(AreaSource *outgoing)
{
    outgoing->setOpacity(0.0f);
    switchToNext(ActionReason::Internal);
    if (AreaSource *current = currentItem())
        current->setOpacity(1.0f);
}

// One step of the fade. m_crossfadeValue above 0 means that a fade is running; start and
// DeckSyncItem test it the same way, and switchToNext sets it back to 0 when the deck moves.
void DeckSource::doAnimation()
{
    {
        QMutexLocker lock(&m_mutex);
        AreaSource *current = currentItem();
        AreaSource *next = nextSource();
        if (current && next && next != current) {
            const double f = current->crossfadeSeconds();
            bool changed = false;
            if (current->isPlaying()) {
                const qint64 p = current->positionMs();
                const qint64 s = m_items.at(m_current.load()).crossfadeStart;
                if (p >= 0 && f > 0 && p >= s) {
                    if (!next->isPlaying()) {
                        qCDebug(lcMsg) << "Start crossfade";
                        next->setOpacity(0.0f);
                        next->start(ActionReason::Internal);
                        next->setOpacity(0.0f);
                    }
                    // With a 2 s fade starting at 8000 ms, position 9000 gives x = 0.50002, so the
                    // outgoing child gets opacity 0.49998 and the incoming one 0.50002. The small
                    // addition makes x positive even at p == s, so the fade counts as running from
                    // its first step.
                    const double x = double(p - s) / (f * 1000.0) + 0.00002;
                    m_crossfadeValue = float(x);
                    current->setOpacity(clampUnit(1.0 - x));
                    next->setOpacity(clampUnit(x));
                    qCDebug(lcMsg) << "crossfadeValue:" << x;
                    if (x >= 1.0 && m_items.size() >= 2)
                        finishCrossfade(current);
                    changed = true;
                }
            } else if (f > 0 && m_crossfadeValue.load() > 0.0f) {
                // The outgoing child stopped before the fade was over.
                finishCrossfade(current);
                changed = true;
            }
            if (changed)
                repaint();
        }
    }
    // Sent on every call, fade or not, after this method has given up its own hold on m_mutex;
    // when queueSource is the caller, the mutex is still held.
    emit activityAction();
}

// Offsets, sub items and the total length are redone for the whole list, but fade start and
// opacity only for the given child, or for every child when it is null.
void DeckSource::recalcTimeline(AreaSource *child)
{
    QMutexLocker lock(&m_mutex);
    AreaSource *next = nextSource();
    qint64 t = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        DeckItem &item = m_items[i];
        AreaSource *s = item.source;
        const double f = s->crossfadeSeconds();
        if (!child || child == s) {
            // The next child may be starting at opacity 0 for a fade, and full opacity here would
            // make it flash.
            if (!(child && child == next))
                s->setOpacity(1.0f);
            item.crossfadeStart = DeckItem::NoCrossfade;
            if (f > 0 && (s->hasDuration() || s->isSeekable()))
                item.crossfadeStart = s->durationMs() - qint64(f * 1000.0);
        }
        if (SyncItemBase *sync = s->syncItem())
            sync->setSubItem(i);
        item.startOffset = t;
        // The following item begins where this one's fade begins. A 10 s item with a 2 s fade,
        // then a 5 s item without one, get offsets 0 and 8000 and a total of 13000 ms.
        t = t - qint64(f * 1000.0) + s->durationMs();
    }
    m_totalLength = t;
}

// A playing deck whose current child has a fade time crosses over to the source; otherwise the
// change is a hard cut.
void DeckSource::queueSource(AreaSource *source, ActionReason::Type reason)
{
    const int index = indexOf(source);
    if (index < 0)
        return;
    qCDebug(lcMsg).noquote() << "Que the source in the deck '" + caption() + "' to '" + source->caption() + "'";
    QMutexLocker lock(&m_mutex);
    AreaSource *current = currentItem();
    if (current && current->crossfadeSeconds() > 0 && isPlaying()) {
        if (source == current) {
            current->start(reason);
        } else {
            m_forcedNext = index;
            m_crossfadeValue = 0.0f;
            const qint64 startMs = current->positionMs();
            // Moving the fade start to the present position makes the doAnimation call below begin
            // the fade at once. recalcTimeline puts the regular start back when this child is next
            // started.
            m_items[m_current.load()].crossfadeStart = startMs;
            AreaSource *next = nextSource();
            if (next && !next->isPlaying()) {
                next->setOpacity(0.0f);
                next->start(ActionReason::Internal);
            }
            doAnimation();
            qCDebug(lcMsg) << "Set start crossfade time:" << startMs;
            if (reason != ActionReason::Network)
                sendSelectItem(m_forcedNext);
        }
        repaint();
        return;
    }
    // A network selection never starts the child here; DeckSyncItem does that for a START. An
    // operator's choice starts it only if the outgoing child was playing, so choosing in a stopped
    // deck just cues the item. isPlaying must therefore be read before the stop.
    bool startNew = reason != ActionReason::Network;
    if (current && current != source) {
        if (reason == ActionReason::Operator)
            startNew = current->isPlaying();
        current->stop(reason);
    }
    if (index != m_current.load()) {
        setCurrent(index);
        emit currentIndexChanged();
    }
    if (!source->isPlaying() && startNew)
        source->start(reason);
    m_crossfadeValue = 0.0f;
    if (reason != ActionReason::Network)
        sendSelectItem(m_current.load());
    repaint();
}

// An index without a child stops the deck and returns null.
AreaSource *DeckSource::selectItem(int index, ActionReason::Type reason)
{
    AreaSource *child = itemSource(index);
    if (child) {
        queueSource(child, reason);
        return child;
    }
    stopAll(reason);
    return nullptr;
}

void DeckSource::stopAll(ActionReason::Type reason)
{
    QMutexLocker lock(&m_mutex);
    const QList<AreaSource *> children = childSources();
    for (AreaSource *child : children) {
        // Stopping one child can lead to a playlist read that releases others, so membership is
        // checked by pointer before the child is touched.
        if (indexOf(child) >= 0 && child->isPlaying())
            child->stop(reason);
    }
}

void DeckSource::stopByMixer()
{
    // Set before the children stop, so that their end does not start the next item; doNextSource
    // clears it.
    m_stopRequested = true;
    stopAll(ActionReason::Control);
}

void DeckSource::syncCommand()
{
    if (!m_syncDevice || !m_syncDevice->isEnabled())
        return;
    WorkContext *context = m_host ? m_host->workContext() : nullptr;
    if (context && context->isGuiSuspended())
        return;
    SyncController::instance()->takeMaster(m_syncDevice);
}

// The operator restarts a child that is already playing, other reasons only start an idle one.
// During a fade the operator's start takes the sync lead but leaves the playback alone.
void DeckSource::start(ActionReason::Type reason)
{
    if (reason == ActionReason::Operator) {
        syncCommand();
        if (m_crossfadeValue.load() > 0.0f)
            return;
    }
    if (AreaSource *current = currentItem()) {
        if (reason == ActionReason::Operator || !current->isPlaying())
            current->start(reason);
    }
    emit currentIndexChanged();
}

void DeckSource::stop(ActionReason::Type reason)
{
    if (!currentItem())
        return;
    if (reason == ActionReason::Operator)
        syncCommand();
    stopAll(reason);
}

// Handles the end of a child. The playlist is read first, so the move already follows the new
// list, and only an Internal reason advances the deck; a stop by the operator or the network
// leaves it on its item.
void DeckSource::doNextSource(AreaSource *child, ActionReason::Type reason)
{
    if (m_destroying)
        return;
    m_stoppingChildren.append(child);
    // Calls can nest, and each removes the entry it appended because they unwind in reverse order.
    const auto handled = qScopeGuard([this] { m_stoppingChildren.removeLast(); });
    // Nothing new is made from the playlist once the program closes.
    if (!m_playlistPath.isEmpty() && !closing())
        fetchDynamicPlaylist();
    QMutexLocker lock(&m_mutex);
    if (child == currentItem() && m_items.size() > 1 && reason == ActionReason::Internal)
        switchToNext(ActionReason::Internal);
    // The playlist read may have released the child.
    if ((child != currentItem() || m_stopRequested) && indexOf(child) >= 0)
        child->goToAir(false);
    // Cleared last, since switchToNext and the test above both read it.
    m_stopRequested = false;
}

// The started child goes on air and all the others go off, including an outgoing child that is
// still fading.
void DeckSource::startedSource(AreaSource *child, ActionReason::Type)
{
    qCDebug(lcMsg).noquote() << "Started sources:" << child->caption();
    recalcTimeline(child);
    for (AreaSource *c : childSources())
        c->goToAir(c == child);
}
