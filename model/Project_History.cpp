// Undo states of the project and its network identity.
#include "model/Project.h"

#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/Computer.h"
#include "model/MapPrimitive.h"
#include "model/MaskBase.h"
#include "model/ProjectLoadState.h"
#include "model/ProjectSnapshots.h"
#include "model/ProjectValueWatch.h"
#include "model/VectorMask.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QtEndian>

namespace {

// Starts the sources' description at the end of a history state; its last
// word is the description's whole length, marker and word included.
constexpr quint32 SourcesTailMarker = 0x53524353; // "SRCS"
// Marker, an empty count and the length word.
constexpr int MinimumSourcesTail = 4 + 4 + 4;

// Starts the identities of the items' parts (masks, processors), which
// stand just before the sources' description; its last word is its whole
// length as well. Only undo and redo read it: a project file, a snapshot or
// the clipboard never holds it.
constexpr quint32 PartsTailMarker = 0x50525453; // "PRTS"
constexpr int MinimumPartsTail = 4 + 4 + 4;
// Per item: its id and the counts of its four lists of parts.
constexpr int MinimumPartsRecord = 4 + 4 * 4;
// The lists of parts of an item, in the order they are stored.
constexpr int PartLists = 4;

// The identities of one list of an item's parts: 0 output vector masks,
// 1 input vector masks, 2 image masks, 3 processors in their chain's order.
QList<quint64> partIdentities(MapPrimitive *item, int list)
{
    QList<quint64> out;
    auto *slice = qobject_cast<Area *>(item);
    switch (list) {
    case 0:
    case 1:
        if (slice) {
            for (VectorMask *mask : slice->masks(list == 0 ? VectorMask::OutputSide : VectorMask::InputSide))
                out.append(mask->identity());
        }
        break;
    case 2:
        for (MaskBase *mask : item->imageMasks())
            out.append(mask->identity());
        break;
    default:
        for (Processor *processor : item->processors().ordered())
            out.append(processor->identity());
        break;
    }
    return out;
}

// Gives the parts of one list the identities read, in order; a list whose
// length differs from what was stored (a state the layout of which changed
// since) keeps those its parts have.
void givePartIdentities(MapPrimitive *item, int list, const QList<quint64> &identities)
{
    auto *slice = qobject_cast<Area *>(item);
    switch (list) {
    case 0:
    case 1: {
        const QList<VectorMask *> masks =
            slice ? slice->masks(list == 0 ? VectorMask::OutputSide : VectorMask::InputSide) : QList<VectorMask *>();
        if (masks.size() != identities.size())
            return;
        for (int i = 0; i < masks.size(); ++i)
            masks.at(i)->setIdentity(identities.at(i));
        break;
    }
    case 2: {
        const QList<MaskBase *> &masks = item->imageMasks();
        if (masks.size() != identities.size())
            return;
        for (int i = 0; i < masks.size(); ++i)
            masks.at(i)->setIdentity(identities.at(i));
        break;
    }
    default: {
        const QList<Processor *> &processors = item->processors().ordered();
        if (processors.size() != identities.size())
            return;
        for (int i = 0; i < processors.size(); ++i)
            processors.at(i)->setIdentity(identities.at(i));
        break;
    }
    }
}

void storePartIdentities(QDataStream &out, const QList<MapPrimitive *> &items)
{
    const qint64 start = out.device()->pos();
    out << PartsTailMarker << qint32(items.size());
    for (MapPrimitive *item : items) {
        out << qint32(item->id());
        for (int list = 0; list < PartLists; ++list) {
            const QList<quint64> identities = partIdentities(item, list);
            out << qint32(identities.size());
            for (quint64 identity : identities)
                out << identity;
        }
    }
    out << quint32(out.device()->pos() - start + 4);
}

// The length of the parts' tail that ends where end is (0 when none ends
// there).
int partsTailLength(const QByteArray &state, int end)
{
    if (end < MinimumPartsTail || end > state.size())
        return 0;
    const auto *bytes = reinterpret_cast<const uchar *>(state.constData());
    const quint32 length = qFromBigEndian<quint32>(bytes + end - 4);
    if (length < quint32(MinimumPartsTail) || length > quint32(end))
        return 0;
    return qFromBigEndian<quint32>(bytes + end - length) == PartsTailMarker ? int(length) : 0;
}

// Reads the parts' tail (marker to length word) and gives the items of the
// project the identities it holds. Counts are checked against the bytes
// left before anything is read or allocated; a damaged tail is left at its
// first fault, the items read before it keeping what they were given.
void restorePartIdentities(Project *project, QByteArray tail)
{
    QBuffer buffer(&tail);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_9);
    quint32 marker = 0;
    qint32 itemCount = 0;
    in >> marker >> itemCount;
    const auto left = [&buffer] { return buffer.size() - 4 - buffer.pos(); };
    if (in.status() != QDataStream::Ok || marker != PartsTailMarker || itemCount < 0
        || qint64(itemCount) * MinimumPartsRecord > left())
        return;
    for (qint32 i = 0; i < itemCount; ++i) {
        qint32 id = 0;
        in >> id;
        MapPrimitive *item = in.status() == QDataStream::Ok ? project->primitiveById(id) : nullptr;
        for (int list = 0; list < PartLists; ++list) {
            qint32 count = 0;
            in >> count;
            if (in.status() != QDataStream::Ok || count < 0 || qint64(count) * 8 > left())
                return;
            QList<quint64> identities;
            identities.reserve(count);
            for (qint32 k = 0; k < count; ++k) {
                quint64 identity = 0;
                in >> identity;
                identities.append(identity);
            }
            if (in.status() != QDataStream::Ok)
                return;
            if (item)
                givePartIdentities(item, list, identities);
        }
    }
}

// An edit that only the deferred elements-changed notice announces (a
// panel's value, a warp key, an OSC message) would ask for its state when
// that notice fires, maybe in the middle of the next gesture or after an
// undo: its state is taken now, while it is still the newest edit.
void captureDeferredEdits(Project *project)
{
    const WorkContext *context = project->context();
    if (!context)
        return;
    for (int id : context->pendingElementIds()) {
        if (project->primitiveById(id)) {
            project->captureHistoryState();
            return;
        }
    }
}

} // namespace

void Project::addHistoryStateDemand()
{
    captureHistoryState();
}

void Project::setGestureInProgress(bool on)
{
    m_gestureInProgress = on;
    if (on || !m_historyOwed)
        return;
    m_historyOwed = false;
    // Asked once the tool that ends the gesture has finished its edit, as
    // its own demand is; a settle before then answers it.
    QMetaObject::invokeMethod(this, [this] { captureHistoryState(); }, Qt::QueuedConnection);
}

void Project::captureHistoryState()
{
    if (m_historySuspended || m_primitives.isEmpty() || m_busy || (m_context && m_context->agentLoadOnce()))
        return;
    // A question asked in the middle of an edit: the code that asked holds
    // a half-made change until the answer, and goes on with it then. Its
    // state is taken once, after the answer.
    if (EditQuestion::isOpen() && !m_takingFirstState) {
        takeStateAfterAnswer();
        return;
    }
    if (!m_hooks.pushHistoryState)
        return;
    const QByteArray state = historyBytes();
    // Whoever asks (a slider, the deferred notice, an edit of the project's
    // own), a state now would hold the gesture's half-made operation: the
    // change joins the gesture's step instead. The project is changed all
    // the same, and its backup holds the change from now on.
    if (m_gestureInProgress && !m_takingFirstState) {
        m_historyOwed = true;
        noteChange(state, false);
        return;
    }
    // A state the history holds back (a held step, a drag, the fold) is a
    // change of the project no less than one it stores now.
    noteChange(state, m_hooks.pushHistoryState(state));
    if (m_hooks.clearOldGhosts)
        m_hooks.clearOldGhosts();
}

void Project::changeWithoutStep(const std::function<void()> &change)
{
    const bool tracked = m_hooks.adoptHistoryChange && m_hooks.pushHistoryState && !m_historySuspended && !m_busy
                         && !m_gestureInProgress && !m_primitives.isEmpty();
    const QByteArray before = tracked ? historyBytes() : QByteArray();
    change();
    if (!tracked)
        return;
    const QByteArray after = historyBytes();
    if (m_hooks.adoptHistoryChange(before, after))
        noteChange(after, false);
}

void Project::noteChange(const QByteArray &state, bool recorded)
{
    if (!recorded && !m_changeBaseline.isEmpty()) {
        const bool same = m_hooks.sameHistoryState ? m_hooks.sameHistoryState(m_changeBaseline, state)
                                                   : m_changeBaseline == state;
        if (same)
            return;
    }
    m_changeBaseline = state;
    m_saved = false;
    if (recorded) {
        if (m_backupDue)
            m_backupDue->stop();
        writeBackup();
        return;
    }
    // Each backup is a whole project written out: a stream of changes the
    // history folds (a fader at 60 values a second) writes one each
    // BackupDueMs, the newest change at the latest that long after it came.
    if (!m_backupDue) {
        m_backupDue = new QTimer(this);
        m_backupDue->setSingleShot(true);
        m_backupDue->setInterval(BackupDueMs);
        connect(m_backupDue, &QTimer::timeout, this, [this] {
            // Saved, loaded or replaced since: nothing is owed.
            if (!m_saved)
                writeBackup();
        });
    }
    if (!m_backupDue->isActive())
        m_backupDue->start();
}

void Project::writeBackup()
{
    const bool networkAllows = !isNetworkEnabled() || isNetworkMaster();
    if (m_autosaveEnabled && networkAllows && !m_autosaveFileName.isEmpty() && m_hooks.writeAutosave)
        m_hooks.writeAutosave();
}

void Project::settleBackup()
{
    if (m_busy || m_primitives.isEmpty())
        return;
    // The newest edit becomes the history's newest step, as before an undo;
    // a state the history stores now writes the backup itself.
    settleHistory();
    // A write still due (a change the history holds back) is made now.
    bool owed = m_backupDue && m_backupDue->isActive();
    // So is one for a change no state was taken for yet (a drag of the
    // canvas's own, whose state comes at its release).
    if (m_hooks.pushHistoryState && !m_changeBaseline.isEmpty()) {
        const QByteArray state = historyBytes();
        const bool same = m_hooks.sameHistoryState ? m_hooks.sameHistoryState(m_changeBaseline, state)
                                                   : m_changeBaseline == state;
        if (!same) {
            m_changeBaseline = state;
            m_saved = false;
            owed = true;
        }
    }
    // A backup that holds the project already stays as it is (one the
    // project was restored from and not edited since keeps its bytes).
    if (owed && !m_saved) {
        if (m_backupDue)
            m_backupDue->stop();
        writeBackup();
    }
    // A value no undo step holds (a source's setting typed a moment ago)
    // is looked at now rather than a moment later.
    if (ProjectValueWatch *watch = ProjectValueWatch::of(this))
        watch->settle();
}

void Project::resetChangeBaseline()
{
    m_changeBaseline = m_hooks.pushHistoryState && !m_primitives.isEmpty() ? historyBytes() : QByteArray();
}

void Project::takeStateAfterAnswer()
{
    if (!m_answerWait) {
        m_answerWait = new QTimer(this);
        m_answerWait->setInterval(AnswerLookMs);
        connect(m_answerWait, &QTimer::timeout, this, [this] {
            if (EditQuestion::isOpen())
                return;
            m_answerWait->stop();
            captureHistoryState();
        });
    }
    if (!m_answerWait->isActive())
        m_answerWait->start();
}

QByteArray Project::historyBytes()
{
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    store(out, StoreHistory);
    // The items belong to the current snapshot: a state that did not say
    // which one that is, and what the others hold, would bring one
    // snapshot's items back into another.
    if (const ProjectSnapshots *snapshots = ProjectSnapshots::of(this))
        snapshots->storeHistory(out);
    // The items' masks and processors as the parts they are: an undo or a
    // redo rebuilds them as new objects, and what names one of them (a file
    // picker's parameter) finds it again, not the one at its position then.
    storePartIdentities(out, orderedPrimitives(false));
    // The sources the state shows, as a load would open them: a step back
    // to a state whose source was let go since (a deleted snapshot's movie,
    // a deleted slice's image, a ghost gone by age) opens it again instead
    // of showing the default pattern. A description is a few hundred bytes
    // a source, counted against the history's byte cap with the rest of
    // the state, where a kept source would hold its decoder and frames.
    const qint64 start = out.device()->pos();
    out << SourcesTailMarker;
    if (m_hooks.storeHistorySources)
        m_hooks.storeHistorySources(out);
    else
        out << qint32(0);
    out << quint32(out.device()->pos() - start + 4);
    return state;
}

int Project::historySourcesLength(const QByteArray &state)
{
    if (state.size() < MinimumSourcesTail)
        return 0;
    const auto *bytes = reinterpret_cast<const uchar *>(state.constData());
    const quint32 length = qFromBigEndian<quint32>(bytes + state.size() - 4);
    if (length < quint32(MinimumSourcesTail) || length > quint32(state.size()))
        return 0;
    return qFromBigEndian<quint32>(bytes + state.size() - length) == SourcesTailMarker ? int(length) : 0;
}

int Project::historyTailLength(const QByteArray &state)
{
    const int sources = historySourcesLength(state);
    if (sources == 0)
        return 0;
    return sources + partsTailLength(state, state.size() - sources);
}

void Project::markHistoryBoundary()
{
    // A tool's gesture of several clicks (a warp line, a mask figure) is
    // one step: its clicks are no boundaries.
    if (m_gestureInProgress)
        return;
    // The edit before gets its own state first: its demand may still be
    // queued, its notice still deferred, or its state wait in the fold.
    answerHistoryDemands();
    captureDeferredEdits(this);
    if (m_hooks.markHistoryBoundary)
        m_hooks.markHistoryBoundary();
}

void Project::settleHistory()
{
    if (m_gestureInProgress)
        return;
    // A demand still queued is answered now, so the edit it was made for is
    // the newest state, and so is an edit only a deferred notice announces.
    // Only a demand or such a notice takes a state: a change no editor
    // asked a state for (a property, the UI mode) keeps the redo branch.
    answerHistoryDemands();
    captureDeferredEdits(this);
    // Stored like the timer's store: the project is changed, its autosave
    // copy rewritten.
    if (m_hooks.storePendingHistoryState)
        m_hooks.storePendingHistoryState();
}

void Project::answerHistoryDemands()
{
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void Project::undo()
{
    if (!m_current || m_gestureInProgress)
        return;
    // Whatever asked for the step (a key, the menu, OSC, MIDI), the newest
    // edit is stored first, so the step goes back over exactly that edit.
    settleHistory();
    qCDebug(lcMsg) << "Undo ...";
    const QByteArray state = m_hooks.undoState ? m_hooks.undoState() : QByteArray();
    if (!state.isEmpty())
        applyHistoryStep(state);
}

void Project::redo()
{
    if (!m_current || m_gestureInProgress)
        return;
    settleHistory();
    qCDebug(lcMsg) << "Redo ...";
    const QByteArray state = m_hooks.redoState ? m_hooks.redoState() : QByteArray();
    if (!state.isEmpty())
        applyHistoryStep(state);
}

void Project::applyHistoryStep(const QByteArray &state)
{
    const QByteArray before = historyBytes();
    restoreFromBytes(state, HistoryRestore);
    const QByteArray after = rememberRestoredState();
    // A step through the history changes the project as any edit does: it
    // is unsaved from now on, and its backup holds it at once. A backup of
    // the state before would bring back, after a crash, what the operator
    // had just taken back. A step that changes nothing (an undo at the
    // first state) is no change.
    const bool same = m_hooks.sameHistoryState ? m_hooks.sameHistoryState(before, after) : before == after;
    if (!after.isEmpty() && !same)
        noteChange(after, true);
    emit historyRestored();
}

QByteArray Project::rememberRestoredState()
{
    // The notices of the restored items ask for states a moment later: the
    // project as it now stands is what they will find, and is no edit.
    if (m_primitives.isEmpty())
        return QByteArray();
    const QByteArray state = historyBytes();
    if (m_hooks.setRestoredHistoryState)
        m_hooks.setRestoredHistoryState(state);
    return state;
}

void Project::restoreFromBytes(const QByteArray &state, int flags)
{
    const QString currentName = m_current ? m_current->name() : QString();
    const ProjectLoadState::RestoringScope restoring(this);
    m_busy = true;

    const int sourcesLength = historySourcesLength(state);
    const int partsLength = sourcesLength > 0 ? partsTailLength(state, state.size() - sourcesLength) : 0;
    QByteArray copy = state.left(state.size() - sourcesLength - partsLength);
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_9);
    // Sources released by the items that go stay alive as ghosts for the
    // restored items, which take them back; so do those of the snapshots
    // the state drops.
    if (m_hooks.setKeepGhosts)
        m_hooks.setKeepGhosts(true);
    // Sources the state shows that were let go since are opened again
    // first, so that its slices and snapshots find them by reference.
    QList<QPointer<AreaSource>> reopened;
    if (sourcesLength > 0 && (flags & SkipSources) && m_hooks.reopenHistorySources) {
        QByteArray description = state.right(sourcesLength).chopped(4);
        QBuffer sourcesBuffer(&description);
        sourcesBuffer.open(QIODevice::ReadOnly);
        QDataStream sources(&sourcesBuffer);
        sources.setVersion(QDataStream::Qt_5_9);
        quint32 marker = 0;
        sources >> marker;
        for (AreaSource *source : m_hooks.reopenHistorySources(sources, FormatVersion))
            reopened.append(source);
    }
    const bool restored = restore(in, FormatVersion, flags);
    if (!restored)
        qCWarning(lcMsg) << "Project::restoreFromBytes - the state is damaged and was not applied";
    else if (ProjectSnapshots *snapshots = ProjectSnapshots::of(this); snapshots && !in.atEnd())
        snapshots->restoreHistory(in);
    if (restored && partsLength > 0)
        restorePartIdentities(this, state.mid(state.size() - sourcesLength - partsLength, partsLength));
    // One opened again that nothing took back (a state that was refused,
    // a source only another part held) is a ghost like any released one,
    // and goes with the ghosts' clean-up.
    for (const QPointer<AreaSource> &source : std::as_const(reopened)) {
        if (source && source->refCount() == 0) {
            source->addRef();
            source->release();
        }
    }
    if (m_hooks.setKeepGhosts)
        m_hooks.setKeepGhosts(false);

    {
        const QSignalBlocker blocker(this);
        MapPrimitive *current = currentName.isNull() ? nullptr : primitiveByName(currentName);
        if (!current && !m_displayOrder.isEmpty())
            current = m_displayOrder.first();
        if (current)
            m_current = current;
        selectCurrentOnly();
    }
    emit projectChanged();
    for (MapPrimitive *item : orderedPrimitives(false))
        item->projectRestored();
    m_busy = false;
    if (!(flags & NoLoadSignals)) {
        emit newProjectLoaded();
        emit volumeChanged();
        emit globalFaderChanged();
        emit audioMuteChanged();
    }
}

// --- network identity

QString Project::networkName() const
{
    const QString fallback = QSysInfo::machineHostName();
    return m_properties.stringValue(QStringLiteral("NETWORK_NAME"), fallback);
}

void Project::setNetworkName(const QString &name)
{
    if (name == networkName())
        return;
    m_properties.setValue(QStringLiteral("NETWORK_NAME"), name);
    if (m_hooks.setNodeName)
        m_hooks.setNodeName(name);
    emit networkNameChanged();
}

void Project::setNetworkMaster(bool master)
{
    m_properties.setValue(QStringLiteral("NETWORK_MASTER"), master);
    if (m_hooks.setNetworkMaster)
        m_hooks.setNetworkMaster(master);
}

void Project::setNetworkEnabled(bool enabled)
{
    // Networking is on or off for the whole project, whichever node's
    // group is current.
    QHash<QString, QVariant> &values = m_properties.common().values;
    const bool changed = values.value(QStringLiteral("NETWORK_ENABLE")) != QVariant(enabled);
    values.insert(QStringLiteral("NETWORK_ENABLE"), enabled);
    if (changed)
        emit storedValueChanged();
    if (enabled)
        updateNetworkIdentity();
    if (m_hooks.setNetworkEnabled)
        m_hooks.setNetworkEnabled(enabled);
}

void Project::updateNetworkIdentity()
{
    const int mode = m_properties.boolValue(QStringLiteral("NETWORK_MASTER"), false) ? 1 : 2;
    const int port = m_hooks.oscInputPort ? m_hooks.oscInputPort() : 7555;
    if (m_hooks.setNetworkIdentity)
        m_hooks.setNetworkIdentity(networkName(), projectId(), mode, port);
    if (m_hooks.setAutoSendWol)
        m_hooks.setAutoSendWol(m_properties.boolValue(QStringLiteral("AUTO_SEND_WOL"), true));
}

QUuid Project::projectId() const
{
    return m_properties.common().values.value(QStringLiteral("UUID")).toUuid();
}

bool Project::isNetworkEnabled() const
{
    const auto &values = m_properties.common().values;
    const auto it = values.constFind(QStringLiteral("NETWORK_ENABLE"));
    return it != values.constEnd() && it->toBool();
}

bool Project::isNetworkMaster() const
{
    return m_properties.boolValue(QStringLiteral("NETWORK_MASTER"), false);
}
