#include "render/DisplayDestination.h"
#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "app/WorkContext.h"

#include <QScreen>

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
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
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
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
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
