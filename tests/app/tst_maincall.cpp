/*
 * Posts small functions through a WorkContext from the GUI thread, from inside another call and
 * from worker threads, and records when and where they run. Nothing runs until the test lets the
 * event loop turn, which the QTRY macros and processEvents() do. The functions write to local
 * variables of the test, so each case waits for them or destroys the context first.
 */
#include "app/WorkContext.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QThread>

#include <atomic>

// The GUI-thread call path: calls posted through the WorkContext run later, in
// the GUI thread, one at a time and in the order each thread posted them.
class TestMainCall : public QObject
{
    Q_OBJECT

private slots:
    void neverRunsInsideTheCaller();
    void callPostedFromACallRunsAfterIt();
    void eachThreadKeepsItsOrder();
    void pendingCallsDieWithTheContext();

private:
    TempXdg m_xdg; // the context reads settings: never the user's own
};

void TestMainCall::neverRunsInsideTheCaller()
{
    WorkContext ctx;
    QVector<int> order;
    for (int i = 0; i < 20; ++i)
        QVERIFY(ctx.callInMainThread([&order, i] { order.append(i); }));
    // The test itself is in the GUI thread, so a call run directly would already have filled the
    // list.
    QVERIFY(order.isEmpty());
    QTRY_COMPARE(order.size(), 20);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(order.at(i), i);
}

// If the inner call ran at once, the trace would read outer begin, inner, outer end and maxDepth
// would be 2.
void TestMainCall::callPostedFromACallRunsAfterIt()
{
    WorkContext ctx;
    int depth = 0;
    int maxDepth = 0;
    QStringList trace;
    QVERIFY(ctx.callInMainThread([&] {
        ++depth;
        trace << "outer begin";
        ctx.callInMainThread([&] {
            ++depth;
            maxDepth = qMax(maxDepth, depth);
            trace << "inner";
            --depth;
        });
        trace << "outer end";
        maxDepth = qMax(maxDepth, depth);
        --depth;
    }));
    QTRY_COMPARE(trace.size(), 3);
    QCOMPARE(trace, QStringList({"outer begin", "outer end", "inner"}));
    QCOMPARE(maxDepth, 1);
}

void TestMainCall::eachThreadKeepsItsOrder()
{
    WorkContext ctx;
    constexpr int perThread = 200;
    // Needs no lock, because only the GUI thread is expected to append; the atomic flag reports a
    // call that runs elsewhere.
    QVector<int> seen[2];
    std::atomic<bool> wrongThread {false};
    QThread *gui = QThread::currentThread();
    QList<QThread *> posters;
    for (int t = 0; t < 2; ++t) {
        posters << QThread::create([&, t] {
            for (int i = 0; i < perThread; ++i) {
                ctx.callInMainThread([&, t, i] {
                    if (QThread::currentThread() != gui)
                        wrongThread = true;
                    seen[t].append(i);
                });
            }
        });
    }
    for (QThread *p : qAsConst(posters))
        p->start();
    // The GUI thread is blocked here, so posting must not wait for the call to run, or the workers
    // could not finish.
    for (QThread *p : qAsConst(posters)) {
        QVERIFY(p->wait(10000));
        delete p;
    }
    QTRY_COMPARE(seen[0].size() + seen[1].size(), 2 * perThread);
    QVERIFY(!wrongThread);
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < perThread; ++i)
            QCOMPARE(seen[t].at(i), i);
    }
}

void TestMainCall::pendingCallsDieWithTheContext()
{
    bool ran = false;
    {
        WorkContext ctx;
        QVERIFY(ctx.callInMainThread([&ran] { ran = true; }));
    }
    // Delivers everything posted so far, the call too if it survived.
    QCoreApplication::processEvents();
    QVERIFY(!ran);
}

KORBO_TEST_GUI_MAIN(TestMainCall)
#include "tst_maincall.moc"
