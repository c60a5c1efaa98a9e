#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>

class AreaSource;
class Project;
class QDataStream;

// Services that the project uses but does not own: the sources block of its
// file (the source factory, a layer above the model), the undo history, the
// snapshots, the autosave file and the network controller. Each is installed
// by the class that provides it; an empty hook means the service is absent
// and the project does without (no sources block is read or written as
// empty, no history is kept, "Base" is the only snapshot, no autosave).
//
// GUI thread only, like the project.
struct ProjectHooks
{
    // --- sources block (installed by the source factory's side)
    // Writes the sources block of a full body.
    std::function<void(QDataStream &stream)> storeSources;
    // Reads a sources block of that format version. *ok false means the
    // block was refused whole (and changed nothing); the list holds the
    // sources still to be loaded.
    std::function<QList<AreaSource *>(QDataStream &stream, quint32 version, bool *ok)> restoreSources;
    // Undoes a read that succeeded when the file around it is refused later:
    // sources the read made go, sources it restored into get their records
    // back. Called with no slice holding a new source any more.
    std::function<void()> rollbackSources;
    // Forgets what rollbackSources would undo (the file was taken).
    std::function<void()> commitSources;
    std::function<void(const QList<AreaSource *> &list)> loadSources;
    std::function<bool(bool block)> blockSourceSignals;
    std::function<void(bool keep)> setKeepGhosts;
    std::function<void()> clearOldGhosts;
    // The sources an undo state may have to open again, as they are now:
    // their kind, key and own record each (written at the end of every
    // history state; a restore never reads them back into a live source).
    std::function<void(QDataStream &stream)> storeHistorySources;
    // Makes the sources of such a record that are not registered (their
    // last holder let them go since), as a load makes them, to be loaded
    // once the restore is done; returns those made. A damaged record makes
    // no more.
    std::function<QList<AreaSource *>(QDataStream &stream, quint32 version)> reopenHistorySources;

    // --- undo history
    // Offers a history-mode body; true when the history recorded a new state.
    std::function<bool(const QByteArray &state)> pushHistoryState;
    std::function<QByteArray()> undoState;
    std::function<QByteArray()> redoState;
    std::function<void()> clearHistory;
    // A state is being read into the project: the history takes none meanwhile.
    std::function<void(bool restoring)> setHistoryRestoring;
    // The project as its store writes it right after an undo or redo.
    std::function<void(const QByteArray &state)> setRestoredHistoryState;
    // The next gesture or command begins (see HistoryStack::markBoundary).
    std::function<void()> markHistoryBoundary;
    // Stores the state waiting in the history's fold at once (the history
    // then tells the project as its timer does); true when it became a new item.
    std::function<bool()> storePendingHistoryState;
    // Two states the history counts as the same (a switch or counter that
    // no step restores differs at most).
    std::function<bool(const QByteArray &a, const QByteArray &b)> sameHistoryState;
    // A change that is no edit turned the first state into the second;
    // true when the history took it as the state it stands at (see
    // HistoryStack::adoptChange).
    std::function<bool(const QByteArray &before, const QByteArray &after)> adoptHistoryChange;

    // --- snapshots
    // The visible snapshots in their stream form ("SNAPSHOTS").
    std::function<QByteArray()> snapshotsData;
    // present false: the properties held no "SNAPSHOTS" entry ("Base" is
    // added); an empty present entry leaves the map as it is.
    std::function<void(const QByteArray &data, bool present)> restoreSnapshots;
    // Only "Base" (null id, null node), current.
    std::function<void()> resetSnapshots;

    // --- autosave file
    std::function<void()> refreshAutosaveFileName;
    // The backup the user chose to open instead of file, or empty.
    std::function<QString(const QString &file)> checkAutosaveForFile;
    // A new history state was recorded: rewrite the autosave file.
    std::function<void()> writeAutosave;
    // The project goes: remove its autosave file.
    std::function<void()> removeAutosave;

    // --- network controller
    std::function<void(const QString &name)> setNodeName;
    std::function<void(bool master)> setNetworkMaster;
    std::function<void(bool enabled)> setNetworkEnabled;
    // node name, project id, mode (1 master, 2 slave), OSC input port
    std::function<void(const QString &name, const QUuid &projectId, int mode, int oscPort)> setNetworkIdentity;
    std::function<void(bool on)> setAutoSendWol;
    std::function<int()> oscInputPort;
};
