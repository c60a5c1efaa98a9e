#include "model/ProjectSnapshots.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"

#include <QDataStream>
#include <QMutexLocker>

#include <memory>

namespace {

const QString BaseName = QStringLiteral("Base");

// Smallest stored entry: key, id and node (16 bytes each), an empty name,
// the version and an empty state (4 bytes each).
constexpr qint64 MinimumEntryBytes = 16 * 3 + 4 * 3;
// Smallest item of a state: type word and id.
constexpr qint64 MinimumItemBytes = 2 + 4;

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
    // The snapshot keeps the sources of its slices alive while it exists.
    for (MapPrimitive *item : items) {
        auto *area = qobject_cast<Area *>(item);
        if (!area || !area->source() || area->showsDefaultSource())
            continue;
        AreaSource *source = area->source();
        source->addRef();
        source->clearGhost();
        it->sourceKeys.append(source->id());
        it->heldSources.append(source);
    }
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
    saveSnapshot(current);
    setCurrentId(id);
    loadSnapshot(id);
    emitSnapshotChanged();
    emit m_project->projectChanged();
    emit m_project->currentPrimitiveChanged();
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
    m_snapshots.insert(id, snapshot);
    saveSnapshot(currentId());
    // The live items are now the new snapshot's state, saved into it when
    // another one is selected.
    setCurrentId(id);
    emitSnapshotChanged();
}

void ProjectSnapshots::deleteSnapshot(const QUuid &id)
{
    if (!m_snapshots.contains(id))
        return;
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
}

void ProjectSnapshots::hideSnapshot(const QUuid &id)
{
    if (!m_snapshots.contains(id))
        return;
    if (id == currentId()) {
        saveSnapshot(id);
        setCurrentId(QUuid());
        loadSnapshot(QUuid());
        emit m_project->projectChanged();
        emit m_project->currentPrimitiveChanged();
    }
    qCDebug(lcMsg).noquote() << QStringLiteral("Hide snapshot:") + id.toString();
    ProjectSnapshot &snapshot = m_snapshots[id];
    releaseSources(snapshot);
    snapshot.hidden = true;
    emitSnapshotChanged();
}

void ProjectSnapshots::renameSnapshot(const QUuid &id, const QString &name)
{
    auto it = m_snapshots.find(id);
    if (it == m_snapshots.end() || it->name == name)
        return;
    it->name = name;
    emitSnapshotChanged();
}

bool ProjectSnapshots::hasSnapshotNamed(const QString &name) const
{
    for (const ProjectSnapshot &snapshot : m_snapshots) {
        if (!snapshot.hidden && sameName(snapshot.name, name))
            return true;
    }
    return false;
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
    // sources go: a source both name stays.
    ProjectSnapshotMap old;
    old.swap(m_snapshots);
    if (!readMap(data, m_snapshots))
        qCWarning(lcMsg) << "The snapshots of the project are damaged and were dropped";
    for (ProjectSnapshot &snapshot : m_snapshots)
        holdStateSources(snapshot);
    for (ProjectSnapshot &snapshot : old)
        releaseSources(snapshot);
}

// A state read with the project names sources that no live item may hold
// (those of a snapshot other than the current one): without a reference
// they would go with the first throw-away item that takes and drops them,
// and the next save would leave them out of the file.
void ProjectSnapshots::holdStateSources(ProjectSnapshot &snapshot)
{
    const QByteArray &state = snapshot.state;
    if (state.isEmpty())
        return;
    QDataStream in(state);
    in.setVersion(QDataStream::Qt_5_9);
    qint32 version = 0;
    qint32 count = 0;
    in >> version >> count;
    if (in.status() != QDataStream::Ok || quint32(version) > quint32(FormatVersion) || count < 0
        || qint64(count) * MinimumItemBytes > qint64(state.size()) - 8)
        return;
    for (qint32 i = 0; i < count; ++i) {
        qint16 type = 0;
        qint32 elementId = 0;
        in >> type >> elementId;
        if (in.status() != QDataStream::Ok)
            return;
        std::unique_ptr<MapPrimitive> scratch(m_project->restorePrimitiveByObjectType(type, in, quint32(version)));
        if (!scratch || in.status() != QDataStream::Ok)
            return;
        // The reference is taken while the scratch item still holds its own.
        auto *area = qobject_cast<Area *>(scratch.get());
        if (!area || !area->source() || area->showsDefaultSource())
            continue;
        AreaSource *source = area->source();
        source->addRef();
        source->clearGhost();
        snapshot.sourceKeys.append(source->id());
        snapshot.heldSources.append(source);
    }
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
