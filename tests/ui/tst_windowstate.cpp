// The main window's look and memory in-process under Xvfb: the colour scheme
// from the menu and from the settings, the state written to the settings,
// the help labels following the scheme, and tool tips shown as quick tips.
#include "widgets/HelpLabel.h"
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/StartParameters.h"
#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "render/VSyncBasedClockController.h"
#include "ui/MainWindowForm.h"
#include "widgets/IconStylizer.h"
#include "widgets/MyProxyStyle.h"
#include "widgets/UiStyle.h"

#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QUdpSocket>

#include <memory>


namespace {

using Window = EditorWindow;

// Decodes the map straight from the settings store rather than from a window's context, so a test
// can tell what was really written from what is only held in memory.
QMap<QString, QString> storedParameters()
{
    return StartParameters::read(SettingsStore::instance()->value(QStringLiteral("parameters")).toByteArray());
}

// The position in the list is the scheme number, which is why {false, false, false, true, false}
// in a test means that scheme 3 is checked.
QList<QAction *> schemeActions(Ui::MainWindow &ui)
{
    return {ui.actionStyle0, ui.actionStyle1, ui.actionStyle2, ui.actionStyle3, ui.actionStyle4};
}

QList<bool> checkedStates(Ui::MainWindow &ui)
{
    QList<bool> states;
    for (QAction *a : schemeActions(ui))
        states << a->isChecked();
    return states;
}

} // namespace

// The colour scheme and the settings store are shared by the whole process, so tests here first
// apply a scheme other than the one they expect. The expected colours then have to come from the
// code under test and not from what was active before.
class TstWindowState : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;

private slots:
    void initTestCase()
    {
        // Has to exist before the application is set up and before the settings store is first
        // used; cleanupTestCase() releases it last, after the message box helper.
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        installApplicationStyle(0, false);
        m_boxes = std::make_unique<MessageBoxAnswerer>();
    }
    // Qt Test runs this before every test function and again before every data row, so each one
    // begins without stored parameters, geometry, window state or panel flag.
    void init()
    {
        auto store = SettingsStore::instance();
        for (const char *key : {"parameters", "geometry", "windowState", "controlPanelHide"})
            store->remove(QString::fromLatin1(key));
        // Binding to port 0 lets the system pick a free UDP port, whose number goes into the
        // settings. The probe is destroyed when init() returns, so the port is released again
        // before the test body builds its window.
        QUdpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHost), quint16(0));
        store->setValue(QStringLiteral("OSCINPUTPORT"), probe.localPort());
    }
    void cleanupTestCase()
    {
        m_boxes.reset();
        m_xdg.reset();
    }

    void firstStartChecksOriginalAndStoresIt()
    {
        // Leaves scheme 2 active, so the window itself has to switch to scheme 0 when no
        // parameters are stored.
        applyColorScheme(2);
        Window w;
        QCOMPARE(checkedStates(w.ui()), (QList<bool>{true, false, false, false, false}));
        QCOMPARE(UiColors::color(UiColor::Control).name(), QStringLiteral("#223a54"));
        QCOMPARE(w.context.startParameters().value(QStringLiteral("STYLE")), QStringLiteral("0"));
        // Stored at once, with the panel shown.
        QCOMPARE(storedParameters().value(QStringLiteral("STYLE")), QStringLiteral("0"));
        // A missing key also reads as false, so the check on the next line would pass with nothing
        // written if this one were left out.
        QVERIFY(SettingsStore::instance()->contains(QStringLiteral("controlPanelHide")));
        QVERIFY(!SettingsStore::instance()->value(QStringLiteral("controlPanelHide")).toBool());
        QVERIFY(w.window->controlPanelVisible());
        QCOMPARE(w.window->backgroundRole(), QPalette::Window);
    }

    void storedSchemeIsApplied_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QList<bool>>("checked");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("autoload");
        const QByteArray brown = StartParameters::write({{"STYLE", "4"}, {"AUTOLOAD", "/tmp/a.k2v"}});
        QTest::newRow("brown") << brown << QList<bool>{false, false, false, false, true} << "#33261b" << "4"
                               << "/tmp/a.k2v";
        // Scheme 7 does not exist: the colours of the scheme before stay
        // (B/W here), no entry is checked and "7" is kept.
        QTest::newRow("unknown") << StartParameters::write({{"STYLE", "7"}})
                                 << QList<bool>{false, false, false, false, false} << "#3c3c3c" << "7" << "";
        // Not a stream of the map: an empty map, then the default scheme.
        QTest::newRow("broken") << QByteArray("\xff\xff\xff\xff\x00", 5)
                                << QList<bool>{true, false, false, false, false} << "#223a54" << "0" << "";
    }
    void storedSchemeIsApplied()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QList<bool>, checked);
        QFETCH(QString, control);
        QFETCH(QString, style);
        QFETCH(QString, autoload);
        // The "unknown" row relies on this: its #3c3c3c is the Control colour of scheme 3, left in
        // place because scheme 7 changes nothing.
        applyColorScheme(3);
        // Has to be written before the window is built, since the window picks up its scheme while
        // starting.
        SettingsStore::instance()->setValue(QStringLiteral("parameters"), stored);
        Window w;
        QCOMPARE(checkedStates(w.ui()), checked);
        QCOMPARE(UiColors::color(UiColor::Control).name(), control);
        // Checks the map in memory and the stored one alike. A key that is absent reads as an
        // empty string, which is what the rows without AUTOLOAD expect.
        for (const QMap<QString, QString> &map : {w.context.startParameters(), storedParameters()}) {
            QCOMPARE(map.value(QStringLiteral("STYLE")), style);
            QCOMPARE(map.value(QStringLiteral("AUTOLOAD")), autoload);
        }
    }

    void menuSchemeIsAppliedAndKept()
    {
        Window w;
        IconStylizer *tabIcon = IconStylizer::get(QStringLiteral(":/img/input_icon.png"), 1);
        const QImage before = tabIcon->normalPixmap.toImage();
        // Looks for a fully opaque pixel, because a partly transparent edge pixel need not give
        // the exact text colour. The same point is sampled again after the scheme change.
        QPoint shape;
        for (int y = 0; y < before.height() && shape.isNull(); ++y)
            for (int x = 0; x < before.width(); ++x)
                if (qAlpha(before.pixel(x, y)) == 255) {
                    shape = QPoint(x, y);
                    break;
                }
        QVERIFY(!shape.isNull());
        QCOMPARE(QColor(before.pixel(shape)).name(), QStringLiteral("#b4b4b4"));

        // Hiding the panel and then picking a scheme stores both at once.
        w.ui().actionShow_Tools_panel->trigger();
        // isHidden() reports an explicit hide, whereas isVisible() would also be false just
        // because the window is not on screen.
        QVERIFY(w.ui().frameControls->isHidden());
        w.ui().actionStyle3->trigger();
        QCOMPARE(checkedStates(w.ui()), (QList<bool>{false, false, false, true, false}));
        QCOMPARE(UiColors::color(UiColor::UIText).name(), QStringLiteral("#e6e6e6"));
        QCOMPARE(storedParameters().value(QStringLiteral("STYLE")), QStringLiteral("3"));
        QVERIFY(SettingsStore::instance()->value(QStringLiteral("controlPanelHide")).toBool());
        // Icons already handed out take the new text colour.
        QCOMPARE(QColor(tabIcon->normalPixmap.toImage().pixel(shape)).name(), QStringLiteral("#e6e6e6"));

        w.ui().actionStyle1->trigger();
        QCOMPARE(checkedStates(w.ui()), (QList<bool>{false, true, false, false, false}));
        QCOMPARE(storedParameters().value(QStringLiteral("STYLE")), QStringLiteral("1"));
        // The helper object lives on to the end of the test, so its pointer is cleared rather than
        // left dangling.
        delete w.window;
        w.window = nullptr;

        // The next window reads the flag and the scheme back.
        applyColorScheme(0);
        // Scheme 0 is active at this point, so the checked entry and #333b43 can only follow from
        // the stored "1".
        Window again;
        QVERIFY(!again.window->controlPanelVisible());
        QVERIFY(again.ui().frameControls->isHidden());
        QCOMPARE(checkedStates(again.ui()), (QList<bool>{false, true, false, false, false}));
        QCOMPARE(UiColors::color(UiColor::Control).name(), QStringLiteral("#333b43"));
    }

    void geometryIsStoredAndRestored()
    {
        QByteArray geometry;
        {
            Window w;
            w.window->setGeometry(120, 90, 1000, 700);
            w.window->show();
            QVERIFY(ProgressWait::waitForWindowExposed(w.window));
            // Picking a scheme is what triggers the saving. The values are read while the window
            // still exists, so they do not depend on it being closed.
            w.ui().actionStyle0->trigger();
            geometry = SettingsStore::instance()->value(QStringLiteral("geometry")).toByteArray();
            QVERIFY(!geometry.isEmpty());
            QVERIFY(!SettingsStore::instance()->value(QStringLiteral("windowState")).toByteArray().isEmpty());
        }
        Window w;
        // Only the size is compared, as the window system may place the window elsewhere.
        QCOMPARE(w.window->size(), QSize(1000, 700));
    }

    void helpLabelFollowsTheScheme()
    {
        // The expected text colour can be worked out from scheme 0's text colour #b4b4b4 and its
        // dark #111d2a: for red, (180 + 17) / 2 = 98.5, cut to 98, which is hex 62 in #62686f.
        applyColorScheme(0);
        HelpLabel label(QStringLiteral("CANVAS"));
        QCOMPARE(label.height(), 12);
        QCOMPARE(label.font().pixelSize(), 10);
        // ControlDark and Midlight (UIText half way to ControlDark) of scheme 0.
        QCOMPARE(label.text(), QStringLiteral("<span style='background-color:#111d2a;color:#62686f'>&nbsp;CANVAS"
                                              "&nbsp;</span>"));
        // The label is not touched after this call, so its text has to be rebuilt by the scheme
        // change alone.
        applyColorScheme(4);
        // Scheme 4's ControlDark and Midlight, whatever Qt's HSV rounding
        // made of them.
        const QString band = QStringLiteral("<span style='background-color:%1;color:%2'>&nbsp;")
                                 .arg(UiColors::color(UiColor::DarkControl).name(),
                                      QApplication::palette().color(QPalette::Midlight).name());
        // Makes sure the two schemes really give different markup; otherwise a label that never
        // updates would pass the next check.
        QVERIFY(band != QStringLiteral("<span style='background-color:#111d2a;color:#62686f'>&nbsp;"));
        QCOMPARE(label.text(), band + QStringLiteral("CANVAS&nbsp;</span>"));
        // An empty text keeps the coloured band with its two hard spaces, and helpText() gives
        // back the plain text, not the markup.
        label.setHelpText(QString());
        QCOMPARE(label.text(), band + QStringLiteral("&nbsp;</span>"));
        QCOMPARE(label.helpText(), QString());
        applyColorScheme(0);
    }

    void toolTipsBecomeQuickTips()
    {
        Window w;
        // Created before show() so that it appears together with the window; as a child it is also
        // deleted with it.
        auto *tipped = new QPushButton(QStringLiteral("Tipped"), w.window);
        tipped->setToolTip(QStringLiteral("Opens the output settings"));
        w.window->show();
        QVERIFY(ProgressWait::waitForWindowExposed(w.window));
        // Sending the event directly avoids moving the pointer and waiting for the hover delay. It
        // needs the position both in the button's and in screen coordinates.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), tipped->mapToGlobal(QPoint(2, 2)));
        QVERIFY(QApplication::sendEvent(tipped, &help));
        QVERIFY(w.window->quickTipLabel()->text().contains(QStringLiteral("Opens the output settings")));
        // Runs the event loop for a moment, so a tool tip window that opens late is still caught
        // below.
        QTest::qWait(100);
        // Qt's tool tip window is a private class, so it can only be recognised by its class name.
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(!(top->inherits("QTipLabel") && top->isVisible()));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
KORBO_TEST_GUI_MAIN(TstWindowState)
#include "tst_windowstate.moc"
