// The snap search for dragged points: thresholds of point and line targets,
// segments that end, empty target sets, points-only searches, several moving
// points, and a line winner that a farther point target must not displace.
#include "editor/tools/PointSnapper.h"

#include "tests/support/TestMain.h"

#include <QVector2D>

namespace {

using Points = QList<QPointF>;

// Equal points collapse into one entry, and a QSet iterates in no fixed order. A case with two
// different points equally near would therefore have no dependable expected offset.
QSet<QPointF> pointSet(const Points &points)
{
    QSet<QPointF> set;
    for (const QPointF &p : points)
        set.insert(p);
    return set;
}

QSet<QLineF> lineSet(const QList<QLineF> &lines)
{
    QSet<QLineF> set;
    for (const QLineF &l : lines)
        set.insert(l);
    return set;
}

// The 1e-4 slack applies to each component on its own. It absorbs float rounding, as in 100 -
// 115.9, yet stays far below the 0.1 that separates the rows on either side of the point
// threshold.
bool near(const QVector2D &a, const QVector2D &b)
{
    return qAbs(a.x() - b.x()) < 1e-4f && qAbs(a.y() - b.y()) < 1e-4f;
}

} // namespace

// The tests share no state: each builds its own snapper from its own targets, so they can run
// alone or in any order.
class TstPointSnapper : public QObject
{
    Q_OBJECT

private slots:
    void snapOffset_data()
    {
        QTest::addColumn<Points>("targets");
        QTest::addColumn<QList<QLineF>>("lines");
        QTest::addColumn<Points>("moving");
        QTest::addColumn<bool>("pointsOnly");
        // The expected offset is target minus moving point, to be added to the moving points; (0,
        // 0) stands for no snap.
        QTest::addColumn<QPointF>("expected"); // QVector2D needs the GUI's variant handler

        const QList<QLineF> segment{QLineF(0, 0, 100, 0)};
        QTest::newRow("point 15.9 away snaps") << Points{{100, 100}} << QList<QLineF>() << Points{{115.9, 100}}
                                               << false << QPointF(-15.9, 0);
        // The limit itself is excluded: 116 - 100 is exactly 16, so this row would fail if the
        // comparison let equality through.
        QTest::newRow("point 16.0 away does not") << Points{{100, 100}} << QList<QLineF>() << Points{{116, 100}}
                                                  << false << QPointF(0, 0);
        // 11.2 * sqrt(2) = 15.84; 11.4 * sqrt(2) = 16.12.
        QTest::newRow("diagonal inside") << Points{{0, 0}} << QList<QLineF>() << Points{{11.2, -11.2}} << false
                                         << QPointF(-11.2, 11.2);
        QTest::newRow("diagonal outside") << Points{{0, 0}} << QList<QLineF>() << Points{{11.4, -11.4}} << false
                                          << QPointF(0, 0);
        QTest::newRow("9 from a segment's middle snaps onto it")
            << Points() << segment << Points{{50, 9}} << false << QPointF(0, -9);
        // With the row before, this puts the line limit above 9 and at most 10, tighter than the
        // 16 for points.
        QTest::newRow("10 from a segment does not") << Points() << segment << Points{{50, 10}} << false
                                                    << QPointF(0, 0);
        // The foot of the perpendicular would be (110, 0), beyond the segment's end at x 100.
        QTest::newRow("9 from the line past the segment's end does not")
            << Points() << segment << Points{{110, 9}} << false << QPointF(0, 0);
        // The end is sqrt(10² + 9²) = 13.5 away, within reach only because it is also given as a
        // point target.
        QTest::newRow("past the end, the end as a snap point")
            << Points{{100, 0}} << segment << Points{{110, 9}} << false << QPointF(-10, -9);
        QTest::newRow("points only never looks at lines")
            << Points() << segment << Points{{50, 9}} << true << QPointF(0, 0);
        // A distance of 12 is past the line limit but inside the point limit, so the offset shows
        // which of the two was applied.
        QTest::newRow("points only, 10 from a point uses the point threshold")
            << Points{{50, 0}} << segment << Points{{50, 12}} << true << QPointF(0, -12);
        // The moving point is only 2 away, so distance cannot be what rules the segment out.
        QTest::newRow("a segment of zero length is no target")
            << Points() << QList<QLineF>{QLineF(10, 10, 10, 10)} << Points{{10, 12}} << false << QPointF(0, 0);
        // Both moving points are within 16 of a target, at distances 10 and 5. One offset serves
        // them all, and the shorter (-4, -3) is taken.
        QTest::newRow("the moving point nearer its target decides")
            << Points{{0, 0}, {100, 0}} << QList<QLineF>() << Points{{10, 0}, {104, 3}} << false
            << QPointF(-4, -3);
        QTest::newRow("no targets") << Points() << QList<QLineF>() << Points{{1, 2}} << false << QPointF(0, 0);
        QTest::newRow("no moving points") << Points{{0, 0}} << segment << Points() << false << QPointF(0, 0);
    }

    void snapOffset()
    {
        QFETCH(Points, targets);
        QFETCH(QList<QLineF>, lines);
        QFETCH(Points, moving);
        QFETCH(bool, pointsOnly);
        QFETCH(QPointF, expected);
        const PointSnapper snapper(pointSet(targets), lineSet(lines));
        const QVector2D got = snapper.snapOffset(moving, pointsOnly);
        QVERIFY2(near(got, QVector2D(expected)), qPrintable(QStringLiteral("got (%1, %2)").arg(got.x()).arg(got.y())));
    }

    void emptySetsGiveTheNoTargetOffsets()
    {
        // The combined search answers (1e10, 1e9), while the per-point searches answer 1e10 in
        // both components. The flag starts false so that the check proves the call set it.
        const PointSnapper snapper({}, {});
        bool fromPoint = false;
        QCOMPARE(snapper.nearestOffset({QPointF(3, 4)}, false, &fromPoint), QVector2D(1e10f, 1e9f));
        QVERIFY(fromPoint);
        QCOMPARE(snapper.nearestPointOffset(QPointF(3, 4)), QVector2D(1e10f, 1e10f));
        QCOMPARE(snapper.nearestLineOffset(QPointF(3, 4)), QVector2D(1e10f, 1e10f));
        fromPoint = false;
        QCOMPARE(snapper.nearestOffset({}, true, &fromPoint), QVector2D(1e10f, 1e9f));
        QVERIFY(fromPoint);
    }

    void perPointSearches()
    {
        const PointSnapper snapper(pointSet({{0, 0}, {10, 0}}), lineSet({QLineF(0, 20, 0, 40), QLineF(5, 30, 25, 30)}));
        QCOMPARE(snapper.nearestPointOffset(QPointF(7, 1)), QVector2D(3, -1));
        // (2, 33): 2 from the vertical segment, 3 from the horizontal one.
        QCOMPARE(snapper.nearestLineOffset(QPointF(2, 33)), QVector2D(-2, 0));
        // (30, 33) lies beyond both segments' feet: the horizontal one ends
        // at x 25, the vertical one's foot (0, 33) is on it, 30 away.
        QCOMPARE(snapper.nearestLineOffset(QPointF(30, 33)), QVector2D(-30, 0));
        // Both feet miss here: (0, 50) is past the vertical segment's end at y 40, and (30, 30) is
        // past the horizontal one's at x 25.
        QCOMPARE(snapper.nearestLineOffset(QPointF(30, 50)), QVector2D(1e10f, 1e10f));
    }

    void pointAndLineAtTheSameDistanceGiveThePoint()
    {
        const PointSnapper snapper(pointSet({{50, 0}}), lineSet({QLineF(0, 0, 100, 0)}));
        bool fromPoint = false;
        // Point and line give the same offset here, so only the flag tells which one won.
        QCOMPARE(snapper.nearestOffset({QPointF(50, 5)}, false, &fromPoint), QVector2D(0, -5));
        QVERIFY(fromPoint);
    }

    void aLineWinnerIsNotDisplacedByAFartherPoint()
    {
        // The first moving point is 8 from a point and 3 from the line; the
        // second is 6 from another point. The line, nearest of all, wins.
        const PointSnapper snapper(pointSet({{50, 11}, {300, 306}}), lineSet({QLineF(0, 0, 100, 0)}));
        const Points moving{{50, 3}, {300, 300}};
        bool fromPoint = true;
        // Comparing the second point's 6 with the earlier point distance of 8, and not with the
        // line's 3, would wrongly give (0, 6).
        QCOMPARE(snapper.nearestOffset(moving, false, &fromPoint), QVector2D(0, -3));
        QVERIFY(!fromPoint);
        QCOMPARE(snapper.snapOffset(moving, false), QVector2D(0, -3));
        // Without the lines the nearer of the two points wins.
        QCOMPARE(snapper.snapOffset(moving, true), QVector2D(0, 6));
    }

    void theExactOffsetLandsOnTheTarget()
    {
        // The numbers expose any detour through float: 1e-9 is below float's resolution near 0.7,
        // and the x offset of about -0.0333 would be off by some 1.7e-9, well beyond the relative
        // 1e-12 that QCOMPARE allows doubles.
        const QPointF target(0.3, 0.7 + 1e-9);
        const QPointF moving(1.0 / 3.0, 0.7);
        const PointSnapper snapper(pointSet({target}), {});
        const QPointF offset = snapper.nearestOffsetExact({moving}, true);
        QCOMPARE(moving + offset, target);
        QCOMPARE(moving.x() + offset.x(), target.x());
        QCOMPARE(moving.y() + offset.y(), target.y());
    }
};

KORBO_TEST_GUILESS_MAIN(TstPointSnapper)
#include "tst_pointsnapper.moc"
