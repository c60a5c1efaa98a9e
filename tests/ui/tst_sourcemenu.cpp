// The Source menu of the real main window under Xvfb: None, Color, the
// existing sources, images and videos from the file dialog, the sender and
// sketch submenus, the capture device submenu with its two dialogs, and a
// typed capture link drawn on the canvas.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/HistoryStack.h"
#include "model/ProjectHistory.h"
#include "model/Project.h"
#include "sources/FFmpegDeviceSource.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"
#include "ui/SourceMenuLists.h"
#include "widgets/CaptureSettingsForm.h"
#include "widgets/OpenLinkForm.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

namespace {

// A namespace-scope object, so it is constructed before main runs and destroyed after main
// returns. It therefore encloses the application, the window and every test below.
const ShareScope scope;

// What a QML sketch source is asked for: the real kind comes later, so the
// test's factory gets a stand-in that records its paths.
class SketchStandIn : public AreaSource
{
public:
    SketchStandIn(SourceHost *host, const QString &path, const QString &id)
        : AreaSource(host, path, id)
    {
    }
    // The same number under which initTestCase registers this class. sketchSubmenu reads it back
    // through sourceType().
    int sourceType() const override { return 11; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Sketch"); }
};

// A loaded source registered under a device key: chosen again, it is
// started, not made anew.
class RunningDevice : public AreaSource
{
public:
    RunningDevice(SourceHost *host, const QString &path, const QString &id)
        : AreaSource(host, path, id)
    {
    }
    // Reports 10 although initTestCase registers the builder under 99. createSource(99, ...) thus
    // reaches this class without registering anything for kind 10.
    int sourceType() const override { return 10; }
    QString caption() const override { return QStringLiteral("Running device"); }
    QString typeName() const override { return QStringLiteral("Device"); }
    // captureSubmenu relies on this: its device entry is expected to start and attach a source
    // that is already loaded instead of opening the settings dialog.
    bool isLoaded() const override { return true; }
    // Only notes the reason and does not call the base class. The list keeps one number per call,
    // so a test can check both how often it was started and why.
    void start(ActionReason::Type reason) override { starts << int(reason); }
    QList<int> starts;
};

// The entries of a menu as the operator sees them: "-" a separator, "(x)" a
// disabled entry.
QStringList entries(QMenu *menu)
{
    // Separators are tested first, so they never show up as their own text. Visibility is not
    // looked at: a hidden action is listed like a visible one.
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else if (!action->isEnabled())
            out << QStringLiteral("(%1)").arg(action->text());
        else
            out << action->text();
    }
    return out;
}

QStringList open(QMenu *menu)
{
    // The signal is emitted by hand, so the code that fills the menu runs without a popup and its
    // event loop. The entries are read right after, once the directly connected slots have
    // returned.
    emit menu->aboutToShow();
    return entries(menu);
}

// The callers trigger the result directly, so the text must match exactly, including endings such
// as " *" or " [V4L2]". The menu must have been filled by open() first. The parentheses that
// entries() puts around a disabled entry are not part of the text looked for here.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    qWarning() << "no entry" << text;
    return nullptr;
}

// Answers the next dialog of type T that opens modally.
template <class T>
void answerDialog(std::function<void(T *)> answer)
{
    // Must be called before the action that opens the dialog: trigger() does not return while a
    // modal dialog runs, and it is the dialog's own event loop that lets this timer fire. The
    // timer has no parent and looks every 20 ms until it finds a visible T, then disposes of
    // itself.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // Both captures are copies, since answerDialog() has long returned when the first tick comes.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<T *>(top);
            if (dialog && dialog->isVisible()) {
                // Stopped before the answer is given, so that a further tick cannot answer the
                // same dialog again if the answer lets events run. deleteLater() is used because
                // this code runs inside the timer's own signal, where a plain delete would destroy
                // the running lambda.
                timer->stop();
                timer->deleteLater();
                answer(dialog);
                return;
            }
        }
    });
    timer->start();
}

void press(QDialog *dialog, const char *button)
{
    // The button is found by its object name at any depth of the dialog. click() runs the
    // connected slots before it returns, but does nothing on a disabled button, which would leave
    // the dialog open.
    dialog->findChild<QPushButton *>(QString::fromLatin1(button))->click();
}

bool isColorful(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    // The spread between the strongest and the weakest channel. Grey (200, 200, 200) gives 0,
    // (100, 60, 40) gives 60 and neither counts; yellow (255, 255, 0) gives 255 and does.
    return qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) > 80;
}

// Saturated pixels of the middle of an image.
int colorfulPixels(const QImage &image)
{
    // Looks at the middle half in each direction and at every second pixel there. For a 400x300
    // image, y runs from 75 to 223 and x from 100 to 298, which makes 75 * 100 = 7500 samples. A
    // null image has no rows and gives 0.
    int count = 0;
    for (int y = image.height() / 4; y < image.height() * 3 / 4; y += 2) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; x += 2)
            count += isColorful(image.pixel(x, y));
    }
    return count;
}

} // namespace

// All slots share one window, one project and one slice, and Qt Test runs them in the order they
// are declared. init() resets just the menu lists and the file dialog fields; sources, slices and
// selection carry over from slot to slot. So a slot sets the selection it needs with select() and
// compares with a count or source taken during its own run. A new slot that makes sources must
// come after onlyTheDefaultSourceShowsNone.
class TstSourceMenu : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    QByteArray m_oldHome;
    QString m_oldCurrent;
    // Holds the generated media and is also the working directory during the run, so relative
    // sketch paths resolve inside it.
    QTemporaryDir m_media;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_window;
    FileDialogExecHook m_previousDialogs;
    QStringList m_dialogCaptions;
    // The file the next file dialogs accept. Empty means that they are cancelled.
    QString m_fileToChoose;

    EditorWindow &w() { return *m_window; }
    // The project's first slice, the one the entries are tried on.
    Area *m_slice = nullptr;
    Area *slice() { return m_slice; }
    SourcesFactory *factory() { return w().context.sourcesFactory(); }
    // Makes the slice, or nothing, the current primitive and then reduces the selection to it. A
    // failing QCOMPARE returns from this helper only: the failure is recorded, but the calling
    // slot goes on.
    void select(bool on)
    {
        w().project()->setCurrentPrimitive(on ? slice() : nullptr);
        w().project()->selectCurrentOnly();
        QCOMPARE(w().context.hasSelection(), on);
    }
    // Gives -1 for a slice without a source, so a comparison fails with a readable number instead
    // of a null dereference.
    int sourceType() { return slice()->source() ? slice()->source()->sourceType() : -1; }
    bool showsDefault() { return factory()->isDefaultSource(slice()->source()); }

private slots:
    // The order matters: HOME, the Documents setting and the working directory are in place before
    // the application and the window are made, so whatever they look up while starting already
    // points at the test's folders. The dialog hook and the message box answerer also come before
    // the window, so that no dialog can wait for an operator.
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        // The sketch folder lives in Documents: a home and a Documents of
        // the test's own.
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_xdg->root().toLocal8Bit());
        QDir(m_xdg->root()).mkpath(QStringLiteral("Docs"));
        // Qt takes the Documents folder on Linux from this file in the XDG config folder, which is
        // why setting HOME alone is not enough.
        QFile dirs(m_xdg->configHome() + QStringLiteral("/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + m_xdg->root().toLocal8Bit() + "/Docs\"\n");
        dirs.close();
        m_oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_media.path()));
        initEditorApplication();
        ProjectHistory::install();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        // Stands in for running the dialog. The title is noted before the choice is made, so a
        // cancelled dialog is recorded too, and an empty m_dialogCaptions proves that none was
        // opened.
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            m_dialogCaptions << dialog.windowTitle();
            if (m_fileToChoose.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_fileToChoose);
            return int(QDialog::Accepted);
        });
        m_window = std::make_unique<EditorWindow>();
        QVERIFY(w().start());
        // The factory belongs to the window's context, so kinds can be registered only once the
        // window exists.
        factory()->registerKind(11, [](SourceHost *h, const QString &p, const QString &i,
                                       const SourcesFactory::Options &) -> AreaSource * {
            return new SketchStandIn(h, p, i);
        });
        factory()->registerKind(99, [](SourceHost *h, const QString &p, const QString &i,
                                       const SourcesFactory::Options &) -> AreaSource * {
            return new RunningDevice(h, p, i);
        });
        // value(0) gives null for an empty project where at(0) would assert. The check that
        // follows then ends the run before a slot can use the slice.
        m_slice = w().project()->areas().value(0);
        QVERIFY(slice());
    }
    // Runs before each slot and each data row. The system lists are put back because
    // senderSubmenus and captureSubmenu replace members of the shared object that current() refers
    // to.
    void init()
    {
        m_dialogCaptions.clear();
        m_fileToChoose.clear();
        SourceMenuLists::current() = SourceMenuLists::system();
    }
    // The window goes first, while the dialog hook and the answerer are still there for whatever
    // it may ask on closing. The working directory is moved out of m_media before that folder is
    // removed together with this object.
    void cleanupTestCase()
    {
        SourceMenuLists::current() = SourceMenuLists::system();
        m_window.reset();
        setFileDialogExecHook(m_previousDialogs);
        m_boxes.reset();
        QDir::setCurrent(m_oldCurrent);
        qputenv("HOME", m_oldHome);
        m_xdg.reset();
    }

    // Has to stay the first test: sources made by later slots remain in the factory and would be
    // listed here.
    void onlyTheDefaultSourceShowsNone()
    {
        QCOMPARE(open(w().window->existingSourcesMenu()), QStringList{"(None)"});
    }

    void colorNoneAndExistingSources()
    {
        HistoryStack *history = ProjectHistory::stackOf(w().project());
        QVERIFY(history);
        // Counts the requests for an undo state. It is cleared before each command whose demands
        // are checked.
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        select(true);
        w().ui().actionSourceColor->trigger();
        QCOMPARE(sourceType(), 8);
        AreaSource *first = slice()->source();
        QCOMPARE(first->path(), QStringLiteral("COLORGEN"));
        QVERIFY(!QUuid(first->id()).isNull());
        // Every use makes a generator of its own: a second slice takes one.
        Area *other = w().project()->newQuadArea();
        // This second slice is not removed again, so the following slots run with it in the
        // project. m_slice still points to the first one.
        w().project()->addPrimitive(other);
        w().project()->setCurrentPrimitive(other);
        w().project()->selectCurrentOnly();
        w().ui().actionSourceColor->trigger();
        AreaSource *second = other->source();
        QVERIFY(second != first);
        QCOMPARE(second->sourceType(), 8);
        QCOMPARE(slice()->source(), first);

        // Listed by caption, not the placeholder; the placeholder stays pinned.
        QMenu *existing = w().window->existingSourcesMenu();
        const QStringList listed = open(existing);
        QCOMPARE(listed, (QStringList{first->caption(), second->caption()}));
        QCOMPARE(factory()->defaultSource()->refCount(), 0x0FFFFFFF);
        select(true);
        // Index 1 is the second generator, as the comparison of the list has just shown. Both
        // slices then share one source.
        existing->actions().at(1)->trigger();
        QCOMPARE(slice()->source(), second);
        QCOMPARE(other->source(), second);

        // "None": the placeholder, one undo state.
        demands.clear();
        w().ui().actionInputNone->trigger();
        QVERIFY(showsDefault());
        // The slice's own change notice asks as well; the demands of one
        // command are answered together.
        QVERIFY(demands.count() >= 1);

        // Without a selection nothing is made or attached, but "None" still
        // asks for its undo state.
        w().ui().actionSourceColor->trigger();
        select(false);
        // This is the generator just made, not the placeholder. Otherwise the check after "None"
        // below would pass even if the command had cleared the slice.
        AreaSource *held = slice()->source();
        const int count = factory()->sources().size();
        w().ui().actionSourceColor->trigger();
        QCOMPARE(factory()->sources().size(), count);
        open(existing);
        existing->actions().at(0)->trigger();
        QCOMPARE(slice()->source(), held);
        demands.clear();
        w().ui().actionInputNone->trigger();
        QCOMPARE(slice()->source(), held);
        // Exactly one here, unlike above: the slice keeps its source and sends no change notice,
        // so the command's own demand is the only one.
        QCOMPARE(demands.count(), 1);
    }

    void imageAndVideosFromTheFileDialog()
    {
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString image = m_media.filePath(QStringLiteral("red.png"));
        QVERIFY(picture.save(image));
        MediaGenerator::Options options;
        options.frames = 10;
        options.audio = false;
        const QString movie = m_media.filePath(QStringLiteral("clip.mkv"));
        QVERIFY(MediaGenerator::write(movie, options));

        select(false);
        // The file is set although no dialog is expected. If one opened without a selection, it
        // would be accepted and leave its title in m_dialogCaptions.
        m_fileToChoose = image;
        w().ui().actionInputImage->trigger();
        QVERIFY(m_dialogCaptions.isEmpty());

        select(true);
        w().ui().actionInputImage->trigger();
        QCOMPARE(m_dialogCaptions, QStringList{"Open image file..."});
        QCOMPARE(sourceType(), 3);

        m_fileToChoose = movie;
        w().ui().actionInputMovie->trigger();
        QCOMPARE(sourceType(), 4);
        QCOMPARE(slice()->source()->path(), movie);

        // The hidden "Video (system)" still answers Shift+F3.
        QVERIFY(!w().ui().actionVideoSystem->isVisible());
        QKeyEvent shiftF3(QEvent::KeyPress, Qt::Key_F3, Qt::ShiftModifier);
        // The event goes straight to the handler, so the test does not depend on keyboard focus
        // under Xvfb. The dialog accepts the same clip as before, so only the type, 13 instead of
        // 4, tells the two video commands apart.
        QVERIFY(w().window->handleShortcutKey(&shiftF3, 1));
        QCOMPARE(sourceType(), 13);
        QCOMPARE(m_dialogCaptions.last(), QStringLiteral("Open video file..."));

        // A cancelled dialog changes nothing.
        m_fileToChoose.clear();
        AreaSource *held = slice()->source();
        w().ui().actionInputImage->trigger();
        QCOMPARE(slice()->source(), held);
    }

    void senderSubmenus()
    {
        SourceMenuLists &lists = SourceMenuLists::current();
        lists.spoutSenders = [] { return QStringList(); };
        lists.ndiSenders = [] { return QStringList(); };
        QCOMPARE(open(w().ui().menuSpout), QStringList{"(No senders)"});
        QCOMPARE(open(w().ui().menuNDI), QStringList{"(No senders)"});
        QVERIFY(w().ui().menuSpout->title().startsWith(QStringLiteral("Spout2 BETA [DX")));

        // Replacing the functions is enough: the menus ask them anew on each opening, so the next
        // open() shows these names and no longer the empty text.
        lists.spoutSenders = [] { return QStringList{"Painter", "Mixer"}; };
        lists.ndiSenders = [] { return QStringList{"Studio (Cam 1)"}; };
        QCOMPARE(open(w().ui().menuSpout), (QStringList{"Painter", "Mixer"}));
        QCOMPARE(open(w().ui().menuNDI), QStringList{"Studio (Cam 1)"});

        // A texture sender needs a selected slice.
        select(false);
        const int count = factory()->sources().size();
        entry(w().ui().menuSpout, QStringLiteral("Mixer"))->trigger();
        QCOMPARE(factory()->sources().size(), count);
        select(true);
        entry(w().ui().menuSpout, QStringLiteral("Mixer"))->trigger();
        QCOMPARE(sourceType(), 12);
        QCOMPARE(slice()->source()->path(), QStringLiteral("Mixer"));

        // An NDI receiver is made without one, and found again by its name.
        select(false);
        AreaSource *held = slice()->source();
        entry(w().ui().menuNDI, QStringLiteral("Studio (Cam 1)"))->trigger();
        // The sender's name is the id of an NDI source, while its path is a fixed text. It can
        // therefore be looked up by name only through the id.
        AreaSource *receiver = factory()->sourceById(QStringLiteral("Studio (Cam 1)"));
        QVERIFY(receiver);
        QCOMPARE(receiver->sourceType(), 16);
        QCOMPARE(receiver->path(), QStringLiteral("NDISOURCE"));
        QCOMPARE(slice()->source(), held);
        select(true);
        entry(w().ui().menuNDI, QStringLiteral("Studio (Cam 1)"))->trigger();
        // The same pointer as before: the second use attaches the receiver that exists and makes
        // no other.
        QCOMPARE(slice()->source(), receiver);
    }

    void sketchSubmenu()
    {
        const QString userFolder = m_xdg->root() + QStringLiteral("/Docs/Korbo QML sketches");
        // Checked before the first opening, so that the folder found afterwards can only come from
        // the menu.
        QVERIFY(!QDir(userFolder).exists());
        QDir(m_media.path()).mkpath(QStringLiteral("QML-sketches"));
        const auto touch = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("import QtQuick 2.0\nItem {}\n") > 0;
        };
        QVERIFY(touch(m_media.filePath(QStringLiteral("QML-sketches/Wave.qml"))));
        // Has the same content as the sketch, so it is the file name alone that keeps it out of
        // the menu.
        QVERIFY(touch(m_media.filePath(QStringLiteral("QML-sketches/readme.txt"))));

        QMenu *menu = w().ui().menuQMLsketchMenu;
        QCOMPARE(open(menu), (QStringList{"Open file...", "-", "Wave"}));
        // Opening made the user's folder.
        QVERIFY(QDir(userFolder).exists());
        QVERIFY(touch(userFolder + QStringLiteral("/b.two.dots.qml")));
        QVERIFY(touch(userFolder + QStringLiteral("/Alpha.qml")));
        // The star marks sketches from the user's folder. The label ends at the first dot, so
        // "b.two.dots.qml" appears as "b *", while the source still gets the full file name as its
        // path.
        QCOMPARE(open(menu), (QStringList{"Open file...", "-", "Alpha *", "b *", "Wave"}));
        // One more opening on purpose. If each opening added another connection, a single trigger
        // below would act several times, and the caption list and the final count would show it.
        open(menu);

        select(false);
        const int count = factory()->sources().size();
        entry(menu, QStringLiteral("Wave"))->trigger();
        m_fileToChoose = userFolder + QStringLiteral("/Alpha.qml");
        entry(menu, QStringLiteral("Open file..."))->trigger();
        QCOMPARE(factory()->sources().size(), count);
        QVERIFY(m_dialogCaptions.isEmpty());

        select(true);
        entry(menu, QStringLiteral("b *"))->trigger();
        QCOMPARE(sourceType(), 11);
        QCOMPARE(slice()->source()->path(), userFolder + QStringLiteral("/b.two.dots.qml"));
        entry(menu, QStringLiteral("Wave"))->trigger();
        // A sketch from the working directory keeps its relative path, whereas those from the
        // user's folder are given with the full one.
        QCOMPARE(slice()->source()->path(), QStringLiteral("QML-sketches/Wave.qml"));
        // However often the menu opened, one dialog and one sketch per use.
        entry(menu, QStringLiteral("Open file..."))->trigger();
        QCOMPARE(m_dialogCaptions, QStringList{"Open QML sketch file"});
        QCOMPARE(slice()->source()->path(), userFolder + QStringLiteral("/Alpha.qml"));
        // One source each for "b *", "Wave" and "Alpha"; the two that were replaced on the slice
        // still count.
        QCOMPARE(factory()->sources().size(), count + 3);
    }

    void captureSubmenu()
    {
        SourceMenuLists &lists = SourceMenuLists::current();
        // Empty lists keep the devices of the machine that runs the test out of the comparison.
        // The displays are still the real ones.
        lists.captureDevices = [] { return QMap<QString, CapDeviceInfo>(); };
        lists.deckLinkInputs = [] { return QMap<QString, CapDeviceInfo>(); };
        lists.cameras = [] { return QMap<QString, QByteArray>(); };
        QMenu *menu = w().ui().menuCaptureDevices;
        QVERIFY(menu->menuAction()->isVisible());

        QStringList displays;
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i)
            displays << QStringLiteral("Display %1 [%2x%3]")
                            .arg(i + 1)
                            .arg(screens.at(i)->geometry().width())
                            .arg(screens.at(i)->geometry().height());
        QVERIFY(!displays.isEmpty());
        const QStringList plain = QStringList{"(Based on FFmpeg)"} + displays + QStringList{"Network URL..."};
        QCOMPARE(open(menu), plain);

        lists.captureDevices = [] {
            CapDeviceInfo camera;
            camera.kind = CapDeviceInfo::CaptureDevice;
            camera.name = QStringLiteral("USB Cam");
            camera.path = QStringLiteral("/dev/video9");
            return QMap<QString, CapDeviceInfo>{{camera.path, camera}};
        };
        lists.cameras = [] {
            return QMap<QString, QByteArray>{{QStringLiteral("Stub Cam"), QByteArray("/dev/stub0")}};
        };
        // Devices come before the displays and cameras after the network entry. The camera heading
        // is there only when a camera is listed, since the plain list above lacks it.
        const QStringList expected = QStringList{"(Based on FFmpeg)", "USB Cam [V4L2]"} + displays
                                     + QStringList{"Network URL...", "(Quick DirectShow)", "Stub Cam"};
        QCOMPARE(open(menu), expected);

        // A camera entry makes its source even without a selection.
        select(false);
        AreaSource *held = slice()->source();
        entry(menu, QStringLiteral("Stub Cam"))->trigger();
        // A camera's id is the Base64 form of its device bytes: "/dev/stub0" becomes
        // "L2Rldi9zdHViMA==".
        AreaSource *camera = factory()->sourceById(QString::fromLatin1(QByteArray("/dev/stub0").toBase64()));
        QVERIFY(camera);
        QCOMPARE(camera->sourceType(), 5);
        QCOMPARE(slice()->source(), held);

        // A device entry needs one: no dialog, nothing made.
        const int count = factory()->sources().size();
        // No answerDialog() is armed here, so a dialog opened by mistake would block the test
        // instead of passing unnoticed.
        entry(menu, displays.first())->trigger();
        QCOMPARE(factory()->sources().size(), count);

        // Rejected: the slice keeps its source.
        select(true);
        held = slice()->source();
        answerDialog<CaptureSettingsForm>([](CaptureSettingsForm *d) { press(d, "pushButtonCancel"); });
        entry(menu, displays.first())->trigger();
        QCOMPARE(slice()->source(), held);
        QCOMPARE(factory()->sources().size(), count);

        // Accepted: a device source of the display, with the stored option names.
        answerDialog<CaptureSettingsForm>([](CaptureSettingsForm *d) { press(d, "pushButtonSave"); });
        entry(menu, displays.first())->trigger();
        auto *grab = qobject_cast<FFmpegDeviceSource *>(slice()->source());
        QVERIFY(grab);
        QCOMPARE(grab->deviceInfo().kind, 4);
        // The key names the screen and is not the address that is opened, which is checked
        // separately below.
        QCOMPARE(grab->deviceInfo().deviceKey(),
                 QStringLiteral("avdevice://x11grab:desktop ") + screens.first()->name());
        QVERIFY(grab->address().startsWith(QStringLiteral("avdevice://x11grab:")));
        const QVariantHash format = grab->options().value(QStringLiteral("avformat")).toHash();
        // toInt() also gives 0 for a missing key, and the left edge is often 0. The shifted grab
        // further down, which expects left + 1, is what shows that the offset really arrives.
        QCOMPARE(format.value(QStringLiteral("offset_x")).toInt(), screens.first()->geometry().left());
        QCOMPARE(format.value(QStringLiteral("draw_mouse")).toString(), QStringLiteral("1"));
        QVERIFY(!QUuid(grab->id()).isNull());
        // The whole screen is grabbed.
        QTRY_VERIFY_WITH_TIMEOUT(grab->isFirstFrameDone(), 20000);
        QVERIFY(!grab->isFailed());

        // Chosen again: a new id each time, so the dialog opens again. The
        // whole screen one pixel to the right lies outside the screen: the
        // grabber was given the position.
        answerDialog<CaptureSettingsForm>([](CaptureSettingsForm *d) {
            d->findChild<QCheckBox *>(QStringLiteral("checkBoxAutodetect"))->setChecked(false);
            d->findChild<QSpinBox *>(QStringLiteral("spinBoxPosX"))->setValue(1);
            press(d, "pushButtonSave");
        });
        entry(menu, displays.first())->trigger();
        auto *shifted = qobject_cast<FFmpegDeviceSource *>(slice()->source());
        QVERIFY(shifted && shifted != grab);
        const QVariantHash shiftedFormat = shifted->options().value(QStringLiteral("avformat")).toHash();
        QCOMPARE(shiftedFormat.value(QStringLiteral("offset_x")).toInt(), screens.first()->geometry().left() + 1);
        // Failing is the expected result. On a single screen 1280 pixels wide, a full-width grab
        // from column 1 would need column 1280, and the last one is 1279.
        QTRY_VERIFY_WITH_TIMEOUT(shifted->isFailed(), 20000);

        // A loaded source registered under the device key is started (by
        // the control reason) and attached without the dialog.
        open(menu);
        // RunningDevice has no Q_OBJECT, so qobject_cast cannot be used. The static cast holds
        // because the builder registered for 99 returns nothing else. The id passed is the device
        // key of the stub camera, whose path is "/dev/video9".
        auto *running = static_cast<RunningDevice *>(
            factory()->createSource(99, QStringLiteral("x"), QStringLiteral("avdevice://v4l2:/dev/video9")));
        QVERIFY(running);
        entry(menu, QStringLiteral("USB Cam [V4L2]"))->trigger();
        // One start with reason 2, and no dialog answer is armed: the entry has to find the source
        // by its key.
        QCOMPARE(running->starts, QList<int>{2});
        QCOMPARE(slice()->source(), static_cast<AreaSource *>(running));
    }

    void typedLinkIsDrawn()
    {
        select(true);
        // The placeholder first: no colour bars on the canvas yet.
        w().ui().actionInputNone->trigger();
        GLCanvas *gl = w().window->canvas()->glCanvas();
        // Made before the repaint is requested, so that a paint finishing at once is not missed.
        QSignalSpy painted(w().window->canvas(), &Canvas::endPaint);
        w().context.updateCanvas();
        QVERIFY(ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 10000));
        // The baseline: with no saturated pixel now, those counted later must come from the
        // stream.
        QCOMPARE(colorfulPixels(gl->grabFramebuffer()), 0);

        QMenu *menu = w().ui().menuCaptureDevices;
        open(menu);
        // FFmpeg's lavfi device generates this pattern itself, so the test needs neither a network
        // nor a capture device.
        const QString link = QStringLiteral("avdevice://lavfi:testsrc=size=64x64:rate=25");
        answerDialog<OpenLinkForm>([link](OpenLinkForm *d) {
            d->linkBox()->setEditText(link);
            press(d, "pushButtonSave");
        });
        entry(menu, QStringLiteral("Network URL..."))->trigger();
        auto *stream = qobject_cast<FFmpegDeviceSource *>(slice()->source());
        QVERIFY(stream);
        QCOMPARE(stream->deviceInfo().kind, 5);
        QCOMPARE(stream->address(), link);
        QCOMPARE(stream->options().value(QStringLiteral("avformat")).toHash().value(QStringLiteral("fifo_size")),
                 QVariant(QStringLiteral("8192")));
        QCOMPARE(w().context.startParameters().value(QStringLiteral("LATEST_MRL_0")), link);

        // The test pattern's colour bars reach the canvas.
        QImage frame;
        // Each round requests a repaint and lets events run for 50 ms before the grab, because the
        // stream's frames arrive while the test waits. The frame lives outside the lambda so that
        // the failure message can count the pixels of the last one.
        const bool drawn = ProgressWait::waitFor(
            [&] {
                w().context.updateCanvas();
                QTest::qWait(50);
                frame = gl->grabFramebuffer();
                return colorfulPixels(frame) > 50;
            },
            20000);
        QVERIFY2(drawn, qPrintable(QStringLiteral("colourful pixels: %1, error: %2")
                                        .arg(colorfulPixels(frame))
                                        .arg(stream->isFailed())));
    }

    // A link the media layer will not open (a local file, by path or by
    // file: URL) makes no source: the operator is told why in a message box
    // and the slice keeps the source it had.
    void refusedLinkKeepsTheSlice_data()
    {
        QTest::addColumn<bool>("asUrl");
        QTest::newRow("path") << false;
        QTest::newRow("file URL") << true;
    }
    void refusedLinkKeepsTheSlice()
    {
        QFETCH(bool, asUrl);
        select(true);
        QMenu *menu = w().ui().menuCaptureDevices;
        // The slice shows a working capture source first.
        open(menu);
        // The slice starts from a link that was accepted, so keeping its source afterwards means
        // that the refused link did not replace a working capture.
        const QString good = QStringLiteral("avdevice://lavfi:testsrc=size=48x32:rate=25");
        answerDialog<OpenLinkForm>([good](OpenLinkForm *d) {
            d->linkBox()->setEditText(good);
            press(d, "pushButtonSave");
        });
        entry(menu, QStringLiteral("Network URL..."))->trigger();
        AreaSource *held = slice()->source();
        QVERIFY(held);
        QCOMPARE(held->path(), good);

        const QString movie = m_media.filePath(QStringLiteral("refused.mkv"));
        // The folder outlives the data rows, so the second row reuses the clip written by the
        // first.
        if (!QFile::exists(movie)) {
            MediaGenerator::Options options;
            options.frames = 5;
            options.audio = false;
            QVERIFY(MediaGenerator::write(movie, options));
        }
        const QString link = asUrl ? QUrl::fromLocalFile(movie).toString() : movie;
        // The factory may unload ghosts meanwhile; the refusal must add none.
        const auto before = factory()->sources();
        // The answerer counts over the whole run, so the test compares with the number before the
        // refusal.
        const int boxes = m_boxes->count();
        open(menu);
        answerDialog<OpenLinkForm>([link](OpenLinkForm *d) {
            d->linkBox()->setEditText(link);
            press(d, "pushButtonSave");
        });
        entry(menu, QStringLiteral("Network URL..."))->trigger();

        QCOMPARE(slice()->source(), held);
        // Membership is compared instead of the size: a source that disappears meanwhile is
        // allowed, but a new one fails and its path is printed.
        for (AreaSource *source : factory()->sources())
            QVERIFY2(before.contains(source), qPrintable(source->path()));
        QVERIFY(!factory()->sourceById(link));
        QCOMPARE(m_boxes->count(), boxes + 1);
        const AskUser::Request box = m_boxes->last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QStringLiteral("Network URL"));
        // The text must quote the link just as it was typed, so the URL row expects the URL and
        // not the local path.
        QVERIFY2(box.text.contains(QStringLiteral("\"%1\"").arg(link)), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("Source > Video")), qPrintable(box.text));
        // The dialog still remembers what was typed.
        QCOMPARE(w().context.startParameters().value(QStringLiteral("LATEST_MRL_0")), link);
    }
};

// The Q_OBJECT class is defined in this .cpp file, so the moc output has to be included here,
// below the class.
KORBO_TEST_GL_MAIN(TstSourceMenu)
#include "tst_sourcemenu.moc"
