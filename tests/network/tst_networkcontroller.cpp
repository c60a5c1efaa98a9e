// The controller in a network namespace of this test process alone: one
// interface (a veth end whose peer stays down, so nothing leaves) carries the
// controller's address 198.18.0.1 and the fake node's 198.18.0.2; broadcasts
// come back to the namespace's own sockets only. The clock of the controller
// is the test's, so time-outs and ageing are stepped, not waited for.
#include "app/SettingsStore.h"
#include "app/StartupHooks.h"
#include "model/Project.h"
#include "model/ProjectHooks.h"
#include "model/ProjectMedia.h"
#include "model/sync/SyncNetwork.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"
#include "network/NetworkStartup.h"
#include "network/NetworkWire.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QProcess>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest/QtTest>

#include <sched.h>

#include <atomic>
#include <cstring>
#include <memory>

using namespace NetworkWire;

namespace {

// Both addresses sit on the one interface k0, so the controller and the fake node reach each other
// inside the namespace and are still told apart by source address.
const QHostAddress controllerAddress(QStringLiteral("198.18.0.1"));
const QHostAddress fakeAddress(QStringLiteral("198.18.0.2"));
const QUuid controllerId(QStringLiteral("{6f1c2a10-0000-4000-8000-000000000001}"));
// The port the fake node binds and names in its announces. It differs from ProgramDataPort, where
// the controller listens, so the two directions never share a port number.
constexpr quint16 FakeDataPort = 9363;
constexpr quint16 ProjectCode = CMD_PROJECT;

// Milliseconds, moved forward by the tests and read through the clock given to the controller. It
// is atomic because the controller works on a thread of its own.
std::atomic<qint64> fakeNow{1000000000};

// Waits for the ip tool to end and is true only for exit code 0. A tool that cannot be started or
// crashes gives a negative result and so also counts as failure.
bool run(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("ip"), args) == 0;
}

// Copies the bytes out instead of casting the pointer, since a datagram offset need not be aligned
// for T. Nothing checks the length here: the caller must know that d holds offset + sizeof(T)
// bytes.
template <typename T>
T field(const QByteArray &d, int offset)
{
    T v;
    std::memcpy(&v, d.constData() + offset, sizeof v);
    return v;
}

// Callers name T explicitly because T sets how many bytes are written: a bare 44 would be an int,
// and its four bytes would run into the next 16-bit field. The array must already have its full
// size.
template <typename T>
void put(QByteArray &d, int offset, T v)
{
    std::memcpy(d.data() + offset, &v, sizeof v);
}

// A node of the test's own: announces itself from 198.18.0.2, receives on its
// data port, and writes data datagrams and replies byte by byte.
struct FakeNode
{
    // Not constant on purpose: records are built from the current values, so a test changes id,
    // roles or master to make the next datagram come from a different kind of node.
    QUuid id = QUuid(QStringLiteral("{6f1c2a10-0000-4000-8000-0000000000fa}"));
    quint32 roles = RoleMaster;
    QUuid master;
    QUdpSocket data;
    // Sends from a port the system picks, not from the announced one. The controller must
    // therefore recognise this node by id and address, not by source port.
    QUdpSocket out;

    bool open()
    {
        return data.bind(fakeAddress, FakeDataPort) && out.bind(fakeAddress, 0);
    }

    // The address written into the record is a parameter, apart from the socket that sends it, so
    // a test can build a record that claims this node's id at another address.
    QByteArray announceRecord(const QHostAddress &address, const char *name) const
    {
        // Zero filling gives unset fields a defined value and ends the name, which is copied
        // without its terminator at offset 96. The name must be shorter than the 88 bytes that
        // remain.
        QByteArray a(184, '\0');
        put<quint32>(a, 0, AnnounceMagic);
        writeUuid(reinterpret_cast<quint8 *>(a.data() + 4), id);
        writeUuid(reinterpret_cast<quint8 *>(a.data() + 20), master);
        put<quint32>(a, 84, address.toIPv4Address());
        put<quint16>(a, 88, FakeDataPort);
        put<quint32>(a, 92, roles);
        std::memcpy(a.data() + 96, name, std::strlen(name));
        return a;
    }

    void announce()
    {
        // Sent straight to the controller's address instead of broadcast, so the fake node does
        // not depend on broadcast delivery.
        out.writeDatagram(announceRecord(fakeAddress, "fake"), controllerAddress, AnnouncePort);
    }

    // Writes a 44-byte header and the payload as one datagram. index counts chunks, not bytes:
    // with total 2000 and chunkSize 440, index 4 stands for offset 1760 and carries the last 240
    // bytes. A transferId of 0 marks a message that is complete in one datagram.
    void message(quint16 command, quint32 transferId, quint32 total, quint16 chunkSize, quint32 index,
                 const QByteArray &payload)
    {
        QByteArray d(44, '\0');
        put<quint32>(d, 0, MessageMagic);
        put<quint16>(d, 4, 44);
        writeUuid(reinterpret_cast<quint8 *>(d.data() + 8), id);
        put<quint16>(d, 24, command);
        put<quint32>(d, 28, transferId);
        put<quint32>(d, 32, total);
        put<quint16>(d, 36, chunkSize);
        // The real payload length, separate from the nominal chunk size before it. The two differ
        // in the last chunk of most transfers.
        put<quint16>(d, 38, quint16(payload.size()));
        put<quint32>(d, 40, index);
        out.writeDatagram(d + payload, controllerAddress, ProgramDataPort);
    }

    // Each range is a byte offset and a length, stored as a pair from offset 32 on. The record has
    // room for eight pairs, the eighth ending at byte 96; a ninth would run past its 100 bytes.
    void reply(quint32 transferId, quint32 code, QList<QPair<quint32, quint32>> ranges = {})
    {
        QByteArray r(100, '\0');
        put<quint32>(r, 0, ReplyMagic);
        put<quint32>(r, 4, 100);
        writeUuid(reinterpret_cast<quint8 *>(r.data() + 8), id);
        put<quint32>(r, 24, code);
        put<quint32>(r, 28, transferId);
        for (int i = 0; i < ranges.size(); ++i) {
            put<quint32>(r, 32 + 8 * i, ranges[i].first);
            put<quint32>(r, 36 + 8 * i, ranges[i].second);
        }
        out.writeDatagram(r, controllerAddress, ProgramDataPort);
    }

    // The next datagram on the data port, or empty after timeoutMs (of a
    // quiet machine: ProgressWait::Patience).
    QByteArray next(int timeoutMs = 10000)
    {
        // The loop sleeps at most 20 ms at a time, so it notices the end of its patience soon, and
        // it handles events in between so that work queued for the test's thread goes on.
        ProgressWait::Patience patience(timeoutMs);
        while (!data.hasPendingDatagrams() && !patience.expired()) {
            QCoreApplication::processEvents();
            data.waitForReadyRead(20);
        }
        // The loop also ends when time runs out, so the socket is asked once more before a
        // datagram is read.
        if (!data.hasPendingDatagrams())
            return QByteArray();
        QByteArray d(int(data.pendingDatagramSize()), '\0');
        data.readDatagram(d.data(), d.size());
        return d;
    }

    // Datagrams until pred accepts one (returned) or the time runs out.
    template <typename Pred>
    QByteArray nextWhere(Pred pred, int timeoutMs = 10000)
    {
        // Datagrams that pred refuses are thrown away, so the order of calls matters: waiting for
        // chunk 1 after chunk 2 has already arrived can lose a chunk that a later call wants.
        // Slices of 200 ms let the patience be checked even when nothing comes.
        ProgressWait::Patience patience(timeoutMs);
        while (!patience.expired()) {
            const QByteArray d = next(200);
            if (!d.isEmpty() && pred(d))
                return d;
        }
        return QByteArray();
    }

    void drain()
    {
        // Reading with size 0 still takes the datagram off the queue, which is what lets this loop
        // end.
        while (data.hasPendingDatagrams())
            data.readDatagram(nullptr, 0);
    }
};

// The size test comes first and cuts the condition short, so the fields are read only when a whole
// header is there.
bool isChunk(const QByteArray &d, quint32 transferId, quint32 index)
{
    return d.size() >= 44 && field<quint32>(d, 0) == MessageMagic && field<quint32>(d, 28) == transferId
        && field<quint32>(d, 40) == index;
}

// A reply is told from a chunk by its exact length of 100 and its magic; a chunk with 56 bytes of
// payload has the same length.
bool isReply(const QByteArray &d, quint32 transferId, quint32 code)
{
    return d.size() == 100 && field<quint32>(d, 0) == ReplyMagic && field<quint32>(d, 28) == transferId
        && field<quint32>(d, 24) == code;
}

} // namespace

// One namespace and one settings entry serve the whole run, while the tests before the last build
// a fresh controller and fake node through makeController. That returns a bool for the caller to
// verify, because a failed QVERIFY inside a helper would leave only the helper.
class TestNetworkController : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<KorboNetworkController> c;
    std::unique_ptr<FakeNode> fake;
    // Set after every step of initTestCase has succeeded; init() skips a test while it is false.
    bool m_ready = false;

    // A controller on 198.18.0.1 that has heard the fake node announce.
    bool makeController(bool master)
    {
        c = std::make_unique<KorboNetworkController>();
        // The clock goes in before the node is enabled, so that the times it notes from then on
        // are the test's.
        c->setClock([] { return fakeNow.load(); });
        c->setIdentity(QStringLiteral("ctrl"), QUuid(), master ? RoleMaster : RoleSlave, 7555);
        c->setEnabled(true);
        if (!c->isInitialised() || c->localAddress() != controllerAddress) {
            qWarning() << "controller not up on" << controllerAddress << ":" << c->localAddress();
            return false;
        }
        fake = std::make_unique<FakeNode>();
        if (!fake->open())
            return false;
        // Announces are repeated every 50 ms until one is taken in, as a single datagram may come
        // to nothing. Some may still be queued when this returns, which matters to tests that step
        // the clock past a peer's age limit.
        ProgressWait::Patience patience(10000);
        while (!c->peers().contains(fake->id) && !patience.expired()) {
            fake->announce();
            QTest::qWait(50);
        }
        return c->peers().contains(fake->id);
    }

    // Starts a 1000-byte transfer to the fake node and reads its first wave.
    quint32 startThousandByteTransfer()
    {
        // 1000 bytes make three chunks of 440, 440 and 120. The result 0 means that a chunk did
        // not come; it cannot be mistaken for success because a chunked transfer never has the id
        // 0.
        const quint32 id = c->send(fake->id, c->command(ProjectCode), QByteArray(1000, 'a'));
        for (quint32 k = 0; k < 3; ++k) {
            // All three are consumed here, so a chunk of this transfer seen later by a test is one
            // that was sent again.
            const QByteArray d = fake->nextWhere([&](const QByteArray &x) { return isChunk(x, id, k); });
            if (d.isEmpty())
                return 0;
        }
        return id;
    }

private slots:
    void initTestCase()
    {
        // On Linux this moves only the calling thread into the new namespace; threads and
        // processes started later inherit it. It must therefore run before the ip calls and before
        // the first controller exists.
        if (unshare(CLONE_NEWNET) != 0)
            QSKIP("cannot make a network namespace here (needs root)");
        if (!run({"link", "set", "lo", "up"}) || !run({"link", "add", "k0", "type", "veth", "peer", "name", "k1"})
            || !run({"addr", "add", "198.18.0.1/24", "dev", "k0"}) || !run({"addr", "add", "198.18.0.2/24", "dev", "k0"})
            || !run({"link", "set", "k0", "up"}) || !run({"route", "add", "default", "dev", "k0"}))
            QSKIP("cannot set up the namespace's interface (ip failed)");
        m_xdg = std::make_unique<TempXdg>();
        // Stored before the first controller is made, so that controllers identify themselves with
        // the fixed id the tests look for in datagrams and in the peer table.
        SettingsStore::instance()->setValue(QStringLiteral("KorboNetworkEntityUuid"), controllerId);
        m_ready = true;
    }

    void init()
    {
        if (!m_ready)
            QSKIP("no network namespace");
    }

    void cleanup()
    {
        // Runs after a failed test too, so a controller never lives on into the next one. It goes
        // before the fake node, whose sockets are still open while it shuts down.
        c.reset();
        fake.reset();
        // The next test's first transfer id must not depend on this one's clock.
        fakeNow += 1;
    }

    void firstWaveCarriesTheChunksInOrder()
    {
        QVERIFY(makeController(true));
        const quint32 id = c->send(fake->id, c->command(ProjectCode), QByteArray(1000, 'a'));
        QVERIFY(id != 0);
        // 1000 - 2 * 440 leaves 120 for the last chunk.
        const quint32 sizes[] = {440, 440, 120};
        for (quint32 k = 0; k < 3; ++k) {
            // Uses next() and not nextWhere(), so a chunk out of order or a stray datagram fails
            // the test instead of being skipped.
            const QByteArray d = fake->next();
            QVERIFY(isChunk(d, id, k));
            QCOMPARE(field<quint16>(d, 4), quint16(44));
            QCOMPARE(readUuid(reinterpret_cast<const quint8 *>(d.constData() + 8)), controllerId);
            QCOMPARE(field<quint16>(d, 24), ProjectCode);
            QCOMPARE(field<quint32>(d, 32), 1000u);
            // The nominal chunk size stays 440 even in the last chunk; only the length field at
            // offset 38 drops to 120.
            QCOMPARE(field<quint16>(d, 36), quint16(440));
            QCOMPARE(field<quint16>(d, 38), quint16(sizes[k]));
            QCOMPARE(d.size(), int(44 + sizes[k]));
        }
        // 440 bytes go as one datagram without a transfer id.
        QCOMPARE(c->send(fake->id, c->command(ProjectCode), QByteArray(440, 's')), 0u);
        // The first transfer was never answered, so a chunk of it might still come; the filter on
        // id 0 passes over it. 484 is the 44-byte header and 440 bytes of payload.
        const QByteArray single = fake->nextWhere([](const QByteArray &x) { return field<quint32>(x, 28) == 0; });
        QCOMPARE(single.size(), 484);
        QCOMPARE(field<quint16>(single, 36), quint16(440));
    }

    void silentReceiverGetsTheFirstChunkAgainThenTheTransferFails()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy finished(c.get(), &KorboNetworkController::sendFinished);
        // The clock moves only when a test writes it, so this is exactly the time at which the
        // transfer starts.
        const qint64 start = fakeNow.load();
        const quint32 id = startThousandByteTransfer();
        QVERIFY(id);
        // One millisecond past five seconds of silence: the first chunk goes out again as a probe,
        // and the transfer is still open.
        fakeNow = start + 5001;
        QVERIFY(!fake->nextWhere([&](const QByteArray &x) { return isChunk(x, id, 0); }).isEmpty());
        QCOMPARE(finished.count(), 0);
        // Just past ten seconds from the start the transfer fails, so the chunk sent again at 5001
        // has not put the failure off.
        fakeNow = start + 10001;
        // Only the clock is stepped. The controller still looks at it in real time on its own
        // thread, so the outcome is polled for.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toUInt(), id);
        // sendFinished carries the transfer id and a result: -2 for a failed transfer, 1 for one
        // the receiver confirmed.
        QCOMPARE(finished.at(0).at(1).toInt(), -2);
        QCOMPARE(c->outgoingTransferCount(), 0);
    }

    void repairsKeepATransferAliveUpToItsLimit()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy finished(c.get(), &KorboNetworkController::sendFinished);
        const qint64 start = fakeNow.load();
        const quint32 id = startThousandByteTransfer();
        QVERIFY(id);
        // A repair request every 9 s keeps the transfer from timing out...
        for (qint64 at : {9000, 18000, 27000, 36000, 45000, 54000, 59999}) {
            // The steps are at most 9000 ms, under the ten seconds of silence that end a transfer,
            // and the last one stops 1 ms short of 60 s.
            fakeNow = start + at;
            // Offset 440 with length 440 is exactly chunk 1.
            fake->reply(id, ReplyMissing, {{440, 440}});
            // Seeing the chunk before the clock moves on proves that the reply was handled at this
            // time. Otherwise several replies could be read together at a later time.
            QVERIFY2(!fake->nextWhere([&](const QByteArray &x) { return isChunk(x, id, 1); }).isEmpty(),
                     "the missing chunk is sent again");
            QCOMPARE(c->outgoingTransferCount(), 1);
        }
        // ...until a reply comes more than 60 s after the start.
        fakeNow = start + 60001;
        // The last reply was handled at 59999, only 2 ms earlier, so it is the total age of the
        // transfer that ends it here and not silence.
        fake->reply(id, ReplyMissing, {{440, 440}});
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(1).toInt(), -2);
    }

    void replyCodesEndTheTransfer_data()
    {
        // Each row gives the code the receiver answers with and the result sendFinished must then
        // report.
        QTest::addColumn<quint32>("code");
        QTest::addColumn<int>("result");
        QTest::newRow("complete") << 1u << 1;
        // 7 is neither the complete nor the missing code; such an answer ends the transfer as
        // failed at once, without a step of the clock.
        QTest::newRow("unknown code fails") << 7u << -2;
    }

    void replyCodesEndTheTransfer()
    {
        QFETCH(quint32, code);
        QFETCH(int, result);
        QVERIFY(makeController(true));
        ThreadSignalSpy finished(c.get(), &KorboNetworkController::sendFinished);
        const quint32 id = startThousandByteTransfer();
        QVERIFY(id);
        // The reply has no ranges, so its range fields are all zero and the code alone decides.
        fake->reply(id, code);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toUInt(), id);
        QCOMPARE(finished.at(0).at(1).toInt(), result);
    }

    void aReplyFromAnUnknownNodeIsIgnored()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy finished(c.get(), &KorboNetworkController::sendFinished);
        const quint32 id = startThousandByteTransfer();
        QVERIFY(id);
        // Only the id changes: the reply leaves from the same socket and address as a genuine one,
        // so nothing but the unknown id can be the reason it is ignored.
        const QUuid real = fake->id;
        fake->id = QUuid::createUuid(); // not a peer
        fake->reply(id, ReplyComplete);
        fake->id = real;
        // Sent second from the same socket, so once chunk 0 comes back the unknown node's reply
        // has been read too. Had that one completed the transfer, there would be nothing left to
        // send again.
        fake->reply(id, ReplyMissing, {{0, 440}});
        QVERIFY(!fake->nextWhere([&](const QByteArray &x) { return isChunk(x, id, 0); }).isEmpty());
        QCOMPARE(finished.count(), 0);
    }

    // The id's low half is the clock XOR the command and its high half a
    // counter that starts at 0: at the wrong millisecond the first transfer's
    // id would be 0, which receivers take for a single datagram.
    void aTransferIdIsNeverZero()
    {
        // Rounds the clock up to the next multiple of 65536 and puts the command in the low 16
        // bits, so that clock XOR command is 0 there. From 1000000000, for example, the shift
        // gives 15258, and 15259 * 65536 is 1000013824, plus the command. Adding 1 before shifting
        // back keeps the clock from running backwards.
        fakeNow = ((fakeNow.load() >> 16) + 1) << 16 | ProjectCode;
        QVERIFY(makeController(true));
        ThreadSignalSpy finished(c.get(), &KorboNetworkController::sendFinished);
        // This must be the new controller's first transfer, while the counter in the high half is
        // still 0.
        const quint32 id = c->send(fake->id, c->command(ProjectCode), QByteArray(1000, 'z'));
        QVERIFY(id != 0);
        for (quint32 k = 0; k < 3; ++k)
            QVERIFY(!fake->nextWhere([&](const QByteArray &x) { return isChunk(x, id, k); }).isEmpty());
        fake->reply(id, ReplyComplete);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toUInt(), id);
        QCOMPARE(finished.at(0).at(1).toInt(), 1);
    }

    // Disabling stops the send timer: transfers still in flight then, or
    // started while disabled, end as failed instead of waiting for ever.
    void transfersEndAsFailedWhenTheNodeIsDisabled()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy finished(c.get(), &KorboNetworkController::sendFinished);
        const quint32 id = startThousandByteTransfer();
        QVERIFY(id);
        // The clock is not stepped, so the failure that follows comes from disabling and not from
        // a time-out.
        c->setEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toUInt(), id);
        QCOMPARE(finished.at(0).at(1).toInt(), -2);
        QCOMPARE(c->outgoingTransferCount(), 0);

        // send() still hands out an id while disabled; the failure is reported through
        // sendFinished under that id, so a caller needs no separate path for it.
        const quint32 later = c->send(fake->id, c->command(ProjectCode), QByteArray(1000, 'd'));
        QVERIFY(later != 0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(finished.at(1).at(0).toUInt(), later);
        QCOMPARE(finished.at(1).at(1).toInt(), -2);
        QCOMPARE(c->outgoingTransferCount(), 0);
    }

    void forcedChunkingOfTinyAndEmptyPayloads()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy finished(c.get(), &KorboNetworkController::sendFinished);
        // The last argument asks for a chunked transfer even though one byte would fit a single
        // datagram, so the message gets an id and an acknowledged end.
        const quint32 one = c->send(fake->id, c->command(ProjectCode), QByteArray("x"), true);
        QByteArray d = fake->nextWhere([&](const QByteArray &x) { return isChunk(x, one, 0); });
        QCOMPARE(field<quint16>(d, 38), quint16(1));
        fake->reply(one, ReplyComplete);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(1).toInt(), 1);

        // An empty message still sends one chunk, a bare header with total 0, which gives the
        // receiver something to acknowledge.
        const quint32 empty = c->send(fake->id, c->command(ProjectCode), QByteArray(), true);
        QVERIFY(empty != 0);
        d = fake->nextWhere([&](const QByteArray &x) { return isChunk(x, empty, 0); });
        QCOMPARE(d.size(), 44);
        QCOMPARE(field<quint32>(d, 32), 0u);
    }

    void receiverListsGapsAndDeliversOnce()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy delivered(c->command(ProjectCode), &NetworkCommand::doit);
        QByteArray message(2000, '\0');
        // The values repeat every 256 bytes, and the chunk offsets 0, 440, 880, 1320 and 1760 all
        // differ modulo 256 (0, 184, 112, 40, 224), so a chunk put in another's place changes the
        // message.
        for (int i = 0; i < message.size(); ++i)
            message[i] = char(i * 7 + 3);
        // Any id but zero will do; zero would make each chunk count as a whole message.
        const quint32 tid = 0x00420007;
        // Leaves out chunks 1 and 3, so the gaps are bytes 440 to 879 and 1320 to 1759. Chunk 4
        // has only the 240 bytes that mid() finds left.
        for (quint32 k : {0u, 2u, 4u})
            fake->message(ProjectCode, tid, 2000, 440, k, message.mid(int(k) * 440, 440));
        // A reply written before all three chunks were read may list other gaps, so the wait is
        // for one whose second range starts at 1320.
        const QByteArray gaps = fake->nextWhere([&](const QByteArray &x) {
            return isReply(x, tid, ReplyMissing) && field<quint32>(x, 40) == 1320;
        });
        QVERIFY(!gaps.isEmpty());
        QCOMPARE(readUuid(reinterpret_cast<const quint8 *>(gaps.constData() + 8)), controllerId);
        QCOMPARE(field<quint32>(gaps, 32), 440u);
        QCOMPARE(field<quint32>(gaps, 36), 440u);
        QCOMPARE(field<quint32>(gaps, 44), 440u);
        // Two ranges end at byte 48; the unused pairs up to byte 100 must be zero so that they
        // cannot be read as gaps.
        QCOMPARE(gaps.mid(48, 52), QByteArray(52, '\0'));
        QCOMPARE(delivered.count(), 0);

        for (quint32 k : {1u, 3u})
            fake->message(ProjectCode, tid, 2000, 440, k, message.mid(int(k) * 440, 440));
        QVERIFY(!fake->nextWhere([&](const QByteArray &x) { return isReply(x, tid, ReplyComplete); }).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 5000);
        // doit passes the sender's id and then the payload without the header.
        QCOMPARE(delivered.at(0).at(0).toUuid(), fake->id);
        QCOMPARE(delivered.at(0).at(1).toByteArray(), message);

        // The completion reply was lost: a repeated chunk is answered again,
        // not delivered again.
        fake->message(ProjectCode, tid, 2000, 440, 0, message.left(440));
        QVERIFY(!fake->nextWhere([&](const QByteArray &x) { return isReply(x, tid, ReplyComplete); }).isEmpty());
        QCOMPARE(delivered.count(), 1);
    }

    void incomingTransfersAreLimited()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy delivered(c->command(ProjectCode), &NetworkCommand::doit);
        // Too large a message is not even started.
        fake->message(ProjectCode, 0x7001, KorboNetworkController::MaxIncomingTransferBytes + 1, 440, 0, QByteArray(440, 'L'));
        // Eight at once are taken, the ninth is not.
        for (quint32 t = 1; t <= 9; ++t)
            fake->message(ProjectCode, 0x8000 + t, 880, 440, 0, QByteArray(440, 'c'));
        QSet<quint32> answered;
        int replies = 0;
        ProgressWait::Patience patience(20000);
        // The eight open transfers lack their second chunk and so keep asking for it. Sixty
        // replies are more than seven rounds of eight, enough for a ninth transfer to show if it
        // had been taken.
        while (replies < 60 && !patience.expired()) {
            const QByteArray d = fake->next(500);
            // Passes over an empty result from a wait that ran out, as well as datagrams that do
            // not have a reply's length.
            if (d.size() != 100)
                continue;
            answered.insert(field<quint32>(d, 28));
            ++replies;
        }
        QCOMPARE(replies, 60);
        // Ids 0x8001 to 0x8008. An answer to 0x8009 or to the oversized 0x7001 would make the sets
        // differ.
        QSet<quint32> expected;
        for (quint32 t = 1; t <= 8; ++t)
            expected.insert(0x8000 + t);
        QCOMPARE(answered, expected);

        // A code the program does not know is dropped; a known one arrives.
        fake->message(999, 0, 3, 3, 0, "abc");
        fake->message(ProjectCode, 0, 3, 3, 0, "xyz");
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 5000);
        // Receiving an unknown code must not have registered a command for it either.
        QVERIFY(!NetworkCommand::find(999));
    }

    void dataFromAnotherAddressThanTheAnnounceIsDropped()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy delivered(c->command(ProjectCode), &NetworkCommand::doit);
        QUdpSocket elsewhere;
        QVERIFY(elsewhere.bind(controllerAddress, 0));
        // The header is built by hand because FakeNode::message() sends from the fake node's own
        // address. It carries the fake node's id and is otherwise a valid single datagram, so only
        // its source address can get it dropped.
        QByteArray d(44, '\0');
        put<quint32>(d, 0, MessageMagic);
        put<quint16>(d, 4, 44);
        writeUuid(reinterpret_cast<quint8 *>(d.data() + 8), fake->id);
        put<quint16>(d, 24, ProjectCode);
        put<quint32>(d, 32, 5);
        put<quint16>(d, 36, 5);
        put<quint16>(d, 38, 5);
        elsewhere.writeDatagram(d + "spoof", controllerAddress, ProgramDataPort);
        // Sent last as a marker: had the datagram before it been accepted, the first delivery
        // would be that one and not "real".
        fake->message(ProjectCode, 0, 4, 4, 0, "real");
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 5000);
        QCOMPARE(delivered.at(0).at(1).toByteArray(), QByteArray("real"));
    }

    // A slave takes its master's commands only from the address it was
    // attached from; announces of the master's id from elsewhere change
    // nothing, and a master silent for a minute is let go.
    void aSlaveKeepsItsMastersAddressUntilTheMasterFallsSilent()
    {
        QVERIFY(makeController(false));
        ThreadSignalSpy delivered(c->command(ProjectCode), &NetworkCommand::doit);
        // The attach command has no payload; the sender's id in the header names the new master.
        fake->message(CMD_ATTACH, 0, 0, 0, 0, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(c->masterId(), fake->id, 10000);

        QUdpSocket elsewhere;
        QVERIFY(elsewhere.bind(controllerAddress, 0));
        // The record is consistent in itself, since the address it names is the one it comes from.
        // Only the id clashes with a master that is still alive at 198.18.0.2.
        elsewhere.writeDatagram(fake->announceRecord(controllerAddress, "forged"), controllerAddress, AnnouncePort);
        // Taken in before anything is checked, however late the controller's
        // thread would come to it.
        QMetaObject::invokeMethod(c.get(), &KorboNetworkController::readAnnounce, Qt::BlockingQueuedConnection);
        QByteArray d(44, '\0');
        put<quint32>(d, 0, MessageMagic);
        put<quint16>(d, 4, 44);
        writeUuid(reinterpret_cast<quint8 *>(d.data() + 8), fake->id);
        put<quint16>(d, 24, ProjectCode);
        put<quint32>(d, 32, 5);
        put<quint16>(d, 36, 5);
        put<quint16>(d, 38, 5);
        elsewhere.writeDatagram(d + "spoof", controllerAddress, ProgramDataPort);
        fake->message(ProjectCode, 0, 4, 4, 0, "real");
        QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 5000);
        QCOMPARE(delivered.at(0).at(1).toByteArray(), QByteArray("real"));
        // Address and name must both be the old ones, so the entry was not even partly overwritten
        // by the second announce.
        QCOMPARE(c->peers().value(fake->id).address, fakeAddress.toIPv4Address());
        QCOMPARE(c->peers().value(fake->id).name(), QStringLiteral("fake"));
        QCOMPARE(c->masterId(), fake->id);

        // Takes in announces still waiting at the socket while the clock is unchanged. Read after
        // the step, they would make the master look freshly heard.
        QMetaObject::invokeMethod(c.get(), &KorboNetworkController::readAnnounce, Qt::BlockingQueuedConnection);
        fakeNow += 60001;
        QMetaObject::invokeMethod(c.get(), &KorboNetworkController::cleanupTick, Qt::BlockingQueuedConnection);
        QVERIFY(!c->peers().contains(fake->id));
        // A null id means that the slave has no master, so it is free to be attached again.
        QCOMPARE(c->masterId(), QUuid());
    }

    void peersAgeOutAfterSixtySeconds()
    {
        QVERIFY(makeController(true));
        // Announces still on their way would refresh the entry: take them in.
        QTest::qWait(100);
        // The blocking call returns only after the controller's thread has read the socket, so the
        // entry's last-heard time cannot be later than the value noted next.
        QMetaObject::invokeMethod(c.get(), &KorboNetworkController::readAnnounce, Qt::BlockingQueuedConnection);
        const qint64 seen = fakeNow.load();
        ThreadSignalSpy changed(c.get(), &KorboNetworkController::networkChanged);
        // Checks both sides of the limit: at an age of exactly 60000 ms the peer stays, one
        // millisecond later it goes.
        fakeNow = seen + 60000;
        QMetaObject::invokeMethod(c.get(), &KorboNetworkController::cleanupTick, Qt::BlockingQueuedConnection);
        QVERIFY(c->peers().contains(fake->id));
        fakeNow = seen + 60001;
        // Called directly instead of waiting for the controller's own timer, so the check happens
        // at a known clock value.
        QMetaObject::invokeMethod(c.get(), &KorboNetworkController::cleanupTick, Qt::BlockingQueuedConnection);
        QVERIFY(!c->peers().contains(fake->id));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 5000);
    }

    void theNodeHearsItself()
    {
        QVERIFY(makeController(false));
        // The controller's broadcasts come back to its own socket, and it lists itself among the
        // peers under its own id.
        QTRY_VERIFY_WITH_TIMEOUT(c->peers().contains(controllerId), 10000);
        const NetworkPeer self = c->peers().value(controllerId);
        QCOMPARE(self.address, controllerAddress.toIPv4Address());
        QCOMPARE(self.name(), QStringLiteral("ctrl"));
        QCOMPARE(self.announce.roles, RoleSlave);
        // The next announce after setMaster carries the master bit.
        c->setMaster(true);
        // Polled, because the peer table changes only when the controller has heard its own next
        // announce, not when setMaster returns.
        QTRY_VERIFY_WITH_TIMEOUT(c->peers().value(controllerId).announce.roles == RoleMaster, 10000);
    }

    void automaticWakeOnLanTakesTwelveTicks()
    {
        QVERIFY(makeController(true));
        QUdpSocket wol;
        // Bound to any address because on Linux a socket bound to one unicast address does not
        // receive broadcasts.
        QVERIFY(wol.bind(QHostAddress::AnyIPv4, WakeOnLanPort, QUdpSocket::ShareAddress));
        NetworkSlave sleeping;
        // A random id that has never announced itself, so this saved slave counts as absent.
        sleeping.id = QUuid::createUuid();
        sleeping.name = QStringLiteral("Stage");
        sleeping.macText = QStringLiteral("00:1A:2B:3C:4D:5E");
        c->setSlaves({sleeping});
        c->setIdentity(QStringLiteral("ctrl"), QUuid(), RoleMaster, 7555);
        // Sixteen ticks are four more than needed, which shows that the sending stops after twelve
        // packets and not merely that it starts.
        for (int tick = 0; tick < 16; ++tick)
            QMetaObject::invokeMethod(c.get(), &KorboNetworkController::announceTick, Qt::BlockingQueuedConnection);
        // The standard wake-up payload: six 0xFF bytes and then the hardware address sixteen
        // times, 6 + 16 * 6 = 102 bytes.
        QByteArray expected(6, char(0xFF));
        for (int i = 0; i < 16; ++i)
            expected += QByteArray::fromHex("001a2b3c4d5e");
        int count = 0;
        QElapsedTimer t;
        t.start();
        // Every packet was written before the ticks returned; give the
        // namespace's loopback a moment and then count what came.
        while (t.elapsed() < 2000 && count < 13) {
            // The loop does not stop at twelve: it listens for the full two seconds unless a
            // thirteenth packet comes, so one too many is caught.
            wol.waitForReadyRead(100);
            while (wol.hasPendingDatagrams()) {
                QByteArray d(int(wol.pendingDatagramSize()), '\0');
                wol.readDatagram(d.data(), d.size());
                QCOMPARE(d, expected);
                ++count;
            }
        }
        QCOMPARE(count, 12);
    }

    void anOfflineSlaveLeavesThePeersAndIsMarkedOffline()
    {
        QVERIFY(makeController(true));
        fake->roles = RoleSlave;
        fake->master = controllerId;
        // The comma expression announces again at every poll, until the peer entry shows the new
        // master field.
        QTRY_VERIFY_WITH_TIMEOUT((fake->announce(), c->peers().value(fake->id).masterId() == controllerId), 10000);
        ThreadSignalSpy attached(c.get(), &KorboNetworkController::slaveAttached);
        c->attachSlave(fake->id);
        // Compared without waiting: slaveAttached has been emitted by the time attachSlave
        // returns.
        QCOMPARE(attached.count(), 1);
        QVERIFY(c->slaves().value(fake->id).connected);
        QCOMPARE(c->slaves().value(fake->id).displayText(), QStringLiteral("fake"));
        fake->message(CMD_OFFLINE, 0, 0, 0, 0, QByteArray());
        // The clock stands still here, so it is the offline message that removes the peer and not
        // ageing. The saved slave stays in the list and only its text changes.
        QTRY_VERIFY_WITH_TIMEOUT(!c->peers().contains(fake->id), 10000);
        QCOMPARE(c->slaves().value(fake->id).displayText(), QStringLiteral("fake(offline)"));
    }

    // A master hands its project out and asks its operator about missing
    // files only for the slaves it saved; other commands (a flash) come from
    // any node. Datagrams of one socket arrive in order, so a flash sent
    // after the requests shows they were read.
    void projectAndMediaRequestsOnlyFromSavedSlaves()
    {
        QVERIFY(makeController(true));
        ThreadSignalSpy requests(c->command(CMD_REQUEST_PROJECT), &NetworkCommand::doit);
        ThreadSignalSpy media(c->command(CMD_MEDIA_REPLACE), &NetworkCommand::doit);
        ThreadSignalSpy flashes(c->command(CMD_FLASH), &NetworkCommand::doit);
        // One missing file: i32 count 1, then "a" as a QString.
        const QByteArray files = QByteArray::fromHex("00000001") + QByteArray::fromHex("000000020061");
        auto sendAll = [&] {
            fake->message(CMD_REQUEST_PROJECT, 0, 0, 0, 0, QByteArray());
            fake->message(CMD_MEDIA_REPLACE, 0, quint32(files.size()), quint16(files.size()), 0, files);
            fake->message(CMD_FLASH, 0, 0, 0, 0, QByteArray());
        };

        sendAll();
        // The counts add up over the three rounds, so the flash is expected once, twice and three
        // times, while the other two commands reach 1 in the second round and stay there.
        QTRY_COMPARE_WITH_TIMEOUT(flashes.count(), 1, 5000);
        QCOMPARE(requests.count(), 0);
        QCOMPARE(media.count(), 0);

        NetworkSlave saved;
        saved.id = fake->id;
        saved.name = QStringLiteral("fake");
        // Saving the slave by its id is enough; it is not attached in this test.
        c->setSlaves({saved});
        sendAll();
        QTRY_COMPARE_WITH_TIMEOUT(flashes.count(), 2, 5000);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.at(0).at(0).toUuid(), fake->id);
        QCOMPARE(media.count(), 1);
        QCOMPARE(media.at(0).at(1).toByteArray(), files);

        // Removal must take effect for the very next request, although the node is still a known
        // peer.
        c->removeSlave(fake->id);
        sendAll();
        QTRY_COMPARE_WITH_TIMEOUT(flashes.count(), 3, 5000);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(media.count(), 1);
    }

    // The program's wiring (last: it makes the process's controller, which
    // stays): the project's network calls reach the controller, and playback
    // sync packets travel between the attached master and its slaves.
    void startupWiringCarriesSyncPackets()
    {
        NetworkStartup::install(nullptr);
        // This is the controller that install() wired up, not one from makeController, so the
        // test's clock is not set on it.
        KorboNetworkController *network = KorboNetworkController::instance();
        ProjectHooks &hooks = Project::processHooks();
        QCOMPARE(hooks.oscInputPort(), 7555);
        // What Project::setNetworkEnabled(true) does on a slave.
        hooks.setNetworkIdentity(QStringLiteral("wired"), QUuid(), 2, hooks.oscInputPort());
        hooks.setNetworkEnabled(true);
        SyncNetwork *sync = SyncNetwork::instance();
        QVERIFY(sync->isEnabled());
        QVERIFY(!sync->isMaster());
        QVERIFY(startupHooks().isNetworkSlave());
        QCOMPARE(ProjectMedia::hooks().localIp4(), controllerAddress.toString());

        fake = std::make_unique<FakeNode>();
        QVERIFY(fake->open());
        QTRY_VERIFY_WITH_TIMEOUT((fake->announce(), network->peers().contains(fake->id)), 10000);
        QSignalSpy packets(sync, &SyncNetwork::packetReceived);
        // Eight bytes seven times make the 56 bytes given as total and chunk size in the messages
        // below.
        const QByteArray packet = QByteArray::fromHex("0102030405060708").repeated(7);
        // Not attached yet: the slave takes no sync packet.
        fake->message(CMD_SYNC_PACKET, 0, 56, 56, 0, QByteArray(56, char(0xEE)));
        fake->message(CMD_ATTACH, 0, 0, 0, 0, QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(sync->attachedMasterId(), fake->id, 10000);
        fake->message(CMD_SYNC_PACKET, 0, 56, 56, 0, packet);
        // A packet let through before the attach would have arrived first, and its 0xEE filling
        // would fail the comparison of the content.
        QTRY_COMPARE_WITH_TIMEOUT(packets.count(), 1, 10000);
        QCOMPARE(packets.at(0).at(0).toUuid(), fake->id);
        QCOMPARE(packets.at(0).at(1).toByteArray(), packet);

        // As master it sends them to its saved slaves.
        hooks.setNetworkMaster(true);
        QVERIFY(sync->isMaster());
        QVERIFY(!startupHooks().isNetworkSlave());
        NetworkSlave slave;
        slave.id = fake->id;
        network->setSlaves({slave});
        // Throws away what the controller sent to this port earlier, so that the datagram examined
        // next belongs to the send that follows.
        fake->drain();
        QVERIFY(sync->sendToSlaves(packet, false));
        const QByteArray d = fake->nextWhere([](const QByteArray &x) { return field<quint16>(x, 24) == CMD_SYNC_PACKET; });
        // The sync packet follows the 44-byte header unchanged.
        QCOMPARE(d.mid(44), packet);
        // cleanup() resets only the fixture's own controller, while this one lives as long as the
        // process, so it is stopped here.
        network->stop();
    }
};

KORBO_TEST_GUILESS_MAIN(TestNetworkController)
#include "tst_networkcontroller.moc"
