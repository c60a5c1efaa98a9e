#include "render/DisplayDestination.h"
#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/XDesktop.h"

#include "app/WorkContext.h"

#include <QScreen>
#include <QThread>

namespace {

class TestLink : public OutputProjectLink
{
public:
    QSize target{1920, 1080};
    bool network = false;
    QSize targetSize() const override { return target; }
    bool networkEnabled() const override { return network; }
    QString networkName() const override { return QStringLiteral("Node1"); }
};

} // namespace

class TstOutputWindow : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    WorkContext *m_context = nullptr;
    TestLink m_link;
    VSyncBasedClockController *m_controller = nullptr;
    ScreenWindow2 *m_window = nullptr;

    // Lets GL be ready and waits for n frames while this thread takes no
    // events: the update a frame queues stays queued.
    bool framesWithoutEvents(quint64 n)
    {
        m_context->setGlReady(true);
        const quint64 before = m_controller->renderedFrames();
        return ProgressWait::waitWithoutEvents(
            [&] {
                if (m_controller->renderedFrames() >= before + n)
                    return true;
                m_controller->requestFrame();
                return false;
            },
            20000, 5);
    }

    // Waits until the loop has rendered a frame after every position update
    // asked for so far and the update it queued has run, and the window
    // system has answered what it asked for (a round trip through the
    // display: the window's geometry is the server's again).
    bool positionUpdateApplied()
    {
        const quint64 before = m_controller->renderedFrames();
        m_controller->requestFrame();
        const bool rendered = ProgressWait::waitFor(
            [&] {
                if (m_controller->renderedFrames() >= before + 2)
                    return true;
                m_controller->requestFrame();
                return false;
            },
            20000);
        if (!rendered)
            return false;
        QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
        XDesktop desk;
        return desk.isOpen() && ProgressWait::waitFor([&] {
            for (const XDesktop::Window &w : desk.windowsOf(QCoreApplication::applicationPid())) {
                if (w.id == m_window->winId())
                    return w.geometry == m_window->geometry();
            }
            return false;
        }, 10000);
    }

private slots:
    void initTestCase()
    {
        m_context = new WorkContext;
        m_context->setGuiSuspended(false);
        m_context->setGlReady(true);
        m_controller = ensureClockController(m_context);
        m_controller->setProjectLink(&m_link);
        m_controller->createWindow(QGuiApplication::primaryScreen(), nullptr);
        m_window = m_controller->window();
        QVERIFY(m_window);
        // The loop re-creates the native window once as it starts; the
        // tests begin after that.
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isParked(), 20000);
    }

    void cleanupTestCase()
    {
        destroyClockController();
        delete m_context;
    }

    void createdHidden()
    {
        QCOMPARE(m_window->objectName(), QString("ScreenWindow"));
        QCOMPARE(m_window->title(), QString("Double-click to turn a full screen mode"));
        QCOMPARE(m_window->size(), QSize(640, 480));
        QVERIFY(!m_window->isVisible());
        QCOMPARE(int(m_window->flags()), 0x48203001);
    }

    void flags_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("onTop");
        QTest::addColumn<int>("flags");
        QTest::newRow("normal") << false << false << 0x48203001;
        QTest::newRow("normal, always on top") << false << true << 0x48243001;
        QTest::newRow("full screen") << true << false << 0x42240800;
        QTest::newRow("full screen, always on top") << true << true << 0x42240800;
    }
    void flags()
    {
        QFETCH(bool, fullScreen);
        QFETCH(bool, onTop);
        QFETCH(int, flags);
        QCOMPARE(int(ScreenWindow2::screenFlags(fullScreen, onTop)), flags);
    }

    void captionTexts()
    {
        QCOMPARE(ScreenWindow2::captionText({1920, 1080}, {1280, 720}, false, "Node1"),
                 QString("[1920x1080] -> [1280x720]"));
        QCOMPARE(ScreenWindow2::captionText({1920, 1080}, {1280, 720}, true, "Node1"),
                 QString("Node1 [1920x1080] -> [1280x720]"));
        // The window keeps its caption in step with its size and the network.
        // The position update that showing asks for is applied first: the
        // checks are about the caption, not about a resize made meanwhile
        // (placementRightAfterShowStays).
        m_window->show();
        QVERIFY(ProgressWait::waitForWindowExposed(m_window));
        QVERIFY(positionUpdateApplied());
        m_window->resize(1280, 720);
        QTRY_COMPARE(m_window->caption(), QString("[1920x1080] -> [1280x720]"));
        m_link.network = true;
        emit m_link.networkNameChanged();
        QTRY_COMPARE(m_window->caption(), QString("Node1 [1920x1080] -> [1280x720]"));
        m_link.network = false;
        m_window->resize(640, 480);
        m_window->hide();
    }

    void msaaChoice_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<bool>("msaa");
        QTest::newRow("auto, 1600x900") << 0 << QSize(1600, 900) << true;
        QTest::newRow("auto, 1908x1080") << 0 << QSize(1908, 1080) << true;
        QTest::newRow("auto, 1909x1080") << 0 << QSize(1909, 1080) << false;
        QTest::newRow("auto, 1920x1200") << 0 << QSize(1920, 1200) << false;
        QTest::newRow("auto, portrait 1080x1908") << 0 << QSize(1080, 1908) << true;
        QTest::newRow("on") << 1 << QSize(3840, 2160) << true;
        QTest::newRow("off") << 2 << QSize(640, 480) << false;
    }
    void msaaChoice()
    {
        QFETCH(int, setting);
        QFETCH(QSize, target);
        QFETCH(bool, msaa);
        QCOMPARE(ScreenWindow2::msaaFor(setting, target), msaa);
    }

    void dispRecordBytes()
    {
        const QByteArray bytes = QByteArray::fromHex("0000000a"  // left 10
                                                     "00000014"  // top 20
                                                     "00000289"  // right 649
                                                     "000001f3"  // bottom 499
                                                     "01");      // full screen
        const DisplayDestination::State state{QRect(10, 20, 640, 480), true};
        QCOMPARE(DisplayDestination::encodeState(state), bytes);
        const auto back = DisplayDestination::decodeState(bytes);
        QVERIFY(back.has_value());
        QCOMPARE(back->geometry, state.geometry);
        QCOMPARE(back->fullScreen, true);
        QVERIFY(!DisplayDestination::decodeState(bytes.left(16)).has_value());
        QVERIFY(!DisplayDestination::decodeState(QByteArray()).has_value());
    }

    void closeInNormalModeHidesAndReportsOnce()
    {
        DisplayDestination display(m_context);
        QSignalSpy deactivated(&display, &AreaDestination::deactivated);
        display.activate();
        QVERIFY(display.isActive());
        QVERIFY(ProgressWait::waitForWindowExposed(m_window));
        // Re-creating the native window is not a close.
        m_window->recreateWindow();
        QCOMPARE(deactivated.count(), 0);
        QVERIFY(m_window->isVisible());
        m_window->close();
        QVERIFY(!m_window->isVisible());
        QCOMPARE(deactivated.count(), 1);
        display.deactivate();
        QCOMPARE(deactivated.count(), 1);
    }

    void closeInFullScreenIsIgnored()
    {
        DisplayDestination display(m_context);
        QSignalSpy deactivated(&display, &AreaDestination::deactivated);
        display.activate();
        m_window->showOnScreen(99); // out of range: the first screen
        QCOMPARE(m_window->fullScreenGeometry(),
                 m_window->screen()->virtualSiblings().first()->geometry());
        QCOMPARE(int(m_window->flags()), 0x42240800);
        m_window->close();
        QVERIFY(m_window->isVisible());
        QCOMPARE(deactivated.count(), 0);
        display.deactivate();
        m_window->setFullScreenMode(false);
        m_window->setScreenFlags();
    }

    // The operator drags the shown window away before its first frame comes
    // (a slow machine): the position and size update the show asked for
    // leaves that placement alone. An update asked for after the drag still
    // applies, and full screen still takes its screen.
    void placementByTheWindowSystemBeforeTheFirstFrameStays()
    {
        XDesktop desk;
        QVERIFY(desk.isOpen());
        // Until the GL set-up is complete the window renders nothing and
        // keeps its update pending: its first frame comes after that. The
        // loop is parked once so that no frame is half-way, and updates that
        // earlier frames queued are run before the test's own.
        auto holdFrames = [&] {
            m_context->setGlReady(false);
            m_controller->pause();
            QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
            m_controller->resume();
        };
        auto frame = [&] {
            m_context->setGlReady(true);
            // The second frame from here began after the set-up completed.
            const quint64 before = m_controller->renderedFrames();
            for (quint64 n = 1; n <= 2; ++n) {
                m_controller->requestFrame();
                QTRY_VERIFY_WITH_TIMEOUT(m_controller->renderedFrames() >= before + n, 20000);
            }
            // The frame queued its update to this thread: run it now.
            QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
        };
        auto placeByWindowSystem = [&](const QRect &geometry) {
            XDesktop::Window native;
            native.id = m_window->winId();
            desk.place(native, geometry);
            QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), geometry, 10000);
        };

        // Hidden at 40, 30 and re-created there, as at the loop's start.
        holdFrames();
        m_window->setGeometry(QRect(40, 30, 640, 480));
        m_window->recreateWindow();
        DisplayDestination display(m_context);
        display.activate();
        QVERIFY(ProgressWait::waitForWindowExposed(m_window));
        const QRect placed(700, 200, 800, 600);
        placeByWindowSystem(placed);
        frame();
        QCOMPARE(m_window->geometry(), placed);
        bool onScreen = false;
        for (const XDesktop::Window &w : desk.windowsOf(QCoreApplication::applicationPid()))
            onScreen |= w.id == m_window->winId() && w.geometry == placed;
        QVERIFY(onScreen);

        // A saved geometry given after the drag: its size, at the
        // remembered position.
        holdFrames();
        m_window->setPendingGeometry(QRect(10, 10, 1024, 768));
        frame();
        QCOMPARE(m_window->geometry(), QRect(40, 30, 1024, 768));

        // Full screen on the first screen, dragged before its frame.
        holdFrames();
        m_window->showOnScreen(0);
        placeByWindowSystem(QRect(300, 300, 640, 480));
        frame();
        QCOMPARE(m_window->geometry(), m_window->screen()->virtualSiblings().first()->geometry());

        display.deactivate();
        m_window->setFullScreenMode(false);
        m_window->setScreenFlags();
    }

    // The window is placed right after it appears, before the position
    // update of its first frame runs: by the operator through the window
    // system (whose report comes with its move and resize events), and by a
    // resize asked of the window (its geometry at once, its resize event
    // only after the update). Either placement stays.
    void placementRightAfterShowStays()
    {
        XDesktop desk;
        QVERIFY(desk.isOpen());
        // No frame until the window is shown and placed (see
        // placementByTheWindowSystemBeforeTheFirstFrameStays).
        m_context->setGlReady(false);
        m_controller->pause();
        QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
        m_controller->resume();
        m_window->setGeometry(QRect(40, 30, 640, 480));
        DisplayDestination display(m_context);
        display.activate();
        QVERIFY(ProgressWait::waitForWindowExposed(m_window));
        const QRect placed(600, 150, 1000, 700);
        XDesktop::Window native;
        native.id = m_window->winId();
        desk.place(native, placed);
        // The first frame queues its update while this thread takes no
        // events; then one pass of the event loop reads the window system's
        // report and runs the update.
        QVERIFY(framesWithoutEvents(2));
        QCoreApplication::processEvents();
        QTRY_COMPARE_WITH_TIMEOUT(m_window->geometry(), placed, 10000);
        // Whatever the program asked of the window system meanwhile has
        // arrived: the server has the window where the operator put it.
        QVERIFY(positionUpdateApplied());
        bool onScreen = false;
        for (const XDesktop::Window &w : desk.windowsOf(QCoreApplication::applicationPid()))
            onScreen |= w.id == m_window->winId() && w.geometry == placed;
        QVERIFY(onScreen);
        QCOMPARE(m_window->geometry(), placed);
        display.deactivate();

        // The same when the window's geometry changed before the update
        // runs and its resize event comes after it: a resize asked of the
        // shown window is the window system's at once, its event later.
        m_context->setGlReady(false);
        m_controller->pause();
        QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
        m_controller->resume();
        display.activate();
        QVERIFY(ProgressWait::waitForWindowExposed(m_window));
        m_window->resize(1280, 720);
        const QRect resized = m_window->geometry();
        QCOMPARE(resized.size(), QSize(1280, 720));
        // The frame's update runs before any event of the window system.
        QVERIFY(framesWithoutEvents(2));
        QCoreApplication::sendPostedEvents(m_window, QEvent::MetaCall);
        QCOMPARE(m_window->geometry(), resized);
        QVERIFY(positionUpdateApplied());
        QCOMPARE(m_window->geometry(), resized);
        display.deactivate();
    }

    void stateSurvivesDeactivationAndProjectReload()
    {
        DisplayDestination display(m_context);
        display.activate();
        m_window->setFullScreenMode(true);
        display.saveState();
        const auto saved = DisplayDestination::decodeState(m_link.propertyData("DISP"));
        QVERIFY(saved.has_value());
        QVERIFY(saved->fullScreen);
        display.deactivate();
        QVERIFY(!m_window->isVisible());
        QVERIFY(!display.isActive());

        // A later load of that project restores the state, also through the
        // next activation.
        m_window->setFullScreenMode(false);
        DisplayDestination reloaded(m_context);
        reloaded.loadState();
        QVERIFY(m_window->isFullScreenMode());
        QCOMPARE(int(m_window->flags()), 0x42240800);
        reloaded.activate();
        QVERIFY(m_window->isFullScreenMode());
        reloaded.deactivate();

        // A damaged record changes nothing.
        m_link.setPropertyData("DISP", QByteArray("\x00\x01", 2));
        m_window->setFullScreenMode(false);
        reloaded.loadState();
        QVERIFY(!m_window->isFullScreenMode());
    }
};

KORBO_TEST_GL_MAIN(TstOutputWindow)
#include "tst_outputwindow.moc"
