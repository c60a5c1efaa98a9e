#pragma once

#include "app/FoldingLine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVector>

#include <limits>

class AreaSource;
class Element;
class KorboNetworkController;
class QDataStream;
class Project;
class SourcesFactory;
class WorkContext;

// Keeps the project of a network slave in step with its master.
//
// On a master it sends the whole project to each slave written for that
// slave's property group (without the sources the group's "SKIP_SAVE_SET"
// names), streams element, source and overlay changes to the slave whose
// snapshot is current (the target), forwards every operated item's value to
// all saved slaves, answers a slave's requests for the project and for the
// replacement of media files it cannot find, keeps one snapshot per saved
// slave and saves the slave list ("NETWORK_SLAVES2") with the project. On a
// slave it applies what arrives. Both roles flash their output window on
// request.
//
// The role follows the controller: networkEnabled() makes the connections of
// the master's editing signals (each unique, so repeated runs never double
// them), networkChanged() swaps them when the role changed, networkDisabled()
// drops them. What the controller delivers (commands, attached slaves) is
// connected from construction on and handled only in the role the
// controller has when it is handled. A slave shows its own mapping, the
// snapshot under its id in the body its master sends, whatever the master
// shows itself. Element ids changed on a master are gathered and sent on the
// next tick of the event timer (100 ms, repeating), each once. Sources the
// factory gains on a master are gathered the same way and go to the target
// on that tick ahead of the elements, so that a slice never arrives pointing
// at a source its slave does not have.
//
// Project bodies, element and source updates go to a node one chunked
// transfer at a time: the receiver applies each transfer as soon as it is
// complete, so one held up by a lost datagram (repeated only seconds later)
// would be applied after a newer one and take the slave back to an older
// mapping, or to a source it no longer has. While one travels, what changes
// gathers and goes in one batch once it has ended; a body asked for
// meanwhile goes first, written then. A transfer that failed has its
// elements and sources sent again with that batch.
//
// Relayed values and overlay marks (each always a chunked transfer) go to a
// node one transfer at a time too, each kind on its own, so that neither
// waits for a project body: a value held up would land after a newer value
// of the same control and leave the slave on the older one. Values changed
// meanwhile wait, the newest of each control once, in the order the controls
// first changed, and go one by one once the transfer ahead has ended; marks
// changed meanwhile go once, as they are last. A transfer that fails ends
// the wait as well (its value is not sent again: a slave that does not
// answer must not hold the values of the others), and what waits for a node
// that has left the network is dropped as the controller drops it.
//
// A slave follows its master whatever window is open on it (a menu, a
// notice, About, a settings window): the code that opened such a window
// looks again at what it holds once it closes. Only a question asked in the
// middle of an edit holds what the master sends: the code that asked still
// holds the items it was changing. Project bodies, element and source
// updates and relayed OSC values that arrive meanwhile wait, in order of
// arrival, and are applied right after the answer in their turn among the
// calls the question held (the slave's own desk's values): what came before
// such a value runs before it, what came after, after it (a relayed value
// takes the place of its control's older one only while values alone were
// held since, and a relayed toggle or command never folds; a body drops the
// element and source updates that waited before it, which it holds anyway;
// an overlong wait drops what waited and asks the master for the whole
// project once the answer is in). A body that arrives while a load runs waits at
// the head of the same line, and what arrives after it waits behind it. The
// controller acknowledges a chunked transfer once its bytes are all
// received, whether or not they were applied yet.
//
// A project saved by another node (one that holds that node's own group, as
// a slave's saved file does) opened under an id of which it holds no group
// gives this node a group of its own with nothing in it: the node never
// takes the master's name, role, port or slave list from the common group.
// It starts as a slave under its own name and OSC port and says so in the
// log and through identityNote(), which the network panel shows.
//
// Everything runs on the GUI thread; command handlers are queued from the
// controller's thread. Payloads from other machines are read with the bounded
// readers of ProjectSyncPayloads.
class ProjectSync : public QObject
{
    Q_OBJECT
public:
    static constexpr int EventIntervalMs = 100;
    static constexpr int DeferredRetryMs = 250;
    // Updates and bytes that may wait for an answer: beyond them the slave
    // drops what waits and asks for the whole project after the answer.
    static constexpr int MaxHeldUpdates = 4096;
    static constexpr qint64 MaxHeldBytes = qint64(256) << 20;

    ProjectSync(WorkContext *context, KorboNetworkController *network, QObject *parent = nullptr);
    ~ProjectSync() override;

    // Makes the sync of the running editor and connects it to the project,
    // its properties, the source factory and the controller; installs the
    // network panel's project sender. The caller owns it and sets it into
    // the context.
    static ProjectSync *createAndWire(WorkContext *context, KorboNetworkController *network,
                                      QObject *parent = nullptr);

    // Sends the project written for node to node (CMD_PROJECT).
    void sendProjectData(const QUuid &node);
    // The project body written for node's property group.
    QByteArray projectDataFor(const QUuid &node);
    // The value of an operated item to every saved slave (CMD_OSC, chunked).
    void sendOscValue(const QString &address);
    // The sources' records to node (CMD_SOURCES, chunked); the id of the
    // transfer carrying them, 0 when nothing was sent.
    uint sendSources(const QUuid &node, const QList<AreaSource *> &sources);
    // One snapshot per saved slave, named after it; the others are hidden.
    void syncSnapshotsWithSlaves();
    // The saved slaves that are connected.
    QList<QUuid> onlineSlaveIds() const;

    QUuid target() const { return m_target; }
    bool isActive() const { return m_active; }
    bool wasMaster() const { return m_wasMaster; }
    QVector<qint32> pendingIds() const { return m_pendingIds; }
    int pendingSourceCount() const { return m_pendingSources.size(); }
    const QTimer &eventTimer() const { return m_eventTimer; }
    // A project body waiting for the previous load to end.
    bool hasDeferredProject() const { return m_deferredTimer.isActive(); }
    // Updates from the master waiting for an open question to be answered
    // or for a body ahead of them.
    int heldUpdateCount() const { return m_held.size(); }
    // Updates were dropped while waiting: the project is asked for once the
    // question is answered.
    bool asksProjectAfterAnswer() const { return m_askProjectAfterAnswer; }
    // A question asked mid-edit is open in this program: what the master
    // sends waits for its answer.
    static bool questionOpen();
    // What this node did with a project that holds no group of its own but
    // another node's (empty otherwise).
    QString identityNote() const { return m_identityNote; }

signals:
    void identityNoteChanged();

public slots:
    void sendProject();
    void savingProject();
    void loadedProject();
    void slaveAttached(QUuid slaveId);

private slots:
    void sendEvents();
    void targetChanged();
    void networkChanged();
    void networkEnabled();
    void networkDisabled();
    void elementsChanged(QVector<Element *> changed);
    void sourcesChanged(QList<AreaSource *> changed);
    void projectArrived(QUuid senderId, QByteArray data);
    void elementsArrived(QUuid senderId, QByteArray data);
    void sourcesArrived(QUuid senderId, QByteArray data);
    void oscArrived(QUuid senderId, QByteArray data);
    void cursorArrived(QUuid senderId, QByteArray data);
    void sendOverlayGfx();
    void overlayGfxArrived(QUuid senderId, QByteArray data);
    void flashOutput();
    void requestMediaReplaceArrived(QUuid senderId, QByteArray data);
    void requestProjectDataArrived(QUuid senderId);
    void propertiesRestored();
    void showOwnMapping();

    void sourceAdded(AreaSource *source);
    void sourceRemoved(AreaSource *source);
    void transferFinished(uint transferId, int result);
    void projectReplaced();
    void loadRefused();
    void loadEnded();

    void startEventTimer();
    void liveModeSwitched();
    void resumeOutput();
    void retryDeferredProject();

private:
    Project *project() const;
    SourcesFactory *factory() const;
    void connectMaster(bool on);
    void connectNetworkHandlers();
    void selectLocalSnapshot();
    void requestProject();
    // Sends the gathered sources to the target; false when they went out,
    // in a transfer the elements wait for.
    bool sendPendingSources();
    // Whether a chunked transfer of a body or an update to node has not
    // ended yet.
    bool sendingTo(const QUuid &node) const;
    // Sends command to node and, for a chunked transfer, keeps it as the one
    // travelling there; its id, 0 for a single datagram or no send.
    uint sendInTurn(const QUuid &node, quint16 code, const QByteArray &payload, bool forceChunked);
    // The project written for node, sent at once.
    void sendBody(const QUuid &node, bool forceChunked);
    // What waited for the transfer to node that has just ended.
    void sendWaiting(const QUuid &node);
    // Ends a relayed value's or overlay marks' transfer and sends what
    // waited for it; false when transferId is none of theirs.
    bool relayFinished(uint transferId);
    bool acceptUpdateHead(QDataStream &in, Project *p, const char *what, quint32 minVersion, quint32 &version);

    enum class HeldKind { Project, Elements, Sources, Osc };
    struct HeldUpdate
    {
        HeldKind kind = HeldKind::Osc;
        QUuid sender;
        QByteArray data;
        // A relayed message: its address, and the question's newest held
        // call when it came (EditQuestion::lastHeldSerial).
        QString address;
        quint64 questionSerial = 0;
    };
    // In order of arrival; a relayed value takes the place of its
    // control's held value by the rule of the line.
    using HeldLine = FoldingLine<HeldUpdate, QString>;
    // True when the update must wait (it is kept); false when it is to be
    // applied now.
    bool waitsInOrder(HeldKind kind, const QUuid &sender, const QByteArray &data);
    void hold(HeldKind kind, const QUuid &sender, const QByteArray &data);
    void deferBehindLoading(const QUuid &sender, const QByteArray &data);
    void watchForAnswer();
    // Applies what waits, in order; with upTo, only what arrived up to that
    // serial.
    void applyHeld(quint64 upTo = std::numeric_limits<quint64>::max());
    void setIdentityNote(const QString &note);

    QPointer<WorkContext> m_context;
    KorboNetworkController *m_network = nullptr;
    QUuid m_target;
    QTimer m_eventTimer;
    QVector<qint32> m_pendingIds;
    // Sources made since the last tick, each once, in the order made.
    QList<QPointer<AreaSource>> m_pendingSources;
    // Per node: the chunked transfer travelling there, what it carries (sent
    // again should it fail) and whether a body waits for it to end.
    struct InFlight
    {
        uint transfer = 0;
        QVector<qint32> elementIds;
        QList<QPointer<AreaSource>> sources;
        bool bodyWaits = false;
        bool bodyForced = false;
    };
    QHash<QUuid, InFlight> m_inFlight;
    // What was gathered for the project a load that has begun would
    // replace: given back when the load is refused, dropped once it ends.
    struct SetAside
    {
        bool kept = false;
        QList<QPointer<AreaSource>> sources;
        QHash<QUuid, InFlight> flights;
    };
    SetAside m_beforeLoad;
    // Per node: the relayed value and the overlay marks travelling there
    // (0 when none) and what waits for each: the payload of the newest value
    // of each control, in the order the controls changed, and the newest
    // marks (null when none wait).
    struct Relay
    {
        uint oscTransfer = 0;
        QStringList oscOrder;
        QHash<QString, QByteArray> oscWaiting;
        uint overlayTransfer = 0;
        QByteArray overlayWaiting;
    };
    QHash<QUuid, Relay> m_relays;
    bool m_active = false;
    bool m_wasMaster = false;

    // Looks again at a project body that waits for the previous load.
    QTimer m_deferredTimer;
    bool m_outputPaused = false;
    bool m_restoringMasterBody = false;

    // Updates from the master that wait, in order of arrival (a body that
    // waits for a load at the head), and their bytes.
    HeldLine m_held;
    qint64 m_heldBytes = 0;
    // The question's count of held commands at the last update held
    // (EditQuestion::commandsHeld).
    quint64 m_commandsHeldSeen = 0;
    // Set just before a waiting update is handed to its handler, which
    // takes it back at once.
    bool m_releasingHeld = false;
    bool m_applyingHeld = false;
    // Updates were dropped while waiting: the whole project is asked for.
    bool m_askProjectAfterAnswer = false;

    QString m_identityNote;
};
