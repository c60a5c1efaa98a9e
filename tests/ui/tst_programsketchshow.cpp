// A saved show of a movie and a QML sketch, opened by the real program at
// its start with the output open, on an X display of the test's own: the
// sketch draws on the canvas and in the output window without any action of
// the operator, and "Play all Media" (Alt+Enter) sets it going. Read from
// the screen's pixels and the program's log.
#include "sketches/QMLRenderThread.h"
#include "sketches/SketchSourceKind.h"

#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QSaveFile>
#include <QTemporaryDir>

namespace {

const QSize WindowSize(1280, 800);

// The sketch: pure blue, which the movie's frames (all of middle
// brightness below their bars) never show, with a white box that runs along
// its top quarter while the sketch plays.
const QByteArray SketchText = "import QtQuick 2.0\n"
                              "Rectangle { color: \"blue\"\n"
                              "  Rectangle { width: parent.width / 4; height: parent.height / 4; color: \"white\"\n"
                              "    NumberAnimation on x { from: 0; to: 700; duration: 1500;"
                              " loops: Animation.Infinite } } }\n";

bool isSketchBlue(QRgb p)
{
    return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60;
}

int bluePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            count += isSketchBlue(line[x]);
    }
    return count;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TstProgramSketchShow : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_show;

public:
    TstProgramSketchShow() : ProgramDesktop(WindowSize, QStringLiteral("programsketchshow")) {}

private:
    // The output window: the program's window beside the main one.
    bool findOutputWindow(XDesktop::Window *output)
    {
        return waitForProgram([&] {
            for (const XDesktop::Window &w : windows())
                if (w.id != m_main.id && w.geometry.width() >= 320 && w.geometry.height() >= 240) {
                    *output = w;
                    return true;
                }
            return false;
        });
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        installProjectKinds();
        installSketchSourceKind();
        // The sketch folder the program makes lies in the test's folders.
        QVERIFY(useOwnDocumentsFolder());

        const QString movie = m_dir.filePath(QStringLiteral("movie.mkv"));
        MediaGenerator::Options clip;
        clip.audio = false;
        QString error;
        QVERIFY2(MediaGenerator::write(movie, clip, &error), qPrintable(error));
        const QString sketch = m_dir.filePath(QStringLiteral("Show.qml"));
        QVERIFY(writeFile(sketch, SketchText));

        // Slice 1 the movie on the left, slice 2 the sketch on the right,
        // saved as the program saves a project.
        m_show = m_dir.filePath(QStringLiteral("show.kbo"));
        {
            SavedProject writer;
            QList<Area *> slices = writer.project->areas(false);
            QCOMPARE(slices.size(), 1);
            Area *second = writer.project->newQuadArea();
            writer.project->addPrimitive(second);
            slices << second;
            slices[0]->setOutputCornerPoints({0.05, 0.75}, {0.45, 0.75}, {0.45, 0.25}, {0.05, 0.25});
            slices[1]->setOutputCornerPoints({0.55, 0.75}, {0.95, 0.75}, {0.95, 0.25}, {0.55, 0.25});
            AreaSource *film = writer.factory->createSource(SourceKinds::FFmpegMovie, movie, QString());
            AreaSource *drawn = writer.factory->createSource(SourceKinds::QmlSketch, sketch, QString());
            QVERIFY(film && drawn);
            slices[0]->setSource(film);
            slices[1]->setSource(drawn);
            QSaveFile out(m_show);
            QVERIFY(writer.project->saveToDevice(&out, false));
        }
        QMLRenderThread::shutdown();
    }
    void cleanupTestCase()
    {
        if (m_program)
            m_program->stop();
    }

    // Started with the file and the output open: both show the sketch, and
    // Play all sets it going.
    void reopenedShowDrawsItsSketch()
    {
        startProgram({m_show, QStringLiteral("--opendisplay")}, QStringLiteral("MainWindow::autoStart()"));
        if (QTest::currentTestFailed())
            return;
        // The output opens full screen, over the main window, and again once
        // the file's load is complete; the loop's next frame after each
        // request gives the window its place. Put beside the main window once
        // the last request has been carried out: a move before it, as a
        // hand's during the start, would be undone.
        QVERIFY2(waitForProgram([&] {
                     const QString text = log();
                     const int opened = text.lastIndexOf(QStringLiteral("Output display opened on screen"));
                     return opened >= 0 && text.indexOf(QStringLiteral("screen set fullscreen geometry:"), opened) > opened;
                 }),
                 qPrintable(log().right(2000)));
        XDesktop::Window output;
        QVERIFY2(findOutputWindow(&output), qPrintable(windowTitles()));
        const QRect area(QPoint(WindowSize.width(), 0), QSize(640, 480));
        m_desk.place(output, area);
        QVERIFY(waitForProgram([&] {
            for (const XDesktop::Window &w : windows())
                if (w.id == output.id)
                    return w.geometry == area;
            return false;
        }));
        // The sketch's slice, away from its edges and the box's strips
        // (the sketch's top quarter, upright or not).
        const QRect sketchInOutput(area.left() + int(0.60 * area.width()), area.top() + int(0.40 * area.height()),
                                   int(0.30 * area.width()), int(0.20 * area.height()));
        const int slicePixels = sketchInOutput.width() * sketchInOutput.height();
        QVERIFY2(waitForProgram([&] { return bluePixels(m_desk.grab(sketchInOutput)) > slicePixels / 2; }),
                 qPrintable("the output shows no sketch; windows: " + windowTitles() + screenshot()));
        // The canvas shows it too: more of it than a slice's small picture
        // in the project list (46 x 46) holds.
        QVERIFY2(waitForProgram([&] { return bluePixels(m_desk.grab(m_main.geometry)) > 5000; }),
                 qPrintable("the canvas shows no sketch" + screenshot()));
        const QString text = log();
        const int restored = text.indexOf(QStringLiteral("QML restore:"));
        QVERIFY2(restored >= 0, "the sketch was not read from the file");
        QVERIFY2(text.indexOf(QStringLiteral("Create FBO QML:"), restored) > restored,
                 "the sketch did not render after it was read");

        // Unstarted, the sketch stopped after its first frames: its slice
        // stays as it is. Play all sets its box running.
        const QRect strip(area.left() + int(0.56 * area.width()), area.top() + int(0.26 * area.height()),
                          int(0.38 * area.width()), int(0.48 * area.height()));
        QImage still = m_desk.grab(strip);
        QVERIFY(waitForProgram([&] {
            QTest::qWait(500);
            const QImage now = m_desk.grab(strip);
            const bool same = now == still;
            still = now;
            return same;
        }));
        focusMain();
        m_desk.key("Return", {QStringLiteral("alt")});
        QVERIFY2(waitForProgram([&] { return m_desk.grab(strip) != still; }),
                 qPrintable("Play all did not start the sketch" + screenshot()));
    }
};

KORBO_TEST_GUI_MAIN(TstProgramSketchShow)
#include "tst_programsketchshow.moc"
