#include "render/agent/AgentKey.h"
#include "render/agent/DataChunkHeader.h"
#include "render/agent/DataStreamSupport.h"
#include "render/agent/SyncSupport.h"
#include "tests/support/TestMain.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSharedMemory>

#include <cstring>
#include <unistd.h>

// The agent channel is exercised between real processes: this executable also
// runs as a reader child ("reader <channel> <count>", prints "size sha1" per
// message) or a writer child ("writer <channel> <size>...").

namespace {

QByteArray pattern(int size, quint32 seed = 0)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 0x9E3779B9u ^ quint32(size) ^ (seed * 0x85EBCA6Bu);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

QByteArray describe(const QByteArray &message)
{
    return QByteArray::number(message.size()) + ' '
           + QCryptographicHash::hash(message, QCryptographicHash::Sha1).toHex();
}

int readerMain(const QString &channel, int count)
{
    DataStreamSupport reader(channel);
    int seen = 0;
    QObject::connect(&reader, &DataStreamSupport::recievedData, &reader,
                     [&](const QByteArray &data) {
                         fprintf(stdout, "%s\n", describe(data).constData());
                         fflush(stdout);
                         if (++seen == count)
                             QCoreApplication::quit();
                     },
                     Qt::QueuedConnection);
    reader.startReceiving();
    fprintf(stdout, "ready\n");
    fflush(stdout);
    return QCoreApplication::exec() == 0 ? 0 : 1;
}

int writerMain(const QString &channel, const QStringList &sizes)
{
    DataStreamSupport writer(channel);
    writer.startSending();
    for (const QString &s : sizes) {
        while (!writer.send(pattern(s.toInt())))
            QThread::msleep(5);
        QThread::msleep(10);
        while (!writer.waitSenderIdle()) {
        }
    }
    return 0;
}

QString uniqueChannel(const char *tag)
{
    static int n = 0;
    return QStringLiteral("tst_%1_%2_%3").arg(QString::fromLatin1(tag)).arg(getpid()).arg(++n);
}

struct Child
{
    QProcess process;

    void start(const QStringList &args)
    {
        process.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY(ProgressWait::waitForStart(process));
    }
    // Waits until the child printed a line and returns it, for as long as
    // the child is at work towards it (its processor time grows within
    // ProgressWait::StallMs). Without the event loop: the test still
    // collects the child's end itself.
    QByteArray line()
    {
        const auto work = ProgressWait::processorTimeOf({process.processId()});
        QElapsedTimer all, still;
        all.start();
        still.start();
        qint64 last = work();
        while (!process.canReadLine() && process.state() == QProcess::Running && still.elapsed() < ProgressWait::StallMs
               && all.elapsed() < ProgressWait::HangMs) {
            process.waitForReadyRead(100);
            const qint64 now = work();
            if (now != last) {
                last = now;
                still.restart();
            }
        }
        return process.readLine().trimmed();
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// A hand-made writer on a channel's segments, for chunks our sender never writes.
struct HandWriter
{
    explicit HandWriter(const QString &channel)
        : sync(channel + "_SYNC", nullptr)
        , window(channel + "_DATA")
    {
        attached = window.attach() && sync.start(SyncSupport::Writer);
    }
    ~HandWriter() { sync.leave(); }
    // Writes one chunk header and hands the turn to the reader.
    bool put(const DataChunkHeader &h)
    {
        if (!window.lock())
            return false;
        std::memcpy(window.data(), &h, sizeof h);
        window.unlock();
        return sync.passTurn(&stop);
    }

    SyncSupport sync;
    QSharedMemory window;
    std::atomic<bool> stop{false};
    bool attached = false;
};

} // namespace

class TstAgentChannel : public QObject
{
    Q_OBJECT
private slots:
    void chunkHeaderBytes()
    {
        DataChunkHeader h{0x01020304, 0, 2, 0xFFFF0};
        const QByteArray bytes(reinterpret_cast<const char *>(&h), sizeof h);
        QCOMPARE(bytes.toHex(), QByteArray("04030201" "00000000" "02000000" "f0ff0f00"));
    }

    void keysBecomeSafeSegmentNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << "Show_1-a" << true;
        QTest::newRow("slash") << "../etc" << false;
        QTest::newRow("space") << "my show" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("long") << QString(65, 'a') << false;
    }
    void keysBecomeSafeSegmentNames()
    {
        QFETCH(QString, key);
        QFETCH(bool, plain);
        const QString safe = AgentKey::segmentSafe(key);
        QCOMPARE(safe == key, plain);
        QVERIFY(AgentKey::isPlain(safe));
        QCOMPARE(AgentKey::segmentSafe(key), safe);
    }

    void messagesPassByteExactBetweenProcesses()
    {
        const QString channel = uniqueChannel("exact");
        const QList<int> sizes{0, 1, 0xFFFF0, 0xFFFF1, 5 * 1024 * 1024};
        Child reader;
        reader.start({"reader", channel, QString::number(sizes.size())});
        QCOMPARE(reader.line(), QByteArray("ready"));
        QStringList args{"writer", channel};
        for (int s : sizes)
            args << QString::number(s);
        Child writer;
        writer.start(args);
        for (int s : sizes)
            QCOMPARE(reader.line(), describe(pattern(s)));
        QVERIFY(ProgressWait::waitForEnd(writer.process));
        QCOMPARE(writer.process.exitCode(), 0);
    }

    void heldMessagesStayIntactWhileLaterOnesArrive()
    {
        // Whoever receives a message may keep it (the plug-in parses it on
        // another thread) while later ones arrive: the reader must never fill
        // a buffer that a kept message still shares, and must refill the ones
        // let go of correctly, whatever their earlier size.
        const QString channel = uniqueChannel("held");
        DataStreamSupport reader(channel);
        ThreadSignalSpy received(&reader, &DataStreamSupport::recievedData); // keeps every message
        reader.startReceiving();
        DataStreamSupport writer(channel);
        writer.startSending();
        const int big = 2 * int(AgentChannel::maxChunkData) + 5;
        auto sendAll = [&](const QVector<QByteArray> &messages) {
            for (const QByteArray &m : messages) {
                while (!writer.send(m))
                    QThread::msleep(5);
                QTRY_VERIFY_WITH_TIMEOUT(writer.waitSenderIdle(), 20000);
            }
        };
        const QVector<QByteArray> kept{pattern(big, 1), pattern(big, 2), pattern(100, 3),
                                       pattern(big, 4), QByteArray(), pattern(big, 5)};
        sendAll(kept);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), kept.size(), 20000);
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(received.at(i).first().toByteArray(), kept.at(i));

        received.clear(); // lets go of every buffer
        const QVector<QByteArray> later{pattern(7, 6), pattern(big + 1, 7), pattern(big, 8),
                                        pattern(3 * big, 9), pattern(big, 10)};
        sendAll(later);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), later.size(), 20000);
        for (int i = 0; i < later.size(); ++i)
            QCOMPARE(received.at(i).first().toByteArray(), later.at(i));
    }

    void withoutReaderPayloadsAreDroppedUntilOneAttaches()
    {
        const QString channel = uniqueChannel("noreader");
        DataStreamSupport writer(channel);
        writer.startSending();
        QVERIFY(writer.send(pattern(100)));
        // Once the sender has taken the payload it keeps rewriting chunk 0 for
        // an absent reader, and every further payload is dropped. Offering the
        // same payload until that happens keeps the test free of timing.
        QTRY_VERIFY_WITH_TIMEOUT(!writer.send(pattern(100)), 10000);
        QVERIFY(!writer.send(pattern(200)));
        QVERIFY(!writer.waitSenderIdle());

        Child reader;
        reader.start({"reader", channel, "1"});
        QCOMPARE(reader.line(), QByteArray("ready"));
        QCOMPARE(reader.line(), describe(pattern(100)));
        QVERIFY(writer.waitSenderIdle());
    }

    void eachMessageArrivesOnce()
    {
        // A reader that comes while the writer rewrites a chunk for nobody,
        // and a writer that leaves after the last message: neither makes the
        // reader take a message twice.
        const QString channel = uniqueChannel("once");
        auto writer = std::make_unique<DataStreamSupport>(channel);
        writer->startSending();
        QVERIFY(writer->send(pattern(300)));
        QTRY_VERIFY_WITH_TIMEOUT(!writer->send(pattern(300)), 10000); // taken, no reader yet
        DataStreamSupport reader(channel);
        ThreadSignalSpy received(&reader, &DataStreamSupport::recievedData);
        reader.startReceiving();
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        QVERIFY(writer->waitSenderIdle());
        writer.reset();
        QTest::qWait(300);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toByteArray(), pattern(300));
    }

    void skippedChunkIndexFailsTheRead()
    {
        const QString channel = uniqueChannel("skip");
        DataStreamSupport reader(channel);
        ThreadSignalSpy failed(&reader, &DataStreamSupport::readFailed);
        ThreadSignalSpy received(&reader, &DataStreamSupport::recievedData);
        reader.startReceiving();

        // A writer that jumps from chunk 0 to 3.
        HandWriter hand(channel);
        QVERIFY(hand.attached);
        for (quint32 index : {0u, 3u})
            QVERIFY(hand.put({3 * AgentChannel::maxChunkData, 0, index, AgentChannel::maxChunkData}));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
        QCOMPARE(received.count(), 0);
    }

    void oversizeHeaderIsRefused()
    {
        const QString channel = uniqueChannel("huge");
        DataStreamSupport reader(channel);
        ThreadSignalSpy failed(&reader, &DataStreamSupport::readFailed);
        reader.startReceiving();
        HandWriter hand(channel);
        QVERIFY(hand.attached);
        QVERIFY(hand.put({0xFFFFFFF0u, 0, 0, 16}));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 5000);
    }

    void killedReaderIsRecovered()
    {
        const QString channel = uniqueChannel("kill");
        DataStreamSupport writer(channel);
        writer.startSending();
        {
            Child first;
            first.start({"reader", channel, "100"});
            QCOMPARE(first.line(), QByteArray("ready"));
            QVERIFY(writer.send(pattern(10)));
            QCOMPARE(first.line(), describe(pattern(10)));
            QVERIFY(writer.waitSenderIdle());
            first.process.kill(); // leaves readerPresent set behind it
            QVERIFY(ProgressWait::waitForEnd(first.process));
        }
        QVERIFY(writer.send(pattern(20))); // waits for a reader that is gone
        // The writer finds the reader's process gone and clears its flag
        // instead of waiting for its turn for ever.
        int turn = -1, w = -1, r = -1;
        QTRY_VERIFY_WITH_TIMEOUT(writer.syncSupport()->readState(&turn, &w, &r) && r == 0, 5000);
        QCOMPARE(w, int(getpid()));
        Child second;
        second.start({"reader", channel, "2"});
        QCOMPARE(second.line(), QByteArray("ready"));
        QCOMPARE(second.line(), describe(pattern(20)));
        QVERIFY(writer.waitSenderIdle());
        QVERIFY(writer.send(pattern(30)));
        QCOMPARE(second.line(), describe(pattern(30)));
    }

    void leavingWriterClearsOnlyItsFlag()
    {
        const QString channel = uniqueChannel("leave");
        auto writer = std::make_unique<DataStreamSupport>(channel);
        writer->startSending();
        DataStreamSupport reader(channel);
        reader.startReceiving();
        int turn = -1, w = -1, r = -1;
        QVERIFY(reader.syncSupport()->readState(&turn, &w, &r));
        QCOMPARE(w, int(getpid())); // present sides hold their process id
        QCOMPARE(r, int(getpid()));
        writer.reset();
        QVERIFY(reader.syncSupport()->readState(&turn, &w, &r));
        QCOMPARE(w, 0);
        QCOMPARE(r, int(getpid()));
    }

    void killedWriterIsRecovered()
    {
        const QString channel = uniqueChannel("killw");
        Child writer;
        writer.start({"hold", channel});
        QCOMPARE(writer.line(), QByteArray("ready"));
        DataStreamSupport reader(channel);
        ThreadSignalSpy received(&reader, &DataStreamSupport::recievedData);
        writer.process.kill(); // leaves writerPresent set and the turn with the writer
        QVERIFY(ProgressWait::waitForEnd(writer.process));
        reader.startReceiving();
        int turn = -1, w = -1, r = -1;
        QTRY_VERIFY_WITH_TIMEOUT(reader.syncSupport()->readState(&turn, &w, &r) && w == 0, 5000);

        DataStreamSupport next(channel);
        next.startSending();
        QVERIFY(next.send(pattern(40)));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        QCOMPARE(received.first().first().toByteArray(), pattern(40));
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == "reader")
        return readerMain(args[2], args[3].toInt());
    if (args.size() >= 3 && args[1] == "hold") {
        // A writer that starts and then only waits to be killed.
        DataStreamSupport writer(args[2]);
        writer.startSending();
        fprintf(stdout, "ready\n");
        fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    if (args.size() >= 3 && args[1] == "writer")
        return writerMain(args[2], args.mid(3));
    TstAgentChannel tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_agentchannel.moc"
