// F9 in the real main window, with the program's keyboard control: it opens
// the network panel once and raises that same panel again, on a slave too.
#include "ui/MainWindow.h"

#include "app/StartupHooks.h"
#include "app/WorkContext.h"
#include "control/keys/KeysControlManager.h"
#include "network/NetworkSettingsForm.h"
#include "widgets/MyProxyStyle.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QPointer>

#include <memory>

namespace {

// The window's NDI and texture outputs take names that other test runs on
// the machine use too.
const ShareScope scope;

} // namespace

class TstNetworkPanelKey : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;

    // Keys go the way the window system delivers them: to the window first,
    // where the keyboard control sees them.
    static void pressF9(EditorWindow &w)
    {
        QTest::keyPress(w.window->windowHandle(), Qt::Key_F9);
        QTest::keyRelease(w.window->windowHandle(), Qt::Key_F9);
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        installApplicationStyle(0, false);
        KeysControlManager::installOn(qApp);
    }

    void f9OpensOnceAndRaises()
    {
        QPointer<QWidget> panel;
        {
            EditorWindow w;
            QVERIFY(w.start());
            QVERIFY(!w.context.networkSettingsWindow());
            pressF9(w);
            QTRY_VERIFY(w.context.networkSettingsWindow());
            panel = w.context.networkSettingsWindow();
            QVERIFY(qobject_cast<NetworkSettingsForm *>(panel));
            QVERIFY(panel->isVisible());
            QVERIFY(panel->isWindow());
            QCOMPARE(panel->windowTitle(), QStringLiteral("Network control"));

            // Closing only hides it; F9 shows the same panel again.
            panel->close();
            QVERIFY(!panel->isVisible());
            pressF9(w);
            QTRY_VERIFY(panel->isVisible());
            QCOMPARE(w.context.networkSettingsWindow(), panel.data());

            // A slave takes no editing keys, but F9 still opens the panel.
            StartupHooks &hooks = startupHooks();
            const auto previous = hooks.isNetworkSlave;
            hooks.isNetworkSlave = [] { return true; };
            panel->hide();
            pressF9(w);
            QTRY_VERIFY(panel->isVisible());
            QCOMPARE(w.context.networkSettingsWindow(), panel.data());
            hooks.isNetworkSlave = previous;
        }
        // The panel goes with the work context.
        QTRY_VERIFY(!panel);
    }
};

KORBO_TEST_GL_MAIN(TstNetworkPanelKey)
#include "tst_networkpanelkey.moc"
