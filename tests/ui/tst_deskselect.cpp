// "/korbo/project/select" from the desk, over UDP, in the real main window:
// the slice at the index becomes current and the only selected one, whatever
// selected others before it (here a paste through the window's keys). A
// picture picked with F2 afterwards goes to that slice alone, as the saved
// file tells. The index names the slice at that place as the port's reader
// takes the message: a slice deleted before the GUI runs it moves no
// selection to a neighbour.
#include "control/ControlWorkQueue.h"
#include "control/OSCPacket.h"
#include "control/OSCPort.h"
#include "model/AreaSource.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"

#include "tests/support/DeskOverUdp.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/SavedProject.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QFileDialog>
#include <QImage>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Generous against a machine busy with other tests; only a failure waits it out.
constexpr int ActPatienceMs = 10000;

} // namespace

class TstDeskSelect : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_file;
    QString m_picture;
    QString m_four;
    DeskOverUdp m_sender;
    // Datagrams the port's reader has routed (counted in the reader thread).
    std::shared_ptr<std::atomic<int>> m_routed = std::make_shared<std::atomic<int>>(0);

    void select(int index) { m_sender.sendInt(context(), "/korbo/project/select", index); }
    // select sent and taken by the port's reader while this (the GUI) thread
    // runs no event: it has arrived, and nothing of it ran.
    void selectRouted(int index)
    {
        const int before = m_routed->load();
        select(index);
        ProgressWait::waitWithoutEvents([&] { return m_routed->load() > before; }, ActPatienceMs);
        QVERIFY2(m_routed->load() > before, "the OSC reader did not route the message");
    }
    MapPrimitive *at(int index) const { return project->orderedPrimitives(false).value(index); }
    MapPrimitive *named(const QString &name) const
    {
        for (MapPrimitive *item : project->orderedPrimitives(false)) {
            if (item->name() == name)
                return item;
        }
        return nullptr;
    }
    // Shortcuts reach the active window only; another test program on the
    // shared display may take the focus at any moment.
    void keys(int key, Qt::KeyboardModifiers modifiers)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        QTest::keyClick(window()->windowHandle(), Qt::Key(key), modifiers);
    }
    QStringList selectedNames() const
    {
        QStringList names;
        for (MapPrimitive *item : project->selectedPrimitives())
            names << item->name();
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath(QStringLiteral("picture.png"));
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(m_picture));
        m_file = m_dir.filePath(QStringLiteral("three.kbo"));
        // The window first: its temporary settings folder (and with it its
        // own OSC input port) must be in place before anything opens the
        // settings, as writing a project does.
        QVERIFY(startWindow());
        QVERIFY(writeSliceGridProject(m_file, 3, 1));
        m_four = m_dir.filePath(QStringLiteral("four.kbo"));
        QVERIFY(writeSliceGridProject(m_four, 4, 1));
        std::shared_ptr<std::atomic<int>> count = m_routed;
        connect(
            context().oscInputPort(), &OSCPort::recievePacket, this, [count](OSCPacket *) { ++*count; },
            Qt::DirectConnection);
        QVERIFY(project->loadFromFile(m_file, false));
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), 3);
        settleState();
    }
    void cleanupTestCase() { closeWindow(); }

    // select 2, Ctrl+C, Ctrl+V (the explorer selects the pasted copy), then
    // select 1 and F2 with a picture: only the slice at index 1 takes it.
    void selectAfterAPasteLeavesOneSelected()
    {
        const QString second = at(1)->name();
        const QString third = at(2)->name();
        const QString copy = third + QStringLiteral(" copy");

        select(2);
        QTRY_VERIFY_WITH_TIMEOUT(project->currentPrimitive() == named(third), ActPatienceMs);
        keys(Qt::Key_C, Qt::ControlModifier);
        keys(Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(named(copy), ActPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(project->currentPrimitive() == named(copy), ActPatienceMs);
        settleState();

        select(1);
        QTRY_VERIFY_WITH_TIMEOUT(project->currentPrimitive() == named(second), ActPatienceMs);
        // The canvas and the explorer answer the change a moment later.
        settleState();
        const QStringList selected = selectedNames();

        bool answered = false;
        const ModalWatch watch([&](QWidget *shown) {
            auto *dialog = qobject_cast<QFileDialog *>(shown);
            if (dialog && dialog->windowTitle() == QLatin1String("Open image file...")) {
                answerFileDialog(dialog, m_picture);
                answered = true;
            } else if (auto *other = qobject_cast<QDialog *>(shown)) {
                other->reject();
            }
        });
        keys(Qt::Key_F2, Qt::NoModifier);
        QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        auto *taker = qobject_cast<Area *>(named(second));
        QTRY_VERIFY_WITH_TIMEOUT(taker && taker->source() && taker->source()->path() == m_picture, ActPatienceMs);
        settleState();

        // Ctrl+S writes over the file the project came from.
        {
            QFile mark(m_file);
            QVERIFY(mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        keys(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(m_file).size() > 0 && project->saved(), ActPatienceMs);
        const auto saved = SavedProject::read(m_file);
        QVERIFY(saved);
        QStringList withPicture;
        QStringList names;
        for (Area *slice : saved->project->areas()) {
            names << slice->name();
            if (slice->source() && QFileInfo(slice->source()->path()).fileName() == QLatin1String("picture.png"))
                withPicture << slice->name();
        }
        QCOMPARE(names.size(), 4);
        QVERIFY2(names.contains(copy), qPrintable(names.join(QLatin1String(", "))));
        QCOMPARE(withPicture, QStringList{second});
        QCOMPARE(selected, QStringList{second});
    }

    // select 2 arrives; before the GUI runs it a slice goes. The slice that
    // was third as it came is selected, or, when that one went, nothing
    // changes and the log says why. One that goes before it arrives leaves
    // the index to the slice at that place by then.
    void selectLandsOnTheSliceItNamedAsItCame_data()
    {
        QTest::addColumn<int>("goneBefore"); // index of the slice gone before it came, or -1
        QTest::addColumn<int>("goneBehind"); // index of the slice gone behind it, or -1
        QTest::addColumn<int>("selected");   // index (of the first order) selected after it
        QTest::newRow("the first slice goes behind it") << -1 << 0 << 2;
        QTest::newRow("the slice it named goes behind it") << -1 << 2 << 0;
        QTest::newRow("the first slice went before it came") << 0 << -1 << 3;
    }
    void selectLandsOnTheSliceItNamedAsItCame()
    {
        QFETCH(int, goneBefore);
        QFETCH(int, goneBehind);
        QFETCH(int, selected);
        QVERIFY(project->loadFromFile(m_four, false));
        QTRY_VERIFY(!project->busy());
        QList<int> ids;
        for (MapPrimitive *item : project->orderedPrimitives(false))
            ids << item->id();
        QCOMPARE(ids.size(), 4);
        project->selectByIndex(0);
        settleState();
        QCOMPARE(project->currentPrimitive()->id(), ids.first());

        if (goneBefore >= 0)
            project->deletePrimitives({ids.at(goneBefore)});
        if (selected == 0)
            QTest::ignoreMessage(QtWarningMsg, "/korbo/project/select: not run, the item it named is gone.");
        selectRouted(2);
        if (goneBehind >= 0)
            project->deletePrimitives({ids.at(goneBehind)});
        QTRY_COMPARE_WITH_TIMEOUT(ControlWorkQueue::waitingCount(), 0, ActPatienceMs);
        QCoreApplication::processEvents();
        settleState();

        QVERIFY(project->currentPrimitive());
        QCOMPARE(project->currentPrimitive()->id(), ids.at(selected));
        QList<int> selectedIds;
        for (MapPrimitive *item : project->selectedPrimitives())
            selectedIds << item->id();
        QCOMPARE(selectedIds, QList<int>{ids.at(selected)});
    }
};

KORBO_TEST_GUI_MAIN(TstDeskSelect)
#include "tst_deskselect.moc"
