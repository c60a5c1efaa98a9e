// The real main window's New-menu grids, the autosave offer at start-up, the
// lost-media question during a load and the maker's web pages: each modal
// dialog is answered the way an operator would, through its own controls,
// and the effect is read back from the project, the files and the opened
// addresses.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/AutosaveFiles.h"
#include "model/MissingMedia.h"
#include "model/Project.h"
#include "services/UpdaterSupport.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "widgets/CustomGridForm.h"
#include "widgets/LostMediaResolverDialog.h"
#include "widgets/ProjectRestoreForm.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// At namespace scope this is constructed before main() runs and destroyed after it returns, so it
// spans every test here.
const ShareScope scope;

// Runs act on the next modal dialog of type D once it is shown, from the
// dialog's own event loop, as an operator's clicks would come.
template<typename D>
void whenShown(std::function<void(D *)> act)
{
    // The timer has no parent and outlives this call. It polls every 20 ms until a matching dialog
    // appears, then frees itself.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // Both captures are copies, because whenShown() has returned by the time the timer fires and
    // its parameter is gone.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The cast gives null for a modal window of another type, so a message box that comes up
        // in between is passed over and the polling goes on.
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before act runs: a click in act may spin an event loop, and a live timer could
        // then match and act a second time. deleteLater() is needed because this lambda is still
        // being run by the timer's own signal.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

QRectF outputBox(const Area *slice)
{
    // The result is in fractions of the output, so a slice over the left half gives (0, 0, 0.5,
    // 1).
    return slice->outputPolygon().boundingRect();
}

// Receives the web addresses the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        // The handler is called by name through the meta-object system, so open() has to stay a
        // slot that takes one QUrl, and the string must follow if it is renamed.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~UrlCatcher() override
    {
        // Handlers are registered for the whole process, so they are taken back here before the
        // object they point to is gone.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// An update endpoint on the loopback that offers a newer version.
class UpdateServer : public QTcpServer
{
public:
    UpdateServer()
    {
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is pending.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request is read and dropped: whatever path or header it has, the reply
                    // is the same.
                    socket->readAll();
                    const QByteArray body = "{\"Linux\":{\"Vuze\":{\"x64\":{\"Version\":\"99.0.0.0\"}}}}";
                    // The length is computed from the body, so the JSON can be changed without
                    // touching the header.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Closes only after the pending bytes are written, so the reply is not cut
                    // short.
                    socket->disconnectFromHost();
                });
            }
        });
        // With no port given the system picks a free one; the test reads it back through
        // serverPort().
        listen(QHostAddress::LocalHost);
    }
};

// A backup of an unsaved 2 x 1 grid, written as a run that ended without
// saving leaves it.
QString writeBackup(const QDateTime &when)
{
    // A context and project of its own, so a backup can be written before any main window exists.
    WorkContext context;
    Project project(&context);
    project.generateGrid(2, 1, 1);
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    // The stream version is pinned, so the layout of the bytes does not change with the Qt the
    // test is built with.
    out.setVersion(QDataStream::Qt_5_9);
    project.store(out, Project::StoreFull);
    // The empty first argument stands for a project that has no file yet. The time tells the
    // backups apart: two written 60 seconds apart are two files.
    const QString path = AutosaveFiles::fileNameFor(QString(), true, when);
    // An empty result means the write failed; callers check for it before they go on.
    return AutosaveFiles::write(path, body, Project::FormatVersion) ? path : QString();
}

} // namespace

// The tests share one application, one settings store and one message box answerer, while each
// builds its own main window. What a test changes in the settings is therefore still there for the
// next one.
class TstProjectDialogs : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // Its count runs on over all tests, so a test compares it with a value taken beforehand and
    // not with zero.
    std::unique_ptr<MessageBoxAnswerer> m_boxes;

private slots:
    void initTestCase()
    {
        // Comes before the application and the first write to the settings, so that both already
        // run with it in place.
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        // Set before any window is started, so the OSC input does not depend on a fixed port that
        // another process may hold.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
    }
    void cleanupTestCase()
    {
        // Released in the reverse of the order of creation.
        m_boxes.reset();
        m_xdg.reset();
    }

    // The steps build on one another in a single window: the slice count goes from 2 to 9 to 10,
    // stays at 10 through both cancelled dialogs and ends at 1024.
    void gridsFromTheNewMenu()
    {
        EditorWindow editor;
        QVERIFY(editor.start());
        Project *project = editor.project();

        // "With 1x2": two slices side by side.
        editor.ui().actionWith_1x2->trigger();
        QList<Area *> slices = project->areas();
        QCOMPARE(slices.size(), 2);
        // Sorted by name, so the checks below do not depend on the order in which the project
        // lists its slices.
        std::sort(slices.begin(), slices.end(), [](Area *a, Area *b) { return a->name() < b->name(); });
        QCOMPARE(slices.at(0)->name(), QStringLiteral("Cell 1x1"));
        QCOMPARE(outputBox(slices.at(0)), QRectF(0, 0, 0.5, 1));
        QCOMPARE(outputBox(slices.at(1)), QRectF(0.5, 0, 0.5, 1));

        // Custom grids: below ten cells the small flag is set.
        struct Case { int columns, rows, quality; };
        // 3 x 3 gives 9 cells and expects 1; 2 x 5 gives exactly 10 and expects 0. The second case
        // also leaves the 10 slices that the cancel checks count on.
        for (const Case &c : {Case{3, 3, 1}, Case{2, 5, 0}}) {
            // Armed before the trigger, because the trigger returns only once the dialog is
            // closed; the slices are counted right after it.
            whenShown<CustomGridForm>([c](CustomGridForm *form) {
                QCOMPARE(form->label_3->text(), QStringLiteral("Total max. 1024 slices"));
                form->spinX->setValue(c.columns);
                form->spinY->setValue(c.rows);
                form->btnOk->click();
            });
            editor.ui().actionWith_custom_grid->trigger();
            QCOMPARE(project->areas().size(), c.columns * c.rows);
            for (Area *slice : project->areas())
                QCOMPARE(slice->quality(), c.quality);
        }

        // Cancel leaves the project as it was.
        whenShown<CustomGridForm>([](CustomGridForm *form) { form->btnCancel->click(); });
        editor.ui().actionWith_custom_grid->trigger();
        QCOMPARE(project->areas().size(), 10);

        // A radial grid over the limit: the warning, then the dialog again
        // with the values kept; Cancel there changes nothing.
        const int boxesBefore = m_boxes->count();
        int shown = 0;
        whenShown<CustomGridForm>([&shown](CustomGridForm *form) {
            ++shown;
            QCOMPARE(form->label->text(), QStringLiteral("sectors:"));
            QCOMPARE(form->spinX->value(), 4); // the dialog opens with 4 sectors and 3 rings
            QCOMPARE(form->spinY->value(), 3);
            form->spinX->setValue(64);
            form->spinY->setValue(17);
            // A spin box silently clamps to its maximum, so this proves that 64 was really taken.
            // With 17 rings that makes 1088 slices, 64 over the limit.
            QCOMPARE(form->spinX->value(), 64);
            // The second answer is armed while the first dialog is still open. It cannot fire
            // before the event loop runs again, and the warning in between is of another type and
            // is skipped.
            whenShown<CustomGridForm>([&shown](CustomGridForm *again) {
                ++shown;
                QCOMPARE(again->spinX->value(), 64);
                QCOMPARE(again->spinY->value(), 17);
                again->btnCancel->click();
            });
            form->btnOk->click();
        });
        editor.ui().actionWith_radial_grid->trigger();
        // Proves that both handlers ran; without it a dialog that never came back would go
        // unnoticed.
        QCOMPARE(shown, 2);
        QCOMPARE(m_boxes->count(), boxesBefore + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Error"));
        QCOMPARE(m_boxes->last().text, QStringLiteral("The total number of slices more than 1024."));
        QCOMPARE(m_boxes->last().buttons, QMessageBox::StandardButtons(QMessageBox::Retry));
        QCOMPARE(project->areas().size(), 10);

        // 64 x 16 is exactly the limit.
        whenShown<CustomGridForm>([](CustomGridForm *form) {
            form->spinX->setValue(64);
            form->spinY->setValue(16);
            form->btnOk->click();
        });
        editor.ui().actionWith_radial_grid->trigger();
        QCOMPARE(project->areas().size(), 1024);
        // The count has not moved since the refused grid, so 1024 slices raise no warning.
        QCOMPARE(m_boxes->count(), boxesBefore + 1);
    }

    void autosaveBackupsOffered()
    {
        const QDateTime base(QDate(2026, 3, 1), QTime(10, 0, 0));
        const QString first = writeBackup(base);
        const QString second = writeBackup(base.addSecs(60));
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        {
            // Skip: a new project, both backups kept for the next start.
            int rows = 0;
            // The offer comes up inside start(), so its answer has to be waiting before the window
            // is started.
            whenShown<ProjectRestoreForm>([&rows](ProjectRestoreForm *form) {
                rows = form->listViewFiles->model()->rowCount();
                form->closeBtn->click();
            });
            // The windows that expect the offer pass false as the third argument; the other tests
            // take the default.
            EditorWindow skipping(QString(), QString(), false);
            QVERIFY(skipping.start());
            QCOMPARE(rows, 2);
            // A new project has one slice and the backups have two, so the count tells which of
            // them is open.
            QCOMPARE(skipping.project()->areas().size(), 1);
            QVERIFY(QFile::exists(first) && QFile::exists(second));
        }
        {
            // Delete the first, restore the second.
            whenShown<ProjectRestoreForm>([&](ProjectRestoreForm *form) {
                QAbstractItemModel *model = form->listViewFiles->model();
                for (int row = 0; row < model->rowCount(); ++row) {
                    // The row is found by file name, so the test does not rely on how the list is
                    // sorted.
                    if (model->index(row, 0).data().toString() == QFileInfo(first).fileName())
                        form->listViewFiles->setCurrentIndex(model->index(row, 0));
                }
                form->deleteBtn->click();
                // Only one row is left after the deletion, so row 0 is now the second backup.
                form->listViewFiles->setCurrentIndex(model->index(0, 0));
                form->restoreBtn->click();
            });
            EditorWindow restoring(QString(), QString(), false);
            QVERIFY(restoring.start());
            QVERIFY(!QFile::exists(first));
            QVERIFY(!QFile::exists(second)); // loaded: its copy has done its work
            QCOMPARE(restoring.project()->caption(), QStringLiteral("new"));
            QCOMPARE(restoring.project()->areas().size(), 2);
            // Saved nowhere yet: closing asks for it, and a backup of it
            // lies in the folder from the moment it is restored.
            QVERIFY(!restoring.project()->saved());
            // This must be another file than the second backup, which was just seen to be gone.
            QVERIFY(QFile::exists(restoring.project()->autosaveFileName()));
        }
    }

    void restoreWithoutARowIsRefused()
    {
        const QString backup = writeBackup(QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0)));
        QVERIFY(!backup.isEmpty());
        whenShown<ProjectRestoreForm>([](ProjectRestoreForm *form) {
            // Clears the current row, so Restore is pressed with nothing chosen.
            form->listViewFiles->setCurrentIndex(QModelIndex());
            form->restoreBtn->click();
        });
        EditorWindow window(QString(), QString(), false);
        QVERIFY(window.start());
        // The folder is no project: a new one, and the backup stays.
        QCOMPARE(window.project()->areas().size(), 1);
        QVERIFY(QFile::exists(backup));
        // The refusal leaves the file in place, so it is removed by hand to keep it away from
        // later starts.
        QFile::remove(backup);
    }

    void lostMediaAskedOncePerFolder()
    {
        // Folders found by an earlier search are reused within a run, so a leftover one could
        // answer the first question before it is asked.
        clearRecordedMediaFolders();
        QTemporaryDir dir;
        const QString oldFolder = dir.path() + QStringLiteral("/show/clips");
        QVERIFY(QDir().mkpath(oldFolder));
        MediaGenerator::Options options;
        // Only the paths are checked, so ten silent frames are enough.
        options.frames = 10;
        options.audio = false;
        for (const char *name : {"a.mkv", "b.mkv", "c.mkv", "d.mkv"})
            QVERIFY(MediaGenerator::write(oldFolder + QLatin1Char('/') + QLatin1String(name), options));

        EditorWindow editor;
        QVERIFY(editor.start());
        Project *project = editor.project();
        SourcesFactory *factory = editor.context.sourcesFactory();
        auto saveWith = [&](const QStringList &names, const QString &file) {
            // One cell per name, so slice i takes the movie of name i.
            project->generateGrid(int(names.size()), 1, 1);
            const QList<Area *> slices = project->areas();
            for (int i = 0; i < names.size(); ++i) {
                AreaSource *movie = factory->createSource(SourceKinds::FFmpegMovie,
                                                          oldFolder + QLatin1Char('/') + names.at(i), names.at(i));
                QVERIFY(movie);
                slices.at(i)->setSource(movie);
            }
            QFile out(file);
            QVERIFY(project->saveToDevice(&out, false));
        };
        const QString twoMovies = dir.path() + QStringLiteral("/two.kbo");
        const QString oneMore = dir.path() + QStringLiteral("/one.kbo");
        saveWith({"a.mkv", "b.mkv"}, twoMovies);
        saveWith({"c.mkv"}, oneMore);
        const QString lost = dir.path() + QStringLiteral("/lost.kbo");
        saveWith({"d.mkv"}, lost);
        // Lets go of the last saved project before its files are moved.
        project->newDefault();

        // The show's folder moved under another one.
        const QString movedRoot = dir.path() + QStringLiteral("/backup");
        // A rename does not create the target's parent folder, so it has to exist first.
        QVERIFY(QDir().mkpath(movedRoot));
        QVERIFY(QDir().rename(dir.path() + QStringLiteral("/show"), movedRoot + QStringLiteral("/show")));
        // Deleted and not just moved, so no folder the operator could name holds it.
        QVERIFY(QFile::remove(movedRoot + QStringLiteral("/show/clips/d.mkv")));

        int asked = 0;
        whenShown<LostMediaResolverDialog>([&](LostMediaResolverDialog *dialog) {
            ++asked;
            QCOMPARE(dialog->targetText(), oldFolder + QStringLiteral("/a.mkv"));
            // The root is given, not the clips folder itself: the file lies two levels below, in
            // show/clips, and has to be found there.
            dialog->lineEditNewFolder->setText(movedRoot);
            dialog->pushButtonOk->click();
        });
        // Sorted for a stable comparison; a slice without a source counts as an empty path, so one
        // that is not loaded yet makes the comparison fail and be tried again.
        auto sourcePaths = [project] {
            QStringList paths;
            for (Area *slice : project->areas())
                paths << (slice->source() ? slice->source()->path() : QString());
            paths.sort();
            return paths;
        };
        // Sources load one after the other, after the project's own read.
        QVERIFY(project->loadFromFile(twoMovies, false));
        QTRY_COMPARE(sourcePaths(), (QStringList{movedRoot + "/show/clips/a.mkv", movedRoot + "/show/clips/b.mkv"}));
        // Two files were missing but one question was asked: the folder given for a.mkv also
        // served b.mkv.
        QCOMPARE(asked, 1);

        // The next project of the run finds its file without a question.
        QVERIFY(project->loadFromFile(oneMore, false));
        QTRY_COMPARE(sourcePaths(), QStringList{movedRoot + QStringLiteral("/show/clips/c.mkv")});
        QCOMPARE(asked, 1);

        // A file in no known place: Cancel leaves it missing.
        whenShown<LostMediaResolverDialog>([&](LostMediaResolverDialog *dialog) {
            ++asked;
            dialog->pushButtonCancel->click();
        });
        QVERIFY(project->loadFromFile(lost, false));
        // The question comes after loadFromFile() has returned, so the count is awaited here.
        QTRY_COMPARE(asked, 2);
        QCOMPARE(sourcePaths(), QStringList{oldFolder + QStringLiteral("/d.mkv")});
    }

    void makerPagesOpenOnlyWhenConfigured()
    {
        UrlCatcher catcher;
        UpdateServer server;
        QVERIFY(server.isListening());
        const QSharedPointer<SettingsStore> store = SettingsStore::instance();
        // Removed explicitly, so the first clicks meet unset addresses whatever the settings held
        // before.
        store->remove(QStringLiteral("HOME_PAGE_URL"));
        store->remove(QStringLiteral("VIDEO_CHANNEL_URL"));
        store->setValue(QStringLiteral("DOWNLOAD_PAGE_URL"), QStringLiteral("https://downloads.example/downloads"));
        // Set before the window starts, so its update check goes to the loopback server.
        store->setValue(QString::fromLatin1(UpdaterSupport::endpointKey),
                        QStringLiteral("http://127.0.0.1:%1/check").arg(server.serverPort()));

        EditorWindow editor;
        QVERIFY(editor.start());
        editor.ui().actionSite->trigger();
        editor.ui().actionOpenYouTube->trigger();
        QVERIFY(catcher.urls.isEmpty());
        // The message names the missing setting of the last action triggered, the video channel.
        QVERIFY2(editor.ui().statusBar->currentMessage().contains(QStringLiteral("VIDEO_CHANNEL_URL")),
                 qPrintable(editor.ui().statusBar->currentMessage()));

        // Changed while the window is open: the addresses are looked up at the click, not once at
        // start-up.
        store->setValue(QStringLiteral("HOME_PAGE_URL"), QStringLiteral("https://maker.example/"));
        store->setValue(QStringLiteral("VIDEO_CHANNEL_URL"), QStringLiteral("https://video.example/channel"));
        editor.ui().actionSite->trigger();
        editor.ui().actionOpenYouTube->trigger();
        editor.ui().actionSite->trigger();
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl("https://maker.example/"), QUrl("https://video.example/channel"),
                                            QUrl("https://maker.example/")}));

        // The update notice's link opens the downloads page, every click.
        QLabel *version = nullptr;
        // The notice depends on a network reply, so the labels are searched anew on each try, for
        // up to 20 seconds.
        QVERIFY(ProgressWait::waitFor(
            [&] {
                for (QLabel *label : editor.window->findChildren<QLabel *>()) {
                    if (label->text().contains(QStringLiteral("UPDATE AVAILABLE")))
                        version = label;
                }
                return version != nullptr;
            },
            20000));
        catcher.urls.clear();
        // The link carries only "#", so the address opened must come from DOWNLOAD_PAGE_URL.
        emit version->linkActivated(QStringLiteral("#"));
        emit version->linkActivated(QStringLiteral("#"));
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl("https://downloads.example/downloads"),
                                            QUrl("https://downloads.example/downloads")}));
        // The server ends with this test, so its address must not stay in the shared settings.
        store->remove(QString::fromLatin1(UpdaterSupport::endpointKey));
    }
};

// Classes with Q_OBJECT are declared in this .cpp, so moc's output has to be included below.
KORBO_TEST_GUI_MAIN(TstProjectDialogs)
#include "tst_projectdialogs.moc"
