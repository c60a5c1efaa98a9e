// A quick hand on the real program, through its own X server only. The
// pointer comes to a point and the button goes down in the same burst, as a
// hand presses the moment it arrives; the move that brought it there comes
// too soon after the last one the canvas handled, which the canvas drops.
// A drag of moves 20 to 45 ms apart follows, the program saves (Ctrl+S) and
// the file is opened with the project's own reader.
// - The first corner drag after the Bezier tool is chosen: the handles of
//   the untouched corners follow the corners (a third of each new edge),
//   Ctrl+Z gives back the file of before, and Ctrl+Shift+Z, after a click
//   that changes nothing, then saves the very bytes of the file saved after
//   the drag.
// - A quick press on a Bezier handle drags the handle, not the slice's edge
//   it lies on; one on a vector mask's node drags the node, not a node
//   inserted where the pointer rested on the mask's edge.
// Each also with every processor of the machine busy.
#include "model/Area.h"
#include "model/Computer.h"
#include "model/Parameter.h"
#include "model/Processor.h"
#include "model/Project.h"
#include "model/SplineEdgeFx.h"
#include "model/VectorMask.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/MainWindowPlaces.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

using namespace MainWindowPlaces;

// The slices, in the project's order (the list shows the last made first),
// and their output rectangles (x, y, width, height; y up). The backdrop
// covers the whole output, so that its checker shows where the output is.
const QStringList SliceNames = {QStringLiteral("Backdrop"), QStringLiteral("Framed"), QStringLiteral("Masked")};
const QRectF SliceRects[] = {{0, 0, 1, 1}, {0.15, 0.5, 0.3, 0.4}, {0.55, 0.1, 0.35, 0.35}};
// The Masked slice's mask: a square in the slice's unit square.
const QPointF MaskNodes[] = {{0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.2}};

SplineEdgeFx *splineOf(Area *slice)
{
    for (Processor *p : slice ? slice->processors().ordered() : QList<Processor *>())
        if (auto *fx = qobject_cast<SplineEdgeFx *>(p))
            return fx;
    return nullptr;
}

QString text(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 4).arg(p.y(), 0, 'f', 4);
}

} // namespace

class TstProgramQuickPress : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_projectFile;
    QString m_tool; // the tool picked last

public:
    TstProgramQuickPress() : ProgramDesktop(WindowSize, QStringLiteral("programquickpress")) {}

private:
    bool selectSlice(const QString &name) { return selectListRow(SliceNames.size() - 1 - SliceNames.indexOf(name)); }

    QByteArray fileBytes() const
    {
        QFile file(m_projectFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Ctrl+S, then the file in the project's reader.
    std::unique_ptr<SavedProject> saveAndRead()
    {
        if (!saveWithKeys(m_projectFile))
            return nullptr;
        return readSaved(m_projectFile);
    }
    // A save with the output's place on the screen the same before and
    // after it (a busy program shows a view change late).
    std::unique_ptr<SavedProject> saveWithSettledView()
    {
        return ProgramDesktop::saveWithSettledView([this] { return saveAndRead(); });
    }

    bool writeProject()
    {
        SavedProject maker;
        Project &project = *maker.project;
        for (int i = 0; i < SliceNames.size(); ++i) {
            Area *slice = placeSlice(project, i, SliceNames[i], SliceRects[i]);
            if (!slice)
                return false;
            if (SliceNames[i] == QLatin1String("Masked")) {
                auto *mask = new VectorMask(slice, VectorMask::OutputSide);
                for (const QPointF &p : MaskNodes) {
                    VectorFigureNode node;
                    node.point = node.handleIn = node.handleOut = p;
                    mask->appendNode(node);
                }
                slice->addMask(mask);
            }
            slice->invalidateGeometry();
            slice->updateGeometry();
        }
        QFile out(m_projectFile);
        return project.saveToDevice(&out, false);
    }

    // The pointer rests at `rest` long enough for the canvas to take the
    // move, then comes to `from` and presses there in one burst; moves 20 to
    // 45 ms apart reach `to`, and the button comes up there.
    void quickDrag(const QPoint &rest, const QPoint &from, const QPoint &to)
    {
        m_desk.moveTo(rest + QPoint(4, 0));
        QTest::qWait(60);
        m_desk.moveTo(rest);
        QTest::qWait(60);
        m_desk.moveAndPress(from);
        const int steps = 9;
        for (int i = 1; i <= steps; ++i) {
            // flush() adds 20 ms to each.
            QTest::qWait((i * 7) % 26);
            m_desk.moveTo(from + (to - from) * i / steps);
        }
        QTest::qWait(30);
        m_desk.button(false);
    }

    // Picks a tool by its button, in the mode and with the slice it works on.
    void pick(const QString &tool)
    {
        if (tool == QLatin1String("AREABEZIER")) {
            // Chosen anew: the first drag comes right after the choice. (The
            // slice mode shows Select; a click on the checked button changes
            // nothing on the screen.)
            if (m_tool == QLatin1String("MASKNEW"))
                QVERIFY2(clickInMain(SliceModeButton), qPrintable("no slice mode" + screenshot()));
            else if (m_tool == QLatin1String("AREABEZIER"))
                QVERIFY2(clickInMain(SelectButton), qPrintable("no click on Select" + screenshot()));
            QVERIFY2(clickInMain(AreaBezierButton), qPrintable("no click on Bezier" + screenshot()));
        } else if (m_tool != tool) {
            QVERIFY2(clickInMain(MaskModeButton), qPrintable("no mask mode" + screenshot()));
            QVERIFY2(selectSlice(QStringLiteral("Masked")), qPrintable("Masked not selected" + screenshot()));
            QVERIFY2(clickInMain(VectorMaskButton), qPrintable("no click on Vector" + screenshot()));
        }
        m_tool = tool;
    }

    static void busyRows(const char *what)
    {
        QTest::addColumn<bool>("busy");
        QTest::addRow("%s", what) << false;
        QTest::addRow("%s, every processor busy", what) << true;
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        installProjectKinds();
        m_projectFile = m_dir.filePath(QStringLiteral("quick.kbo"));
        QVERIFY(writeProject());
        startProgram({m_projectFile}, QStringLiteral("Project loaded: %1 items").arg(SliceNames.size()));
        if (QTest::currentTestFailed())
            return;
        fitOutputOnCanvas();
        QVERIFY2(selectSlice(QStringLiteral("Framed")), qPrintable("Framed not selected" + screenshot()));
    }
    void cleanupTestCase()
    {
        if (m_program)
            QVERIFY(m_program->stop());
    }

    // The first drag of Framed's right top corner after the Bezier tool is
    // chosen.
    void firstBezierCornerDragRedoesItsBytes_data() { busyRows("corner"); }
    void firstBezierCornerDragRedoesItsBytes()
    {
        QFETCH(bool, busy);
        pick(QStringLiteral("AREABEZIER"));
        // A click beside the output empties the point selection (a slice
        // picked in the list has all its corners selected, and a drag of
        // one of them would move them all).
        m_desk.click(m_output.bottomRight() + QPoint(10, 10));
        auto before = saveWithSettledView();
        QVERIFY2(before, qPrintable("no save, or the output did not hold still on the canvas" + screenshot()));
        Area *was = before->slice(QStringLiteral("Framed"));
        QVERIFY(was);
        const QPointF corner = was->outputPolygon().value(1);
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            const QPoint from = onCanvas(corner);
            quickDrag(onCanvas(corner + QPointF(0.08, 0.05)), from, from + QPoint(-25, 20));
            QTest::qWait(40);
        }
        auto after = saveAndRead();
        QVERIFY2(after, "Save (Ctrl+S) did not write the project file");
        const QByteArray a = fileBytes();
        Area *dragged = after->slice(QStringLiteral("Framed"));
        QVERIFY(dragged);
        const QPolygonF corners = dragged->outputPolygon();
        QVERIFY2(QLineF(corners.value(1), corner).length() > 0.01,
                 qPrintable("the corner did not move: " + text(corners.value(1)) + screenshot()));
        for (int k : {0, 2, 3})
            QVERIFY2(QLineF(corners.value(k), was->outputPolygon().value(k)).length() < 1e-9,
                     qPrintable(QStringLiteral("corner %1 moved").arg(k)));
        // Every corner untouched: each handle a third of the way along its
        // edge as the corners are now (A towards the next corner clockwise,
        // B towards the one before).
        SplineEdgeFx *fx = splineOf(dragged);
        QVERIFY2(fx, "the Bezier tool gave the slice no bezier edges");
        for (int k = 0; k < 4; ++k) {
            QVERIFY(!fx->touched(k)->toBool());
            const QPointF c = corners[k];
            const QPointF handleA = c + QPointF(fx->handleOffset(4 * k)->toDouble(), fx->handleOffset(4 * k + 1)->toDouble());
            const QPointF handleB = c + QPointF(fx->handleOffset(4 * k + 2)->toDouble(), fx->handleOffset(4 * k + 3)->toDouble());
            const QPointF wantA = c + (corners[(k + 1) % 4] - c) / 3.0;
            const QPointF wantB = c + (corners[(k + 3) % 4] - c) / 3.0;
            QVERIFY2(QLineF(handleA, wantA).length() < 1e-5 && QLineF(handleB, wantB).length() < 1e-5,
                     qPrintable(QStringLiteral("corner %1's handles at %2 and %3, a third of its edges at %4 and %5")
                                    .arg(k)
                                    .arg(text(handleA), text(handleB), text(wantA), text(wantB))));
        }

        m_desk.key("z", {QStringLiteral("ctrl")});
        auto undone = saveAndRead();
        QVERIFY2(undone, "Save (Ctrl+S) did not write the project file");
        QCOMPARE(undone->slice(QStringLiteral("Framed"))->outputPolygon(), was->outputPolygon());
        // A click beside the output changes nothing but asks the history for
        // a look: the redo stays.
        m_desk.click(m_output.bottomRight() + QPoint(10, 10));

        m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        auto redone = saveAndRead();
        QVERIFY2(redone, "Save (Ctrl+S) did not write the project file");
        const QByteArray c = fileBytes();
        if (c != a) {
            SplineEdgeFx *again = splineOf(redone->slice(QStringLiteral("Framed")));
            QStringList differences;
            for (int i = 0; i < 16 && again; ++i)
                if (again->handleOffset(i)->toDouble() != fx->handleOffset(i)->toDouble())
                    differences << QStringLiteral("%1 %2 after the drag, %3 after Redo")
                                       .arg(fx->handleOffset(i)->name())
                                       .arg(fx->handleOffset(i)->toDouble())
                                       .arg(again->handleOffset(i)->toDouble());
            QFAIL(qPrintable("the file after Redo differs from the one after the drag: " + differences.join("; ")));
        }
    }

    // A quick press on corner 1's handle toward corner 2, on the slice's
    // right edge; the pointer rested inside the slice before.
    void quickPressDragsTheBezierHandle_data() { busyRows("handle"); }
    void quickPressDragsTheBezierHandle()
    {
        QFETCH(bool, busy);
        pick(QStringLiteral("AREABEZIER"));
        auto before = saveWithSettledView();
        QVERIFY2(before, qPrintable("no save, or the output did not hold still on the canvas" + screenshot()));
        Area *was = before->slice(QStringLiteral("Framed"));
        SplineEdgeFx *fx = splineOf(was);
        QVERIFY(was && fx);
        const QPolygonF corners = was->outputPolygon();
        const QPointF handle = corners[1] + QPointF(fx->handleOffset(4)->toDouble(), fx->handleOffset(5)->toDouble());
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            const QPoint from = onCanvas(handle);
            quickDrag(onCanvas(QPointF(corners[0].x() + 0.1, corners[3].y() + 0.1)), from, from + QPoint(-30, 10));
            QTest::qWait(40);
        }
        auto after = saveAndRead();
        QVERIFY2(after, "Save (Ctrl+S) did not write the project file");
        Area *now = after->slice(QStringLiteral("Framed"));
        SplineEdgeFx *moved = splineOf(now);
        QVERIFY(now && moved);
        for (int k = 0; k < 4; ++k)
            QVERIFY2(QLineF(now->outputPolygon().value(k), corners[k]).length() < 1e-9,
                     qPrintable(QStringLiteral("corner %1 moved from %2 to %3")
                                    .arg(k)
                                    .arg(text(corners[k]), text(now->outputPolygon().value(k))) + screenshot()));
        QVERIFY2(moved->touched(1)->toBool(), "the handle was not dragged");
        const QPointF handleNow = corners[1] + QPointF(moved->handleOffset(4)->toDouble(), moved->handleOffset(5)->toDouble());
        const QPointF pixels((handleNow.x() - handle.x()) * (m_output.width() - 1),
                             (handle.y() - handleNow.y()) * (m_output.height() - 1));
        QVERIFY2(QLineF(pixels, QPointF(-30, 10)).length() < 3,
                 qPrintable(QStringLiteral("the handle moved by %1 pixels").arg(text(pixels))));
    }

    // A quick press on the mask's third node; the pointer rested on the
    // mask's edge from that node to the fourth, where a press inserts one.
    void quickPressDragsTheMaskNode_data() { busyRows("node"); }
    void quickPressDragsTheMaskNode()
    {
        QFETCH(bool, busy);
        pick(QStringLiteral("MASKNEW"));
        auto before = saveWithSettledView();
        QVERIFY2(before, qPrintable("no save, or the output did not hold still on the canvas" + screenshot()));
        Area *was = before->slice(QStringLiteral("Masked"));
        QVERIFY(was && !was->outputMasks().isEmpty());
        const VectorMask *mask = was->outputMasks().first();
        QCOMPARE(mask->nodes.size(), 4);
        const QPointF node = was->mapFromUnitSquare(mask->nodes[2].point, false);
        const QPointF edge = was->mapFromUnitSquare((mask->nodes[2].point + mask->nodes[3].point) / 2, false);
        {
            std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
            const QPoint from = onCanvas(node);
            quickDrag(onCanvas(edge), from, from + QPoint(-20, -15));
            QTest::qWait(40);
        }
        auto after = saveAndRead();
        QVERIFY2(after, "Save (Ctrl+S) did not write the project file");
        Area *now = after->slice(QStringLiteral("Masked"));
        QVERIFY(now && !now->outputMasks().isEmpty());
        const VectorMask *nowMask = now->outputMasks().first();
        QVERIFY2(nowMask->nodes.size() == 4, qPrintable(QStringLiteral("%1 nodes").arg(nowMask->nodes.size())));
        const QPointF moved = now->mapFromUnitSquare(nowMask->nodes[2].point, false);
        const QPointF pixels((moved.x() - node.x()) * (m_output.width() - 1), (node.y() - moved.y()) * (m_output.height() - 1));
        QVERIFY2(QLineF(pixels, QPointF(-20, -15)).length() < 3,
                 qPrintable(QStringLiteral("the node moved by %1 pixels").arg(text(pixels)) + screenshot()));
        for (int k : {0, 1, 3})
            QCOMPARE(nowMask->nodes[k].point, mask->nodes[k].point);
    }
};

KORBO_TEST_GUI_MAIN(TstProgramQuickPress)
#include "tst_programquickpress.moc"
