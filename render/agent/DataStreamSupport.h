#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedMemory>
#include <QString>

#include <memory>

class SyncSupport;
class SenderThread;
class RecieverThread;

// The shared-memory channel between the program (writer) and the host plug-in
// (reader): the 1 MiB data window "<channel>_DATA" plus the two sync segments.
// The same class serves both sides; startSending or startReceiving picks one.
// Segment names are built from AgentKey::segmentSafe of the channel name.
class DataStreamSupport : public QObject
{
    Q_OBJECT
public:
    explicit DataStreamSupport(const QString &channelName, QObject *parent = nullptr);
    ~DataStreamSupport() override;

    QString channelName() const { return m_channelName; }
    bool isWindowAttached() const { return m_dataWindow.isAttached(); }

    void startSending();
    void startReceiving();

    // Writer: hands a payload to the sender without waiting. False when no
    // sender runs or it is busy with an earlier message (the payload is dropped).
    bool send(const QByteArray &payload);
    // Waits for the sender to finish its message, for at most 2000 ms.
    bool waitSenderIdle();

    SyncSupport *syncSupport() const { return m_sync.get(); }

signals:
    void recievedData(const QByteArray &data);
    void readFailed();

private:
    QString m_channelName;
    std::unique_ptr<SyncSupport> m_sync;
    QSharedMemory m_dataWindow;
    std::unique_ptr<SenderThread> m_sender;
    std::unique_ptr<RecieverThread> m_receiver;
};
