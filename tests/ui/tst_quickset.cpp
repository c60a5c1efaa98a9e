// The quick positioning panel: its grids turn clicks and drags into unit
// rectangles (last cell holding the point wins, edges included), the panel
// drops empty ones, the orientation buttons follow the current slice's corner
// count, and in the real window a click fits the selected slices' corners.
#include "ui/RectQuickSetView.h"

#include "app/COLORS.h"
#include "app/SettingsStore.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "ui/MainWindow.h"
#include "ui/ProjectExplorer.h"
#include "model/Area.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/ParametersView.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>

#include <memory>

namespace {

// The values are indexes into RectQuickSetView::grids(), so their order must match the order of
// that list. G3x2 means three columns by two rows: a single cell there is 1/3 wide and 1/2 high.
enum Grid { G1x1, G2x2, G3x3, G3x2 };

// The event goes straight to the widget without any hit testing, so a position outside it, such as
// (-20, -20), still arrives. `button` is the one that caused the event and `buttons` are those
// held after it: a move passes no `button`, a release no longer lists its own.
void send(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos.toPoint()), button, buttons, Qt::NoModifier);
    // Delivery is synchronous, so the event can live on the stack and callers can check the
    // widget's state on the next line.
    QApplication::sendEvent(w, &e);
}

// A pointer gesture: press at the first point, move through the middle ones
// holding the button, release at the last.
void gesture(QWidget *w, const QList<QPointF> &points, Qt::MouseButton button = Qt::LeftButton)
{
    // The list must not be empty. The press already counts its own button as held.
    send(w, QEvent::MouseButtonPress, points.first(), button, button);
    // The loop takes in the last point too, so the pointer moves there before it is released. A
    // two-point gesture is therefore press, one move, release.
    for (int i = 1; i < points.size(); ++i)
        send(w, QEvent::MouseMove, points.at(i), Qt::NoButton, button);
    send(w, QEvent::MouseButtonRelease, points.last(), button, Qt::NoButton);
}

// Compares with an absolute tolerance, which also works where the expected value is 0 and absorbs
// the rounding in thirds.
bool near(const QRectF &a, const QRectF &b)
{
    return qAbs(a.x() - b.x()) < 1e-9 && qAbs(a.y() - b.y()) < 1e-9 && qAbs(a.width() - b.width()) < 1e-9
           && qAbs(a.height() - b.height()) < 1e-9;
}

// Tab 0 holds the input side and tab 1 the output side, as realWindow uses them. A page that is
// not a scroll area around a ParametersView gives null.
ParametersView *tabView(MainWindow *window, int tab)
{
    auto *area = qobject_cast<QScrollArea *>(window->settingsTabs()->widget(tab));
    return area ? qobject_cast<ParametersView *>(area->widget()) : nullptr;
}

} // namespace

class TstQuickSet : public QObject
{
    Q_OBJECT

private slots:
    void gridGestures_data()
    {
        // The column names and types must match the QFETCH lines in gridGestures; the enum is
        // therefore stored as a plain int.
        QTest::addColumn<int>("grid");
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QRectF>("expected"); // an empty one: nothing emitted

        // Widget 86 x 64: a third is 28.67 px wide and 21.33 px high.
        QTest::newRow("1x1 click covers the map") << int(G1x1) << QList<QPointF>{{40, 30}, {40, 30}}
                                                  << QRectF(0, 0, 1, 1);
        // (10, 10) is in column 0, row 0. (30, 15) crosses into column 1, and (43, 32) is in
        // column 1, row 1. The result unites the first and last cells: two thirds each way.
        QTest::newRow("3x3 drag top-left to centre")
            << int(G3x3) << QList<QPointF>{{10, 10}, {30, 15}, {43, 32}, {43, 32}} << QRectF(0, 0, 2 / 3.0, 2 / 3.0);
        // Dragging backwards must still give a positive size. (80, 60) is in column 2, row 2 and
        // (40, 5) in column 1, row 0, so x runs from 1/3 to 1 and y from 0 to 1.
        QTest::newRow("3x3 drag bottom-right to top-middle")
            << int(G3x3) << QList<QPointF>{{80, 60}, {40, 5}} << QRectF(1 / 3.0, 0, 2 / 3.0, 1);
        // Cells here are 43 x 32 px, so (60, 50) is past the middle both ways.
        QTest::newRow("2x2 second cell is bottom-right") << int(G2x2) << QList<QPointF>{{60, 50}, {60, 50}}
                                                         << QRectF(0.5, 0.5, 0.5, 0.5);
        QTest::newRow("2x2 third cell is bottom-left") << int(G2x2) << QList<QPointF>{{10, 50}, {10, 50}}
                                                       << QRectF(0, 0.5, 0.5, 0.5);
        // The centre point lies on the edges of all four cells: the last one
        // in list order (top-right) takes it.
        QTest::newRow("2x2 shared corner goes to the last cell") << int(G2x2) << QList<QPointF>{{43, 32}, {43, 32}}
                                                                 << QRectF(0.5, 0, 0.5, 0.5);
        // x = 43 lies between 28.67 and 57.33, the middle column; y = 50 is below the halfway line
        // at 32.
        QTest::newRow("3x2 click bottom-middle") << int(G3x2) << QList<QPointF>{{43, 50}, {43, 50}}
                                                 << QRectF(1 / 3.0, 0.5, 1 / 3.0, 0.5);
        // The press finds no cell to start from, so the result is only the cell reached later:
        // (80, 60) is in column 2, row 2.
        QTest::newRow("press outside, release on a cell")
            << int(G3x3) << QList<QPointF>{{-20, -20}, {80, 60}} << QRectF(2 / 3.0, 2 / 3.0, 1 / 3.0, 1 / 3.0);
        // Both points miss the 86 x 64 widget. The empty rectangle tells gridGestures to expect
        // silence from the panel, though the grid itself still emits.
        QTest::newRow("no cell at all") << int(G1x1) << QList<QPointF>{{-20, -20}, {200, 200}} << QRectF();
        // The grid keeps the mouse while the button is held: the release
        // outside ends on the last cell the pointer was over.
        QTest::newRow("release outside after a drag")
            << int(G3x2) << QList<QPointF>{{5, 5}, {43, 50}, {300, 300}} << QRectF(0, 0, 2 / 3.0, 1);
    }

    void gridGestures()
    {
        QFETCH(int, grid);
        QFETCH(QList<QPointF>, points);
        QFETCH(QRectF, expected);

        RectQuickSetView view(nullptr);
        QCOMPARE(view.grids().size(), 4);
        RectQuickSetCtrl *ctrl = view.grids().at(grid);
        // The points in the data rows are pixels chosen for this size; a different one would move
        // the cell borders under them.
        QCOMPARE(ctrl->size(), QSize(86, 64));
        // Qt discards moves made with no button held unless the widget tracks the mouse, so
        // hovering depends on this.
        QVERIFY(ctrl->hasMouseTracking());
        // Two spies separate the stages: the grid emits once for every row, and the panel passes
        // on only rectangles that are not empty.
        QSignalSpy fromGrid(ctrl, &RectQuickSetCtrl::initRect);
        QSignalSpy fromPanel(&view, &RectQuickSetView::initRect);
        gesture(ctrl, points);
        QCOMPARE(fromGrid.size(), 1);
        if (expected.isEmpty()) {
            QVERIFY(fromGrid.first().first().toRectF().isEmpty());
            QCOMPARE(fromPanel.size(), 0);
        } else {
            QCOMPARE(fromPanel.size(), 1);
            const QRectF got = fromPanel.first().first().toRectF();
            QVERIFY2(near(got, expected), qPrintable(QStringLiteral("(%1,%2 %3x%4)")
                                                         .arg(got.x())
                                                         .arg(got.y())
                                                         .arg(got.width())
                                                         .arg(got.height())));
        }
        // Both cells are cleared after the release.
        QCOMPARE(ctrl->startCell(), -1);
        QCOMPARE(ctrl->endCell(), -1);
    }

    // With the left button, the same points would select the whole 3 x 3 grid, so silence here
    // shows that the button is what matters.
    void otherButtonsAndLeaving()
    {
        RectQuickSetView view(nullptr);
        RectQuickSetCtrl *ctrl = view.grids().at(G3x3);
        QSignalSpy spy(ctrl, &RectQuickSetCtrl::initRect);
        gesture(ctrl, {{10, 10}, {80, 60}}, Qt::RightButton);
        QCOMPARE(spy.size(), 0);

        // A leave during a drag forgets its cells.
        send(ctrl, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
        // Confirms that the press did set a cell; otherwise the -1 after the leave would prove
        // nothing.
        QCOMPARE(ctrl->startCell(), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(ctrl, &leave);
        QCOMPARE(ctrl->startCell(), -1);
        QVERIFY(!ctrl->isHovered());
    }

    void cellsArePaintedByState()
    {
        RectQuickSetView view(nullptr);
        view.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&view));
        RectQuickSetCtrl *ctrl = view.grids().at(G3x3);
        COLORS *colors = COLORS::instance();
        // Each call renders the widget again, so it shows the state at that moment. The grabbed
        // image is in device pixels, so positions match widget coordinates at a pixel ratio of 1.
        auto pixel = [ctrl](QPoint p) { return ctrl->grab().toImage().pixelColor(p); };
        QCOMPARE(pixel({14, 10}).rgb(), colors->control().rgb());
        // Rounded, inset by one pixel: the corner pixel stays unpainted.
        QVERIFY(pixel({0, 0}) != colors->control());

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(ctrl, &enter);
        // No button is held, so only the cell under the pointer, the centre one, changes colour.
        send(ctrl, QEvent::MouseMove, {43, 32}, Qt::NoButton, Qt::NoButton);
        QCOMPARE(pixel({43, 32}).rgb(), colors->hovered().rgb());
        QCOMPARE(pixel({14, 10}).rgb(), colors->control().rgb());

        // There is no release: the colours are read in mid-drag, because a release clears both
        // cells.
        send(ctrl, QEvent::MouseButtonPress, {14, 10}, Qt::LeftButton, Qt::LeftButton);
        send(ctrl, QEvent::MouseMove, {43, 32}, Qt::NoButton, Qt::LeftButton);
        // Cells 0, 1, 3 and 4 lie inside the selection; cell 2 does not.
        for (QPoint p : {QPoint(14, 10), QPoint(43, 10), QPoint(14, 32), QPoint(43, 32)})
            QCOMPARE(pixel(p).rgb(), colors->selected().rgb());
        // x = 72 is past 57.33, so this is column 2 of the top row, outside the two selected
        // columns.
        QCOMPARE(pixel({72, 10}).rgb(), colors->control().rgb());
        QCOMPARE(ctrl->cellColor(8), colors->control());
    }

    void panelLayout()
    {
        RectQuickSetView view(nullptr);
        QCOMPARE(view.statusTip(), QStringLiteral("Quick initialization of the current slice. To combine the "
                                                  "geometry of multiple cells click and drag."));
        auto *layout = qobject_cast<QGridLayout *>(view.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(0, 4, 0, 4));
        QCOMPARE(layout->spacing(), 4);
        // Returns row, column, both spans and the alignment in one list, so a single comparison
        // checks them all. The widget must be in this layout, since getItemPosition fills in the
        // numbers only for a valid index.
        auto place = [layout](QWidget *w) {
            int row, column, rowSpan, columnSpan;
            layout->getItemPosition(layout->indexOf(w), &row, &column, &rowSpan, &columnSpan);
            return QList<int>{row, column, rowSpan, columnSpan, int(layout->itemAt(layout->indexOf(w))->alignment())};
        };
        auto *label = view.findChild<QLabel *>();
        QCOMPARE(label->text(), QStringLiteral("Quick positioning"));
        // QFontInfo gives the size actually used, in pixels, even if the font was set in points.
        QCOMPARE(QFontInfo(label->font()).pixelSize(), QFontInfo(QLabel().font()).pixelSize() - 2);
        QCOMPARE(place(label).mid(0, 4), (QList<int>{3, 0, 1, 3}));
        QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        // Each grid is two rows high because the third column stacks four buttons, one per row, in
        // rows 4 to 7. Right alignment in column 0 and left in column 1 bring the grids together.
        QCOMPARE(place(view.grids().at(G1x1)), (QList<int>{4, 0, 2, 1, int(Qt::AlignRight)}));
        QCOMPARE(place(view.grids().at(G2x2)), (QList<int>{4, 1, 2, 1, int(Qt::AlignLeft)}));
        QCOMPARE(place(view.grids().at(G3x3)), (QList<int>{6, 0, 2, 1, int(Qt::AlignRight)}));
        QCOMPARE(place(view.grids().at(G3x2)), (QList<int>{6, 1, 2, 1, int(Qt::AlignLeft)}));
        QCOMPARE(view.orientationButtons().size(), 4);
        // Bottom then top alignment makes buttons 0 and 1 meet halfway down the upper grids, and 2
        // and 3 halfway down the lower ones.
        const Qt::Alignment aligns[] = {Qt::AlignBottom, Qt::AlignTop, Qt::AlignBottom, Qt::AlignTop};
        QImage pictures[4];
        for (int o = 0; o < 4; ++o) {
            ButtonWidget *b = view.orientationButtons().at(o);
            QCOMPARE(b->size(), QSize(28, 28));
            QVERIFY(b->text().isEmpty());
            QCOMPARE(place(b), (QList<int>{4 + o, 2, 1, 1, int(aligns[o])}));
            // A new spy for each button counts only that button's click.
            QSignalSpy spy(&view, &RectQuickSetView::orientationRect);
            b->click();
            QCOMPARE(spy.size(), 1);
            QCOMPARE(spy.first().first().toInt(), o);
            // QImage treats pictures of different formats as unequal, so all are brought to one
            // format before the mirror checks.
            pictures[o] = b->normalIcon()->normalPixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            QVERIFY(!pictures[o].isNull());
        }
        // Button 1 is button 0 mirrored horizontally, 2 both ways, 3 vertically.
        QCOMPARE(pictures[1], pictures[0].mirrored(true, false));
        QCOMPARE(pictures[2], pictures[0].mirrored(true, true));
        QCOMPARE(pictures[3], pictures[0].mirrored(false, true));
    }

    void realWindow()
    {
        // Locals are destroyed in reverse order, so this object and the message box helper outlive
        // the editor window declared below.
        TempXdg xdg;
        MessageBoxAnswerer boxes;
        initEditorApplication();
        // Written before the window is built, so the value is already in place when it starts.
        SettingsStore::instance()->setValue(QStringLiteral("controlPanelHide"), false);
        EditorWindow editor;
        QVERIFY(editor.start());
        Project *project = editor.project();
        MapPrimitive *slice = project->areas().value(0);
        QVERIFY(slice);
        project->makeCurrentById(slice->id());
        QCOMPARE(project->selectedMapPrimitives(), QList<MapPrimitive *>{slice});

        auto *output = qobject_cast<RectQuickSetView *>(tabView(editor.window, 1)->quickSetView());
        auto *input = qobject_cast<RectQuickSetView *>(tabView(editor.window, 0)->quickSetView());
        QVERIFY(output && input && output != input);
        for (ButtonWidget *b : output->orientationButtons())
            QVERIFY(b->isEnabled());

        // 3 x 3 from the top-left cell to the centre: the output corners go
        // on (0, 0, 2/3, 2/3) of the map, y counted upwards in the corners.
        const QPolygonF inputBefore = slice->inputPolygon();
        gesture(output->grids().at(G3x3), {{10, 10}, {43, 32}});
        // The parameters alternate x and y: corner k has its x at 2k and its y at 2k + 1.
        const QList<Parameter *> &corners = slice->outputCornerParameters();
        // Corners run top-left, top-right, bottom-right, bottom-left. With y upwards, the
        // rectangle's top edge 0 becomes 1 and its bottom edge 2/3 becomes 1/3.
        const QPointF expected[] = {{0, 1}, {2 / 3.0, 1}, {2 / 3.0, 1 / 3.0}, {0, 1 / 3.0}};
        for (int k = 0; k < 4; ++k) {
            QVERIFY(qAbs(corners.at(2 * k)->normalizedValue() - expected[k].x()) < 1e-6);
            QVERIFY(qAbs(corners.at(2 * k + 1)->normalizedValue() - expected[k].y()) < 1e-6);
        }
        // The output panel must write only output corners and leave the input side alone.
        QCOMPARE(slice->inputPolygon(), inputBefore);

        // A three-corner slice made current disables the orientation buttons
        // on both panels; its grids still place it.
        editor.window->explorer()->addTriangleButton()->click();
        // Waits until the new slice is current; the corner count tells it from the four-corner one
        // that was current before.
        QTRY_VERIFY(project->currentPrimitive() && project->currentPrimitive()->cornerCount() == 3);
        MapPrimitive *triangle = project->currentPrimitive();
        for (RectQuickSetView *panel : {input, output}) {
            for (ButtonWidget *b : panel->orientationButtons())
                QVERIFY(!b->isEnabled());
            for (RectQuickSetCtrl *grid : panel->grids())
                QVERIFY(grid->isEnabled());
        }
        project->makeCurrentById(triangle->id());
        gesture(input->grids().at(G1x1), {{40, 30}, {40, 30}});
        const QList<Parameter *> &tri = triangle->inputCornerParameters();
        // One click on the 1 x 1 grid fits the triangle to the whole map: two corners at the top
        // and the third at the middle of the bottom edge.
        const QPointF triExpected[] = {{0, 1}, {1, 1}, {0.5, 0}};
        for (int k = 0; k < 3; ++k) {
            QVERIFY(qAbs(tri.at(2 * k)->normalizedValue() - triExpected[k].x()) < 1e-6);
            QVERIFY(qAbs(tri.at(2 * k + 1)->normalizedValue() - triExpected[k].y()) < 1e-6);
        }

        // Back on a four-corner slice they come back.
        project->makeCurrentById(slice->id());
        for (ButtonWidget *b : output->orientationButtons())
            QVERIFY(b->isEnabled());
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
KORBO_TEST_GUI_MAIN(TstQuickSet)
#include "tst_quickset.moc"
