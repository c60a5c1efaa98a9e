#include "editor/ProjectItemControl.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "control/ControlWorkQueue.h"
#include "control/OperateSystemController.h"
#include "editor/Canvas.h"
#include "control/OperatedItem.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"

#include <QMutexLocker>


namespace {

const char *const toggleHelp = "<b>%ADDR% i</b>, where i is 0 - off, 1 - on, -1 - toggle";
const char *const unitHelp = "<b>%ADDR% f</b>, from 0.0 to 1.0";
const char *const gammaHelp = "<b>%ADDR% f</b>, from 0.1 to 10.0";

const char *const elementPrefix = "/korbo/project/element";
const char *const groupPrefix = "/korbo/project/group";
const char *const sensorPrefix = "/korbo/project/sensor";
const char *const slicePrefix = "/korbo/project/slice";
const char *const snapshotAddress = "/korbo/project/snapshot";

// Corner keys in registration order; the position is the corner parameter's
// index (left top x, y; right top x, y; right bottom x, y; left bottom x, y).
const char *const cornerKeys[8] = {"topleft/x",     "topleft/y",     "topright/x",   "topright/y",
                                   "bottomright/x", "bottomright/y", "bottomleft/x", "bottomleft/y"};

// The value as a float, lowered to b when above it and raised to a when not
// above a (so NaN gives a).
float clamped(const QVariant &value, float a, float b)
{
    float v = value.toFloat();
    if (v > b)
        v = b;
    if (!(v > a))
        v = a;
    return v;
}

bool isMinusOne(const QVariant &value)
{
    return value.toInt() == -1;
}

bool inFamily(const Element *item, quint32 familyFlag)
{
    return familyFlag == 0 || (item->flags() & familyFlag) != 0;
}

// Each family's alias prefix is its main prefix without "/project".
QString aliasPrefixOf(const QString &mainPrefix)
{
    QString alias = mainPrefix;
    return alias.replace(QLatin1String("/korbo/project/"), QLatin1String("/korbo/"));
}

} // namespace

ProjectItemControl::ProjectItemControl(WorkContext *context, QObject *parent, bool ownRebuildTimer)
    : QObject(parent)
    , OperateModule(context)
{
    // What an address names follows the project at once, not only at the
    // next rebuild: a message that arrives between a change and the rebuild
    // names the item at its place now.
    if (Project *p = project())
        connect(p, &Project::projectChanged, this, &ProjectItemControl::refreshRoster);
    refreshRoster();
    if (!ownRebuildTimer)
        return;
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(RebuildDelayMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &ProjectItemControl::buildOperatedItems);
    if (Project *p = project()) {
        connect(p, &Project::projectChanged, this, [this] {
            m_rebuildTimer.start();
            setRebuildDue(true);
        });
    }
    m_rebuildTimer.start();
    setRebuildDue(true);
    setRebuildNow([this] {
        m_rebuildTimer.stop();
        buildOperatedItems();
    });
}

ProjectItemControl::~ProjectItemControl() = default;

Project *ProjectItemControl::project() const
{
    return context() ? context()->project() : nullptr;
}

// ------------------------------------------------------------------ the set

void ProjectItemControl::buildOperatedItems()
{
    // What was asked of the items and still waits is left waiting: it names
    // its item by address and runs on the item that holds the address once
    // it is its turn. Run now, it would find the numbers of the project as
    // changed (a slice number past the end names the current item).

    Project *p = project();
    const QList<MapPrimitive *> ordered = p ? p->orderedPrimitives(false) : QList<MapPrimitive *>();
    refreshRoster();
    // The OSC reader routes under the same lock: a message that arrives
    // meanwhile waits for the new set instead of finding none.
    QMutexLocker locker(OperateSystemController::mutex());
    clearOperatedItems();

    OperatedItem *snapshot =
        addOperatedItem(QLatin1String(snapshotAddress), {ControlArgKind::Integer},
                        [this](const QVariantList &args) { selectSnapshotByNumber(args); },
                        QStringLiteral("<b>%ADDR% i</b> where i snapshot number, 0 equal to 'Base' snapshot"));
    // A switch: the values asked after it belong to the snapshot it selects.
    snapshot->setRunsEachMessage(true);

    int groups = 1;
    int sensors = 1;
    int slices = 1;
    for (int i = 0; i < ordered.size(); ++i) {
        MapPrimitive *item = ordered.at(i);
        auto family = [&](const char *prefixText, int number, quint32 flag) {
            const QString prefix = QLatin1String(prefixText);
            const QString mainBase = prefix + QString::number(number);
            const QString aliasBase = aliasPrefixOf(prefix) + QString::number(number);
            addStateItems(item, mainBase, prefix, aliasBase, flag);
            if (flag == 0)
                return;
            addCornerItems(item, mainBase, prefix, aliasBase, flag);
            if (flag == Element::SliceFlag)
                addSliceItems(item, mainBase, prefix, aliasBase, flag);
        };
        family(elementPrefix, i + 1, 0);
        if (item->flags() & Element::GroupFlag)
            family(groupPrefix, groups++, Element::GroupFlag);
        if (item->flags() & Element::SensorFlag)
            family(sensorPrefix, sensors++, Element::SensorFlag);
        if (item->flags() & Element::SliceFlag)
            family(slicePrefix, slices++, Element::SliceFlag);
    }

    // The current item's lock and hide belong to the main window.

    OperateSystemController::instance()->invalidCache();
    // Messages that waited for these addresses go on.
    setRebuildDue(false);
}

void ProjectItemControl::addFamilyItems(const QString &mainBase, const QString &familyPrefix,
                                        const QString &aliasBase, const QString &displayBase, quint32 familyFlag,
                                        const KeyList &keys, const QList<ControlArgKind> &kinds)
{
    QString ignored;
    const int index = itemIndexFromAddress(mainBase + QLatin1Char('/'), familyPrefix.size(), ignored);
    for (const auto &entry : keys) {
        const QString key = QLatin1String(entry.first);
        const QString address = mainBase + key;
        // The work runs with the registered address, whichever alias the
        // sender used, on the item the address named when the message came.
        OperatedItem *item = addOperatedItem(address, kinds, Work(), QLatin1String(entry.second));
        item->setBoundWork(
            [this, familyFlag, index](const QVector<QVariant> &) { return QVariant(itemIdAt(familyFlag, index)); },
            [this, address, familyPrefix, familyFlag](const QVariant &bound, const QVariantList &args) {
                applyItemKey(address, familyPrefix, args.isEmpty() ? QVariant(0) : args.first(), familyFlag, bound);
            });
        addAlias(address, aliasBase + key);
        if (!displayBase.isEmpty())
            addDisplayAlias(address, displayBase + key);
    }
}

namespace {

QString displayBaseOf(Element *item, const QString &mainBase)
{
    return item ? mainBase + QLatin1String(" [") + item->name() + QLatin1Char(']') : QString();
}

} // namespace

void ProjectItemControl::addStateItems(Element *item, const QString &mainBase, const QString &familyPrefix,
                                       const QString &aliasBase, quint32 familyFlag)
{
    const QString display = displayBaseOf(item, mainBase);
    addFamilyItems(mainBase, familyPrefix, aliasBase, display, familyFlag,
                   {{"/lock", toggleHelp}, {"/hide", toggleHelp}, {"/hideoncanvas", toggleHelp}},
                   {ControlArgKind::Toggle});
    addFamilyItems(mainBase, familyPrefix, aliasBase, display, familyFlag, {{"/select", ""}}, {});
}

void ProjectItemControl::addCornerItems(Element *item, const QString &mainBase, const QString &familyPrefix,
                                        const QString &aliasBase, quint32 familyFlag)
{
    static const char *const help = "<b>%ADDR% f</b>, where f from 0.0 to 1.0";
    static const QByteArray keys[16] = {
        "/input/topleft/x",      "/input/topleft/y",      "/input/topright/x",      "/input/topright/y",
        "/input/bottomright/x",  "/input/bottomright/y",  "/input/bottomleft/x",    "/input/bottomleft/y",
        "/output/topleft/x",     "/output/topleft/y",     "/output/topright/x",     "/output/topright/y",
        "/output/bottomright/x", "/output/bottomright/y", "/output/bottomleft/x",   "/output/bottomleft/y",
    };
    KeyList list;
    for (const QByteArray &key : keys)
        list.append(qMakePair(key.constData(), help));
    addFamilyItems(mainBase, familyPrefix, aliasBase, displayBaseOf(item, mainBase), familyFlag, list,
                   {ControlArgKind::Double});
}

void ProjectItemControl::addSliceItems(Element *item, const QString &mainBase, const QString &familyPrefix,
                                       const QString &aliasBase, quint32 familyFlag)
{
    const KeyList list = {
        {"/quality", "<b>%ADDR% i</b>, [0;1;2]"},
        {"/input/onlyrect", "<b>%ADDR% i</b>, [0 - off, 1 - on, -1 - toggle]"},
        {"/perspective", "<b>%ADDR% i</b>, [0 - off, 1 - on]"},
        {"/opacity", unitHelp},
        {"/gamma", gammaHelp},
        {"/gammaR", gammaHelp},
        {"/gammaG", gammaHelp},
        {"/gammaB", gammaHelp},
        {"/saturation", unitHelp},
        {"/contrast", unitHelp},
        {"/bright", unitHelp},
        {"/whiteLevel", unitHelp},
        {"/blackLevel", unitHelp},
        {"/blend/gamma", gammaHelp},
        {"/blend/offset", unitHelp},
        {"/blend/power", unitHelp},
    };
    addFamilyItems(mainBase, familyPrefix, aliasBase, displayBaseOf(item, mainBase), familyFlag, list,
                   {ControlArgKind::Double});
    // Its -1 flips the switch: each message acts on the state the one
    // before it left, so none takes the place of another.
    if (OperatedItem *onlyRect = operatedItem(mainBase + QLatin1String("/input/onlyrect")))
        onlyRect->setRunsEachMessage(true);
}

// ------------------------------------------------------------ executing keys

int ProjectItemControl::itemIndexFromAddress(const QString &address, int start, QString &key)
{
    const int slash = address.indexOf(QLatin1Char('/'), start);
    if (slash < 0) {
        key.clear();
        return NoItem;
    }
    key = address.mid(slash + 1);
    const QStringRef number = address.midRef(start, slash - start);
    if (number == QLatin1String("current"))
        return CurrentItem;
    bool ok = false;
    const int n = number.toInt(&ok, 10);
    // An address names an existing position or nothing: a number that does
    // not parse, or 0, must not fall through to the current item.
    if (!ok || n < 1)
        return NoItem;
    return n - 1;
}

void ProjectItemControl::refreshRoster()
{
    Roster roster;
    if (Project *p = project()) {
        for (MapPrimitive *item : p->orderedPrimitives(false)) {
            const int id = item->id();
            roster.all.append(id);
            if (item->flags() & Element::GroupFlag)
                roster.groups.append(id);
            if (item->flags() & Element::SensorFlag)
                roster.sensors.append(id);
            if (item->flags() & Element::SliceFlag)
                roster.slices.append(id);
        }
    }
    QMutexLocker locker(OperateSystemController::mutex());
    const bool changed = roster.all != m_roster.all || roster.groups != m_roster.groups
        || roster.sensors != m_roster.sensors || roster.slices != m_roster.slices;
    m_roster = std::move(roster);
    // Messages that wait behind the work that made this change name what
    // their addresses name now.
    if (changed)
        ControlWorkQueue::namesChanged();
}

int ProjectItemControl::itemIdAt(quint32 familyFlag, int index) const
{
    const QVector<int> &ids = familyFlag == Element::GroupFlag    ? m_roster.groups
                              : familyFlag == Element::SensorFlag ? m_roster.sensors
                              : familyFlag == Element::SliceFlag  ? m_roster.slices
                                                                  : m_roster.all;
    return index >= 0 && index < ids.size() ? ids.at(index) : NoItemId;
}

void ProjectItemControl::applyItemKey(const QString &address, const QString &familyPrefix, const QVariant &value,
                                      quint32 familyFlag, const QVariant &bound)
{
    if (!bound.isValid()) {
        applyItemKey(address, familyPrefix, value, familyFlag);
        return;
    }
    Project *p = project();
    if (!p)
        return;
    QString key;
    if (itemIndexFromAddress(address, familyPrefix.size(), key) == NoItem)
        return;
    const int id = bound.toInt();
    MapPrimitive *target = id == NoItemId ? nullptr : p->primitiveById(id);
    if (!target || !inFamily(target, familyFlag)) {
        qCWarning(lcMsg).noquote() << (id == NoItemId
                                           ? QStringLiteral("%1: not run, no item held the address.").arg(address)
                                           : QStringLiteral("%1: not run, the item it named is gone.").arg(address));
        return;
    }
    applyKeyTo(address, key, value, target);
}

void ProjectItemControl::applyKeyTo(const QString &address, const QString &key, const QVariant &value,
                                    Element *target)
{
    // Every key refuses a locked item ("lock" too: these addresses never
    // unlock); the operator is told why nothing changed.
    if (target->isLocked()) {
        qCWarning(lcMsg).noquote()
            << QStringLiteral("%1: not run, \"%2\" is locked.").arg(address, target->name());
        return;
    }
    if (target->flags() & Element::SliceFlag)
        applySliceKey(key, value, target);
    else if (target->flags() & Element::MapPrimitiveFlag)
        applyPrimitiveKey(key, value, target);
    else
        applyElementKey(key, value, target);
}

void ProjectItemControl::applyItemKey(const QString &address, const QString &familyPrefix, const QVariant &value,
                                      quint32 familyFlag)
{
    Project *p = project();
    if (!p)
        return;
    QString key;
    const int index = itemIndexFromAddress(address, familyPrefix.size(), key);
    if (index == NoItem)
        return;

    Element *target = nullptr;
    if (index == CurrentItem) {
        MapPrimitive *current = p->currentPrimitive();
        if (current && inFamily(current, familyFlag))
            target = current;
    } else {
        QList<MapPrimitive *> candidates;
        for (MapPrimitive *item : p->orderedPrimitives(false)) {
            if (inFamily(item, familyFlag))
                candidates.append(item);
        }
        // A number past the end (items deleted since the last rebuild) names
        // no item; it is not applied to another one.
        if (index < candidates.size())
            target = candidates.at(index);
    }
    if (!target) {
        qCWarning(lcMsg).noquote() << QStringLiteral("%1: not run, no item holds the address.").arg(address);
        return;
    }
    applyKeyTo(address, key, value, target);
}

bool ProjectItemControl::applyElementKey(const QString &key, const QVariant &value, Element *item)
{
    if (!item || item->isLocked())
        return false;
    if (key == QLatin1String("lock")) {
        // A locked item never gets here: these addresses do not unlock.
        const bool locked = isMinusOne(value) ? !item->isLocked() : value.toBool();
        item->setLockedWithLinked(locked);
        return true;
    }
    if (key == QLatin1String("hide")) {
        const bool hidden = isMinusOne(value) ? !item->hideInRender() : value.toBool();
        if (hidden != item->hideInRender()) {
            item->setHideInRender(hidden);
            emit item->hideInRenderChange();
        }
        return true;
    }
    if (key == QLatin1String("hideoncanvas")) {
        const bool hidden = isMinusOne(value) ? !item->hideInEditor() : value.toBool();
        if (hidden != item->hideInEditor()) {
            item->setHideInEditor(hidden);
            emit item->hideInEditorChange();
        }
        return true;
    }
    if (key == QLatin1String("select")) {
        if (m_selectHandler)
            m_selectHandler(item);
        else
            selectElement(item);
        return true;
    }
    return false;
}

bool ProjectItemControl::applyPrimitiveKey(const QString &key, const QVariant &value, Element *item)
{
    auto *primitive = qobject_cast<MapPrimitive *>(item);
    if (!primitive || primitive->isLocked())
        return false;
    if (applyElementKey(key, value, item)) {
        primitive->changed(true);
        return true;
    }
    const bool input = key.startsWith(QLatin1String("input/"));
    if (!input && !key.startsWith(QLatin1String("output/")))
        return false;
    const QString corner = key.mid(input ? 6 : 7);
    for (int k = 0; k < 8; ++k) {
        if (corner != QLatin1String(cornerKeys[k]))
            continue;
        // The left-bottom corner exists on four-corner items only.
        if (k >= 6 && primitive->cornerCount() != 4)
            return true;
        const QList<Parameter *> &list =
            input ? primitive->inputCornerParameters() : primitive->outputCornerParameters();
        if (Parameter *parameter = list.value(k))
            parameter->setNormalizedValue(clamped(value, 0.0f, 1.0f));
        return true;
    }
    return false;
}

bool ProjectItemControl::applySliceKey(const QString &key, const QVariant &value, Element *item)
{
    auto *area = qobject_cast<Area *>(item);
    if (!area || area->isLocked())
        return false;
    if (applyPrimitiveKey(key, value, item))
        return true;

    if (key == QLatin1String("quality")) {
        area->applyQuality(value.toInt());
        return true;
    }
    if (key == QLatin1String("input/onlyrect")) {
        Parameter *rect = area->rectangleInputParameter();
        rect->setBoolValue(isMinusOne(value) ? !rect->toBool() : value.toBool());
        return true;
    }
    if (key == QLatin1String("perspective")) {
        // Non-zero switches the correction on (-1 included).
        area->setPerspectiveEnabled(value.toBool());
        return true;
    }

    struct UnitKey
    {
        const char *key;
        Parameter *(Area::*parameter)() const;
    };
    static const UnitKey unitKeys[] = {
        {"opacity", &Area::opacityParameter},
        {"saturation", &Area::saturationParameter},
        {"contrast", &Area::contrastParameter},
        {"bright", &Area::brightParameter},
        {"whiteLevel", &Area::whiteLevelParameter},
        {"blackLevel", &Area::blackLevelParameter},
        {"blend/offset", &Area::blendCenterOffsetParameter},
        {"blend/power", &Area::blendCurvatureParameter},
    };
    for (const UnitKey &u : unitKeys) {
        if (key == QLatin1String(u.key)) {
            (area->*u.parameter)()->setNormalizedValue(clamped(value, 0.0f, 1.0f));
            return true;
        }
    }

    // Gamma keys take the gamma itself (0.1 to 10, as their help says); the
    // value is then kept inside what the parameter allows, so a control can
    // never drive a gamma past its editor's range.
    static const UnitKey gammaKeys[] = {
        {"gamma", &Area::gammaParameter},
        {"gammaR", &Area::redGammaParameter},
        {"gammaG", &Area::greenGammaParameter},
        {"gammaB", &Area::blueGammaParameter},
        {"blend/gamma", &Area::blendGammaParameter},
    };
    for (const UnitKey &g : gammaKeys) {
        if (key != QLatin1String(g.key))
            continue;
        Parameter *parameter = (area->*g.parameter)();
        const double low = qMin(parameter->minimum().toDouble(), parameter->maximum().toDouble());
        const double high = qMax(parameter->minimum().toDouble(), parameter->maximum().toDouble());
        const double gamma = qBound(low, double(clamped(value, 0.1f, 10.0f)), high);
        parameter->setDoubleValue(gamma);
        return true;
    }
    return false;
}

// ---------------------------------------------------------- snapshot, select

void ProjectItemControl::selectSnapshotByNumber(const QVariantList &args)
{
    const int n = args.isEmpty() ? 1 : args.first().toInt();
    if (n < 0)
        return;
    if (ProjectSnapshots *snapshots = ProjectSnapshots::of(project()))
        snapshots->selectSnapshotAt(n);
}

void ProjectItemControl::selectElement(Element *item)
{
    Project *p = project();
    auto *primitive = qobject_cast<MapPrimitive *>(item);
    if (!p || !primitive)
        return;
    QList<Element *> selected;
    for (int id : p->selectedIds()) {
        if (Element *e = p->primitiveById(id))
            selected.append(e);
    }
    if (p->currentPrimitive() != primitive) {
        p->setCurrentPrimitive(primitive);
        p->selectCurrentOnly();
        emit p->currentPrimitiveChanged();
    }
    selected.append(item);
    auto *canvas = qobject_cast<Canvas *>(context()->canvas());
    if (!canvas)
        return;
    canvas->clearSelection();
    canvas->syncPointSelection(selected);
}
