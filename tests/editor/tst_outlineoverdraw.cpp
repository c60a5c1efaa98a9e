// Which segments of the slices' outlines a later outline draws again: only
// the very same segment (the same end points, either direction) in an
// outline drawn later hides one, and the visible ones come out as end point
// pairs in the outline's order.
#include "editor/OutlineOverdraw.h"

#include "tests/support/TestMain.h"

#include <QtTest/QtTest>

#include <cmath>
#include <limits>

using Outlines = QVector<QPolygonF>;
using Hidden = QVector<QVector<bool>>;

namespace {

// A unit square with its left bottom corner at (x, y), walked
// counter-clockwise from there (y up).
QPolygonF square(double x, double y)
{
    return QPolygonF({QPointF(x, y), QPointF(x + 1, y), QPointF(x + 1, y + 1), QPointF(x, y + 1)});
}

} // namespace

class TstOutlineOverdraw : public QObject
{
    Q_OBJECT

private slots:
    void hiddenSegments_data()
    {
        QTest::addColumn<Outlines>("outlines");
        QTest::addColumn<Hidden>("hidden");
        const QPolygonF a = square(0, 0);
        // Segment 1 of a: (1, 0) to (1, 1).
        const QPolygonF rightNeighbour = square(1, 0);
        QTest::newRow("shared edge walked backwards by the later one")
            << Outlines{a, rightNeighbour} << Hidden{{false, true, false, false}, {false, false, false, false}};
        QTest::newRow("the later one keeps it")
            << Outlines{rightNeighbour, a} << Hidden{{false, false, false, true}, {false, false, false, false}};
        QTest::newRow("same direction")
            << Outlines{a, QPolygonF({QPointF(1, 0), QPointF(1, 1), QPointF(2, 1), QPointF(2, 0)})}
            << Hidden{{false, true, false, false}, {false, false, false, false}};
        // The closing segment (last point to first) counts as well.
        QTest::newRow("closing segment")
            << Outlines{QPolygonF({QPointF(1, 1), QPointF(0, 1), QPointF(0, 0), QPointF(1, 0)}), rightNeighbour}
            << Hidden{{false, false, false, true}, {false, false, false, false}};
        // Hidden by the last of several outlines, with one between that does
        // not hold it.
        QTest::newRow("a later one further on")
            << Outlines{a, square(5, 5), rightNeighbour}
            << Hidden{{false, true, false, false}, {false, false, false, false}, {false, false, false, false}};
        QTest::newRow("every outline around one")
            << Outlines{a, rightNeighbour, square(-1, 0), square(0, 1), square(0, -1)}
            << Hidden{{true, true, true, true},
                      {false, false, false, false},
                      {false, false, false, false},
                      {false, false, false, false},
                      {false, false, false, false}};
        // The same line cut at another point is other segments: each is
        // rasterised on its own.
        QTest::newRow("the edge cut in two")
            << Outlines{a, QPolygonF({QPointF(1, 0), QPointF(2, 0), QPointF(2, 1), QPointF(1, 1), QPointF(1, 0.5)})}
            << Hidden{{false, false, false, false}, {false, false, false, false, false}};
        const double next = std::nextafter(1.0, 2.0);
        QTest::newRow("an end point a rounding away")
            << Outlines{a, QPolygonF({QPointF(next, 0), QPointF(2, 0), QPointF(2, 1), QPointF(1, 1)})}
            << Hidden{{false, false, false, false}, {false, false, false, false}};
        QTest::newRow("minus zero is zero")
            << Outlines{QPolygonF({QPointF(-1, 0), QPointF(0, 0), QPointF(0, 1), QPointF(-1, 1)}),
                        QPolygonF({QPointF(-0.0, 1), QPointF(-0.0, 0), QPointF(1, 0), QPointF(1, 1)})}
            << Hidden{{false, true, false, false}, {false, false, false, false}};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("not a number matches nothing")
            << Outlines{QPolygonF({QPointF(0, 0), QPointF(nan, 0), QPointF(0, 1)}),
                        QPolygonF({QPointF(0, 0), QPointF(nan, 0), QPointF(0, 1)})}
            << Hidden{{false, false, true}, {false, false, false}};
        // An outline never hides its own segments; one that is not drawn
        // (empty) hides nothing.
        QTest::newRow("a segment twice in one outline")
            << Outlines{QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(0, 0), QPointF(1, 0)})}
            << Hidden{{false, false, false, false}};
        QTest::newRow("an outline not drawn") << Outlines{a, QPolygonF()} << Hidden{{false, false, false, false}, {}};
    }
    void hiddenSegments()
    {
        QFETCH(Outlines, outlines);
        QFETCH(Hidden, hidden);
        QCOMPARE(OutlineOverdraw::hiddenSegments(outlines), hidden);
    }

    // The visible segments of a partly hidden outline as end point pairs in
    // its order; none asked for where nothing is hidden, where the outline
    // drawn is not the one sorted out, or after the outlines change.
    void visibleSegmentsFollowTheOutlines()
    {
        const QPolygonF a = square(0, 0);
        const QPolygonF right = square(1, 0);
        const QPolygonF above = square(0, 1);
        OutlineOverdraw overdraw;
        overdraw.update({a, right, above});
        QCOMPARE(overdraw.hiddenCount(), 2);
        const QVector<QPointF> *visible = overdraw.visibleSegments(0, a);
        QVERIFY(visible);
        QCOMPARE(*visible, (QVector<QPointF>{QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(0, 0)}));
        QVERIFY(!overdraw.visibleSegments(1, right));
        QVERIFY(!overdraw.visibleSegments(2, above));
        QVERIFY(!overdraw.visibleSegments(-1, a));
        QVERIFY(!overdraw.visibleSegments(3, a));
        // Outline 0 drawn with other points than those sorted out: whole.
        QVERIFY(!overdraw.visibleSegments(0, square(0, 0.5)));

        // The slice above moves away: only the right edge stays hidden.
        overdraw.update({a, right, square(0, 2)});
        QCOMPARE(overdraw.hiddenCount(), 1);
        visible = overdraw.visibleSegments(0, a);
        QVERIFY(visible);
        QCOMPARE(*visible, (QVector<QPointF>{QPointF(0, 0), QPointF(1, 0), QPointF(1, 1), QPointF(0, 1), QPointF(0, 1),
                                             QPointF(0, 0)}));

        // Switched off: every segment drawn.
        OutlineOverdraw::setEnabled(false);
        overdraw.update({a, right});
        OutlineOverdraw::setEnabled(true);
        QCOMPARE(overdraw.hiddenCount(), 0);
        QVERIFY(!overdraw.visibleSegments(0, a));
        overdraw.update({a, right});
        QCOMPARE(overdraw.hiddenCount(), 1);
        overdraw.clear();
        QCOMPARE(overdraw.hiddenCount(), 0);
        QVERIFY(!overdraw.visibleSegments(0, a));
    }
};

KORBO_TEST_GUILESS_MAIN(TstOutlineOverdraw)
#include "tst_outlineoverdraw.moc"
