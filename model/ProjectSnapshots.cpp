#include "model/ProjectSnapshots.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/RecordIO.h"

#include <QDataStream>
#include <QHash>
#include <QMutexLocker>

#include <memory>
#include <vector>

namespace {

const QString BaseName = QStringLiteral("Base");

// Smallest stored entry: key, id and node (16 bytes each), an empty name,
// the version and an empty state (4 bytes each).
constexpr qint64 MinimumEntryBytes = 16 * 3 + 4 * 3;
// Smallest item of a state: type word and id.
constexpr qint64 MinimumItemBytes = 2 + 4;
// Starts the snapshots' part of an undo state.
constexpr quint32 HistoryMarker = 0x534E4150; // "SNAP"
// Smallest snapshot of it: key and node (16 bytes each), an empty name, the
// version, the hidden flag and an empty state.
constexpr qint64 MinimumHistoryEntryBytes = 16 * 2 + 4 + 4 + 1 + 4;

// A byte array in Qt's stream form (u32 length, 0xFFFFFFFF for null), its
// length checked against the bytes left before anything is allocated.
bool readBytes(QDataStream &in, QByteArray &out)
{
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return false;
    out.clear();
    if (length == 0xFFFFFFFFu)
        return true;
    QIODevice *device = in.device();
    if (!device || qint64(length) > device->bytesAvailable()) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    out.resize(int(length));
    return in.readRawData(out.data(), int(length)) == int(length);
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void ProjectSnapshots::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    Project::addConstructionHook([](Project *project) { new ProjectSnapshots(project); });
}

ProjectSnapshots *ProjectSnapshots::of(const Project *project)
{
    return project ? project->findChild<ProjectSnapshots *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ProjectSnapshots::ProjectSnapshots(Project *project)
    : QObject(project), m_project(project)
{
    ProjectHooks &hooks = project->hooks();
    hooks.snapshotsData = [this] { return writeMap(visibleSnapshots()); };
    hooks.restoreSnapshots = [this](const QByteArray &data, bool present) { restoreFromProperties(data, present); };
    hooks.resetSnapshots = [this] { reset(); };
}

ProjectSnapshots::~ProjectSnapshots()
{
    releaseAll();
}

QUuid ProjectSnapshots::currentId() const
{
    return m_project->currentSnapshotId();
}

void ProjectSnapshots::setCurrentId(const QUuid &id)
{
    m_project->setCurrentSnapshotId(id);
}

void ProjectSnapshots::emitSnapshotChanged()
{
    emit m_project->snapshotChanged();
}

void ProjectSnapshots::releaseSources(ProjectSnapshot &snapshot)
{
    for (const QPointer<AreaSource> &source : std::as_const(snapshot.heldSources)) {
        if (source)
            source->release();
    }
    snapshot.heldSources.clear();
    snapshot.sourceKeys.clear();
}

// The snapshot keeps the sources of its slices alive while it exists.
void ProjectSnapshots::holdSources(ProjectSnapshot &snapshot, const QList<MapPrimitive *> &items)
{
    for (MapPrimitive *item : items) {
        auto *area = qobject_cast<Area *>(item);
        if (!area || !area->source() || area->showsDefaultSource())
            continue;
        AreaSource *source = area->source();
        source->addRef();
        source->clearGhost();
        snapshot.sourceKeys.append(source->id());
        snapshot.heldSources.append(source);
    }
}

void ProjectSnapshots::holdSourcesOfState(ProjectSnapshot &snapshot)
{
    if (snapshot.state.isEmpty())
        return;
    QDataStream in(snapshot.state);
    in.setVersion(QDataStream::Qt_5_9);
    qint32 version = 0;
    qint32 count = 0;
    in >> version >> count;
    if (in.status() != QDataStream::Ok || quint32(version) > quint32(FormatVersion) || count < 0
        || qint64(count) * MinimumItemBytes > qint64(snapshot.state.size()) - 8)
        return;
    std::vector<std::unique_ptr<MapPrimitive>> scratch;
    QList<MapPrimitive *> items;
    for (qint32 i = 0; i < count; ++i) {
        qint16 type = 0;
        qint32 elementId = 0;
        in >> type >> elementId;
        if (in.status() != QDataStream::Ok)
            break;
        std::unique_ptr<MapPrimitive> item(m_project->restorePrimitiveByObjectType(type, in, quint32(version)));
        if (!item || in.status() != QDataStream::Ok)
            break;
        items.append(item.get());
        scratch.push_back(std::move(item));
    }
    // Taken before the throw-away items let theirs go.
    holdSources(snapshot, items);
}

ProjectSnapshots::NetworkChange::NetworkChange(ProjectSnapshots *snapshots)
    : m_snapshots(snapshots)
{
    if (snapshots && snapshots->m_networkChanges++ == 0)
        snapshots->m_networkChanged = false;
}

ProjectSnapshots::NetworkChange::~NetworkChange()
{
    if (!m_snapshots || --m_snapshots->m_networkChanges > 0 || !m_snapshots->m_networkChanged)
        return;
    // What the change loaded into the items (a revived snapshot made
    // current) announces itself a moment later: that is no edit either.
    if (!m_snapshots->m_project->busy())
        m_snapshots->m_project->rememberRestoredState();
}

void ProjectSnapshots::beginStep()
{
    if (m_project->busy())
        return;
    if (m_networkChanges > 0) {
        // The operator's edit before the network's change is a step of its
        // own, stored before the change can reach any state.
        if (!m_networkChanged)
            m_project->markHistoryBoundary();
        m_networkChanged = true;
        return;
    }
    m_project->markHistoryBoundary();
}

void ProjectSnapshots::endStep()
{
    if (!m_project->busy() && m_networkChanges == 0)
        m_project->captureHistoryState();
}

void ProjectSnapshots::releaseAll()
{
    for (ProjectSnapshot &snapshot : m_snapshots)
        releaseSources(snapshot);
}

void ProjectSnapshots::reset()
{
    releaseAll();
    m_snapshots.clear();
    ProjectSnapshot base;
    base.name = BaseName;
    m_snapshots.insert(QUuid(), base);
    setCurrentId(QUuid());
    emitSnapshotChanged();
}

void ProjectSnapshots::saveSnapshot(const QUuid &id)
{
    auto it = m_snapshots.find(id);
    if (it == m_snapshots.end())
        return;
    releaseSources(*it);

    const QList<MapPrimitive *> items = m_project->orderedPrimitives(false);
    QByteArray state;
    {
        QDataStream out(&state, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        out << qint32(FormatVersion) << qint32(items.size());
        for (MapPrimitive *item : items) {
            out << qint16(item->objectType()) << qint32(item->id());
            item->store(out);
        }
    }
    holdSources(*it, items);
    qCDebug(lcMsg).noquote() << QStringLiteral("Save snapshot ") + id.toString() + QStringLiteral(" size:")
                             << state.size();
    it->state = state;
}

bool ProjectSnapshots::loadSnapshot(const QUuid &id)
{
    auto it = m_snapshots.constFind(id);
    if (it == m_snapshots.constEnd()) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Snapshot ") + id.toString() + QStringLiteral(" is not found!");
        return false;
    }
    const QByteArray state = it->state;
    qCDebug(lcMsg).noquote() << QStringLiteral("Load snapshot ") + id.toString() + QStringLiteral(" size:")
                             << state.size();
    if (state.isEmpty())
        return true; // never saved: nothing to apply

    auto refuse = [&id](const QString &why) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Snapshot ") + id.toString()
                                          + QStringLiteral(" is refused: ") + why;
        return false;
    };

    qint32 version = 0;
    qint32 count = 0;
    {
        QDataStream in(state);
        in.setVersion(QDataStream::Qt_5_9);
        in >> version >> count;
        if (in.status() != QDataStream::Ok)
            return refuse(QStringLiteral("no header"));
        if (quint32(version) > quint32(FormatVersion))
            return refuse(QStringLiteral("newer version %1").arg(version));
        if (count < 0 || qint64(count) * MinimumItemBytes > qint64(state.size()) - 8)
            return refuse(QStringLiteral("impossible item count %1").arg(count));

        // Read every record into a throw-away item first: a damaged state
        // is refused before any live item changes.
        for (qint32 i = 0; i < count; ++i) {
            qint16 type = 0;
            qint32 elementId = 0;
            in >> type >> elementId;
            if (in.status() != QDataStream::Ok)
                return refuse(QStringLiteral("item %1 is cut").arg(i));
            std::unique_ptr<MapPrimitive> scratch(m_project->restorePrimitiveByObjectType(type, in, quint32(version)));
            if (!scratch || in.status() != QDataStream::Ok)
                return refuse(QStringLiteral("item %1 is damaged").arg(i));
        }
    }

    QDataStream in(state);
    in.setVersion(QDataStream::Qt_5_9);
    in >> version >> count;
    {
        WorkContext *context = m_project->context();
        QMutexLocker lock(context ? context->renderLock() : nullptr);
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            qint16 type = 0;
            qint32 elementId = 0;
            in >> type >> elementId;
            MapPrimitive *item = m_project->primitiveById(elementId);
            if (item && item->objectType() == type) {
                // The in-place read replaces the corner polygons but not the
                // corner editors made from them.
                if (item->restore(in, quint32(version), false))
                    item->rebuildCornerParameters();
            } else {
                // Items deleted since the state was saved are not recreated;
                // their records are read past.
                std::unique_ptr<MapPrimitive> scratch(
                    m_project->restorePrimitiveByObjectType(type, in, quint32(version)));
            }
        }
    }
    m_project->reorder();
    return true;
}

void ProjectSnapshots::selectSnapshot(const QUuid &id)
{
    const QUuid current = currentId();
    if (id == current || !m_snapshots.contains(id))
        return;
    qCDebug(lcMsg).noquote() << QStringLiteral("Select snapshot: ") + id.toString() + QStringLiteral(" current:")
                                    + current.toString();
    beginStep();
    saveSnapshot(current);
    setCurrentId(id);
    loadSnapshot(id);
    emitSnapshotChanged();
    emit m_project->projectChanged();
    emit m_project->currentPrimitiveChanged();
    endStep();
}

void ProjectSnapshots::selectSnapshotAt(int position)
{
    const ProjectSnapshotMap visible = visibleSnapshots();
    if (position < 0 || position >= visible.size())
        return;
    selectSnapshot((visible.cbegin() + position).key());
}

void ProjectSnapshots::addSnapshot(const QString &name, const QUuid &id, const QUuid &nodeId)
{
    if (name.isEmpty())
        return;

    // Revive by name: a hidden snapshot of that name, "(offline)" aside.
    for (auto it = m_snapshots.begin(); it != m_snapshots.end(); ++it) {
        if (!it->hidden)
            continue;
        QString stored = it->name;
        stored.remove(QStringLiteral("(offline)"), Qt::CaseInsensitive);
        if (!sameName(stored, name))
            continue;
        ProjectSnapshot revived = *it;
        m_snapshots.erase(it);
        revived.id = id;
        revived.nodeId = nodeId;
        revived.hidden = false;
        auto replaced = m_snapshots.find(id);
        if (replaced != m_snapshots.end())
            releaseSources(*replaced);
        m_snapshots.insert(id, revived);
        selectSnapshot(id);
        qCDebug(lcMsg).noquote() << QStringLiteral("Restore snapshot by name:") + name + QStringLiteral(" [")
                                        + id.toString() + QStringLiteral("]");
        return;
    }

    // Revive by id.
    auto byId = m_snapshots.find(id);
    if (byId != m_snapshots.end() && byId->hidden) {
        byId->hidden = false;
        byId->name = name;
        selectSnapshot(id);
        qCDebug(lcMsg).noquote() << QStringLiteral("Restore snapshot by id:") + name + QStringLiteral(" [")
                                        + id.toString() + QStringLiteral("]");
        return;
    }

    qCDebug(lcMsg).noquote() << QStringLiteral("Create snapshot:") + name + QStringLiteral(" [") + id.toString()
                                    + QStringLiteral("]");
    if (byId != m_snapshots.end())
        releaseSources(*byId);
    ProjectSnapshot snapshot;
    snapshot.id = id;
    snapshot.name = name;
    snapshot.nodeId = nodeId;
    snapshot.formatVersion = FormatVersion;
    beginStep();
    m_snapshots.insert(id, snapshot);
    saveSnapshot(currentId());
    // The live items are now the new snapshot's state, saved into it when
    // another one is selected.
    setCurrentId(id);
    emitSnapshotChanged();
    endStep();
}

void ProjectSnapshots::deleteSnapshot(const QUuid &id)
{
    if (!m_snapshots.contains(id))
        return;
    beginStep();
    if (id == currentId()) {
        setCurrentId(QUuid());
        loadSnapshot(QUuid());
        emit m_project->projectChanged();
        emit m_project->currentPrimitiveChanged();
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("Delete snapshot:") + id.toString();
    auto it = m_snapshots.find(id);
    if (it != m_snapshots.end()) {
        releaseSources(*it);
        m_snapshots.erase(it);
    }
    emitSnapshotChanged();
    endStep();
}

void ProjectSnapshots::hideSnapshot(const QUuid &id)
{
    if (!m_snapshots.contains(id))
        return;
    beginStep();
    if (id == currentId()) {
        saveSnapshot(id);
        setCurrentId(QUuid());
        loadSnapshot(QUuid());
        emit m_project->projectChanged();
        emit m_project->currentPrimitiveChanged();
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("Hide snapshot:") + id.toString();
    // A hidden snapshot keeps the references on its sources: revived (a
    // network node back on the network), it shows its media again, and a
    // source nothing else held would be gone by then. They go with the
    // snapshot (deleted, or dropped with the project); a file or a node's
    // project leaves out what only hidden snapshots hold.
    m_snapshots[id].hidden = true;
    emitSnapshotChanged();
    endStep();
}

void ProjectSnapshots::renameSnapshot(const QUuid &id, const QString &name)
{
    auto it = m_snapshots.find(id);
    if (it == m_snapshots.end() || it->name == name)
        return;
    beginStep();
    it->name = name;
    emitSnapshotChanged();
    endStep();
}

bool ProjectSnapshots::hasSnapshotNamed(const QString &name) const
{
    for (const ProjectSnapshot &snapshot : m_snapshots) {
        if (!snapshot.hidden && sameName(snapshot.name, name))
            return true;
    }
    return false;
}

QSet<QString> ProjectSnapshots::sourcesOnlyHiddenHold() const
{
    QHash<AreaSource *, int> hiddenReferences;
    for (const ProjectSnapshot &snapshot : m_snapshots) {
        if (!snapshot.hidden)
            continue;
        for (const QPointer<AreaSource> &source : snapshot.heldSources) {
            if (source)
                ++hiddenReferences[source.data()];
        }
    }
    QSet<QString> ids;
    for (auto it = hiddenReferences.cbegin(); it != hiddenReferences.cend(); ++it) {
        if (it.key()->refCount() <= it.value())
            ids.insert(it.key()->id());
    }
    return ids;
}

ProjectSnapshotMap ProjectSnapshots::visibleSnapshots() const
{
    ProjectSnapshotMap visible;
    for (auto it = m_snapshots.cbegin(); it != m_snapshots.cend(); ++it) {
        if (!it->hidden)
            visible.insert(it.key(), it.value());
    }
    return visible;
}

QString ProjectSnapshots::currentSnapshotName() const
{
    const QUuid id = currentId();
    if (id.isNull() && m_project->isNetworkEnabled())
        return QStringLiteral("Local");
    return m_snapshots.value(id).name;
}

void ProjectSnapshots::restoreFromProperties(const QByteArray &data, bool present)
{
    if (!present) {
        releaseAll();
        m_snapshots.clear();
        addSnapshot(BaseName, QUuid(), QUuid());
        return;
    }
    if (data.isEmpty())
        return;
    // The sources of the read states are held before the old map lets its
    // sources go: a source both name stays. Without a reference, a source
    // only a snapshot other than the current one shows would go with the
    // first throw-away item that takes and drops it, and the next save
    // would leave it out of the file.
    ProjectSnapshotMap old;
    old.swap(m_snapshots);
    if (!readMap(data, m_snapshots))
        qCWarning(lcMsg) << "The snapshots of the project are damaged and were dropped";
    for (ProjectSnapshot &snapshot : m_snapshots)
        holdSourcesOfState(snapshot);
    for (ProjectSnapshot &snapshot : old)
        releaseSources(snapshot);
}


QByteArray ProjectSnapshots::writeMap(const ProjectSnapshotMap &map)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << quint32(map.size());
    // Qt's own map form: the last key first.
    for (auto it = map.cend(); it != map.cbegin();) {
        --it;
        const ProjectSnapshot &s = it.value();
        out << it.key() << s.id << s.name << s.nodeId << s.formatVersion << s.state;
    }
    return data;
}

bool ProjectSnapshots::readMap(const QByteArray &data, ProjectSnapshotMap &out)
{
    out.clear();
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_9);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || qint64(count) * MinimumEntryBytes > qint64(data.size()) - 4)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QUuid key;
        ProjectSnapshot s;
        in >> key >> s.id >> s.name >> s.nodeId >> s.formatVersion >> s.state;
        if (in.status() != QDataStream::Ok) {
            out.clear();
            return false;
        }
        out.insert(key, s);
    }
    return true;
}

void ProjectSnapshots::storeHistory(QDataStream &out) const
{
    out << HistoryMarker << currentId() << quint32(m_snapshots.size());
    for (auto it = m_snapshots.cbegin(); it != m_snapshots.cend(); ++it) {
        const ProjectSnapshot &s = it.value();
        out << it.key() << s.name << s.nodeId << s.formatVersion << quint8(s.hidden ? 1 : 0) << s.state;
    }
}

bool ProjectSnapshots::restoreHistory(QDataStream &in)
{
    quint32 marker = 0;
    QUuid current;
    quint32 count = 0;
    in >> marker;
    if (in.status() != QDataStream::Ok || marker != HistoryMarker)
        return false;
    in >> current >> count;
    QIODevice *device = in.device();
    if (in.status() != QDataStream::Ok || !device
        || qint64(count) * MinimumHistoryEntryBytes > device->bytesAvailable())
        return false;
    ProjectSnapshotMap recorded;
    for (quint32 i = 0; i < count; ++i) {
        QUuid key;
        ProjectSnapshot s;
        quint8 hidden = 0;
        in >> key;
        if (!RecordIO::readString(in, s.name))
            return false;
        in >> s.nodeId >> s.formatVersion >> hidden;
        if (!readBytes(in, s.state) || in.status() != QDataStream::Ok)
            return false;
        s.id = key;
        s.hidden = hidden != 0;
        recorded.insert(key, s);
    }

    bool changed = current != currentId();
    // A network node's snapshot comes and goes with the node: the network
    // keeps it in step itself, the history never adds, drops, hides, shows
    // or renames it.
    auto isNodes = [&recorded, this](const QUuid &key) {
        return !m_snapshots.value(key).nodeId.isNull() || !recorded.value(key).nodeId.isNull();
    };
    // Snapshots made after that point go, except the network's own.
    for (auto it = m_snapshots.begin(); it != m_snapshots.end();) {
        if (recorded.contains(it.key()) || !it->nodeId.isNull()) {
            ++it;
            continue;
        }
        releaseSources(*it);
        it = m_snapshots.erase(it);
        changed = true;
    }
    for (auto r = recorded.cbegin(); r != recorded.cend(); ++r) {
        const bool nodes = isNodes(r.key());
        auto it = m_snapshots.find(r.key());
        if (it == m_snapshots.end()) {
            if (nodes)
                continue;
            it = m_snapshots.insert(r.key(), r.value());
            holdSourcesOfState(*it);
            changed = true;
            continue;
        }
        // A hidden node's snapshot holds what the node showed when it left,
        // and gives it back when the node returns.
        if (nodes && it->hidden)
            continue;
        if (!nodes
            && (it->name != r->name || it->nodeId != r->nodeId || it->hidden != r->hidden
                || it->formatVersion != r->formatVersion)) {
            it->name = r->name;
            it->nodeId = r->nodeId;
            it->hidden = r->hidden;
            it->formatVersion = r->formatVersion;
            changed = true;
        }
        if (it->state != r->state) {
            // The sources of the state it gets are held before those of the
            // state it had are let go: a source both hold stays loaded.
            const QList<QPointer<AreaSource>> before = it->heldSources;
            it->heldSources.clear();
            it->sourceKeys.clear();
            it->state = r->state;
            holdSourcesOfState(*it);
            for (const QPointer<AreaSource> &source : before) {
                if (source)
                    source->release();
            }
            changed = true;
        }
    }
    // The live items the state brought belong to the snapshot that was
    // current then. A node's snapshot that is gone or hidden now gets
    // none of them: "Base" is current, with what it held then.
    const auto now = m_snapshots.constFind(current);
    if (!current.isNull() && isNodes(current) && (now == m_snapshots.constEnd() || now->hidden)) {
        setCurrentId(QUuid());
        loadSnapshot(QUuid());
        changed = true;
    } else {
        setCurrentId(current);
    }
    if (changed)
        emitSnapshotChanged();
    return true;
}
