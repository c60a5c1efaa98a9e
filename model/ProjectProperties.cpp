/*
 * Holds a project's properties as a table of groups keyed by id, each with one map of variants and
 * one of byte arrays, and streams that table. The null id is the common group, which a reset,
 * replacement or restore puts back. Writes go to the current group; reads look there first and
 * fall back to the common group, except for keys that belong to one node. Restoring picks the
 * grouped or the flat reader by version, then makes the common group current and emits
 * afterRestore, even when the read failed.
 */
#include "model/ProjectProperties.h"

#include "app/LogCategory.h"
#include "model/ProjectSnapshots.h"
#include "model/RecordIO.h"
#include "model/StoreBlock.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace {

// Smallest stream forms, used to refuse a count before anything is read for it.
constexpr qint64 MinStringBytes = 4;           // null QString: its length word
constexpr qint64 MinByteArrayBytes = 4;        // null QByteArray
constexpr qint64 MinVariantBytes = 4 + 1;      // type word and null flag
// The table key and the group's own id, 16 bytes each, then the two entry counts: 40 bytes for a
// group with no entries.
constexpr qint64 MinGroupBytes = 16 + 16 + 4 + 4;

// Set by readVariant when it met a value of a kind no owner stores: the table
// holding it is dropped, but the block around it was whole (unlike a cut or
// damaged table, which refuses the body). Per thread, reset by each decode.
thread_local bool t_unacceptedKind = false;

void setupBodyStream(QDataStream &stream)
{
    // The encoder and the decoders share these settings; changing one of them makes stored tables
    // unreadable.
    stream.setVersion(QDataStream::Qt_5_9);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

qint64 remaining(const QDataStream &in)
{
    const QIODevice *dev = in.device();
    // A stream without a device counts as empty, so countFits() refuses a count above 0.
    return dev ? dev->bytesAvailable() : 0;
}

// Refuses a count that the rest of the stream cannot hold.
bool countFits(QDataStream &in, quint32 count, qint64 minEntryBytes)
{
    // Multiplied in 64 bits, so a large 32-bit count cannot wrap around. With 90 bytes left and
    // entries of at least 9 bytes, a count of 10 passes (90) and 11 is refused (99).
    if (qint64(count) * minEntryBytes > remaining(in)) {
        in.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

// Groups and their entries are written in RecordIO::storeOrder (the reverse
// of key order): the bytes follow what the properties hold, never the
// process's hash seed or the history of the edits.
void writeTable(QDataStream &out, const PropertyGroupTable &groups)
{
    out << quint32(groups.size());
    for (const QUuid &key : RecordIO::storeOrder(groups)) {
        // The keys come from this same table, so find() cannot miss and its result needs no check.
        const PropertyGroup &group = *groups.find(key);
        out << key << group.id;
        out << quint32(group.values.size());
        for (const QString &name : RecordIO::storeOrder(group.values)) {
            out << name;
            RecordIO::writeVariant(out, *group.values.find(name));
        }
        out << quint32(group.datas.size());
        for (const QString &name : RecordIO::storeOrder(group.datas))
            out << name << *group.datas.find(name);
    }
}

// Reads one group in the order writeTable() wrote it: key, id, values, datas. On false the group
// may be partly filled; decodeTable() then drops the whole table.
bool readGroup(QDataStream &in, QUuid &key, PropertyGroup &group)
{
    in >> key >> group.id;
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || !countFits(in, count, MinStringBytes + MinVariantBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        QVariant value;
        bool unacceptedKind = false;
        if (!RecordIO::readString(in, name) || !RecordIO::readVariant(in, value, &unacceptedKind)) {
            t_unacceptedKind = t_unacceptedKind || unacceptedKind;
            return false;
        }
        // The first of two equal names wins. The second is still read, to keep the stream in step,
        // and then dropped.
        if (!group.values.contains(name))
            group.values.insert(name, value);
    }
    in >> count;
    if (in.status() != QDataStream::Ok || !countFits(in, count, MinStringBytes + MinByteArrayBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        QByteArray data;
        in >> name >> data;
        if (in.status() != QDataStream::Ok)
            return false;
        if (!group.datas.contains(name))
            group.datas.insert(name, data);
    }
    return true;
}

QString keyList(QStringList keys)
{
    // Hash keys come in no fixed order; sorted, two dumps can be compared.
    keys.sort();
    return QLatin1Char('(') + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

ProjectProperties::ProjectProperties(QObject *parent)
    : QObject(parent)
{
    ensureCommon();
}

ProjectProperties::~ProjectProperties() = default;

// Back to the state after construction: one empty common group, which is also the current one. No
// signal is emitted.
void ProjectProperties::reset()
{
    m_groups.clear();
    m_currentId = QUuid();
    ensureCommon();
}

void ProjectProperties::ensureCommon()
{
    if (!m_groups.contains(QUuid()))
        m_groups.insert(QUuid(), PropertyGroup());
}

PropertyGroup &ProjectProperties::common()
{
    // Inserts an empty group when the entry is missing; the const form cannot, and needs it to be
    // there.
    return m_groups[QUuid()];
}

const PropertyGroup &ProjectProperties::common() const
{
    // The common group exists from construction on; every path that empties
    // the table inserts it again.
    return *m_groups.find(QUuid());
}

// Finds the group or makes it. A fresh group gets the id that is its key, so the two agree.
PropertyGroup &ProjectProperties::group(const QUuid &id)
{
    auto it = m_groups.find(id);
    if (it == m_groups.end()) {
        PropertyGroup fresh;
        fresh.id = id;
        it = m_groups.insert(id, fresh);
    }
    return *it;
}

// Looks without inserting, unlike group(). The pointer leads into the table and does not survive a
// reset or a replacement of the groups.
PropertyGroup *ProjectProperties::findGroup(const QUuid &id)
{
    auto it = m_groups.find(id);
    return it == m_groups.end() ? nullptr : &*it;
}

const PropertyGroup *ProjectProperties::findGroup(const QUuid &id) const
{
    auto it = m_groups.find(id);
    return it == m_groups.end() ? nullptr : &*it;
}

void ProjectProperties::setGroups(const PropertyGroupTable &groups)
{
    m_groups = groups;
    // The old id may have no group in the new table, so the common group becomes current.
    m_currentId = QUuid();
    ensureCommon();
}

void ProjectProperties::setCurrentGroup(const QUuid &id)
{
    // Makes a group for a new id right away; otherwise the const currentGroup() would not find it
    // and would answer from the common group.
    group(id);
    m_currentId = id;
}

PropertyGroup &ProjectProperties::currentGroup()
{
    // group() inserts: the current group is there even if a caller emptied
    // the table behind it.
    return m_currentId.isNull() ? common() : group(m_currentId);
}

const PropertyGroup &ProjectProperties::currentGroup() const
{
    // A const method cannot insert, so an id whose group is gone reads as the common group.
    const PropertyGroup *found = findGroup(m_currentId);
    return found ? *found : common();
}

void ProjectProperties::setSnapshotsData(const QString &key, const ProjectSnapshotMap &snapshots)
{
    setData(key, ProjectSnapshots::writeMap(snapshots));
}

bool ProjectProperties::isNodeOwnKey(const QString &key)
{
    // What one machine is and where its windows sit: never taken from the
    // master's common group by a node working with its own group.
    static const QSet<QString> own{
        QStringLiteral("NETWORK_NAME"),   QStringLiteral("NETWORK_MASTER"), QStringLiteral("AUTO_SEND_WOL"),
        QStringLiteral("OSCINPUTPORT"),   QStringLiteral("NETWORK_SLAVES"), QStringLiteral("NETWORK_SLAVES2"),
        QStringLiteral("MEDIASREPLACE"),  QStringLiteral("RESSLV"),         QStringLiteral("SNAPSHOTS"),
        QStringLiteral("CRNT_SS"),        QStringLiteral("DISP"),           QStringLiteral("MDISP"),
    };
    return own.contains(key);
}

// Chooses the group a value is read from; the result is never null. With a non-null current group
// that lacks both keys, "GVOL" is looked up in the common group, while "DISP" is a node's own key
// and stays with the current group, so the caller finds nothing there.
const PropertyGroup *ProjectProperties::valueHolder(const QString &key) const
{
    const PropertyGroup &current = currentGroup();
    if (current.values.contains(key) || m_currentId.isNull() || isNodeOwnKey(key))
        return &current;
    return &common();
}

// The same rule for the byte arrays. The two maps are searched apart: a key present only among the
// values does not count here.
const PropertyGroup *ProjectProperties::dataHolder(const QString &key) const
{
    const PropertyGroup &current = currentGroup();
    if (current.datas.contains(key) || m_currentId.isNull() || isNodeOwnKey(key))
        return &current;
    return &common();
}

QByteArray ProjectProperties::data(const QString &key) const
{
    // An absent key gives an empty array, just as a stored empty one does; containsData() tells
    // them apart.
    return dataHolder(key)->datas.value(key);
}

QVariant ProjectProperties::value(const QString &key) const
{
    return valueHolder(key)->values.value(key);
}

bool ProjectProperties::containsValue(const QString &key) const
{
    return valueHolder(key)->values.contains(key);
}

bool ProjectProperties::containsData(const QString &key) const
{
    return dataHolder(key)->datas.contains(key);
}

int ProjectProperties::intValue(const QString &key, int defaultValue) const
{
    const auto &values = valueHolder(key)->values;
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return defaultValue;
    return it->toInt(); // 0 when the value is no number
}

bool ProjectProperties::boolValue(const QString &key, bool defaultValue) const
{
    const auto &values = valueHolder(key)->values;
    const auto it = values.constFind(key);
    // The default stands in for a missing key only; a stored value that converts to false gives
    // false even when the default is true.
    return it == values.constEnd() ? defaultValue : it->toBool();
}

QString ProjectProperties::stringValue(const QString &key, const QString &defaultValue) const
{
    const auto &values = valueHolder(key)->values;
    const auto it = values.constFind(key);
    return it == values.constEnd() ? defaultValue : it->toString();
}

// Writes to the current group even if the value read so far came from the common one. From then on
// the group's own entry hides the common one, which keeps its value.
void ProjectProperties::setValue(const QString &key, const QVariant &value)
{
    QHash<QString, QVariant> &values = currentGroup().values;
    const auto it = values.constFind(key);
    // The type is compared as well, because QVariant can call values of different types equal,
    // such as int 1 and double 1.0. Writing the same value again emits no changed().
    if (it != values.constEnd() && *it == value && it->userType() == value.userType())
        return;
    values.insert(key, value);
    emit changed();
}

void ProjectProperties::setData(const QString &key, const QByteArray &data)
{
    QHash<QString, QByteArray> &datas = currentGroup().datas;
    const auto it = datas.constFind(key);
    // A null and an empty QByteArray compare equal, so putting one over the other changes nothing
    // and emits nothing.
    if (it != datas.constEnd() && *it == data)
        return;
    datas.insert(key, data);
    emit changed();
}

// Not const, unlike the two readers below: asking for an unknown id adds an empty group, which the
// next store() writes out.
QByteArray ProjectProperties::groupData(const QUuid &id, const QString &key)
{
    return group(id).datas.value(key);
}

// Looks in the named group alone, with no fallback to the common one; an unknown id or key gives
// the default.
bool ProjectProperties::groupBoolValue(const QUuid &id, const QString &key, bool defaultValue) const
{
    const PropertyGroup *found = findGroup(id);
    if (!found || !found->values.contains(key))
        return defaultValue;
    return found->values.value(key).toBool();
}

QUuid ProjectProperties::groupUuidValue(const QUuid &id, const QString &key, const QUuid &defaultValue) const
{
    const PropertyGroup *found = findGroup(id);
    if (!found || !found->values.contains(key))
        return defaultValue;
    return found->values.value(key).toUuid();
}

void ProjectProperties::store(QDataStream &out) const
{
    StoreBlock block(out, StoreBlock::Write);
    StoreBlock::writeMarker(out);
    writeTable(block, m_groups);
}

QByteArray ProjectProperties::encodeTable(const PropertyGroupTable &groups)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    setupBodyStream(out);
    writeTable(out, groups);
    return body;
}

// All or nothing: a failure in one group empties the whole result. An empty body fails too, as it
// has no count to read; a table without groups is four zero bytes.
bool ProjectProperties::decodeTable(const QByteArray &body, PropertyGroupTable &groups)
{
    groups.clear();
    QDataStream in(body);
    setupBodyStream(in);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || !countFits(in, count, MinGroupBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QUuid key;
        PropertyGroup group;
        if (!readGroup(in, key, group)) {
            groups.clear();
            return false;
        }
        if (!groups.contains(key))
            groups.insert(key, group);
    }
    return true;
}

bool ProjectProperties::restore(QDataStream &in, quint32 version)
{
    const bool ok = version >= GroupedVersion ? restoreGrouped(in, version) : restoreFlat(in);
    m_currentId = QUuid();
    // A refused block leaves the table empty, and even a sound one may lack the common group.
    ensureCommon();
    logDump();
    emit afterRestore();
    return ok;
}

bool ProjectProperties::restoreGrouped(QDataStream &in, quint32 version)
{
    Q_UNUSED(version)
    bool wrongId = false;
    const QByteArray body = StoreBlock::readStoreBlock(in, StoreBlock::DefaultId, wrongId);
    PropertyGroupTable table;
    // decodeTable() does not clear the flag itself. One left over from an earlier decode would
    // make a damaged table pass for a whole one below.
    t_unacceptedKind = false;
    const bool ok = decodeTable(body, table);
    // Taken even after a failure, when it is empty, so that the previous project's properties do
    // not stay on.
    m_groups = table;
    if (!ok && t_unacceptedKind) {
        // The whole block was read; only its content is of no use here.
        qCWarning(lcMsg, "Project properties hold a value of a kind that is not stored; the properties are dropped");
        // Success as far as the stream goes: the caller can read on behind the block, just without
        // the properties.
        return in.status() == QDataStream::Ok;
    }
    if (!ok)
        qCWarning(lcMsg, "Project properties block is damaged; the properties are dropped");
    return ok && in.status() == QDataStream::Ok;
}

bool ProjectProperties::restoreFlat(QDataStream &in)
{
    reset();

    // Files before the grouped block hold one flat map, not framed.
    QHash<QString, QByteArray> old;
    quint32 count = 0;
    in >> count;
    if (in.status() == QDataStream::Ok && countFits(in, count, MinStringBytes + MinByteArrayBytes)) {
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            QByteArray bytes;
            in >> key >> bytes;
            if (in.status() != QDataStream::Ok)
                break;
            if (!old.contains(key))
                old.insert(key, bytes);
        }
    }
    // A count that does not fit and a break in the loop both leave their error in the status, so a
    // half-read map ends here and nothing of it is taken over.
    if (in.status() != QDataStream::Ok) {
        qCWarning(lcMsg, "Project properties of the older format are damaged; the properties are dropped");
        return false;
    }

    // Only the keys named below move on, all into the common group; the other old entries are left
    // behind.
    PropertyGroup &target = common();
    const auto ptys = old.constFind(QStringLiteral("PTYS"));
    if (ptys != old.constEnd()) {
        // This entry is a map serialised inside a byte array, so it needs a stream of its own.
        // Damage in it costs the two values only: the outer map was read whole, and the result
        // stays true.
        QDataStream inner(*ptys);
        setupBodyStream(inner);
        QVariantHash map;
        if (RecordIO::readVariantHash(inner, map)) {
            for (const char *key : { "GVOL", "GOPCTY" }) {
                const QString name = QLatin1String(key);
                if (map.contains(name))
                    target.values.insert(name, map.value(name));
            }
        } else {
            qCWarning(lcMsg, "Project properties: the old \"PTYS\" map is damaged and left out");
        }
    }
    for (const char *key : { "DISP", "MDISP", "SLAVEDST", "PIXMAP_CONF" }) {
        const QString name = QLatin1String(key);
        if (old.contains(name))
            target.datas.insert(name, old.value(name));
    }
    // These were raw bytes in the old map; they arrive as byte-array values
    // and convert the way any variant does.
    for (const char *key : { "CURDST", "PIXMAP_VISIBLE", "PIXMAP_FPS_LIMIT" }) {
        const QString name = QLatin1String(key);
        if (old.contains(name))
            target.values.insert(name, QVariant(old.value(name)));
    }
    return true;
}

void ProjectProperties::logDump() const
{
    QList<QUuid> keys = m_groups.keys();
    std::sort(keys.begin(), keys.end());
    qCDebug(lcMsg).noquote() << QStringLiteral("Project properties dump (groups %1)").arg(m_groups.size());
    for (const QUuid &key : qAsConst(keys)) {
        // In a const method this lookup does not insert, so dumping leaves the table as it is.
        const PropertyGroup &group = m_groups[key];
        qCDebug(lcMsg).noquote() << QStringLiteral("  group: ") + key.toString();
        qCDebug(lcMsg).noquote() << QStringLiteral("     datas: ") + keyList(group.datas.keys());
        qCDebug(lcMsg).noquote() << QStringLiteral("     values: ") + keyList(group.values.keys());
    }
}
