// "--agent KEY": the real program as an agent streams its scene to the
// plug-in's reader through shared memory.

#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/AgentDescription.h"
#include "render/agent/DataStreamSupport.h"
#include "render/agent/SceneMessage.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/AgentTableFixture.h"
#include "tests/support/TestMain.h"

#include <QSharedMemory>
#include <QSignalSpy>

#include <cstring>
#include <unistd.h>

using Program = RunningProgram;

class TstProgramAgent : public QObject, public ProgramRun
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
    }

    // "--agent KEY": the agent destination is built over the project and the
    // plug-in's reader receives its scene.
    void agentStreamsItsScene()
    {
        const QString key = QStringLiteral("prog%1").arg(getpid());
        QSharedMemory table(AgentDescriptionClient::segmentName(key));
        QVERIFY(publishOneAgent(table, 5, 800, 600));

        DataStreamSupport reader(key);
        QSignalSpy received(&reader, &DataStreamSupport::recievedData);
        reader.startReceiving();

        Program program;
        QVERIFY2(startProgram(program, ProgramStart({QStringLiteral("--agent"), key})), qPrintable(startFailure()));
        QVERIFY(ProgramRun::waitForProgram(program.process, [&] { return received.count() >= 1; }));
        ParsedScene scene;
        QString error;
        QVERIFY2(parseSceneMessage(received.last().first().toByteArray(), &scene, &error), qPrintable(error));
        QCOMPARE(scene.header.areaCount, 1); // the agent's new project
        QCOMPARE(scene.header.targetWidth, 800); // sized by the agent's viewport
        QCOMPARE(scene.header.targetHeight, 600);
        QVERIFY(program.stop());
    }
};

KORBO_TEST_GUI_MAIN(TstProgramAgent)
#include "tst_programagent.moc"
