// The Split tool in the real main window under Xvfb: lines dragged with
// QTest over the GL canvas cut slices on both maps, and the pieces' corners
// and masks are read back from the project and compared with the cut
// computed here from the drawn line.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/SplitTool.h"
#include "editor/tools/ToolsController.h"

#include "app/EditQuestion.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/Computer.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/PointWarpOperation.h"
#include "model/VectorMask.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpOperationFactory.h"
#include "model/WarpProcessor.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/RealMessageBoxes.h"
#include "tests/support/SavedProject.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Corners 0..3 of a square on a map.
QPolygonF square(double x0, double y0, double side)
{
    return QPolygonF(QVector<QPointF>{QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0),
                                      QPointF(x0, y0)});
}

bool near(const QPointF &a, const QPointF &b, double eps = 1e-6)
{
    return qAbs(a.x() - b.x()) <= eps && qAbs(a.y() - b.y()) <= eps;
}

bool samePolygon(const QPolygonF &a, const QPolygonF &b, double eps = 1e-6)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!near(a[i], b[i], eps))
            return false;
    return true;
}

QString show(const QPolygonF &p)
{
    QStringList parts;
    for (const QPointF &q : p)
        parts << QStringLiteral("(%1, %2)").arg(q.x(), 0, 'g', 8).arg(q.y(), 0, 'g', 8);
    return parts.join(QLatin1Char(' '));
}

// Where the line crosses the segment a-b.
QPointF cross(const QLineF &line, const QPointF &a, const QPointF &b)
{
    // Solved directly: a + s (b - a) on the line p1 + r (p2 - p1).
    const QPointF d1 = line.p2() - line.p1();
    const QPointF d2 = b - a;
    const double den = d1.x() * d2.y() - d1.y() * d2.x();
    const QPointF w = a - line.p1();
    const double s = (d1.y() * w.x() - d1.x() * w.y()) / den;
    return a + s * d2;
}

QPointF along(const QPointF &a, const QPointF &b, double t) { return a + t * (b - a); }

double fraction(const QPointF &x, const QPointF &a, const QPointF &b)
{
    return QLineF(a, x).length() / QLineF(a, b).length();
}

// The shoelace area of a polygon.
double areaOf(const QPolygonF &p)
{
    double sum = 0.0;
    for (int i = 0; i < p.size(); ++i) {
        const QPointF &a = p[i];
        const QPointF &b = p[(i + 1) % p.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return qAbs(sum) / 2.0;
}

// An OSC message without arguments: the address and the type tag ",", each
// a zero-ended string padded with zeros to a multiple of four bytes.
QByteArray oscTrigger(const QByteArray &address)
{
    QByteArray out;
    for (const QByteArray &text : {address, QByteArray(",")}) {
        QByteArray padded = text;
        padded.append('\0');
        while (padded.size() % 4)
            padded.append('\0');
        out += padded;
    }
    return out;
}

// An OSC message with one float argument (big-endian, after the type tag ",f").
QByteArray oscFloat(const QByteArray &address, float value)
{
    QByteArray out = oscTrigger(address);
    out.chop(4);
    out += QByteArray(",f\0\0", 4);
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char big[4];
    qToBigEndian(bits, big);
    out += QByteArray(big, 4);
    return out;
}

} // namespace

class TstToolSplit : public QObject, public ToolWindow
{
    Q_OBJECT
    Area *slice = nullptr;

    // The input square and an output quad of another shape.
    const QPolygonF input = square(0.2, 0.2, 0.6);
    const QPolygonF output = QPolygonF(QVector<QPointF>{QPointF(0.1, 0.85), QPointF(0.9, 0.9), QPointF(0.85, 0.15),
                                                        QPointF(0.2, 0.1)});

    void mouse(QTest::MouseAction action, Qt::MouseButtons buttons, const QPointF &map,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseEvent(action, window()->windowHandle(), Qt::MouseButton(int(buttons)), mods, at(map), MoveGapMs);
    }
    QList<Area *> others() const
    {
        QList<Area *> list = project->areas();
        list.removeAll(slice);
        return list;
    }
    // The new slice whose corners on the map are `expected`, or null.
    Area *pieceWith(const QPolygonF &expected, bool inputMap) const
    {
        for (Area *a : others()) {
            if (samePolygon(inputMap ? a->absoluteInputPolygon() : a->absoluteOutputPolygon(), expected))
                return a;
        }
        return nullptr;
    }

    // One four-corner slice, unlocked, without masks or processors beyond
    // its own, current; slice mode on the given map, the Split tool on.
    void reset(bool inputMap, int corners = 4)
    {
        tools->toolBar()->inputToggle(inputMap);
        tools->toolBar()->modeToggle(true);
        QCoreApplication::processEvents();
        QList<Area *> areas = project->areas();
        QVERIFY(!areas.isEmpty());
        slice = areas.takeFirst();
        for (Area *a : areas)
            project->deletePrimitive(a);
        slice->setLocked(false);
        slice->rectangleInputParameter()->setBoolValue(false);
        if (auto *w = qobject_cast<WarpProcessor *>(slice->processors().processor(QStringLiteral("WARPRROCESSOR")))) {
            while (!w->matrix()->operations().isEmpty())
                w->matrix()->removeOperation(0);
            w->byPass()->setBoolValue(false);
        }
        for (int side = 0; side < 2; ++side) {
            for (VectorMask *m : slice->masks(side)) {
                slice->takeMask(m);
                delete m;
            }
        }
        slice->setCornerCount(corners);
        if (corners == 4) {
            slice->setInputCorners(input);
            slice->setOutputCorners(output);
        } else {
            slice->setInputCorners(QPolygonF(QVector<QPointF>{input[0], input[1], QPointF(0.5, 0.2)}));
            slice->setOutputCorners(QPolygonF(QVector<QPointF>{output[0], output[1], QPointF(0.5, 0.1)}));
        }
        slice->invalidateGeometry();
        slice->updateGeometry();
        project->setCurrentPrimitive(slice);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(inputMap);
        QTest::mouseClick(toolButton("SPLIT"), Qt::LeftButton);
        QCOMPARE(tools->currentTool()->id, QStringLiteral("SPLIT"));
        QCoreApplication::processEvents();
    }

    VectorMask *addMask(const QPolygonF &unit, int side = VectorMask::OutputSide)
    {
        auto *mask = new VectorMask(slice, side);
        for (const QPointF &p : unit) {
            VectorFigureNode node;
            node.point = node.handleIn = node.handleOut = p;
            mask->appendNode(node);
        }
        slice->addMask(mask);
        slice->invalidateGeometry();
        slice->updateGeometry();
        return mask;
    }

private slots:
    void initTestCase() { QVERIFY(startWindow()); }
    void cleanupTestCase()
    {
        closeWindow();
    }

    void inputCutAcrossMakesTwoSlicesAndOneUndoState()
    {
        reset(true);
        HistoryStack *history = ProjectHistory::stackOf(project);
        HistoryStack::demandState();
        project->settleHistory();
        QVERIFY(!history->hasPending());
        const int states = history->count();
        const QLineF line = drag(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
        QCOMPARE(others().size(), 1);
        const QPointF x = cross(line, input[1], input[2]);
        const QPointF y = cross(line, input[3], input[0]);
        const QPolygonF h0({input[0], input[1], x, y});
        const QPolygonF h1({x, input[2], input[3], y});
        QVERIFY2(samePolygon(slice->absoluteInputPolygon(), h0), qPrintable(show(slice->absoluteInputPolygon())));
        Area *piece = others().first();
        QVERIFY2(samePolygon(piece->absoluteInputPolygon(), h1), qPrintable(show(piece->absoluteInputPolygon())));
        // The output is cut at the same edge fractions.
        const QPointF ox = along(output[1], output[2], fraction(x, input[1], input[2]));
        const QPointF oy = along(output[3], output[0], fraction(y, input[3], input[0]));
        const QPolygonF o0({output[0], output[1], ox, oy});
        const QPolygonF o1({ox, output[2], output[3], oy});
        QVERIFY2(samePolygon(slice->absoluteOutputPolygon(), o0, 1e-5), qPrintable(show(slice->absoluteOutputPolygon())));
        QVERIFY2(samePolygon(piece->absoluteOutputPolygon(), o1, 1e-5), qPrintable(show(piece->absoluteOutputPolygon())));
        QVERIFY(!project->historySuspended());
        // Whatever of the cut is still to come is taken now: one state.
        project->settleHistory();
        QTRY_VERIFY_WITH_TIMEOUT(!history->hasPending() && history->count() == states + 1, 5000);
        project->undo();
        QCOMPARE(project->areas().size(), 1);
        slice = project->areas().first();
        QVERIFY2(samePolygon(slice->absoluteInputPolygon(), input), qPrintable(show(slice->absoluteInputPolygon())));
    }

    // A cut being dragged when the slices it would cut are replaced (an
    // undo, a load) or one of them is deleted: the drag is abandoned, and
    // its release cuts nothing of what is there now. Both slices lie under
    // the line, on the output map.
    void pendingCutMeetsUndoDeleteAndLoad_data()
    {
        itemsGoRows();
    }
    void pendingCutMeetsUndoDeleteAndLoad()
    {
        QFETCH(QString, event);
        reset(false);
        auto *agent = static_cast<SplitAgent *>(tools->toolById(QStringLiteral("SPLIT"))->agent());
        // The one slice as it is now is the state the undo comes back to.
        settleState();
        // The second slice is the edit an undo takes back.
        const int before = ProjectHistory::stackOf(project)->currentPoint();
        addSlice(square(0.35, 0.35, 0.3), square(0.35, 0.35, 0.3));
        settleState();
        QCOMPARE(ProjectHistory::stackOf(project)->currentPoint(), before + 1);
        QTemporaryDir dir;
        const QString file = saveProject(dir);
        QVERIFY(!file.isEmpty());
        QCOMPARE(tools->currentTool()->id, QStringLiteral("SPLIT"));
        canvas->rebuildCache(false);

        const QPointF from(0.05, 0.5), to(0.95, 0.52);
        mouse(QTest::MouseMove, Qt::NoButton, from);
        mouse(QTest::MousePress, Qt::LeftButton, from);
        mouse(QTest::MouseMove, Qt::LeftButton, from + (to - from) * 0.3);
        QVERIFY(agent->isActive());
        makeItemsGo(event, slice, file);
        QCOMPARE(project->areas().size(), event == QLatin1String("load") ? 2 : 1);
        const int count = project->areas().size();
        const QPolygonF first = project->areas().first()->absoluteOutputPolygon();
        QVERIFY(!agent->isActive());
        mouse(QTest::MouseMove, Qt::LeftButton, from + (to - from) * 0.6);
        mouse(QTest::MouseMove, Qt::LeftButton, to);
        mouse(QTest::MouseRelease, Qt::LeftButton, to);
        QCoreApplication::processEvents();
        QCOMPARE(project->areas().size(), count);
        QVERIFY(samePolygon(project->areas().first()->absoluteOutputPolygon(), first));
        QVERIFY(!agent->isActive());
        // The next press begins a line again.
        slice = project->areas().first();
        if (tools->currentTool()->id != QLatin1String("SPLIT"))
            QTest::mouseClick(toolButton("SPLIT"), Qt::LeftButton);
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        mouse(QTest::MouseMove, Qt::NoButton, from);
        mouse(QTest::MousePress, Qt::LeftButton, from);
        QVERIFY(agent->isActive());
        mouse(QTest::MouseRelease, Qt::LeftButton, from);
        QVERIFY(!agent->isActive());
        QCOMPARE(project->areas().size(), count);
    }

    void shiftMakesTheLineStraight()
    {
        reset(true);
        auto *agent = static_cast<SplitAgent *>(tools->toolById(QStringLiteral("SPLIT"))->agent());
        const QPointF from(0.1, 0.5);
        mouse(QTest::MouseMove, Qt::NoButton, from, Qt::ShiftModifier);
        mouse(QTest::MousePress, Qt::LeftButton, from, Qt::ShiftModifier);
        // During the drag: mostly vertical, so vertical.
        QTest::mouseEvent(QTest::MouseMove, window()->windowHandle(), Qt::LeftButton, Qt::ShiftModifier,
                          at(QPointF(0.15, 0.7)), MoveGapMs);
        QVERIFY(agent->isActive());
        QCOMPARE(agent->line().p2().x(), agent->line().p1().x());
        // At the release: mostly horizontal, so horizontal.
        mouse(QTest::MouseRelease, Qt::LeftButton, QPointF(0.9, 0.56), Qt::ShiftModifier);
        QVERIFY(!agent->isActive());
        const double y = seen(from).y();
        const QPolygonF h0(QVector<QPointF>{input[0], input[1], QPointF(0.8, y), QPointF(0.2, y)});
        QVERIFY2(samePolygon(slice->absoluteInputPolygon(), h0), qPrintable(show(slice->absoluteInputPolygon())));
        QCOMPARE(others().size(), 1);
    }

    void outputCutMatchesTheInput()
    {
        reset(false);
        const QLineF line = drag(QPointF(0.5, 0.0), QPointF(0.5, 1.0));
        QCOMPARE(others().size(), 1);
        Area *piece = others().first();
        // Across output edges 0 and 2.
        const QPointF x = cross(line, output[0], output[1]);
        const QPointF y = cross(line, output[2], output[3]);
        QVERIFY2(samePolygon(slice->absoluteOutputPolygon(), QPolygonF(QVector<QPointF>{output[0], x, y, output[3]}), 1e-5),
                 qPrintable(show(slice->absoluteOutputPolygon())));
        QVERIFY2(samePolygon(piece->absoluteOutputPolygon(), QPolygonF(QVector<QPointF>{x, output[1], output[2], y}), 1e-5),
                 qPrintable(show(piece->absoluteOutputPolygon())));
        const QPointF ix = along(input[0], input[1], fraction(x, output[0], output[1]));
        const QPointF iy = along(input[2], input[3], fraction(y, output[2], output[3]));
        QVERIFY2(samePolygon(slice->absoluteInputPolygon(), QPolygonF(QVector<QPointF>{input[0], ix, iy, input[3]}), 1e-5),
                 qPrintable(show(slice->absoluteInputPolygon())));
        QVERIFY2(samePolygon(piece->absoluteInputPolygon(), QPolygonF(QVector<QPointF>{ix, input[1], input[2], iy}), 1e-5),
                 qPrintable(show(piece->absoluteInputPolygon())));
    }

    void caseTable_data()
    {
        QTest::addColumn<int>("corners");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::newRow("corner 0 cut off") << 4 << QPointF(0.1, 0.6) << QPointF(0.4, 0.9);
        QTest::newRow("corner 2 cut off") << 4 << QPointF(0.6, 0.1) << QPointF(0.9, 0.4);
        QTest::newRow("triangle") << 3 << QPointF(0.1, 0.5) << QPointF(0.9, 0.5);
        QTest::newRow("ends inside") << 4 << QPointF(0.5, 0.5) << QPointF(0.9, 0.5);
    }
    void caseTable()
    {
        QFETCH(int, corners);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        reset(true, corners);
        const QPolygonF c = slice->absoluteInputPolygon();
        const QLineF line = drag(from, to);
        const QPolygonF now = slice->absoluteInputPolygon();
        if (QTest::currentDataTag() == QLatin1String("ends inside")) {
            QVERIFY(others().isEmpty());
            QVERIFY(samePolygon(now, c));
        } else if (QTest::currentDataTag() == QLatin1String("corner 0 cut off")) {
            const QPointF x = cross(line, c[0], c[1]);
            const QPointF y = cross(line, c[3], c[0]);
            QVERIFY2(samePolygon(now, QPolygonF(QVector<QPointF>{c[0], x, y})), qPrintable(show(now)));
            QCOMPARE(others().size(), 2);
            QVERIFY(pieceWith(QPolygonF(QVector<QPointF>{x, c[1], c[3], y}), true));
            QVERIFY(pieceWith(QPolygonF(QVector<QPointF>{c[1], c[2], c[3]}), true));
        } else if (QTest::currentDataTag() == QLatin1String("corner 2 cut off")) {
            const QPointF x = cross(line, c[1], c[2]);
            const QPointF y = cross(line, c[2], c[3]);
            QVERIFY2(samePolygon(now, QPolygonF(QVector<QPointF>{c[1], x, y, c[3]})), qPrintable(show(now)));
            QCOMPARE(others().size(), 2);
            QVERIFY(pieceWith(QPolygonF(QVector<QPointF>{x, c[2], y}), true));
            QVERIFY(pieceWith(QPolygonF(QVector<QPointF>{c[1], c[3], c[0]}), true));
        } else {
            const QPointF x = cross(line, c[1], c[2]);
            const QPointF y = cross(line, c[2], c[0]);
            QVERIFY2(samePolygon(now, QPolygonF(QVector<QPointF>{c[0], c[1], x, y})), qPrintable(show(now)));
            QCOMPARE(slice->cornerCount(), 4);
            QCOMPARE(others().size(), 1);
            QCOMPARE(others().first()->cornerCount(), 3);
            QVERIFY(pieceWith(QPolygonF(QVector<QPointF>{x, c[2], y}), true));
        }
        for (Area *a : project->areas())
            QCOMPARE(a->absoluteOutputPolygon().size(), a->cornerCount());
    }

    void lockedProcessorsAndRectangleInput()
    {
        // A locked slice stays.
        reset(true);
        slice->setLocked(true);
        drag(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
        QVERIFY(others().isEmpty());

        // An active warp processor: a message, once in the run.
        reset(true);
        auto *warp = qobject_cast<WarpProcessor *>(slice->processors().processor(QStringLiteral("WARPRROCESSOR")));
        if (!warp) {
            warp = new WarpProcessor;
            slice->processors().addProcessor(warp);
        }
        warp->byPass()->setBoolValue(false);
        // A warp with no operation does nothing and counts as bypassed.
        warp->matrix()->operations().append(new PointWarpOperation);
        const int boxes = m_boxes->count();
        QVERIFY(!warp->isBypassed());
        QVERIFY(slice->processors().ordered().contains(warp));
        drag(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
        QVERIFY2(others().isEmpty(), qPrintable(QString::number(others().size()) + " " + QString::number(m_boxes->count() - boxes)));
        QCOMPARE(m_boxes->count(), boxes + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Operation warning"));
        // The only slice is the first: slices are counted from 1 for the operator.
        QCOMPARE(project->areas().indexOf(slice), 0);
        QCOMPARE(m_boxes->last().text,
                 QStringLiteral("Slice 1 splitting is not available.\nUse the Split tool before 'Blend', 'Bezier' and 'Warp'"));
        drag(QPointF(0.1, 0.4), QPointF(0.9, 0.4));
        QVERIFY(others().isEmpty());
        QCOMPARE(m_boxes->count(), boxes + 1);
        // Bypassed, it does not stop the cut.
        warp->byPass()->setBoolValue(true);
        QVERIFY(warp->isBypassed());
        drag(QPointF(0.1, 0.5), QPointF(0.9, 0.5));
        QCOMPARE(others().size(), 1);

        // Two rectangle-input slices: one message per drag.
        for (Area *a : project->areas())
            a->rectangleInputParameter()->setBoolValue(true);
        const int before = m_boxes->count();
        drag(QPointF(0.5, 0.1), QPointF(0.5, 0.9));
        QCOMPARE(project->areas().size(), 2);
        QCOMPARE(m_boxes->count(), before + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Warning"));
        QCOMPARE(m_boxes->last().text,
                 QStringLiteral("The slices with the option 'rectangle input' is not support a splitting."));
        drag(QPointF(0.45, 0.1), QPointF(0.45, 0.9));
        QCOMPARE(m_boxes->count(), before + 2);
        QVERIFY(!project->historySuspended());
    }

    void masksAreDealtAndCut()
    {
        reset(false);
        const QPolygonF small({QPointF(0.05, 0.05), QPointF(0.15, 0.05), QPointF(0.15, 0.15), QPointF(0.05, 0.15)});
        const QPolygonF wide({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.8, 0.8), QPointF(0.2, 0.8)});
        addMask(small);
        addMask(wide);
        const QPointF smallCentre = slice->mapFromUnitSquare(QPointF(0.1, 0.1), false);
        const QPointF wideCentre = slice->mapFromUnitSquare(QPointF(0.5, 0.5), false);
        drag(QPointF(0.0, wideCentre.y()), QPointF(1.0, wideCentre.y()));
        QCOMPARE(others().size(), 1);
        Area *piece = others().first();
        const QList<Area *> both{slice, piece};
        int total = 0;
        for (Area *a : both) {
            const QPolygonF outline = a->absoluteOutputPolygon();
            const bool holdsSmall = outline.containsPoint(smallCentre, Qt::OddEvenFill);
            QCOMPARE(a->outputMasks().size(), holdsSmall ? 2 : 1);
            total += a->outputMasks().size();
            // Every mask lies inside the piece that holds it.
            for (VectorMask *m : a->outputMasks()) {
                QCOMPARE(m->owner(), a);
                for (const VectorFigureNode &n : m->nodes) {
                    const QPointF p = a->mapFromUnitSquare(n.point, false);
                    QVERIFY2(outline.boundingRect().adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(p),
                             qPrintable(show(QPolygonF(QVector<QPointF>{p})) + show(outline)));
                }
            }
        }
        QCOMPARE(total, 3);
    }

    void maskModeCutKeepsBothPieces()
    {
        reset(false);
        const QPolygonF wide({QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.8, 0.8), QPointF(0.2, 0.8)});
        addMask(wide);
        tools->toolBar()->modeToggle(false);
        QCoreApplication::processEvents();
        canvas->resetPointCache();
        canvas->setCurrentMaskPoint(slice, 0, 0);
        if (tools->currentTool()->id != QLatin1String("SPLIT"))
            QTest::mouseClick(toolButton("SPLIT"), Qt::LeftButton);
        QCOMPARE(tools->currentTool()->id, QStringLiteral("SPLIT"));
        QVERIFY(canvas->currentPointRef().primitive);
        const QPointF c = slice->mapFromUnitSquare(QPointF(0.5, 0.5), false);
        drag(QPointF(0.0, c.y()), QPointF(1.0, c.y()));
        QVERIFY(others().isEmpty());
        QCOMPARE(slice->outputMasks().size(), 2);
        for (VectorMask *m : slice->outputMasks())
            QCOMPARE(m->nodes.size(), 4);
        tools->toolBar()->modeToggle(true);
    }

    // One curved segment crossed twice: the second node is placed on the
    // segment that now starts at the first one, so the cap between them
    // follows the original curve.
    void aCurvedSegmentCrossedTwice()
    {
        reset(false);
        slice->setOutputCorners(square(0.2, 0.2, 0.6));
        slice->invalidateGeometry();
        slice->updateGeometry();
        auto *mask = new VectorMask(slice, VectorMask::OutputSide);
        VectorFigureNode a;
        a.type = VectorFigureNode::Bezier;
        a.point = QPointF(0.2, 0.3);
        a.handleIn = a.point;
        a.handleOut = QPointF(0.2, 0.9);
        VectorFigureNode b = a;
        b.point = QPointF(0.8, 0.3);
        b.handleIn = QPointF(0.8, 0.9);
        b.handleOut = b.point;
        mask->appendNode(a);
        mask->appendNode(b);
        slice->addMask(mask);
        slice->invalidateGeometry();
        slice->updateGeometry();
        tools->toolBar()->modeToggle(false);
        QCoreApplication::processEvents();
        canvas->resetPointCache();
        canvas->setCurrentMaskPoint(slice, 0, 0);
        if (tools->currentTool()->id != QLatin1String("SPLIT"))
            QTest::mouseClick(toolButton("SPLIT"), Qt::LeftButton);
        QVERIFY(canvas->currentPointRef().primitive);
        // The curve reaches y = 0.3 + 1.8 t (1 - t): 0.732 at t = 0.4 and 0.6.
        const QPointF p = slice->mapFromUnitSquare(QPointF(-0.2, 0.732), false);
        const QPointF q = slice->mapFromUnitSquare(QPointF(1.2, 0.732), false);
        drag(p, q);
        tools->toolBar()->modeToggle(true);
        QCOMPARE(slice->outputMasks().size(), 2);
        const VectorMask *cap = nullptr;
        for (VectorMask *m : slice->outputMasks())
            if (m->nodes.size() == 2)
                cap = m;
        QVERIFY(cap);
        // Its curved side, halfway, is the original curve at t = 0.5: (0.5, 0.75).
        const VectorFigureNode &s0 = cap->nodes[0];
        const VectorFigureNode &s1 = cap->nodes[1];
        const QPointF mid = 0.125 * s0.point + 0.375 * s0.handleOut + 0.375 * s1.handleIn + 0.125 * s1.point;
        QVERIFY2(near(mid, QPointF(0.5, 0.75), 0.006), qPrintable(show(QPolygonF(QVector<QPointF>{mid}))));
    }

    // A grid of 64 slices, a warp point on one of them and a line drawn
    // across its row: the cut stops at that slice with the "Operation
    // warning" while the slices before it are already cut. While the
    // warning is open the operator replaces the project (Ctrl+Shift+N, from
    // the box as the keys reach the window behind it), sends
    // /korbo/project/undo over OSC, or saves (Ctrl+S): each is refused and
    // says so in the status bar, and OK then finishes the cut of the
    // project as it was. The file saved afterwards holds every slice whole.
    // While the cut's question is open, a fader sends values over OSC: they
    // wait, and after OK they run in the order each address first came, the
    // newest value of each address, each a step of its own after the cut's.
    // An undo sent meanwhile is refused and says so. The answer is a click
    // on OK, or Return pressed on the box and let go once the values have
    // run: the same steps either way.
    void valuesSentDuringTheQuestionRunAfterIt_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("click") << false;
        QTest::newRow("return key") << true;
    }
    void valuesSentDuringTheQuestionRunAfterIt()
    {
        QFETCH(bool, byKey);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("row.kbo"));
        QVERIFY(writeSliceGridProject(file, 3, 1));
        QVERIFY(project->loadFromFile(file, false));
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), 3);
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        QCoreApplication::processEvents();
        // Slices 1 to 3 from left to right; the middle one has a warp point.
        const QList<MapPrimitive *> ordered = project->orderedPrimitives(false);
        QCOMPARE(ordered.size(), 3);
        QList<int> ids;
        for (MapPrimitive *item : ordered)
            ids << item->id();
        auto sliceOf = [this](int id) -> Area * {
            for (Area *a : project->areas()) {
                if (a->id() == id)
                    return a;
            }
            return nullptr;
        };
        Area *middle = sliceOf(ids[1]);
        QVERIFY(middle);
        auto *warp = qobject_cast<WarpProcessor *>(middle->processors().processor(QStringLiteral("WARPRROCESSOR")));
        if (!warp) {
            warp = new WarpProcessor;
            middle->processors().addProcessor(warp);
        }
        warp->byPass()->setBoolValue(false);
        warp->matrix()->operations().append(new PointWarpOperation);
        middle->changed(false);
        makeCurrent(middle);
        settleState();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        if (tools->currentTool()->id != QLatin1String("SPLIT"))
            QTest::mouseClick(toolButton("SPLIT"), Qt::LeftButton);
        QCOMPARE(tools->currentTool()->id, QStringLiteral("SPLIT"));
        SplitTool::processorWarningShown = false;
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(project->saved());
        const QByteArray before = [&] {
            QFile saved(file);
            return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
        }();
        QVERIFY(!before.isEmpty());
        HistoryStack *history = ProjectHistory::stackOf(project);
        QVERIFY(history);
        const int statesBefore = history->count();

        QUdpSocket sender;
        const quint16 port = context().oscInputPort()->port();
        auto send = [&](const QByteArray &message) {
            QCOMPARE(sender.writeDatagram(message, QHostAddress::LocalHost, port), qint64(message.size()));
        };
        window()->statusBar()->clearMessage();
        bool asked = false;
        bool refused = false;
        bool held = false;
        bool unchangedWhileOpen = false;
        bool fileKept = false;
        {
            const RealMessageBoxes real;
            RealMessageBoxes::whenBoxShown([&](QMessageBox *box) {
                asked = box->windowTitle() == QLatin1String("Operation warning");
                // Slice 1's opacity as a fader moves it, slice 3's gamma,
                // slice 1's opacity once more, then the undo (its refusal
                // says that everything before it has come in).
                send(oscFloat("/korbo/project/slice1/opacity", 0.8f));
                send(oscFloat("/korbo/project/slice1/opacity", 0.6f));
                send(oscFloat("/korbo/project/slice3/gamma", 2.0f));
                send(oscFloat("/korbo/project/slice1/opacity", 0.25f));
                send(oscTrigger("/korbo/project/undo"));
                refused = ProgressWait::waitFor(
                    [&] {
                        return window()->statusBar()->currentMessage().contains(QLatin1String("/korbo/project/undo"))
                            && EditQuestion::heldCount() >= 2;
                    },
                    10000);
                // One waiting value for each address, however the messages
                // of the two interleaved.
                held = EditQuestion::heldCount() == 2;
                Area *first = sliceOf(ids[0]);
                Area *third = sliceOf(ids[2]);
                unchangedWhileOpen = first && third && qFuzzyCompare(first->opacityParameter()->toDouble(), 1.0)
                    && qFuzzyCompare(third->gammaParameter()->toDouble(), 1.0);
                QFile now(file);
                fileKept = now.open(QIODevice::ReadOnly) && now.readAll() == before;
                if (byKey)
                    qt_handleKeyEvent(box->windowHandle(), QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                      QStringLiteral("\r"));
                else
                    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            drag(QPointF(0.005, 0.5), QPointF(0.995, 0.5));
        }
        QVERIFY(asked);
        QVERIFY2(refused, qPrintable(window()->statusBar()->currentMessage()));
        QVERIFY(held);
        QVERIFY(unchangedWhileOpen);
        QVERIFY(fileKept);

        // The cut went through (the warped slice stays whole), then the
        // values: the newest of each address.
        QTRY_COMPARE(EditQuestion::heldCount(), 0);
        QCOMPARE(project->areas().size(), 5);
        QTRY_COMPARE(sliceOf(ids[0])->opacityParameter()->toDouble(), 0.25);
        QCOMPARE(sliceOf(ids[2])->gammaParameter()->toDouble(), 2.0);
        // The hand lets Return go once the values have run.
        if (byKey)
            qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier,
                              QStringLiteral("\r"));
        waitForHistory();
        // The held values ran one after another, each of them a stream of
        // its own address (slice 1, then slice 3): two steps after the
        // cut's.
        QCOMPARE(history->count(), statesBefore + 3);

        // Saved, the file holds both.
        auto savedNow = [&] {
            QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
            return ProgressWait::waitFor([&] { return project->saved(); }, 10000) ? SavedProject::read(file)
                                                                            : std::unique_ptr<SavedProject>();
        };
        auto valuesIn = [&](const SavedProject &saved, int id, double &opacity, double &gamma) {
            for (Area *a : saved.project->areas()) {
                if (a->id() == id) {
                    opacity = a->opacityParameter()->toDouble();
                    gamma = a->gammaParameter()->toDouble();
                    return true;
                }
            }
            return false;
        };
        double opacity = 0;
        double gamma = 0;
        {
            const auto saved = savedNow();
            QVERIFY(saved);
            QCOMPARE(saved->project->areas().size(), 5);
            QVERIFY(valuesIn(*saved, ids[0], opacity, gamma));
            QCOMPARE(opacity, 0.25);
            QVERIFY(valuesIn(*saved, ids[2], opacity, gamma));
            QCOMPARE(gamma, 2.0);
        }

        // Each undo takes back one of those steps, newest first; the last
        // one the cut. (The box gave the main window no focus back: no
        // window manager runs here, and the undo key is a shortcut of the
        // active window.)
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        QTRY_COMPARE(QApplication::activeWindow(), window());
        struct Expected
        {
            int slices;
            double opacity;
            double gamma;
        };
        const Expected afterEachUndo[] = {{5, 0.25, 1.0}, {5, 1.0, 1.0}, {3, 1.0, 1.0}};
        for (const Expected &expected : afterEachUndo) {
            QTest::keyClick(window(), Qt::Key_Z, Qt::ControlModifier);
            const auto saved = savedNow();
            QVERIFY(saved);
            QCOMPARE(saved->project->areas().size(), expected.slices);
            if (expected.slices == 3)
                break;
            QVERIFY(valuesIn(*saved, ids[0], opacity, gamma));
            QCOMPARE(float(opacity), float(expected.opacity)); // sent as OSC floats
            QVERIFY(valuesIn(*saved, ids[2], opacity, gamma));
            QCOMPARE(gamma, expected.gamma);
        }
    }

    void questionMidCutHoldsTheProject_data()
    {
        QTest::addColumn<QString>("intrusion");
        QTest::newRow("new project key") << QStringLiteral("new");
        QTest::newRow("osc undo") << QStringLiteral("osc");
        QTest::newRow("save key") << QStringLiteral("save");
    }
    void questionMidCutHoldsTheProject()
    {
        QFETCH(QString, intrusion);
        constexpr int Columns = 8;
        constexpr int Rows = 8;
        // Each slice covers 0.8 x 0.8 of its cell; the pieces of a cut
        // together cover their slice.
        const double wholeArea = Columns * Rows * (0.8 / Columns) * (0.8 / Rows);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("grid.kbo"));
        QVERIFY(writeSliceGridProject(file, Columns, Rows));
        QVERIFY(project->loadFromFile(file, false));
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), Columns * Rows);
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        QCoreApplication::processEvents();

        // The warp point on the slice of row 3, column 3.
        const double rowY = 3.5 / Rows;
        Area *warped = nullptr;
        for (Area *a : project->areas()) {
            if (a->absoluteOutputPolygon().containsPoint(QPointF(3.5 / Columns, rowY), Qt::OddEvenFill))
                warped = a;
        }
        QVERIFY(warped);
        auto *warp = qobject_cast<WarpProcessor *>(warped->processors().processor(QStringLiteral("WARPRROCESSOR")));
        if (!warp) {
            warp = new WarpProcessor;
            warped->processors().addProcessor(warp);
        }
        warp->byPass()->setBoolValue(false);
        warp->matrix()->operations().append(new PointWarpOperation);
        QVERIFY(!warp->isBypassed());
        const int warpedId = warped->id();
        project->setCurrentPrimitive(warped);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        // The warp point is an undo step of its own: an undo has something
        // to take back.
        settleState();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        if (tools->currentTool()->id != QLatin1String("SPLIT"))
            QTest::mouseClick(toolButton("SPLIT"), Qt::LeftButton);
        QCOMPARE(tools->currentTool()->id, QStringLiteral("SPLIT"));
        SplitTool::processorWarningShown = false;

        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray before = saved.readAll();
        saved.close();
        window()->statusBar()->clearMessage();
        int restores = 0;
        const QMetaObject::Connection watchUndo =
            connect(project, &Project::historyRestored, this, [&restores] { ++restores; });
        const QMetaObject::Connection watchLoad =
            connect(project, &Project::startedLoadingNewProject, this, [&restores] { ++restores; });
        QUdpSocket sender;
        QVERIFY(context().oscInputPort());
        const quint16 port = context().oscInputPort()->port();

        bool asked = false;
        bool refusedNotice = false;
        int replacedWhileOpen = -1;
        bool fileKept = false;
        {
            const RealMessageBoxes real;
            RealMessageBoxes::whenBoxShown([&](QMessageBox *box) {
                asked = box->windowTitle() == QLatin1String("Operation warning");
                QWidget *keys = box->focusWidget() ? box->focusWidget() : box;
                auto refusedOrReplaced = [&] {
                    return ProgressWait::waitFor(
                        [&] {
                            return restores > 0
                                || window()->statusBar()->currentMessage().contains(QLatin1String("Operation warning"));
                        },
                        10000);
                };
                if (intrusion == QLatin1String("new")) {
                    QTest::keyClick(keys, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
                } else if (intrusion == QLatin1String("osc")) {
                    sender.writeDatagram(oscTrigger("/korbo/project/undo"), QHostAddress::LocalHost, port);
                } else {
                    QTest::keyClick(keys, Qt::Key_S, Qt::ControlModifier);
                }
                refusedOrReplaced();
                replacedWhileOpen = restores;
                refusedNotice = window()->statusBar()->currentMessage().contains(QLatin1String("Operation warning"));
                QFile now(file);
                fileKept = now.open(QIODevice::ReadOnly) && now.readAll() == before;
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            drag(QPointF(0.005, rowY), QPointF(0.995, rowY));
        }
        disconnect(watchUndo);
        disconnect(watchLoad);
        QVERIFY(asked);
        QCOMPARE(replacedWhileOpen, 0);
        QVERIFY2(refusedNotice, qPrintable(window()->statusBar()->currentMessage()));
        QVERIFY(fileKept);

        // The cut went through on the project it began on: every slice of
        // the row but the warped one is in two.
        QVERIFY(!project->historySuspended());
        QCOMPARE(project->areas().size(), Columns * Rows + Columns - 1);
        Area *stillWarped = nullptr;
        for (Area *a : project->areas()) {
            if (a->id() == warpedId)
                stillWarped = a;
        }
        QVERIFY(stillWarped);
        QVERIFY(qAbs(stillWarped->absoluteOutputPolygon().boundingRect().height() - 0.8 / Rows) < 1e-9);

        // Saved now, the file holds every slice whole.
        QTest::keyClick(window(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(project->loadFromFile(file, false));
        QTRY_VERIFY(!project->busy());
        QCOMPARE(project->areas().size(), Columns * Rows + Columns - 1);
        double total = 0.0;
        for (Area *a : project->areas())
            total += areaOf(a->absoluteOutputPolygon());
        QVERIFY2(qAbs(total - wholeArea) < 1e-6, qPrintable(QString::number(total)));
    }
};

KORBO_TEST_GUI_MAIN(TstToolSplit)
#include "tst_toolsplit.moc"
