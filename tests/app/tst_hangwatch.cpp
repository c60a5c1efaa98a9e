#include "app/HangDetector.h"
#include "app/HangWatchThread.h"
#include "platform/StackTrace.h"
#include "platform/ThreadId.h"
#include "tests/support/TestMain.h"

#include <QThread>

#include <atomic>

class TstHangWatch : public QObject
{
    Q_OBJECT
private slots:
    void detectorCountsUnchangedPolls()
    {
        HangDetector zero;
        for (int i = 0; i < 100; ++i)
            QVERIFY(!zero.poll(0)); // no heartbeat yet never counts

        HangDetector frozen;
        QVERIFY(!frozen.poll(7)); // first sight of the value
        for (int i = 1; i <= 12; ++i)
            QVERIFY2(!frozen.poll(7), qPrintable(QString::number(i)));
        QVERIFY(frozen.poll(7)); // the 13th unchanged poll
        frozen.restart();
        for (int i = 1; i <= 12; ++i)
            QVERIFY(!frozen.poll(7));
        QVERIFY(frozen.poll(7)); // a lasting hang is reported again

        HangDetector moving;
        moving.poll(1);
        for (int i = 1; i <= 11; ++i)
            moving.poll(1);
        QVERIFY(!moving.poll(2)); // a tick on the 12th poll resets
        for (int i = 1; i <= 12; ++i)
            QVERIFY(!moving.poll(2));
        QVERIFY(moving.poll(2));
    }

    void stackOfAnotherThread()
    {
        std::atomic<std::uint32_t> tid{0};
        std::atomic<bool> stop{false};
        QThread *worker = QThread::create([&] {
            tid = PlatformThread::currentThreadId();
            while (!stop)
                QThread::msleep(5);
        });
        worker->start();
        QTRY_VERIFY(tid.load() != 0);
        QVERIFY(StackTrace::processThreadIds().contains(tid.load()));
        QVERIFY(StackTrace::processThreadIds().contains(StackTrace::mainThreadId()));
        const QStringList trace = StackTrace::ofThread(tid.load());
        QVERIFY(!trace.isEmpty());
        QVERIFY(trace.join('\n').contains("libQt5Core") || trace.size() > 2);
        stop = true;
        worker->wait();
        delete worker;
        QVERIFY(!StackTrace::currentThread().isEmpty());
    }

    // A fast-polling watchdog on a frozen heartbeat reports, asks, and on
    // "yes" ends the process with code 2 (here: a recorded call).
    void watchdogReportsFrozenHeartbeat()
    {
        std::atomic<std::uint64_t> heartbeat{0};
        std::atomic<int> asked{0};
        std::atomic<int> exitCode{-1};
        HangWatchThread::setAskAbortHook([&](const QString &title, const QString &text) {
            asked++;
            return title == HangWatchThread::askTitle && text.endsWith("Abort application?");
        });
        QTest::ignoreMessage(QtWarningMsg, "Application is hang!!!");
        {
            HangWatchThread watch(&heartbeat, 5);
            watch.setTerminate([&](int code) { exitCode = code; });
            QTest::qWait(150);
            QCOMPARE(watch.reports(), 0); // heartbeat 0: never a hang
            heartbeat = 42;
            QTRY_VERIFY(watch.reports() >= 1);
            QTRY_VERIFY(exitCode.load() == 2);
            QVERIFY(asked.load() >= 1);
            QVERIFY(!watch.otherThreadIds().contains(PlatformThread::currentThreadId()));
            heartbeat = 43; // keep ticking so no second report is due
        }
        HangWatchThread::setAskAbortHook(nullptr);
    }

    // Destroying the watchdog while its question is still open (longer than
    // the destructor's first wait) waits for the answer instead of tearing
    // down a running thread, which would abort the process.
    void destroyedWhileAsking()
    {
        std::atomic<std::uint64_t> heartbeat{7};
        std::atomic<bool> inQuestion{false};
        std::atomic<bool> answered{false};
        HangWatchThread::setAskAbortHook([&](const QString &, const QString &) {
            inQuestion = true;
            QThread::msleep(3500);
            answered = true;
            return false;
        });
        QTest::ignoreMessage(QtWarningMsg, "Application is hang!!!");
        QTest::ignoreMessage(QtWarningMsg, "Hang watch thread did not stop in time");
        {
            HangWatchThread watch(&heartbeat, 5);
            QTRY_VERIFY_WITH_TIMEOUT(inQuestion.load(), 10000);
        }
        QVERIFY(answered.load());
        HangWatchThread::setAskAbortHook(nullptr);
    }
};

KORBO_TEST_GUILESS_MAIN(TstHangWatch)
#include "tst_hangwatch.moc"
