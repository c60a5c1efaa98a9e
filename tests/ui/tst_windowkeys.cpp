// Keys and the manual in the real main window, with the program's keyboard
// control and log installed: a nudge burst of held arrows ends when the
// canvas stops receiving keys, key presses leave no debug lines in the log
// outside debug mode, Help > Open user manual and F1 say when the manual is
// not installed, and a letter typed into an open menu chooses its entry.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/Logging.h"
#include "app/WorkContext.h"
#include "control/keys/KeysControlManager.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/Project.h"
#include "ui/MainWindowForm.h"
#include "widgets/MyProxyStyle.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <memory>

namespace {

// The window's NDI and texture outputs take names that other test runs on
// the machine use too.
const ShareScope scope;

// Catches what the window hands to the desktop's viewers.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

QString manualPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Documentation/Korbo manual (English).pdf");
}

// The main window started and painted once.
struct FocusedWindow
{
    bool start()
    {
        return w.start() && ProgressWait::waitFor([this] { return !canvas()->firstPaintPending(); }, 30000);
    }
    // Activates the window and gives the canvas's drawing child the focus, as
    // a click into it does. Other test programs on the same X server may take
    // the activation back at any moment.
    bool focusCanvas()
    {
        w.window->activateWindow();
        if (!ProgressWait::waitForWindowActive(w.window, 5000))
            return false;
        canvas()->glCanvas()->setFocus(Qt::MouseFocusReason);
        return ProgressWait::waitFor([this] { return canvas()->glCanvas()->hasFocus(); }, 5000);
    }
    Canvas *canvas() { return w.window->canvas(); }
    // Keys go the way the window system delivers them: to the window first
    // (where the keyboard control sees them), then to the focus widget.
    void press(int key) { QTest::keyPress(w.window->windowHandle(), Qt::Key(key)); }
    void release(int key) { QTest::keyRelease(w.window->windowHandle(), Qt::Key(key)); }
    bool paint()
    {
        QSignalSpy painted(canvas(), &Canvas::endPaint);
        canvas()->glCanvas()->update();
        return ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 30000);
    }

    EditorWindow w;
};

QString readLog()
{
    Logging::instance()->flushLogs();
    QFile file(Logging::instance()->logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TstWindowKeys : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        // As the program starts: its style (tab bars take the focus when
        // clicked), its keyboard control and its log.
        installApplicationStyle(0, false);
        KeysControlManager::installOn(qApp);
        setLogFileName(QStringLiteral("korbo2_log.txt"));
    }

    // An arrow is pressed on the canvas and released elsewhere: the burst ends
    // when the canvas loses its keys. The nudge is committed, and the point
    // cache, frozen while arrows are held, follows the view again: after a
    // zoom its marks and hit areas are at the new pixels.
    void arrowBurstEndsWhenTheCanvasLosesItsKeys_data()
    {
        QTest::addColumn<bool>("hideCanvas");
        QTest::newRow("focus to the tab bar") << false;
        QTest::newRow("canvas page hidden") << true;
    }

    void arrowBurstEndsWhenTheCanvasLosesItsKeys()
    {
        QFETCH(bool, hideCanvas);
        FocusedWindow f;
        QVERIFY(f.start());
        Canvas *canvas = f.canvas();
        MapPrimitive *slice = f.w.project()->currentPrimitive();
        QVERIFY(slice);
        QVERIFY(f.paint());
        const int corner = canvas->cache().currentPoint.point;
        QVERIFY(canvas->cache().currentPoint.entry >= 0);
        auto shownCorner = [&] {
            return (f.w.project()->inputMode() ? slice->inputPolygon() : slice->outputPolygon()).value(corner);
        };
        // The press counts when the canvas had the keys: a test program that
        // took the activation meanwhile ended the burst already, as it should.
        QPointF nudged;
        int arrow = 0;
        bool pressed = false;
        for (int attempt = 0; attempt < 5 && !pressed; ++attempt) {
            if (!f.focusCanvas())
                continue;
            const QPointF start = shownCorner();
            // One pixel towards the middle (the frame clamps points outside
            // it), at the view scale of the press.
            arrow = start.x() < 0.5 ? Qt::Key_Right : Qt::Key_Left;
            nudged = start + QPointF((arrow == Qt::Key_Right ? 1.0 : -1.0) / canvas->viewScale().x(), 0);
            f.press(Qt::Key_X);
            f.press(arrow);
            pressed = canvas->lockX() && canvas->nudgeOffset() != QPointF(0, 0) && canvas->glCanvas()->hasFocus();
            if (!pressed) {
                f.release(arrow);
                f.release(Qt::Key_X);
            }
        }
        QVERIFY(pressed);

        QTabBar *tabBar = f.w.window->findChild<QTabWidget *>()->tabBar();
        if (hideCanvas) {
            f.w.ui().stackedWidget->setCurrentIndex(0);
            QVERIFY(!canvas->isVisible());
        } else {
            QTest::mouseClick(tabBar, Qt::LeftButton, Qt::NoModifier, tabBar->tabRect(0).center());
            QTRY_COMPARE(f.w.window->focusWidget(), tabBar);
        }
        f.release(arrow);
        f.release(Qt::Key_X);

        QCOMPARE(canvas->nudgeOffset(), QPointF(0, 0));
        QVERIFY(!canvas->lockX());

        if (hideCanvas)
            f.w.ui().stackedWidget->setCurrentIndex(1);
        f.w.ui().actionZoom_In->trigger();
        QVERIFY(f.paint());
        QVERIFY(!canvas->isCacheInvalid());
        const CanvasPrimitive *entry = canvas->cache().at(canvas->entryIndexOfId(slice->id()));
        QVERIFY(entry);
        // The nudge stayed, and the cache holds it as the slice's own point.
        QVERIFY(QLineF(shownCorner(), nudged).length() < 1e-9);
        QVERIFY(QLineF(entry->points[corner].pos, nudged).length() < 1e-9);
        for (int i = 0; i < entry->cornerCount; ++i) {
            QCOMPARE(entry->points[i].pendingOffset, QPointF(0, 0));
            const QPointF expected = canvas->mapToView(entry->points[i].pos);
            QVERIFY2(QLineF(entry->viewCorners[i], expected).length() < 1e-6,
                     qPrintable(QStringLiteral("corner %1 marked at %2,%3, shown at %4,%5")
                                    .arg(i)
                                    .arg(entry->viewCorners[i].x())
                                    .arg(entry->viewCorners[i].y())
                                    .arg(expected.x())
                                    .arg(expected.y())));
        }
    }

    // A letter typed into an open menu chooses the entry with that mnemonic:
    // neither the one-letter shortcuts (L locks) nor the key map (G shows the
    // grid) take it while the menu is open, and both act again once it closed.
    void openMenuTakesItsLetters_data()
    {
        QTest::addColumn<bool>("fromMenuBar");
        QTest::newRow("popped up") << false;
        QTest::newRow("menu bar") << true;
    }

    void openMenuTakesItsLetters()
    {
        QFETCH(bool, fromMenuBar);
        QStringList asked;
        const FileDialogExecHook previous = setFileDialogExecHook([&asked](QFileDialog &dialog) {
            asked << dialog.windowTitle();
            return int(QDialog::Rejected);
        });
        struct Restore
        {
            FileDialogExecHook hook;
            ~Restore() { setFileDialogExecHook(hook); }
        } restore{previous};

        FocusedWindow f;
        QVERIFY(f.start());
        QVERIFY(f.focusCanvas());
        MapPrimitive *slice = f.w.project()->currentPrimitive();
        QVERIFY(slice);
        QVERIFY(!slice->isLocked());
        const bool grid = f.w.project()->option(Project::ShowGrid);
        QMenu *menu = f.w.ui().menuProject;

        auto open = [&] {
            if (fromMenuBar) {
                QMenuBar *bar = f.w.ui().menuBar;
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                                  bar->actionGeometry(menu->menuAction()).center());
            } else {
                menu->popup(f.w.window->mapToGlobal(QPoint(100, 100)));
            }
            return ProgressWait::waitFor([menu] { return QApplication::activePopupWidget() == menu; }, 5000);
        };
        // The window system sends the keys to the open popup.
        auto typeIntoPopup = [](Qt::Key key) {
            QWidget *popup = QApplication::activePopupWidget();
            if (popup)
                QTest::keyClick(popup, key);
            return popup != nullptr;
        };

        QVERIFY(open());
        QVERIFY(typeIntoPopup(Qt::Key_G));
        QCOMPARE(f.w.project()->option(Project::ShowGrid), grid);
        QVERIFY(typeIntoPopup(Qt::Key_L));
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QTRY_COMPARE(asked.size(), 1);
        QVERIFY(!slice->isLocked());
        QCOMPARE(f.w.project()->currentPrimitive(), slice);

        // Closed: the keys are the window's again.
        QVERIFY(f.focusCanvas());
        f.press(Qt::Key_L);
        f.release(Qt::Key_L);
        QVERIFY(slice->isLocked());
        f.press(Qt::Key_G);
        f.release(Qt::Key_G);
        QCOMPARE(f.w.project()->option(Project::ShowGrid), !grid);
        QCOMPARE(asked.size(), 1);
    }

    // Help > Open user manual and F1 tell the user in the status bar when the
    // manual is not installed; an installed one goes to the system's viewer.
    void manualNotInstalledIsReported()
    {
        QVERIFY2(!QFile::exists(manualPath()), qPrintable(manualPath()));
        UrlCatcher urls;
        FocusedWindow f;
        QVERIFY(f.start());
        f.focusCanvas(); // F1 acts whichever widget has the focus
        QStatusBar *status = f.w.ui().statusBar;
        const QString missing = QStringLiteral("The user manual is not installed (%1 is missing).")
                                    .arg(QDir::toNativeSeparators(manualPath()));

        f.w.ui().actionHelp->trigger();
        QCOMPARE(status->currentMessage(), missing);
        status->clearMessage();
        f.press(Qt::Key_F1);
        f.release(Qt::Key_F1);
        QCOMPARE(status->currentMessage(), missing);
        QVERIFY(urls.urls.isEmpty());

        status->clearMessage();
        struct Installed
        {
            Installed()
            {
                QDir().mkpath(QFileInfo(manualPath()).absolutePath());
                QFile file(manualPath());
                ok = file.open(QIODevice::WriteOnly) && file.write("%PDF-1.4\n") > 0;
            }
            ~Installed() { QDir(QFileInfo(manualPath()).absolutePath()).removeRecursively(); }
            bool ok = false;
        } installed;
        QVERIFY(installed.ok);
        f.w.ui().actionHelp->trigger();
        QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(manualPath())});
        QCOMPARE(status->currentMessage(), QString());
    }

    // Key presses write no keyboard-control or MIDI debug lines in normal
    // mode; in debug mode they appear as debug lines ("       D").
    // (Last: debug mode stays on once set.)
    void keyPressesLeaveNoDebugLinesOutsideDebugMode()
    {
        const QStringList debugTexts{QStringLiteral("processKeys:"), QStringLiteral("Window name:"),
                                     QStringLiteral("ShortcutOverride:"), QStringLiteral("Midi message:")};
        FocusedWindow f;
        QVERIFY(f.start());
        f.focusCanvas(); // the keyboard control sees the keys wherever they go
        const int before = readLog().size();
        // An arrow, a key assigned in the canvas scope, a letter and a
        // function key no assignment takes.
        for (int key : {int(Qt::Key_Left), int(Qt::Key_1), int(Qt::Key_Q), int(Qt::Key_F6)}) {
            f.press(key);
            f.release(key);
        }
        QString written = readLog().mid(before);
        for (const QString &text : debugTexts)
            QVERIFY2(!written.contains(text), qPrintable(text + QStringLiteral(" in\n") + written));

        Logging::instance()->setDebugMode();
        const int debugStart = readLog().size();
        f.press(Qt::Key_Q);
        f.release(Qt::Key_Q);
        written = readLog().mid(debugStart);
        QVERIFY2(written.contains(QStringLiteral("       D: processKeys:")), qPrintable(written));
        QVERIFY2(written.contains(QStringLiteral("       D: Window name:")), qPrintable(written));
    }
};

KORBO_TEST_GL_MAIN(TstWindowKeys)
#include "tst_windowkeys.moc"
