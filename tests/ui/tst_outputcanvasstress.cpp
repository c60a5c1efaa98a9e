// The output loop and the canvas draw in one share group from two threads.
// The real main window opens a project of 64 four-corner slices (no output
// destination chosen, so the loop draws its window's frame while the window
// is not on screen), the loop draws a frame on every pass with its overlay
// (outline, point markers, fired markers under the hovered points, the
// crosshair), and meanwhile the canvas repaints with its point markers and
// name labels, zooming in and out and hovering corner after corner. This
// runs in a child process (this executable again): a crash in the driver
// ends the child with a signal and fails the test instead of the runner.

#include "app/SettingsStore.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/Area.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "render/VSyncBasedClockController.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const char *const ChildMode = "--stress-child";
// Frames the loop draws while the canvas repaints; the child gives up after
// ChildLimitMs all the same (a slow machine draws fewer frames, and still
// draws both sides at once all along).
constexpr quint64 StressFrames = 2000;
constexpr qint64 ChildLimitMs = 45000;

// Exit codes of the child other than 0.
enum ChildFailure { NoStart = 2, NoProject = 3, NoLoop = 4, NoFrames = 5 };

// The canvas at a point of the map, as the canvas widget receives it.
QPointF canvasPoint(Canvas *canvas, const QPointF &map)
{
    return canvas->mapToView(map) + QPointF(canvas->glCanvas()->pos());
}

void mouse(Canvas *canvas, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

// The child: the real main window over the project, both sides drawing.
int runStress(const QString &projectFile)
{
    initEditorApplication();
    registerProcessorPrototypes();
    // The loop draws on every pass, not only when asked.
    SettingsStore::instance()->setValue(QStringLiteral("FORCEFPS"), true);

    EditorWindow window(QString(), projectFile);
    if (!window.start())
        return NoStart;
    Project *project = window.project();
    if (!ProgressWait::waitFor([project] { return project->areas(false).size() == 64; }, 30000))
        return NoProject;
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    if (!loop)
        return NoLoop;
    if (!ProgressWait::waitFor([loop] { return loop->renderedFrames() > 0; }, 30000))
        return NoFrames;

    Canvas *canvas = window.window->canvas();
    QList<QPointF> corners;
    for (Area *slice : project->areas(false))
        corners += slice->absoluteOutputPolygon().toList();

    const quint64 first = loop->renderedFrames();
    QElapsedTimer timer;
    timer.start();
    int step = 0;
    int passes = 0;
    // Dropped before `passes` goes: the window outlives this function.
    const QMetaObject::Connection counting =
        QObject::connect(canvas, &Canvas::endPaint, canvas, [&passes] { ++passes; });
    while (loop->renderedFrames() - first < StressFrames && timer.elapsed() < ChildLimitMs) {
        // Hover the next corner (fired markers in the output, highlighted
        // corner and label colours on the canvas), now and then off a corner.
        const QPointF corner = corners.at(step % corners.size());
        const QPointF at = canvasPoint(canvas, corner) + (step % 3 == 2 ? QPointF(25, 25) : QPointF());
        mouse(canvas, QEvent::MouseMove, at, Qt::NoButton);
        // A click on a corner now and then: its slice becomes the current
        // one (the output's outline and markers move to it) and the corner
        // is selected (its glow is a gradient of the canvas's painter).
        if (step % 64 == 5) {
            mouse(canvas, QEvent::MouseButtonPress, at, Qt::LeftButton);
            mouse(canvas, QEvent::MouseButtonRelease, at, Qt::NoButton);
        }
        // Zoom steps in and out: labels and markers change size.
        if (step % 8 == 0)
            canvas->zoom((step / 8) % 2 == 0 ? 1 : -1, false, false);
        canvas->update();
        QTest::qWait(4);
        ++step;
    }
    QObject::disconnect(counting);
    std::fprintf(stdout, "frames %llu canvas passes %d steps %d in %lld ms\n",
                 static_cast<unsigned long long>(loop->renderedFrames() - first), passes, step,
                 static_cast<long long>(timer.elapsed()));
    std::fflush(stdout);
    return 0;
}

} // namespace

class TstOutputCanvasStress : public QObject
{
    Q_OBJECT

private slots:
    void loopAndCanvasDrawTogether()
    {
        TempXdg xdg; // the child's settings and log go with these folders
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("grid64.kbo"));
        QVERIFY(writeSliceGridProject(file, 8, 8));

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildMode), file});
        QVERIFY(ProgressWait::waitForStart(child));
        // The child draws on the test's display: for as long as it or the
        // display is at work (a busy machine may take long).
        const bool ended = ProgramRun::waitForEnd(child, ProgressWait::displayServers().value(0));
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        const QByteArray report = child.readAllStandardOutput();
        std::fprintf(stderr, "%s", report.constData());
        QVERIFY2(ended, "the child did not end");
        // A signal (the driver's crash) is a crash exit.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(report.startsWith("frames "), report.constData());
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramSurfaceFormat();
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], ChildMode) == 0)
        return runStress(QString::fromLocal8Bit(argv[2]));
    TstOutputCanvasStress tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_outputcanvasstress.moc"
