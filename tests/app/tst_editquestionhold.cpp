#include "app/EditQuestion.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMain.h"

#include <QHash>
#include <QStringList>

#include <memory>

// What a question asked in the middle of an edit holds, counted past its
// cap: a desk sends a round of values of many keys, then a command, round
// after round, while the question is open.
class TstEditQuestionHold : public QObject
{
    Q_OBJECT

private slots:
    // At the cap an older value of a key held again behind a command goes
    // (said once in the log); every command and the newest value of every
    // key run after the answer, in their order. Then more keys than the cap
    // send one value each: none goes.
    void pastTheCapTheNewestValueOfEveryKeyStays()
    {
        constexpr int Keys = 100;
        constexpr int Rounds = 60; // 6060 calls: past the cap
        const int cap = EditQuestion::MaxHeld;
        auto keyOf = [](int i) { return QStringLiteral("/v%1").arg(i); };
        QList<QPair<QString, int>> ran;
        auto call = [&ran](const QString &key, int value) { return [&ran, key, value] { ran.append({key, value}); }; };

        LogCapture log;
        {
            EditQuestion question(QStringLiteral("Split"));
            for (int round = 0; round < Rounds; ++round) {
                for (int i = 0; i < Keys; ++i)
                    EditQuestion::runWhenAnswered(keyOf(i), true, call(keyOf(i), round));
                EditQuestion::runWhenAnswered(QStringLiteral("/snapshot"), false, call(QStringLiteral("/snapshot"), round));
            }
            QVERIFY(EditQuestion::heldCount() <= cap);
        }
        log.stop();
        QTRY_COMPARE(EditQuestion::heldCount(), 0);
        QCOMPARE(log.lines().filter(QStringLiteral("a newer value of it waits for the question \"Split\"")).size(), 1);
        QVERIFY(log.lines().filter(QStringLiteral("too many commands wait")).isEmpty());

        QList<int> commands;
        QHash<QString, int> lastValue;
        QHash<QString, int> lastAt;
        int lastCommandAt = -1;
        for (int k = 0; k < ran.size(); ++k) {
            if (ran.at(k).first == QLatin1String("/snapshot")) {
                commands << ran.at(k).second;
                lastCommandAt = k;
            } else {
                lastValue[ran.at(k).first] = ran.at(k).second;
                lastAt[ran.at(k).first] = k;
            }
        }
        QList<int> allCommands;
        for (int round = 0; round < Rounds; ++round)
            allCommands << round;
        QCOMPARE(commands, allCommands);
        QCOMPARE(lastValue.size(), Keys);
        for (int i = 0; i < Keys; ++i) {
            QCOMPARE(lastValue.value(keyOf(i)), Rounds - 1);
            QVERIFY(lastAt.value(keyOf(i)) < lastCommandAt);
        }

        // Only newest values held: none goes past the cap.
        ran.clear();
        log.clear();
        log.start();
        {
            EditQuestion question(QStringLiteral("Split"));
            EditQuestion::runWhenAnswered(QStringLiteral("/snapshot"), false, call(QStringLiteral("/snapshot"), -1));
            for (int i = 0; i < cap + 10; ++i)
                EditQuestion::runWhenAnswered(keyOf(i), true, call(keyOf(i), 7));
            QCOMPARE(EditQuestion::heldCount(), cap + 11);
            // A command beyond the cap with nothing older to give way goes,
            // and says so.
            EditQuestion::runWhenAnswered(QStringLiteral("/snapshot"), false, call(QStringLiteral("/snapshot"), -2));
            QCOMPARE(EditQuestion::heldCount(), cap + 11);
        }
        log.stop();
        QTRY_COMPARE(ran.size(), cap + 11);
        QCOMPARE(ran.first(), qMakePair(QStringLiteral("/snapshot"), -1));
        for (int i = 0; i < cap + 10; ++i)
            QCOMPARE(ran.at(i + 1), qMakePair(keyOf(i), 7));
        QCOMPARE(log.lines()
                     .filter(QStringLiteral("/snapshot: dropped, too many commands wait for the question \"Split\""))
                     .size(),
                 1);
    }
};

KORBO_TEST_GUILESS_MAIN(TstEditQuestionHold)
#include "tst_editquestionhold.moc"
