// The one rule by which waiting desk work folds and is capped, on sequences
// written out by hand: a value takes the place of its key's waiting value
// when no command came between; a command never folds and no value folds
// across one; at the cap a superseded value goes first, then a new command
// is refused while a new value is taken.
#include "app/FoldingLine.h"
#include "tests/support/TestMain.h"

#include <QStringList>

namespace {

// One step of a sequence:
//   "a=1"    a value of key a that folds
//   "~a=1"   a value of key a that never folds (a MIDI or key-map value)
//   "a=1@p"  a value of key a naming the target p
//   "!x"     a command (of no key)
//   "|"      a command kept elsewhere came between
//   "<"      the oldest entry runs (leaves the line)
struct Item
{
    QString key;
    QString target;
    QString text;
};

QString run(const QStringList &steps, int cap, int *evicted = nullptr, int *refused = nullptr, int *notes = nullptr)
{
    FoldingLine<Item, QString> line;
    int gone = 0;
    int dropped = 0;
    int said = 0;
    for (const QString &step : steps) {
        if (step == QLatin1String("|")) {
            line.commandBetween();
            continue;
        }
        if (step == QLatin1String("<")) {
            line.takeFirst();
            continue;
        }
        Item item;
        item.text = step;
        FoldingLine<Item, QString>::Ask ask;
        if (!step.startsWith(QLatin1Char('!'))) {
            QString body = step;
            const bool folds = !body.startsWith(QLatin1Char('~'));
            if (!folds)
                body.remove(0, 1);
            item.key = body.section(QLatin1Char('='), 0, 0);
            item.target = body.section(QLatin1Char('@'), 1, 1);
            ask.key = &item.key;
            ask.value = true;
            ask.folds = folds;
        }
        const QString key = item.key;
        if (ask.key)
            ask.key = &key;
        const auto added = line.add(
            ask, std::move(item), [](const Item &older, const Item &newer) { return older.target == newer.target; },
            [](Item &older, Item &newer) { older.text = newer.text; }, [&line, cap] { return line.size() >= cap; },
            [&](const FoldingLine<Item, QString>::Node &) {
                ++gone;
                if (line.firstEvictionNote())
                    ++said;
            });
        if (added == FoldingLine<Item, QString>::Added::Dropped) {
            ++dropped;
            if (line.firstDropNote())
                ++said;
        }
    }
    QStringList out;
    for (const auto &node : line)
        out << node.entry.text;
    if (evicted)
        *evicted = gone;
    if (refused)
        *refused = dropped;
    if (notes)
        *notes = said;
    return out.join(QLatin1Char(' '));
}

} // namespace

class TstFoldingLine : public QObject
{
    Q_OBJECT

private slots:
    void theRule_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("cap");
        QTest::addColumn<QString>("left");
        const int none = 1000;
        QTest::newRow("a value takes its key's place") << "a=1 a=2" << none << "a=2";
        QTest::newRow("where the older stands, across other values") << "a=1 b=1 a=2" << none << "a=2 b=1";
        QTest::newRow("never across a command") << "a=1 !x a=2" << none << "a=1 !x a=2";
        QTest::newRow("a run begins again behind the command") << "a=1 !x a=2 a=3" << none << "a=1 !x a=3";
        QTest::newRow("a command kept elsewhere ends the run") << "a=1 | a=2" << none << "a=1 a=2";
        QTest::newRow("a value that never folds is taken by none") << "a=1 ~a=2 a=3" << none << "a=1 ~a=2 a=3";
        QTest::newRow("nor is it a command for other keys") << "a=1 ~b=5 a=2" << none << "a=2 ~b=5";
        QTest::newRow("another target of the key stays") << "a=1@p a=2@q a=3@q" << none << "a=1@p a=3@q";
        QTest::newRow("a value that ran is nobody's older value") << "a=1 < a=2" << none << "a=2";
        QTest::newRow("at the cap a superseded value goes first") << "a=1 !x a=2 b=1" << 3 << "!x a=2 b=1";
        QTest::newRow("also for a command") << "a=1 !x a=2 !y" << 3 << "!x a=2 !y";
        QTest::newRow("a new command is refused when none is superseded") << "!x !y !z" << 2 << "!x !y";
        QTest::newRow("a new value is taken all the same") << "!x !y a=1" << 2 << "!x !y a=1";
        QTest::newRow("a newest value is never the one to go") << "a=1 !x b=1 !y" << 3 << "a=1 !x b=1";
    }
    void theRule()
    {
        QFETCH(QString, steps);
        QFETCH(int, cap);
        QFETCH(QString, left);
        QCOMPARE(run(steps.split(QLatin1Char(' ')), cap), left);
    }

    // A flood past the cap is said once for what went and once for what was
    // refused, however much goes.
    void aFloodIsSaidOnce()
    {
        QStringList steps;
        for (int round = 0; round < 20; ++round)
            steps << QStringLiteral("a=%1").arg(round) << QStringLiteral("!x%1").arg(round);
        int evicted = 0;
        int refused = 0;
        int notes = 0;
        const QString left = run(steps, 10, &evicted, &refused, &notes);
        // The cap, and one newest value beyond it at most; the newest value
        // of the key is there.
        const QStringList entries = left.split(QLatin1Char(' '));
        QVERIFY2(entries.size() <= 11, qPrintable(left));
        QVERIFY2(entries.contains(QStringLiteral("a=19")), qPrintable(left));
        QVERIFY(evicted > 0);
        QVERIFY(refused > 0);
        QCOMPARE(notes, 2);
    }
};

KORBO_TEST_GUILESS_MAIN(TstFoldingLine)
#include "tst_foldingline.moc"
