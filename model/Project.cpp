#include "model/Project.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/MapPrimitive.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

QList<std::function<void(Project *)>> &constructionHooks()
{
    static QList<std::function<void(Project *)>> hooks;
    return hooks;
}

// The items a walk in file order has met, by address. A walk of a project of
// a thousand slices asks once per item; a search of the list made so far made
// every save and load quadratic in the item count.
class SeenItems
{
public:
    explicit SeenItems(int expected) { rehash(size_t(qMax(expected, 8)) * 2); }

    // False when the item was met before.
    bool insert(const void *item)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            rehash(m_slots.size() * 2);
        if (!place(item))
            return false;
        ++m_count;
        return true;
    }

private:
    bool place(const void *item)
    {
        const size_t mask = m_slots.size() - 1;
        size_t i = size_t((quintptr(item) >> 4) * quintptr(0x9E3779B97F4A7C15ull)) & mask;
        for (; m_slots[i]; i = (i + 1) & mask) {
            if (m_slots[i] == item)
                return false;
        }
        m_slots[i] = item;
        return true;
    }
    void rehash(size_t atLeast)
    {
        size_t size = 16;
        while (size < atLeast)
            size *= 2;
        std::vector<const void *> old(size, nullptr);
        old.swap(m_slots);
        for (const void *item : old) {
            if (item)
                place(item);
        }
    }

    std::vector<const void *> m_slots;
    size_t m_count = 0;
};

// Each group is followed by its members, depth first. A damaged tree cannot
// loop here: items read from files are checked, and an item met twice is not
// walked again.
void appendWalk(MapPrimitive *item, bool topLevelOnly, QList<MapPrimitive *> &out, SeenItems &seen)
{
    if (!seen.insert(item))
        return;
    out.append(item);
    if (topLevelOnly)
        return;
    for (MapPrimitive *member : item->linkedPrimitivesInOrder())
        appendWalk(member, false, out, seen);
}

} // namespace

ProjectHooks &Project::processHooks()
{
    static ProjectHooks hooks;
    return hooks;
}

void Project::addConstructionHook(std::function<void(Project *)> hook)
{
    if (hook)
        constructionHooks().append(std::move(hook));
}

Project::Project(WorkContext *context, const QString &instanceName, QObject *parent)
    : QObject(parent), m_context(context), m_instanceName(instanceName)
{
    // Network calls are process-wide; the per-project services attach below.
    const ProjectHooks &process = processHooks();
    m_hooks.setNodeName = process.setNodeName;
    m_hooks.setNetworkMaster = process.setNetworkMaster;
    m_hooks.setNetworkEnabled = process.setNetworkEnabled;
    m_hooks.setNetworkIdentity = process.setNetworkIdentity;
    m_hooks.setAutoSendWol = process.setAutoSendWol;
    m_hooks.oscInputPort = process.oscInputPort;

    m_projectFolder = resolveProjectFolder();

    m_properties.common().values.insert(QStringLiteral("UUID"),
                                        QVariant::fromValue(instanceName.isEmpty() ? QUuid::createUuid() : QUuid(instanceName)));
    // A property the file holds, set by whoever owns it (an output's
    // state, a network setting, a map of the desk's): the file changed.
    connect(&m_properties, &ProjectProperties::changed, this, &Project::storedValueChanged);

    if (m_context) {
        ElementHost::install(m_context, this);
        m_context->setProject(this);
    }
    for (const auto &hook : constructionHooks())
        hook(this);
    if (m_hooks.resetSnapshots)
        m_hooks.resetSnapshots();
}

Project::~Project()
{
    clear();
    // An end the system asked for (a termination signal) is no normal end:
    // a backup of work not saved stays, so that the next start or open
    // offers it. Which backup holds such work is not asked here; every one
    // stays.
    const bool endedBySystem = m_context && m_context->endRequested();
    if (endedBySystem)
        qCDebug(lcMsg) << "The program ends by request of the system: the project's backups stay";
    if (!endedBySystem && m_hooks.removeAutosave && !m_autosaveFileName.isEmpty())
        m_hooks.removeAutosave();
    if (m_context) {
        ElementHost::uninstall(m_context, this);
        if (m_context->project() == this)
            m_context->setProject(static_cast<Project *>(nullptr), nullptr);
    }
}

QString Project::resolveProjectFolder()
{
    const QString documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
    if (!m_context)
        return documents;
    QMap<QString, QString> &params = m_context->startParameters();
    const QString key = QStringLiteral("projectfolder");
    if (params.contains(key)) {
        const QString folder = params.value(key);
        if (QDir(folder).exists())
            return folder;
    }
    params.insert(key, documents);
    return documents;
}

// --- content

void Project::insertItemLocked(MapPrimitive *item)
{
    m_primitives.insert(item->id(), item);
}

void Project::addPrimitive(MapPrimitive *item)
{
    if (!item)
        return;
    item->setOrder(m_displayOrder.isEmpty() ? 10 : m_displayOrder.last()->order() + 10);
    {
        QMutexLocker lock(renderLock());
        insertItemLocked(item);
        m_current = item;
        selectCurrentOnly();
    }
    m_manyPrimitives = m_primitives.size() > ManyPrimitivesThreshold;
    reorder();
    item->invalidateGeometry();
    captureHistoryState();
    emit projectChanged();
    emit currentPrimitiveChanged();
}

void Project::addPrimitives(const QList<MapPrimitive *> &items)
{
    int n = m_displayOrder.isEmpty() ? 0 : m_displayOrder.last()->order();
    {
        QMutexLocker lock(renderLock());
        QHash<int, MapPrimitive *> incoming;
        for (MapPrimitive *item : items) {
            if (!item)
                continue;
            n += 10;
            if (item->parentId() == -1) {
                item->setOrder(n);
            } else {
                // The group comes from the project or from earlier in the list.
                MapPrimitive *group = incoming.value(item->parentId(), m_primitives.value(item->parentId()));
                if (group && !group->linkedIds().contains(item->id())) {
                    QList<int> ids = group->linkedIds();
                    ids.append(item->id());
                    group->setLinkedIds(ids);
                    item->setOrder(ids.size() * 100);
                }
            }
            incoming.insert(item->id(), item);
            insertItemLocked(item);
        }
        m_manyPrimitives = m_primitives.size() > ManyPrimitivesThreshold;
        reorder();
    }
    m_current = m_displayOrder.isEmpty() ? nullptr : m_displayOrder.last();
    selectCurrentOnly();
    captureHistoryState();
    emit projectChanged();
    emit currentPrimitiveChanged();
}

// Takes item and its members out of the hash and out of the group above.
// Items leave the hash before any is destroyed, so a destructor that looks
// up its members or group finds nothing stale.
void Project::removeTree(MapPrimitive *item)
{
    // Out of the hash before the members are walked, so that a damaged tree
    // that loops back to this item ends here.
    if (m_primitives.value(item->id()) == item)
        m_primitives.remove(item->id());
    if (m_current == item)
        m_current = nullptr;
    const QList<int> members = item->linkedIds();
    for (int memberId : members) {
        if (MapPrimitive *member = m_primitives.value(memberId))
            removeTree(member);
    }
    if (MapPrimitive *group = m_primitives.value(item->parentId())) {
        QList<int> ids = group->linkedIds();
        ids.removeAll(item->id());
        group->setLinkedIds(ids);
    }
    item->setParentId(-1);
}

void Project::collectTree(MapPrimitive *item, QList<MapPrimitive *> &out) const
{
    if (out.contains(item))
        return;
    out.append(item);
    for (int memberId : item->linkedIds()) {
        if (MapPrimitive *member = m_primitives.value(memberId))
            collectTree(member, out);
    }
}

void Project::deletePrimitive(MapPrimitive *item)
{
    if (!item)
        return;
    // The item, then each member depth first, is announced before it goes.
    QList<MapPrimitive *> walk;
    collectTree(item, walk);
    for (MapPrimitive *doomed : std::as_const(walk))
        emit deletingElement(doomed->id());
    QMutexLocker lock(renderLock());
    removeTree(item);
    // The display order must not keep pointers to what is deleted: a caller
    // that does not reorder afterwards would hand them to the renderer.
    for (auto it = m_displayOrder.begin(); it != m_displayOrder.end();) {
        if (walk.contains(it.value()))
            it = m_displayOrder.erase(it);
        else
            ++it;
    }
    std::reverse(walk.begin(), walk.end());
    deleteItems(walk);
}

void Project::deletePrimitives(const QList<int> &ids)
{
    {
        QMutexLocker lock(renderLock());
        const QList<MapPrimitive *> before = m_displayOrder.values();
        const int position = m_current ? before.indexOf(m_current) : -1;

        for (int id : ids) {
            if (MapPrimitive *item = m_primitives.value(id))
                deletePrimitive(item);
        }
        if (m_primitives.isEmpty())
            insertItemLocked(makeDefaultSlice());
        m_manyPrimitives = m_primitives.size() > ManyPrimitivesThreshold;
        reorder();

        const QList<MapPrimitive *> after = m_displayOrder.values();
        if (position >= 0 && position < after.size())
            m_current = after.at(position);
        else
            m_current = after.isEmpty() ? nullptr : after.last();
        selectCurrentOnly();
    }
    emit projectChanged();
    emit currentPrimitiveChanged();
    captureHistoryState();
}

void Project::deleteItems(QList<MapPrimitive *> items)
{
    // Membership is dropped before any item goes: an item's destructor walks
    // its members by id, and none of them may be reached half-destroyed.
    for (MapPrimitive *item : items)
        item->setLinkedIds({});
    qDeleteAll(items);
}

void Project::clear()
{
    emit projectClear();
    QList<MapPrimitive *> doomed;
    {
        QMutexLocker lock(renderLock());
        m_current = nullptr;
        selectCurrentOnly();
        doomed = m_primitives.values();
        m_primitives.clear();
        m_displayOrder.clear();
        deleteItems(doomed);
    }
    m_manyPrimitives = false;
}

QRecursiveMutex *Project::renderLock()
{
    return m_context ? m_context->renderLock() : &m_ownLock;
}

// --- lookup and order

MapPrimitive *Project::primitiveById(int id) const
{
    return m_primitives.value(id, nullptr);
}

MapPrimitive *Project::primitiveByName(const QString &name) const
{
    for (MapPrimitive *item : m_primitives) {
        if (item->name() == name)
            return item;
    }
    return nullptr;
}

QList<MapPrimitive *> Project::orderedPrimitives(bool topLevelOnly) const
{
    QList<MapPrimitive *> out;
    out.reserve(m_primitives.size());
    SeenItems seen(m_primitives.size());
    for (MapPrimitive *item : m_displayOrder)
        appendWalk(item, topLevelOnly, out, seen);
    return out;
}

void Project::reorder()
{
    // The output loop walks the display order under the render lock.
    QMutexLocker lock(renderLock());
    if (m_context)
        m_context->orderChanged().store(true);
    // QMultiMap puts an item inserted later before earlier ones of the same
    // key. Taken by id, not in the hash's order: items of equal order (new
    // ones, an older file's) stand in one order in every process, and are
    // saved so.
    QList<int> ids = m_primitives.keys();
    std::sort(ids.begin(), ids.end());
    QMultiMap<int, MapPrimitive *> sorted;
    for (int id : std::as_const(ids)) {
        MapPrimitive *item = m_primitives.value(id);
        if (item->parentId() == -1)
            sorted.insert(item->order(), item);
    }
    m_displayOrder.clear();
    int j = 0;
    int sliceIndex = 0;
    for (MapPrimitive *item : std::as_const(sorted)) {
        applyOrderToItem(item, item->hasFlags(Element::SliceFlag) ? sliceIndex++ : -1);
        item->setOrder(j * 100);
        m_displayOrder.insert(j * 100, item);
        ++j;
    }
}

void Project::invalidateAllGeometry()
{
    for (MapPrimitive *item : std::as_const(m_primitives))
        item->invalidateGeometry();
}

void Project::updateAllPrimitives()
{
    QMutexLocker lock(renderLock());
    for (MapPrimitive *item : orderedPrimitives(false)) {
        item->updateGeometry();
        item->updateAppearance();
    }
}

// --- names

QString Project::loadedFileName() const
{
    QString name = m_loadedFileName;
    name.remove(QStringLiteral(".autosave"));
    return name;
}

void Project::setLoadedFileName(const QString &name)
{
    if (name == m_loadedFileName)
        return;
    m_loadedFileName = name;
    emit loadedFileNameChanged(name);
}

void Project::setCaption(const QString &text)
{
    if (text == m_caption)
        return;
    QString base = QFileInfo(text).baseName();
    base.remove(QStringLiteral(".kbo"));
    m_caption = base;
    emit captionChanged(m_caption);
}

void Project::setInputMode(bool on)
{
    if (on == m_inputMode)
        return;
    m_inputMode = on;
    emit inputModeChanged(on);
}

int Project::uiMode() const
{
    const auto &values = m_properties.common().values;
    const auto it = values.constFind(QStringLiteral("UI_MODE"));
    return it == values.constEnd() ? 1 : it->toInt();
}

void Project::setOption(Option flag, bool on)
{
    if (flag == OutputOverlay)
        on = true;
    const quint32 before = m_options;
    m_options = on ? (m_options | flag) : (m_options & ~quint32(flag));
    if (before == m_options)
        return;
    if (flag == AlwaysOnTop)
        emit alwaysTopChanged();
    if (flag == LiveMode)
        emit liveModeChanged();
    emit storedValueChanged();
}

void Project::setOptions(quint32 options)
{
    const quint32 before = m_options;
    m_options = options | OutputOverlay;
    if (before != m_options)
        emit storedValueChanged();
}

void Project::setBackgroundImagePath(const QString &path)
{
    if (path == m_backgroundImagePath && path.isNull() == m_backgroundImagePath.isNull())
        return;
    m_backgroundImagePath = path;
    emit storedValueChanged();
}

void Project::setElementIdCounter(int next)
{
    if (next == m_elementIdCounter)
        return;
    m_elementIdCounter = next;
    emit storedValueChanged();
}

void Project::setVolume(float volume)
{
    if (volume == m_volume)
        return;
    m_volume = volume;
    emit storedValueChanged();
}

void Project::setGlobalOpacity(float opacity)
{
    if (opacity == m_globalOpacity)
        return;
    m_globalOpacity = opacity;
    emit storedValueChanged();
}

void Project::setCurrentSnapshotId(const QUuid &id)
{
    if (id == m_currentSnapshotId)
        return;
    m_currentSnapshotId = id;
    emit storedValueChanged();
}

void Project::setAdjustmentPattern(int pattern)
{
    if (pattern == m_adjustmentPattern)
        return;
    m_adjustmentPattern = pattern;
    emit adjPatternChanged();
}

// --- ProjectAccess and ElementHost

Element *Project::elementById(int id) const
{
    return m_primitives.value(id, nullptr);
}

int Project::takeNextElementId()
{
    return nextElementId();
}

int Project::nextElementId()
{
    // A file may set the counter anywhere. At the end of the range it stays
    // there and new items take the lowest id no live item holds, rather than
    // the counter wrapping to negative ids.
    if (m_elementIdCounter == std::numeric_limits<int>::max()) {
        int id = 1;
        while (m_primitives.contains(id))
            ++id;
        return id;
    }
    return m_elementIdCounter++;
}

bool Project::noMaskCache() const
{
    return m_context ? m_context->noMaskCache() : true;
}

void Project::primitiveChanged(int id)
{
    if (!m_context)
        return;
    if (m_context->canvas())
        m_context->refreshCanvas();
    m_context->doDeferredChanged(id);
    emit m_context->refreshIcons();
}

void Project::iconInvalidated()
{
    if (m_context)
        emit m_context->refreshIcons();
}

void Project::makeCanvasContextCurrent()
{
    if (m_context)
        m_context->toCanvasGLContext();
}

bool Project::closing() const
{
    return m_context && m_context->isClosing();
}
