// The rest after a long canvas pass: on a clock the test sets, a pass of a
// given length is followed by a rest of the same length, the repaints asked
// for meanwhile come as one at its end, and a short pass or a held mouse
// button never rests.
#include "editor/CanvasPassRest.h"

#include "tests/support/ProgressWait.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QWidget>
#include <QtTest/QtTest>

#include <memory>

class TstCanvasPassRest : public QObject
{
    Q_OBJECT

    qint64 m_nowMs = 10000;
    int m_repaints = 0;

    std::unique_ptr<CanvasPassRest> makeRest()
    {
        auto rest = std::make_unique<CanvasPassRest>([this] { ++m_repaints; }, nullptr);
        rest->setClock([this] { return m_nowMs; });
        m_repaints = 0;
        return rest;
    }

    // A pass of passMs, ended now.
    void pass(CanvasPassRest &rest, qint64 passMs)
    {
        m_nowMs += 1000;
        rest.passBegins();
        m_nowMs += passMs;
        rest.passEnds();
    }

private slots:
    // How long after a pass (of passMs) a repaint is asked for, and whether
    // it is drawn at once.
    void aRepaintRightAfterAPass_data()
    {
        QTest::addColumn<qint64>("passMs");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<bool>("now");
        QTest::newRow("short pass") << qint64(CanvasPassRest::SlowPassMs - 1) << qint64(0) << true;
        QTest::newRow("long pass, at its end") << qint64(300) << qint64(0) << false;
        QTest::newRow("long pass, in its rest") << qint64(300) << qint64(299) << false;
        QTest::newRow("long pass, its rest over") << qint64(300) << qint64(300) << true;
        QTest::newRow("slow pass at the bound") << qint64(CanvasPassRest::SlowPassMs) << qint64(0) << false;
    }

    void aRepaintRightAfterAPass()
    {
        QFETCH(qint64, passMs);
        QFETCH(qint64, afterMs);
        QFETCH(bool, now);
        auto rest = makeRest();
        pass(*rest, passMs);
        m_nowMs += afterMs;
        QCOMPARE(rest->repaintNow(), now);
        QCOMPARE(rest->resting(), !now);
    }

    // The rest is as long as the time from the repaint asked to the end of
    // its pass (the window's repaint and the wait for the output's frame
    // included), never longer than MaxRestMs.
    void theRestCountsFromTheRepaintAsked_data()
    {
        QTest::addColumn<qint64>("waitMs");
        QTest::addColumn<qint64>("passMs");
        QTest::addColumn<qint64>("restMs");
        QTest::newRow("short wait, short pass") << qint64(20) << qint64(30) << qint64(0);
        QTest::newRow("long wait, short pass") << qint64(200) << qint64(30) << qint64(230);
        QTest::newRow("longer than the most") << qint64(900) << qint64(400) << CanvasPassRest::MaxRestMs;
    }

    void theRestCountsFromTheRepaintAsked()
    {
        QFETCH(qint64, waitMs);
        QFETCH(qint64, passMs);
        QFETCH(qint64, restMs);
        auto rest = makeRest();
        QVERIFY(rest->repaintNow());
        m_nowMs += waitMs;
        rest->passBegins();
        m_nowMs += passMs;
        rest->passEnds();
        if (restMs == 0) {
            QVERIFY(rest->repaintNow());
            return;
        }
        m_nowMs += restMs - 1;
        QVERIFY(!rest->repaintNow());
        // Asked again once the rest is over (the timer's own repaint aside).
        QVERIFY(ProgressWait::waitFor([&] { return !rest->resting(); }, 5000));
        m_nowMs += 1;
        QVERIFY(rest->repaintNow());
    }

    // Every repaint asked for during the rest is the one pass at its end.
    void theRepaintsOfARestComeAsOne()
    {
        auto rest = makeRest();
        pass(*rest, 150);
        m_nowMs += 100;
        for (int i = 0; i < 5; ++i)
            QVERIFY(!rest->repaintNow());
        QCOMPARE(m_repaints, 0);
        QVERIFY(ProgressWait::waitFor([&] { return !rest->resting(); }));
        QCOMPARE(m_repaints, 1);
        // That pass, short and right after, rests nothing before the next.
        rest->passBegins();
        m_nowMs += 20;
        rest->passEnds();
        QVERIFY(rest->repaintNow());
        QCOMPARE(m_repaints, 1);
    }

    // The hand's drag is drawn as it goes, however long the passes.
    void aHeldButtonNeverRests()
    {
        QWidget widget;
        widget.resize(100, 100);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        auto rest = makeRest();
        pass(*rest, 400);
        QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QCOMPARE(QGuiApplication::mouseButtons(), Qt::MouseButtons(Qt::LeftButton));
        QVERIFY(rest->repaintNow());
        QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
        QVERIFY(!rest->repaintNow());
    }
};

KORBO_TEST_GUI_MAIN(TstCanvasPassRest)
#include "tst_canvaspassrest.moc"
