#pragma once

#include "model/ProjectSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QSet>

class MapPrimitive;
class Project;
class QDataStream;

// The snapshots of one project: named states of its items that the user
// switches between to recall other mappings of the same slices. Exactly one
// snapshot is current; its state is the live project and is written back
// into its entry when another one is selected. "Base" (null id) exists in
// every project. The visible snapshots travel in the project properties under
// "SNAPSHOTS", the current id under "CRNT_SS" (the project writes and reads
// both through its hooks).
//
// A snapshot holds one reference on the source of each slice in its state,
// so that switching back, or reviving it once hidden, finds the media still
// loaded.
//
// Made as a child of each project by install()'s construction hook. GUI thread.
class ProjectSnapshots : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 FormatVersion = 131840;

    // What the network does to the snapshots (a slave attaching, leaving
    // or renamed adds, hides or renames its snapshot) is not the operator's
    // doing: made inside this scope, it is no step of the history and no
    // edit an undo could take back. The operator's edit before it keeps its
    // own step.
    class NetworkChange
    {
    public:
        explicit NetworkChange(ProjectSnapshots *snapshots);
        ~NetworkChange();
        NetworkChange(const NetworkChange &) = delete;
        NetworkChange &operator=(const NetworkChange &) = delete;

    private:
        QPointer<ProjectSnapshots> m_snapshots;
    };

    // Attaches a snapshot service to every project made from now on.
    static void install();
    // The service attached to a project, or null.
    static ProjectSnapshots *of(const Project *project);

    explicit ProjectSnapshots(Project *project);
    ~ProjectSnapshots() override;

    // Revives a hidden snapshot by name (ignoring case and "(offline)") or by
    // id, else creates one; it becomes current. Nothing for an empty name.
    void addSnapshot(const QString &name, const QUuid &id, const QUuid &nodeId);
    void selectSnapshot(const QUuid &id);
    // The control system's selection: the visible snapshot at a 0-based
    // position in key order; out of range does nothing.
    void selectSnapshotAt(int position);
    void saveSnapshot(const QUuid &id);
    // Applies a snapshot's state to the live items. A state of a newer
    // version or a damaged state is refused whole and changes nothing.
    bool loadSnapshot(const QUuid &id);
    void deleteSnapshot(const QUuid &id);
    void hideSnapshot(const QUuid &id);
    void renameSnapshot(const QUuid &id, const QString &name);

    bool hasSnapshotNamed(const QString &name) const;
    // The ids of the sources that hidden snapshots alone hold (no item and
    // no visible snapshot shows them): kept for a revival, but no part of
    // what the project stores.
    QSet<QString> sourcesOnlyHiddenHold() const;
    ProjectSnapshotMap visibleSnapshots() const;
    const ProjectSnapshotMap &snapshots() const { return m_snapshots; }
    // The current snapshot's name; with the network on, "Base" reads "Local".
    QString currentSnapshotName() const;

    // Only "Base", current, with an empty state; references of the dropped
    // snapshots are released.
    void reset();

    // The map's stream form: u32 count, then per entry in descending key
    // order the key and the five stored fields.
    static QByteArray writeMap(const ProjectSnapshotMap &map);
    // Reads it into out (emptied first). A damaged entry empties out and
    // returns false.
    static bool readMap(const QByteArray &data, ProjectSnapshotMap &out);

    // The snapshots as one undo state holds them (written behind the items
    // of the project's history-mode body): the current id and every
    // snapshot (hidden ones too) with its stored state.
    void storeHistory(QDataStream &out) const;
    // Makes the snapshots what storeHistory wrote: the current id, and each
    // snapshot's name and state; snapshots made since are dropped, deleted
    // ones come back. A network node's snapshot is the network's: it is
    // never dropped, brought back, hidden, shown or renamed here; only the
    // state of one that is shown follows the record. When the record's
    // current snapshot is a node's that is gone or hidden now, "Base"
    // becomes current with its recorded state, as a hide would leave it.
    // A record that is not whole changes nothing and returns false.
    bool restoreHistory(QDataStream &in);

private:
    QUuid currentId() const;
    void setCurrentId(const QUuid &id);
    void releaseSources(ProjectSnapshot &snapshot);
    // One reference on the source of each slice among items.
    void holdSources(ProjectSnapshot &snapshot, const QList<MapPrimitive *> &items);
    // The same for the slices the snapshot's state holds, read into
    // throw-away items.
    void holdSourcesOfState(ProjectSnapshot &snapshot);
    // A change of the snapshots by the operator is a step of the history of
    // its own: the edit before it is stored first, the change after it.
    void beginStep();
    void endStep();
    void releaseAll();
    void restoreFromProperties(const QByteArray &data, bool present);
    void emitSnapshotChanged();

    Project *m_project = nullptr;
    ProjectSnapshotMap m_snapshots;
    int m_networkChanges = 0;      // open NetworkChange scopes
    bool m_networkChanged = false; // the open scopes changed the snapshots
};
