#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "app/WorkContext.h"

#include <QScopeGuard>
#include <QScreen>

#include <atomic>

// The editor starts without showing the output window (no --opendisplay);
// the loop must still render: the sources take their frames in its frame
// hooks, so a loop that idles would leave every movie on the canvas frozen.
class HiddenHookCounter : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> calls{0};
public slots:
    void hit() { calls.fetch_add(1); }
};

class TstHiddenOutput : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    void neverShownWindowStillRenders()
    {
        auto *context = new WorkContext;
        context->setGuiSuspended(false);
        context->setGlReady(true);
        OutputProjectLink link;
        VSyncBasedClockController *controller = ensureClockController(context);
        controller->setProjectLink(&link);
        controller->createWindow(QGuiApplication::primaryScreen(), nullptr);
        QVERIFY(controller->window());
        QVERIFY(!controller->window()->isVisible());
        HiddenHookCounter counter;
        // Also when a check fails: the loop must not call into the counter
        // once it is gone.
        const auto cleanup = qScopeGuard([&] {
            controller->removeFrameHook(&counter, "hit()");
            destroyClockController();
            delete context;
        });
        QVERIFY(controller->addFrameHook(&counter, "hit()"));

        for (int i = 0; i < 3; ++i) {
            controller->requestFrame();
            QTRY_VERIFY_WITH_TIMEOUT(counter.calls.load() > i, 10000);
        }
        // The hooks run at the start of a frame; it counts once presented.
        QTRY_VERIFY_WITH_TIMEOUT(controller->renderedFrames() >= 3, 10000);
        QVERIFY(!controller->window()->isVisible());
    }
};

KORBO_TEST_GL_MAIN(TstHiddenOutput)
#include "tst_hiddenoutput.moc"
