// The snapshot selector above the canvas of the real main window under Xvfb,
// driven by clicks and keys: "+" and the name field create snapshots with
// the proposed names, an existing name creates nothing, the entries switch
// the slices' geometry back and forth, "x" deletes (its entry goes later,
// not inside its own click), and the project saves and reloads with its
// groups after the switches. With the network on (in a network namespace of
// this process) the selector lists "Local" and the slaves, and only the
// master may choose.
#include "ui/SnapshotSelector.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkStartup.h"
#include "network/ProjectSync.h"
#include "ui/MainWindow.h"
#include "ui/SnapshotUIItem.h"
#include "widgets/LineEditWidget.h"
#include "widgets/PopupWindow.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/KeyFocus.h"

#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sched.h>

#include <memory>

namespace {

const ShareScope scope;

const QUuid slaveA(QStringLiteral("{5a000000-0000-4000-8000-000000000001}"));
const QUuid slaveB(QStringLiteral("{5a000000-0000-4000-8000-000000000002}"));
const QUuid nodeA(QStringLiteral("{0d000000-0000-4000-8000-00000000000a}"));
const QUuid nodeB(QStringLiteral("{0d000000-0000-4000-8000-00000000000b}"));

QStringList captions(const QList<SnapshotUIItem *> &entries)
{
    QStringList list;
    for (SnapshotUIItem *e : entries)
        list << e->text();
    return list;
}

QList<bool> deletable(const QList<SnapshotUIItem *> &entries)
{
    QList<bool> list;
    for (SnapshotUIItem *e : entries)
        list << (e->deleteButton() != nullptr);
    return list;
}

} // namespace

class TstSnapshotSelector : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
    QTemporaryDir m_dir;
    bool m_ownNetwork = false;
    int m_sliceId = 0;
    int m_groupId = 0;
    int m_memberId = 0;
    double m_movedX = 0.0;

    Project *project() { return m_editor->project(); }
    ProjectSnapshots *snapshots() { return ProjectSnapshots::of(project()); }
    SnapshotSelector *selector() { return m_editor->window->findChild<SnapshotSelector *>(); }
    double cornerX() { return project()->primitiveById(m_sliceId)->outputCornerParameters()[0]->normalizedValue(); }
    void setCornerX(double x) { project()->primitiveById(m_sliceId)->outputCornerParameters()[0]->setNormalizedValue(x); }

    SnapshotUIItem *entryNamed(const QString &name)
    {
        for (SnapshotUIItem *e : selector()->entries()) {
            if (e->text() == name)
                return e;
        }
        return nullptr;
    }
    // Opens the panel with a click on the selector.
    bool openPanel()
    {
        QTest::mouseClick(selector(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 23));
        return selector()->popup()->isVisible();
    }
    bool clickEntry(const QString &name)
    {
        if (!selector()->popup()->isVisible() && !openPanel())
            return false;
        SnapshotUIItem *entry = entryNamed(name);
        if (!entry || !entry->isVisible())
            return false;
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, QPoint(40, 16));
        return true;
    }
    // Focus needs the window active. Other test programs on the same X
    // server may hold the X focus or a keyboard grab, and asking the window
    // system would take it from them: Qt is told directly.
    // "+" clicked: the proposed name, as the field shows it.
    QString pressPlus()
    {
        activateWindow(m_editor->window);
        QTest::mouseClick(selector()->addButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
        return selector()->nameEdit()->isVisible() ? selector()->nameEdit()->text() : QString();
    }

private slots:
    void initTestCase()
    {
        // The network part runs in a network namespace of this process
        // alone, so that its announces reach nobody.
        m_ownNetwork = unshare(CLONE_NEWNET) == 0
            && QProcess::execute(QStringLiteral("ip"), {"link", "set", "lo", "up"}) == 0;
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        ProjectSnapshots::install();
        NetworkStartup::install(nullptr);
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
        m_sliceId = project()->currentPrimitive()->id();
    }
    void cleanupTestCase()
    {
        m_editor.reset();
        m_boxes.reset();
        m_xdg.reset();
    }

    // A new project: one entry for its null snapshot, without "x"; the
    // selector's own pieces where they belong.
    void newProjectShowsBase()
    {
        SnapshotSelector *s = selector();
        QVERIFY(s);
        QCOMPARE(s->width(), 180);
        QCOMPARE(s->text(), QStringLiteral("Base"));
        QCOMPARE(captions(s->entries()), QStringList{"Base"});
        QCOMPARE(deletable(s->entries()), QList<bool>{false});
        QCOMPARE(s->entries().first()->size(), QSize(180, 32));
        QCOMPARE(s->currentItem(), s->entries().first());
        QCOMPARE(s->addButton()->geometry(), QRect(156, 0, 24, 24));
        QVERIFY(s->addButton()->isVisible());
        QVERIFY(!s->nameEdit()->isVisible());
        QCOMPARE(s->nameEdit()->geometry(), QRect(5, 11, 158, 24));
        // No status tip before the network first changes.
        QVERIFY(s->statusTip().isEmpty());

        // The panel opens with the current entry focused; a second click closes it.
        QVERIFY(activateWindow(m_editor->window));
        QVERIFY(openPanel());
        QTRY_VERIFY(s->currentItem()->hasFocus());
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(40, 23));
        QVERIFY(!s->popup()->isVisible());
    }

    // The proposed names count up once per press, whether or not a
    // snapshot results; a name already listed (in any case) creates nothing;
    // the field hides either way; Escape abandons.
    void createByPlusAndReturn()
    {
        // A group with a member, to be found intact after the switches.
        auto *group = new GroupPrimitives(&m_editor->context);
        Area *member = project()->newQuadArea();
        member->setParentId(group->id());
        project()->addPrimitives({group, member});
        m_groupId = group->id();
        m_memberId = member->id();
        QCOMPARE(group->linkedIds(), QList<int>{m_memberId});

        SnapshotSelector *s = selector();
        QCOMPARE(pressPlus(), QStringLiteral("Snapshot 1"));
        QTRY_VERIFY(s->nameEdit()->hasFocus());
        QTest::keyClick(s->nameEdit(), Qt::Key_Return);
        QVERIFY(!s->nameEdit()->isVisible());
        QVERIFY(snapshots()->hasSnapshotNamed(QStringLiteral("Snapshot 1")));
        QCOMPARE(s->text(), QStringLiteral("Snapshot 1"));
        QCOMPARE(captions(s->entries()), (QStringList{"Base", "Snapshot 1"}));
        QCOMPARE(deletable(s->entries()), (QList<bool>{false, true}));
        QCOMPARE(s->currentItem(), entryNamed(QStringLiteral("Snapshot 1")));
        QCOMPARE(project()->currentSnapshotId(), entryNamed(QStringLiteral("Snapshot 1"))->snapshotId());
        SnapshotUIItem *entry = entryNamed(QStringLiteral("Snapshot 1"));
        QCOMPARE(entry->deleteButton()->geometry(), QRect(156, 4, 24, 24));

        // "+" again proposes the next number; an existing name is refused.
        QSignalSpy changed(project(), &Project::snapshotChanged);
        QCOMPARE(pressPlus(), QStringLiteral("Snapshot 2"));
        s->nameEdit()->selectAll();
        QTest::keyClicks(s->nameEdit(), QStringLiteral("snapshot 1"));
        QTest::keyClick(s->nameEdit(), Qt::Key_Return);
        QVERIFY(!s->nameEdit()->isVisible());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(snapshots()->visibleSnapshots().size(), 2);

        // Abandoned with Escape: the number is used up all the same.
        QCOMPARE(pressPlus(), QStringLiteral("Snapshot 3"));
        QTest::keyClick(s->nameEdit(), Qt::Key_Escape);
        QVERIFY(!s->nameEdit()->isVisible());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(pressPlus(), QStringLiteral("Snapshot 4"));
        s->nameEdit()->clearFocus();
        QVERIFY(!s->nameEdit()->isVisible());
        // Losing the focus finishes the edit: "Snapshot 4" is made.
        QVERIFY(snapshots()->hasSnapshotNamed(QStringLiteral("Snapshot 4")));
        QCOMPARE(s->text(), QStringLiteral("Snapshot 4"));
    }

    // A corner moved in "Snapshot 1" is back when the base entry is clicked
    // and moved again with "Snapshot 1"; the current entry changes nothing.
    void entriesSwitchTheGeometry()
    {
        SnapshotSelector *s = selector();
        QVERIFY(clickEntry(QStringLiteral("Snapshot 1")));
        QCOMPARE(s->text(), QStringLiteral("Snapshot 1"));
        QVERIFY(!s->popup()->isVisible());
        const double base = cornerX();
        const double moved = base > 0.5 ? base - 0.2 : base + 0.2;
        setCornerX(moved);
        QCOMPARE(cornerX(), moved);
        m_movedX = moved;

        QVERIFY(clickEntry(QStringLiteral("Base")));
        QVERIFY(project()->currentSnapshotId().isNull());
        QCOMPARE(s->text(), QStringLiteral("Base"));
        QCOMPARE(cornerX(), base);

        QVERIFY(clickEntry(QStringLiteral("Snapshot 1")));
        QCOMPARE(cornerX(), moved);
        QCOMPARE(s->currentItem(), entryNamed(QStringLiteral("Snapshot 1")));

        QSignalSpy changed(project(), &Project::snapshotChanged);
        QVERIFY(clickEntry(QStringLiteral("Snapshot 1")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(cornerX(), moved);
    }

    // After the switches the project saves and loads back with its group
    // and its snapshots; the selector follows the loaded project.
    void savesAndReloadsAfterSwitching()
    {
        const QString path = m_dir.filePath(QStringLiteral("switched.kbo"));
        {
            QSaveFile out(path);
            QVERIFY(project()->saveToDevice(&out, false));
        }
        QVERIFY(clickEntry(QStringLiteral("Base")));
        QVERIFY(project()->loadFromFile(path, false));
        auto *group = qobject_cast<GroupPrimitives *>(project()->primitiveById(m_groupId));
        QVERIFY(group);
        QCOMPARE(group->linkedIds(), QList<int>{m_memberId});
        QCOMPARE(project()->primitiveById(m_memberId)->parentId(), m_groupId);
        // Saved while "Snapshot 1" was current: it is current again, with
        // its moved corner.
        QCOMPARE(selector()->text(), QStringLiteral("Snapshot 1"));
        QCOMPARE(cornerX(), m_movedX);
        QStringList listed = captions(selector()->entries());
        QCOMPARE(listed.takeFirst(), QStringLiteral("Base"));
        listed.sort();
        QCOMPARE(listed, (QStringList{"Snapshot 1", "Snapshot 4"}));
        QCOMPARE(selector()->currentItem(), entryNamed(QStringLiteral("Snapshot 1")));
    }

    // "x" deletes its snapshot; the rebuild inside that click leaves the
    // entry to the deferred deletion.
    void deleteButtonDeletes()
    {
        SnapshotSelector *s = selector();
        QVERIFY(openPanel());
        QPointer<SnapshotUIItem> entry = entryNamed(QStringLiteral("Snapshot 4"));
        QVERIFY(entry && entry->deleteButton() && entry->isVisible());
        QPointer<ButtonWidget> x = entry->deleteButton();
        QTest::mouseClick(x, Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
        QVERIFY(!snapshots()->hasSnapshotNamed(QStringLiteral("Snapshot 4")));
        QCOMPARE(captions(s->entries()), (QStringList{"Base", "Snapshot 1"}));
        QVERIFY(!s->entries().contains(entry.data()));
        // Still there right after its click, gone once the loop deletes it.
        QVERIFY(entry && x);
        QVERIFY(!entry->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!entry && !x);

        // Deleting the current snapshot falls back to the base.
        QVERIFY(clickEntry(QStringLiteral("Snapshot 1")));
        QVERIFY(openPanel());
        QTest::mouseClick(entryNamed(QStringLiteral("Snapshot 1"))->deleteButton(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(12, 12));
        QVERIFY(project()->currentSnapshotId().isNull());
        QCOMPARE(captions(s->entries()), QStringList{"Base"});
        QCOMPARE(s->text(), QStringLiteral("Base"));
        QCOMPARE(s->currentItem(), s->entries().first());
    }

    // With the network on, the project's own snapshots give way to "Local"
    // and the slaves' entries, none deletable, "+" hidden; a slave's
    // selector is disabled; the project leaves a snapshot that is not
    // listed for the null one.
    void networkListsTheSlaves()
    {
        if (!m_ownNetwork)
            QSKIP("cannot make a network namespace here (needs root and ip)");
        // The selector alone: the editor's project sync would keep only the
        // snapshots of the controller's saved slaves (none here).
        delete m_editor->context.projectSync();
        QVERIFY(!m_editor->context.projectSync());
        SnapshotSelector *s = selector();
        // The panel is left open, as "x" leaves it: turning into a slave
        // closes it, and its entries choose nothing then.
        if (!s->popup()->isVisible())
            QVERIFY(openPanel());
        const QUuid mine = QUuid::createUuid();
        snapshots()->addSnapshot(QStringLiteral("Mine"), mine, QUuid());
        snapshots()->addSnapshot(QStringLiteral("Stage left"), slaveA, nodeA);
        snapshots()->addSnapshot(QStringLiteral("Stage right"), slaveB, nodeB);
        snapshots()->selectSnapshot(mine);
        QCOMPARE(captions(s->entries()), (QStringList{"Base", "Mine"}));

        KorboNetworkController *network = KorboNetworkController::instance();
        project()->setNetworkMaster(false);
        project()->setNetworkEnabled(true);
        QVERIFY(network->isEnabled());
        QVERIFY(!network->isMaster());
        QTRY_VERIFY(!s->isEnabled());
        QVERIFY(!s->popup()->isVisible());
        QSignalSpy changed(project(), &Project::snapshotChanged);
        s->snapshotChanged(s->entries().last());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(s->statusTip(), QStringLiteral("The selector of remote slaves in the network."));
        QVERIFY(!s->addButton()->isVisible());
        QVERIFY(!s->nameEdit()->isEnabled());
        QCOMPARE(captions(s->entries()), (QStringList{"Local", "Stage left", "Stage right"}));
        QCOMPARE(deletable(s->entries()), (QList<bool>{false, false, false}));
        QVERIFY(project()->currentSnapshotId().isNull());
        QCOMPARE(s->currentItem(), s->entries().first());
        QCOMPARE(s->text(), QStringLiteral("Local"));
        // A press on a disabled selector opens nothing.
        QVERIFY(!openPanel());

        project()->setNetworkMaster(true);
        QVERIFY(network->isMaster());
        QTRY_VERIFY(s->isEnabled());
        QCOMPARE(captions(s->entries()), (QStringList{"Local", "Stage left", "Stage right"}));
        QVERIFY(!s->addButton()->isVisible());
        s->addSnapshot();
        QVERIFY(!s->nameEdit()->isVisible());
        QVERIFY(clickEntry(QStringLiteral("Stage right")));
        QCOMPARE(project()->currentSnapshotId(), slaveB);
        QCOMPARE(s->text(), QStringLiteral("Stage right"));

        project()->setNetworkEnabled(false);
        QTRY_VERIFY(s->addButton()->isVisible());
        QVERIFY(s->isEnabled());
        QVERIFY(s->nameEdit()->isEnabled());
        QCOMPARE(s->statusTip(), QStringLiteral("The selector of mapping configuration snapshots. Push 'plus' "
                                                "button to create new snapshot."));
        QCOMPARE(captions(s->entries()), (QStringList{"Base", "Mine"}));
        QCOMPARE(deletable(s->entries()), (QList<bool>{false, true}));
        QVERIFY(project()->currentSnapshotId().isNull());

        // A slave showing its own mapping (its snapshot, under its own id)
        // keeps showing it when the network goes off: the null snapshot
        // takes it, not what the master last sent there.
        const double local = cornerX();
        const double own = local + 0.125;
        project()->setNetworkMaster(false);
        project()->setNetworkEnabled(true);
        QTRY_VERIFY(!s->isEnabled());
        const QUuid self = network->entityId();
        QVERIFY(!self.isNull());
        snapshots()->addSnapshot(QStringLiteral("This node"), self, self);
        QCOMPARE(project()->currentSnapshotId(), self);
        setCornerX(own);
        project()->setNetworkEnabled(false);
        QTRY_VERIFY(s->isEnabled());
        QVERIFY(project()->currentSnapshotId().isNull());
        QCOMPARE(cornerX(), own);
        snapshots()->selectSnapshot(mine);
        snapshots()->selectSnapshot(QUuid());
        QCOMPARE(cornerX(), own);
    }
};

KORBO_TEST_GUI_MAIN(TstSnapshotSelector)
#include "tst_snapshotselector.moc"
