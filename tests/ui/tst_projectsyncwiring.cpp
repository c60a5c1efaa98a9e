// The project sync as the editor makes and wires it: present outside agent
// mode, following the controller's signals, storing and loading a master's
// slave list with the project, and showing a master's pointer on the canvas.
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "network/KorboNetworkController.h"
#include "network/ProjectSync.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/ShareScope.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

namespace {
const ShareScope scope;
}

class TestProjectSyncWiring : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    void initTestCase()
    {
        initEditorApplication();
        registerProcessorPrototypes();
    }

    void theEditorsSyncFollowsProjectAndController()
    {
        EditorWindow w;
        QVERIFY(w.start());
        ProjectSync *sync = w.context.projectSync();
        QVERIFY(sync);
        KorboNetworkController *network = KorboNetworkController::instance();

        // The controller's role signals reach the sync, queued.
        emit network->networkEnabled();
        QVERIFY(!sync->isActive());
        QTRY_VERIFY(sync->isActive());
        emit network->networkDisabled();
        QTRY_VERIFY(!sync->isActive());

        // A master's save stores its slave list; loading the older list
        // gives "N/A" slaves.
        Project *project = w.project();
        project->properties().common().values.insert(QStringLiteral("NETWORK_MASTER"), true);
        NetworkSlave slave;
        slave.name = QStringLiteral("wall");
        slave.id = QUuid(QStringLiteral("{5e1a0000-0000-4000-8000-0000000000cc}"));
        network->setSlaves({slave});
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("master.k2p")));
        QVERIFY(project->saveToDevice(&file, false));
        QCOMPARE(project->properties().common().datas.value(QStringLiteral("NETWORK_SLAVES2")).toHex(' '),
                 (be32(1) + qstringBytes(QStringLiteral("wall")) + slave.id.toRfc4122()
                  + hex("FFFFFFFF FFFFFFFF FF"))
                     .toHex(' '));
        const QUuid old(QStringLiteral("{5e1a0000-0000-4000-8000-0000000000dd}"));
        project->properties().common().datas.insert(QStringLiteral("NETWORK_SLAVES"), be32(1) + old.toRfc4122());
        QVERIFY(project->saveToDevice(&file, false));
        QVERIFY(project->loadFromFile(file.fileName(), false));
        QCOMPARE(network->slaves().keys(), QList<QUuid>{old});
        QCOMPARE(network->slaves().value(old).name, QStringLiteral("N/A"));
        network->setSlaves({});

        // A master's pointer lands on the canvas.
        auto *canvas = qobject_cast<Canvas *>(w.context.canvas());
        QVERIFY(canvas);
        QVERIFY(QMetaObject::invokeMethod(sync, "cursorArrived", Qt::DirectConnection, Q_ARG(QUuid, QUuid()),
                                          Q_ARG(QByteArray, hex("3FD0000000000000 3FE0000000000000"))));
        QVERIFY(canvas->hasCursorPoint());
        QCOMPARE(canvas->cursorPoint(), QPointF(0.25, 0.5));
    }

    void anAgentWorksWithoutSync()
    {
        EditorWindow w(QStringLiteral("syncwiring"));
        QVERIFY(!w.context.projectSync());
    }
};

KORBO_TEST_GUI_MAIN(TestProjectSyncWiring)
#include "tst_projectsyncwiring.moc"
