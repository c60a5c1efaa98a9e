#pragma once

#include "model/SourceHost.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>

class AgentBindSource;
class AreaSource;
class Parameter;
class QDataStream;
class WorkContext;
struct AgentDescription;

// The one place where media sources come into being and live: creation by
// type id, the registry by id, the shared default source, ghosts kept for
// undo, the loading queue and the sources block of the project file
// (SourcesFactory_Block.cpp).
//
// GUI thread, except the loading list, which m_loadingMutex guards.
class SourcesFactory : public QObject, public SourceHost
{
    Q_OBJECT
public:
    using Options = QHash<QString, QVariant>;
    using Constructor =
        std::function<AreaSource *(SourceHost *host, const QString &path, const QString &id, const Options &)>;

    static constexpr int GhostTimerMs = 30000;
    static constexpr int GhostMaxHistorySteps = 6;
    static constexpr qint64 GhostMaxAgeMs = 60000;
    static constexpr int MaxBlockEntries = 1 << 20;

    explicit SourcesFactory(QObject *parent = nullptr);
    // A factory serving a hub: it becomes the context's source host, shares
    // its render lock, follows its suspend and resume, and reaches the
    // project, the canvas and the output loop through the host's hooks
    // (SourcesFactory_Context.cpp). The caller stores it in the context.
    explicit SourcesFactory(WorkContext *context, QObject *parent = nullptr);
    void attachTo(WorkContext *context);
    ~SourcesFactory() override;

    // Adds (or replaces) the constructor of a source kind.
    void registerKind(int type, Constructor constructor);
    // A kind built by a layer above this one (the QML sketch source): its
    // owner installs it once at start-up, and every factory made afterwards
    // knows it. GUI thread.
    static void installUpperKind(int type, Constructor constructor);
    bool knowsKind(int type) const { return m_kinds.contains(type); }

    AreaSource *createSource(int type, const QString &path, const QString &id, const Options &options = {});
    AreaSource *createAndLoadSource(int type, const QString &path, const QString &id,
                                    const Options &options) override;
    AreaSource *defaultSource() override;
    AreaSource *createDefaultSource();
    void registerSource(AreaSource *source) override;
    void removeSource(AreaSource *source) override;
    bool blockRegistrySignals(bool block) override { return blockSignals(block); }
    bool keepGhosts() const override { return m_keepGhosts; }
    void setKeepGhosts(bool keep) { m_keepGhosts = keep; }

    AreaSource *sourceById(const QString &id) const override { return m_registry.value(id); }
    QList<AreaSource *> sources() const { return m_sources; }
    QList<AreaSource *> sourcesOfType(int type) const;
    QList<AreaSource *> liveDecks() const;
    bool isLoading() const { return m_loading; }

    // Sources block and references.
    static quint32 sourceReference(const AreaSource *source);
    static quint32 legacyReference(const AreaSource *source);
    AreaSource *findByReference(qint32 reference) const override;
    bool isDefaultSource(const AreaSource *s) const override { return s && s == m_defaultSource; }
    AreaSource *findByPathReference(qint32 reference) const;
    // Writes the block: the sources any slice or deck holds, decks and mixers
    // after the sources they name. skipIds leaves sources (and a skipped deck's
    // items) out.
    void storeSources(QDataStream &stream, const QSet<QString> &skipIds = {}) const;
    // The set of source ids that a node's property group keeps under
    // "SKIP_SAVE_SET": u32 count, then the ids as QStrings. The reader takes
    // project bytes: a damaged set reads as empty (*ok false), so nothing is
    // left out on its word.
    static QSet<QString> readSkipSet(const QByteArray &data, bool *ok = nullptr);
    static QByteArray writeSkipSet(const QSet<QString> &ids);
    void writeSources(const QList<AreaSource *> &list, QDataStream &stream) const;
    // The sources of list that a block holds, in its order.
    QList<AreaSource *> blockOrder(const QList<AreaSource *> &list) const;
    // Reads a block. A damaged block (a broken stream, an impossible count,
    // an unknown type, a key registered with another type) is refused whole:
    // sources it made are removed, sources it restored into get their state
    // back, the stream is marked corrupt, *ok is false and the list is empty.
    QList<AreaSource *> readSources(QDataStream &stream, quint32 version, bool *ok = nullptr);
    QList<AreaSource *> restoreSources(QDataStream &stream, quint32 version, bool *ok = nullptr);
    // The sources of the block (those any slice, snapshot or deck holds, in
    // the block's order) for an undo state: i32 count, then per source i32
    // type, QString key and its own record as a QByteArray, so that a
    // reader can step over the record of a source it keeps.
    void storeHistorySources(QDataStream &stream) const;
    // Reads that record and makes the sources it describes that are not
    // registered (ghosts are, and are taken back as they are), each
    // restored from its record; registered sources are left as they are.
    // Those made are loaded once the event loop is back, if something holds
    // them by then. Returns the sources made. Counts and lengths are
    // checked against the bytes left; reading stops at the first damage,
    // keeping what was made before it.
    QList<AreaSource *> reopenSources(QDataStream &stream, quint32 version);
    void loadSources(const QList<AreaSource *> &list);
    void unloadSources();

    // Sources that wait for their media file on a network slave (their file
    // was missing at load and no replacement applied), by source id with the
    // path they wait for. Forgotten when the source goes.
    void noteWaitingSource(AreaSource *source, const QString &path);
    QHash<QString, QString> waitingSources() const { return m_waitingMedia; }

    // Agent-bind sources (SourcesFactory_Agents.cpp). Sources of type 1 bound
    // to one agent (id neither -1 nor 0), keyed by agent id, and the same in
    // registration order.
    QHash<int, AgentBindSource *> boundAgentSources() const;
    QList<AgentBindSource *> boundAgentSourcesInOrder() const;
    // An agent seen without a bound source: binds the free agent-bind source at
    // its position (agent key + position name), else makes and registers one.
    // Null when that position is held by a source bound to another agent.
    AgentBindSource *newAgent(int agentId, const AgentDescription &description);
    // The agent has gone: slices showing its source drop it.
    void removeBind(AgentBindSource *source);

signals:
    void sourcesChanged();
    // A source came into the registry (made, read from a stream, or taken
    // under a new id, which is how a source is replaced) or left it. Sent at
    // once, before the maker has set the source up: a receiver that needs
    // the source's state keeps a guarded pointer and reads it later. Not sent
    // while the factory's signals are blocked (a project being read).
    void sourceAdded(AreaSource *source);
    void sourceRemoved(AreaSource *source);
    // Sources whose parameter values changed (in the editor, from control
    // input or from the network), each once, in the order of their first
    // change since the last list. Sent when the event loop is back, so that
    // a burst of changes makes one list; changes made while the factory's
    // signals are blocked (a project being read) are not listed.
    void sourceParametersChanged(QList<AreaSource *> sources);
    void attachedChanged();
    void loadStarted();
    void loadFinished();

public slots:
    void clearOldGhosts();
    void waitSourceLoadingSlot();
    // The hub suspends and resumes the GUI around long restores.
    void suspendGui();
    void resumeGui();

private:
    // Follows the value changes of the source's parameters (again after the
    // source rebuilt its parameter list).
    void watchParameters(AreaSource *source);
    void noteParameterChange();
    void sendParameterChanges();

    WorkContext *m_context = nullptr;
    // The source of each watched parameter. Keys may outlive their parameter
    // (a destroyed() can be blocked): an entry counts only while its pointer
    // still names the parameter.
    struct WatchedParameter
    {
        QPointer<Parameter> parameter;
        QPointer<AreaSource> source;
    };
    QHash<Parameter *, WatchedParameter> m_parameterOwners;
    QList<QPointer<AreaSource>> m_changedSources;
    bool m_changesQueued = false;
    QHash<int, Constructor> m_kinds;
    QHash<QString, AreaSource *> m_registry;
    QList<AreaSource *> m_sources;
    AreaSource *m_defaultSource = nullptr;
    QTimer m_ghostTimer;
    bool m_keepGhosts = false;
    // Set while an undo state's sources are opened again: no ghost goes
    // between the test that finds it registered and the restore that
    // takes it back.
    bool m_holdGhosts = false;
    bool m_loading = false;
    bool m_destroying = false;
    QMutex m_loadingMutex;
    QList<AreaSource *> m_loadingList; // guarded by m_loadingMutex
    QHash<QString, QString> m_waitingMedia;
};
