// The show never waits for a window that asks nothing. The program's start
// (its start project, the output --opendisplay opens, the OSC input) comes up
// behind a menu or a notice opened before it, and behind the notice of a
// start file it refuses; a project file the Load command refuses says why in
// a notice, behind which OSC acts. Each case runs the real main window and
// sends OSC over UDP to its input port, as a control desk does.
#include "app/AskUser.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/WarpOperationFactory.h"
#include "render/AreaDestination.h"
#include "render/DisplayDestination.h"
#include "ui/MainWindow.h"
#include "ui/MainWindowForm.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/ModalWindows.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest/QtTest>

#include <memory>

namespace {

// What a control desk sees of the window while a notice or menu is open.
struct Seen
{
    bool before = false;  // the window was open before the start was complete
    bool started = false; // start-up complete
    bool loaded = false;  // the start file is the project
    bool display = false; // the display output current and open
    bool osc = false;     // an OSC message acted
};

} // namespace

class TstShowBehindWindows : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_show;    // two slices side by side
    QString m_damaged; // no project file at all
    QUdpSocket m_sender;
    std::unique_ptr<TempXdg> m_xdg;

    void send(MainWindow *window, const QByteArray &address)
    {
        m_sender.writeDatagram(OscDatagram::oscMessage(address), QHostAddress::LocalHost,
                               window->workContext()->oscInputPort()->port());
    }

    // Show mode toggled over OSC, and waited for.
    bool showModeActs(MainWindow *window)
    {
        QAction *live = window->form()->actionLiveMode;
        const bool before = live->isChecked();
        send(window, "/korbo/view/showmode");
        const bool acted = ProgressWait::waitFor([&] { return live->isChecked() != before; }, 10000);
        if (acted)
            live->trigger();
        return acted;
    }

    // The next slice made current over OSC, and waited for.
    bool selectNextActs(MainWindow *window)
    {
        Project *project = window->project();
        MapPrimitive *before = project->currentPrimitive();
        send(window, "/korbo/project/selectnext");
        return ProgressWait::waitFor([&] { return project->currentPrimitive() && project->currentPrimitive() != before; },
                               10000);
    }

    void look(MainWindow *window, const QString &startFile, Seen &seen)
    {
        seen.started = ProgressWait::waitFor([&] { return window->isInitComplete(); }, 30000);
        if (!seen.started)
            return;
        seen.loaded = ProgressWait::waitFor(
            [&] { return window->project()->loadedFileName() == startFile && !window->project()->busy(); }, 30000);
        seen.display = ProgressWait::waitFor(
            [&] {
                AreaDestination *current = window->workContext()->currentDestination();
                return current && current == window->displayDestination() && current->isActive();
            },
            30000);
        seen.osc = selectNextActs(window) && showModeActs(window);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        registerProcessorPrototypes();
        registerWarpOperations();
        ProjectHistory::install();
        m_show = m_dir.filePath(QStringLiteral("show.kbo"));
        QVERIFY(writeSliceGridProject(m_show, 2, 1));
        m_damaged = m_dir.filePath(QStringLiteral("damaged.kbo"));
        QFile damaged(m_damaged);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        QVERIFY(damaged.write(QByteArray(64, '\x5a')) == 64);
    }
    void init() { SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort()); }

    // Started with a show file and --opendisplay while a window that asks
    // nothing is open: the program's own Project menu, or a notice. The
    // start project loads, the display output opens and OSC acts, the
    // window still open.
    void theStartGoesOnBehindAMenuOrANotice_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::newRow("menu") << QStringLiteral("menu");
        QTest::newRow("notice") << QStringLiteral("notice");
    }
    void theStartGoesOnBehindAMenuOrANotice()
    {
        QFETCH(QString, opened);
        EditorWindow editor(QString(), m_show, true, true);
        MainWindow *window = editor.window;
        QVERIFY(window);
        const RealMessageBoxes real;
        Seen seen;
        bool stillOpen = false;
        window->resize(1280, 800);
        window->show();
        if (opened == QLatin1String("menu")) {
            QMenu *menu = window->form()->menuProject;
            menu->popup(window->mapToGlobal(QPoint(20, 20)));
            seen.before = !window->isInitComplete();
            look(window, m_show, seen);
            stillOpen = QApplication::activePopupWidget() == menu;
            menu->close();
        } else {
            const ModalWatch watch([&](QWidget *shown) {
                auto *box = qobject_cast<QMessageBox *>(shown);
                if (!box)
                    return;
                look(window, m_show, seen);
                stillOpen = QApplication::activeModalWidget() == box;
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            QTimer::singleShot(0, window, [&] {
                seen.before = !window->isInitComplete();
                AskUser::information(window, QStringLiteral("Notice"), QStringLiteral("Nothing to decide here."));
            });
            QTRY_VERIFY_WITH_TIMEOUT(seen.before && !QApplication::activeModalWidget() && seen.started, 60000);
        }
        QVERIFY2(seen.before, "the window opened only after the start");
        QVERIFY(seen.started);
        QVERIFY(seen.loaded);
        QVERIFY(seen.display);
        QVERIFY(seen.osc);
        QVERIFY(stillOpen);
    }

    // A start file that is no project: its notice ("Oopps...") shows with
    // the start complete behind it, OSC acting while it is open.
    void theStartGoesOnBehindTheNoticeOfItsRefusedFile()
    {
        EditorWindow editor(QString(), m_damaged, true, false);
        MainWindow *window = editor.window;
        QVERIFY(window);
        const RealMessageBoxes real;
        QString title;
        bool started = false;
        bool osc = false;
        int strays = 0;
        const ModalWatch watch([&](QWidget *shown) {
            auto *box = qobject_cast<QMessageBox *>(shown);
            if (!box || !title.isEmpty()) {
                ++strays;
                if (auto *dialog = qobject_cast<QDialog *>(shown))
                    dialog->reject();
                return;
            }
            title = box->windowTitle();
            started = window->isInitComplete();
            osc = started && showModeActs(window);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        window->resize(1280, 800);
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty() && !QApplication::activeModalWidget(), 60000);
        QCOMPARE(title, QStringLiteral("Oopps..."));
        QCOMPARE(strays, 0);
        QVERIFY(started);
        QVERIFY(osc);
        QVERIFY(window->project()->loadedFileName() != m_damaged);
    }

    // The Load command given a file that is no project, or one gone by the
    // time it is read: while the notice that says so is open, OSC acts, the
    // open show is the one it was, and it still is after OK.
    void aRefusedLoadsNoticeLeavesOscWorking_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("notice");
        QTest::newRow("damaged file") << QStringLiteral("damaged") << QStringLiteral("Oopps...");
        QTest::newRow("file gone") << QStringLiteral("gone") << QStringLiteral("Loading...");
    }
    void aRefusedLoadsNoticeLeavesOscWorking()
    {
        QFETCH(QString, file);
        QFETCH(QString, notice);
        EditorWindow editor(QString(), m_show, true, false);
        MainWindow *window = editor.window;
        QVERIFY(editor.start());
        QTRY_VERIFY_WITH_TIMEOUT(window->isStarted(), 30000);
        Project *project = window->project();
        QCOMPARE(project->loadedFileName(), m_show);
        QList<int> ids;
        for (MapPrimitive *item : project->orderedPrimitives(false))
            ids << item->id();
        const QString gone = m_dir.filePath(QStringLiteral("gone.kbo"));
        QVERIFY(QFile::copy(m_show, gone));
        const QString chosen = file == QLatin1String("gone") ? gone : m_damaged;

        const RealMessageBoxes real;
        QString title;
        bool osc = false;
        bool sameShow = false;
        int strays = 0;
        const ModalWatch watch([&](QWidget *shown) {
            if (auto *dialog = qobject_cast<QFileDialog *>(shown)) {
                answerFileDialog(dialog, chosen);
                // Gone between the answer and the read.
                QFile::remove(gone);
                return;
            }
            auto *box = qobject_cast<QMessageBox *>(shown);
            if (!box || !title.isEmpty()) {
                ++strays;
                if (auto *dialog = qobject_cast<QDialog *>(shown))
                    dialog->reject();
                return;
            }
            title = box->windowTitle();
            osc = selectNextActs(window) && showModeActs(window);
            sameShow = project->loadedFileName() == m_show;
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        window->form()->actionLoad->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty() && !QApplication::activeModalWidget(), 60000);
        QFile::remove(gone);
        QCOMPARE(title, notice);
        QCOMPARE(strays, 0);
        QVERIFY(osc);
        QVERIFY(sameShow);
        QCOMPARE(project->loadedFileName(), m_show);
        QList<int> after;
        for (MapPrimitive *item : project->orderedPrimitives(false))
            after << item->id();
        QCOMPARE(after, ids);
        // And after OK as well.
        QVERIFY(selectNextActs(window));
    }

    void cleanupTestCase() { m_xdg.reset(); }
};

KORBO_TEST_GUI_MAIN(TstShowBehindWindows)

#include "tst_showbehindwindows.moc"
