/*
 * Runs one end of a message channel over two shared-memory segments, one for synchronisation and
 * one for data. startSending or startReceiving builds the worker thread on the shared m_sync and
 * m_dataWindow and then joins the channel as writer or reader. Payloads go out through send and
 * come in as recievedData.
 */
#include "render/agent/DataStreamSupport.h"

#include "app/LogCategory.h"
#include "render/agent/AgentKey.h"
#include "render/agent/DataChunkHeader.h"
#include "render/agent/RecieverThread.h"
#include "render/agent/SenderThread.h"
#include "render/agent/SyncSupport.h"

#include <cstring>

DataStreamSupport::DataStreamSupport(const QString &channelName, QObject *parent)
    : QObject(parent)
    , m_channelName(channelName)
{
    qCDebug(lcMsg) << "DataStreamSupport creating...";
    const QString safe = AgentKey::segmentSafe(channelName);
    m_sync = std::make_unique<SyncSupport>(safe + QStringLiteral("_SYNC"), this);
    m_dataWindow.setKey(safe + QStringLiteral("_DATA"));
    // Attaching comes first so that the second end joins the existing window; only the end that
    // creates it zeroes it, so joining does not wipe a message already there.
    if (!m_dataWindow.attach(QSharedMemory::ReadWrite)) {
        if (m_dataWindow.create(AgentChannel::dataWindowSize, QSharedMemory::ReadWrite))
            std::memset(m_dataWindow.data(), 0, AgentChannel::dataWindowSize);
        else
            qCWarning(lcMsg) << "DataStreamSupport dataWindow->create is failed:"
                             << m_dataWindow.errorString();
    }
}

DataStreamSupport::~DataStreamSupport()
{
    // The workers hold raw pointers to m_sync and m_dataWindow, so they must be gone before either
    // is released.
    m_receiver.reset();
    m_sender.reset();
    m_sync->leave();
    if (m_dataWindow.isAttached())
        m_dataWindow.detach();
    m_sync.reset();
}

void DataStreamSupport::startSending()
{
    // Reset first, because assignment alone would build the new sender while the old one still
    // exists on the same window.
    m_sender.reset();
    m_sender = std::make_unique<SenderThread>(m_sync.get(), &m_dataWindow);
    m_sync->start(SyncSupport::Writer);
}

void DataStreamSupport::startReceiving()
{
    m_receiver.reset();
    m_receiver = std::make_unique<RecieverThread>(m_sync.get(), &m_dataWindow);
    RecieverThread *receiver = m_receiver.get();
    // Direct: the copy is taken in the receiver thread before it starts filling
    // the other buffer.
    connect(receiver, &RecieverThread::readComplete, this,
            [this, receiver] { emit recievedData(receiver->lastComplete()); },
            Qt::DirectConnection);
    // Forwarded in the thread that emits it, so a direct slot on this object's readFailed runs
    // there too, not in the GUI thread.
    connect(receiver, &RecieverThread::readFailed, this, &DataStreamSupport::readFailed,
            Qt::DirectConnection);
    m_sync->start(SyncSupport::Reader);
    receiver->clearStop();
    receiver->wait(1000);
    receiver->start(QThread::InheritPriority);
}

bool DataStreamSupport::send(const QByteArray &payload)
{
    // False before startSending, since there is no sender to offer the payload to.
    return m_sender && m_sender->offer(payload);
}

bool DataStreamSupport::waitSenderIdle()
{
    return m_sender && m_sender->waitIdle(2000);
}
