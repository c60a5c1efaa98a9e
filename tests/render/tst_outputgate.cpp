// The output window's network gate on a slave: it draws the mapping the
// project from its master makes current, whichever way that project came.
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "render/ProjectOutputLink.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QDataStream>

namespace {

const QUuid Master(QStringLiteral("{5e1a0000-0000-4000-8000-000000000001}"));
const QUuid Self(QStringLiteral("{5e1a0000-0000-4000-8000-000000000002}"));
const QUuid Other(QStringLiteral("{5e1a0000-0000-4000-8000-000000000003}"));

} // namespace

class TstOutputGate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerProcessorPrototypes();
        ProjectSnapshots::install();
    }

    // The body a master sends, its current snapshot that of one node; the
    // slave loads it with its output link following the network.
    void slaveDrawsTheMappingItsLoadedProjectMakesCurrent_data()
    {
        QTest::addColumn<QUuid>("current");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("the slave's own mapping") << Self << true;
        QTest::newRow("a mapping under the master's id") << Master << true;
        QTest::newRow("another slave's mapping") << Other << false;
        QTest::newRow("the master's local mapping") << QUuid() << false;
    }
    void slaveDrawsTheMappingItsLoadedProjectMakesCurrent()
    {
        QFETCH(QUuid, current);
        QFETCH(bool, drawn);
        ProjectFixture master;
        if (!current.isNull())
            ProjectSnapshots::of(master.project.get())->addSnapshot(QStringLiteral("node"), current, current);
        QCOMPARE(master.project->currentSnapshotId(), current);
        QByteArray body;
        {
            QDataStream out(&body, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            master.project->store(out, Project::StoreFull);
        }

        ProjectFixture slave;
        ProjectOutputLink link(slave.project.get());
        link.setNetworkState(true, false, Master, Self);
        QVERIFY(!link.windowFrameAllowed()); // its own local mapping before
        QVERIFY(slave.project->loadFromBody(body));
        QCOMPARE(slave.project->currentSnapshotId(), current);
        QCOMPARE(link.windowFrameAllowed(), drawn);

        // A master draws its local mapping only.
        link.setNetworkState(true, true, QUuid(), Master);
        QCOMPARE(link.windowFrameAllowed(), current.isNull());
    }
};

KORBO_TEST_GUI_MAIN(TstOutputGate)

#include "tst_outputgate.moc"
