// Sources replaced one after another on a slice while the output loop and the
// canvas draw, a movie loops on another slice and a sketch plays on a third,
// with every processor busy. The real main window, through its own menu
// entries: "Network URL..." with a refused local path, with live capture
// links and with movies served over HTTP (each a new source that decodes on
// its own thread), and "Video" with movie files. Every replaced source is destroyed while its
// player's thread is uploading pictures and the canvas and the output are
// drawing them. Runs in a child process (this executable again): a crash in
// the driver ends the child with a signal and fails the test instead of the
// runner.

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "render/VSyncBasedClockController.h"
#include "sketches/QMLRenderThread.h"
#include "sources/FFmpegDeviceSource.h"
#include "sources/MovieSourceFFmpeg.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "ui/SourceMenuLists.h"
#include "widgets/OpenLinkForm.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/HttpSink.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

const char *const ChildMode = "--replace-child";
// Replacements the child makes; past MinimumSteps it gives up after
// ChildLimitMs all the same (a slow machine makes fewer, all of them under
// load). Three steps of four make a new source.
constexpr int Replacements = 40;
constexpr int MinimumSteps = 16;
constexpr int MinimumMade = MinimumSteps / 4 * 3;
constexpr qint64 ChildLimitMs = 50000;
// How long one new source may take to show its first picture.
constexpr int FirstFrameMs = 15000;

enum ChildFailure { NoStart = 2, NoProject = 3, NoLoop = 4, NoMovie = 5, NoMenu = 6, Wrong = 7 };

QAction *entry(QMenu *menu, const QString &text)
{
    emit menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Types the link into the next network link dialog and presses "Add".
void answerLinkDialog(const QString &link)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, link] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<OpenLinkForm *>(top);
            if (dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                dialog->linkBox()->setEditText(link);
                dialog->findChild<QPushButton *>(QStringLiteral("pushButtonSave"))->click();
                return;
            }
        }
    });
    timer->start();
}

bool writeMovie(const QString &path, int width, int height)
{
    MediaGenerator::Options options;
    options.width = width;
    options.height = height;
    options.frames = 50;
    options.audio = false;
    return MediaGenerator::write(path, options);
}

// The child: the real main window, three slices, sources replaced on the
// third one.
int runReplacements(const QString &projectFile, const QString &mediaDir)
{
    initEditorApplication();
    registerProcessorPrototypes();
    // The loop draws on every pass, not only when asked.
    SettingsStore::instance()->setValue(QStringLiteral("FORCEFPS"), true);
    MessageBoxAnswerer boxes;

    const QDir media(mediaDir);
    const QString looping = media.filePath(QStringLiteral("loop.mkv"));
    const QStringList movies = {media.filePath(QStringLiteral("a.mkv")), media.filePath(QStringLiteral("b.mkv"))};
    const QString sketch = media.filePath(QStringLiteral("Spin.qml"));
    QString fileToChoose;
    const FileDialogExecHook previousDialogs = setFileDialogExecHook([&fileToChoose](QFileDialog &dialog) {
        dialog.selectFile(fileToChoose);
        return int(QDialog::Accepted);
    });

    // The movies are also served over HTTP on the loopback, from a thread
    // of their own: a player reading a stream must never wait for the GUI
    // thread, which waits for the player's thread when it ends it.
    QThread serverThread;
    auto *server = new HttpSink;
    for (const QString &path : movies) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return NoMovie;
        server->setResponse("/" + QFileInfo(path).fileName().toUtf8(), file.readAll());
    }
    const QByteArray served = server->url("/");
    server->moveToThread(&serverThread);
    serverThread.start();
    const auto stopServer = qScopeGuard([&] {
        serverThread.quit();
        serverThread.wait();
        delete server;
    });

    int result = 0;
    int destroyed = 0;
    {
        EditorWindow window(QString(), projectFile);
        if (!window.start())
            return NoStart;
        Project *project = window.project();
        if (!ProgressWait::waitFor([project] { return project->areas(false).size() == 3; }, 30000))
            return NoProject;
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        if (!loop || !ProgressWait::waitFor([loop] { return loop->renderedFrames() > 0; }, 30000))
            return NoLoop;
        const QList<Area *> slices = project->areas(false);
        SourcesFactory *factory = window.context.sourcesFactory();
        auto select = [project](Area *slice) {
            project->setCurrentPrimitive(slice);
            project->selectCurrentOnly();
        };

        // A movie looping on the first slice, a sketch on the second.
        select(slices.at(0));
        auto *movie = qobject_cast<MovieSourceFFmpeg *>(
            factory->createAndLoadSource(SourceKinds::FFmpegMovie, looping, QString(), {}));
        if (!movie)
            return NoMovie;
        window.context.setSourceOfSelected(movie, 1);
        movie->start(ActionReason::Operator);
        if (!ProgressWait::waitFor([movie] { return movie->isFirstFrameDone() && movie->isPlaying(); }, FirstFrameMs))
            return NoMovie;
        select(slices.at(1));
        if (AreaSource *spin = factory->createAndLoadSource(SourceKinds::QmlSketch, sketch, QString(), {}))
            window.context.setSourceOfSelected(spin, 1);

        Area *target = slices.at(2);
        select(target);
        QMenu *capture = window.ui().menuCaptureDevices;
        Canvas *canvas = window.window->canvas();
        const quint64 firstFrame = loop->renderedFrames();
        int made = 0;
        int refused = 0;
        QList<QPointer<AreaSource>> replaced;
        QElapsedTimer timer;
        timer.start();
        const BusyProcessors busy;
        int step = 0;
        for (; step < Replacements && (step < MinimumSteps || timer.elapsed() < ChildLimitMs); ++step) {
            AreaSource *before = target->source();
            if (before && before != factory->defaultSource() && step % 4 != 0)
                replaced << QPointer<AreaSource>(before);
            switch (step % 4) {
            case 0: { // a local path: refused, the slice keeps its source
                const int boxesBefore = boxes.count();
                answerLinkDialog(movies.at(0));
                QAction *link = entry(capture, QStringLiteral("Network URL..."));
                if (!link)
                    return NoMenu;
                link->trigger();
                if (target->source() != before || boxes.count() != boxesBefore + 1) {
                    std::fprintf(stdout, "a refused link changed the slice or said nothing\n");
                    result = Wrong;
                }
                ++refused;
                break;
            }
            case 1:
            case 2: { // a live capture link (a new size each time) or a movie over HTTP
                const QString link =
                    step % 4 == 1
                        ? QStringLiteral("avdevice://lavfi:%1=size=%2x%3:rate=30")
                              .arg(step % 8 == 1 ? QStringLiteral("testsrc") : QStringLiteral("testsrc2"))
                              .arg(64 + 2 * step)
                              .arg(48 + step)
                        : QString::fromUtf8(served + QFileInfo(movies.at((step / 4) % 2)).fileName().toUtf8()
                                            + "?n=" + QByteArray::number(step));
                answerLinkDialog(link);
                QAction *action = entry(capture, QStringLiteral("Network URL..."));
                if (!action)
                    return NoMenu;
                action->trigger();
                break;
            }
            default: // a movie file from the file dialog
                fileToChoose = movies.at((step / 4) % 2);
                window.ui().actionInputMovie->trigger();
                break;
            }
            // The new source shows pictures before it is replaced in turn, so
            // that its player's thread is uploading at that moment.
            auto *shown = qobject_cast<MovieSourceFFmpeg *>(target->source());
            if (step % 4 != 0) {
                if (!shown || shown == before) {
                    std::fprintf(stdout, "step %d made no new source\n", step);
                    result = Wrong;
                    break;
                }
                ++made;
                const QPointer<MovieSourceFFmpeg> watched(shown);
                if (!ProgressWait::waitFor([watched] { return !watched || watched->isFirstFrameDone(); }, FirstFrameMs)) {
                    std::fprintf(stdout, "step %d: no first picture\n", step);
                    result = Wrong;
                    break;
                }
                if (step % 4 == 3)
                    shown->start(ActionReason::Operator);
            }
            // A few more pictures and paints, a different number each time.
            const quint64 frames = loop->renderedFrames();
            for (int k = 0; k < 1 + step % 5; ++k) {
                canvas->update();
                QTest::qWait(3);
            }
            const bool drawn =
                ProgressWait::waitFor([&] { return loop->renderedFrames() >= frames + 1 + step % 3; }, 5000);
            if (!drawn) {
                std::fprintf(stdout, "step %d: the output stopped drawing\n", step);
                result = Wrong;
                break;
            }
        }
        // The replaced sources go while the others play (a source destroys
        // itself when its last slice lets it go, maybe a little later).
        auto countDestroyed = [&replaced] {
            int count = 0;
            for (const QPointer<AreaSource> &gone : replaced)
                count += gone.isNull() ? 1 : 0;
            return count;
        };
        if (!ProgressWait::waitFor([&] { return countDestroyed() == replaced.size(); }, 10000))
            std::fprintf(stdout, "a replaced source is still there\n");
        destroyed = countDestroyed();
        std::fprintf(stdout, "replacements %d made %d replaced %d refused %d destroyed %d frames %llu in %lld ms\n",
                     step, made, int(replaced.size()), refused, destroyed,
                     static_cast<unsigned long long>(loop->renderedFrames() - firstFrame),
                     static_cast<long long>(timer.elapsed()));
        std::fflush(stdout);
    }
    QMLRenderThread::shutdown();
    setFileDialogExecHook(previousDialogs);
    return result;
}

} // namespace

class TstSourceReplaceStress : public QObject
{
    Q_OBJECT

private slots:
    void replacedSourcesWhileEverythingDraws()
    {
        TempXdg xdg; // the child's settings and log go with these folders
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("three.kbo"));
        QVERIFY(writeSliceGridProject(file, 3, 1));
        const QDir media(dir.path());
        QVERIFY(writeMovie(media.filePath(QStringLiteral("loop.mkv")), 160, 96));
        QVERIFY(writeMovie(media.filePath(QStringLiteral("a.mkv")), 128, 80));
        QVERIFY(writeMovie(media.filePath(QStringLiteral("b.mkv")), 96, 64));
        QFile spin(media.filePath(QStringLiteral("Spin.qml")));
        QVERIFY(spin.open(QIODevice::WriteOnly));
        spin.write("import QtQuick 2.0\nRectangle { color: \"green\"\n"
                   "  NumberAnimation on opacity { from: 0.5; to: 1; duration: 300; loops: Animation.Infinite } }\n");
        spin.close();

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildMode), file, dir.path()});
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
        QVERIFY2(child.exitCode() == 0, report.constData());
        const QRegularExpression line(
            QStringLiteral("replacements (\\d+) made (\\d+) replaced (\\d+) refused (\\d+) destroyed (\\d+)"));
        const QRegularExpressionMatch counts = line.match(QString::fromUtf8(report));
        QVERIFY2(counts.hasMatch(), report.constData());
        const int steps = counts.captured(1).toInt();
        const int made = counts.captured(2).toInt();
        const int replaced = counts.captured(3).toInt();
        const int refused = counts.captured(4).toInt();
        const int destroyed = counts.captured(5).toInt();
        QVERIFY2(steps >= MinimumSteps, report.constData());
        // Step 0 of every four is refused, the other three make a source.
        QCOMPARE(refused, (steps + 3) / 4);
        QCOMPARE(made, steps - refused);
        QVERIFY(made >= MinimumMade);
        // Every new source but the last took the place of the one before it
        // (the first took the slice's empty one), and each of those is gone.
        QCOMPARE(replaced, made - 1);
        QCOMPARE(destroyed, replaced);
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramSurfaceFormat();
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], ChildMode) == 0)
        return runReplacements(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TstSourceReplaceStress tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_sourcereplacestress.moc"
