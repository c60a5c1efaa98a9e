/*
 * Runs the life of one media source: its identity in the host's registry, its reference count, a
 * playback clock with fades, its link to a sync device and its addresses in the control system.
 * start() sets a QTimeLine going, whose frame ticks call activityTimerAction(); that wraps the
 * clock at the set duration, may stop a source in a deck, and works out the fade level. Changes to
 * the deck and the sync item are made under the host's render lock first and the frame mutex
 * second, and new code must keep that order. When the last reference goes, release() either keeps
 * the source as a ghost, which addRef() can revive, or deletes it.
 */
#include "model/AreaSource.h"

#include "control/OperateModule.h"

#include "app/LogCategory.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "model/sync/DefaultSyncItem.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/StoreBlock.h"

#include <QBuffer>
#include <QDataStream>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QUuid>

#include <cmath>

namespace {

// The callback is empty because the values are read when needed, for instance by
// activityTimerAction() on each tick. The default 0 means "off": the readers treat 0.01 s and less
// as not set.
Parameter *makePlaybackValue(const QString &name, double maximum)
{
    auto *p = new Parameter(name, Parameter::TYPE_DOUBLE, false, QVariant(0.0), [](const QVariant &) {});
    p->setDefaultValue(0.0);
    p->setMinimum(0.0);
    p->setMaximum(maximum);
    return p;
}

} // namespace

AreaSource::AreaSource(SourceHost *host, const QString &path, const QString &id)
    : m_host(host)
    , m_id(id.isEmpty() ? QUuid::createUuid().toString() : id)
    , m_path(path)
    , m_preview(46, 46)
    , m_sourceMutex(std::make_unique<QRecursiveMutex>())
{
    // Lets the reason travel as a signal argument through queued connections, which Qt can only do
    // for registered types.
    qRegisterMetaType<ActionReason::Type>("ActionReason::Type");
    m_preview.fill(Qt::black);

    // QTimeLine eases in and out by default; a linear curve keeps the frame numbers in step with
    // the time, so that frameChanged comes evenly.
    m_timeLine.setEasingCurve(QEasingCurve::Linear);
    m_timeLine.setDuration(3600000);
    // One frame per update interval, so that each timer step moves to a new frame and ticks. At 40
    // ms the hour makes 3600000 / 40 = 90000 frames.
    m_timeLine.setFrameRange(0, 3600000 / m_timeLine.updateInterval());
    // 0 repeats the hour without end. The duration's maximum of 300 s lies well inside one loop.
    m_timeLine.setLoopCount(0);
    connect(&m_timeLine, &QTimeLine::frameChanged, this, [this] { activityTimerAction(); });

    // The position in this list is the value of the parameter, and it is compared with enum values
    // such as Once and Repeat. Reordering the texts without the enum would change what each one
    // does.
    const QStringList cases = {QStringLiteral("Once (stop)"), QStringLiteral("To the next"),
                               QStringLiteral("To the previous"), QStringLiteral("Repeat"),
                               QStringLiteral("To any other"), QStringLiteral("No play (skip)"),
                               QStringLiteral("To the first")};
    m_endBehavior = new SelectorParameter(QStringLiteral("Behavior at the end"), false, Repeat, cases,
                                          [](const QVariant &) {});
    m_endBehavior->setDefaultValue(int(Repeat));
    m_endBehavior->setStartsGroup(true);
    m_endBehavior->setGroupCaption(QStringLiteral("Playback"));
    m_endBehavior->setGroupCollapsed(true);
    m_duration = makePlaybackValue(QStringLiteral("Duration, sec"), 300);
    m_crossfade = makePlaybackValue(QStringLiteral("Crossfade to next, sec"), 10);
    m_fadeIn = makePlaybackValue(QStringLiteral("Fade In, sec"), 30);
    m_fadeOut = makePlaybackValue(QStringLiteral("Fade Out, sec"), 30);

    if (m_host && m_host->addFrameHook)
        m_frameHook = m_host->addFrameHook(this);

    // Until the build, a message for one of the addresses it brings (a
    // parameter a deck's clip just gained) waits for it instead of being
    // dropped as unknown. Run in this object's thread whoever emits.
    connect(this, &AreaSource::parametersChanged, this, [this] {
        // Set at once, while the build itself is queued, so the waiting state covers the time in
        // between.
        if (m_operateModule)
            m_operateModule->setRebuildDue(true);
        // Queued, so the code that emitted the signal finishes its change before parameters() is
        // read. The method is called by name: renaming it means changing this string too.
        QMetaObject::invokeMethod(this, "buildOperationItems", Qt::QueuedConnection);
    });
}

AreaSource::~AreaSource()
{
    qCDebug(lcMsg).noquote() << "~AreaSource() begin - " << m_id;
    {
        // Everything a render pass could reach is detached under this lock. It has to be
        // recursive, because setSyncItem() takes it again.
        QMutexLocker lock(renderLock());
        if (m_frameHook && m_host->removeFrameHook)
            m_host->removeFrameHook(this);
        setSyncItem(nullptr);
        if (m_parentDeck)
            m_parentDeck->removeChildSource(this);
        disconnect();
    }
    // Called after the scope above has given the render lock back.
    if (m_host)
        m_host->removeSource(this);
    delete m_endBehavior;
    delete m_duration;
    delete m_crossfade;
    delete m_fadeIn;
    delete m_fadeOut;
    qCDebug(lcMsg) << "~AreaSource() end ";
}

// Null without a host. QMutexLocker accepts a null mutex and then does nothing, so callers can
// lock without asking first.
QRecursiveMutex *AreaSource::renderLock() const
{
    return m_host ? &m_host->renderLock() : nullptr;
}

// Gives the source a new id and moves its registration along. Returns false and changes nothing
// when another source holds the id; setting its own id again passes and registers it anew.
bool AreaSource::setId(const QString &id)
{
    if (!m_host) {
        m_id = id;
        return true;
    }
    // The registry keeps one source per id: taking a held id would leave this
    // source in neither the registry nor the source list.
    const AreaSource *holder = m_host->sourceById(id);
    if (holder && holder != this) {
        qCDebug(lcMsg).noquote() << "Source " + m_id + " cannot take the id " + id + ": another source holds it";
        return false;
    }
    // The source has to leave the registry under its old id, before m_id changes. Signals are
    // blocked for that step, so a rename is not announced as a removal, and are back in their
    // former state before the new registration.
    const bool wasBlocked = m_host->blockRegistrySignals(true);
    m_host->removeSource(this);
    m_id = id;
    m_host->blockRegistrySignals(wasBlocked);
    m_host->registerSource(this);
    return true;
}

QString AreaSource::key() const
{
    if (m_path == m_id)
        return m_path;
    return m_path + QLatin1Char('#') + m_id;
}

QString AreaSource::sourceIdFromKey(const QString &key)
{
    // The last '#' separates the two parts, so the path may contain one itself: "clip#2.mov#{ab}"
    // gives the id "{ab}" and the path "clip#2.mov". A key without '#' is all path and has an
    // empty id.
    const int at = key.lastIndexOf(QLatin1Char('#'));
    return at < 0 ? QString() : key.mid(at + 1);
}

QString AreaSource::sourcePathFromKey(const QString &key)
{
    const int at = key.lastIndexOf(QLatin1Char('#'));
    return at < 0 ? key : key.left(at);
}

// Polynomial hash over the UTF-8 bytes, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105. The
// bytes are taken as unsigned, so text beyond ASCII hashes alike whether char is signed or not.
quint32 AreaSource::utf8Hash31(const QString &text)
{
    quint32 h = 0;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes)
        h = h * 31u + quint32(quint8(c));
    return h;
}

QString AreaSource::oscKey() const
{
    if (m_id.isEmpty())
        return QFileInfo(m_path).baseName();
    QString s = m_id.toLower();
    for (const QChar c : {QLatin1Char('-'), QLatin1Char('#'), QLatin1Char('{'), QLatin1Char('}'),
                          QLatin1Char('=')})
        s.remove(c);
    // A short form for addresses: "{12AB...90EF}" becomes "12ab90ef". With fewer than eight
    // characters left the halves overlap: "abcdef" gives "abcdcdef".
    return s.left(4) + s.right(4);
}

// Also brings a ghost back into use, since a referenced source is not a ghost.
void AreaSource::addRef()
{
    ++m_refCount;
    m_ghost = false;
}

// Gives back one reference; extra calls at zero are ignored. The last one may delete the object,
// so the caller must not touch the source afterwards.
void AreaSource::release()
{
    if (m_refCount < 1)
        return;
    --m_refCount;
    qCDebug(lcMsg).noquote() << "AreaSource::release key:" << m_id << " refcount=" << m_refCount
                             << " caption:" << caption();
    if (m_refCount > 0)
        return;
    // Stopped while the sync item still exists, so that stop() can pass the Stop command on.
    if (isPlaying())
        stop(ActionReason::Control);
    const QString pad(33, QLatin1Char(' '));
    if (m_ghostable || (m_host && m_host->keepGhosts())) {
        m_ghost = true;
        QMutexLocker lock(renderLock());
        if (m_host) {
            // Position and time of the ghosting; ghostAgeMs() counts from the time.
            m_ghostSince = m_host->historyPosition ? m_host->historyPosition() : 0;
            m_ghostStartMs = m_host->currentMs();
        }
        setSyncItem(nullptr);
        qCDebug(lcMsg).noquote() << pad + QStringLiteral("and ghosted!");
        return;
    }
    qCDebug(lcMsg).noquote() << pad + QStringLiteral("and destroing...!");
    // Announced before unload(), while the source is still whole. Nothing may use a member after
    // the delete below.
    emit removing();
    unload();
    delete this;
}

qint64 AreaSource::ghostAgeMs() const
{
    if (!m_ghost || !m_host)
        return 0;
    return m_host->currentMs() - m_ghostStartMs;
}

// Copies the settings through an in-memory record, so a copy carries just what store() writes and
// restore() reads. Both streams are pinned to the same Qt format, and FramedVersion selects the
// block layout that store() produces. Null without a host or when the host creates no source.
AreaSource *AreaSource::clone()
{
    if (!m_host)
        return nullptr;
    AreaSource *copy = m_host->createAndLoadSource(sourceType(), m_path, QString(), {});
    if (!copy)
        return nullptr;
    QByteArray record;
    {
        QDataStream out(&record, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        store(out);
    }
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_9);
    copy->restore(in, FramedVersion);
    return copy;
}

int AreaSource::endBehavior() const
{
    return m_endBehavior->toInt();
}

double AreaSource::crossfadeSeconds() const
{
    return m_crossfade->toDouble();
}

bool AreaSource::hasDuration() const
{
    return m_duration->toDouble() > 0.01;
}

void AreaSource::setDurationQuiet(double seconds)
{
    // The former blocking state is put back rather than plain false, so a caller that has already
    // blocked the signals keeps them blocked.
    const bool was = m_duration->blockSignals(true);
    m_duration->setDoubleValue(seconds);
    m_duration->blockSignals(was);
}

// Sets the current case once more. Another index is ignored, so this cannot change which case is
// selected.
void AreaSource::reapplyEndBehavior(int caseIndex)
{
    if (caseIndex == endBehavior())
        m_endBehavior->setIntValue(caseIndex);
}

void AreaSource::setPreviousReferences(quint32 keyReference, quint32 pathReference)
{
    m_previousReference = keyReference;
    m_previousPathReference = pathReference;
}

void AreaSource::setParentDeck(AreaSource *deck)
{
    if (deck == m_parentDeck)
        return;
    {
        QMutexLocker lock(renderLock());
        {
            // The render thread reads it when it takes a frame.
            QMutexLocker frameLock(&m_frameMutex);
            m_parentDeck = deck;
        }
        // The item belonged to the former deck situation; it is dropped under the same render
        // lock, so no holder of that lock sees the new deck with the old item.
        setSyncItem(nullptr);
    }
    if (deck)
        buildOperationItems();
    else {
        // Without a deck the source has no control addresses, so both its own list and the
        // registered entries go.
        m_operationItems.clear();
        if (m_operateModule)
            m_operateModule->clearOperatedItems();
    }
}

// Takes ownership of the item and deletes the previous one. Passing the current item again changes
// nothing.
void AreaSource::setSyncItem(SyncItemBase *item)
{
    QMutexLocker lock(renderLock());
    SyncItemBase *old = nullptr;
    {
        // The producer thread reaches the item under the frame mutex.
        QMutexLocker frameLock(&m_frameMutex);
        old = m_syncItem;
        m_syncItem = item;
    }
    if (old == item)
        return;
    if (old) {
        // Disconnected first, so that deleting the old item does not call back into
        // destroySyncItem().
        disconnect(old, &SyncItemBase::aboutToBeDestroyed, this, &AreaSource::destroySyncItem);
        delete old;
    }
    // Direct, because the pointer must be cleared before the item is gone. A queued call would
    // arrive too late and leave m_syncItem dangling.
    if (item)
        connect(item, &SyncItemBase::aboutToBeDestroyed, this, &AreaSource::destroySyncItem,
                Qt::DirectConnection);
}

SyncItemBase *AreaSource::recreateSyncItem(SyncDeviceBase *device)
{
    // Held over both steps, so other users of the render lock do not see the source between two
    // items. The old item is gone before the new one is created.
    QMutexLocker lock(renderLock());
    setSyncItem(nullptr);
    SyncItemBase *item = createSyncItem(device);
    setSyncItem(item);
    return item;
}

// Runs when an item is destroyed from elsewhere, so it only forgets the pointer and deletes
// nothing. The comparison keeps a newer item in place.
void AreaSource::destroySyncItem(SyncItemBase *item)
{
    QMutexLocker frameLock(&m_frameMutex);
    if (m_syncItem == item)
        m_syncItem = nullptr;
}

SyncItemBase *AreaSource::createSyncItem(SyncDeviceBase *device)
{
    return new DefaultSyncItem(device, this);
}

// Cuts off part seconds: 3725999 ms gives "01:02:05". The hours are not wrapped and may grow past
// two digits.
QString AreaSource::formatHms(qint64 ms)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 3600000, 2, 10, zero)
        .arg((ms / 60000) % 60, 2, 10, zero)
        .arg((ms / 1000) % 60, 2, 10, zero);
}

// No argument or -1 toggles, 1 starts, 0 stops and other numbers are ignored. A value that does
// not convert to a number counts as 0 and stops.
void AreaSource::runPlayCommand(const QVariantList &args)
{
    const int v = args.isEmpty() ? -1 : args.first().toInt();
    if (v == -1) {
        if (isPlaying())
            stop(ActionReason::Control);
        else
            start(ActionReason::Control);
    } else if (v == 1) {
        start(ActionReason::Control);
    } else if (v == 0) {
        stop(ActionReason::Control);
    }
}

// Rebuilds the list of addresses from parameters() plus a "play" command. While the host is
// closing or has an agent key it returns early and leaves the present entries alone.
void AreaSource::buildOperationItems()
{
    // Whatever this build does, no build is due any more.
    const auto settled = qScopeGuard([this] {
        if (m_operateModule)
            m_operateModule->setRebuildDue(false);
    });
    if (m_host) {
        if (m_host->closing && m_host->closing())
            return;
        if (m_host->agentKey && !m_host->agentKey().isEmpty())
            return;
    }
    // Two forms of each address: one ending like "12ab90ef/play", which does not depend on the
    // caption, and one for display like "Intro [12ab90ef]/play".
    const QString a = QStringLiteral("/korbo/sources/") + oscKey() + QLatin1Char('/');
    const QString b = QStringLiteral("/korbo/sources/") + caption() + QStringLiteral(" [") + oscKey()
        + QStringLiteral("]/");
    m_operationItems.clear();
    for (Parameter *p : parameters()) {
        OperationItem item;
        item.address = a + p->oscName();
        item.displayAddress = b + p->oscName();
        item.parameter = p;
        m_operationItems.append(item);
    }
    OperationItem play;
    play.address = a + QStringLiteral("play");
    play.displayAddress = b + QStringLiteral("play");
    play.work = [this](const QVariantList &args) { runPlayCommand(args); };
    m_operationItems.append(play);

    // The same addresses in the control system, so that OSC, keys and MIDI
    // reach them.
    WorkContext *context = m_host ? m_host->workContext() : nullptr;
    // Without a context the list is still filled, but nothing is registered.
    if (!context)
        return;
    if (!m_operateModule)
        m_operateModule = std::make_unique<OperateModule>(context);
    m_operateModule->clearOperatedItems();
    for (const OperationItem &item : std::as_const(m_operationItems)) {
        // The "play" entry has no parameter and is registered on its own below.
        if (item.parameter)
            m_operateModule->bindParameter(a, b, item.parameter);
    }
    m_operateModule->addOperatedItem(play.address, {ControlArgKind::Toggle}, play.work, QString());
    m_operateModule->addDisplayAlias(play.address, play.displayAddress);
}

void AreaSource::setFrameSize(const QSize &size)
{
    if (size == m_frameSize)
        return;
    m_frameSize = size;
    emit frameSizeChanged();
}

// Ends the ghost state as addRef() does, but takes no reference.
void AreaSource::load()
{
    m_ghost = false;
    emit stateChanged();
}

void AreaSource::createGLResources(QOpenGLContext *)
{
}

// With this empty list buildOperationItems() offers "play" alone.
QList<Parameter *> AreaSource::parameters()
{
    return {};
}

QString AreaSource::durationText() const
{
    if (!(hasDuration() || m_hasMediaDuration))
        return QStringLiteral("No duration");
    QString text = formatHms(lengthMs());
    // Both times appear only when they differ, as in "00:01:30/00:00:20".
    if (lengthMs() != durationMs())
        text += QLatin1Char('/') + formatHms(durationMs());
    return text;
}

// The order of the values is the file format; restore() reads them in the same order.
void AreaSource::store(QDataStream &stream) const
{
    StoreBlock block(stream, StoreBlock::Write);
    StoreBlock::writeMarker(stream);
    m_duration->save(block);
    m_fadeIn->save(block);
    m_fadeOut->save(block);
    m_endBehavior->save(block);
    m_crossfade->save(block);
    block << false << m_reservedText;
}

// Reads three layouts: a framed block, three bare values in older records, and nothing at all
// before those. False means that the stream or the block failed; values loaded up to then stay.
bool AreaSource::restore(QDataStream &stream, quint32 version)
{
    if (version >= FramedVersion) {
        StoreBlock block(stream, StoreBlock::Read, version);
        if (stream.status() != QDataStream::Ok)
            return false;
        // The casts give the list one element type, as the end behaviour is a SelectorParameter.
        for (Parameter *p : {static_cast<Parameter *>(m_duration), m_fadeIn, m_fadeOut,
                             static_cast<Parameter *>(m_endBehavior), m_crossfade})
            p->load(block);
        // A value the block cannot hold fails the source's record.
        if (block.status() != QDataStream::Ok)
            return false;
        // The tail is optional: a block may end before either field. The flag is read only to get
        // past it, and a failure here does not fail the record.
        if (!block.atEnd()) {
            bool reserved = false;
            block >> reserved;
        }
        if (!block.atEnd()) {
            QString text;
            block >> text;
            if (block.status() == QDataStream::Ok)
                m_reservedText = text;
        }
        return true;
    }
    if (version >= FadeValuesVersion) {
        for (Parameter *p : {m_duration, m_fadeIn, m_fadeOut})
            p->load(stream);
    }
    return stream.status() == QDataStream::Ok;
}

void AreaSource::start(ActionReason::Type reason)
{
    qCDebug(lcMsg).noquote() << "AreaSource::start() - " << caption();
    // A running source only has its clock set back to zero: no sync command, no signals, and the
    // first start reason stays.
    if (m_timeLine.state() == QTimeLine::Running) {
        m_timeLine.stop();
        m_timeLine.setCurrentTime(0);
        m_timeLine.start();
        return;
    }
    m_timeLine.setCurrentTime(0);
    m_timeLine.start();
    m_startReason = reason;
    // Internal starts and stops stay local; other reasons are passed on to the sync device.
    if (m_syncItem && reason != ActionReason::Internal)
        m_syncItem->sendCommand(SyncCommand::Start, m_syncItem->subItem(), -1);
    emit started(reason);
    emit stateChanged();
}

void AreaSource::stop(ActionReason::Type reason)
{
    qCDebug(lcMsg).noquote() << "AreaSource::stop() - " << caption();
    if (m_timeLine.state() != QTimeLine::Running)
        return;
    m_timeLine.stop();
    if (m_syncItem && reason != ActionReason::Internal)
        m_syncItem->sendCommand(SyncCommand::Stop, m_syncItem->subItem(), -1);
    emit stopped(reason);
    emit stateChanged();
    // The stopped clock sends no more ticks, so the fade level is brought up to date here.
    activityTimerAction();
}

void AreaSource::toStart(ActionReason::Type)
{
    m_timeLine.setCurrentTime(0);
    // Called directly because a clock already on frame 0 sends no frameChanged.
    activityTimerAction();
}

qint64 AreaSource::durationMs() const
{
    const double d = m_duration->toDouble();
    return d > 0.01 ? qint64(d * 1000.0) : 0;
}

qint64 AreaSource::elapsedMs() const
{
    return m_timeLine.state() == QTimeLine::Running ? m_timeLine.currentTime() : 0;
}

void AreaSource::activityTimerAction()
{
    const double d = m_duration->toDouble();
    const double in = m_fadeIn->toDouble();
    const double out = m_fadeOut->toDouble();

    // End of the set duration. The clock starts over, which by itself makes the source repeat;
    // outside a deck nothing more happens.
    if (d > 0.01 && m_timeLine.state() == QTimeLine::Running
        && m_timeLine.currentTime() > qint64(d * 1000.0)) {
        m_timeLine.stop();
        // May emit frameChanged and so re-enter this method; the nested call finds the clock
        // stopped and does not wrap again.
        m_timeLine.setCurrentTime(0);
        // Also needed for the stop below: stop() returns at once, without signals, when the clock
        // is not running.
        m_timeLine.start();
        if (m_parentDeck && (m_parentDeck->hasNextSource() || endBehavior() == Once)) {
            // A networked master stops with Control so that stop() sends the command to its sync
            // item; the others stop locally.
            const bool master = m_syncItem && m_syncItem->isNetworkedMaster();
            stop(master ? ActionReason::Control : ActionReason::Internal);
        }
    }

    if (in <= 0.01 && out <= 0.01) {
        emit activityAction();
        return;
    }

    const qint64 p = positionMs();
    const qint64 inMs = qint64(in * 1000.0);
    const qint64 outMs = qint64(out * 1000.0);
    double level = 1.0;
    if (d > 0.01 || m_hasMediaDuration) {
        const qint64 dur = durationMs();
        if (p < 0 || p > dur) {
            level = 0.0;
        } else {
            // With 10 s, a fade-in of 2 s and a fade-out of 4 s, the level is 0.5 at 1 s and 1000
            // / 4000 = 0.25 at 9 s. Overlapping fades multiply. As p lies within 0..dur, neither
            // division can meet a zero fade time.
            if (p < inMs)
                level = double(p) / double(inMs);
            if (dur - p < outMs)
                level = level * double(dur - p) / double(outMs);
        }
    } else if (in > 0.01 && p < inMs) {
        // With no known end there is nothing to fade out toward, so only the fade-in applies.
        level = double(p) / double(inMs);
    }

    const float f = float(level);
    // A steady level sends no volume change and asks for no redraw, though this runs on each tick.
    if (f != m_fadeLevel || std::isnan(f) || std::isnan(m_fadeLevel)) {
        m_fadeLevel = f;
        emit volumeChanged();
        if (m_host && m_host->updateCanvas)
            m_host->updateCanvas();
    }
    emit activityAction();
}
