// Undo and Redo of the newest canvas edit in the real program, driven
// through its own X server the way the window system delivers a user's
// hands: the Korbo2Vuze executable runs on a private Xvfb, the pointer drags
// a corner of the start project's slice with the Select tool and the keys
// Ctrl+Z and Ctrl+Shift+Z (or the Edit menu's entries) follow at once,
// before the history has had time to store the drag's state on its own; an
// arrow key held down on the corner, repeated by the server, is undone at once.
// What was undone is read back from the file the program saves (Ctrl+S),
// opened with the project's own reader.
#include "model/Area.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QStyleHints>
#include <QTemporaryDir>

#include <memory>

namespace {

const QSize WindowSize(1280, 800);
const QPoint ProjectMenuTitle(34, 22); // in the main window

// How a row takes the newest edit back and makes it again.
enum Way { KeysAtOnce, KeysWithTheRelease, EditMenu, KeysThenSave };

} // namespace

class TstProgramUndoKeys : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_projectFile;
    QPointF m_corner{1, 1}; // the dragged corner (the slice's right top), in the output (y up)

public:
    TstProgramUndoKeys() : ProgramDesktop(WindowSize, QStringLiteral("programundokeys")) {}

private:
    // Ctrl+S (naming the file the first time), then the dragged corner as
    // the saved file has it; (-1, -1) when nothing was saved. Without
    // refocusing, Ctrl+S follows the keys sent just before in one burst.
    QPointF savedCorner(bool refocus = true)
    {
        if (refocus)
            focusMain();
        const bool saved = saveWithKeys(m_projectFile, [&](const XDesktop::Window &) {
            answerFileDialog(QStringLiteral("Save KORBO 2 project"), m_projectFile);
        });
        if (!saved)
            return QPointF(-1, -1);
        const auto reader = readSaved(m_projectFile);
        if (!reader || reader->project->areas().size() != 1)
            return QPointF(-1, -1);
        const QPolygonF corners = reader->project->areas().first()->outputPolygon();
        return corners.size() == 4 ? corners[1] : QPointF(-1, -1); // left top, right top, ...
    }
    // Edit, the entry `downs` rows below "Undo", walked with the keys; each
    // key goes out once the menu it is for is on the screen.
    bool chooseEditEntry(int downs)
    {
        const QSet<unsigned long> projectMenu = openMenuAt(ProjectMenuTitle);
        if (projectMenu.isEmpty() || switchMenu("Right", projectMenu).isEmpty())
            return false;
        for (int i = 0; i < downs; ++i)
            m_desk.key("Down");
        m_desk.key("Return");
        return true;
    }
    // A quick hand's drag of the corner: the pointer comes to it from aside
    // and rests on it a moment before the button goes down, as a hand
    // aiming at a point does, then moves 40 ms apart (the canvas follows
    // the pointer at most every 30 ms) reach the end, where the button comes
    // up, with a key in the same burst when one is given.
    void handDragCorner(const QPoint &from, const QPoint &to, const char *keyWithRelease = nullptr)
    {
        m_desk.moveTo(from + QPoint(4, 0));
        QTest::qWait(40);
        m_desk.moveTo(from);
        QTest::qWait(80);
        if (keyWithRelease) {
            m_desk.dragThenKey(from, to, 40, keyWithRelease, {QStringLiteral("ctrl")});
            return;
        }
        m_desk.button(true);
        for (int i = 1; i <= 3; ++i) {
            QTest::qWait(40);
            m_desk.moveTo(from + (to - from) * i / 3);
        }
        m_desk.button(false);
    }
    // A drag may land a few pixels off where the pointer let go (the canvas
    // snaps to nearby lines): well under the 0.06 between the rows' places.
    static bool near(const QPointF &a, const QPointF &b) { return qAbs(a.x() - b.x()) < 0.02 && qAbs(a.y() - b.y()) < 0.02; }
    static QString text(const QPointF &p) { return QStringLiteral("%1, %2").arg(p.x(), 0, 'g', 9).arg(p.y(), 0, 'g', 9); }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        installProjectKinds();
        m_projectFile = m_dir.filePath(QStringLiteral("undo.kbo"));
        startProgram({}, QStringLiteral("MainWindow::autoStart()"));
        if (QTest::currentTestFailed())
            return;
        fitOutputOnCanvas();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(near(savedCorner(), m_corner));
        // A click takes the corner alone out of the slice's selected points.
        m_desk.moveTo(onCanvas(m_corner));
        QTest::qWait(150);
        m_desk.click(onCanvas(m_corner));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300);
    }
    void cleanupTestCase()
    {
        if (m_program)
            QVERIFY(m_program->stop());
    }

    // Two drags of the corner, the second one right after the first; then
    // Undo must take back the second drag only, whether the history has
    // stored its state yet or not, and Redo must make it again.
    void undoRedoOfTheNewestDrag_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("pauseMs"); // between the two drags
        // The second drag's state still waits in the history's fold.
        QTest::newRow("keys right after two quick drags") << int(KeysAtOnce) << 0;
        // The key comes with the release, before the drag's state is taken.
        QTest::newRow("key pressed with the release") << int(KeysWithTheRelease) << 1000;
        QTest::newRow("Edit menu right after two quick drags") << int(EditMenu) << 0;
        // Both drags stored; Ctrl+S follows each key in the same burst: the
        // file must hold what the key did.
        QTest::newRow("keys, each followed at once by Ctrl+S") << int(KeysThenSave) << 1000;
    }
    void undoRedoOfTheNewestDrag()
    {
        QFETCH(int, way);
        QFETCH(int, pauseMs);
        // Every processor busy: the program's timers fire late, as on a loaded machine.
        const BusyProcessors busy;
        // Each row starts where the corner is, whatever the row before did.
        m_corner = savedCorner();
        QVERIFY2(m_corner.x() > 0.5 && m_corner.y() > 0.5, qPrintable(text(m_corner)));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const QPointF step(-0.06, -0.06);
        const QPointF first = m_corner + step, second = m_corner + 2 * step;
        // Quick drags: the second ends well within the history's fold of the first.
        handDragCorner(onCanvas(m_corner), onCanvas(first));
        QTest::qWait(pauseMs);
        if (way == KeysWithTheRelease) {
            handDragCorner(onCanvas(first), onCanvas(second), "z");
        } else {
            handDragCorner(onCanvas(first), onCanvas(second));
            if (way == KeysAtOnce)
                m_desk.key("z", {QStringLiteral("ctrl")});
            else if (way == EditMenu)
                QVERIFY2(chooseEditEntry(0), qPrintable("the Edit menu did not open: " + windowTitles() + screenshot()));
            else
                QTest::qWait(1000);
        }
        if (way == KeysThenSave)
            m_desk.key("z", {QStringLiteral("ctrl")}, false);
        else
            QTest::qWait(1000); // longer than the history takes to store a state on its own
        const QPointF undone = savedCorner(way != KeysThenSave);
        QVERIFY2(near(undone, first), qPrintable("after Undo the corner is at " + text(undone) + ", not " + text(first)));
        if (way == EditMenu)
            QVERIFY2(chooseEditEntry(1), qPrintable("the Edit menu did not open: " + windowTitles() + screenshot()));
        else
            m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")}, way != KeysThenSave);
        if (way != KeysThenSave)
            QTest::qWait(300);
        const QPointF redone = savedCorner(way != KeysThenSave);
        QVERIFY2(near(redone, second), qPrintable("after Redo the corner is at " + text(redone) + ", not " + text(second)));
    }

    // The left arrow held on the selected corner through the X server, its
    // auto-repeat on as on a user's desktop, sixteen times for 0.8 to 2.2 s:
    // each hold, from the press to the release, is one step, whatever Qt
    // marks as a repeat (the server repeats a held key as a release and a
    // press, which Qt marks only when both reached it together).
    void aHeldKeyIsOneStep_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("quiet") << false;
        QTest::newRow("busy") << true;
    }
    void aHeldKeyIsOneStep()
    {
        QFETCH(bool, busy);
        QVERIFY(m_desk.setAutoRepeat(true));
        QPointF before = savedCorner();
        QVERIFY2(before.x() > 0.5, qPrintable(text(before)));
        // One nudge moves the corner a pixel of the canvas.
        const double pixel = 1.0 / (m_output.width() - 1);
        const std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
        QStringList split;
        for (int hold = 1; hold <= 16; ++hold) {
            const int holdMs = 800 + (hold * 467) % 1401;
            // A click makes the corner current and alone selected (an undo
            // makes the slice anew).
            m_desk.moveTo(onCanvas(before) + QPoint(4, 0));
            QTest::qWait(100);
            m_desk.click(onCanvas(before));
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
            m_desk.watchKeyPresses();
            m_desk.holdKey("Left", true);
            QTest::qWait(holdMs);
            // The server repeats the held key on its own clock, which a
            // starved machine holds up: the hold goes on until the press
            // and two repeats have gone out to the program.
            const bool repeated = waitForProgram([&] { return m_desk.keyPressesSeen("Left") >= 3; });
            const int presses = m_desk.keyPressesSeen("Left");
            m_desk.holdKey("Left", false);
            m_desk.stopWatchingKeyPresses();
            QVERIFY2(repeated, qPrintable(QStringLiteral("hold %1: the server repeated the key %2 times only")
                                              .arg(hold)
                                              .arg(presses - 1)));
            const QPointF held = savedCorner();
            // The press and at least two of the server's repeats moved it.
            QVERIFY2(held.x() < before.x() - 2.5 * pixel,
                     qPrintable(QStringLiteral("hold %1 (%2 ms) moved the corner from %3 to %4 only")
                                    .arg(hold)
                                    .arg(holdMs)
                                    .arg(text(before), text(held)) + screenshot()));
            m_desk.key("z", {QStringLiteral("ctrl")});
            const QPointF undone = savedCorner();
            if (qAbs(undone.x() - before.x()) > 1e-9 || qAbs(undone.y() - before.y()) > 1e-9)
                split << QStringLiteral("hold %1 (%2 ms): %3 after Undo, %4 before, %5 held")
                             .arg(hold)
                             .arg(holdMs)
                             .arg(text(undone), text(before), text(held));
            before = undone;
        }
        QVERIFY2(split.isEmpty(), qPrintable(QStringLiteral("%1 of 16 holds were more than one step: ").arg(split.size())
                                             + split.join(QStringLiteral("; "))));
    }
};

KORBO_TEST_GUI_MAIN(TstProgramUndoKeys)
#include "tst_programundokeys.moc"
