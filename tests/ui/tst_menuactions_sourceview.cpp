// The Source, Destination, Settings, View and Help menus, the status-bar
// buttons and the key handler of the real main window under Xvfb, with the
// program's keyboard control: every entry is there with its text and keys,
// is wired, and choosing it (from the menu, and by its keys as the window
// system delivers them) changes what it is for, or says in the status bar
// why it cannot. No row passes by doing nothing.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/StartParameters.h"
#include "app/StartupHooks.h"
#include "app/WorkContext.h"
#include "control/keys/KeysControlManager.h"
#include "editor/Canvas.h"
#include "editor/CanvasPointCache.h"
#include "editor/GLCanvas.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "network/NetworkSettingsForm.h"
#include "render/DisplayDestination.h"
#include "render/NDIDestination.h"
#include "render/SpoutDestination.h"
#include "render/VSyncBasedClockController.h"
#include "render/ScreenWindow2.h"
#include "services/AboutWindow.h"
#include "services/BugReportForm.h"
#include "sources/FFmpegDeviceSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"
#include "ui/SourceMenuLists.h"
#include "ui/OutputSettingsDialog.h"
#include "ui/controlpanel/OperateSystemForm.h"
#include "widgets/ButtonWidget.h"
#include "widgets/MyProxyStyle.h"
#include "widgets/OpenLinkForm.h"
#include "widgets/PerfSettingsForm.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QOpenGLTexture>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// The window's NDI and texture outputs take names that other test runs on
// the machine use too.
const ShareScope scope;

// Catches what the window hands to the desktop's browser and viewers.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // QDesktopServices keeps one handler for each scheme for the whole process and calls it by
    // slot name, so "open" has to stay a slot with that spelling. While this object lives, opening
    // an http, https or file address ends up in urls instead of starting another program.
    UrlCatcher()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        // Hands the three schemes back to the desktop's default handling. The list has to match
        // the one in the constructor.
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // Addresses in the order they were opened. snapshot() counts them to notice an unwanted
    // opening, and the web page effects clear the list before they choose their entry.
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Whether anything listens to a signal: QObject::receivers is protected, a
// using-declaration makes it reachable as a member of QObject.
struct SignalPeek : QObject
{
    using QObject::receivers;
};
// Takes the signal in the form the SIGNAL() macro makes, as QObject::receivers compares that
// string. A count above zero tells that something is connected, not that it does the right thing;
// the effects check that.
int receiversOf(const QObject *object, const char *signal)
{
    // The using-declaration names the member of QObject itself, so the pointer has the type of a
    // QObject member and can be applied to any object. No cast to SignalPeek is needed.
    return (object->*(&SignalPeek::receivers))(signal);
}

// PortableText gives the same spelling on every platform and in every language, so the tables can
// hold plain strings such as "Shift+F5". An action without a shortcut gives an empty string, which
// the tables write as "".
QString keysOf(const QAction *action)
{
    return action->shortcut().toString(QKeySequence::PortableText);
}

// The palette's window colour of a colour scheme: its control colour made
// darker by 200. Schemes 1 and 2 derive the control colour from scheme 0's
// in HSL.
QColor schemeWindowColour(int scheme)
{
    // The base stays the control colour of scheme 0 and of any number outside 1 to 4, through the
    // default branch below.
    const QColor base(QStringLiteral("#223a54"));
    QColor control;
    switch (scheme) {
    case 1:
        // Keeps hue and lightness and takes a third of the saturation. The conversion to RGB comes
        // before the darkening, so the rounding to RGB happens first; the test compares colour
        // names, where a difference of one step in a channel would already show.
        control = QColor::fromHslF(base.hslHueF(), base.hslSaturationF() / 3, base.lightnessF()).toRgb();
        break;
    case 2:
        control = QColor::fromHslF(base.hslHueF(), base.hslSaturationF() * 0.5, base.lightnessF() * 0.5).toRgb();
        break;
    case 3:
        control = QColor(60, 60, 60);
        break;
    case 4:
        control = QColor(QStringLiteral("#33261b"));
        break;
    default:
        control = base;
    }
    // A factor of 200 halves the brightness (the HSV value). Scheme 3, for example, goes from 60,
    // 60, 60 to 30, 30, 30, which is the name "#1e1e1e".
    return control.darker(200);
}

// One way of choosing an entry: from the menu, by its keys, or through the
// key handler.
using Choose = std::function<void()>;
// What choosing an entry must change; fails the running test otherwise.
using Effect = std::function<void(const Choose &)>;

} // namespace

// Tables name an effect, m_effects holds the code for it, and the test hands that code a Choose to
// call. The effect sets its own starting state, chooses, and checks the result, so one effect
// serves the menu, the shortcut, the status-bar button and the key handler alike. One window
// serves the whole run and state carries over from row to row, so an effect must not count on what
// an earlier row left behind.
class TstMenuActionsSourceView : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // Holds the pictures, the clip, the sketch and the project files the rows save. It is declared
    // before m_editor, so even without cleanupTestCase() the directory outlives the window that
    // uses its files.
    QTemporaryDir m_files;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<UrlCatcher> m_urls;
    std::unique_ptr<EditorWindow> m_editor;
    // The hook that was in place before initTestCase() put in its own; cleanupTestCase() sets it
    // again.
    FileDialogExecHook m_previousDialogs;
    // Keyed by the effect names in the data tables, and filled once by makeEffects(). A name that
    // is not in the map gives an empty function, which entries() and keyHandler() report as a
    // failure with the name in the message.
    QHash<QString, Effect> m_effects;
    // What an entry needs before it is enabled.
    QHash<QString, std::function<void()>> m_prepare;

    // File dialogs: their captions, answered with m_fileToChoose (cancelled
    // when empty).
    QStringList m_dialogCaptions;
    // Read at the moment a dialog opens, so it has to be set before the entry is chosen. init()
    // empties it for each row, which makes cancelling the default.
    QString m_fileToChoose;
    // Modal dialogs: the class of each one shown; the next one is answered
    // by m_modalAnswer, any other is rejected so that no row hangs.
    QTimer m_modalWatch;
    // Grows over the whole run; init() leaves it alone. Checks therefore look at the last element,
    // or at what was added since a size they noted beforehand.
    QStringList m_modalsShown;
    // Serves one dialog only: the watch takes it out before calling it. It returns false when the
    // dialog is not of the expected class, and the dialog is then rejected.
    std::function<bool(QWidget *)> m_modalAnswer;

    // Full paths of the generated files, set in initTestCase(). The second picture is used where a
    // source is made directly by the factory, the first where a file dialog picks it.
    QString m_image, m_image2, m_movie, m_sketch;

    EditorWindow &w() { return *m_editor; }
    MainWindow *window() { return m_editor->window; }
    Ui::MainWindow &ui() { return m_editor->ui(); }
    Project *project() { return m_editor->project(); }
    SourcesFactory *factory() { return m_editor->context.sourcesFactory(); }
    Canvas *canvas() { return window()->canvas(); }
    // The first slice, or null when the project has none. It is looked up anew at each call
    // because rows such as "new project" and "move up" replace the project's slices, so a pointer
    // kept from before them must not be used.
    Area *slice() { return project()->areas().value(0); }
    QString status() { return ui().statusBar->currentMessage(); }
    // Gives -1 for a slice without a source, so a failed comparison shows a number instead of the
    // test crashing on a null pointer.
    int sourceType() { return slice()->source() ? slice()->source()->sourceType() : -1; }

    void select(bool on)
    {
        // Setting the current primitive alone is not enough: the selection is then made to hold
        // just that one, or nothing when the current one is null. The check after it marks the
        // test as failed but only leaves this helper, so the caller runs on.
        project()->setCurrentPrimitive(on ? slice() : nullptr);
        project()->selectCurrentOnly();
        QCOMPARE(w().context.hasSelection(), on);
    }
    // The stored "parameters" map, as the next start reads it.
    static QMap<QString, QString> storedParameters()
    {
        // Goes through the stored bytes and not through the parameters in memory, so a handler
        // that changes its map but forgets to save it is caught.
        return StartParameters::read(SettingsStore::instance()->value(QStringLiteral("parameters")).toByteArray());
    }
    // The entry of an object name: an action of the form, or the entry of a
    // submenu.
    QAction *find(const QString &name)
    {
        // Menus come first, because for a submenu the tables give the name of the QMenu while
        // text, shortcut and enabled state belong to its menuAction(). The menu of existing
        // sources is also reachable through the window's accessor, for the case that the search by
        // object name does not find it. An unknown name gives null.
        if (QMenu *menu = window()->findChild<QMenu *>(name))
            return menu->menuAction();
        if (name == QLatin1String("existingSourcesMenu") && window()->existingSourcesMenu())
            return window()->existingSourcesMenu()->menuAction();
        return window()->findChild<QAction *>(name);
    }
    static QAction *entry(QMenu *menu, const QString &text)
    {
        // Compares the full text and returns the first match, or null. Entries of submenus that
        // are filled on opening exist only after openMenu(), so call that first.
        for (QAction *action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // The submenu fills itself as it opens. (Not shown: a popup's keyboard
    // grab moves the display's focus, which the key rows need.)
    static void openMenu(QMenu *menu)
    {
        // Signals are public members in Qt 5, so the test can send aboutToShow itself. The
        // handlers that fill the menu run before this returns when they are connected directly, as
        // is the default within one thread.
        emit menu->aboutToShow();
    }
    template <class T>
    void answerModal(std::function<void(T *)> answer)
    {
        // Has to be called before the entry is chosen: a modal dialog blocks the choosing call in
        // its own event loop, and m_modalWatch gives the answer from inside that loop. The cast
        // keeps the typed answer from running on a dialog of another class.
        m_modalAnswer = [answer](QWidget *modal) {
            T *dialog = qobject_cast<T *>(modal);
            if (!dialog)
                return false;
            answer(dialog);
            return true;
        };
    }
    // Presses a shortcut's keys as the window system delivers them to the
    // main window, active and with the canvas focused (as after a click into
    // it), through the shortcuts and the keyboard control. Each key goes in
    // one go, its modifiers already held: other programs on the display may
    // take the activation between events, so the window is made active right
    // before it.
    void pressKeys(const QKeySequence &keys)
    {
        // Focus on the canvas matters for the single-letter shortcuts such as N or G, which a text
        // field with the focus would take as typing.
        canvas()->glCanvas()->setFocus(Qt::MouseFocusReason);
        for (int i = 0; i < keys.count(); ++i) {
            // Each element of a QKeySequence packs the key and its modifiers into one integer.
            // Ctrl+N is 0x0400004e: the mask leaves 0x4e, which is Key_N, as the key and
            // 0x04000000, which is ControlModifier, as the modifiers.
            const int combo = keys[uint(i)];
            const int key = combo & ~int(Qt::KeyboardModifierMask);
            const Qt::KeyboardModifiers modifiers(combo & int(Qt::KeyboardModifierMask));
            QString text;
            // In the range 0x20 to 0x7e Qt's key codes equal the characters, so Key_N gives the
            // text "n". Function keys lie far above it and are sent with an empty text.
            if (key >= 0x20 && key <= 0x7e)
                text = QChar(key).toLower();
            QApplication::setActiveWindow(window());
            // Enters at Qt's window-system interface, so the shortcut map is asked before the key
            // goes to a widget. An event sent straight to the canvas would pass over that step,
            // and a broken shortcut would not be noticed.
            qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyPress, key, modifiers, text);
            qt_handleKeyEvent(window()->windowHandle(), QEvent::KeyRelease, key, modifiers, text);
        }
        // What the keyboard control runs for a key comes in queued.
        QCoreApplication::processEvents();
    }
    // The statistics window is shown, and its figures change as the canvas
    // renders again (the main window refreshes it while it shows).
    void checkStatisticsWindowMoves()
    {
        // Starts as null because the window may not exist before the entry was first chosen; the
        // wait below reads the pointer again at each try. The limits are 5 seconds for showing and
        // 30 seconds for a change of the figures.
        QLabel *label = nullptr;
        QVERIFY(ProgressWait::waitFor(
            [&] {
                label = w().context.statisticsWindow();
                return label && label->isVisible();
            },
            5000));
        QCOMPARE(label->windowTitle(), QStringLiteral("Performance statistics"));
        QVERIFY2(label->text().contains(QStringLiteral("Canvas render")), qPrintable(label->text()));
        const QString first = label->text();
        QVERIFY2(ProgressWait::waitFor(
                     [&] {
                         // Asks for a new render at each try, so that there are new figures to
                         // show even when nothing else makes the canvas paint.
                         w().context.updateCanvas();
                         return label->text() != first;
                     },
                     30000),
                 qPrintable(first));
        // Hidden again so that the next use has to show it by itself.
        label->hide();
    }
    // Everything a key that must do nothing could have changed.
    QString snapshot()
    {
        // Joins the values into one string, so a single comparison covers them and a failure
        // prints both sides. Pointers go in as numbers, since only a change of source or
        // destination counts. The size of the modal list makes even a dialog that was rejected at
        // once visible. The WindowActive bit is masked out because other programs on the display
        // can change it.
        QStringList parts;
        parts << QString::number(project()->primitiveCount()) << QString::number(project()->options())
              << QString::number(project()->adjustmentPattern())
              << QString::number(quintptr(w().context.currentDestination()))
              << QString::number(m_modalsShown.size()) << QString::number(m_dialogCaptions.size()) << status()
              << QString::number(quintptr(slice()->source())) << QString::number(canvas()->viewScale().x())
              << QString::number(ui().frameControls->isVisible()) << QString::number(int(window()->windowState() & ~Qt::WindowActive))
              << QString::number(m_urls->urls.size());
        // The panels are null until first opened, and then add no part. A key that creates one
        // therefore changes the length of the string, and one that shows an existing panel changes
        // a 0 to a 1.
        if (QWidget *panel = w().context.controlSystemWindow())
            parts << QString::number(panel->isVisible());
        if (QWidget *panel = w().context.networkSettingsWindow())
            parts << QString::number(panel->isVisible());
        return parts.join(QLatin1Char('|'));
    }
    void hidePanels()
    {
        // Either pointer may be null when its panel was never opened.
        for (QWidget *panel : {w().context.controlSystemWindow(), w().context.networkSettingsWindow()}) {
            if (panel)
                panel->hide();
        }
    }
    void toggleEffect(const QString &name, Project::Option flag, QAction *action)
    {
        // Chooses twice: the first time must flip the option, the second must bring it back, so
        // the row leaves the project as it found it. It works from either starting value. The
        // action's check mark is compared as well, since the option could change while the menu
        // still shows the old state.
        m_effects.insert(name, [this, flag, action](const Choose &choose) {
            const bool before = project()->option(flag);
            choose();
            QCOMPARE(project()->option(flag), !before);
            QCOMPARE(action->isChecked(), !before);
            choose();
            QCOMPARE(project()->option(flag), before);
        });
    }
    void makeEffects();

private slots:
    void initTestCase()
    {
        // The order matters in this method. The temporary settings directories come before
        // anything that reads or writes settings, the dialog and address hooks before the window
        // that could use them, and makeEffects() last, because it reads pointers out of the
        // finished window.
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        // As the program starts: its style, its keyboard control, the undo
        // history.
        installApplicationStyle(0, false);
        KeysControlManager::installOn(qApp);
        ProjectHistory::install();
        // Stored before the editor window is made and started, so that the window finds this port
        // in its settings.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_urls = std::make_unique<UrlCatcher>();
        // Answers in place of the dialog's own event loop, so no file dialog waits for a hand. The
        // caption is noted before the decision, so a cancelled dialog is recorded too. On
        // acceptance the file is selected in the dialog first, because the caller reads the choice
        // from there.
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            m_dialogCaptions << dialog.windowTitle();
            if (m_fileToChoose.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_fileToChoose);
            return int(QDialog::Accepted);
        });
        // The timer keeps firing inside the event loop of a modal dialog, which is the one place
        // from where a dialog can be answered while the code that opened it is blocked. Tests that
        // check that no dialog came have to let more than this interval pass.
        m_modalWatch.setInterval(20);
        connect(&m_modalWatch, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal->property("answered").toBool())
                return;
            // A dialog can stay the active one for several ticks after its answer. The mark on the
            // widget keeps it from being listed and answered a second time.
            modal->setProperty("answered", true);
            m_modalsShown << QString::fromLatin1(modal->metaObject()->className());
            // Taken out before it is called, so a second dialog opened by the answer is not met
            // with the same answer. The member is also set to null, as a moved-from std::function
            // has no guaranteed state.
            const auto answer = std::move(m_modalAnswer);
            m_modalAnswer = nullptr;
            if (!(answer && answer(modal))) {
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
            }
        });
        m_modalWatch.start();

        // The size of 32 by 32 is used again by the "background" effect, which compares the width
        // of the texture with it.
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        m_image = m_files.filePath(QStringLiteral("red.png"));
        QVERIFY(picture.save(m_image));
        picture.fill(Qt::blue);
        m_image2 = m_files.filePath(QStringLiteral("listed.png"));
        QVERIFY(picture.save(m_image2));
        MediaGenerator::Options options;
        // Fifty frames without sound keep the clip quick to write; the media rows need only
        // something that loads, plays and stops.
        options.frames = 50;
        options.audio = false;
        m_movie = m_files.filePath(QStringLiteral("clip.mkv"));
        QVERIFY(MediaGenerator::write(m_movie, options));
        m_sketch = m_files.filePath(QStringLiteral("Pulse.qml"));
        QFile sketch(m_sketch);
        QVERIFY(sketch.open(QIODevice::WriteOnly));
        // The smallest sketch that shows something: one import and a coloured rectangle.
        sketch.write("import QtQuick 2.0\nRectangle { color: \"green\" }\n");
        sketch.close();

        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(w().start());
        // Waits until the canvas has painted once, for up to 30 seconds, so that the rows work
        // with a canvas that is really running.
        QVERIFY(ProgressWait::waitFor([this] { return !canvas()->firstPaintPending(); }, 30000));
        makeEffects();
    }
    void init()
    {
        // Runs before each row, not just before each test function. It ends with the first slice
        // selected; tests that are about a missing selection call select(false) themselves.
        m_dialogCaptions.clear();
        m_fileToChoose.clear();
        m_modalAnswer = nullptr;
        ui().statusBar->clearMessage();
        select(true);
    }
    void cleanupTestCase()
    {
        // The window goes first, while the hooks, the message box answerer and the temporary
        // settings are still in place for whatever it does on closing. The settings directories go
        // last.
        m_editor.reset();
        setFileDialogExecHook(m_previousDialogs);
        m_urls.reset();
        m_boxes.reset();
        m_xdg.reset();
    }

    // Play and pause all media say so when the project has no media at all.
    void mediaCommandsWithoutMediaSayWhy()
    {
        // (First: no source is made yet.)
        QVERIFY(factory()->sources().size() <= 1);
        // An action's handler normally runs inside trigger(), so the status bar can be read in the
        // next line without waiting.
        ui().actionResume_all_media->trigger();
        QCOMPARE(status(), QStringLiteral("The project has no media to play."));
        ui().actionPause_all_media->trigger();
        QCOMPARE(status(), QStringLiteral("The project has no media to pause."));
    }

    // One row per entry of the Source, Destination, Settings, View and Help
    // menus: the entry is shown and enabled with its text and keys, something
    // receives it, and choosing it from the menu, and again by its keys, has
    // its effect.
    void entries_data()
    {
        // The first column is the object name that find() looks up and also serves as the row's
        // tag, so one entry can be run alone from the command line. The last column is the key
        // into m_effects.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("effect");
        const auto row = [](const char *name, const char *text, const char *keys, const char *effect) {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(text) << QString::fromLatin1(keys)
                                << QString::fromLatin1(effect);
        };
        // Source
        row("existingSourcesMenu", "Existing sources", "", "existing source");
        row("actionInputNone", "None", "Ctrl+N", "no source");
        row("actionInputImage", "Image", "F2", "image");
        row("actionInputMovie", "Video", "F3", "video");
        row("actionSourceColor", "Color", "", "colour");
        row("menuSpout", "Spout2 BETA [DX11]", "", "spout sender");
        row("menuNDI", "NDI", "", "ndi sender");
        row("menuQMLsketchMenu", "QML", "", "sketch");
        row("menuCaptureDevices", "Capture devices", "", "capture link");
        row("actionPattern_0", "Disable pattern", "Ctrl+0", "pattern 0");
        row("actionPattern_1", "Pattern 1", "Ctrl+1", "pattern 1");
        row("actionPattern_2", "Pattern 2", "Ctrl+2", "pattern 2");
        row("actionPattern_3", "Pattern 3", "Ctrl+3", "pattern 3");
        row("actionPattern_4", "Pattern 4", "Ctrl+4", "pattern 4");
        // In a Qt menu the text after the tab is only drawn where shortcuts stand; it is not a
        // shortcut. The keys column is therefore empty here and in the next row, and entries()
        // does not press anything for them.
        row("actionResume_all_media", "Play all Media\tAlt+Enter", "", "play all");
        row("actionPause_all_media", "Pause all Media\tCtrl+Enter", "", "pause all");
        // Destination
        row("actionOutputNone", "None", "Shift+F5", "no output");
        row("actionOutputDisplay", "Display", "F5", "display output");
        row("actionNDIDest", "NDI", "", "ndi output");
        row("actionSpoutDst", "Spout2 BETA [DX11]", "", "spout output");
        row("actionOutSettings", "Output settings...", "Ctrl+O", "output settings");
        // Settings
        row("actionLiveMode", "Show mode", "Ctrl+B", "show mode");
        row("actionSetAutoLoading", "Auto load current project", "", "auto load");
        row("actionResetAutoLoad", "Reset auto-load project", "", "reset auto load");
        row("actionStartMedia", "Start all media after loading", "", "start media");
        row("actionStyle0", "Original", "", "scheme 0");
        row("actionStyle1", "Low saturated", "", "scheme 1");
        row("actionStyle2", "Dark", "", "scheme 2");
        row("actionStyle3", "B/W", "", "scheme 3");
        row("actionStyle4", "Brown", "", "scheme 4");
        row("actionPerformance", "Performance...", "", "performance");
        row("actionPerformanceStatistics", "Performance statistics", "", "statistics");
        // View
        row("actionZoom_In", "Zoom In", "+", "zoom in");
        row("actionZoom_Out", "Zoom Out", "-", "zoom out");
        row("actionZoomReset", "Zoom Reset", "N", "zoom reset");
        row("actionContrast_edge_mode", "Highlight slice mode", "K", "highlight");
        row("actionShow_mouse_cursor", "Show mouse", "C", "mouse");
        row("actionShow_vertices", "Show vertices", "V", "vertices");
        row("actionShow_grid", "Show grid", "G", "grid");
        row("actionShowInfo", "Show info", "H", "info");
        row("actionShowLabels", "Show labels", "W", "labels");
        row("actionShowSliceContent", "Show content of slice", "F", "content");
        row("actionGuide1_2", "1/2", "", "guide halves");
        row("actionGuide1_3", "1/3", "", "guide thirds");
        row("actionGuide1_4", "1/4", "", "guide quarters");
        row("actionShow_Tools_panel", "Show Tools panel", "Ctrl+P", "tools panel");
        row("actionImage_background", "Background image...", "", "background");
        // Help
        row("actionHelp", "Open user manual", "", "manual");
        row("actionSite", "Open KORBO web site...", "", "web site");
        row("actionOpenYouTube", "Open YouTube channel...", "", "video channel");
        row("actionSend_report", "Feedback...", "", "feedback");
        row("actionAbout", "About...", "", "about");
    }
    void entries()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, keys);
        QFETCH(QString, effect);
        // A row runs in this order: find, prepare, check the looks, check the wiring, choose from
        // the menu, choose by keys. An early failure leaves the method, so later steps can count
        // on the earlier ones.
        QAction *action = find(name);
        QVERIFY2(action, qPrintable(name));
        // Must come before the check for being enabled, as some entries are enabled only in a
        // certain state. "auto load" for example first saves the project under a name. Effects
        // without such a need have no value here and are skipped.
        if (const auto prepare = m_prepare.value(effect))
            prepare();
        QVERIFY(action->isVisible());
        QVERIFY(action->isEnabled());
        QCOMPARE(action->text(), text);
        QCOMPARE(keysOf(action), keys);
        // Wired: a submenu fills itself as it opens, an entry has a handler.
        if (QMenu *menu = action->menu()) {
            // A submenu passes when it already has entries or when something listens for its
            // opening.
            QVERIFY(!menu->actions().isEmpty() || receiversOf(menu, SIGNAL(aboutToShow())) > 0);
        } else {
            // Either signal will do, since a checkable entry may be handled through toggled and a
            // plain one through triggered.
            QVERIFY(receiversOf(action, SIGNAL(triggered(bool))) + receiversOf(action, SIGNAL(toggled(bool))) > 0);
        }
        const Effect act = m_effects.value(effect);
        QVERIFY2(act, qPrintable(effect));
        // The first pass, from the menu. For a submenu choosing means only opening it; the effect
        // itself then picks the entry it wants.
        act([action] {
            if (QMenu *menu = action->menu())
                openMenu(menu);
            else
                action->trigger();
        });
        // A failed check inside an effect leaves only the effect's own function, not this one.
        // Without this test a broken entry would go on to the second pass and report misleading
        // follow-up errors.
        if (QTest::currentTestFailed() || keys.isEmpty())
            return;
        // Effects compare the first caption or the whole list of captions, so those of the first
        // pass have to go.
        m_dialogCaptions.clear();
        ui().statusBar->clearMessage();
        // The second pass runs the whole effect once more, with its own preparation. An effect for
        // an entry with keys must therefore work twice in one row.
        act([this, action] { pressKeys(action->shortcut()); });
    }

    // Settings > Performance statistics, chosen as a hand does: a click on
    // the menu bar's title opens the menu, a click on the entry chooses it.
    // The statistics window shows, and its figures follow the canvas'
    // renders while it stays open.
    void statisticsWindowFromTheSettingsMenu()
    {
        // An earlier row may have left it open, and then the check at the end would pass without
        // the click having done anything.
        if (QLabel *open = w().context.statisticsWindow())
            open->hide();
        QMenuBar *bar = ui().menuBar;
        QMenu *menu = ui().menuSettings_2;
        QApplication::setActiveWindow(window());
        // The position comes from the menu bar's own layout, so the click finds the title wherever
        // the style and the text lengths put it.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(menu->menuAction()).center());
        QVERIFY(ProgressWait::waitFor([menu] { return QApplication::activePopupWidget() == menu; }, 5000));
        QAction *entry = ui().actionPerformanceStatistics;
        // The geometry of an entry is known only once the menu is laid out, which is why the popup
        // is awaited first. An empty rectangle would mean the entry is not shown, and its centre
        // would be no place to click.
        const QRect place = menu->actionGeometry(entry);
        QVERIFY(!place.isEmpty());
        QTest::mouseMove(menu, place.center());
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, place.center());
        checkStatisticsWindowMoves();
    }

    // The status-bar buttons: "Control" opens the control-system panel, the
    // output button the output settings; the FPS indicator is read-only.
    void statusBarButtons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("effect");
        QTest::newRow("Control") << "Control"
                                 << "control panel";
        // A pattern and not a fixed text: the size is filled in when the row runs, because "output
        // settings" changes the project's target size and earlier rows may have done so.
        QTest::newRow("output") << "Output: %1 x %2"
                                << "output settings";
    }
    void statusBarButtons()
    {
        QFETCH(QString, text);
        QFETCH(QString, effect);
        ButtonWidget *button = text == QLatin1String("Control") ? window()->controlButton() : window()->outputButton();
        const QSize size = project()->targetSize();
        // With a target size of 1920 by 1080 the expected text is "Output: 1920 x 1080". "Control"
        // has no placeholder and is compared as it stands; arg() on it would only print warnings.
        QCOMPARE(button->text(), text.contains(QLatin1String("%1")) ? text.arg(size.width()).arg(size.height()) : text);
        QVERIFY(button->isVisible() && button->isEnabled());
        // The same effects the menu rows use, with a real mouse click as the way of choosing.
        m_effects.value(effect)([button] { QTest::mouseClick(button, Qt::LeftButton); });
        QVERIFY(!window()->fpsButton()->isEnabled());
    }

    // The key handler as the keyboard control calls it for a key that no
    // shortcut took: each key does what its entry does; on a network slave
    // only F1, F9, F10 and F12 act.
    void keyHandler_data()
    {
        // The scope is passed on to the handler and decides some keys. The last column is the
        // handler's return value, which is checked separately from the effect, because the two do
        // not always go together.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("slave");
        QTest::addColumn<QString>("effect");
        QTest::addColumn<bool>("consumed");
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        const int ctrlShift = ctrl | shift;
        const auto row = [](const char *name, int key, int modifiers, int scope, bool slave, const char *effect,
                            bool consumed) {
            QTest::newRow(name) << key << modifiers << scope << slave << QString::fromLatin1(effect) << consumed;
        };
        row("F1", Qt::Key_F1, none, 2, false, "manual", true);
        // This key and F10 open their panels and yet the handler returns false, so the key counts
        // as not consumed. F6 below is the opposite case: nothing happens, but the key is
        // consumed.
        row("F9", Qt::Key_F9, none, 1, false, "network panel", false);
        row("F10", Qt::Key_F10, none, 1000, false, "control panel", false);
        row("F12", Qt::Key_F12, none, 1, false, "full screen", true);
        // F2 ignores modifiers, while F3 and F5 tell them apart: Shift+F3 makes the video with
        // another source type, Shift+F5 switches the output off, and Ctrl+F5 does nothing.
        row("F2 any modifiers", Qt::Key_F2, ctrlShift, 2, false, "image", true);
        row("F3", Qt::Key_F3, none, 2, false, "video", true);
        row("Shift+F3", Qt::Key_F3, shift, 2, false, "system video", true);
        row("F5", Qt::Key_F5, none, 2, false, "display output", true);
        row("Shift+F5", Qt::Key_F5, shift, 2, false, "no output", true);
        row("Ctrl+F5 selects nothing", Qt::Key_F5, ctrl, 1, false, "nothing", false);
        row("F6 swallowed", Qt::Key_F6, none, 1, false, "nothing", true);
        row("Ctrl+O", Qt::Key_O, ctrl, 1000, false, "output settings", true);
        row("Ctrl+S", Qt::Key_S, ctrl, 1000, false, "save", true);
        row("Ctrl+Shift+S", Qt::Key_S, ctrlShift, 2, false, "save as", true);
        row("Ctrl+Shift+N", Qt::Key_N, ctrlShift, 2, false, "new project", true);
        // Here Ctrl+N resets the zoom, and only in scope 1; in scope 2 the same key is left alone.
        // The menu gives Ctrl+N to the "None" source through a shortcut, a path this direct call
        // to the handler does not take.
        row("Ctrl+N main scope", Qt::Key_N, ctrl, 1, false, "zoom reset", true);
        row("Ctrl+N other scope", Qt::Key_N, ctrl, 2, false, "nothing", false);
        row("Ctrl+P", Qt::Key_P, ctrl, 3, false, "tools panel", true);
        row("Ctrl+C", Qt::Key_C, ctrl, 1, false, "copy", true);
        row("Ctrl+V", Qt::Key_V, ctrl, 1, false, "paste", true);
        row("Ctrl+A", Qt::Key_A, ctrl, 1, false, "select all", true);
        row("Ctrl+E", Qt::Key_E, ctrl, 1, false, "solo edit", true);
        row("Ctrl+G", Qt::Key_G, ctrl, 1, false, "group", true);
        row("Ctrl+/", Qt::Key_Slash, ctrl, 1, false, "make equal", true);
        row("Ctrl+Shift+PgUp", Qt::Key_PageUp, ctrlShift, 1, false, "move up", true);
        row("Ctrl+Shift+PgDown", Qt::Key_PageDown, ctrlShift, 1, false, "move down", true);
        // An added Alt must make it a different key. A handler that only tests whether Ctrl is
        // held would switch solo editing here.
        row("Ctrl+Alt+E is not Ctrl+E", Qt::Key_E, ctrl | Qt::AltModifier, 1, false, "nothing", false);
        row("plain letter", Qt::Key_Q, none, 1, false, "nothing", false);
        row("slave: F1", Qt::Key_F1, none, 1, true, "manual", true);
        row("slave: F9", Qt::Key_F9, none, 1, true, "network panel", false);
        row("slave: F10", Qt::Key_F10, none, 1, true, "control panel", false);
        row("slave: F12", Qt::Key_F12, none, 1, true, "full screen", true);
        // From here on the rows are keys that act on a normal machine and must neither act nor be
        // consumed on a slave.
        row("slave: F2", Qt::Key_F2, none, 1, true, "nothing", false);
        row("slave: F5", Qt::Key_F5, none, 1, true, "nothing", false);
        row("slave: Ctrl+O", Qt::Key_O, ctrl, 1, true, "nothing", false);
        row("slave: Ctrl+S", Qt::Key_S, ctrl, 1, true, "nothing", false);
        row("slave: Ctrl+C", Qt::Key_C, ctrl, 1, true, "nothing", false);
    }
    void keyHandler()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, scope);
        QFETCH(bool, slave);
        QFETCH(QString, effect);
        QFETCH(bool, consumed);
        StartupHooks &hooks = startupHooks();
        const auto previous = hooks.isNetworkSlave;
        // The row decides whether this machine counts as a network slave. The hook belongs to the
        // whole program, so the previous one is put back at the end for the tests that follow.
        hooks.isNetworkSlave = [slave] { return slave; };
        const Effect act = m_effects.value(effect);
        QVERIFY2(act, qPrintable(effect));
        act([&] {
            // A new event for each call, since effects such as "full screen" and "solo edit"
            // choose twice. The return value has to be the same each time.
            QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
            QCOMPARE(window()->handleShortcutKey(&press, scope), consumed);
        });
        hooks.isNetworkSlave = previous;
    }

    // Keys pressed in the output window while it has the focus: application
    // shortcuts still act, the other main commands reach the key handler.
    void keysInTheOutputWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("effect");
        QTest::newRow("F1") << int(Qt::Key_F1) << int(Qt::NoModifier) << "manual";
        QTest::newRow("F2") << int(Qt::Key_F2) << int(Qt::NoModifier) << "image";
        QTest::newRow("Shift+F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << "no output";
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << "output settings";
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << int(Qt::ControlModifier) << "save";
    }
    void keysInTheOutputWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, effect);
        m_effects.value(effect)([&] {
            // The output window is opened inside the choosing step, after the effect has made its
            // own preparations, so an effect that sets the destination beforehand does not take
            // the window away again.
            window()->setCurrentDestination(window()->displayDestination(), false);
            VSyncBasedClockController *loop = VSyncBasedClockController::instance();
            // Neither the clock controller nor its window is taken for granted; without an output
            // window the check below fails the row instead of sending keys to a null pointer.
            QWindow *output = loop ? loop->window() : nullptr;
            QVERIFY(output);
            // Waits until the window system really shows the window before keys are sent to it.
            QTRY_VERIFY(output->isExposed());
            // With no active widget window the main window cannot pick the keys up by itself, so
            // they have to come in by way of the output window.
            QApplication::setActiveWindow(nullptr);
            qt_handleKeyEvent(output, QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
            qt_handleKeyEvent(output, QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
            QCoreApplication::processEvents();
        });
        // Switches the output off after the effect is done, so the next row does not start with
        // the window still open.
        window()->setCurrentDestination(nullptr, false);
    }

    // The Source menu's entries that need a selected slice say so when there
    // is none, and change nothing.
    void sourceEntriesWithoutASliceSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"actionInputNone", "actionInputImage", "actionInputMovie", "actionSourceColor"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void sourceEntriesWithoutASliceSayWhy()
    {
        QFETCH(QString, name);
        // Undoes the selection that init() has just made.
        select(false);
        AreaSource *held = slice()->source();
        const int sources = factory()->sources().size();
        // Set on purpose although no dialog may open: if one did, it would be accepted and make a
        // source, and the comparisons below would show it.
        m_fileToChoose = m_image;
        find(name)->trigger();
        QCOMPARE(slice()->source(), held);
        QCOMPARE(factory()->sources().size(), sources);
        QVERIFY(m_dialogCaptions.isEmpty());
        QCOMPARE(status(), QStringLiteral("No slice is selected: select a slice first, then choose its source."));
    }

    void submenuEntriesWithoutASliceSayWhy()
    {
        select(false);
        AreaSource *held = slice()->source();
        // An existing source.
        AreaSource *listed = factory()->createAndLoadSource(SourceKinds::Image, m_image2, QString(), {});
        // Made directly by the factory, so it exists without belonging to the slice. The menu must
        // list it under its caption once it is opened below.
        QVERIFY(listed);
        QMenu *existing = window()->existingSourcesMenu();
        emit existing->aboutToShow();
        QAction *pick = entry(existing, listed->caption());
        QVERIFY(pick);
        pick->trigger();
        QCOMPARE(slice()->source(), held);
        QCOMPARE(status(), QStringLiteral("No slice is selected: select a slice first, then choose its source."));
        // A sketch file.
        ui().statusBar->clearMessage();
        // As above, a file is ready so that a dialog opened by mistake would have a visible
        // result.
        m_fileToChoose = m_sketch;
        emit ui().menuQMLsketchMenu->aboutToShow();
        entry(ui().menuQMLsketchMenu, QStringLiteral("Open file..."))->trigger();
        QVERIFY(m_dialogCaptions.isEmpty());
        QCOMPARE(slice()->source(), held);
        QCOMPARE(status(), QStringLiteral("No slice is selected: select a slice first, then choose its source."));
        // A display to capture: no settings dialog.
        ui().statusBar->clearMessage();
        QMenu *capture = ui().menuCaptureDevices;
        emit capture->aboutToShow();
        // Noted before the entry is chosen, because the list still holds the dialogs of earlier
        // rows.
        const int shown = m_modalsShown.size();
        // Picked by position, as the text of a display entry goes on after the bracket with
        // details of the machine; the line below checks that position 1 really is the first
        // display.
        capture->actions().value(1)->trigger();
        QVERIFY(capture->actions().value(1)->text().startsWith(QLatin1String("Display 1 [")));
        QCOMPARE(m_modalsShown.size(), shown);
        QCOMPARE(slice()->source(), held);
        QCOMPARE(status(), QStringLiteral("No slice is selected: select a slice first, then choose its source."));
        // An NDI receiver is made all the same, and the status bar says no
        // slice shows it.
        ui().statusBar->clearMessage();
        // Replaces the search for senders by a fixed list, so the row needs no NDI sender on the
        // network. The real lists are put back as soon as the menu is filled; the entry chosen
        // afterwards already exists.
        SourceMenuLists::current().ndiSenders = [] { return QStringList{QStringLiteral("STUDIO (Cam 1)")}; };
        emit ui().menuNDI->aboutToShow();
        SourceMenuLists::current() = SourceMenuLists::system();
        entry(ui().menuNDI, QStringLiteral("STUDIO (Cam 1)"))->trigger();
        // The sender's name serves as the id of the receiver made for it.
        QVERIFY(factory()->sourceById(QStringLiteral("STUDIO (Cam 1)")));
        QCOMPARE(slice()->source(), held);
        QCOMPARE(status(), QStringLiteral("No slice is selected: the source was made, but no slice shows it."));
    }

    // The sender submenus say what they can find on this system.
    void senderSubmenusSayWhatTheyFind()
    {
        QVERIFY(ui().menuNDI->menuAction()->statusTip().contains(QLatin1String("this machine")));
        QVERIFY(ui().menuSpout->menuAction()->statusTip().contains(QLatin1String("this machine")));
        QVERIFY(!ui().menuSyphon->menuAction()->isVisible());
    }

    // In show mode the canvas shows only its notice and the outputs no
    // overlay or pattern: the view switches still switch, and say that the
    // change shows when show mode ends.
    void viewSwitchesInShowModeSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"actionShowLabels", "actionShow_grid", "actionContrast_edge_mode", "actionGuide1_3",
                                 "actionPattern_2", "actionZoom_In"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void viewSwitchesInShowModeSayWhy()
    {
        QFETCH(QString, name);
        ui().actionLiveMode->trigger();
        QVERIFY(project()->option(Project::LiveMode));
        // Read after show mode was switched on, so the LiveMode bit is part of it. The comparison
        // after show mode masks that bit out.
        const quint32 options = project()->options();
        const int pattern = project()->adjustmentPattern();
        find(name)->trigger();
        // A switch changes an option or the pattern. Zooming changes neither, so for that entry
        // only the message is checked.
        QVERIFY(project()->options() != options || project()->adjustmentPattern() != pattern
                || name == QLatin1String("actionZoom_In"));
        QVERIFY2(status().startsWith(QLatin1String("Show mode is on:")), qPrintable(status()));
        ui().statusBar->clearMessage();
        ui().actionLiveMode->trigger();
        QVERIFY(!project()->option(Project::LiveMode));
        // A checkable entry is put back by choosing it again. The pattern is set back to 0
        // directly, since choosing a pattern entry again need not switch the pattern off.
        if (find(name)->isCheckable())
            find(name)->trigger();
        project()->setAdjustmentPattern(0);
        QCOMPARE(project()->options(), options & ~quint32(Project::LiveMode));
        // Out of show mode nothing is said.
        find(name)->trigger();
        // The status bar was last cleared before show mode ended, so this also covers the steps in
        // between.
        QCOMPARE(status(), QString());
        if (find(name)->isCheckable())
            find(name)->trigger();
    }

    // A picture that cannot be read is refused with its reason, and the entry
    // is unchecked again.
    void unreadableBackgroundSaysWhy()
    {
        // The name says picture but the content is plain text, so the dialog accepts the file and
        // it is the reading that fails.
        const QString broken = m_files.filePath(QStringLiteral("broken.png"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        m_fileToChoose = broken;
        // Triggering a checkable action flips it. Only from the unchecked state does the trigger
        // ask for a picture; from the checked state it would take the background away.
        ui().actionImage_background->setChecked(false);
        ui().actionImage_background->trigger();
        QVERIFY(!canvas()->backgroundTexture());
        QVERIFY(!ui().actionImage_background->isChecked());
        QVERIFY2(status().contains(QLatin1String("could not be read")), qPrintable(status()));
    }
};

// Called once, after the window has started, because several effects copy pointers to actions and
// destinations when they are made. Small builders such as fromFile, sender and media return
// effects that differ only in their values. The keys must match the names in the data tables
// letter by letter.
void TstMenuActionsSourceView::makeEffects()
{
    const QString noSlice = QStringLiteral("No slice is selected: select a slice first, then choose its source.");

    // ---------------------------------------------------------------- Source
    m_effects.insert("existing source", [this](const Choose &choose) {
        AreaSource *listed = factory()->createAndLoadSource(SourceKinds::Image, m_image2, QString(), {});
        QVERIFY(listed);
        // Emptied so that the source found at the end can only come from the chosen entry.
        slice()->setSource(nullptr);
        QMenu *menu = window()->existingSourcesMenu();
        choose();
        QAction *pick = entry(menu, listed->caption());
        QVERIFY2(pick, qPrintable(listed->caption()));
        pick->trigger();
        QCOMPARE(slice()->source(), listed);
    });
    m_effects.insert("no source", [this](const Choose &choose) {
        // Gives the slice a source that is certainly not the default one. Choosing "None" then
        // leads to the factory's default source and not to a null pointer.
        slice()->setSource(factory()->createAndLoadSource(SourceKinds::Color, QStringLiteral("COLORGEN"),
                                                          QStringLiteral("{no-source-test}"), {}));
        QCOMPARE(sourceType(), int(SourceKinds::Color));
        choose();
        QVERIFY(factory()->isDefaultSource(slice()->source()));
    });
    const auto fromFile = [this](const QString &file, int type, const QString &caption) {
        return [this, file, type, caption](const Choose &choose) {
            // Starting from no source, the type and the path checked below must come from this
            // choice. The caption is compared as the first one recorded in this pass.
            slice()->setSource(nullptr);
            m_fileToChoose = file;
            choose();
            QCOMPARE(m_dialogCaptions.value(0), caption);
            QCOMPARE(sourceType(), type);
            QCOMPARE(slice()->source()->path(), file);
        };
    };
    m_effects.insert("image", fromFile(m_image, SourceKinds::Image, QStringLiteral("Open image file...")));
    m_effects.insert("video", fromFile(m_movie, SourceKinds::FFmpegMovie, QStringLiteral("Open video file...")));
    // Same file and same caption as "video", but another source type. Only the key handler reaches
    // it, through Shift+F3.
    m_effects.insert("system video",
                     fromFile(m_movie, SourceKinds::SystemMovie, QStringLiteral("Open video file...")));
    m_effects.insert("colour", [this](const Choose &choose) {
        AreaSource *before = slice()->source();
        choose();
        QCOMPARE(sourceType(), int(SourceKinds::Color));
        // Each choice must make a new source; a colour source left over from before would satisfy
        // the type alone.
        QVERIFY(slice()->source() != before);
    });
    // The program's own texture and NDI outputs are senders on this machine:
    // the submenus list them and choosing one shows it on the slice.
    const auto sender = [this](QAction *output, QMenu *menu, int type, std::function<bool(QAction *)> isOurs) {
        return [=](const Choose &choose) {
            // An output that is already running is left on, since triggering it again would switch
            // it off.
            if (!output->isChecked())
                output->trigger();
            QVERIFY(output->isChecked());
            slice()->setSource(nullptr);
            QAction *pick = nullptr;
            // A new sender can take a while to be found. The whole function runs again at each
            // try, so the menu is filled anew each time until our own sender is listed or 10
            // seconds have passed.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    choose();
                    for (QAction *action : menu->actions()) {
                        // Disabled entries are passed over, as they cannot be chosen.
                        if (action->isEnabled() && isOurs(action))
                            pick = action;
                    }
                                return pick != nullptr;
                }(),
                10000);
            pick->trigger();
            QCOMPARE(sourceType(), type);
            // Switched off again: the "ndi output" and "spout output" effects expect their output
            // to be inactive when they start.
            output->trigger();
            QVERIFY(!output->isChecked());
        };
    };
    m_effects.insert("spout sender",
                     sender(ui().actionSpoutDst, ui().menuSpout, SourceKinds::Spout, [this](QAction *action) {
                         return action->text().toLocal8Bit() == window()->spoutDestination()->senderName();
                     }));
    m_effects.insert("ndi sender", sender(ui().actionNDIDest, ui().menuNDI, SourceKinds::Ndi, [](QAction *action) {
                         // The listed name of an NDI source has the machine's name in front and
                         // the sender's in brackets, as in "STUDIO (Cam 1)", so the entry is
                         // searched for the sender's name and not compared as a whole.
                         return action->text().contains(QLatin1String(NDIDestination::senderName));
                     }));
    m_effects.insert("sketch", [this](const Choose &choose) {
        slice()->setSource(nullptr);
        m_fileToChoose = m_sketch;
        choose();
        QMenu *menu = ui().menuQMLsketchMenu;
        QAction *open = entry(menu, QStringLiteral("Open file..."));
        QVERIFY(open);
        open->trigger();
        // Comparing the whole list also makes sure that exactly one dialog was opened.
        QCOMPARE(m_dialogCaptions, QStringList{"Open QML sketch file"});
        QCOMPARE(sourceType(), int(SourceKinds::QmlSketch));
        QCOMPARE(slice()->source()->path(), m_sketch);
    });
    m_effects.insert("capture link", [this](const Choose &choose) {
        slice()->setSource(nullptr);
        choose();
        QMenu *menu = ui().menuCaptureDevices;
        QAction *link = entry(menu, QStringLiteral("Network URL..."));
        QVERIFY(link);
        // FFmpeg's lavfi input makes its own test picture, here 64 by 64 at 25 frames a second, so
        // the row needs neither a capture device nor a network.
        const QString address = QStringLiteral("avdevice://lavfi:testsrc=size=64x64:rate=25");
        answerModal<OpenLinkForm>([address](OpenLinkForm *form) {
            form->linkBox()->setEditText(address);
            form->findChild<QPushButton *>(QStringLiteral("pushButtonSave"))->click();
        });
        // Returns only after the dialog is closed. The answer set above runs during this call, so
        // the source can be checked right after it.
        link->trigger();
        auto *stream = qobject_cast<FFmpegDeviceSource *>(slice()->source());
        QVERIFY(stream);
        QCOMPARE(stream->address(), address);
    });
    for (int n = 0; n < 5; ++n) {
        m_effects.insert(QStringLiteral("pattern %1").arg(n), [this, n](const Choose &choose) {
            // Starts from a different pattern, so that a change must take place: pattern 0 starts
            // from 3, all others start from 0.
            project()->setAdjustmentPattern(n == 0 ? 3 : 0);
            choose();
            QCOMPARE(project()->adjustmentPattern(), n);
        });
    }
    const auto media = [this](bool play) {
        return [this, play](const Choose &choose) {
            AreaSource *movie = factory()->createAndLoadSource(SourceKinds::FFmpegMovie, m_movie, QString(), {});
            QVERIFY(movie);
            slice()->setSource(movie);
            // Loading goes on in the background, and the play state says something only once it is
            // done.
            QTRY_VERIFY_WITH_TIMEOUT(movie->isLoaded(), 10000);
            // First brings the clip into the opposite state and waits for it. For "play all" that
            // is: stop, wait until it is not playing, choose, wait until it plays. Without the
            // wait in the middle an old state could pass for the result.
            if (play)
                movie->stop(ActionReason::Operator);
            else
                movie->start(ActionReason::Operator);
            QTRY_COMPARE_WITH_TIMEOUT(movie->isPlaying(), !play, 10000);
            choose();
            QTRY_COMPARE_WITH_TIMEOUT(movie->isPlaying(), play, 10000);
        };
    };
    m_effects.insert("play all", media(true));
    m_effects.insert("pause all", media(false));

    // ----------------------------------------------------------- Destination
    m_effects.insert("no output", [this](const Choose &choose) {
        // An output has to be running first, otherwise there would be nothing to switch off. The
        // project's CURDST property is 0 without an output and 3 for the display, as the next
        // effect checks.
        window()->setCurrentDestination(window()->displayDestination(), false);
        QVERIFY(window()->displayDestination()->isActive());
        choose();
        QCOMPARE(w().context.currentDestination(), nullptr);
        QVERIFY(!window()->displayDestination()->isActive());
        QCOMPARE(project()->properties().value(QStringLiteral("CURDST")).toInt(), 0);
        QVERIFY(ui().actionOutputNone->isChecked());
    });
    m_effects.insert("display output", [this](const Choose &choose) {
        window()->setCurrentDestination(nullptr, false);
        choose();
        DisplayDestination *display = window()->displayDestination();
        QCOMPARE(w().context.currentDestination(), static_cast<AreaDestination *>(display));
        QVERIFY(display->isActive());
        QCOMPARE(project()->properties().value(QStringLiteral("CURDST")).toInt(), 3);
        QVERIFY(ui().actionOutputDisplay->isChecked());
        window()->setCurrentDestination(nullptr, false);
    });
    // These outputs run beside the current destination and are switched on and off by the same
    // entry. The project keeps their type numbers as a list in SLAVEDST: 7 for NDI and 6 for
    // Spout. The list is compared as a whole, so no other output of this kind may be running.
    const auto extra = [this](QAction *action, AreaDestination *output, int type) {
        return [this, action, output, type](const Choose &choose) {
            QVERIFY(!output->isActive());
            choose();
            QVERIFY(output->isActive());
            QVERIFY(action->isChecked());
            QCOMPARE(MainWindow::decodeDestinationTypes(project()->properties().data(QStringLiteral("SLAVEDST"))),
                     QList<int>{type});
            choose();
            QVERIFY(!output->isActive());
            QCOMPARE(MainWindow::decodeDestinationTypes(project()->properties().data(QStringLiteral("SLAVEDST"))),
                     QList<int>());
        };
    };
    m_effects.insert("ndi output", extra(ui().actionNDIDest, window()->ndiDestination(), 7));
    m_effects.insert("spout output", extra(ui().actionSpoutDst, window()->spoutDestination(), 6));
    m_effects.insert("output settings", [this](const Choose &choose) {
        // Picks a size that differs from the present one, so the row sees a change each time it
        // runs: 1920 by 1080 becomes 1280 by 720, anything else becomes 1920 by 1080.
        const QSize next = project()->targetSize() == QSize(1920, 1080) ? QSize(1280, 720) : QSize(1920, 1080);
        const QString link = QStringLiteral("%1\u00d7%2").arg(next.width()).arg(next.height());
        answerModal<OutputSettingsForm>([link](OutputSettingsForm *form) {
            // Acts as a click on one of the resolution links. The link uses the multiplication
            // sign, while the button's text below uses a plain letter x.
            emit form->labelResolutions->linkActivated(link);
            form->pushButtonSave->click();
        });
        choose();
        QCOMPARE(m_modalsShown.value(m_modalsShown.size() - 1), QStringLiteral("OutputSettingsForm"));
        QCOMPARE(project()->targetSize(), next);
        QCOMPARE(window()->outputButton()->text(),
                 QStringLiteral("Output: %1 x %2").arg(next.width()).arg(next.height()));
    });

    // -------------------------------------------------------------- Settings
    m_effects.insert("show mode", [this](const Choose &choose) {
        const bool before = project()->option(Project::LiveMode);
        choose();
        QCOMPARE(project()->option(Project::LiveMode), !before);
        QCOMPARE(ui().actionLiveMode->isChecked(), !before);
        choose();
        QCOMPARE(project()->option(Project::LiveMode), before);
    });
    // Only a project with a file of its own is loaded at the next start.
    m_prepare.insert("auto load", [this] {
        // The file dialog hook hands this name to "Save as", which makes it the project's own
        // file.
        m_fileToChoose = m_files.filePath(QStringLiteral("autoload.kbo"));
        ui().actionSave_As->trigger();
        QVERIFY(QFile::exists(m_fileToChoose));
    });
    m_effects.insert("auto load", [this](const Choose &choose) {
        const QString file = project()->loadedFileName();
        QCOMPARE(file, m_files.filePath(QStringLiteral("autoload.kbo")));
        const bool before = ui().actionSetAutoLoading->isChecked();
        choose();
        QCOMPARE(ui().actionSetAutoLoading->isChecked(), !before);
        // Starting unchecked, the first choice stores the file's path and the second leaves an
        // empty value; starting checked, it is the other way round. A missing key also reads as an
        // empty string.
        QCOMPARE(storedParameters().value(QStringLiteral("AUTOLOAD")), before ? QString() : file);
        choose();
        QCOMPARE(storedParameters().value(QStringLiteral("AUTOLOAD")), before ? file : QString());
    });
    m_effects.insert("reset auto load", [this](const Choose &choose) {
        // Put into the parameters in memory only. The check reads the stored ones, and it asks for
        // the key to be gone, not merely empty.
        w().context.startParameters().insert(QStringLiteral("AUTOLOAD"), m_files.filePath(QStringLiteral("x.kbo")));
        choose();
        QVERIFY(!storedParameters().contains(QStringLiteral("AUTOLOAD")));
    });
    m_effects.insert("start media", [this](const Choose &choose) {
        const QString before = storedParameters().value(QStringLiteral("AUTOSTART"));
        choose();
        const QString after = storedParameters().value(QStringLiteral("AUTOSTART"));
        QCOMPARE(after, ui().actionStartMedia->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        // The value before may be "1", "0" or empty when nothing was ever stored; whichever it
        // was, it must be different afterwards.
        QVERIFY(after != before);
    });
    const QList<QAction *> schemes{ui().actionStyle0, ui().actionStyle1, ui().actionStyle2, ui().actionStyle3,
                                   ui().actionStyle4};
    for (int n = 0; n < 5; ++n) {
        m_effects.insert(QStringLiteral("scheme %1").arg(n), [this, n, schemes](const Choose &choose) {
            // Starts from another scheme, so the palette has to change: scheme 2 starts from 3,
            // the others from 2. Scheme 0 is set again at the end, for the rows that follow.
            window()->setStyle(n == 2 ? 3 : 2);
            choose();
            QCOMPARE(QApplication::palette().color(QPalette::Active, QPalette::Window).name(),
                     schemeWindowColour(n).name());
            QVERIFY(schemes[n]->isChecked());
            QCOMPARE(StartParameters::styleIndex(storedParameters()), n);
            window()->setStyle(0);
        });
    }
    m_effects.insert("performance", [this](const Choose &choose) {
        // Takes 3 threads, or 2 when 3 is what is stored already, so that saving always changes
        // the value.
        const int threads = SettingsStore::instance()->value(QStringLiteral("VTHREADS"), 0).toInt() == 3 ? 2 : 3;
        answerModal<PerfSettingsForm>([threads](PerfSettingsForm *form) {
            form->spinBoxThreads->setValue(threads);
            form->pushButtonSave->click();
        });
        choose();
        QCOMPARE(m_modalsShown.value(m_modalsShown.size() - 1), QStringLiteral("PerfSettingsForm"));
        QCOMPARE(SettingsStore::instance()->value(QStringLiteral("VTHREADS")).toInt(), threads);
    });

    m_effects.insert("statistics", [this](const Choose &choose) {
        if (QLabel *open = w().context.statisticsWindow())
            open->hide();
        choose();
        checkStatisticsWindowMoves();
    });

    // ------------------------------------------------------------------ View
    const auto zoomBy = [this](double factor) {
        return [this, factor](const Choose &choose) {
            // The normal view is the fixed starting point, so the limits of the zoom range and
            // earlier rows play no part. From a scale of 1 zooming in must give 1.3 and zooming
            // out about 0.769; the tolerance is a millionth of the starting scale.
            canvas()->zoomNormal();
            const double before = canvas()->viewScale().x();
            choose();
            QVERIFY2(qAbs(canvas()->viewScale().x() - before * factor) < 1e-6 * before,
                     qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(canvas()->viewScale().x())));
        };
    };
    m_effects.insert("zoom in", zoomBy(1.3));
    m_effects.insert("zoom out", zoomBy(1 / 1.3));
    m_effects.insert("zoom reset", [this](const Choose &choose) {
        canvas()->zoomNormal();
        const QPointF normal = canvas()->viewScale();
        canvas()->zoom(1.0, false, false);
        canvas()->zoom(1.0, false, false);
        // Makes sure the two zoom steps did move the view; otherwise a reset that does nothing
        // would pass.
        QVERIFY(canvas()->viewScale() != normal);
        choose();
        QCOMPARE(canvas()->viewScale(), normal);
    });
    toggleEffect("highlight", Project::HighlightSlices, ui().actionContrast_edge_mode);
    toggleEffect("mouse", Project::ShowMouse, ui().actionShow_mouse_cursor);
    toggleEffect("vertices", Project::ShowVertices, ui().actionShow_vertices);
    toggleEffect("grid", Project::ShowGrid, ui().actionShow_grid);
    toggleEffect("info", Project::ShowInfo, ui().actionShowInfo);
    toggleEffect("labels", Project::ShowLabels, ui().actionShowLabels);
    toggleEffect("content", Project::ShowSliceContent, ui().actionShowSliceContent);
    toggleEffect("guide halves", Project::GuideHalves, ui().actionGuide1_2);
    toggleEffect("guide thirds", Project::GuideThirds, ui().actionGuide1_3);
    toggleEffect("guide quarters", Project::GuideQuarters, ui().actionGuide1_4);
    // Not an entry of the tested menus; the key handler table uses it for Ctrl+E.
    toggleEffect("solo edit", Project::SoloEdit, ui().actionSolo_edit);
    m_effects.insert("tools panel", [this](const Choose &choose) {
        const bool before = ui().frameControls->isVisible();
        choose();
        QCOMPARE(ui().frameControls->isVisible(), !before);
        QCOMPARE(ui().actionShow_Tools_panel->isChecked(), !before);
        choose();
        QCOMPARE(ui().frameControls->isVisible(), before);
    });
    m_effects.insert("background", [this](const Choose &choose) {
        QVERIFY(!ui().actionImage_background->isChecked());
        m_fileToChoose = m_image;
        // The first choice checks the entry, asks for a file and loads it; the second unchecks it
        // and takes the picture away.
        choose();
        QCOMPARE(m_dialogCaptions, QStringList{"Open image file..."});
        QVERIFY(canvas()->backgroundTexture());
        QCOMPARE(canvas()->backgroundTexture()->width(), 32);
        choose();
        QVERIFY(!canvas()->backgroundTexture());
    });

    // ------------------------------------------------------------------ Help
    m_effects.insert("manual", [this](const Choose &choose) {
        const QString manual =
            QCoreApplication::applicationDirPath() + QStringLiteral("/Documentation/Korbo manual (English).pdf");
        // The row tests the message for a missing manual, so it needs the file to be absent beside
        // the test program. The full path is part of the expected message.
        QVERIFY(!QFile::exists(manual));
        ui().statusBar->clearMessage();
        choose();
        QCOMPARE(status(), QStringLiteral("The user manual is not installed (%1 is missing).").arg(manual));
    });
    const auto page = [this](const char *key, const char *address) {
        return [this, key, address](const Choose &choose) {
            // The address comes from the settings, so the test sets its own and compares what the
            // window handed to the desktop with it. Exactly one address must arrive.
            SettingsStore::instance()->setValue(QString::fromLatin1(key), QString::fromLatin1(address));
            m_urls->urls.clear();
            choose();
            QCOMPARE(m_urls->urls, QList<QUrl>{QUrl(QString::fromLatin1(address))});
            // Without an address the entry says which setting holds it.
            SettingsStore::instance()->remove(QString::fromLatin1(key));
            choose();
            // Still the one address from before: the second choice opened nothing.
            QCOMPARE(m_urls->urls.size(), 1);
            QVERIFY2(status().contains(QString::fromLatin1(key)), qPrintable(status()));
        };
    };
    m_effects.insert("web site", page("HOME_PAGE_URL", "https://maker.example/"));
    m_effects.insert("video channel", page("VIDEO_CHANNEL_URL", "https://video.example/channel"));
    m_effects.insert("feedback", [this](const Choose &choose) {
        answerModal<BugReportForm>([](BugReportForm *form) { form->pushButtonClose->click(); });
        const int shown = m_modalsShown.size();
        choose();
        // Only the dialogs added since the note above are compared, and there must be exactly one.
        QCOMPARE(m_modalsShown.mid(shown), QStringList{"BugReportForm"});
    });
    m_effects.insert("about", [this](const Choose &choose) {
        choose();
        auto *about = window()->findChild<AboutWindow *>();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        // Closing must only hide the window. The second choice has to show this very object again,
        // which the count of 1 and the check on the old pointer confirm.
        about->close();
        // A second time shows the same window again.
        choose();
        QCOMPARE(window()->findChildren<AboutWindow *>().size(), 1);
        QVERIFY(about->isVisible());
        about->close();
    });

    // ------------------------------------------------- status bar and keys
    m_effects.insert("control panel", [this](const Choose &choose) {
        // Without this a panel left open by an earlier row would count as opened by this one. The
        // pointer is read only after choosing, since the panel may be made at that point.
        hidePanels();
        choose();
        QWidget *panel = w().context.controlSystemWindow();
        QVERIFY(qobject_cast<OperateSystemForm *>(panel));
        QVERIFY(panel->isVisible());
        panel->hide();
    });
    m_effects.insert("network panel", [this](const Choose &choose) {
        hidePanels();
        choose();
        QWidget *panel = w().context.networkSettingsWindow();
        QVERIFY(qobject_cast<NetworkSettingsForm *>(panel));
        QVERIFY(panel->isVisible());
        panel->hide();
    });
    m_effects.insert("full screen", [this](const Choose &choose) {
        QVERIFY(!window()->isFullScreen());
        choose();
        // The window system carries out the change of state, so it is awaited in both directions.
        // The second choice brings the normal window back.
        QTRY_VERIFY(window()->isFullScreen());
        choose();
        QTRY_VERIFY(!window()->isFullScreen());
    });
    m_effects.insert("nothing", [this](const Choose &choose) {
        hidePanels();
        const QString before = snapshot();
        choose();
        // Gives queued work and the 20 millisecond modal watch time to run, so that a late
        // reaction still falls between the two snapshots.
        QTest::qWait(50);
        QCOMPARE(snapshot(), before);
    });
    m_effects.insert("save", [this](const Choose &choose) {
        // The project's own file is written again (an untitled project asks
        // for a name first).
        const QString fresh = m_files.filePath(QStringLiteral("saved.kbo"));
        // A project that already has a file must be written there, and the name offered to the
        // dialog must not matter. Only an untitled project takes the fresh name.
        const QString target = project()->untitled() ? fresh : project()->loadedFileName();
        QFile emptied(target);
        // Opening for writing cuts the file to zero length, so any content found afterwards was
        // written by this choice.
        QVERIFY(emptied.open(QIODevice::WriteOnly));
        emptied.close();
        m_fileToChoose = fresh;
        choose();
        QVERIFY2(QFileInfo(target).size() > 0, qPrintable(target));
    });
    m_effects.insert("save as", [this](const Choose &choose) {
        const QString file = m_files.filePath(QStringLiteral("saved-as.kbo"));
        // Removed first so that the file's existence proves the saving, even when the effect runs
        // again. The project keeps this name afterwards, which "save" takes into account.
        QFile::remove(file);
        m_fileToChoose = file;
        choose();
        QCOMPARE(m_dialogCaptions, QStringList{"Save KORBO 2 project..."});
        QVERIFY(QFile::exists(file));
        QCOMPARE(project()->loadedFileName(), file);
    });
    m_effects.insert("new project", [this](const Choose &choose) {
        // Three slices make the reset visible: the new project must be back to one.
        project()->generateGrid(3, 1, 1);
        QCOMPARE(project()->areas().size(), 3);
        choose();
        QCOMPARE(project()->areas().size(), 1);
        QVERIFY(project()->untitled());
    });
    m_effects.insert("copy", [this](const Choose &choose) {
        // Emptied first, since an earlier copy would pass for this one.
        QApplication::clipboard()->clear();
        choose();
        const QMimeData *data = QApplication::clipboard()->mimeData();
        QVERIFY(data && !data->formats().isEmpty());
    });
    m_effects.insert("paste", [this](const Choose &choose) {
        // Copies the selected slice first, so that the clipboard surely holds something that can
        // be pasted. init() has made the selection.
        ui().actionCopy->trigger();
        const int slices = project()->areas().size();
        choose();
        QCOMPARE(project()->areas().size(), slices + 1);
    });
    m_effects.insert("select all", [this](const Choose &choose) {
        canvas()->cache().selection.clear();
        choose();
        QVERIFY(!canvas()->cache().selection.isEmpty());
    });
    m_effects.insert("group", [this](const Choose &choose) {
        const int items = project()->primitiveCount();
        choose();
        // The group is a primitive of its own, hence one more, and the slice then names it as its
        // parent.
        QCOMPARE(project()->primitiveCount(), items + 1);
        QVERIFY(slice()->parentId() >= 0);
    });
    m_effects.insert("make equal", [this](const Choose &choose) {
        // The input map takes the output corners.
        project()->setInputMode(true);
        // The input corners span 0.1 to 0.6 across and 0.1 to 0.5 down, so that they differ from
        // the output corners; the check on element 2 confirms it before choosing.
        slice()->setInputCornerPoints(QPointF(0.1, 0.1), QPointF(0.6, 0.1), QPointF(0.6, 0.5), QPointF(0.1, 0.5));
        const QList<Parameter *> &input = slice()->inputCornerParameters();
        const QList<Parameter *> &output = slice()->outputCornerParameters();
        QVERIFY(input.size() >= 8 && output.size() >= 8);
        QVERIFY(!qFuzzyCompare(input[2]->normalizedValue(), output[2]->normalizedValue()));
        choose();
        // Eight values: two coordinates for each of the four corners.
        for (int k = 0; k < 8; ++k)
            QVERIFY(qAbs(input[k]->normalizedValue() - output[k]->normalizedValue()) < 1e-9);
        // Back to the output map, which the other rows work with.
        project()->setInputMode(false);
    });
    const auto move = [this](bool up) {
        return [this, up](const Choose &choose) {
            // A fresh project with exactly one slice added gives a known order of two, whatever
            // earlier rows did.
            project()->newDefault();
            Area *second = project()->newQuadArea();
            project()->addPrimitive(second);
            Area *first = slice();
            QCOMPARE(project()->areas().size(), 2);
            // "Up" moves towards the end of the list, so it starts from the first slice, and
            // "down" starts from the last. The other choice would already be at its end and have
            // nowhere to go.
            project()->setCurrentPrimitive(up ? first : second);
            project()->selectCurrentOnly();
            const QList<Area *> before = project()->areas();
            choose();
            QList<Area *> after = project()->areas();
            QVERIFY(after != before);
            // With two slices a move is a swap: [A, B] becomes [B, A], and turning that round must
            // give the old order again. The check before it rules out that nothing moved.
            std::reverse(after.begin(), after.end());
            QCOMPARE(after, before);
        };
    };
    m_effects.insert("move up", move(true));
    m_effects.insert("move down", move(false));
}

// The classes with Q_OBJECT are defined in a .cpp file, so the moc output has to be included here
// at the end, after both of them are complete.
KORBO_TEST_GL_MAIN(TstMenuActionsSourceView)
#include "tst_menuactions_sourceview.moc"
