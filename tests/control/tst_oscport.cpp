#include "app/WorkContext.h"
#include "control/OSCBundle.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"
#include "control/OSCReader.h"
#include "control/OperateModule.h"
#include "control/OperatedItem.h"
#include "tests/support/ControlRecorder.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QMutex>
#include <QScopeGuard>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStandardPaths>
#include <QUdpSocket>
#include <QtEndian>

#include <functional>
#include <memory>

// The OSC port on real loopback sockets, against our own code and against an
// independent OSC implementation (liblo's command-line tools).
namespace {

// Elements of one bundle datagram, walked by hand from the OSC 1.0 layout.
QList<QByteArray> bundleElements(const QByteArray &datagram)
{
    QList<QByteArray> elements;
    if (!datagram.startsWith(QByteArray("#bundle\0", 8)))
        return elements;
    int pos = 16;
    while (pos + 4 <= datagram.size()) {
        const int n = qFromBigEndian<qint32>(datagram.constData() + pos);
        elements << datagram.mid(pos + 4, n);
        pos += 4 + n;
    }
    return elements;
}

} // namespace

class TstOscPort : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    WorkContext *m_context = nullptr;
    OSCPort *m_port = nullptr;
    ControlRecorder *m_recorder = nullptr;
    quint16 m_portNumber = 0;

    void sendTo(quint16 port, const QByteArray &datagram)
    {
        QUdpSocket out;
        QCOMPARE(out.writeDatagram(datagram, QHostAddress::LocalHost, port), qint64(datagram.size()));
    }

private slots:
    void init()
    {
        m_context = new WorkContext;
        m_portNumber = freeUdpPort();
        m_port = new OSCPort(QHostAddress::LocalHost, QHostAddress::LocalHost, m_portNumber);
        m_context->setOscInputPort(m_port);
        m_recorder = new ControlRecorder(m_context);
        m_recorder->add("/test/a");
    }

    void cleanup()
    {
        delete m_recorder;
        m_port->stop();
        delete m_port;
        delete m_context;
    }

    void liblosendArgumentsReachTheItem()
    {
        const QString oscsend = QStandardPaths::findExecutable("oscsend");
        QVERIFY2(!oscsend.isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        m_port->setSuspended(false);
        m_port->start();
        // The reader binds in its own thread; resend until it is listening.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QProcess::execute(oscsend, {"127.0.0.1", QString::number(m_portNumber),
                                                                 "/test/a", "fisTF", "0.5", "3", "hello"});
                                     QCoreApplication::processEvents();
                                     return !m_recorder->runs.isEmpty();
                                 }()),
                                 5000);
        const QVariantList args = m_recorder->runs.first().second;
        QCOMPARE(args.size(), 5);
        QCOMPARE(args[0].userType(), int(QMetaType::Double));
        QCOMPARE(args[0].toDouble(), 0.5);
        QCOMPARE(args[1], QVariant(3));
        QCOMPARE(args[1].userType(), int(QMetaType::Int));
        QCOMPARE(args[2], QVariant(QString("hello")));
        QCOMPARE(args[3], QVariant(true));
        QCOMPARE(args[4], QVariant(false));
    }

    void oversizeDatagramIsDroppedWhole()
    {
        m_port->setSuspended(false);
        m_port->start();
        QTRY_VERIFY(([&] {
            sendTo(m_portNumber, OSCMessage("/test/a", {0}).toByteArray());
            QCoreApplication::processEvents();
            return !m_recorder->runs.isEmpty();
        }()));
        QTRY_COMPARE(m_port->isRunning(), true);
        // More of those may still be on their way: the port reads in the
        // order they were sent, so once a last one has run, none is left.
        sendTo(m_portNumber, OSCMessage("/test/a", {-1}).toByteArray());
        QTRY_VERIFY(m_recorder->runs.last().second == QVariantList({-1}));
        m_recorder->runs.clear();

        // A bundle whose first 4096 bytes are themselves a valid bundle of
        // whole messages: cutting it would run that part.
        const QByteArray message = OSCMessage("/test/a", {1}).toByteArray(); // 16 bytes
        QByteArray datagram = hex("2362756e646c6500 0000000000000001");
        const QByteArray element = hex("00000010") + message;
        while (datagram.size() + element.size() <= OSCPort::ReadBufferSize)
            datagram += element;
        QCOMPARE(datagram.size(), OSCPort::ReadBufferSize);
        std::unique_ptr<OSCPacket> cut(parseOSCDatagram(datagram.constData(), datagram.size()));
        QVERIFY(cut); // the first 4096 bytes would parse
        while (datagram.size() < 5000)
            datagram += element;
        sendTo(m_portNumber, datagram);
        sendTo(m_portNumber, OSCMessage("/test/a", {2}).toByteArray());
        // The small datagram is read after the long one: once it has run, any
        // part of the long one would have run before it.
        QTRY_VERIFY(!m_recorder->runs.isEmpty() && m_recorder->runs.last().second == QVariantList({2}));
        QCOMPARE(m_recorder->runs.size(), 1);
        QCOMPARE(m_recorder->runs.first().second, QVariantList({2}));
    }

    // A control desk may send the moment the program has started its port:
    // once start() returns the port takes datagrams (the reader binds in its
    // own thread).
    void aDatagramSentRightAfterTheStartArrives()
    {
        m_port->setSuspended(false);
        m_port->start();
        sendTo(m_portNumber, OSCMessage("/test/a", {7}).toByteArray());
        QTRY_COMPARE(m_recorder->runs.size(), 1);
        QCOMPARE(m_recorder->runs.first().second, QVariantList({7}));
    }

    void suspendedPortDropsThenResumes()
    {
        m_port->start(); // suspended from construction
        // Emitted in the reader thread, which still runs after this function.
        ThreadSignalSpy received(m_port, &OSCPort::recievePacket);
        QTest::qWait(100);
        sendTo(m_portNumber, OSCMessage("/test/a", {1}).toByteArray());
        QTest::qWait(200);
        QCoreApplication::processEvents();
        QCOMPARE(received.count(), 0);
        QVERIFY(m_recorder->runs.isEmpty());

        m_port->setSuspended(false);
        sendTo(m_portNumber, OSCMessage("/test/a", {2}).toByteArray());
        QTRY_COMPARE(m_recorder->runs.size(), 1);
        QCOMPARE(m_recorder->runs.first().second, QVariantList({2})); // nothing kept from before
    }

    void portChangeRebindsTheReader()
    {
        m_port->setSuspended(false);
        m_port->start();
        QSignalSpy changed(m_port, &OSCPort::portChanged);
        m_port->setPort(m_portNumber);
        QCOMPARE(changed.count(), 0);

        const quint16 next = freeUdpPort();
        m_port->setPort(next);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_port->port(), next);
        QTRY_VERIFY(([&] {
            sendTo(next, OSCMessage("/test/a", {7}).toByteArray());
            QCoreApplication::processEvents();
            return !m_recorder->runs.isEmpty();
        }()));
        QCOMPARE(m_recorder->runs.first().second, QVariantList({7}));
    }

    // After a port change the reader binds the new port once; the datagrams
    // that follow each run once, in order, and none is lost to a rebind.
    void aPortChangeRebindsOnceAndLosesNothing()
    {
        QStringList lines;
        QMutex linesLock;
        static std::function<void(const QString &)> collect;
        collect = [&](const QString &line) {
            QMutexLocker locker(&linesLock);
            lines << line;
        };
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &line) {
            collect(line);
            if (previous)
                previous(type, context, line);
        });
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previous); });
        auto rebinds = [&] {
            QMutexLocker locker(&linesLock);
            return lines.filter(QStringLiteral("OSC listining now on")).size();
        };

        m_port->setSuspended(false);
        m_port->start();
        QTRY_VERIFY(([&] {
            QMutexLocker locker(&linesLock);
            return !lines.filter(QStringLiteral("OSC listining is started on")).isEmpty();
        }()));

        const quint16 next = freeUdpPort();
        m_port->setPort(next);
        QTRY_COMPARE(rebinds(), 1);
        constexpr int Datagrams = 33;
        for (int i = 0; i < Datagrams; ++i)
            sendTo(next, OSCMessage("/test/a", {i}).toByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(m_recorder->runs.size(), Datagrams, 10000);
        // The reader has passed its loop once more for every datagram.
        const int seen = rebinds();
        for (int i = 0; i < Datagrams; ++i)
            QCOMPARE(m_recorder->runs.at(i).second, QVariantList({i}));
        QCOMPARE(seen, 1);
    }

    // A port another socket holds at start is bound once it is free.
    void heldPortIsBoundOnceFreed()
    {
        auto holder = std::make_unique<QUdpSocket>();
        QVERIFY(holder->bind(QHostAddress(QHostAddress::LocalHost), m_portNumber, QAbstractSocket::DontShareAddress));
        m_port->setSuspended(false);
        m_port->start();
        // What is sent now reaches the holder, not the port.
        QTRY_VERIFY(([&] {
            sendTo(m_portNumber, OSCMessage("/test/a", {1}).toByteArray());
            return holder->hasPendingDatagrams();
        }()));

        // Once freed, the first message the port runs is one sent after that.
        holder.reset();
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     sendTo(m_portNumber, OSCMessage("/test/a", {2}).toByteArray());
                                     QCoreApplication::processEvents();
                                     return !m_recorder->runs.isEmpty();
                                 }()),
                                 4 * OSCPort::RebindIntervalMs + 10000);
        QCOMPARE(m_recorder->runs.first().second, QVariantList({2}));
    }

    void stopIsIdempotent()
    {
        QTest::ignoreMessage(QtDebugMsg, "Stopping OSC port");
        m_port->stop(); // never started: returns at once
        m_port->stop(); // nothing at all
        QVERIFY(!m_port->isRunning());
        m_port->start();
        QTRY_VERIFY(m_port->isRunning());
        m_port->stop();
        QVERIFY(!m_port->isRunning());
    }

    void bundlingSenderSendsOneBundle()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        OSCPort sender(QHostAddress::LocalHost, QHostAddress::LocalHost, receiver.localPort());
        sender.setBundling(true);
        sender.setSendIntervalMs(100);
        sender.sendPacket(new OSCMessage("/a", {1}));
        sender.sendPacket(new OSCMessage("/b", {QString("xyz")}));
        sender.sendPacket(new OSCMessage("/c"));

        QTRY_VERIFY(receiver.hasPendingDatagrams());
        const QNetworkDatagram datagram = receiver.receiveDatagram();
        const QList<QByteArray> elements = bundleElements(datagram.data());
        QCOMPARE(elements.size(), 3);
        QCOMPARE(elements[0], hex("2f610000 2c690000 00000001"));
        QCOMPARE(elements[1], hex("2f620000 2c730000 78797a00"));
        QCOMPARE(elements[2], hex("2f630000 2c000000"));
        // Sent with the sending time, not "immediately".
        QVERIFY(datagram.data().mid(8, 8) != hex("0000000000000001"));

        // Intervals with nothing pending send nothing: after a few of them,
        // the next datagram is the bundle of the next message alone.
        QTest::qWait(300);
        sender.sendPacket(new OSCMessage("/d"));
        QTRY_VERIFY(receiver.hasPendingDatagrams());
        QCOMPARE(bundleElements(receiver.receiveDatagram().data()), QList<QByteArray>({hex("2f640000 2c000000")}));
        sender.stop();
    }

    void bundlingSenderNeverOutgrowsTheReadBuffer()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        OSCPort sender(QHostAddress::LocalHost, QHostAddress::LocalHost, receiver.localPort());
        sender.setBundling(true);
        sender.setSendIntervalMs(100);
        const QString big(1500, QLatin1Char('x'));
        for (int i = 0; i < 3; ++i)
            sender.sendPacket(new OSCMessage("/big", {i, big}));

        QStringList order;
        QTRY_VERIFY(([&] {
            while (receiver.hasPendingDatagrams()) {
                const QByteArray bytes = receiver.receiveDatagram().data();
                if (bytes.size() > OSCPort::ReadBufferSize)
                    return true; // fails the size check below
                std::unique_ptr<OSCPacket> packet(parseOSCDatagram(bytes.constData(), bytes.size()));
                for (OSCPacket *p : static_cast<OSCBundle *>(packet.get())->packets())
                    order << static_cast<OSCMessage *>(p)->arguments().first().toString();
            }
            return order.size() >= 3;
        }()));
        QCOMPARE(order, QStringList({"0", "1", "2"}));
        sender.stop();
    }

    void directSenderSendsEachPacketAtOnce()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        OSCPort sender(QHostAddress::LocalHost, QHostAddress::LocalHost, receiver.localPort());
        sender.sendPacket(new OSCMessage("/a", {1}));
        sender.sendPacket(new OSCMessage("/b"));
        QTRY_VERIFY(receiver.hasPendingDatagrams());
        QCOMPARE(receiver.receiveDatagram().data(), hex("2f610000 2c690000 00000001"));
        QTRY_VERIFY(receiver.hasPendingDatagrams());
        QCOMPARE(receiver.receiveDatagram().data(), hex("2f620000 2c000000"));
        QVERIFY(!sender.isRunning());
    }

    // liblo's oscdump reads our bundling sender's datagram as one bundle.
    void oscdumpReadsTheBundle()
    {
        const QString oscdump = QStandardPaths::findExecutable("oscdump");
        QVERIFY2(!oscdump.isEmpty(), "oscdump (liblo-tools) is not installed: run tools/setup");
        const quint16 port = freeUdpPort();
        QProcess dump;
        dump.start(oscdump, {"-L", QString::number(port)});
        QVERIFY(ProgressWait::waitForStart(dump));
        OSCPort sender(QHostAddress::LocalHost, QHostAddress::LocalHost, port);
        sender.setBundling(true);
        sender.setSendIntervalMs(50);
        QByteArray out;
        // oscdump binds after it started; keep sending until it printed.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     sender.sendPacket(new OSCMessage("/x", {1}));
                                     sender.sendPacket(new OSCMessage("/y", {0.5}));
                                     sender.sendPacket(new OSCMessage("/z", {QString("s")}));
                                     dump.waitForReadyRead(200);
                                     out += dump.readAllStandardOutput();
                                     return out.count('\n') >= 4;
                                 }()),
                                 5000);
        sender.stop();
        dump.kill();
        dump.waitForFinished();
        // oscdump prefixes each message of a bundle with the bundle's time
        // tag: three consecutive lines with one timed tag are one bundle.
        const QList<QByteArray> lines = out.split('\n');
        bool found = false;
        for (int i = 0; i + 2 < lines.size() && !found; ++i) {
            const QByteArray tag = lines[i].split(' ').first();
            found = lines[i] == tag + " /x i 1" && lines[i + 1] == tag + " /y d 0.500000"
                    && lines[i + 2] == tag + " /z s \"s\"" && tag != "00000000.00000001";
        }
        QVERIFY2(found, out.constData());
    }
};

KORBO_TEST_GUILESS_MAIN(TstOscPort)
#include "tst_oscport.moc"
