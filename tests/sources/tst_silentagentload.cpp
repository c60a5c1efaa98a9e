#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/AgentKey.h"
#include "render/agent/DataStreamSupport.h"
#include "render/agent/SceneMessage.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/AgentTableFixture.h"
#include "tests/support/TestMain.h"

#include <QDirIterator>
#include <QProcess>
#include <QSharedMemory>
#include <QSignalSpy>

#include <cstring>
#include <unistd.h>

// The program started as a host plug-in starts it, "Korbo2Vuze --agent-load
// KEY", against an agents table and a reader in real shared memory.

namespace {

QString uniqueKey()
{
    static int n = 0;
    return QStringLiteral("load%1_%2").arg(getpid()).arg(++n);
}

// Started as a host plug-in starts it, with its arguments as they stand and
// without a display, in the folders of run.
struct Program : RunningProgram
{
    void start(ProgramRun &run, const QString &key)
    {
        QVERIFY2(run.startProgram(*this, ProgramStart({QStringLiteral("--agent-load"), key})
                                             .asking()
                                             .withEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"))),
                 qPrintable(run.startFailure()));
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
    void initTestCase() { QVERIFY2(QFile::exists(ProgramRun::program()), qPrintable(ProgramRun::program())); }

    void sendsTheSceneOnceAndEnds()
    {
        ProgramRun run;
        const QString key = uniqueKey();
        QSharedMemory table(AgentDescriptionClient::segmentName(key));
        QVERIFY(publishOneAgent(table, 3, 1280, 720));

        DataStreamSupport reader(key);
        QSignalSpy received(&reader, &DataStreamSupport::recievedData);
        reader.startReceiving();

        Program program;
        program.start(run, key);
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
        QCOMPARE(projectFiles(run.m_xdg.root(), key).size(), 1); // made on the first load

        // The next load reads that file and sends its slice again.
        Program again;
        again.start(run, key);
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
        ProgramRun run;
        const QString key = QStringLiteral("../../x y");
        Program program;
        program.start(run, key);
        QVERIFY(program.finish());
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 0);
        QCOMPARE(projectFiles(run.m_xdg.root(), AgentKey::segmentSafe(key)).size(), 1);
    }
};

KORBO_TEST_GUILESS_MAIN(TstSilentAgentLoad)
#include "tst_silentagentload.moc"
