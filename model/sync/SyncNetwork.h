#pragma once

#include <QByteArray>
#include <QObject>
#include <QUuid>

#include <functional>

// What playback sync needs of the network controller, which lives in a layer
// above: its state (enabled, this machine's master role, the master a slave
// is attached to), sending a sync payload to every attached slave as command
// 16, and the command-16 payloads that arrive. The network controller installs
// the link when it starts and calls deliverPacket for each received command
// 16; without a link the network counts as off and nothing is sent.
//
// Threads: the link and the state are read in the GUI thread; deliverPacket
// and notifyNetworkChanged may be called from the network thread (receivers
// connect queued).
class SyncNetwork : public QObject
{
    Q_OBJECT
public:
    struct Link
    {
        std::function<bool()> enabled;
        // Role bit 1 of this machine's announce flags.
        std::function<bool()> isMaster;
        // The id of the master a slave is attached to (null when none).
        std::function<QUuid()> attachedMasterId;
        // Command 16 to every attached slave; acknowledged: through the
        // chunked transfer with acknowledgements.
        std::function<void(const QByteArray &payload, bool acknowledged)> sendToSlaves;
    };

    static SyncNetwork *instance();

    // Installs (or, with an empty link, removes) the controller's link and
    // announces the change.
    void install(const Link &link);
    void uninstall() { install(Link()); }

    bool isEnabled() const;
    bool isMaster() const;
    QUuid attachedMasterId() const;
    // False when no link can send.
    bool sendToSlaves(const QByteArray &payload, bool acknowledged);

    // Called by the network controller.
    void deliverPacket(const QUuid &senderId, const QByteArray &data) { emit packetReceived(senderId, data); }
    void notifyNetworkChanged() { emit networkChanged(); }

signals:
    void networkChanged();
    void packetReceived(QUuid senderId, QByteArray data);

private:
    SyncNetwork() = default;
    Link m_link;
};
