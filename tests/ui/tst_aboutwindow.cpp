// Help > About... in the real main window: one window however often it is
// asked for, one update request of its own, the update shown as a link, and
// the package fetched and handed to the desktop only after the operator's two
// confirmations.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "platform/media/CodecVersion.h"
#include "services/AboutWindow.h"
#include "services/UpdaterSupport.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/HttpSink.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

// Runs the main window against a local HTTP server that supplies both the update information and a
// made-up package, and takes the About window through one long scenario. Requests are counted by
// the sink, opened links are recorded by UrlCatcher instead of reaching the desktop, and the
// confirmations are answered by MessageBoxAnswerer. The expected counts carry on from step to
// step, so a step added, moved or removed changes the numbers after it.
const ShareScope scope;

// Takes the desktop's place for file and http links. Handlers are registered per scheme for the
// whole process, so the destructor has to take them out again.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        // Qt calls the handler by its name, so open() must remain a slot with this name and a QUrl
        // parameter.
        for (const char *scheme : {"file", "http"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char *scheme : {"file", "http"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TstAboutWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
    }
    void cleanupTestCase() { m_xdg.reset(); }

    void oneWindowOneRequestAndTheUpdateLink()
    {
        // The size is announced in the update information and compared with the written file at
        // the end.
        const QByteArray package(50000, 'k');
        HttpSink sink;
        // The offered 2.3.0.2791 is one build above the 2.3.0.2790 the About window shows, so it
        // counts as an update.
        sink.setResponse("/s/updateinfo.php",
                         "{\"Linux\":{\"Vuze\":{\"x64\":{\"Version\":\"2.3.0.2791\",\"Status\":\"beta\",\"Filesize\":"
                             + QByteArray::number(package.size()) + ",\"DownloadURL\":\"" + sink.url("/dl/korbo2.deb")
                             + "\",\"InfoURL\":\"http://127.0.0.1/info\"}}}}");
        sink.setResponse("/dl/", package);
        // Has to be set before the editor starts, because the start-up request already goes to
        // this address.
        SettingsStore::instance()->setValue(QString::fromLatin1(UpdaterSupport::endpointKey),
                                            QString::fromLatin1(sink.url("/s/updateinfo.php")));
        UrlCatcher catcher;
        MessageBoxAnswerer boxes;
        // Declared last and so destroyed first: the catcher and the answerer outlive the window
        // that uses them.
        EditorWindow editor;
        QVERIFY(editor.start());
        // The main window asks once at start-up.
        QTRY_COMPARE_WITH_TIMEOUT(sink.requests.size(), 1, 20000);

        editor.ui().actionAbout->trigger();
        auto *about = editor.window->findChild<AboutWindow *>();
        QVERIFY(about);
        QVERIFY(about->isVisible());
        QCOMPARE(about->windowTitle(), QStringLiteral("About..."));
        QCOMPARE(about->versionLabel_2->text(), QStringLiteral("Version 2.3.0.2790 "));
        QCOMPARE(about->labelName->text(), QStringLiteral("KORBO 2 Vuze (64 bits)"));
        QVERIFY(!about->label_7->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(about->label->text().contains(QString::fromLatin1(qVersion())));
        QVERIFY(about->label->text().contains(codecLibraryVersion()));
        QVERIFY(!about->label->text().contains(QStringLiteral("<#link>")));
        // The label fills only when the answer to the About window's own request has come, the
        // second one the sink sees.
        QTRY_VERIFY_WITH_TIMEOUT(!about->versionLabelUpdate->text().isEmpty(), 20000);
        QVERIFY(about->versionLabelUpdate->text().startsWith(
            QStringLiteral("Available update: <a href='http://127.0.0.1/info'>2.3.0.2791 beta</a>")));

        // Escape closes; the same window comes back, without a new request.
        QTest::keyClick(about, Qt::Key_Escape);
        QVERIFY(!about->isVisible());
        editor.ui().actionAbout->trigger();
        QCOMPARE(editor.window->findChildren<AboutWindow *>().size(), 1);
        QVERIFY(about->isVisible());
        // Gives a request sent by mistake time to arrive. The count stays at 2: one from start-up,
        // one from the first opening.
        QTest::qWait(100);
        QCOMPARE(sink.requests.size(), 2);

        // The information link opens the page.
        emit about->versionLabelUpdate->linkActivated(QStringLiteral("http://127.0.0.1/info"));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl("http://127.0.0.1/info")});
        // Emptied so that the later checks see only what the download hands over.
        catcher.urls.clear();

        // Declining the download fetches nothing.
        boxes.answerNext(QMessageBox::No);
        emit about->versionLabelUpdate->linkActivated(QStringLiteral("korbo:download"));
        QTest::qWait(100);
        QCOMPARE(sink.requests.size(), 2);

        // Fetched after the first yes; not handed over after a no.
        boxes.answerNext(QMessageBox::Yes);
        boxes.answerNext(QMessageBox::No);
        emit about->versionLabelUpdate->linkActivated(QStringLiteral("korbo:download"));
        // One box from the declined download plus two from this one make 3.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(), 3, 20000);
        // The third request is the package itself, fetched before the second question is answered
        // with no.
        QCOMPARE(sink.requests.size(), 3);
        QVERIFY(catcher.urls.isEmpty());

        // Both confirmed: the written package goes to the desktop.
        boxes.answerNext(QMessageBox::Yes);
        boxes.answerNext(QMessageBox::Yes);
        emit about->versionLabelUpdate->linkActivated(QStringLiteral("korbo:download"));
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 20000);
        const QString written = catcher.urls.first().toLocalFile();
        QCOMPARE(QFileInfo(written).fileName(), QStringLiteral("korbo2.deb"));
        QCOMPARE(QFileInfo(written).size(), qint64(package.size()));
        // Removes the directory the package was written to, with everything in it.
        QDir(QFileInfo(written).absolutePath()).removeRecursively();

        about->pushButton_2->click();
        QVERIFY(!about->isVisible());
        SettingsStore::instance()->remove(QString::fromLatin1(UpdaterSupport::endpointKey));
    }
};

KORBO_TEST_GUI_MAIN(TstAboutWindow)
#include "tst_aboutwindow.moc"
