#include "model/ActiveEdgeList.h"

#include "tests/support/TestMain.h"

#include <QRandomGenerator>

#include <algorithm>
#include <vector>

// Every answer of the list is checked against a plain vector holding the same
// records in the same order, whose positions and winding prefix sums are read
// off directly.
namespace {

struct Reference {
    std::vector<int> order;
    std::vector<int> winding; // by record

    void insertAt(int position, int record, int w)
    {
        order.insert(order.begin() + position, record);
        if (size_t(record) >= winding.size())
            winding.resize(size_t(record) + 1);
        winding[size_t(record)] = w;
    }
    void erase(int record) { order.erase(std::find(order.begin(), order.end(), record)); }
    int positionOf(int record) const
    {
        return int(std::find(order.begin(), order.end(), record) - order.begin());
    }
};

// Compares every query of the list with the reference; returns the first
// difference, or an empty string.
QString difference(const ActiveEdgeList &list, const Reference &ref, bool windingSums)
{
    const int n = int(ref.order.size());
    if (list.count() != n)
        return QStringLiteral("count %1, expected %2").arg(list.count()).arg(n);
    if (list.recordAt(-1) != -1 || list.recordAt(n) != -1)
        return QStringLiteral("a record outside the sequence");
    int sum = 0;
    for (int p = 0; p < n; ++p) {
        const int r = ref.order[size_t(p)];
        sum += ref.winding[size_t(r)];
        if (list.recordAt(p) != r)
            return QStringLiteral("recordAt(%1) = %2, expected %3").arg(p).arg(list.recordAt(p)).arg(r);
        if (list.positionOf(r) != p)
            return QStringLiteral("positionOf(%1) = %2, expected %3").arg(r).arg(list.positionOf(r)).arg(p);
        const int before = p > 0 ? ref.order[size_t(p) - 1] : -1;
        const int after = p + 1 < n ? ref.order[size_t(p) + 1] : -1;
        if (list.predecessor(r) != before || list.successor(r) != after)
            return QStringLiteral("neighbours of %1 at %2").arg(r).arg(p);
        if (windingSums && list.windingThrough(r) != sum)
            return QStringLiteral("windingThrough(%1) = %2, expected %3").arg(r).arg(list.windingThrough(r)).arg(sum);
    }
    return QString();
}

} // namespace

class TstActiveEdgeList : public QObject
{
    Q_OBJECT

private slots:
    void handWrittenOrder();
    void randomChanges_data();
    void randomChanges();
    void leadingPlaceAndNeighbourPlaces();
};

void TstActiveEdgeList::handWrittenOrder()
{
    // Inserts at positions 0, 0, 1, 3, 2 give 1 2 4 0 3; windings by record
    // +1 -1 +1 -1 +1 give the running sums -1 0 1 2 1 along that order.
    ActiveEdgeList list;
    list.clear(true);
    const int windings[] = {1, -1, 1, -1, 1};
    const int positions[] = {0, 0, 1, 3, 2};
    for (int r = 0; r < 5; ++r)
        list.insertAt(positions[r], r, windings[r]);
    const int expectedOrder[] = {1, 2, 4, 0, 3};
    const int expectedSums[] = {-1, 0, 1, 2, 1};
    for (int p = 0; p < 5; ++p) {
        QCOMPARE(list.recordAt(p), expectedOrder[p]);
        QCOMPARE(list.positionOf(expectedOrder[p]), p);
        QCOMPARE(list.windingThrough(expectedOrder[p]), expectedSums[p]);
    }
    QCOMPARE(list.predecessor(1), -1);
    QCOMPARE(list.successor(3), -1);

    // Reversing the middle three: 1 0 4 2 3, sums -1 0 1 2 1.
    const int reversed[] = {0, 4, 2};
    list.replaceRange(1, reversed, 3);
    const int afterReverse[] = {1, 0, 4, 2, 3};
    const int sumsAfterReverse[] = {-1, 0, 1, 2, 1};
    for (int p = 0; p < 5; ++p) {
        QCOMPARE(list.recordAt(p), afterReverse[p]);
        QCOMPARE(list.windingThrough(afterReverse[p]), sumsAfterReverse[p]);
    }

    // Emptied and filled again, record numbers reused.
    for (int r = 0; r < 5; ++r)
        list.erase(r);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.recordAt(0), -1);
    list.insertAt(0, 3, -1);
    QCOMPARE(list.recordAt(0), 3);
    QCOMPARE(list.windingThrough(3), -1);
    list.clear(false);
    QCOMPARE(list.count(), 0);
}

void TstActiveEdgeList::randomChanges_data()
{
    QTest::addColumn<bool>("windingSums");
    QTest::addColumn<int>("records");
    QTest::addColumn<quint32>("seed");
    // Hundreds of records fill, split and join many blocks of 64.
    QTest::newRow("non-zero, 40 records") << true << 40 << 1u;
    QTest::newRow("non-zero, 700 records") << true << 700 << 2u;
    QTest::newRow("odd-even, 700 records") << false << 700 << 3u;
}

void TstActiveEdgeList::randomChanges()
{
    QFETCH(bool, windingSums);
    QFETCH(int, records);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    ActiveEdgeList list;
    list.clear(windingSums);
    Reference ref;
    std::vector<int> outside;
    for (int r = records - 1; r >= 0; --r)
        outside.push_back(r);

    // Grows to all records, shrinks to a few and grows again, reordering
    // ranges on the way; the list is compared with the reference throughout.
    for (int round = 0; round < 3; ++round) {
        const bool growing = round != 1;
        int steps = 0;
        while (growing ? !outside.empty() : ref.order.size() > 3) {
            const int n = int(ref.order.size());
            const int choice = int(random.bounded(10));
            if (choice < 2 && n >= 2) {
                const int position = int(random.bounded(n - 1));
                const int length = 2 + int(random.bounded(std::min(n - position - 1, 150)));
                std::vector<int> range(ref.order.begin() + position, ref.order.begin() + position + length);
                std::shuffle(range.begin(), range.end(), random);
                std::copy(range.begin(), range.end(), ref.order.begin() + position);
                list.replaceRange(position, range.data(), length);
            } else if (growing) {
                const int record = outside.back();
                outside.pop_back();
                const int w = random.bounded(2) ? 1 : -1;
                const int position = int(random.bounded(n + 1));
                ref.insertAt(position, record, w);
                list.insertAt(position, record, w);
            } else {
                const int record = ref.order[size_t(random.bounded(n))];
                ref.erase(record);
                list.erase(record);
                outside.push_back(record);
            }
            // Full comparisons every few steps keep the test fast on 700 records.
            if (n < 100 || ++steps % 25 == 0) {
                const QString diff = difference(list, ref, windingSums);
                QVERIFY2(diff.isEmpty(), qPrintable(diff));
            }
        }
        const QString diff = difference(list, ref, windingSums);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
}

void TstActiveEdgeList::leadingPlaceAndNeighbourPlaces()
{
    // Records 0..299 in order, record r holding key r / 3 (keys 0 0 0 1 1 1
    // ...): the records with key <= k are the first 3 (k + 1).
    ActiveEdgeList list;
    list.clear(true);
    const int n = 300;
    for (int r = 0; r < n; ++r)
        list.insertAt(r, r, 1);
    for (int k : {-1, 0, 20, 21, 63, 64, 98, 99, 100}) {
        const int expected = std::clamp(3 * (k + 1), 0, n);
        const ActiveEdgeList::Place place = list.leadingPlace([k](int record) { return record / 3 <= k; });
        QCOMPARE(list.positionOf(place), expected);
    }

    // A record inserted at the place before (after) any record lands just
    // before (after) it, wherever that record sits in its block; windings
    // of 1 make every running sum the position plus one.
    const int added = n;
    for (int r = 0; r < n; ++r) {
        list.insert(list.placeBefore(r), added, 1);
        QCOMPARE(list.positionOf(added), r);
        QCOMPARE(list.successor(added), r);
        QCOMPARE(list.windingThrough(r), r + 2);
        list.erase(added);
        list.insert(list.placeAfter(r), added, 1);
        QCOMPARE(list.positionOf(added), r + 1);
        QCOMPARE(list.predecessor(added), r);
        QCOMPARE(list.windingThrough(added), r + 2);
        list.erase(added);
    }
    QCOMPARE(list.count(), n);
}

KORBO_TEST_GUILESS_MAIN(TstActiveEdgeList)
#include "tst_activeedgelist.moc"
