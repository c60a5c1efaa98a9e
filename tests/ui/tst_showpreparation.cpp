// A show prepared in the real program, the way an operator does it: the
// Korbo2Vuze executable runs in its own settings folders with an OSC port of
// the test's own, on an X display of the test's own (a private Xvfb, so that
// other windowed tests running beside it cannot cover it), and is driven only
// through that X server (pointer and keys through XTEST) on its menus, tool
// buttons, project list, canvas and file dialogs, plus
// one OSC message sent by liblo's oscsend. After each step the test reads
// back what the user would see: the canvas or the output window on the
// screen, and the project file the program saved, opened with the project's
// own reader. Each step is a test function of its own, so a broken step
// fails under its name and the later ones are skipped.
//
// The panel buttons are found at their places in the main window's fixed
// left panel and tool settings bar (the window is given one size; a click
// that misses shows in the step's read-back); the menus are walked with the
// arrow keys; the canvas is found from its pixels.
#include "editor/tools/BlendTool.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/BlendProcessor.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperation.h"
#include "model/WarpProcessor.h"

#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/MainWindowPlaces.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QCryptographicHash>
#include <QStyleHints>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace MainWindowPlaces;

// The menu bar's menus, left to right.
enum Menu { ProjectMenu = 0, EditMenu, SourceMenu, DestinationMenu, SettingsMenu, ViewMenu, HelpMenu };

// The picture the image slice shows.
const QColor ImageColour(30, 90, 220);

bool near(double a, double b, double eps) { return qAbs(a - b) <= eps; }

QString describe(const QColor &c) { return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()); }

bool isBlue(const QColor &c) { return c.blue() > c.red() + 80 && c.blue() > c.green() + 50; }

} // namespace

class TstShowPreparation : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_movie, m_image, m_projectFile;
    QString m_saveFailure; // why the last save went wrong
    bool m_failed = false;   // a step failed: the ones after it are skipped
    double m_blendWidth = 0;

public:
    TstShowPreparation() : ProgramDesktop(WindowSize, QStringLiteral("showpreparation")) {}

private:
    // --- the program and its windows

    bool waitWindowGone(const QString &titlePart)
    {
        return waitForProgram([&] {
            for (const XDesktop::Window &w : windows())
                if (w.title.contains(titlePart))
                    return false;
            return true;
        });
    }
    // Waits for a menu to open: a window that is neither one of the other
    // windows (base) nor a menu that stays open (kept, a submenu's parent)
    // nor one it replaces, and every replaced menu gone. The menus then open
    // are kept in m_openMenus.
    bool waitForMenuOpened(const QSet<unsigned long> &base, const QSet<unsigned long> &kept = {},
                           const QSet<unsigned long> &replaced = {})
    {
        return waitForProgram([&] {
            const QSet<unsigned long> now = otherWindows();
            if (now.intersects(replaced))
                return false;
            for (unsigned long id : now)
                if (!base.contains(id) && !kept.contains(id) && !replaced.contains(id)) {
                    m_openMenus = now - base;
                    return true;
                }
            return false;
        });
    }
    QSet<unsigned long> m_openMenus; // the program's menu windows now open

    // Opens a menu of the menu bar with the keyboard's first entry active;
    // each key goes out once the menu before it is on the screen.
    bool openMenu(Menu menu)
    {
        focusMain();
        const QSet<unsigned long> base = otherWindows();
        m_desk.click(inMain(ProjectMenuTitle));
        if (!waitForMenuOpened(base))
            return false;
        auto step = [&](const char *key) {
            const QSet<unsigned long> shown = m_openMenus;
            m_desk.key(key);
            return waitForMenuOpened(base, {}, shown);
        };
        // Right opens a submenu when the active entry has one ("New",
        // "Existing sources"): the menus right of "Source" are reached
        // leftwards, round from "Project".
        if (menu <= SourceMenu) {
            for (int i = 0; i < int(menu); ++i)
                if (!step("Right"))
                    return false;
        } else {
            for (int i = int(HelpMenu); i >= int(menu); --i)
                if (!step("Left"))
                    return false;
        }
        if (menu == ProjectMenu)
            return step("Right") && step("Left");
        return true;
    }
    // Opens the submenu of the open menu's active entry.
    bool openSubmenu()
    {
        const QSet<unsigned long> shown = m_openMenus;
        const QSet<unsigned long> base = otherWindows() - shown;
        m_desk.key("Right");
        return waitForMenuOpened(base, shown);
    }
    // Waits until the menus opened last are closed.
    bool waitForMenusClosed()
    {
        return waitForProgram([&] { return !otherWindows().intersects(m_openMenus); });
    }
    // Chooses the entry `downs` rows below the first one (negative: above it,
    // counting from the last).
    bool chooseEntry(Menu menu, int downs)
    {
        if (!openMenu(menu))
            return false;
        for (int i = 0; i < qAbs(downs); ++i)
            m_desk.key(downs > 0 ? "Down" : "Up");
        m_desk.key("Return");
        return waitForMenusClosed();
    }
    // The program's log lines that hold text, for a failure's message.
    QString logLines(const QString &text) const
    {
        QStringList lines;
        for (const QString &line : log().split(QLatin1Char('\n')))
            if (line.contains(text))
                lines << line;
        return lines.join(QStringLiteral(" | "));
    }
    QString menuFailure() { return "the menu did not open or close: " + windowTitles() + screenshot(); }

    // --- the canvas on the screen

    QColor canvasColour(const QImage &screen, const QPointF &unit) const { return QColor(screen.pixel(onCanvas(unit))); }
    // A click on a slice's row in the project list makes it current and
    // alone selected; the row turns red. The list shows the grid's cells
    // last made first: "Cell 3x1", "Cell 2x1", "Cell 1x1".
    bool selectSlice(int cell) { return selectListRow(3 - cell); }
    // The canvas redraws a moment after an edit: waits until check holds on a fresh grab.
    bool canvasShows(const std::function<bool(const QImage &)> &check)
    {
        return waitForProgram([&] { return check(m_desk.grab()); });
    }
    // Pixels of a unit rectangle of the output, as bytes, to tell pictures apart.
    QByteArray canvasPatch(const QImage &screen, const QRectF &unit) const
    {
        const QRect r = QRect(onCanvas(unit.bottomLeft()), onCanvas(unit.topRight())).normalized();
        const QImage patch = screen.copy(r);
        return QCryptographicHash::hash(
            QByteArray(reinterpret_cast<const char *>(patch.constBits()), int(patch.sizeInBytes())),
            QCryptographicHash::Md5);
    }

    // --- the saved file

    // Ctrl+S (the first time the program asks for a name), then the file as
    // the program wrote it, in the project's reader.
    std::unique_ptr<SavedProject> saveAndRead()
    {
        focusMain();
        m_dialogFailure.clear();
        bool asked = false;
        const bool saved = saveWithKeys(m_projectFile, [&](const XDesktop::Window &) {
            asked = true;
            if (answerFileDialog(QStringLiteral("Save KORBO 2 project"), m_projectFile))
                focusMain();
        });
        if (!saved) {
            m_saveFailure = !asked ? QStringLiteral("no save dialog and no file; windows: ") + windowTitles() + screenshot()
                            : !m_dialogFailure.isEmpty() ? m_dialogFailure
                                                         : QStringLiteral("the dialog closed and no file came")
                                                               + screenshot();
            return nullptr;
        }
        m_saveFailure.clear();
        return readSaved(m_projectFile);
    }
    // Why the last save wrote no file, for the failure's message.
    QString saveFailure() const { return QStringLiteral("Save (Ctrl+S) did not write the project file: ") + m_saveFailure; }

    static WarpProcessor *warpOf(Area *slice)
    {
        return slice ? qobject_cast<WarpProcessor *>(slice->processors().processor(QStringLiteral("WARPRROCESSOR")))
                     : nullptr;
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!oscsend().isEmpty(), "oscsend (liblo-tools) is not installed");
        QVERIFY(m_dir.isValid());
        installProjectKinds();

        // The media: a ten-second movie whose frames carry their index, and
        // a picture of one colour.
        m_movie = m_dir.filePath(QStringLiteral("movie.mkv"));
        MediaGenerator::Options movie;
        movie.frames = 250;
        movie.audio = false;
        QString error;
        QVERIFY2(MediaGenerator::write(m_movie, movie, &error), qPrintable(error));
        m_image = m_dir.filePath(QStringLiteral("picture.png"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(ImageColour);
        QVERIFY(picture.save(m_image));
        m_projectFile = m_dir.filePath(QStringLiteral("show.kbo"));

        startProgram({}, QStringLiteral("MainWindow::autoStart()"));
    }
    void init()
    {
        if (m_failed)
            QSKIP("an earlier step failed");
        m_failed = true; // until the step passes
    }
    void cleanup()
    {
        if (!QTest::currentTestFailed() && QTest::currentTestFunction() != QLatin1String("initTestCase"))
            m_failed = false;
    }
    void cleanupTestCase()
    {
        if (m_program)
            m_program->stop();
    }

    // Project, New, "With 1x3": three slices side by side, each showing the
    // default source's checker on the canvas.
    void newGrid1x3()
    {
        // Letters are left alone in the menus: application-wide keys (L
        // locks) come before a menu's own letters.
        QVERIFY2(openMenu(ProjectMenu), qPrintable(menuFailure()));
        QVERIFY2(openSubmenu(), qPrintable(menuFailure())); // "New", on its first entry
        m_desk.key("Down");
        m_desk.key("Down");
        m_desk.key("Return");
        QVERIFY2(waitForLog(QStringLiteral("Project::generateGrid: 3, 1"), 1), qPrintable(log().right(2000)));
        focusMain();
        m_desk.key("n"); // View, "Zoom Reset": the output fills the canvas
        QVERIFY(waitForProgram([&] {
            m_output = findCheckerOutput();
            return m_output.width() > 300;
        }));
        // 1024 x 768: the canvas keeps the output's shape.
        QVERIFY2(near(double(m_output.width()) / m_output.height(), 4.0 / 3.0, 0.03),
                 qPrintable(QStringLiteral("%1 x %2").arg(m_output.width()).arg(m_output.height())));

        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        QCOMPARE(reader->project->areas().size(), 3);
        const double third = 1.0 / 3.0;
        for (int c = 0; c < 3; ++c) {
            Area *slice = reader->slice(QStringLiteral("Cell %1x1").arg(c + 1));
            QVERIFY2(slice, qPrintable(QStringLiteral("no slice Cell %1x1").arg(c + 1)));
            const QRectF box = slice->outputPolygon().boundingRect();
            QVERIFY2(near(box.left(), c * third, 1e-6) && near(box.right(), (c + 1) * third, 1e-6)
                         && near(box.top(), 0, 1e-6) && near(box.bottom(), 1, 1e-6),
                     qPrintable(QStringLiteral("Cell %1x1 at %2, %3 - %4, %5")
                                    .arg(c + 1)
                                    .arg(box.left())
                                    .arg(box.top())
                                    .arg(box.right())
                                    .arg(box.bottom())));
        }
    }

    // Source, "Color", "Image" and "Video", each for the slice just chosen
    // in the project list: black, the picture's blue and the movie's frames.
    void sourcesFromTheSourceMenu()
    {
        // A new grid starts with its first cell current and selected.
        QVERIFY2(chooseEntry(SourceMenu, 4), qPrintable(menuFailure())); // below "Existing sources", "None", "Image", "Video"
        QVERIFY2(canvasShows([&](const QImage &screen) {
                     for (const QPointF &p : {QPointF(1 / 6.0, 0.15), QPointF(0.05, 0.85), QPointF(0.28, 0.3)})
                         if (canvasColour(screen, p) != QColor(Qt::black))
                             return false;
                     return true;
                 }),
                 qPrintable("Color: the first slice shows " + describe(canvasColour(m_desk.grab(), {1 / 6.0, 0.15})) + screenshot()));

        QVERIFY2(selectSlice(2), qPrintable("Cell 2x1 not selected" + screenshot()));
        QVERIFY2(chooseEntry(SourceMenu, 2), qPrintable(menuFailure()));
        QVERIFY2(answerFileDialog(QStringLiteral("Open image file..."), m_image), qPrintable(m_dialogFailure + "; windows: " + windowTitles()));
        focusMain();
        QVERIFY2(canvasShows([&](const QImage &screen) {
                     return isBlue(canvasColour(screen, {0.5, 0.15})) && isBlue(canvasColour(screen, {0.4, 0.85}));
                 }),
                 qPrintable("Image: the second slice shows " + describe(canvasColour(m_desk.grab(), {0.5, 0.15})) + screenshot()));

        const QRectF movieBottom(0.7, 0.05, 0.26, 0.35);
        const QByteArray checker = canvasPatch(m_desk.grab(), movieBottom);
        QVERIFY2(selectSlice(3), qPrintable("Cell 3x1 not selected" + screenshot()));
        QVERIFY2(chooseEntry(SourceMenu, 3), qPrintable(menuFailure()));
        QVERIFY2(answerFileDialog(QStringLiteral("Open video file..."), m_movie), qPrintable(m_dialogFailure + "; windows: " + windowTitles()));
        focusMain();
        // The frame's lower half is one colour, neither checker nor canvas.
        QVERIFY2(canvasShows([&](const QImage &screen) {
                     const QColor c = canvasColour(screen, {5 / 6.0, 0.2});
                     const QColor d = canvasColour(screen, {0.75, 0.1});
                     return canvasPatch(screen, movieBottom) != checker && c == d && c != QColor(0x60, 0x60, 0x60)
                         && c != QColor(0x22, 0x22, 0x22);
                 }),
                 qPrintable("Video: the third slice shows " + describe(canvasColour(m_desk.grab(), {5 / 6.0, 0.2})) + screenshot()));

        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        Area *colour = reader->slice(QStringLiteral("Cell 1x1"));
        Area *image = reader->slice(QStringLiteral("Cell 2x1"));
        Area *movie = reader->slice(QStringLiteral("Cell 3x1"));
        QVERIFY(colour && image && movie);
        QVERIFY(colour->source() && image->source() && movie->source());
        QCOMPARE(colour->source()->sourceType(), 8); // the colour generator
        QCOMPARE(image->source()->path(), m_image);
        QCOMPARE(movie->source()->sourceType(), 4); // the FFmpeg movie
        QCOMPARE(movie->source()->path(), m_movie);
    }

    // The Select tool drags the movie slice's right top corner inwards: the
    // output's corner is left empty, and the file has the corner there.
    void cornerDraggedOnTheCanvas()
    {
        const QPointF corner(1, 1), to(0.92, 0.9);
        const QColor before = canvasColour(m_desk.grab(), {0.99, 0.985});
        // A click takes the corner alone out of the slice's selected points.
        m_desk.moveTo(onCanvas(corner));
        QTest::qWait(150);
        m_desk.click(onCanvas(corner));
        // The drag's press must not make a double click with it.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 300);
        m_desk.drag(onCanvas(corner), onCanvas(to));
        QVERIFY2(canvasShows([&](const QImage &screen) { return canvasColour(screen, {0.99, 0.985}) != before; }),
                 qPrintable("the corner still shows " + describe(before) + screenshot()));
        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        Area *movie = reader->slice(QStringLiteral("Cell 3x1"));
        QVERIFY(movie);
        // Corners: left top, right top, right bottom, left bottom; y up.
        const QPointF want[4] = {{2 / 3.0, 1}, to, {1, 0}, {2 / 3.0, 0}};
        const QPolygonF got = movie->outputPolygon();
        QCOMPARE(got.size(), 4);
        // One pixel of the canvas is about 0.0015 of the output.
        for (int k = 0; k < 4; ++k)
            QVERIFY2(near(got[k].x(), want[k].x(), 0.006) && near(got[k].y(), want[k].y(), 0.006),
                     qPrintable(QStringLiteral("corner %1 at %2, %3").arg(k).arg(got[k].x()).arg(got[k].y())));
    }

    // The Warp tool in point mode: a press on the movie slice adds a handle
    // and the drag moves it; the slice's warp list holds one point operation.
    void pointWarpWithTheWarpTool()
    {
        QVERIFY2(clickInMain(WarpButton), qPrintable("no click on the button" + screenshot()));
        QVERIFY2(clickInMain(SecondSettingsButton), qPrintable("no click on the button" + screenshot()));
        const QPointF from(0.8, 0.4), to(0.84, 0.46);
        m_desk.moveTo(onCanvas(from));
        QTest::qWait(150);
        m_desk.drag(onCanvas(from), onCanvas(to));
        QTest::qWait(300);
        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        WarpProcessor *warp = warpOf(reader->slice(QStringLiteral("Cell 3x1")));
        QVERIFY2(warp, "the movie slice has no warp processor");
        const QList<WarpOperation *> &ops = warp->matrix()->operations();
        QCOMPARE(ops.size(), 1);
        QCOMPARE(ops.first()->handles().size(), 1);
        const WarpHandle *h = ops.first()->handles().first();
        // In the slice's unit square the drag went right and up.
        QVERIFY2(h->to.x() - h->from.x() > 0.05 && h->to.y() - h->from.y() > 0.03,
                 qPrintable(QStringLiteral("from %1, %2 to %3, %4").arg(h->from.x()).arg(h->from.y()).arg(h->to.x()).arg(h->to.y())));
        for (WarpOperation *other : warpOf(reader->slice(QStringLiteral("Cell 2x1")))
                                        ? warpOf(reader->slice(QStringLiteral("Cell 2x1")))->matrix()->operations()
                                        : QList<WarpOperation *>())
            QVERIFY2(!other, "the picture's slice got a warp too");
    }

    // Mask mode, the Vector tool: a triangle entered with Shift held, its
    // last point a double click, cuts a hole in the picture's slice.
    void vectorMaskWithTheMaskTool()
    {
        QVERIFY2(clickInMain(SelectButton), qPrintable("no click on the button" + screenshot()));
        QVERIFY2(selectSlice(2), qPrintable("Cell 2x1 not selected" + screenshot()));
        QVERIFY2(clickInMain(MaskModeButton), qPrintable("no click on the button" + screenshot()));
        QVERIFY2(clickInMain(VectorMaskButton), qPrintable("no click on the button" + screenshot()));
        const QPointF a(0.42, 0.6), b(0.6, 0.6), c(0.5, 0.35);
        const QPointF inside = (a + b + c) / 3;
        m_desk.hold(QStringLiteral("shift"), true);
        m_desk.click(onCanvas(a));
        QTest::qWait(150);
        m_desk.click(onCanvas(b));
        QTest::qWait(150);
        m_desk.doubleClick(onCanvas(c));
        QTest::qWait(150);
        m_desk.hold(QStringLiteral("shift"), false);
        m_desk.moveTo(onCanvas({0.5, 0.9}));
        QVERIFY2(canvasShows([&](const QImage &screen) {
                     return !isBlue(canvasColour(screen, inside)) && isBlue(canvasColour(screen, {0.5, 0.8}));
                 }),
                 qPrintable("inside the mask: " + describe(canvasColour(m_desk.grab(), inside)) + screenshot()));
        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        Area *image = reader->slice(QStringLiteral("Cell 2x1"));
        QVERIFY(image);
        QCOMPARE(image->outputMasks().size(), 1);
        const VectorMask *mask = image->outputMasks().first();
        QCOMPARE(mask->nodes.size(), 3);
        // The nodes in the slice's unit square: x from 1/3 .. 2/3 of the output.
        const QPointF points[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            const QPointF want((points[i].x() - 1 / 3.0) * 3, points[i].y());
            const QPointF got = mask->nodes[i].point;
            QVERIFY2(near(got.x(), want.x(), 0.02) && near(got.y(), want.y(), 0.01),
                     qPrintable(QStringLiteral("node %1 at %2, %3").arg(i).arg(got.x()).arg(got.y())));
        }
        QVERIFY2(clickInMain(SliceModeButton), qPrintable("no click on the button" + screenshot()));
    }

    // The Blend tool softens the two edges that meet between the colour and
    // the picture slices: each slice's handle at the shared edge's middle,
    // dragged inwards by 0.04 of the output, 0.12 of the slice's width.
    void blendOfTwoEdgesWithTheBlendTool()
    {
        QVERIFY2(clickInMain(BlendButton), qPrintable("no click on the button" + screenshot()));
        const QPointF middle(1 / 3.0, 0.5);
        // The picture's slice is current: its left edge.
        m_desk.moveTo(onCanvas(middle));
        QTest::qWait(150);
        m_desk.drag(onCanvas(middle), onCanvas(middle + QPointF(0.04, 0)));
        {
            auto reader = saveAndRead();
            QVERIFY2(reader, qPrintable(saveFailure()));
            const double left = BlendTool::blendProcessorOf(reader->slice(QStringLiteral("Cell 2x1")))
                                    ->width(BlendProcessor::Left)->value().toDouble();
            const double right = BlendTool::blendProcessorOf(reader->slice(QStringLiteral("Cell 1x1")))
                                     ->width(BlendProcessor::Right)->value().toDouble();
            QVERIFY2(near(left, 0.12, 0.015) && right == 0.0,
                     qPrintable(QStringLiteral("after the first edge: %1, %2").arg(left).arg(right)));
        }
        QVERIFY2(selectSlice(1), qPrintable("Cell 1x1 not selected" + screenshot()));
        m_desk.moveTo(onCanvas(middle));
        QTest::qWait(150);
        m_desk.drag(onCanvas(middle), onCanvas(middle - QPointF(0.04, 0)));
        QTest::qWait(300);
        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        const double left = BlendTool::blendProcessorOf(reader->slice(QStringLiteral("Cell 2x1")))
                                ->width(BlendProcessor::Left)->value().toDouble();
        const double right = BlendTool::blendProcessorOf(reader->slice(QStringLiteral("Cell 1x1")))
                                 ->width(BlendProcessor::Right)->value().toDouble();
        QVERIFY2(near(left, 0.12, 0.015), qPrintable(QStringLiteral("the picture's left edge: %1").arg(left)));
        QVERIFY2(near(right, 0.12, 0.015), qPrintable(QStringLiteral("the colour's right edge: %1").arg(right)));
        m_blendWidth = right;
    }

    // Source, "Play all Media": the movie, still on its first frame since
    // it was chosen, plays: its slice's picture changes on the canvas.
    void moviePlayed()
    {
        QVERIFY2(clickInMain(SelectButton), qPrintable("no click on the button" + screenshot()));
        const QRectF movieArea(0.7, 0.1, 0.2, 0.7);
        const QByteArray still = canvasPatch(m_desk.grab(), movieArea);
        QTest::qWait(500);
        QVERIFY2(canvasPatch(m_desk.grab(), movieArea) == still, "the movie played before it was asked to");
        QVERIFY2(chooseEntry(SourceMenu, -2), qPrintable(menuFailure())); // above the first entry: "Pause all Media", then "Play all Media"
        QVERIFY2(canvasShows([&](const QImage &screen) { return canvasPatch(screen, movieArea) != still; }),
                 qPrintable("the movie's slice did not change" + screenshot()));
    }

    // Ctrl+Z, "Undo", takes the last edit back, the second blended edge;
    // Ctrl+Shift+Z, "Redo", makes it again.
    void undoAndRedoOfTheLastEdit()
    {
        auto widths = [](SavedProject &reader) {
            return qMakePair(BlendTool::blendProcessorOf(reader.slice(QStringLiteral("Cell 1x1")))
                                 ->width(BlendProcessor::Right)->value().toDouble(),
                             BlendTool::blendProcessorOf(reader.slice(QStringLiteral("Cell 2x1")))
                                 ->width(BlendProcessor::Left)->value().toDouble());
        };
        focusMain();
        m_desk.key("z", {QStringLiteral("ctrl")});
        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        auto undone = widths(*reader);
        QVERIFY2(undone.first == 0.0 && near(undone.second, 0.12, 0.015),
                 qPrintable(QStringLiteral("after Undo: %1, %2").arg(undone.first).arg(undone.second)));
        m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        auto redone = widths(*reader);
        QVERIFY2(redone.first == m_blendWidth && near(redone.second, 0.12, 0.015),
                 qPrintable(QStringLiteral("after Redo: %1, %2").arg(redone.first).arg(redone.second)));
        // The rest of the show survived both.
        QCOMPARE(reader->slice(QStringLiteral("Cell 2x1"))->outputMasks().size(), 1);
        QCOMPARE(warpOf(reader->slice(QStringLiteral("Cell 3x1")))->matrix()->operations().size(), 1);
    }

    // Save, Project "Exit", the program started again, Project "Load...":
    // the canvas shows the same show, and the file reads back whole.
    void saveQuitStartAgainLoad()
    {
        QVERIFY(saveAndRead());
        const QImage before = m_desk.grab();
        const QPointF probes[] = {{1 / 6.0, 0.8}, {0.5, 0.8}, {0.523, 0.517}, {0.99, 0.985}};
        QVERIFY2(openMenu(ProjectMenu), qPrintable(menuFailure()));
        m_desk.key("Up"); // the last entry, "Exit"
        m_desk.key("Return");
        QVERIFY2(ProgressWait::waitForEnd(m_program->process), "the program did not end on Exit");
        QCOMPARE(m_program->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->process.exitCode(), 0);

        const QString loaded = QStringLiteral("Project loaded: 3 items");
        const int loads = log().count(loaded);
        startProgram({}, QStringLiteral("MainWindow::autoStart()"));
        focusMain();
        m_desk.key("n"); // "Zoom Reset": the same view as before
        QVERIFY2(chooseEntry(ProjectMenu, 1), qPrintable(menuFailure())); // "Load..."
        QVERIFY2(answerFileDialog(QStringLiteral("Open KORBO 2 project"), m_projectFile),
                 qPrintable(m_dialogFailure + "; windows: " + windowTitles()));
        focusMain();
        QVERIFY2(waitForLog(loaded, loads + 1), qPrintable(log().right(2000)));
        QVERIFY2(canvasShows([&](const QImage &screen) {
                     for (const QPointF &p : probes)
                         if (canvasColour(screen, p) != canvasColour(before, p))
                             return false;
                     return true;
                 }),
                 qPrintable("the loaded show looks different" + screenshot()));
        auto reader = saveAndRead();
        QVERIFY2(reader, qPrintable(saveFailure()));
        QCOMPARE(reader->project->areas().size(), 3);
        QCOMPARE(reader->slice(QStringLiteral("Cell 2x1"))->source()->path(), m_image);
        QCOMPARE(reader->slice(QStringLiteral("Cell 3x1"))->source()->path(), m_movie);
        QCOMPARE(reader->slice(QStringLiteral("Cell 2x1"))->outputMasks().size(), 1);
        QCOMPARE(warpOf(reader->slice(QStringLiteral("Cell 3x1")))->matrix()->operations().size(), 1);
        QCOMPARE(BlendTool::blendProcessorOf(reader->slice(QStringLiteral("Cell 1x1")))
                     ->width(BlendProcessor::Right)->value().toDouble(),
                 m_blendWidth);
    }

    // "oscsend" to the program's OSC input port: the second slice (the
    // picture, the second in the project's order) at half opacity.
    void opacityByOsc()
    {
        QElapsedTimer t;
        t.start();
        double opacity = -1;
        while (t.elapsed() < ProgressWait::HangMs) {
            QVERIFY(sendOsc({QStringLiteral("/korbo/project/slice2/opacity"), QStringLiteral("f"), QStringLiteral("0.5")}));
            auto reader = saveAndRead();
            QVERIFY2(reader, qPrintable(saveFailure()));
            opacity = reader->slice(QStringLiteral("Cell 2x1"))->opacityParameter()->value().toDouble();
            if (opacity == 0.5)
                break;
        }
        QCOMPARE(opacity, 0.5);
    }

    // Destination, "Display": the output window shows the show; Settings,
    // "Show mode" takes the editing overlays off it. Read from the window's
    // pixels: the colour slice black throughout, the picture at half its
    // blue with the mask's hole and a soft left edge, the movie's picture,
    // and the dragged corner's place empty.
    void outputWindowWithoutOverlays()
    {
        QVERIFY2(chooseEntry(DestinationMenu, 1), qPrintable(menuFailure())); // below "None"
        XDesktop::Window output;
        QVERIFY2(waitForProgram([&] {
                     for (const XDesktop::Window &w : windows())
                         if (w.id != m_main.id && w.geometry.width() >= 320 && w.geometry.height() >= 240) {
                             output = w;
                             return true;
                         }
                     return false;
                 }),
                 qPrintable(windowTitles()));
        // The window opens over the main window's menus: moved beside it.
        const QRect area(QPoint(WindowSize.width(), 0), output.geometry.size());
        m_desk.place(output, area);
        QVERIFY(waitForProgram([&] {
            for (const XDesktop::Window &w : windows())
                if (w.id == output.id)
                    return w.geometry == area;
            return false;
        }));
        auto at = [&](const QImage &screen, const QPointF &unit) {
            return QColor(screen.pixel(area.left() + qRound(unit.x() * (area.width() - 1)),
                                       area.bottom() - qRound(unit.y() * (area.height() - 1))));
        };
        // Pixels of the colour slice, away from its soft right edge, that are
        // not black: the edit overlays' lines, marks and texts.
        auto marksOnColourSlice = [&](const QImage &screen) {
            const QPoint topLeft = QPoint(area.left() + 1, area.top() + 1);
            const QPoint bottomRight(area.left() + int(0.25 * area.width()), area.bottom() - 1);
            int marks = 0;
            for (int y = topLeft.y(); y <= bottomRight.y(); ++y)
                for (int x = topLeft.x(); x <= bottomRight.x(); ++x)
                    marks += QColor(screen.pixel(x, y)).value() > 8;
            return marks;
        };
        auto colourSliceBlack = [&](const QImage &screen) { return marksOnColourSlice(screen) == 0; };
        // With the overlays the picture shows more than the slices.
        QVERIFY2(waitForProgram([&] { return isBlue(at(m_desk.grab(), {0.5, 0.8})); }),
                 qPrintable("no picture in the output window " + windowTitles() + screenshot()));
        // Its frames are shown: the window is still where it was put.
        auto outputGeometry = [&] {
            for (const XDesktop::Window &w : windows())
                if (w.id == output.id)
                    return w.geometry;
            return QRect();
        };
        QVERIFY2(outputGeometry() == area, qPrintable("the output window went back: " + windowTitles() + " "
                                                       + logLines(QStringLiteral("position"))));
        const int marks = marksOnColourSlice(m_desk.grab());
        QVERIFY2(marks > 0, "the output showed no edit overlay before show mode");

        QVERIFY2(chooseEntry(SettingsMenu, 0), qPrintable(menuFailure())); // "Show mode"
        QVERIFY2(waitForProgram([&] { return colourSliceBlack(m_desk.grab()); }),
                 qPrintable("overlays left in the output" + screenshot()));
        const QImage screen = m_desk.grab();
        const QColor picture = at(screen, {0.55, 0.8});
        // Half opacity over black: half the picture's blue.
        QVERIFY2(isBlue(picture) && near(picture.blue(), ImageColour.blue() * 0.5, 30),
                 qPrintable("the picture at half opacity is " + describe(picture) + screenshot()));
        const QColor hole = at(screen, {0.523, 0.517});
        QVERIFY2(hole.value() < 20, qPrintable("the mask's hole shows " + describe(hole) + screenshot()));
        const QColor edge = at(screen, {1 / 3.0 + 0.01, 0.8});
        QVERIFY2(edge.blue() < picture.blue() - 20,
                 qPrintable("the blended edge is " + describe(edge) + " beside " + describe(picture) + screenshot()));
        const QColor movie = at(screen, {0.8, 0.2});
        QVERIFY2(movie.value() > 40, qPrintable("the movie shows " + describe(movie) + screenshot()));
        const QColor emptyCorner = at(screen, {0.99, 0.985});
        QVERIFY2(emptyCorner.value() < 20, qPrintable("the dragged corner's place shows " + describe(emptyCorner) + screenshot()));
    }
};

KORBO_TEST_GL_MAIN(TstShowPreparation)
#include "tst_showpreparation.moc"
