#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

class QDataStream;
struct ProjectSnapshot;

// One group of project properties: what belongs to one target id. The group of
// the null id is the common group of the project; a group under a node's id
// holds what the network master keeps for that node.
struct PropertyGroup
{
    QUuid id;
    QHash<QString, QByteArray> datas; // opaque blobs, each in its owner's format
    QHash<QString, QVariant> values;  // plain values

    bool operator==(const PropertyGroup &other) const
    {
        return id == other.id && datas == other.datas && values == other.values;
    }
    bool operator!=(const PropertyGroup &other) const { return !(*this == other); }
};

using PropertyGroupTable = QHash<QUuid, PropertyGroup>;

// The key/value properties that travel inside a project file but belong to no
// single item (volume, opacity, snapshots, destinations, key and MIDI maps,
// network role ...). Each owner writes and reads its own keys; this class only
// keeps them and stores them as the last block of the project body.
//
// The common group (null id) always exists: after construction, reset() and
// every restore(). Owners write into common() or group(id) directly; nothing
// is announced when they do. The plain writers (setValue, setData ...)
// announce what they change.
//
// One group is current: the plain readers and writers (data, value,
// boolValue, setValue ...) work on it. It is the common group after
// construction, reset(), setGroups() and every restore(), so a project that
// nobody switches writes and reads exactly what it did before; a network
// slave makes its own node's group current once its project has arrived, so
// that what the master keeps for that node (its name, its media
// replacements, its snapshots) is what the slave reads. A key the node's
// group does not hold is read from the common group, where the master keeps
// the project's own settings (its outputs, key maps, playback defaults),
// except the keys that describe one machine (isNodeOwnKey): a node never
// takes the master's name, role, ports, slave list, media replacements,
// snapshots or window placement for its own.
//
// Stored block (format 0x20300 on): a StoreBlock whose body is u32 N, then N x
// (QUuid key, QUuid id, values as u32 count + (QString, QVariant) pairs, datas
// as u32 count + (QString, QByteArray) pairs). Groups and entries are written
// in the reverse of key order (as Qt writes a QMap), so the bytes depend only
// on what the properties hold, never on the history of edits or the
// process's hash seed: a saved project loads and saves again, in this process
// or another, to the same bytes. Readers take entries in any order.
// Older files hold an unframed QHash<QString, QByteArray>, converted on
// restore.
//
// GUI thread only.
class ProjectProperties : public QObject
{
    Q_OBJECT

public:
    // First format version whose properties block is framed and grouped.
    static constexpr quint32 GroupedVersion = 0x20300;

    explicit ProjectProperties(QObject *parent = nullptr);
    ~ProjectProperties() override;

    // Empties every group; leaves an empty common group.
    void reset();

    // The common group (null id), which always exists.
    PropertyGroup &common();
    const PropertyGroup &common() const;

    // The group of the id, inserted empty when there is none.
    PropertyGroup &group(const QUuid &id);
    // The group of the id, or null; never inserts.
    PropertyGroup *findGroup(const QUuid &id);
    const PropertyGroup *findGroup(const QUuid &id) const;

    const PropertyGroupTable &groups() const { return m_groups; }
    // Replaces the whole table (a caller's backup put back after a refused
    // load); a common group is inserted when the table has none. The common
    // group becomes current.
    void setGroups(const PropertyGroupTable &groups);

    // The current group (see above). setCurrentGroup inserts the group of
    // the id when it is missing; the null id names the common group.
    QUuid currentGroupId() const { return m_currentId; }
    void setCurrentGroup(const QUuid &id);
    PropertyGroup &currentGroup();
    const PropertyGroup &currentGroup() const;

    // Stores a snapshot map in its stream form (ProjectSnapshots::writeMap)
    // under the key in the current group's datas, replacing an older entry.
    void setSnapshotsData(const QString &key, const QMap<QUuid, ProjectSnapshot> &snapshots);

    // Readers of the current group, falling back to the common group for a
    // key that group does not hold (see above).
    QByteArray data(const QString &key) const; // empty when absent
    QVariant value(const QString &key) const;  // invalid when absent
    bool containsValue(const QString &key) const;
    bool containsData(const QString &key) const;
    int intValue(const QString &key, int defaultValue = 0) const;
    bool boolValue(const QString &key, bool defaultValue = false) const;
    QString stringValue(const QString &key, const QString &defaultValue = QString()) const;

    // Writers of the current group (the same as writing into currentGroup()),
    // announcing a changed entry with changed().
    void setValue(const QString &key, const QVariant &value);
    void setData(const QString &key, const QByteArray &data);

    // Keys that belong to one machine and are never read from the common
    // group on its behalf.
    static bool isNodeOwnKey(const QString &key);

    // Readers of other groups. groupData inserts the group when it is missing;
    // the others do not.
    QByteArray groupData(const QUuid &id, const QString &key);
    bool groupBoolValue(const QUuid &id, const QString &key, bool defaultValue = false) const;
    QUuid groupUuidValue(const QUuid &id, const QString &key, const QUuid &defaultValue = QUuid()) const;

    // Writes the properties block onto the project stream.
    void store(QDataStream &out) const;
    // Reads the block of a project body of that format version, logs the
    // dump and emits afterRestore(). Returns false when the block was damaged
    // (its table is then dropped: only an empty common group remains) or the
    // stream failed; the caller decides whether that refuses the file.
    bool restore(QDataStream &in, quint32 version);

    // The bytes of the block's body for this table (what store() frames).
    static QByteArray encodeTable(const PropertyGroupTable &groups);
    // Reads a table from a block body; false (and an empty table) when the
    // body is damaged or holds a value of a kind that is not accepted.
    static bool decodeTable(const QByteArray &body, PropertyGroupTable &groups);

signals:
    void afterRestore();
    // setValue, setData or setSnapshotsData changed an entry (what owners
    // write into the groups directly is not announced).
    void changed();

private:
    bool restoreGrouped(QDataStream &in, quint32 version);
    bool restoreFlat(QDataStream &in);
    void ensureCommon();
    void logDump() const;
    // The group a plain reader takes the key from.
    const PropertyGroup *valueHolder(const QString &key) const;
    const PropertyGroup *dataHolder(const QString &key) const;

    PropertyGroupTable m_groups;
    QUuid m_currentId; // null: the common group
};
