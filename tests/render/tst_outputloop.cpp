#include "render/AreaDestination.h"
#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClock.h"
#include "render/VSyncBasedClockController.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QScreen>

#include <atomic>
#include <memory>
#include <thread>
#include <cstring>
#include <new>

namespace {

class TestLink : public OutputProjectLink
{
public:
    std::atomic<bool> loading{false};
    std::atomic<bool> live{false};
    bool isLoading() const override { return loading.load(); }
    bool liveMode() const override { return live.load(); }
};

// Counts the frames it is asked for and reads the centre pixel of the output
// window's framebuffer (on the render thread, with the context current).
class ProbeDestination : public AreaDestination
{
public:
    ProbeDestination(WorkContext *context, ScreenWindow2 *window)
        : AreaDestination(Agent, context)
        , m_window(window)
    {
    }
    void renderFrame() override
    {
        QOpenGLFramebufferObject *fbo = m_window->outputFramebuffer();
        if (fbo) {
            fbo->bind();
            unsigned char rgba[4] = {0, 0, 0, 0};
            QOpenGLContext::currentContext()->functions()->glReadPixels(
                fbo->width() / 2, fbo->height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            fbo->release();
            lastRed.store(rgba[0]);
            if (rgba[0] == 255 && rgba[1] == 255 && rgba[2] == 255)
                whiteFrames.fetch_add(1);
        }
        frames.fetch_add(1);
    }
    std::atomic<int> frames{0};
    std::atomic<int> whiteFrames{0};
    std::atomic<int> lastRed{-1};

private:
    ScreenWindow2 *m_window;
};

} // namespace

class HookCounter : public QObject
{
    Q_OBJECT
public:
    explicit HookCounter(std::atomic<int> *calls) : m_calls(calls) {}
    QThread *thread = nullptr;
public slots:
    void hit()
    {
        thread = QThread::currentThread();
        m_calls->fetch_add(1);
    }
private:
    std::atomic<int> *m_calls;
};

class TstOutputLoop : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    WorkContext *m_context = nullptr;
    TestLink m_link;
    VSyncBasedClockController *m_controller = nullptr;
    ProbeDestination *m_probe = nullptr;
    std::atomic<int> m_ticks{0};
    std::atomic<int> m_idlePasses{0}; // ticks of passes that rendered no frame
    quint64 m_framesAtLastTick = 0;   // loop thread

    // Waits until the loop has served every request made so far: a pass that
    // renders finishes its frame before it ticks, so once a pass that began
    // after this call ticks without a new frame, nothing asked for before is
    // left. Counting quiet time instead cannot tell an idle loop from a slow
    // frame.
    bool settle()
    {
        if (!ProgressWait::waitFor([this] { return m_controller->renderedFrames() >= 1; }, 20000)) {
            qWarning("settle: the loop rendered no frame in 20 s");
            return false;
        }
        const int idle = m_idlePasses.load();
        if (!ProgressWait::waitFor([&] { return m_idlePasses.load() >= idle + 2; }, 20000)) {
            qWarning("settle: no pass of the loop went without a frame in 20 s");
            return false;
        }
        return true;
    }

    // Asks for a frame on every tick, as a busy editor does: the loop then
    // never waits, for as long as the answer lives (on every way out of a
    // test function). Null when the loop did not make five busy frames in
    // 10 s. The slot runs in the loop's thread and may still be running when
    // the connection goes, so the flag it reads is shared with it.
    class BusyTicks
    {
    public:
        BusyTicks(VSyncBasedClockController *controller)
            : m_busy(std::make_shared<std::atomic<bool>>(true))
        {
            std::shared_ptr<std::atomic<bool>> busy = m_busy;
            m_connection = connect(
                controller, &VSyncBasedClockController::syncTick, controller,
                [controller, busy] {
                    if (busy->load())
                        controller->requestFrame();
                },
                Qt::DirectConnection);
        }
        ~BusyTicks()
        {
            m_busy->store(false);
            disconnect(m_connection);
        }

    private:
        std::shared_ptr<std::atomic<bool>> m_busy;
        QMetaObject::Connection m_connection;
    };
    std::unique_ptr<BusyTicks> keepBusy()
    {
        auto busy = std::make_unique<BusyTicks>(m_controller);
        const quint64 frames = m_controller->renderedFrames();
        m_controller->requestFrame();
        if (!ProgressWait::waitFor([&] { return m_controller->renderedFrames() >= frames + 5; }, 10000)) {
            qWarning("keepBusy: the loop did not make five frames in 10 s");
            return {};
        }
        return busy;
    }

private slots:
    void initTestCase()
    {
        m_context = new WorkContext;
        m_context->setGuiSuspended(false);
        m_context->setGlReady(true);
        m_controller = ensureClockController(m_context);
        QCOMPARE(VSyncBasedClockController::instance(), m_controller);
        m_controller->setProjectLink(&m_link);
        m_controller->createWindow(QGuiApplication::primaryScreen(), nullptr);
        QVERIFY(m_controller->window());
        QVERIFY(m_controller->isRunning());
        QCOMPARE(m_controller->objectName(), QString("ClckCtrl"));
        m_probe = new ProbeDestination(m_context, m_controller->window());
        {
            QMutexLocker lock(m_context->renderLock());
            m_context->outputDestinations().append(m_probe);
        }
        connect(m_controller, &VSyncBasedClockController::syncTick, this,
                [this] {
                    m_ticks.fetch_add(1);
                    const quint64 frames = m_controller->renderedFrames();
                    if (frames == m_framesAtLastTick)
                        m_idlePasses.fetch_add(1);
                    m_framesAtLastTick = frames;
                },
                Qt::DirectConnection);
        m_controller->window()->show();
        QVERIFY(ProgressWait::waitForWindowExposed(m_controller->window()));
        QVERIFY(settle());
    }

    void cleanupTestCase()
    {
        destroyClockController();
        QVERIFY(!VSyncBasedClockController::instance());
        delete m_probe;
        delete m_context;
    }

    void idleLoopTicksAtTheFrameRate()
    {
        QVERIFY(settle());
        const quint64 frames = m_controller->renderedFrames();
        QElapsedTimer window;
        window.start();
        m_ticks.store(0);
        // A second at least, and five ticks however late a starved machine
        // wakes the loop.
        QVERIFY(ProgressWait::waitFor([&] { return m_ticks.load() >= 5 && window.elapsed() >= 1000; }, 10000));
        const int ticks = m_ticks.load();
        const qint64 ms = window.elapsed();
        // One tick per bounded idle wait of 16 ms: about 60 a second over
        // the time it had, never more (a loop that spins ticks thousands of
        // times).
        QVERIFY2(ticks <= ms * 12 / (10 * 16) + 2, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(ms)));
        QCOMPARE(m_controller->renderedFrames(), frames);
    }

    void oneRenderPerRequest()
    {
        QVERIFY(settle());
        for (int i = 0; i < 3; ++i) {
            const quint64 frames = m_controller->renderedFrames();
            const int probed = m_probe->frames.load();
            m_controller->requestFrame();
            QTRY_COMPARE(m_controller->renderedFrames(), frames + 1);
            QTest::qWait(100);
            QCOMPARE(m_controller->renderedFrames(), frames + 1);
            QCOMPARE(m_probe->frames.load(), probed + 1);
        }
        // Requests that arrive before the loop gets to them make one frame.
        const quint64 frames = m_controller->renderedFrames();
        m_controller->pause();
        m_controller->requestFrame();
        m_controller->requestFrame();
        m_controller->resume();
        QTRY_COMPARE(m_controller->renderedFrames(), frames + 1);
        QTest::qWait(100);
        QCOMPARE(m_controller->renderedFrames(), frames + 1);
    }

    void nothingWhileSuspendedOrLoading_data()
    {
        QTest::addColumn<bool>("suspend");
        QTest::newRow("GUI suspended") << true;
        QTest::newRow("project loading") << false;
    }
    void nothingWhileSuspendedOrLoading()
    {
        QFETCH(bool, suspend);
        QVERIFY(settle());
        if (suspend)
            m_context->setGuiSuspended(true);
        else
            m_link.loading.store(true);
        // The pass under way may still tick once, however long it takes:
        // parking the loop waits for it, and every pass after it looks at
        // the state first. (A quiet while cannot tell a pass held up by a
        // busy machine from a loop that has stopped.)
        m_controller->pause();
        QVERIFY(m_controller->isParked());
        m_controller->resume();
        const quint64 frames = m_controller->renderedFrames();
        m_ticks.store(0);
        m_controller->requestFrame();
        QTest::qWait(300);
        QCOMPARE(m_ticks.load(), 0);
        QCOMPARE(m_controller->renderedFrames(), frames);
        m_context->setGuiSuspended(false);
        m_link.loading.store(false);
        // The request made meanwhile is served once the loop may render.
        QTRY_COMPARE(m_controller->renderedFrames(), frames + 1);
        QTRY_VERIFY(m_ticks.load() > 0);
    }

    void requestWhileParkedIsServedAfterResume()
    {
        QVERIFY(settle());
        m_controller->pause();
        QVERIFY(m_controller->isParked());
        const quint64 frames = m_controller->renderedFrames();
        m_ticks.store(0);
        m_controller->requestFrame();
        QTest::qWait(200);
        QCOMPARE(m_controller->renderedFrames(), frames);
        QCOMPARE(m_ticks.load(), 0);
        m_controller->resume();
        QTRY_COMPARE(m_controller->renderedFrames(), frames + 1);
        QVERIFY(!m_controller->isParked());
    }

    void flashTurnsOneFrameWhite_data()
    {
        QTest::addColumn<int>("msaaSetting");
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("expectedWhite");
        QTest::newRow("multisampled") << 0 << false << 1;
        QTest::newRow("single-sampled") << 2 << false << 1;
        QTest::newRow("live mode: none") << 0 << true << 0;
    }
    void flashTurnsOneFrameWhite()
    {
        QFETCH(int, msaaSetting);
        QFETCH(bool, live);
        QFETCH(int, expectedWhite);
        SettingsStore::instance()->setValue("MSAA", msaaSetting);
        m_controller->window()->resolutionChanged();
        QCOMPARE(m_controller->window()->usesMsaa(), msaaSetting == 0);
        m_link.live.store(live);
        m_controller->requestFrame();
        QVERIFY(settle());
        QCOMPARE(m_probe->lastRed.load(), 0); // the empty project is black
        const int white = m_probe->whiteFrames.load();
        const quint64 frames = m_controller->renderedFrames();
        m_controller->window()->flash();
        QTRY_VERIFY(m_controller->renderedFrames() >= frames + 1);
        m_controller->requestFrame();
        QTRY_VERIFY(m_controller->renderedFrames() >= frames + 2);
        QVERIFY(settle());
        QCOMPARE(m_probe->whiteFrames.load(), white + expectedWhite);
        QCOMPARE(m_probe->lastRed.load(), 0);
        QVERIFY(!m_controller->window()->isFlashPending());
        m_link.live.store(false);
    }

    // A clock may outlive the controller that made it: destroying it then
    // must not reach into the gone controller (whose memory is scribbled
    // over here, so that any such access fails).
    void clockOutlivesItsController()
    {
        alignas(VSyncBasedClockController) unsigned char storage[sizeof(VSyncBasedClockController)];
        auto *controller = new (storage) VSyncBasedClockController(m_context);
        VSyncBasedClock *early = controller->createClock();
        VSyncBasedClock *late = controller->createClock();
        QCOMPARE(controller->clockCount(), 2);
        delete early;
        QCOMPARE(controller->clockCount(), 1);
        controller->~VSyncBasedClockController();
        std::memset(storage, 0xA5, sizeof storage);
        delete late;
    }

    void refreshRateSetsTheThreshold()
    {
        const double rate = m_controller->window()->screen()->refreshRate();
        const double expected = rate > 0 ? rate : 60.0;
        QCOMPARE(m_controller->refreshRate(), expected);
        QVERIFY(m_controller->waitThresholdMs() >= 1);
        // A change to the same rate emits nothing.
        QSignalSpy spy(m_controller, &VSyncBasedClockController::outputRefreshRateChanged);
        m_controller->screenChanged();
        QCOMPARE(spy.count(), 0);
        QTRY_VERIFY(!m_controller->isParked()); // resumed
    }

    void frameHooksRunInTheFrame()
    {
        QVERIFY(settle());
        std::atomic<int> calls{0};
        HookCounter counter(&calls);
        QVERIFY(!m_controller->addFrameHook(&counter, "noSuchMethod()"));
        QVERIFY(m_controller->addFrameHook(&counter, "hit ( )")); // normalised
        const quint64 frames = m_controller->renderedFrames();
        m_controller->requestFrame();
        QTRY_COMPARE(m_controller->renderedFrames(), frames + 1);
        QCOMPARE(calls.load(), 1);
        QCOMPARE(counter.thread, static_cast<QThread *>(m_controller));
        m_controller->removeFrameHook(&counter, "hit()");
        m_controller->requestFrame();
        QTRY_COMPARE(m_controller->renderedFrames(), frames + 2);
        QCOMPARE(calls.load(), 1);
    }

    // pause() and resume() are made here from a helper thread standing in
    // for the GUI thread, so that a call that never returns fails the test
    // instead of hanging it.
    void pauseAndResumeNeverWaitForABusyLoop()
    {
        QVERIFY(settle());
        std::unique_ptr<BusyTicks> again = keepBusy();
        QVERIFY(again);

        std::atomic<int> step{0};
        std::atomic<int> framesWhilePaused{0};
        std::thread gui([&] {
            // A resume with no pause in force, as the program's start makes.
            m_controller->resume();
            step.store(1);
            for (int i = 0; i < 5; ++i) {
                m_controller->pause();
                m_controller->resume();
                // Paused again before the loop has left its park, then given
                // the time to get going: the second pause must hold it.
                m_controller->pause();
                const quint64 paused = m_controller->renderedFrames();
                QThread::msleep(50);
                framesWhilePaused.fetch_add(int(m_controller->renderedFrames() - paused));
                m_controller->resume();
                step.store(2 + i);
            }
            step.store(-1);
        });
        const bool done = ProgressWait::waitFor([&] { return step.load() == -1; }, 20000);
        const int stuckAt = step.load();
        if (!done)
            m_controller->stopLoop(); // lets the stuck call go
        gui.join();
        again.reset();
        QVERIFY2(done, qPrintable(QString("pause/resume did not return in 20 s (step %1)").arg(stuckAt)));
        QCOMPARE(framesWhilePaused.load(), 0);
        QVERIFY(!m_controller->isParked() || ProgressWait::waitFor([this] { return !m_controller->isParked(); }, 10000));
    }

    // Between frames the loop keeps its context current on the output
    // window; closing the window destroys the native window. The loop must
    // not draw into, or keep hold of, a native window that is gone: no error
    // from the window system, and frames go on once the window is shown.
    void busyLoopOutlivesItsWindowClosedAndShown()
    {
        QVERIFY(settle());
        std::unique_ptr<BusyTicks> again = keepBusy();
        QVERIFY(again);
        static std::atomic<int> windowSystemErrors;
        static QtMessageHandler previous;
        windowSystemErrors.store(0);
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context,
                                             const QString &text) {
            if (text.contains(QLatin1String("XCB error")) || text.contains(QLatin1String("GLX")))
                windowSystemErrors.fetch_add(1);
            previous(type, context, text);
        });
        ScreenWindow2 *window = m_controller->window();
        bool framesResumed = true;
        for (int i = 0; i < 5 && framesResumed; ++i) {
            window->close();
            QVERIFY(!window->handle());
            QTest::qWait(30);
            window->show();
            QVERIFY(ProgressWait::waitForWindowExposed(window));
            const quint64 shown = m_controller->renderedFrames();
            framesResumed = ProgressWait::waitFor([&] { return m_controller->renderedFrames() >= shown + 3; }, 10000);
        }
        QTest::qWait(100); // errors come back from the server a little later
        qInstallMessageHandler(previous);
        again.reset();
        QVERIFY2(framesResumed, "no frames after the window was shown again");
        QCOMPARE(windowSystemErrors.load(), 0);
        QVERIFY(settle());
        QCOMPARE(m_probe->lastRed.load(), 0); // the empty project, drawn again
    }

    // Last: it stops the loop. A frame asked for on every tick, as a busy
    // editor does, keeps the loop from ever waiting; the window must still
    // get to re-create its surface and the loop must still stop.
    void busyLoopStillYieldsToTheWindowAndStops()
    {
        QVERIFY(settle());
        std::unique_ptr<BusyTicks> again = keepBusy();
        QVERIFY(again);
        m_controller->window()->recreateWindow();
        const quint64 recreated = m_controller->renderedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->renderedFrames() >= recreated + 5, 10000);
        m_controller->stopLoop();
        QVERIFY(!m_controller->isRunning());
        again.reset();
    }
};

KORBO_TEST_GL_MAIN(TstOutputLoop)
#include "tst_outputloop.moc"
