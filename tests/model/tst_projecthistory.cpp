#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/ElementHost.h"
#include "model/AutosaveFiles.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/Processor.h"
#include "model/ProcessorPrototypes.h"
#include "model/ProcessorRegistry.h"
#include "model/ProcessorTypeIds.h"
#include "model/Project.h"
#include "model/ProjectAutosave.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "model/ProjectValueWatch.h"

#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace {

QByteArray body(Project &project, int mode)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    project.store(out, mode);
    return bytes;
}

// The part of a history state that is the project's history-mode body (a
// body of the same project as `like`); the snapshots' record follows it.
QByteArray bodyOf(const QByteArray &state, const QByteArray &like)
{
    return state.left(like.size());
}

// The element-id counter (header bytes 8..11 behind the block length) is
// never taken back from a history state; everything else must match.
QByteArray withoutIdCounter(QByteArray state)
{
    for (int i = 8; i < 12 && i < state.size(); ++i)
        state[i] = 0;
    return state;
}

QByteArray projectFile(Project &project)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    out << QStringLiteral("SKRB2") << qint32(Project::FormatVersion);
    return bytes + body(project, Project::StoreFull);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void moveCorner(MapPrimitive *item, double x)
{
    item->outputCornerParameters()[0]->setNormalizedValue(x);
}

bool saveAs(Project &project, const QString &path)
{
    QSaveFile file(path);
    return project.saveToDevice(&file, false);
}

} // namespace

class TestProjectHistory : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProjectFixture> m_fixture;
    qint64 m_nowMs = 1000000;

    Project *project() { return m_fixture->project.get(); }
    HistoryStack *stack() { return ProjectHistory::stackOf(project()); }
    // Lets the history take the next state at once.
    void later() { m_nowMs += 1000; }
    void useClock(Project *p)
    {
        HistoryStack *s = ProjectHistory::stackOf(p);
        s->setClock([this] { return m_nowMs; });
        s->setSuspended(false); // what a mouse move over the canvas does
    }
    // An edit as an editor makes it: change, then demand a state.
    void demandAndWait()
    {
        later();
        HistoryStack::demandState();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        registerProcessorPrototypes();
        ProjectHistory::install();
        ProjectSnapshots::install();
        ProjectAutosave::install();
    }
    void init()
    {
        m_fixture = std::make_unique<ProjectFixture>();
        useClock(project());
    }
    void cleanup()
    {
        m_fixture.reset();
    }

    void undoRedoGiveEachStepBack()
    {
        QVERIFY(stack());
        QCOMPARE(HistoryStack::instance(), stack());
        later();
        project()->captureHistoryState();
        QList<QByteArray> steps{body(*project(), Project::StoreHistory)};
        QCOMPARE(stack()->count(), 1);

        MapPrimitive *first = project()->currentPrimitive();
        moveCorner(first, 0.25);
        demandAndWait();
        steps << body(*project(), Project::StoreHistory);

        later();
        Area *second = project()->newQuadArea();
        project()->addPrimitive(second); // captures by itself
        steps << body(*project(), Project::StoreHistory);

        second->setName(QStringLiteral("renamed"));
        demandAndWait();
        steps << body(*project(), Project::StoreHistory);

        later();
        project()->deletePrimitives({first->id()});
        steps << body(*project(), Project::StoreHistory);

        QCOMPARE(stack()->count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(bodyOf(stack()->stateAt(i), steps.at(i)), steps.at(i));
        // Same-size steps are kept as deltas, a changed item count as a full state.
        QCOMPARE(stack()->itemAt(1).kind, quint8(HistoryStack::DeltaState));
        QCOMPARE(stack()->itemAt(2).kind, quint8(HistoryStack::FullState));
        QVERIFY(!project()->saved());

        for (int i = 3; i >= 0; --i) {
            project()->undo();
            QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(steps.at(i)));
        }
        project()->undo(); // at the first state: stays there
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(steps.at(0)));
        for (int i = 1; i < 5; ++i) {
            project()->redo();
            QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(steps.at(i)));
        }
        // Sources that become ghosts note this position.
        project()->undo();
        QCOMPARE(ElementHost::of(&m_fixture->context)->historyPosition(), 3);
    }

    // While a tool's gesture of several clicks is open, neither a demand
    // nor the project's own edits take a state: the changes meanwhile join
    // the state taken once the gesture ends, and a new project's base state
    // is taken whatever runs.
    void aGestureOfSeveralClicksTakesNoStateUntilItEnds()
    {
        later();
        project()->captureHistoryState();
        const int base = stack()->count();
        MapPrimitive *first = project()->currentPrimitive();
        project()->setGestureInProgress(true);
        moveCorner(first, 0.3);
        demandAndWait();
        later();
        project()->addPrimitive(project()->newQuadArea());
        later();
        project()->captureHistoryState();
        QCoreApplication::processEvents();
        QCOMPARE(stack()->count(), base);

        later();
        project()->setGestureInProgress(false);
        QCoreApplication::processEvents();
        QCOMPARE(stack()->count(), base + 1);
        QCOMPARE(bodyOf(stack()->stateAt(base), body(*project(), Project::StoreHistory)),
                 body(*project(), Project::StoreHistory));

        project()->setGestureInProgress(true);
        project()->newDefault();
        QCOMPARE(stack()->count(), 1);
        project()->setGestureInProgress(false);
    }

    void newProjectStartsFromItsBlankState()
    {
        // A history of the project before: two states, the last one just taken.
        later();
        project()->captureHistoryState();
        later();
        project()->addPrimitive(project()->newQuadArea());
        QCOMPARE(stack()->count(), 2);
        QVERIFY(!project()->saved());

        // New right after that edit, inside the fold interval of its state.
        project()->newDefault();
        const QByteArray blank = body(*project(), Project::StoreHistory);
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->currentPoint(), 0);
        QVERIFY(!stack()->hasPending());
        QCOMPARE(bodyOf(stack()->stateAt(0), blank), blank);
        QVERIFY(project()->saved());
        project()->redo(); // nothing to redo
        project()->undo(); // nothing before the blank project
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(blank));
        QCOMPARE(project()->primitiveCount(), 1);

        stack()->setSuspended(false);
        moveCorner(project()->currentPrimitive(), 0.3);
        demandAndWait();
        const QByteArray edited = body(*project(), Project::StoreHistory);
        QCOMPARE(stack()->count(), 2);
        QVERIFY(!project()->saved());
        project()->undo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(blank));
        project()->redo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(edited));
    }

    void captureAfterUndoKeepsRedo()
    {
        later();
        project()->captureHistoryState();
        const QByteArray before = body(*project(), Project::StoreHistory);
        later();
        project()->addPrimitive(project()->newQuadArea());
        const QByteArray after = body(*project(), Project::StoreHistory);
        QCOMPARE(stack()->count(), 2);

        project()->undo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(before));
        stack()->setSuspended(false);
        demandAndWait(); // nothing changed: the slice's id stays used, nothing else differs
        QCOMPARE(stack()->count(), 2);
        project()->redo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(after));

        // A real edit after an undo cuts the redo branch.
        project()->undo();
        stack()->setSuspended(false);
        moveCorner(project()->currentPrimitive(), 0.4);
        demandAndWait();
        QCOMPARE(stack()->count(), 2);
        project()->redo();
        QCOMPARE(stack()->currentPoint(), 1);
        QCOMPARE(project()->primitiveCount(), 1);
    }

    // Before a step the newest edit is stored, whether its demand is still
    // queued or its state waits in the fold; an undo then takes back that
    // edit alone. A change no editor demanded a state for takes none.
    void settlingStoresTheNewestEditOnly()
    {
        later();
        project()->captureHistoryState();
        MapPrimitive *item = project()->currentPrimitive();
        moveCorner(item, 0.2);
        demandAndWait();
        const QByteArray first = body(*project(), Project::StoreHistory);
        // Within the fold of the edit before: its state waits.
        moveCorner(item, 0.3);
        HistoryStack::demandState();
        QCoreApplication::processEvents();
        QVERIFY(stack()->hasPending());
        const QByteArray second = body(*project(), Project::StoreHistory);
        project()->settleHistory();
        QVERIFY(!stack()->hasPending());
        QCOMPARE(stack()->count(), 3);
        QCOMPARE(bodyOf(stack()->stateAt(2), second), second);
        project()->undo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(first));
        project()->redo();
        // Undo and redo rebuild the items: the one edited before is gone.
        item = project()->currentPrimitive();
        QVERIFY(item);

        // Demanded, its capture still queued.
        stack()->setSuspended(false);
        later();
        moveCorner(item, 0.4);
        HistoryStack::demandState();
        const QByteArray third = body(*project(), Project::StoreHistory);
        project()->settleHistory();
        QCOMPARE(stack()->count(), 4);
        QCOMPARE(bodyOf(stack()->stateAt(3), third), third);
        project()->undo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(second));

        // A property set with no demand keeps the redo branch.
        project()->properties().setValue(QStringLiteral("UI_MODE"), 0);
        project()->settleHistory();
        QCOMPARE(stack()->count(), 4);
        project()->redo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(third));
    }

    // An undo leaves no pause behind it: the notices the restored items send
    // find the state unchanged and keep the redo branch, while an edit made
    // at once after the undo is a step of its own, however soon it comes.
    void anEditRightAfterAnUndoIsItsOwnStep()
    {
        later();
        project()->captureHistoryState();
        const QByteArray first = body(*project(), Project::StoreHistory);
        moveCorner(project()->currentPrimitive(), 0.3);
        demandAndWait();
        QCOMPARE(stack()->count(), 2);
        project()->undo();
        QVERIFY(!stack()->isSuspended());
        // The restore's own notices, at once and later.
        HistoryStack::demandState();
        QCoreApplication::processEvents();
        demandAndWait();
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->currentPoint(), 0);

        // The user's next command begins at once: its edit is not folded
        // into the notices before it.
        project()->markHistoryBoundary();
        moveCorner(project()->currentPrimitive(), 0.6);
        HistoryStack::demandState();
        QCoreApplication::processEvents();
        QVERIFY(!stack()->hasPending());
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->currentPoint(), 1);
        const QByteArray edited = body(*project(), Project::StoreHistory);
        project()->undo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(first));
        project()->redo();
        QCOMPARE(withoutIdCounter(body(*project(), Project::StoreHistory)), withoutIdCounter(edited));
    }

    // A switch that an undo keeps (the map shown) is no edit: a state that
    // differs only there stores nothing and keeps the redo branch.
    void aSwitchAloneIsNoStep()
    {
        later();
        project()->captureHistoryState();
        moveCorner(project()->currentPrimitive(), 0.3);
        demandAndWait();
        project()->undo();
        project()->setInputMode(!project()->inputMode());
        demandAndWait();
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(stack()->currentPoint(), 0);
        project()->setInputMode(!project()->inputMode());
    }

    void autosaveFollowsTheProject()
    {
        QTemporaryDir dir;
        const QString untitledCopy = project()->autosaveFileName();
        QVERIFY(untitledCopy.startsWith(AutosaveFiles::folder()));
        QVERIFY(untitledCopy.endsWith(QLatin1String(".kbo.autosave")));
        QVERIFY(!QFile::exists(untitledCopy));

        moveCorner(project()->currentPrimitive(), 0.2);
        demandAndWait();
        QCOMPARE(readFile(untitledCopy), projectFile(*project()));

        const QString show = dir.path() + "/show.kbo";
        QVERIFY(saveAs(*project(), show));
        const QString beside = dir.path() + "/.show.kbo.autosave";
        QCOMPARE(project()->autosaveFileName(), beside);
        QVERIFY(!QFile::exists(untitledCopy));
        QVERIFY(!QFile::exists(beside));

        moveCorner(project()->currentPrimitive(), 0.3);
        demandAndWait();
        QCOMPARE(readFile(beside), projectFile(*project()));

        // A network slave keeps no copy; a master does.
        QFile::remove(beside);
        project()->setNetworkEnabled(true);
        moveCorner(project()->currentPrimitive(), 0.4);
        demandAndWait();
        QVERIFY(!QFile::exists(beside));
        project()->setNetworkMaster(true);
        moveCorner(project()->currentPrimitive(), 0.5);
        demandAndWait();
        QVERIFY(QFile::exists(beside));
        project()->setNetworkEnabled(false);

        // The last edit of a burst, which the history folds and its timer
        // stores later, reaches the copy within a second all the same
        // (while the history's clock stands still), and so does the
        // timer's store.
        moveCorner(project()->currentPrimitive(), 0.6);
        demandAndWait();
        m_nowMs += 100;
        moveCorner(project()->currentPrimitive(), 0.65);
        project()->setSaved(true);
        HistoryStack::demandState();
        QCoreApplication::processEvents();
        QVERIFY(stack()->hasPending()); // folded, not yet stored
        QVERIFY(!project()->saved());
        const QByteArray folded = projectFile(*project());
        QTRY_COMPARE_WITH_TIMEOUT(readFile(beside), folded, 1000);
        QVERIFY(stack()->hasPending());
        project()->setSaved(true);
        later();
        stack()->timerTick();
        QCOMPARE(readFile(beside), projectFile(*project()));
        QVERIFY(!project()->saved());

        m_fixture->project.reset(); // a normal end leaves no copy
        QVERIFY(!QFile::exists(beside));
    }

    void loadingWritesNoAutosave()
    {
        QTemporaryDir dir;
        const QString show = dir.path() + "/show.kbo";
        QVERIFY(saveAs(*project(), show));
        const QString beside = dir.path() + "/.show.kbo.autosave";

        Project loaded(&m_fixture->context);
        QVERIFY(loaded.loadFromFile(show, false));
        QCOMPARE(loaded.autosaveFileName(), beside);
        QVERIFY(!QFile::exists(beside));
        QVERIFY(loaded.saved());
        // The loaded state is the history's base, so the first edit can be undone.
        HistoryStack *history = ProjectHistory::stackOf(&loaded);
        QCOMPARE(history->count(), 1);
        const QByteArray base = body(loaded, Project::StoreHistory);

        useClock(&loaded);
        later();
        moveCorner(loaded.currentPrimitive(), 0.7);
        loaded.captureHistoryState();
        QVERIFY(QFile::exists(beside));
        loaded.undo();
        QCOMPARE(withoutIdCounter(body(loaded, Project::StoreHistory)), withoutIdCounter(base));
    }

    void openingAskesForTheBackup()
    {
        QTemporaryDir dir;
        const QString show = dir.path() + "/show.kbo";
        QVERIFY(saveAs(*project(), show)); // one slice
        const QString beside = dir.path() + "/.show.kbo.autosave";
        later();
        project()->addPrimitive(project()->newQuadArea()); // the backup: two slices
        QVERIFY(QFile::exists(beside));
        const QByteArray backupBytes = readFile(beside);

        MessageBoxAnswerer answerer;
        {
            answerer.answerNext(QMessageBox::No);
            Project opened(&m_fixture->context);
            QVERIFY(opened.loadFromFile(show, false));
            QCOMPARE(answerer.count(), 1);
            QCOMPARE(answerer.last().title, QStringLiteral("KORBO 2 restore system"));
            QCOMPARE(answerer.last().text, QStringLiteral("The selected file is not saved properly.\nLoad the backup?"));
            QCOMPARE(answerer.last().defaultButton, QMessageBox::Yes);
            QCOMPARE(opened.primitiveCount(), 1);
            // The refused backup stays until this project's own autosave
            // replaces it or its end removes it.
            QCOMPARE(readFile(beside), backupBytes);
        }
        QVERIFY(!QFile::exists(beside));
        QVERIFY(AutosaveFiles::write(beside, backupBytes.mid(18), Project::FormatVersion));
        {
            answerer.answerNext(QMessageBox::Yes);
            Project opened(&m_fixture->context);
            QVERIFY(opened.loadFromFile(show, false));
            QCOMPARE(answerer.count(), 2);
            QCOMPARE(opened.primitiveCount(), 2);
            // It is show.kbo, not the hidden copy, that the project now is.
            QCOMPARE(opened.loadedFileName(), show);
            QCOMPARE(opened.caption(), QStringLiteral("show"));
            QVERIFY(!opened.saved());
            // Its one backup is the one it came from: the next edit goes
            // there, and no second copy (of older work) is left anywhere.
            QCOMPARE(opened.autosaveFileName(), beside);
            const int untitledCopies = AutosaveFiles::backups().size();
            useClock(&opened);
            later();
            moveCorner(opened.currentPrimitive(), 0.7);
            opened.captureHistoryState();
            QCOMPARE(readFile(beside), projectFile(opened));
            QVERIFY(readFile(beside) != backupBytes);
            QCOMPARE(AutosaveFiles::backups().size(), untitledCopies);
        }
        // A normal end removes the project's backup (the window asks first
        // whether to save the work).
        QVERIFY(!QFile::exists(beside));
        {
            Project opened(&m_fixture->context);
            opened.setRestoreDisabled(true);
            QVERIFY(opened.loadFromFile(show, false));
            QCOMPARE(answerer.count(), 2);
            QCOMPARE(opened.primitiveCount(), 1);
        }
    }

    // Undo and redo change the project as an edit does: it is unsaved, and
    // its backup holds it as it now stands, at once. A step that changes
    // nothing (undo at the first state, redo at the last) is no change. The
    // steps after a saved show.kbo of one slice and a second slice added:
    // U undo, R redo, S save.
    void anUndoOrRedoIsAChange_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("slices");
        QTest::addColumn<bool>("changed");
        QTest::newRow("undo") << "U" << 1 << true;
        QTest::newRow("save, undo") << "SU" << 1 << true;
        QTest::newRow("undo, save, redo") << "USR" << 2 << true;
        QTest::newRow("save, undo, redo") << "SUR" << 2 << true;
        QTest::newRow("undo, save, undo at the first state") << "USU" << 1 << false;
        QTest::newRow("save, redo at the last state") << "SR" << 2 << false;
    }
    void anUndoOrRedoIsAChange()
    {
        QFETCH(QString, steps);
        QFETCH(int, slices);
        QFETCH(bool, changed);
        QTemporaryDir dir;
        const QString show = dir.path() + "/show.kbo";
        const QString beside = dir.path() + "/.show.kbo.autosave";
        QVERIFY(saveAs(*project(), show));
        later();
        project()->addPrimitive(project()->newQuadArea());
        QCOMPARE(project()->primitiveCount(), 2);
        QVERIFY(QFile::exists(beside));
        for (const QChar step : steps) {
            if (step == QLatin1Char('U'))
                project()->undo();
            else if (step == QLatin1Char('R'))
                project()->redo();
            else
                QVERIFY(saveAs(*project(), show));
        }
        QCOMPARE(project()->primitiveCount(), slices);
        QCOMPARE(project()->saved(), !changed);
        if (changed)
            QCOMPARE(readFile(beside), projectFile(*project()));
        else
            QVERIFY(!QFile::exists(beside));
    }

    // At an end without questions the backup is settled at once: whatever
    // the history holds back, or has not taken yet, is in it. A saved
    // project with nothing changed writes none.
    void settlingTheBackupWritesWhatIsHeldBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("folded into the edit before") << "fold";
        QTest::newRow("a held step") << "step";
        QTest::newRow("a drag of the canvas's own under way") << "drag";
        QTest::newRow("its demand still queued") << "queued";
        QTest::newRow("nothing changed") << "none";
    }
    void settlingTheBackupWritesWhatIsHeldBack()
    {
        QFETCH(QString, how);
        QTemporaryDir dir;
        const QString show = dir.path() + "/show.kbo";
        const QString beside = dir.path() + "/.show.kbo.autosave";
        MapPrimitive *item = project()->currentPrimitive();
        moveCorner(item, 0.2);
        demandAndWait();
        QVERIFY(saveAs(*project(), show));
        if (how == QLatin1String("fold")) {
            later();
            moveCorner(item, 0.25);
            project()->captureHistoryState();
            QVERIFY(QFile::exists(beside));
            m_nowMs += 100;
        } else if (how == QLatin1String("step")) {
            stack()->beginStep(QStringLiteral("/korbo/project/slice1/opacity"));
        } else if (how == QLatin1String("drag")) {
            stack()->setSuspended(true); // as the canvas's own point editing does
        }
        const QByteArray before = readFile(beside);
        if (how != QLatin1String("none")) {
            moveCorner(item, 0.3);
            HistoryStack::demandState();
        }
        if (how != QLatin1String("queued"))
            QCoreApplication::processEvents();
        QCOMPARE(readFile(beside), before); // nothing written yet

        project()->settleBackup();
        if (how == QLatin1String("none")) {
            QVERIFY(!QFile::exists(beside));
            QVERIFY(project()->saved());
        } else {
            QCOMPARE(readFile(beside), projectFile(*project()));
            QVERIFY(!project()->saved());
        }
        stack()->setSuspended(false);
    }

    // Load of the file that is open, its backup taken (Yes): the backup is
    // the one copy of the work loaded from it, and stays until a save.
    void loadingTheOpenFilesBackupKeepsIt()
    {
        QTemporaryDir dir;
        const QString show = dir.path() + "/show.kbo";
        const QString beside = dir.path() + "/.show.kbo.autosave";
        QVERIFY(saveAs(*project(), show)); // one slice
        later();
        project()->addPrimitive(project()->newQuadArea());
        const QByteArray backup = readFile(beside);
        QVERIFY(!backup.isEmpty());

        MessageBoxAnswerer answerer;
        answerer.answerNext(QMessageBox::Yes);
        QVERIFY(project()->loadFromFile(show, false));
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(project()->primitiveCount(), 2);
        QVERIFY(!project()->saved());
        QCOMPARE(project()->autosaveFileName(), beside);
        QCOMPARE(readFile(beside), backup);

        // Loaded once more and saved: the save has the work, the backup goes.
        answerer.answerNext(QMessageBox::Yes);
        QVERIFY(project()->loadFromFile(show, false));
        QCOMPARE(readFile(beside), backup);
        QVERIFY(saveAs(*project(), show));
        QVERIFY(!QFile::exists(beside));
    }

    // A value the file holds that no undo step holds: a processor's value
    // (the perspective corrector's adjustment) set as its editor sets it,
    // with no state asked for. The project is unsaved and the backup follows within the
    // backup's delay; a value set back before then is no change; an end
    // with no question writes it at once.
    void aValueNoStepHoldsReachesTheBackup_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("waited for") << "wait";
        QTest::newRow("set back") << "back";
        QTest::newRow("the program ends") << "end";
    }
    void aValueNoStepHoldsReachesTheBackup()
    {
        QFETCH(QString, then);
        QTemporaryDir dir;
        const QString show = dir.path() + "/show.kbo";
        const QString beside = dir.path() + "/.show.kbo.autosave";
        MapPrimitive *item = project()->currentPrimitive();
        Processor *corrector = createProcessorByName(QString::fromLatin1(ProcessorTypeIds::perspectiveCorrector));
        QVERIFY(corrector);
        item->processors().addProcessor(corrector);
        Parameter *adjust = corrector->parameters().value(1);
        QVERIFY(adjust);
        demandAndWait();
        QVERIFY(saveAs(*project(), show));
        const QByteArray saved = readFile(show);
        QVERIFY(!QFile::exists(beside));
        QVERIFY(project()->saved());
        QCOMPARE(adjust->toDouble(), 0.5);
        const auto set = [&](bool changed) { adjust->setDoubleValue(changed ? 0.7 : 0.5); };
        set(true);
        QCoreApplication::processEvents();
        QVERIFY(!stack()->hasPending()); // no step of the history's
        if (then == QLatin1String("back")) {
            set(false);
            QVERIFY(ProjectValueWatch::of(project())->lookDue());
            QTRY_VERIFY_WITH_TIMEOUT(!ProjectValueWatch::of(project())->lookDue(), 10000);
            QVERIFY(!QFile::exists(beside));
            QVERIFY(project()->saved());
            return;
        }
        if (then == QLatin1String("end"))
            project()->settleBackup();
        else
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beside), 10000);
        QCOMPARE(readFile(beside), projectFile(*project()));
        QVERIFY(readFile(beside) != saved);
        QVERIFY(!project()->saved());
        // Saved: the file has it, nothing is owed.
        QVERIFY(saveAs(*project(), show));
        QVERIFY(project()->saved());
        // Away and back again before the look: no change.
        set(false);
        set(true);
        QTRY_VERIFY_WITH_TIMEOUT(!ProjectValueWatch::of(project())->lookDue(), 10000);
        QVERIFY(project()->saved());
        QVERIFY(!QFile::exists(beside));
    }

    // The values the file holds beside its items, each set by its setter
    // as anything may call it (a menu, a key, the desk, a dialog), with no
    // state asked for: the project is unsaved and its backup, a moment
    // later, is what a save writes now.
    void aValueBesideTheItemsReachesTheBackup_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *what : {"show grid", "labels", "vertices", "highlight", "slice content", "guide thirds",
                                 "solo edit", "show info", "background image", "volume", "global opacity",
                                 "a property", "network name"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }
    void aValueBesideTheItemsReachesTheBackup()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString show = dir.path() + "/show.kbo";
        const QString beside = dir.path() + "/.show.kbo.autosave";
        demandAndWait();
        QVERIFY(saveAs(*project(), show));
        const QByteArray saved = readFile(show);
        QVERIFY(!QFile::exists(beside));
        QVERIFY(project()->saved());
        Project &p = *project();
        const auto toggle = [&p](Project::Option option) { p.setOption(option, !p.option(option)); };
        if (what == QLatin1String("show grid"))
            toggle(Project::ShowGrid);
        else if (what == QLatin1String("labels"))
            toggle(Project::ShowLabels);
        else if (what == QLatin1String("vertices"))
            toggle(Project::ShowVertices);
        else if (what == QLatin1String("highlight"))
            toggle(Project::HighlightSlices);
        else if (what == QLatin1String("slice content"))
            toggle(Project::ShowSliceContent);
        else if (what == QLatin1String("guide thirds"))
            toggle(Project::GuideThirds);
        else if (what == QLatin1String("solo edit"))
            toggle(Project::SoloEdit);
        else if (what == QLatin1String("show info"))
            toggle(Project::ShowInfo);
        else if (what == QLatin1String("background image"))
            p.setBackgroundImagePath(dir.path() + QStringLiteral("/back.png"));
        else if (what == QLatin1String("volume"))
            p.setVolume(0.25f);
        else if (what == QLatin1String("global opacity"))
            p.setGlobalOpacity(0.5f);
        else if (what == QLatin1String("a property"))
            p.properties().setValue(QStringLiteral("AUTO_SEND_WOL"), false);
        else
            p.setNetworkName(QStringLiteral("stage-left"));
        QCoreApplication::processEvents();
        QVERIFY(!stack()->hasPending()); // no step of the history's
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(beside), 10000);
        QCOMPARE(readFile(beside), projectFile(p));
        QVERIFY(readFile(beside) != saved);
        QVERIFY(!p.saved());
    }

    void startOffersUntitledBackups()
    {
        QVERIFY(!ProjectAutosave::offerAutosaveRestore(project())); // nothing there

        later();
        project()->addPrimitive(project()->newQuadArea());
        project()->addPrimitive(project()->newQuadArea());
        const QString good = AutosaveFiles::fileNameFor(QString(), true, QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
        QVERIFY(AutosaveFiles::write(good, body(*project(), Project::StoreFull), Project::FormatVersion));
        const QString broken = AutosaveFiles::fileNameFor(QString(), true, QDateTime(QDate(2026, 1, 2), QTime(9, 0)));
        QVERIFY(AutosaveFiles::write(broken, "not a project body", Project::FormatVersion));

        Project fresh(&m_fixture->context);
        fresh.newDefault();
        QString choice;
        QStringList offered;
        AutosaveFiles::setRestoreDialogHook([&](const QFileInfoList &list) {
            for (const QFileInfo &info : list)
                offered << info.fileName();
            return choice;
        });
        MessageBoxAnswerer answerer;

        choice.clear(); // skipped
        QVERIFY(!ProjectAutosave::offerAutosaveRestore(&fresh));
        QVERIFY(offered.contains(QFileInfo(good).fileName()));
        QVERIFY(offered.contains(QFileInfo(broken).fileName()));

        choice = broken; // refused by the reader: kept
        QVERIFY(!ProjectAutosave::offerAutosaveRestore(&fresh));
        QVERIFY(QFile::exists(broken));
        QCOMPARE(fresh.primitiveCount(), 1);

        choice = good;
        QVERIFY(ProjectAutosave::offerAutosaveRestore(&fresh));
        QCOMPARE(fresh.primitiveCount(), 3);
        QVERIFY(fresh.untitled());
        QCOMPARE(fresh.caption(), QStringLiteral("new"));
        QCOMPARE(fresh.storedFileName(), fresh.projectFolder() + "/");
        QVERIFY(!QFile::exists(good));
        QVERIFY(fresh.autosaveFileName().endsWith(QLatin1String(".kbo.autosave")));

        offered.clear();
        fresh.setRestoreDisabled(true);
        QVERIFY(!ProjectAutosave::offerAutosaveRestore(&fresh));
        QVERIFY(offered.isEmpty());
        AutosaveFiles::setRestoreDialogHook(nullptr);
    }
};

KORBO_TEST_GUILESS_MAIN(TestProjectHistory)
#include "tst_projecthistory.moc"
