// Whole nodes on a network of namespaces made by the test (tests/support/
// NetLab.h): each node is this executable run again in "node" mode inside its
// namespace with its own settings, driven through stdin and reporting on
// stdout; the Python peer (netpeer.py) reads and writes the datagrams with
// struct, independently of the program's records.
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"
#include "network/NetworkSettingsForm.h"
#include "tests/support/NetLab.h"
#include "tests/support/NodeChild.h"
#include "tests/support/NodeProgram.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <QtTest/QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace NetworkWire;

void korboInitResources();

namespace {

// The bytes every node and the Python peer send: position hashed to a byte,
// so that a chunk put at the wrong offset shows.
QByteArray pattern(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((quint64(i) * 2654435761ull >> 13) & 0xFF);
    return out;
}

QString sha1(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

using NodeProgram::idText;
using NodeProgram::say;

// --- the child: one program node -------------------------------------------

// Warnings that name the panel's id button, said as "log <text>".
void sayIdWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type == QtWarningMsg && text.contains(QLatin1String("\"Instance's ID\"")))
        say(QStringLiteral("log ") + text);
}

int runNode(int argc, char *argv[])
{
    if (argc < 5)
        return 2;
    // With "panel" the node also shows its network panel.
    const bool withPanel = argc > 5 && QByteArray(argv[5]) == "panel";
    std::unique_ptr<QCoreApplication> application(withPanel ? new QApplication(argc, argv)
                                                            : new QCoreApplication(argc, argv));
    QCoreApplication &app = *application;
    qInstallMessageHandler(sayIdWarnings);
    const NodeProgram::Setup setup(argv);
    const QString name = setup.name;
    const bool master = setup.role == "1";

    KorboNetworkController *c = KorboNetworkController::instance();
    for (quint16 code : commandCodes()) {
        QObject::connect(c->command(code), &NetworkCommand::doit, &app, [code](QUuid sender, QByteArray data) {
            say(QStringLiteral("doit %1 %2 %3 %4").arg(code).arg(idText(sender)).arg(data.size()).arg(sha1(data)));
        });
    }
    QObject::connect(c, &KorboNetworkController::sendFinished, &app,
                     [](uint tid, int result) { say(QStringLiteral("finished %1 %2").arg(tid).arg(result)); });
    QObject::connect(c, &KorboNetworkController::slaveAttached, &app,
                     [](QUuid slave) { say(QStringLiteral("attached %1").arg(idText(slave))); });

    QObject::connect(c, &KorboNetworkController::sameIdHeard, &app,
                     [](const QString &source) { say(QStringLiteral("sameid %1").arg(source)); });
    std::unique_ptr<WorkContext> context;
    std::unique_ptr<NetworkSettingsForm> panel;
    if (withPanel) {
        korboInitResources();
        context = std::make_unique<WorkContext>();
        panel = std::make_unique<NetworkSettingsForm>(context.get());
        panel->show();
    }

    NodeProgram::PeerReporter reporter(c);
    NodeProgram::Commands commands(
        [&](const QStringList &w) {
            const QUuid target = w.size() > 1 ? QUuid(w[1]) : QUuid();
            if (w[0] == QLatin1String("attach"))
                c->attachSlave(target);
            else if (w[0] == QLatin1String("takeover"))
                c->attachSlave(target, KorboNetworkController::AttachMode::TakeOver);
            else if (w[0] == QLatin1String("detach"))
                c->detachSlave(target);
            else if (w[0] == QLatin1String("send") && w.size() == 5) {
                const quint32 tid = c->send(target, c->command(quint16(w[2].toUInt())), pattern(w[3].toInt()),
                                            w[4] == QLatin1String("1"));
                say(QStringLiteral("sent %1").arg(tid));
            } else if (w[0] == QLatin1String("notes")) {
                say(QStringLiteral("notes %1").arg(c->sameIdNotes().size()));
            } else if (w[0] == QLatin1String("samecount")) {
                say(QStringLiteral("samecount %1").arg(c->sameIdAnnounceCount()));
            } else if (w[0] == QLatin1String("note") && panel) {
                auto *label = panel->findChild<QLabel *>(QStringLiteral("labelSameId"));
                say(QStringLiteral("note %1 %2")
                        .arg(int(label && label->isVisible()))
                        .arg(label ? label->text() : QString()));
            } else if (w[0] == QLatin1String("quit")) {
                c->stop();
                app.quit();
            }
        },
        [&] {
            c->stop();
            app.quit();
        });

    c->setIdentity(name, QUuid(), master ? RoleMaster : RoleSlave, 7555);
    c->setEnabled(true);
    say(QStringLiteral("ready %1").arg(idText(c->entityId())));
    return app.exec();
}

// --- the parent's side ------------------------------------------------------

QUuid nodeId(int n)
{
    return NodeChild::nodeId(n);
}

} // namespace

class TestNetworkNodes : public QObject
{
    Q_OBJECT

    void startNode(NetLab &lab, NodeChild &child, int n, bool master, const QUuid &id = QUuid(),
                   const QString &extra = QString())
    {
        QStringList args{"node", (id.isNull() ? nodeId(n) : id).toString(), QStringLiteral("node%1").arg(n),
                         master ? "1" : "0"};
        if (!extra.isEmpty())
            args << extra;
        child.startIn(lab, n, args);
    }

private slots:
    void twoNodesAttachAndTransferAndAThirdIsRefused()
    {
        NetLab lab(QStringLiteral("a"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2, 3})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild a(QStringLiteral("A")), b(QStringLiteral("B")), c(QStringLiteral("C"));
        startNode(lab, a, 1, true);
        startNode(lab, b, 2, false);
        startNode(lab, c, 3, true);
        const QString A = idText(nodeId(1)), B = idText(nodeId(2)), C = idText(nodeId(3));
        for (NodeChild *child : {&a, &b, &c})
            QVERIFY(!child->waitFor(QStringLiteral("ready")).isEmpty());

        QVERIFY(!a.waitFor(QStringLiteral("peer ") + B).isEmpty());
        QVERIFY(!c.waitFor(QStringLiteral("peer ") + B).isEmpty());
        a.command(QStringLiteral("attach ") + B);
        QVERIFY(!b.waitFor(QStringLiteral("master ") + A).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("attached ") + B).isEmpty());

        // 1 MB from the master arrives whole.
        const QByteArray megabyte = pattern(1 << 20);
        a.command(QStringLiteral("send %1 257 %2 0").arg(B).arg(megabyte.size()));
        const QString sent = a.waitFor(QStringLiteral("sent "));
        QVERIFY(!sent.isEmpty() && sent != QLatin1String("sent 0"));
        QCOMPARE(b.waitFor(QStringLiteral("doit 257")),
                 QStringLiteral("doit 257 %1 %2 %3").arg(A).arg(megabyte.size()).arg(sha1(megabyte)));
        QCOMPARE(a.waitFor(QStringLiteral("finished ")), QStringLiteral("finished %1 1").arg(sent.mid(5)));

        // A third node's commands and attach and detach go nowhere. B knows
        // it first: a datagram from a node not yet heard announcing itself
        // is dropped before any of this is looked at.
        QVERIFY(!b.waitForAnywhere(QStringLiteral("peer ") + C).isEmpty());
        c.command(QStringLiteral("send %1 257 100 0").arg(B));
        c.command(QStringLiteral("send %1 16 56 0").arg(B));
        c.command(QStringLiteral("send %1 257 3000 1").arg(B));
        c.command(QStringLiteral("attach ") + B);
        QVERIFY(!c.waitFor(QStringLiteral("sent ")).isEmpty());
        QVERIFY(!c.waitFor(QStringLiteral("sent ")).isEmpty());
        QVERIFY(!c.waitFor(QStringLiteral("sent ")).isEmpty());
        c.command(QStringLiteral("detach ") + B);
        // The master's next message still arrives: B kept its master.
        a.command(QStringLiteral("send %1 257 7 0").arg(B));
        QCOMPARE(b.waitFor(QStringLiteral("doit 257")), QStringLiteral("doit 257 %1 7 %2").arg(A, sha1(pattern(7))));
        // (The detach itself reaches B's subscribers as a role command does;
        // it changes nothing.)
        for (const QString &line : b.lines()) {
            for (const char *refused : {"doit 257 ", "doit 16 ", "doit 2 "})
                QVERIFY2(!line.startsWith(QLatin1String(refused) + C), qPrintable(line));
            QVERIFY2(line != QLatin1String("master none"), "B never lost its master");
        }

        // Only the operator's explicit take-over moves the slave.
        c.command(QStringLiteral("takeover ") + B);
        QVERIFY(!b.waitFor(QStringLiteral("master ") + C).isEmpty());
    }

    // A third node announces the master's id from its own address and, from
    // there, tells the slave the master went offline, sends a command in the
    // master's name and attaches the slave to itself: the slave keeps its
    // master, bound to the address it was attached from.
    void aForgedMasterAnnounceChangesNothing()
    {
        const QString script =
            QString::fromLocal8Bit(qgetenv("KORBO_SOURCE_DIR")) + "/tests/network/netforger.py";
        QVERIFY2(QFile::exists(script), "netforger.py not found (KORBO_SOURCE_DIR unset)");
        NetLab lab(QStringLiteral("f"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2, 3})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild a(QStringLiteral("A")), b(QStringLiteral("B")), forger(QStringLiteral("forger"));
        startNode(lab, a, 1, true);
        startNode(lab, b, 2, false);
        const QString A = idText(nodeId(1)), B = idText(nodeId(2));
        QVERIFY(!a.waitFor(QStringLiteral("ready")).isEmpty());
        QVERIFY(!b.waitFor(QStringLiteral("ready")).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("peer ") + B).isEmpty());
        a.command(QStringLiteral("attach ") + B);
        QVERIFY(!b.waitFor(QStringLiteral("master ") + A).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("attached ") + B).isEmpty());

        const QString F = QStringLiteral("7e570000-0000-4000-8000-00000000f0f0");
        forger.process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lab.start(forger.process(), 3, QStringLiteral("python3"),
                  {script, "--master-id", A, "--master-addr", NetLab::address(1), "--slave-addr", NetLab::address(2),
                   "--my-id", F, "--my-addr", NetLab::address(3), "--watch",
                   QString::number(a.process().processId()), QString::number(b.process().processId())});
        QCOMPARE(forger.waitFor(QStringLiteral("done")), QStringLiteral("done"));
        QVERIFY(forger.waitForEnd());
        QCOMPARE(forger.process().exitCode(), 0);
        QVERIFY(!b.waitForAnywhere(QStringLiteral("peer ") + F).isEmpty()); // the slave did hear the forger

        // The master's next command still arrives, and nothing the forger
        // sent got through.
        a.command(QStringLiteral("send %1 257 9 0").arg(B));
        QCOMPARE(b.waitFor(QStringLiteral("doit 257")), QStringLiteral("doit 257 %1 9 %2").arg(A, sha1(pattern(9))));
        for (const QString &line : b.lines()) {
            QVERIFY2(!line.startsWith(QLatin1String("master ")) || line == QLatin1String("master ") + A,
                     qPrintable(line));
            QVERIFY2(!line.startsWith(QLatin1String("doit 4 ")), qPrintable(line));
            QVERIFY2(!line.startsWith(QLatin1String("doit 2 ") + F), qPrintable(line));
            QVERIFY2(!line.startsWith(QLatin1String("doit 257 ")) || line.endsWith(sha1(pattern(9))),
                     qPrintable(line));
        }
    }

    // Two instances given one id (as two on one machine are by default) are
    // told so once each, in the log and in the panel, with the remedy; a
    // node's own announces never count, and the other instance does not take
    // its place in the peer table.
    void twoInstancesWithOneIdAreToldSo()
    {
        NetLab lab(QStringLiteral("i"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2, 3})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild a(QStringLiteral("A")), twin(QStringLiteral("twin")), c(QStringLiteral("C"));
        startNode(lab, a, 1, true, QUuid(), QStringLiteral("panel"));
        startNode(lab, twin, 2, false, nodeId(1));
        startNode(lab, c, 3, false);
        const QString A = idText(nodeId(1)), C = idText(nodeId(3));
        for (NodeChild *child : {&a, &twin, &c})
            QVERIFY(!child->waitFor(QStringLiteral("ready")).isEmpty());

        QCOMPARE(a.waitForAnywhere(QStringLiteral("sameid ")), QStringLiteral("sameid ") + NetLab::address(2));
        QCOMPARE(twin.waitForAnywhere(QStringLiteral("sameid ")), QStringLiteral("sameid ") + NetLab::address(1));
        const QString logged = a.waitForAnywhere(QStringLiteral("log "));
        QVERIFY2(logged.contains(NetLab::address(2)) && logged.contains(QLatin1String("\"Instance's ID\"")),
                 qPrintable(logged));
        const QString note = a.askUntil(QStringLiteral("note"), QStringLiteral("note "), [](const QString &line) {
            return line.startsWith(QLatin1String("note 1 "));
        });
        QVERIFY2(note.startsWith(QLatin1String("note 1 ")) && note.contains(NetLab::address(2))
                     && note.contains(QLatin1String("\"Instance's ID\"")),
                 qPrintable(note));

        // Three more of the twin's announces later, still one note each.
        QVERIFY(a.askUntil(QStringLiteral("samecount"), QStringLiteral("samecount "), [](const QString &line) {
                     return line.mid(10).toInt() >= 4;
                 }).mid(10).toInt() >= 4);
        auto count = [](NodeChild &child, const QString &prefix) {
            int n = 0;
            for (const QString &line : child.lines())
                n += line.startsWith(prefix) ? 1 : 0;
            return n;
        };
        QCOMPARE(count(a, QStringLiteral("sameid ")), 1);
        QCOMPARE(count(a, QStringLiteral("log ")), 1);
        // C, which heard the same announces and its own, never had a twin.
        QVERIFY(!c.waitForAnywhere(QStringLiteral("peer ") + A).isEmpty());
        QVERIFY(!c.waitForAnywhere(QStringLiteral("peer ") + C).isEmpty());
        QCOMPARE(count(c, QStringLiteral("sameid ")), 0);
        QCOMPARE(count(c, QStringLiteral("log ")), 0);
    }

    // A node's id heard from a second address while the node is alive at the
    // first (a twin of the master's slave): the master keeps the slave it
    // attached, attaches it once (so sends its project once), and says so
    // once in the log and in the panel, as the slave does; the notes go once
    // the twin has a new id.
    void aMasterHearingOneIdFromTwoAddressesSaysSoOnce()
    {
        NetLab lab(QStringLiteral("t"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        for (int n : {1, 2, 3})
            QVERIFY2(!lab.addNode(n).isEmpty(), qPrintable(lab.error()));
        NodeChild a(QStringLiteral("A")), b(QStringLiteral("B")), twin(QStringLiteral("twin"));
        startNode(lab, a, 1, true, QUuid(), QStringLiteral("panel"));
        startNode(lab, b, 2, false);
        const QString A = idText(nodeId(1)), B = idText(nodeId(2));
        QVERIFY(!a.waitFor(QStringLiteral("ready")).isEmpty());
        QVERIFY(!b.waitFor(QStringLiteral("ready")).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("peer ") + B).isEmpty());
        a.command(QStringLiteral("attach ") + B);
        QVERIFY(!b.waitFor(QStringLiteral("master ") + A).isEmpty());
        QVERIFY(!a.waitFor(QStringLiteral("attached ") + B).isEmpty());

        startNode(lab, twin, 3, false, nodeId(2));
        QVERIFY(!twin.waitFor(QStringLiteral("ready")).isEmpty());
        QCOMPARE(a.waitForAnywhere(QStringLiteral("sameid ")), QStringLiteral("sameid ") + NetLab::address(3));
        QCOMPARE(b.waitForAnywhere(QStringLiteral("sameid ")), QStringLiteral("sameid ") + NetLab::address(3));
        auto noteOf = [](NodeChild &node, const char *shown) {
            return node.askUntil(QStringLiteral("note"), QStringLiteral("note "),
                                 [shown](const QString &line) { return line.startsWith(QLatin1String(shown)); });
        };
        const QString note = noteOf(a, "note 1 ");
        QVERIFY2(note.startsWith(QLatin1String("note 1 ")) && note.contains(NetLab::address(2))
                     && note.contains(NetLab::address(3)) && note.contains(B)
                     && note.contains(QLatin1String("\"Instance's ID\"")),
                 qPrintable(note));

        // Four of the twin's announces later: one attach, one note each.
        QVERIFY(a.askUntil(QStringLiteral("samecount"), QStringLiteral("samecount "), [](const QString &line) {
                     return line.mid(10).toInt() >= 4;
                 }).mid(10).toInt() >= 4);
        auto count = [](NodeChild &child, const QString &prefix) {
            int n = 0;
            for (const QString &line : child.lines())
                n += line.startsWith(prefix) ? 1 : 0;
            return n;
        };
        QCOMPARE(count(a, QStringLiteral("attached ")), 1);
        QCOMPARE(count(a, QStringLiteral("sameid ")), 1);
        QCOMPARE(count(a, QStringLiteral("log ")), 1);
        QCOMPARE(count(b, QStringLiteral("sameid ")), 1);
        // The slave still hears its master.
        a.command(QStringLiteral("send %1 257 11 0").arg(B));
        QCOMPARE(b.waitFor(QStringLiteral("doit 257")),
                 QStringLiteral("doit 257 %1 11 %2").arg(A, sha1(pattern(11))));

        // The twin is given a new id and started again: both notes go.
        twin.command(QStringLiteral("quit"));
        QVERIFY(twin.waitForEnd());
        NodeChild renamed(QStringLiteral("renamed twin"));
        startNode(lab, renamed, 3, false);
        QVERIFY(!renamed.waitFor(QStringLiteral("ready")).isEmpty());
        QVERIFY(!a.waitForAnywhere(QStringLiteral("peer ") + idText(nodeId(3))).isEmpty());
        QVERIFY2(noteOf(a, "note 0").startsWith(QLatin1String("note 0")), "the master's panel still shows the note");
        const QString notes = b.askUntil(QStringLiteral("notes"), QStringLiteral("notes "),
                                         [](const QString &line) { return line == QLatin1String("notes 0"); });
        QCOMPARE(notes, QStringLiteral("notes 0"));
        QCOMPARE(count(a, QStringLiteral("attached ")), 1);
    }

    void pythonPeerSpeaksTheWireFormat()
    {
        const QString script = QString::fromLocal8Bit(qgetenv("KORBO_SOURCE_DIR")) + "/tests/network/netpeer.py";
        QVERIFY2(QFile::exists(script), "netpeer.py not found (KORBO_SOURCE_DIR unset)");
        NetLab lab(QStringLiteral("p"));
        if (!lab.ok())
            QSKIP(qPrintable(lab.error()));
        QVERIFY2(!lab.addNode(1).isEmpty(), qPrintable(lab.error()));
        QVERIFY2(!lab.addNode(2).isEmpty(), qPrintable(lab.error()));
        NodeChild node(QStringLiteral("node")), python(QStringLiteral("python"));
        python.process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startNode(lab, node, 1, false);
        QVERIFY(!node.waitFor(QStringLiteral("ready")).isEmpty());
        const QString peerId = QStringLiteral("7e570000-0000-4000-8000-00000000b00b");
        lab.start(python.process(), 2, QStringLiteral("python3"),
                  {script, "--node-id", idText(nodeId(1)), "--node-addr", NetLab::address(1), "--node-mac",
                   lab.mac(1), "--node-name", "node1", "--my-id", peerId, "--my-addr", NetLab::address(2), "--watch",
                   QString::number(node.process().processId())});

        QVERIFY(!python.waitFor(QStringLiteral("announce-ok")).isEmpty());
        QVERIFY(!node.waitFor(QStringLiteral("master ") + peerId).isEmpty());
        QVERIFY(!python.waitFor(QStringLiteral("attached")).isEmpty());
        QVERIFY(!python.waitFor(QStringLiteral("repaired")).isEmpty());
        QCOMPARE(node.waitForAnywhere(QStringLiteral("doit 257")),
                 QStringLiteral("doit 257 %1 5000 %2").arg(peerId, sha1(pattern(5000))));

        QVERIFY(!python.waitFor(QStringLiteral("waiting-transfer")).isEmpty());
        node.command(QStringLiteral("send %1 257 3000 1").arg(peerId));
        const QString sent = node.waitFor(QStringLiteral("sent "));
        QVERIFY(!sent.isEmpty());
        QCOMPARE(node.waitFor(QStringLiteral("finished ")), QStringLiteral("finished %1 1").arg(sent.mid(5)));
        QVERIFY(!python.waitFor(QStringLiteral("transfer-ok")).isEmpty());

        QVERIFY(!node.waitForAnywhere(QStringLiteral("master none")).isEmpty());
        QCOMPARE(python.waitFor(QStringLiteral("OK")), QStringLiteral("OK"));
        QVERIFY(python.waitForEnd());
        QCOMPARE(python.process().exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    if (argc > 1 && QByteArray(argv[1]) == "node")
        return runNode(argc, argv);
    ProgressWait::allowLongTestFunctions();
    QCoreApplication app(argc, argv);
    TestNetworkNodes tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_networknodes.moc"
