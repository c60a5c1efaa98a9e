/*
 * Carries messages between nodes over UDP, as one datagram when the payload fits and as an
 * acknowledged chunked transfer otherwise. On the sending side send() registers an
 * OutgoingTransfer, processSendTick() puts each chunk out once, and the replies that handleReply()
 * stores let processReplyTick() resend gaps until the receiver reports completion. On the
 * receiving side readData() matches a datagram to its peer, handleMessage() collects chunks in
 * that peer's InputAssembly and passes the whole message to dispatch(), and inputAssamblesTick()
 * keeps reporting what is missing. Outgoing state is shared under m_sendLock, incoming state under
 * m_peerLock.
 */
#include "network/KorboNetworkController.h"

#include "network/NetworkCommand.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>

using namespace NetworkWire;

namespace {

constexpr int WriteAttempts = 10;
// Counted from the start of the transfer, not from the end of its first wave.
constexpr qint64 FirstChunkRepeatAfterMs = 5000;
// Counted from the last burst of the first wave or the last evaluation of a stored reply.
constexpr qint64 ReplyTimeoutMs = 10000;
// Checked only where a reply is evaluated, so it ends transfers whose receiver keeps answering;
// silent ones end by ReplyTimeoutMs.
constexpr qint64 TransferLimitMs = 60000;
constexpr int ReceiverReplyIntervalMs = 30;
// A finished transfer is remembered this long, so that a chunk repeated after
// a lost completion reply is answered again instead of delivered twice.
constexpr qint64 FinishedRetentionMs = 30000;
// A transfer nobody has sent a chunk of for this long was given up by its
// sender (whose own limit is 60 s from the start).
constexpr qint64 AbandonedAssemblyMs = 60000;

} // namespace

// One chunked message on its way out. It is in m_transfers until it completes, fails or is
// cancelled, and is changed only under m_sendLock once it is in there.
struct KorboNetworkController::OutgoingTransfer
{
    // Template for all chunks: sendPacket() rewrites payloadLength and chunkIndex, the other
    // fields stay as startTransfer() set them.
    NetworkMessageHeader header{};
    QByteArray payload;
    // Scratch space in which sendPacket() builds each datagram, reused to spare an allocation per
    // chunk. It must hold HeaderSize plus one chunk, that is m_datagramBudget.
    QByteArray datagram = QByteArray(66000, '\0');
    // Null for a broadcast, in which case a reply from any known peer is accepted.
    QUuid target;
    QHostAddress destination;
    quint16 port = 0;
    qint64 lastActivityMs = 0;
    qint64 startMs = 0;
    quint32 packets = 1;
    quint32 lastLength = 0;
    // Next chunk of the first wave; equal to packets once the wave is over. Resends leave it
    // alone.
    quint32 next = 0;
    // Counts repeats too, so sent minus packets is the number of repeated chunks.
    quint32 sent = 0;
    // The newest reply, overwriting the one before. A transferId of 0 means none has come yet;
    // processReplyTick() zeroes the range lengths as it works them off.
    NetworkReply reply{};
};

// Looks up where the target announced itself, then picks the single or the chunked form. A return
// of 0 covers a single datagram as well as a message that was not sent, so callers cannot tell the
// two apart by it.
quint32 KorboNetworkController::send(const QUuid &target, NetworkCommand *cmd, const QByteArray &payload,
                                     bool forceChunked)
{
    if (!m_initialised.load() || !cmd)
        return 0;
    QHostAddress destination(QHostAddress::Broadcast);
    quint16 port = ProgramDataPort;
    if (!target.isNull()) {
        // Needed only to copy address and port out of the table; it is released before
        // startTransfer() takes m_sendLock.
        QMutexLocker lock(&m_peerLock);
        const auto it = m_peers.constFind(target);
        if (it == m_peers.constEnd() || it->announce.dataPort == 0 || it->address == 0)
            return 0;
        destination = QHostAddress(it->address);
        port = it->announce.dataPort;
    }

    NetworkMessageHeader header{};
    header.magic = MessageMagic;
    header.headerLength = HeaderSize;
    writeUuid(header.senderId, entityId());
    header.command = cmd->code();
    header.totalSize = quint32(payload.size());

    // A payload of exactly chunkPayload() bytes still goes as one datagram. Its transferId stays
    // 0, which tells handleMessage() to deliver it at once, without a reply.
    if (forceChunked || payload.size() > chunkPayload())
        return startTransfer(header, payload, target, destination, port);

    header.chunkSize = quint16(payload.size());
    header.payloadLength = quint16(payload.size());
    QByteArray datagram(reinterpret_cast<const char *>(&header), HeaderSize);
    datagram.append(payload);
    // The data socket belongs to the network thread. From other threads the write is queued, with
    // the datagram captured by value because this call returns before it runs.
    if (QThread::currentThread() == this)
        writeData(datagram, destination, port);
    else
        QMetaObject::invokeMethod(this, [this, datagram, destination, port] { writeData(datagram, destination, port); },
                                  Qt::QueuedConnection);
    return 0;
}

void KorboNetworkController::sendToSlaves(NetworkCommand *cmd, const QByteArray &payload, bool forceChunked)
{
    // Works on a copy of the table, so m_peerLock is not held across the sends. A saved slave that
    // is not a known peer is skipped by send().
    const QList<QUuid> ids = slaves().keys();
    for (const QUuid &id : ids)
        send(id, cmd, payload, forceChunked);
}

quint32 KorboNetworkController::startTransfer(const NetworkMessageHeader &header, const QByteArray &payload,
                                              const QUuid &target, const QHostAddress &destination, quint16 port)
{
    const quint32 chunk = quint32(chunkPayload());
    const ChunkPlan plan = planChunks(quint32(payload.size()), chunk);
    auto transfer = QSharedPointer<OutgoingTransfer>::create();
    transfer->header = header;
    const qint64 now = nowMs();
    transfer->header.chunkSize = quint16(chunk);
    transfer->payload = payload;
    transfer->target = target;
    transfer->destination = destination;
    transfer->port = port;
    transfer->lastActivityMs = now;
    transfer->startMs = now;
    transfer->packets = plan.packets;
    transfer->lastLength = plan.lastLength;
    transfer->reply.length = ReplySize;
    // Starts at 0 so that the loop below draws at least one id; its bound lets the 16-bit counter
    // pass through each value once, so it ends in any case.
    quint32 id = 0;
    {
        QMutexLocker lock(&m_sendLock);
        // Id 0 marks a single datagram on the wire, and an id still in flight
        // would merge two transfers: take the counter's next value instead.
        for (int tries = 0; tries <= 0xFFFF && (id == 0 || m_transfers.contains(id)); ++tries)
            id = makeTransferId(now, header.command, m_transferCounter.fetch_add(1));
        transfer->header.transferId = id;
        m_transfers.insert(id, transfer);
        m_socketErrors.store(0);
        qDebug().noquote() << "Start sending data of " + QString::number(payload.size()) + "bytes" + " to IP:"
                + destination.toString() + ":" + QString::number(port);
    }
    // Queued because the tick uses the socket and timer of the network thread. The transfer must
    // be in the table by then, or the tick would not find it.
    QMetaObject::invokeMethod(this, &KorboNetworkController::processSendTick, Qt::QueuedConnection);
    return id;
}

int KorboNetworkController::outgoingTransferCount() const
{
    QMutexLocker lock(&m_sendLock);
    return m_transfers.size();
}

// Writes chunk k, for the first wave and for resends alike. Runs on the network thread with
// m_sendLock held by the caller.
void KorboNetworkController::sendPacket(OutgoingTransfer &t, quint32 k)
{
    // Only the last chunk may be shorter: with chunkSize 400, 3 packets and lastLength 200, k = 2
    // copies 200 bytes from offset 800.
    const quint32 length = (k + 1 == t.packets) ? t.lastLength : t.header.chunkSize;
    t.header.payloadLength = quint16(length);
    t.header.chunkIndex = k;
    char *out = t.datagram.data();
    std::memcpy(out, &t.header, HeaderSize);
    if (length)
        std::memcpy(out + HeaderSize, t.payload.constData() + qint64(k) * t.header.chunkSize, length);
    // fromRawData() makes no copy; writeData() is done with the bytes when it returns, so the
    // buffer can take the next chunk.
    writeData(QByteArray::fromRawData(out, HeaderSize + int(length)), t.destination, t.port);
    ++t.sent;
}

// Must run on the network thread. After the last attempt it gives up without telling the caller: a
// lost chunk is asked for again by the receiver, a single datagram is not.
void KorboNetworkController::writeData(const QByteArray &datagram, const QHostAddress &host, quint16 port)
{
    if (!m_dataSender)
        return;
    for (int attempt = 1; attempt <= WriteAttempts; ++attempt) {
        if (m_dataSender->writeDatagram(datagram, host, port) == datagram.size())
            return;
        qDebug() << "Error write datagram: wait and try again! attemps:" << attempt << " wait:" << m_writeRetryDelayMs;
        // Blocks the network thread, and m_sendLock when called from a tick: 10 attempts at the
        // default 2 ms make about 20 ms.
        QThread::msleep(ulong(m_writeRetryDelayMs));
    }
}

void KorboNetworkController::cancelTransfers()
{
    QList<quint32> ended;
    {
        QMutexLocker lock(&m_sendLock);
        ended = m_transfers.keys();
        m_transfers.clear();
    }
    // Emitted after the lock is released: m_sendLock is not recursive, and a directly connected
    // slot that calls send() would deadlock on it.
    for (quint32 id : ended) {
        qWarning() << "Network is disabled, sending cancelled:" << id;
        emit sendFinished(id, -2);
    }
}

void KorboNetworkController::processSendTick()
{
    // The send timer runs only while the node is enabled: a transfer that
    // is left when it is disabled, or started after, could neither finish
    // nor time out.
    if (!m_enabled.load()) {
        cancelTransfers();
        return;
    }
    QList<QPair<quint32, int>> ended;
    {
        QMutexLocker lock(&m_sendLock);
        // The copied shared pointers keep a transfer alive after it is removed from m_transfers
        // inside the loop.
        const QList<QSharedPointer<OutgoingTransfer>> list = m_transfers.values();
        for (const QSharedPointer<OutgoingTransfer> &t : list) {
            const quint32 id = t->header.transferId;
            const qint64 now = nowMs();
            // Taken before the burst: a wave lasting over 5 s would otherwise repeat chunk 0 in
            // the same tick that sent its last chunk.
            const bool waveWasOver = t->next >= t->packets;
            if (!waveWasOver) {
                // With the default of 16 per tick, 40 chunks leave as 16, 16 and 8.
                for (int burst = 0; burst < m_packetsPerTick && t->next < t->packets; ++burst)
                    sendPacket(*t, t->next++);
                t->lastActivityMs = now;
                if (t->next < t->packets) {
                    // The rest of this first wave goes 1 ms later; other
                    // transfers wait until it is out.
                    m_sendTimer->start(m_firstWaveIntervalMs);
                    // This early return skips the emits at the end, so transfers that timed out
                    // earlier in this pass are reported here, again without the lock.
                    lock.unlock();
                    for (const auto &e : ended)
                        emit sendFinished(e.first, e.second);
                    return;
                }
                qDebug() << "First wave sending complete," << " errors:" << m_socketErrors.load();
                m_socketErrors.store(0);
            }
            if (waveWasOver && t->reply.code == 0 && now - t->startMs > FirstChunkRepeatAfterMs) {
                qWarning() << "No reply, repeat first packet";
                // Any chunk makes the receiver answer, with its gaps or with a repeated
                // completion. lastActivityMs stays as it is, so these repeats, one per tick, do
                // not put off the time-out.
                sendPacket(*t, 0);
            }
            if (now - t->lastActivityMs > ReplyTimeoutMs) {
                qWarning() << "Reply: timeout";
                m_transfers.remove(id);
                ended.append({id, -2});
            }
        }
        // The tick re-arms itself even with no transfers left. m_enabled is read again because
        // another thread may have cleared it meanwhile.
        if (m_enabled.load())
            m_sendTimer->start(20);
    }
    for (const auto &e : ended)
        emit sendFinished(e.first, e.second);
}

// Called by readData() with m_peerLock held, so taking m_sendLock here keeps the lock order.
void KorboNetworkController::handleReply(const NetworkPeer &peer, const NetworkReply &reply)
{
    QMutexLocker lock(&m_sendLock);
    const auto it = m_transfers.constFind(reply.transferId);
    // Normal for a late reply to a transfer that has already ended.
    if (it == m_transfers.constEnd())
        return;
    // A transfer to one node is answered by that node only.
    if (!(*it)->target.isNull() && (*it)->target != peer.id())
        return;
    (*it)->reply = reply;
    // Evaluated later because processReplyTick() locks m_sendLock itself and would deadlock if
    // called from here.
    QTimer::singleShot(1, this, &KorboNetworkController::processReplyTick);
}

// Evaluates the stored reply of every transfer it reaches, not just the one answered last:
// completion ends the transfer, missing ranges are resent in bursts, any other code fails it.
void KorboNetworkController::processReplyTick()
{
    QList<QPair<quint32, int>> ended;
    {
        QMutexLocker lock(&m_sendLock);
        const QList<QSharedPointer<OutgoingTransfer>> list = m_transfers.values();
        for (const QSharedPointer<OutgoingTransfer> &t : list) {
            if (t->reply.transferId == 0)
                continue;
            const quint32 id = t->header.transferId;
            const qint64 now = nowMs();
            t->lastActivityMs = now;
            if (now - t->startMs > TransferLimitMs) {
                qWarning() << "Sending is too long, something wrong, cancel...";
                m_transfers.remove(id);
                ended.append({id, -2});
                break;
            }
            if (t->reply.code == ReplyComplete) {
                m_transfers.remove(id);
                const qint64 took = now - t->startMs;
                qDebug() << "Sending finished OK code, all sended packets:" << t->sent
                         << " (repeated:" << qint64(t->sent) - qint64(t->packets)
                         << " errors:" << m_socketErrors.load() << ")";
                // A transfer finished within the same millisecond counts as 1 ms, which avoids
                // dividing by zero.
                const double seconds = took > 0 ? took / 1000.0 : 0.001;
                qDebug() << "Sending time:" << took << "msec, size:" << t->payload.size()
                         << "bytes, speed:" << (t->payload.size() / 1048576.0) / seconds << "Mb/s";
                // Result 1 means arrived; -2 is used for every kind of failure.
                ended.append({id, 1});
                continue;
            }
            if (t->reply.code != ReplyMissing) {
                // Not an answer this sender understands: the transfer cannot
                // be said to have arrived.
                qWarning() << "Reply: unknow code";
                m_transfers.remove(id);
                ended.append({id, -2});
                continue;
            }
            // During the first wave the reported gaps include chunks not sent yet; resending now
            // would send them twice.
            if (t->next < t->packets)
                continue;
            const quint32 chunk = t->header.chunkSize;
            const quint32 total = t->header.totalSize;
            int resent = 0;
            bool more = false;
            for (ByteRange &range : t->reply.ranges) {
                if (range.length == 0)
                    continue;
                // The ranges come from the network: an offset past the end would make sendPacket()
                // read beyond the payload.
                if (range.offset >= total) {
                    range.length = 0;
                    continue;
                }
                const quint32 first = range.offset / chunk;
                // Added in 64 bits so that offset plus length cannot wrap, then cut to the
                // payload's end.
                const quint64 end = qMin<quint64>(quint64(range.offset) + range.length, total);
                // Using end - 1 keeps a range that ends on a chunk border from pulling in the next
                // chunk. With chunk 400 and total 1000, offset 400 and length 600 give first 1 and
                // last 2.
                const quint32 last = quint32((end - 1) / chunk);
                qDebug() << "lost range - start packet: " << first << " packets:" << range.length / chunk;
                quint32 k = first;
                // resent counts across all ranges, so one evaluation sends at most
                // m_packetsPerTick chunks of a transfer.
                for (; k <= last && resent < m_packetsPerTick; ++k, ++resent)
                    sendPacket(*t, k);
                // With chunk 400, a range of 8000 bytes at offset 0 spans chunks 0 to 19; 16 go
                // out now, and the range becomes offset 6400, length 1600.
                if (k <= last) {
                    // Worked off in several evaluations, a burst at a time.
                    const quint32 from = k * chunk;
                    range.length = quint32(end - from);
                    range.offset = from;
                    more = true;
                    break;
                }
                // Marks the range as done; the stored reply is looked at again on later ticks and
                // would otherwise be resent each time.
                range.length = 0;
            }
            if (more) {
                QTimer::singleShot(1, this, &KorboNetworkController::processReplyTick);
                break;
            }
        }
    }
    for (const auto &e : ended)
        emit sendFinished(e.first, e.second);
}

void KorboNetworkController::readData()
{
    while (m_dataReceiver && m_dataReceiver->hasPendingDatagrams()) {
        QHostAddress from;
        const qint64 n = m_dataReceiver->readDatagram(m_receiveBuffer.data(), m_receiveBuffer.size(), &from);
        if (n <= 0)
            continue;
        // A view of m_receiveBuffer, which the next pass overwrites.
        const QByteArray datagram = QByteArray::fromRawData(m_receiveBuffer.constData(), int(n));
        if (m_receiveFilter && !m_receiveFilter(datagram))
            continue;
        const quint32 magic = magicOf(datagram);
        NetworkReply reply;
        Message message;
        QUuid sender;
        if (magic == ReplyMagic) {
            if (!readReply(datagram, &reply))
                continue;
            sender = readUuid(reply.replierId);
        } else if (magic == MessageMagic) {
            if (!readMessage(datagram, &message))
                continue;
            sender = readUuid(message.header.senderId);
        } else {
            continue;
        }
        // Broadcasts of this node come back to its own socket.
        if (sender == entityId())
            continue;
        bool v4 = false;
        const quint32 source = from.toIPv4Address(&v4);

        // Held through the handler, which works on the entry inside m_peers. The mutex is
        // recursive, so code reached from dispatch() may lock it again on this thread.
        QMutexLocker lock(&m_peerLock);
        const auto it = m_peers.find(sender);
        if (it == m_peers.end())
            continue;
        // The id alone is only a claim: the datagram must also come from the
        // address that node announces itself from.
        if (!v4 || source != it->address)
            continue;
        if (magic == ReplyMagic)
            handleReply(*it, reply);
        else
            handleMessage(*it, message);
    }
}

// Decides whether a new transfer may start; the caller holds m_peerLock. Finished assemblies do
// not count, as their data has been handed on.
bool KorboNetworkController::mayAssemble(const NetworkPeer &peer, quint32 totalSize) const
{
    if (totalSize > MaxIncomingTransferBytes)
        return false;
    int open = 0;
    for (const InputAssembly &a : peer.inputs)
        open += a.finished ? 0 : 1;
    if (open >= MaxAssembliesPerPeer)
        return false;
    // Adds up announced sizes, not bytes received so far: two open transfers of 128 MiB use up the
    // 256 MiB, and a third of any size is refused.
    qint64 bytes = totalSize;
    for (const NetworkPeer &p : m_peers) {
        for (const InputAssembly &a : p.inputs)
            bytes += a.finished ? 0 : a.totalSize();
    }
    return bytes <= MaxAssemblingBytes;
}

void KorboNetworkController::handleMessage(NetworkPeer &peer, const Message &message)
{
    const NetworkMessageHeader &h = message.header;
    if (!m_commands.contains(h.command))
        return; // a code this program does not know
    if (h.transferId == 0 || h.totalSize == 0) {
        // An empty transfer has nothing to collect, so no assembly is stored; a temporary one
        // carries its id to sendReply().
        if (h.transferId != 0) {
            InputAssembly empty(h.transferId, h.command, 0);
            sendReply(peer, empty);
        }
        dispatch(peer, h.command, message.payload);
        return;
    }
    auto it = peer.inputs.find(h.transferId);
    if (it == peer.inputs.end()) {
        // No reply is sent on refusal. Each further chunk asks again, so the transfer can still
        // start once others have finished; if none gets in, the sender times out.
        if (!mayAssemble(peer, h.totalSize)) {
            qDebug() << "Refused incoming transfer of" << h.totalSize << "bytes from" << peer.id();
            return;
        }
        it = peer.inputs.insert(h.transferId, InputAssembly(h.transferId, h.command, h.totalSize));
    }
    InputAssembly &assembly = *it;
    // Set before the checks below, so a repeated chunk also prolongs the time a finished transfer
    // is remembered.
    assembly.lastActivityMs = nowMs();
    if (assembly.finished) {
        // The completion reply went missing: say it again, deliver nothing.
        sendReply(peer, assembly);
        return;
    }
    // Same id but another command or size: the chunk belongs to a different message and must not
    // be mixed in.
    if (h.command != assembly.command() || h.totalSize != assembly.totalSize())
        return;
    // The offset uses the nominal chunkSize, not the payload's length, so a shorter last chunk
    // lands correctly: index 2 of 400 goes to 800.
    assembly.receive(h.chunkIndex * quint32(h.chunkSize), message.payload);
    if (!assembly.complete()) {
        // Each chunk restarts the timer, so gaps are reported after a 1 ms lull and not in the
        // middle of a burst.
        m_inputTimer->start(1);
        return;
    }
    // Data and command are taken out first, and the reply is sent before dispatch(): CMD_OFFLINE
    // removes the peer there, and its assemblies with it. Neither peer nor assembly may be used
    // after that call.
    const QByteArray data = assembly.takeData();
    const quint16 cmd = assembly.command();
    sendReply(peer, assembly);
    dispatch(peer, cmd, data);
}

// Reports the state of an assembly to its sender. For a complete one it also sets finished, which
// keeps later chunks from delivering the message again.
void KorboNetworkController::sendReply(const NetworkPeer &peer, InputAssembly &assembly)
{
    NetworkReply reply{};
    reply.magic = ReplyMagic;
    reply.length = ReplySize;
    writeUuid(reply.replierId, entityId());
    reply.transferId = assembly.transferId();
    if (assembly.complete()) {
        reply.code = ReplyComplete;
        assembly.finished = true;
    } else {
        reply.code = ReplyMissing;
        // Further gaps wait for a later report. Unused entries keep length 0, which the sender
        // skips.
        const QVector<ByteRange> missing = assembly.firstMissing(8);
        for (int i = 0; i < missing.size(); ++i)
            reply.ranges[i] = missing.at(i);
    }
    // Written once, without the retries of writeData(): a lost reply is made up for by the next
    // report or by a repeated chunk.
    if (m_dataSender)
        m_dataSender->writeDatagram(reinterpret_cast<const char *>(&reply), ReplySize, QHostAddress(peer.address),
                                    peer.announce.dataPort);
}

// Drops assemblies that have been idle too long and reports the gaps of the rest. Idle time runs
// from the last chunk received; sending a report does not extend it.
void KorboNetworkController::inputAssamblesTick()
{
    const qint64 now = nowMs();
    {
        QMutexLocker lock(&m_peerLock);
        for (NetworkPeer &peer : m_peers) {
            for (auto it = peer.inputs.begin(); it != peer.inputs.end();) {
                const qint64 idle = now - it->lastActivityMs;
                if (it->finished && idle > FinishedRetentionMs) {
                    qDebug() << "removed input command hash:" << it.key() << " datasize:" << it->totalSize();
                    it = peer.inputs.erase(it);
                    continue;
                }
                if (!it->finished && idle > AbandonedAssemblyMs) {
                    qDebug() << "Dropped unfinished input transfer:" << it.key();
                    it = peer.inputs.erase(it);
                    continue;
                }
                if (!it->finished)
                    sendReply(peer, *it);
                ++it;
            }
        }
    }
    // Re-arms itself whether or not transfers are open, so finished assemblies still expire when
    // no more chunks arrive.
    m_inputTimer->start(ReceiverReplyIntervalMs);
}
