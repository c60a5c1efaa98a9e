// Undo and Redo of the newest canvas edit in the real program, driven
// through its own X server the way the window system delivers a user's
// hands: the Korbo2Vuze executable runs on a private Xvfb, the pointer drags
// a corner of the start project's slice with the Select tool and the keys
// Ctrl+Z and Ctrl+Shift+Z (or the Edit menu's entries) follow at once,
// before the history has had time to store the drag's state on its own.
// What was undone is read back from the file the program saves (Ctrl+S),
// opened with the project's own reader.
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "model/SourceHost.h"
#include "model/WarpOperationFactory.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/XDesktop.h"

#include <QStyleHints>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

namespace {

const QSize WindowSize(1280, 800);
const QPoint ProjectMenuTitle(34, 22); // in the main window

// How a row takes the newest edit back and makes it again.
enum Way { KeysAtOnce, KeysWithTheRelease, EditMenu, KeysThenSave };

} // namespace

class TstProgramUndoKeys : public QObject, public ProgramRun
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_projectFile;
    std::unique_ptr<RunningProgram> m_program;
    XDesktop::Server m_server;
    XDesktop m_desk{m_server.name()};
    XDesktop::Window m_main;
    QRect m_output; // the output's unit square on the screen
    QPointF m_corner{1, 1}; // the dragged corner (the slice's right top), in the output (y up)

    QList<XDesktop::Window> windows() { return m_desk.windowsOf(m_program->process.processId()); }
    bool waitForWindow(const QString &titlePart, XDesktop::Window *found, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const XDesktop::Window &w : windows())
                    if (w.title.contains(titlePart)) {
                        *found = w;
                        return true;
                    }
                return false;
            },
            timeoutMs);
    }
    void focusMain()
    {
        m_desk.focus(m_main);
        QVERIFY(QTest::qWaitFor([&] { return m_desk.focusedWindow() == m_main.id; }, 5000));
    }
    QPoint onCanvas(const QPointF &unit) const
    {
        return QPoint(m_output.left() + qRound(unit.x() * (m_output.width() - 1)),
                      m_output.bottom() - qRound(unit.y() * (m_output.height() - 1)));
    }
    // The unit square after "Zoom Reset": the bounding box of the start
    // slice's checker.
    QRect findCheckerOutput()
    {
        const QImage screen = m_desk.grab(m_main.geometry);
        const QRgb light = qRgb(0x60, 0x60, 0x60), dark = qRgb(0x22, 0x22, 0x22);
        QVector<int> columns(screen.width()), rows(screen.height());
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const QRgb p = screen.pixel(x, y) | 0xff000000;
                if (p == light || p == dark) {
                    ++columns[x];
                    ++rows[y];
                }
            }
        auto span = [](const QVector<int> &counts) {
            const int top = *std::max_element(counts.begin(), counts.end());
            int first = -1, last = -1;
            for (int i = 0; i < counts.size(); ++i)
                if (counts[i] > top / 2) {
                    if (first < 0)
                        first = i;
                    last = i;
                }
            return qMakePair(first, last);
        };
        const auto xs = span(columns), ys = span(rows);
        if (xs.first < 0 || ys.first < 0)
            return QRect();
        return QRect(QPoint(xs.first, ys.first), QPoint(xs.second, ys.second)).translated(m_main.geometry.topLeft());
    }

    QString fileStamp() const
    {
        struct stat st;
        if (::stat(QFile::encodeName(m_projectFile).constData(), &st) != 0)
            return QString();
        return QStringLiteral("%1 %2 %3").arg(st.st_ino).arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
    }
    // Ctrl+S (naming the file the first time), then the dragged corner as
    // the saved file has it; (-1, -1) when nothing was saved. Without
    // refocusing, Ctrl+S follows the keys sent just before in one burst.
    QPointF savedCorner(bool refocus = true)
    {
        const QString before = fileStamp();
        if (refocus)
            focusMain();
        m_desk.key("s", {QStringLiteral("ctrl")});
        bool asked = false;
        const bool saved = QTest::qWaitFor(
            [&] {
                XDesktop::Window dialog;
                if (!asked && waitForWindow(QStringLiteral("Save KORBO 2 project"), &dialog, 0)) {
                    asked = true;
                    m_desk.focus(dialog);
                    QTest::qWait(300);
                    m_desk.key("a", {QStringLiteral("ctrl")});
                    m_desk.type(m_projectFile);
                    m_desk.key("Return");
                }
                return fileStamp() != before && !fileStamp().isEmpty();
            },
            30000);
        if (!saved)
            return QPointF(-1, -1);
        WorkContext context;
        SourcesFactory factory(&context);
        registerSourceKinds(factory);
        SourceHost::install(&context, &factory);
        context.setSourcesFactory(&factory);
        Project project(&context);
        ProjectFileSources::attach(&project, &factory);
        context.setProject(&project);
        project.newDefault();
        if (!project.loadFromFile(m_projectFile, false) || project.areas().size() != 1)
            return QPointF(-1, -1);
        project.updateAllPrimitives();
        const QPolygonF corners = project.areas().first()->outputPolygon();
        return corners.size() == 4 ? corners[1] : QPointF(-1, -1); // left top, right top, ...
    }
    // Edit, the entry `downs` rows below "Undo", walked with the keys.
    void chooseEditEntry(int downs)
    {
        focusMain();
        m_desk.click(m_main.geometry.topLeft() + ProjectMenuTitle);
        QTest::qWait(200);
        m_desk.key("Right");
        for (int i = 0; i < downs; ++i)
            m_desk.key("Down");
        m_desk.key("Return");
    }
    // A drag may land a few pixels off where the pointer let go (the canvas
    // snaps to nearby lines): well under the 0.06 between the rows' places.
    static bool near(const QPointF &a, const QPointF &b) { return qAbs(a.x() - b.x()) < 0.02 && qAbs(a.y() - b.y()) < 0.02; }
    static QString text(const QPointF &p) { return QStringLiteral("%1, %2").arg(p.x()).arg(p.y()); }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY2(!m_server.name().isEmpty(), "Xvfb did not start");
        QVERIFY2(m_desk.isOpen(), "no X display with the XTEST extension");
        QVERIFY(m_dir.isValid());
        registerProcessorPrototypes();
        registerWarpOperations();
        ProjectHistory::install();
        ProjectSnapshots::install();
        MapPrimitive::initMeshIndexBuffers(nullptr);
        m_projectFile = m_dir.filePath(QStringLiteral("undo.kbo"));
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "Korbo2Vuze");
        settings.setValue("OSCINPUTPORT", freeUdpPort());
        settings.sync();

        m_program = std::make_unique<RunningProgram>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_server.name());
        m_program->process.setProcessEnvironment(environment);
        m_program->start({});
        QVERIFY(m_program->process.waitForStarted(10000));
        QVERIFY2(waitForLog(QStringLiteral("MainWindow::autoStart()"), 1, 60000), qPrintable(log().right(2000)));
        QVERIFY(waitForWindow(QStringLiteral("KORBO 2"), &m_main));
        m_desk.place(m_main, QRect(QPoint(0, 0), WindowSize));
        QVERIFY(QTest::qWaitFor(
            [&] {
                waitForWindow(QStringLiteral("KORBO 2"), &m_main, 0);
                return m_main.geometry.size() == WindowSize;
            },
            10000));
        focusMain();
        // "Zoom Reset" (N), until the whole output shows on the canvas
        // (1024 x 768): the canvas may take the first key before it has its
        // size. The same place after two keys in a row: a busy program may
        // not have repainted yet, and the screen then still shows the view
        // before the key, at the same aspect but elsewhere.
        QRect previous;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         m_desk.key("n");
                         QTest::qWait(300);
                         m_output = findCheckerOutput();
                         const bool whole = m_output.width() > 300
                                            && qAbs(double(m_output.width()) / m_output.height() - 4.0 / 3.0) < 0.03;
                         const bool settled = whole && m_output == previous;
                         previous = m_output;
                         return settled;
                     },
                     30000),
                 qPrintable(QStringLiteral("the output on the canvas: %1 x %2").arg(m_output.width()).arg(m_output.height())));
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
        m_desk.drag(onCanvas(m_corner), onCanvas(first), 3, 0);
        QTest::qWait(pauseMs);
        if (way == KeysWithTheRelease) {
            m_desk.dragThenKey(onCanvas(first), onCanvas(second), 0, "z", {QStringLiteral("ctrl")});
        } else {
            m_desk.drag(onCanvas(first), onCanvas(second), 3, 0);
            if (way == KeysAtOnce)
                m_desk.key("z", {QStringLiteral("ctrl")});
            else if (way == EditMenu)
                chooseEditEntry(0);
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
            chooseEditEntry(1);
        else
            m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")}, way != KeysThenSave);
        if (way != KeysThenSave)
            QTest::qWait(300);
        const QPointF redone = savedCorner(way != KeysThenSave);
        QVERIFY2(near(redone, second), qPrintable("after Redo the corner is at " + text(redone) + ", not " + text(second)));
    }
};

KORBO_TEST_GUI_MAIN(TstProgramUndoKeys)
#include "tst_programundokeys.moc"
