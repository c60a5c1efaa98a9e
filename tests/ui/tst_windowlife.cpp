// The main window's life around its project, in-process under Xvfb: the
// activity timer and the hang watchdog, the observer block, the project file
// commands through the file dialog hook, the output destinations kept in the
// project, and the questions before closing.
#include "ui/MainWindow.h"

#include "app/ActivityHeartbeat.h"
#include "app/FileDialogs.h"
#include "app/HangWatchThread.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "platform/HangQuestion.h"
#include "platform/ObserverBlock.h"
#include "render/AreaDestination.h"
#include "render/DisplayDestination.h"
#include "render/NDIDestination.h"
#include "render/SpoutDestination.h"
#include "render/VSyncBasedClockController.h"
#include "ui/MainWindowForm.h"
#include "widgets/ButtonWidget.h"

#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/SavedProject.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <cstring>
#include <memory>


namespace {

// The window's NDI and texture outputs take names that other test runs
// on the machine use too.
const ShareScope scope;

using Window = EditorWindow;

// Answers the next file dialogs with the given names ("" cancels) and keeps
// what each dialog was opened with.
struct Dialogs
{
    struct Seen
    {
        QString title;
        QFileDialog::AcceptMode mode;
        QStringList filters;
        QString selectedFilter;
        QStringList offered; // the dialog's selection before the answer
    };
    Dialogs()
    {
        previous = setFileDialogExecHook([this](QFileDialog &dialog) {
            seen.append({dialog.windowTitle(), dialog.acceptMode(), dialog.nameFilters(), dialog.selectedNameFilter(),
                         dialog.selectedFiles()});
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            if (answer.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(answer);
            return int(QDialog::Accepted);
        });
    }
    ~Dialogs() { setFileDialogExecHook(previous); }
    QStringList answers;
    QList<Seen> seen;
    FileDialogExecHook previous;
};

// A project file written by a project of its own, with output properties.
bool writeProjectFile(const QString &path, const QVariant &current, const QByteArray *extras, int slices = 2)
{
    WorkContext context;
    Project project(&context);
    project.newDefault();
    for (int i = 1; i < slices; ++i)
        project.addPrimitive(project.newQuadArea());
    if (current.isValid())
        project.properties().setValue(QStringLiteral("CURDST"), current);
    if (extras)
        project.properties().setData(QStringLiteral("SLAVEDST"), *extras);
    QSaveFile file(path);
    return project.saveToDevice(&file, false);
}

// QDataStream's QList<int>, written out by hand: big-endian count and values.
QByteArray bigEndianList(std::initializer_list<quint32> values)
{
    QByteArray bytes;
    auto put = [&bytes](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((v >> shift) & 0xFF));
    };
    put(quint32(values.size()));
    for (quint32 v : values)
        put(v);
    return bytes;
}

const QString Edition = QStringLiteral("KORBO 2 Vuze (64 bits)");

// The current output a saved file records: its "CURDST", or -1 when it
// records none (or the file does not load).
int savedCurrentOutput(const QString &file)
{
    auto reader = SavedProject::read(file);
    if (!reader || !reader->project->properties().containsValue(QStringLiteral("CURDST")))
        return -1;
    return reader->project->properties().intValue(QStringLiteral("CURDST"), -1);
}

} // namespace

class TstWindowLife : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<QTemporaryDir> m_dir;
    MessageBoxAnswerer *m_boxes = nullptr;

    QString pathIn(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_dir = std::make_unique<QTemporaryDir>();
        initEditorApplication();
        // As the program's start-up does: every project keeps an undo
        // history, whose states mark it unsaved.
        ProjectHistory::install();
    }
    void init()
    {
        m_boxes = new MessageBoxAnswerer;
        SettingsStore::instance()->remove(QStringLiteral("parameters"));
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
    }
    void cleanup()
    {
        delete m_boxes;
        m_boxes = nullptr;
    }
    void cleanupTestCase()
    {
        m_dir.reset();
        m_xdg.reset();
    }

    // The pulse: the heartbeat moves, the label shows "FPS: --" until
    // frames flow and the rate once the output shows them; the keep-awake
    // request comes every 602nd tick.
    void activityTimer()
    {
        Window w;
        QVERIFY(w.start());
        auto *fps = qobject_cast<ButtonWidget *>(w.context.fpsLabel());
        QVERIFY(fps);
        const std::uint64_t beat = activityHeartbeat().load();
        QVERIFY(ProgressWait::waitFor([&] { return activityHeartbeat().load() >= beat + 2; }, 10000));
        QVERIFY(ProgressWait::waitFor([&] { return fps->text().startsWith(QStringLiteral("FPS: ")); }, 10000));

        // With the display output current the rate of its vertical blanks
        // shows, two decimals; the ticks keep asking the loop for frames.
        w.window->setCurrentDestination(w.window->displayDestination(), false);
        const QRegularExpression rate(QStringLiteral("^FPS: +\\d+\\.\\d\\d$"));
        QVERIFY2(ProgressWait::waitFor([&] { return rate.match(fps->text()).hasMatch(); }, 20000),
                 qPrintable(fps->text()));

        w.window->activityTimer()->stop();
        int calls = 0;
        while (MainWindow::keepAwakeTicks() != 0 && calls < 700) {
            w.window->ActivityTimerCallback();
            ++calls;
        }
        QCOMPARE(MainWindow::keepAwakeTicks(), 0);
        calls = 0;
        do {
            w.window->ActivityTimerCallback();
            ++calls;
        } while (MainWindow::keepAwakeTicks() != 0 && calls < 700);
        QCOMPARE(calls, 602);
    }

    // A GUI thread that stops longer than the watchdog's limit reaches the
    // question the window installed, and "yes" ends with status 2. While the
    // window ticks, the watchdog never fires.
    void hangWatchdog()
    {
        const QString answer = QStringLiteral("exit 0");
        const int status = 2;
        Window w;
        QVERIFY(w.start());
        // The first frames compile their shaders: the canvas's on the GUI
        // thread, the output loop's under the render lock that the canvas
        // takes too. On a loaded machine that can stop the GUI thread for
        // seconds, once; the watch starts on a settled window.
        const VSyncBasedClockController *loop = ensureClockController(&w.context);
        QVERIFY2(ProgressWait::waitFor([&] { return !w.window->canvas()->firstPaintPending() && loop->renderedFrames() >= 3; },
                                 60000),
                 "the first frames of the canvas and of the output loop");
        const std::uint64_t beat = activityHeartbeat().load();
        QVERIFY2(ProgressWait::waitFor([&] { return activityHeartbeat().load() >= beat + 2; }, 20000),
                 "two ticks of the window");
        // The asking program leaves a mark, then answers.
        const QString asked = pathIn(QStringLiteral("asked"));
        QFile::remove(asked);
        const HangQuestion::Program before = HangQuestion::defaultProgram();
        HangQuestion::setDefaultProgram(
            {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("touch \"$0\"; ") + answer, asked}});
        std::atomic<int> ended{-1};
        {
            // 40 polls of 75 ms: a three-second limit, six times the tick.
            HangWatchThread watchdog(&activityHeartbeat(), 75, 40);
            watchdog.setTerminate([&ended](int code) { ended.store(code); });
            QTest::qWait(4500);
            QCOMPARE(watchdog.reports(), 0);

            // The GUI thread stops, handling nothing, until the watchdog
            // reports: however slowly a loaded machine runs its polls.
            ProgressWait::Patience stopped(60000);
            while (watchdog.reports() == 0 && !stopped.expired())
                QThread::msleep(20);
            QVERIFY2(watchdog.reports() == 1, "a report within 60 s of the GUI thread's stop");
            // The report traces every thread of the process first: slow.
            QVERIFY(ProgressWait::waitFor([&] { return QFile::exists(asked); }, 90000));
            QVERIFY(ProgressWait::waitFor([&] { return ended.load() == status; }, 10000));
            // The answer has been taken; the watchdog goes on or has ended.
            QTest::qWait(1000);
            QCOMPARE(ended.load(), status);
            QCOMPARE(watchdog.reports(), 1);
        }
        HangQuestion::setDefaultProgram(before);
    }

    // The block in the observer's segment, read as raw bytes.
    void observerBlock()
    {
        Window w;
        QVERIFY(w.start());
        // A project without a file: the key has no name, the path is empty.
        QCOMPARE(w.window->observerMemory()->key(), QStringLiteral("KORBO_OBSERVER_"));

        const QString name = QStringLiteral("two%1").arg(QCoreApplication::applicationPid());
        const QString file = pathIn(name + QStringLiteral(".dots.kbo"));
        QVERIFY(writeProjectFile(file, QVariant(), nullptr));
        QVERIFY(w.project()->loadFromFile(file, false));
        QCOMPARE(w.window->observerMemory()->key(), QStringLiteral("KORBO_OBSERVER_") + name);

        QSharedMemory reader(QStringLiteral("KORBO_OBSERVER_") + name);
        QVERIFY(reader.attach(QSharedMemory::ReadOnly));
        QCOMPARE(reader.size(), 2064);
        auto read = [&reader] {
            reader.lock();
            const QByteArray bytes(static_cast<const char *>(reader.constData()), 2064);
            reader.unlock();
            return bytes;
        };
        QByteArray bytes = read();
        quint32 version = 0;
        std::memcpy(&version, bytes.constData(), 4);
        QCOMPARE(version, 0x00020300u);
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 16)), file);
        quint64 beat = 0;
        std::memcpy(&beat, bytes.constData() + 8, 8);
        QVERIFY(ProgressWait::waitFor([&] {
            quint64 now = 0;
            std::memcpy(&now, read().constData() + 8, 8);
            return now >= beat + 2;
        }, 10000));
        float fps = -1;
        std::memcpy(&fps, read().constData() + 4, 4);
        QVERIFY(qIsFinite(fps) && fps >= 0);
    }

    void observerPathRule()
    {
        ObserverBlock block;
        const QString longPath = QString(1030, QLatin1Char('x'));
        setObserverPath(block, longPath);
        QCOMPARE(QString::fromUtf16(block.projectPath, 1023), longPath.left(1023));
        QCOMPARE(int(block.projectPath[1023]), 0);
        // A shorter path ends in its own 0; the tail of the longer one stays.
        setObserverPath(block, QStringLiteral("/a.kbo"));
        QCOMPARE(QString::fromUtf16(block.projectPath), QStringLiteral("/a.kbo"));
        QCOMPARE(char(block.projectPath[7]), 'x');
        QCOMPARE(observerKey(QStringLiteral("/x/show.v2.kbo")), QStringLiteral("KORBO_OBSERVER_show"));
    }

    void windowTitle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        const QString home = QDir::homePath();
        QTest::newRow("home") << home + "/shows/a.kbo" << Edition + " - a.kbo [ ~/shows ]";
        QTest::newRow("elsewhere") << "/srv/x/b.kbo" << Edition + " - b.kbo [ /srv/x ]";
        QTest::newRow("caption") << "new" << Edition + " - new";
    }
    void windowTitle()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        Window w;
        w.window->updateWindowTitle(path);
        QCOMPARE(w.window->windowTitle(), title);
    }

    // Save As appends ".kbo" unless the name ends in it in any case; the
    // file is written there and the title shows it.
    void saveAs_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("upper case") << "show.KBO" << "show.KBO";
        QTest::newRow("no suffix") << "show" << "show.kbo";
        QTest::newRow("other suffix") << "show.kbo.bak" << "show.kbo.bak.kbo";
    }
    void saveAs()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        Window w;
        QVERIFY(w.start());
        Dialogs dialogs;
        dialogs.answers << pathIn(typed);
        w.window->on_actionSave_As_triggered();
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].title, QStringLiteral("Save KORBO 2 project..."));
        QCOMPARE(dialogs.seen[0].mode, QFileDialog::AcceptSave);
        QVERIFY(QFileInfo(pathIn(written)).isFile());
        QCOMPARE(w.project()->loadedFileName(), pathIn(written));
        QCOMPARE(w.window->windowTitle(), Edition + " - " + written + " [ " + m_dir->path() + " ]");
        QVERIFY(w.project()->saved());
        QFile::remove(pathIn(written));
    }

    // Save writes in place when the file is there; a project without a file,
    // or one whose file went, asks for a name; a save that fails says so and
    // leaves the project unsaved.
    void save()
    {
        Window w;
        QVERIFY(w.start());
        Dialogs dialogs;
        w.window->on_actionSave_triggered(); // never saved: the dialog, cancelled
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].mode, QFileDialog::AcceptSave);

        const QString file = pathIn(QStringLiteral("inplace.kbo"));
        dialogs.answers << file;
        w.window->on_actionSave_As_triggered();
        QVERIFY(QFile::exists(file));
        w.project()->addPrimitive(w.project()->newQuadArea());
        QVERIFY(ProgressWait::waitFor([&] { return !w.project()->saved(); }, 5000));
        w.window->on_actionSave_triggered();
        QCOMPARE(dialogs.seen.size(), 2); // in place, no dialog
        QVERIFY(w.project()->saved());

        QFile::remove(file);
        w.project()->addPrimitive(w.project()->newQuadArea());
        QVERIFY(ProgressWait::waitFor([&] { return !w.project()->saved(); }, 5000));
        const QString unwritable = pathIn(QStringLiteral("missing/folder/x.kbo"));
        dialogs.answers << unwritable;
        const int boxes = m_boxes->count();
        w.window->on_actionSave_triggered(); // the file went: Save As
        QCOMPARE(dialogs.seen.size(), 3);
        QVERIFY(!QFile::exists(unwritable));
        QCOMPARE(m_boxes->count(), boxes + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Saving..."));
        QVERIFY(!w.project()->saved());
        QCOMPARE(w.project()->loadedFileName(), file);
    }

    // Load through the dialog: the loop is parked and OSC input dropped while
    // the project is replaced; the outputs the file remembers come back.
    void load()
    {
        Window w;
        QVERIFY(w.start());
        const QString file = pathIn(QStringLiteral("outputs.kbo"));
        const QByteArray both = bigEndianList({7, 6});
        QVERIFY(writeProjectFile(file, 0, &both, 3));

        bool suspended = false;
        bool parked = false;
        connect(w.project(), &Project::startedLoadingNewProject, this, [&] {
            suspended = w.context.oscInputPort()->isSuspended();
            parked = VSyncBasedClockController::instance()->isParked();
        });
        Dialogs dialogs;
        dialogs.answers << file;
        w.window->on_actionLoad_triggered();
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].title, QStringLiteral("Open KORBO 2 project..."));
        QCOMPARE(dialogs.seen[0].mode, QFileDialog::AcceptOpen);
        QCOMPARE(dialogs.seen[0].selectedFilter, QStringLiteral("KORBO 2 files (*.kbo)"));
        QVERIFY(suspended);
        QVERIFY(parked);
        QVERIFY(!w.context.oscInputPort()->isSuspended());
        QCOMPARE(w.project()->primitiveCount(), 3);
        QCOMPARE(w.window->windowTitle(), Edition + " - outputs.kbo [ " + m_dir->path() + " ]");
        QCOMPARE(w.context.outputDestinations(),
                 (QList<AreaDestination *>{w.window->ndiDestination(), w.window->spoutDestination()}));
        QVERIFY(w.ui().actionNDIDest->isChecked() && w.ui().actionSpoutDst->isChecked());
        QVERIFY(!w.context.currentDestination());
        // The loop paused for the load runs again.
        QVERIFY(ProgressWait::waitFor([] { return !VSyncBasedClockController::instance()->isParked(); }, 10000));

        // A file with an empty list switches every extra output off.
        const QString none = pathIn(QStringLiteral("none.kbo"));
        const QByteArray empty = bigEndianList({});
        QVERIFY(writeProjectFile(none, 0, &empty));
        dialogs.answers << none;
        w.window->on_actionLoad_triggered();
        QVERIFY(w.context.outputDestinations().isEmpty());

        // A refused file leaves the open project, its title and the inputs.
        const QString broken = pathIn(QStringLiteral("broken.kbo"));
        QFile bad(broken);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a project");
        bad.close();
        const QString title = w.window->windowTitle();
        dialogs.answers << broken;
        w.window->on_actionLoad_triggered();
        QCOMPARE(w.window->windowTitle(), title);
        QCOMPARE(w.project()->loadedFileName(), none);
        QVERIFY(!w.context.oscInputPort()->isSuspended());
        QVERIFY(!w.window->isLoadQuiet());
        QVERIFY(ProgressWait::waitFor([] { return !VSyncBasedClockController::instance()->isParked(); }, 10000));

        // Cancelled: nothing happens.
        w.window->on_actionLoad_triggered();
        QCOMPARE(w.project()->loadedFileName(), none);

        // New: one slice, no file.
        w.window->newEmpty();
        QCOMPARE(w.project()->primitiveCount(), 1);
        QCOMPARE(w.window->windowTitle(), Edition + " - new");
    }

    // The Destination menu and what it stores in the project.
    void destinations()
    {
        Window w;
        QVERIFY(w.start());
        ProjectProperties &properties = w.project()->properties();
        Ui::MainWindow &ui = w.ui();

        ui.actionNDIDest->setChecked(true);
        ui.actionNDIDest->triggered(true);
        ui.actionNDIDest->triggered(true);
        QCOMPARE(w.context.outputDestinations(), (QList<AreaDestination *>{w.window->ndiDestination()}));
        ui.actionSpoutDst->setChecked(true);
        ui.actionSpoutDst->triggered(true);
        QCOMPARE(properties.data(QStringLiteral("SLAVEDST")), bigEndianList({7, 6}));
        QVERIFY(w.window->ndiDestination()->isActive() && w.window->spoutDestination()->isActive());
        w.window->setSecondaryDestination(false, w.window->ndiDestination(), false);
        w.window->setSecondaryDestination(false, w.window->ndiDestination(), false);
        QCOMPARE(properties.data(QStringLiteral("SLAVEDST")), bigEndianList({6}));
        QVERIFY(!w.window->ndiDestination()->isActive());

        ui.actionOutputDisplay->trigger();
        QCOMPARE(w.context.currentDestination(), static_cast<AreaDestination *>(w.window->displayDestination()));
        QCOMPARE(properties.intValue(QStringLiteral("CURDST"), -1), 3);
        QVERIFY(ui.actionOutputDisplay->isChecked());
        // The operator closes the output window.
        emit w.window->displayDestination()->deactivated();
        QVERIFY(!w.context.currentDestination());
        QCOMPARE(properties.intValue(QStringLiteral("CURDST"), -1), 0);
        QVERIFY(ui.actionOutputNone->isChecked());

        // Saved and loaded again, the choice comes back.
        ui.actionOutputDisplay->trigger();
        const QString file = pathIn(QStringLiteral("display.kbo"));
        Dialogs dialogs;
        dialogs.answers << file << file;
        w.window->on_actionSave_As_triggered();
        w.window->setCurrentDestination(nullptr, false);
        w.window->setSecondaryDestination(false, w.window->spoutDestination(), false);
        w.window->on_actionLoad_triggered();
        QCOMPARE(w.context.currentDestination(), static_cast<AreaDestination *>(w.window->displayDestination()));
        QCOMPARE(w.context.outputDestinations(), (QList<AreaDestination *>{w.window->spoutDestination()}));

        // A project that does not name its output keeps the one that is open.
        const QString unnamed = pathIn(QStringLiteral("unnamed.kbo"));
        QVERIFY(writeProjectFile(unnamed, QVariant(), nullptr));
        dialogs.answers << unnamed;
        w.window->on_actionLoad_triggered();
        QCOMPARE(w.project()->loadedFileName(), unnamed);
        QCOMPARE(w.context.currentDestination(), static_cast<AreaDestination *>(w.window->displayDestination()));
        QVERIFY(w.window->displayDestination()->isActive());
        QVERIFY(ui.actionOutputDisplay->isChecked());
        // ... and it is the project's output from now on: saved, the file
        // names it.
        const QString kept = pathIn(QStringLiteral("kept.kbo"));
        dialogs.answers << kept;
        w.window->on_actionSave_As_triggered();
        QCOMPARE(savedCurrentOutput(kept), int(AreaDestination::Display));
        // Closed by the operator, the next save records no output.
        emit w.window->displayDestination()->deactivated();
        w.window->on_actionSave_triggered();
        QCOMPARE(savedCurrentOutput(kept), 0);
    }

    // The output the operator opened stays open across New, a new grid and
    // the load of a file that names no output; the project saved then
    // records it, and a window started on that file opens it again.
    void keptOutputIsSavedAndComesBack_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("new") << QStringLiteral("new");
        QTest::newRow("new with a grid") << QStringLiteral("grid");
        QTest::newRow("load, then save") << QStringLiteral("load");
    }
    void keptOutputIsSavedAndComesBack()
    {
        QFETCH(QString, way);
        const QString file = pathIn(QStringLiteral("kept-%1.kbo").arg(way));
        {
            Window w;
            QVERIFY(w.start());
            w.ui().actionOutputDisplay->trigger();
            DisplayDestination *display = w.window->displayDestination();
            QCOMPARE(w.context.currentDestination(), static_cast<AreaDestination *>(display));
            Dialogs dialogs;
            if (way == QLatin1String("new")) {
                w.ui().actionWith_one_quad->trigger();
                QCOMPARE(w.project()->primitiveCount(), 1);
            } else if (way == QLatin1String("grid")) {
                w.ui().actionWith_2x2->trigger();
                QCOMPARE(w.project()->primitiveCount(), 4);
            } else {
                const QString unnamed = pathIn(QStringLiteral("unnamed-output.kbo"));
                QVERIFY(writeProjectFile(unnamed, QVariant(), nullptr, 3));
                dialogs.answers << unnamed;
                w.window->on_actionLoad_triggered();
                QCOMPARE(w.project()->loadedFileName(), unnamed);
                QCOMPARE(w.project()->primitiveCount(), 3);
            }
            QTRY_VERIFY(!w.project()->busy());
            QCOMPARE(w.context.currentDestination(), static_cast<AreaDestination *>(display));
            QVERIFY(display->isActive());
            dialogs.answers << file;
            w.window->on_actionSave_As_triggered();
            QCOMPARE(w.project()->loadedFileName(), file);
        }
        QCOMPARE(savedCurrentOutput(file), int(AreaDestination::Display));

        // A new start with the file.
        Window again(QString(), file);
        QVERIFY(again.start());
        QCOMPARE(again.project()->loadedFileName(), file);
        DisplayDestination *display = again.window->displayDestination();
        QTRY_COMPARE(again.context.currentDestination(), static_cast<AreaDestination *>(display));
        QVERIFY(display->isActive());
        QVERIFY(again.ui().actionOutputDisplay->isChecked());
    }

    // The questions before closing: unsaved changes ask to save; "cancel"
    // and a cancelled file dialog keep the window; a clean project with a
    // live output asks whether to leave the air.
    void closeQuestions_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("closes");
        const QString save = QStringLiteral("Do you want to save the project?");
        const QString air = QStringLiteral("Seems that you on the air. Do you really want to exit?");
        QTest::newRow("clean, no output") << false << false << 0 << "" << "" << true;
        QTest::newRow("edited, cancel") << true << false << int(QMessageBox::Cancel) << "" << save << false;
        QTest::newRow("edited, discard") << true << false << int(QMessageBox::Discard) << "" << save << true;
        QTest::newRow("edited, save, dialog cancelled") << true << false << int(QMessageBox::Save) << "" << save
                                                        << false;
        QTest::newRow("edited, save") << true << false << int(QMessageBox::Save) << "closing" << save << true;
        // The save fails: the project says so and the window stays.
        QTest::newRow("edited, save fails") << true << false << int(QMessageBox::Save) << "missing/closing" << save
                                            << false;
        QTest::newRow("clean, display on, cancel") << false << true << int(QMessageBox::Cancel) << "" << air
                                                   << false;
        QTest::newRow("clean, display on, yes") << false << true << int(QMessageBox::Yes) << "" << air << true;
    }
    void closeQuestions()
    {
        QFETCH(bool, edited);
        QFETCH(bool, display);
        QFETCH(int, answer);
        QFETCH(QString, fileName);
        QFETCH(QString, question);
        QFETCH(bool, closes);
        Window w;
        QVERIFY(w.start());
        if (edited) {
            w.project()->addPrimitive(w.project()->newQuadArea());
            QVERIFY(ProgressWait::waitFor([&] { return !w.project()->saved(); }, 5000));
        } else {
            // A start-up that settles (past the history's 410 ms folding of
            // states) leaves the new project clean.
            QTest::qWait(1000);
            QVERIFY(w.project()->saved());
        }
        if (display)
            w.window->setCurrentDestination(w.window->displayDestination(), false);
        if (answer)
            m_boxes->answerNext(QMessageBox::StandardButton(answer));
        Dialogs dialogs;
        if (!fileName.isEmpty())
            dialogs.answers << pathIn(fileName);
        const int boxes = m_boxes->count();

        QCOMPARE(w.window->close(), closes);
        if (question.isEmpty()) {
            QCOMPARE(m_boxes->count(), boxes);
        } else {
            QVERIFY(m_boxes->count() > boxes);
            QCOMPARE(m_boxes->requests()[boxes].text, question);
            QCOMPARE(m_boxes->requests()[boxes].escapeButton, QMessageBox::Cancel);
        }
        if (!fileName.isEmpty()) {
            QCOMPARE(QFile::exists(pathIn(fileName + ".kbo")), closes);
            QCOMPARE(w.project()->saved(), closes);
            if (!closes)
                QCOMPARE(m_boxes->last().title, QStringLiteral("Saving..."));
        }
        QCOMPARE(w.context.isClosing(), closes);
        QCOMPARE(w.window->activityTimer()->isActive(), !closes);
        if (closes) {
            QVERIFY(w.context.isGuiSuspended());
            QVERIFY(!w.context.oscInputPort()->isRunning());
            QVERIFY(!w.window->displayDestination()->isActive());
        }
    }

    // An edited project file closed with Save: the file dialog opens in the
    // file's folder with its name, so that saving it again is one key.
    void closeSaveOffersTheProjectsName()
    {
        const QString file = pathIn(QStringLiteral("edited-show.kbo"));
        QVERIFY(writeProjectFile(file, QVariant(), nullptr));
        Window w(QString(), file);
        QVERIFY(w.start());
        QCOMPARE(w.project()->loadedFileName(), file);
        w.project()->addPrimitive(w.project()->newQuadArea());
        QVERIFY(ProgressWait::waitFor([&] { return !w.project()->saved(); }, 5000));
        m_boxes->answerNext(QMessageBox::Save);
        Dialogs dialogs;
        dialogs.answers << file;
        QVERIFY(w.window->close());
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen.first().title, QStringLiteral("Save KORBO 2 project"));
        QCOMPARE(dialogs.seen.first().offered, QStringList{file});
        auto saved = SavedProject::read(file);
        QVERIFY(saved);
        QCOMPARE(saved->project->areas().size(), 3);
    }

    // An agent saves its own project without asking; the window closes only
    // when that save worked.
    void agentCloseSavesSilently()
    {
        const QString key = QStringLiteral("life%1").arg(QCoreApplication::applicationPid());
        Window w(key);
        QVERIFY(w.start());
        w.project()->addPrimitive(w.project()->newQuadArea());
        const int boxes = m_boxes->count();
        QVERIFY(w.window->confirmExit());
        QCOMPARE(m_boxes->count(), boxes);
        WorkContext context;
        Project reread(&context);
        QVERIFY(reread.loadFromFile(w.window->agentProjectPath(), false));
        QCOMPARE(reread.primitiveCount(), 2);
    }

    // After the window is gone no thread of its services runs.
    void destructionStopsThreads()
    {
        auto w = std::make_unique<Window>();
        QVERIFY(w->start());
        QPointer<OSCPort> port = w->context.oscInputPort();
        QVERIFY(port && port->isRunning());
        QVERIFY(VSyncBasedClockController::instance());
        m_boxes->answerNext(QMessageBox::Discard); // should anything be unsaved
        QVERIFY(w->window->close());
        delete w->window;
        w->window = nullptr;
        QVERIFY(!VSyncBasedClockController::instance());
        QVERIFY(!port);
        QVERIFY(!w->context.project());
        QVERIFY(!w->context.canvasRender());
        QVERIFY(!MainWindow::instance());
    }
};

KORBO_TEST_GL_MAIN(TstWindowLife)
#include "tst_windowlife.moc"
