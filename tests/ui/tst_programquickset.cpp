// One click on the quick positioning panel of the real program is one undo
// step. The Korbo2Vuze executable runs on an X display of the test's own and
// opens a project the test wrote: one slice on a rectangle of the output.
// The test clicks, through that X server only, the output tab and then an
// orientation button or a grid cell of its panel, and saves (Ctrl+S) before
// the click, after it, after Ctrl+Z and after Ctrl+Shift+Z; each file is
// opened with the project's own reader. One Undo must give back exactly the
// file of before the click (a click stored as two steps stops at a state in
// between, which shows no change), and Redo the corners the click placed.
// Each click is also made with Ctrl+Z pressed at once, before anything else
// could store its state, and on a machine whose every processor is busy.
#include "model/Area.h"
#include "model/Parameter.h"
#include "model/Project.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QTemporaryDir>

#include <memory>

namespace {

// Places in the main window (its top-left at 0, 0), which gets this size.
const QSize WindowSize(1280, 800);
// The settings tabs' "Output" tab, and on its page the quick positioning
// panel: the four orientation buttons and the middle of the grids' cells
// the rows click.
const QPoint OutputTab(115, 414);
const QPoint OrientationButtons[4] = {{202, 479}, {202, 510}, {202, 546}, {202, 579}};
// The 2 x 2 grid's bottom-left cell, (0, 0.5, 0.5, 0.5) of the map with y
// downwards; the 3 x 3 grid's centre cell.
const QPoint Grid2x2BottomLeft(117, 511);
const QPoint Grid3x3Centre(48, 563);

// The slice's output rectangle (x, y, width, height; y up): not a square,
// so that each orientation puts other corners in each place.
const QRectF SliceRect(0.2, 0.3, 0.4, 0.3);

// Left top, right top, right bottom, left bottom; y up.
QPolygonF outputCorners(const QRectF &r)
{
    return QPolygonF({QPointF(r.left(), r.bottom()), QPointF(r.right(), r.bottom()), QPointF(r.right(), r.top()),
                      QPointF(r.left(), r.top())});
}

// Where an orientation button puts the corners of a slice lying on the
// rectangle r (y up): which of the rectangle's corners becomes corner 0,
// 1, 2 and 3.
QPolygonF orientedCorners(const QRectF &r, int orientation)
{
    const QPointF tl(r.left(), r.bottom()), tr(r.right(), r.bottom()), br(r.right(), r.top()), bl(r.left(), r.top());
    switch (orientation) {
    case 0: return QPolygonF({tl, tr, br, bl});
    case 1: return QPolygonF({tr, tl, bl, br}); // mirrored left to right
    case 2: return QPolygonF({br, bl, tl, tr}); // turned half round
    default: return QPolygonF({bl, br, tr, tl}); // mirrored top to bottom
    }
}

// A cell of the map (x, y, width, height, y downwards) as the grid places
// it: corner 0 at the cell's left top, then clockwise on the screen.
QPolygonF cellCorners(const QRectF &cell)
{
    return outputCorners(QRectF(cell.x(), 1 - cell.y() - cell.height(), cell.width(), cell.height()));
}

bool near(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (qAbs(a[i].x() - b[i].x()) > 1e-6 || qAbs(a[i].y() - b[i].y()) > 1e-6)
            return false;
    return true;
}

QString text(const QPolygonF &corners)
{
    QStringList points;
    for (const QPointF &p : corners)
        points << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return points.join(QLatin1Char(' '));
}

// The saved project as text: the slice's corners on both maps and its
// stored values, every byte of its record but its id counter's.
struct ProjectReader : SavedProject
{
    QPolygonF corners() const
    {
        const QList<Area *> slices = project->areas();
        return slices.size() == 1 ? slices.first()->outputPolygon() : QPolygonF();
    }
    QString contents() const
    {
        QStringList lines;
        for (Area *a : project->areas()) {
            QStringList values{a->name()};
            for (Parameter *p : a->outputCornerParameters() + a->inputCornerParameters())
                values << QString::number(p->toDouble(), 'g', 12);
            lines << values.join(QLatin1Char(' '));
        }
        return lines.join(QLatin1Char('\n'));
    }
};

} // namespace

class TstProgramQuickSet : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_projectFile;

public:
    TstProgramQuickSet() : ProgramDesktop(WindowSize, QStringLiteral("programquickset")) {}

private:
    std::unique_ptr<ProjectReader> saveAndRead()
    {
        if (!saveWithKeys(m_projectFile))
            return nullptr;
        return readSaved<ProjectReader>(m_projectFile);
    }

    bool writeProject()
    {
        ProjectReader maker;
        Area *slice = maker.project->areas().value(0);
        if (!slice)
            return false;
        slice->setName(QStringLiteral("Placed"));
        slice->setOutputCorners(outputCorners(SliceRect));
        slice->invalidateGeometry();
        slice->updateGeometry();
        QFile out(m_projectFile);
        return maker.project->saveToDevice(&out, false);
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        installProjectKinds();
        m_projectFile = m_dir.filePath(QStringLiteral("quickset.kbo"));
        QVERIFY(writeProject());
        startProgram({m_projectFile}, QStringLiteral("Project loaded: 1 items"));
        if (QTest::currentTestFailed())
            return;
        // The slice current and selected, and the output's panel shown.
        QVERIFY2(selectListRow(0), qPrintable("the slice was not selected" + screenshot()));
        QVERIFY2(clickInMain(OutputTab), qPrintable("no click on the output tab" + screenshot()));
    }
    void cleanupTestCase()
    {
        if (m_program)
            QVERIFY(m_program->stop());
    }

    // Each row starts from what the row before left; each click puts the
    // corners elsewhere, and most of them mirror the slice (the canvas
    // then draws it the other way round).
    void oneClickIsOneStep_data()
    {
        QTest::addColumn<int>("orientation"); // -1: the grid cell below
        QTest::addColumn<QPoint>("cellPlace");
        QTest::addColumn<QRectF>("cell"); // y downwards
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<bool>("busy");
        const QRectF bottomLeft(0, 0.5, 0.5, 0.5), centre(1 / 3.0, 1 / 3.0, 1 / 3.0, 1 / 3.0);
        for (bool busy : {false, true}) {
            const char *load = busy ? ", every processor busy" : "";
            QTest::addRow("orientation 1, saved before the undo%s", load) << 1 << QPoint() << QRectF() << false << busy;
            QTest::addRow("orientation 0, undone at once%s", load) << 0 << QPoint() << QRectF() << true << busy;
            QTest::addRow("orientation 3, saved before the undo%s", load) << 3 << QPoint() << QRectF() << false << busy;
            QTest::addRow("2 x 2 grid, undone at once%s", load) << -1 << Grid2x2BottomLeft << bottomLeft << true << busy;
            QTest::addRow("orientation 2, undone at once%s", load) << 2 << QPoint() << QRectF() << true << busy;
            QTest::addRow("orientation 1, undone at once%s", load) << 1 << QPoint() << QRectF() << true << busy;
            QTest::addRow("3 x 3 grid, saved before the undo%s", load) << -1 << Grid3x3Centre << centre << false << busy;
        }
    }
    void oneClickIsOneStep()
    {
        QFETCH(int, orientation);
        QFETCH(QPoint, cellPlace);
        QFETCH(QRectF, cell);
        QFETCH(bool, atOnce);
        QFETCH(bool, busy);

        const auto before = saveAndRead();
        QVERIFY2(before, "Save (Ctrl+S) did not write the project file");
        const QPolygonF was = before->corners();
        QCOMPARE(was.size(), 4);
        const QPolygonF expected =
            orientation >= 0 ? orientedCorners(was.boundingRect(), orientation) : cellCorners(cell);
        QVERIFY2(!near(expected, was), "the row would change nothing");

        std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
        m_desk.click(inMain(orientation >= 0 ? OrientationButtons[orientation] : cellPlace));
        if (!atOnce) {
            const auto after = saveAndRead();
            QVERIFY2(after, "Save (Ctrl+S) did not write the project file");
            QVERIFY2(near(after->corners(), expected),
                     qPrintable("after the click: " + text(after->corners()) + ", not " + text(expected) + screenshot()));
        }

        m_desk.key("z", {QStringLiteral("ctrl")});
        const auto undone = saveAndRead();
        QVERIFY2(undone, "Save (Ctrl+S) did not write the project file");
        QVERIFY2(undone->contents() == before->contents(),
                 qPrintable("after one Undo:\n" + undone->contents() + "\nbefore the click:\n" + before->contents()));

        m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        const auto redone = saveAndRead();
        QVERIFY2(redone, "Save (Ctrl+S) did not write the project file");
        QVERIFY2(near(redone->corners(), expected),
                 qPrintable("after Redo: " + text(redone->corners()) + ", not " + text(expected)));
    }
};

KORBO_TEST_GUI_MAIN(TstProgramQuickSet)
#include "tst_programquickset.moc"
