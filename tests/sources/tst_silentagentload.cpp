#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/AgentKey.h"
#include "render/agent/DataStreamSupport.h"
#include "render/agent/SceneMessage.h"
#include "tests/support/TempXdg.h"
#include "tests/support/AgentTableFixture.h"
#include "tests/support/TestMain.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QDirIterator>
#include <QProcess>
#include <QSharedMemory>

#include <cstring>
#include <unistd.h>

// The program started as a host plug-in starts it, "Korbo2Vuze --agent-load
// KEY", against an agents table and a reader in real shared memory.

namespace {

QString programPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../Korbo2Vuze");
}

QString uniqueKey()
{
    static int n = 0;
    return QStringLiteral("load%1_%2").arg(getpid()).arg(++n);
}

struct Program
{
    QProcess process;

    void start(const QString &key)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(programPath(), {QStringLiteral("--agent-load"), key});
        QVERIFY(ProgressWait::waitForStart(process));
    }
    // Waits for the end while the reader's signals are delivered, for as
    // long as the program is at work towards it (ProgressWait).
    bool finish()
    {
        const auto work = ProgressWait::processorTimeOf({process.processId()});
        QElapsedTimer all, still;
        all.start();
        still.start();
        qint64 last = work();
        while (process.state() != QProcess::NotRunning && still.elapsed() < ProgressWait::StallMs
               && all.elapsed() < ProgressWait::HangMs) {
            QCoreApplication::processEvents();
            process.waitForFinished(20);
            const qint64 now = work();
            if (now != last) {
                last = now;
                still.restart();
            }
        }
        return process.state() == QProcess::NotRunning;
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

QStringList projectFiles(const QString &root, const QString &key)
{
    QStringList found;
    QDirIterator it(root, {QStringLiteral("project_") + key}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class TstSilentAgentLoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QFile::exists(programPath()), qPrintable(programPath())); }

    void sendsTheSceneOnceAndEnds()
    {
        TempXdg xdg;
        const QString key = uniqueKey();
        QSharedMemory table(AgentDescriptionClient::segmentName(key));
        QVERIFY(publishOneAgent(table, 3, 1280, 720));

        DataStreamSupport reader(key);
        ThreadSignalSpy received(&reader, &DataStreamSupport::recievedData);
        reader.startReceiving();

        Program program;
        program.start(key);
        QVERIFY(program.finish());
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 2000);
        QTest::qWait(100);
        QCOMPARE(received.count(), 1); // once

        ParsedScene scene;
        QString error;
        QVERIFY2(parseSceneMessage(received.first().first().toByteArray(), &scene, &error), qPrintable(error));
        QCOMPARE(scene.header.areaCount, 1); // the new default project's slice
        QCOMPARE(scene.header.targetWidth, 1280); // sized by the agent's viewport
        QCOMPARE(scene.header.targetHeight, 720);
        QCOMPARE(scene.header.flags, 0); // no canvas
        QCOMPARE(projectFiles(xdg.root(), key).size(), 1); // made on the first load

        // The next load reads that file and sends its slice again.
        Program again;
        again.start(key);
        QVERIFY(again.finish());
        QCOMPARE(again.process.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 2000);
        QVERIFY(parseSceneMessage(received.last().first().toByteArray(), &scene, &error));
        QCOMPARE(scene.header.areaCount, 1);
    }

    void withoutPluginItEndsWithZero()
    {
        // A key that is no plain name: its file name is hashed, so it cannot
        // lead the path out of the data folder.
        TempXdg xdg;
        const QString key = QStringLiteral("../../x y");
        Program program;
        program.start(key);
        QVERIFY(program.finish());
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(projectFiles(xdg.root(), AgentKey::segmentSafe(key)).size(), 1);
    }
};

KORBO_TEST_GUILESS_MAIN(TstSilentAgentLoad)
#include "tst_silentagentload.moc"
