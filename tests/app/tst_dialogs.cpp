#include "app/AskUser.h"
#include "app/FileDialogs.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TestMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

const QString projectFilter = QStringLiteral("KORBO 2 files (*.kbo);;All files(*.*)");

// Installs a file-dialog hook for one scope.
class DialogHook
{
public:
    explicit DialogHook(FileDialogExecHook hook) { m_previous = setFileDialogExecHook(std::move(hook)); }
    ~DialogHook() { setFileDialogExecHook(std::move(m_previous)); }

private:
    FileDialogExecHook m_previous;
};

QString cleanDir(const QUrl &url)
{
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startFolder_data();
    void startFolder();
    void openShowsFolderAndReturnsChoice();
    void cancelLeavesFilterAlone();
    void theAskingWidgetGoesWhileItsDialogIsOpen();
    void emptyFilterSelectsNothing();
    void saveAcceptsNewName();
    void saveOffersTheStartName_data();
    void saveOffersTheStartName();
    void urlFormKeepsRemoteResult();
    void aNameTypedWithoutTheFocusIsTheAnswer_data();
    void aNameTypedWithoutTheFocusIsTheAnswer();
    void answererRecordsAndAnswers();
    void defaultHandlerShowsMessageBox();
    void defaultHandlerOffGuiThreadAnswersUnattended();

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QString m_file; // an existing file in m_dir/sub
};

void TestDialogs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).mkpath("sub");
    m_file = m_dir.path() + "/sub/show.kbo";
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_oldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestDialogs::cleanupTestCase()
{
    QDir::setCurrent(m_oldCwd);
}

void TestDialogs::startFolder_data()
{
    QTest::addColumn<QUrl>("start");
    QTest::addColumn<QString>("directory");    // fileDialogDirectory; "-" for an empty URL
    QTest::addColumn<QString>("workingFolder"); // fileDialogWorkingDirectory
    const QString root = QDir::cleanPath(m_dir.path());
    const QString sub = root + "/sub";
    QTest::newRow("existing folder") << QUrl::fromLocalFile(sub) << sub << sub;
    QTest::newRow("existing file gives its folder") << QUrl::fromLocalFile(m_file) << sub << sub;
    QTest::newRow("new file in existing folder") << QUrl::fromLocalFile(sub + "/new.kbo") << sub << sub;
    QTest::newRow("uncleaned folder") << QUrl::fromLocalFile(sub + "/../sub/") << sub << sub;
    QTest::newRow("relative to current directory") << QUrl::fromLocalFile("sub/show.kbo") << sub << sub;
    QTest::newRow("folder and parent missing") << QUrl::fromLocalFile(root + "/gone/deeper/x.kbo")
                                               << "-" << root;
    QTest::newRow("empty") << QUrl() << "-" << root;
}

void TestDialogs::startFolder()
{
    QFETCH(QUrl, start);
    QFETCH(QString, directory);
    QFETCH(QString, workingFolder);
    const QUrl resolved = fileDialogDirectory(start);
    if (directory == "-")
        QVERIFY2(resolved.isEmpty(), qPrintable(resolved.toString()));
    else
        QCOMPARE(resolved.toLocalFile(), directory);
    QCOMPARE(cleanDir(fileDialogWorkingDirectory(start)), workingFolder);
}

void TestDialogs::openShowsFolderAndReturnsChoice()
{
    const QString other = m_dir.path() + "/sub/other.kbo";
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QWidget parent;
    bool called = false;
    DialogHook hook([&](QFileDialog &dialog) {
        called = true;
        [&] {
            QCOMPARE(dialog.parentWidget(), &parent);
            QCOMPARE(dialog.windowTitle(), QString("Open KORBO 2 project..."));
            QCOMPARE(dialog.windowModality(), Qt::WindowModal);
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(dialog.options(), QFileDialog::Options(QFileDialog::DontUseNativeDialog));
            QCOMPARE(cleanDir(dialog.directoryUrl()), QDir::cleanPath(m_dir.path() + "/sub"));
            QCOMPARE(dialog.nameFilters(), projectFilter.split(";;"));
            QCOMPARE(dialog.selectedNameFilter(), QString("All files(*.*)"));
            QVERIFY(!dialog.selectedFiles().contains(m_file)); // the start file is not preselected
        }();
        dialog.selectFile(other);
        dialog.selectNameFilter("KORBO 2 files (*.kbo)");
        return int(QDialog::Accepted);
    });
    QString filter = "All files(*.*)";
    const QString chosen = askOpenFileName(&parent, "Open KORBO 2 project...", m_file, projectFilter,
                                           &filter, QFileDialog::DontUseNativeDialog);
    QVERIFY(called);
    QCOMPARE(QFileInfo(chosen).canonicalFilePath(), QFileInfo(other).canonicalFilePath());
    QCOMPARE(filter, QString("KORBO 2 files (*.kbo)"));
}

// The show goes on behind a file dialog: the widget that asked may be
// deleted while its dialog is open (its parameter's source replaced by a
// project from the network), and the dialog with it. The answer is then no
// file, and nothing is deleted twice.
void TestDialogs::theAskingWidgetGoesWhileItsDialogIsOpen()
{
    auto *parent = new QWidget;
    parent->show();
    const QPointer<QWidget> watched(parent);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&look, watched] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || !watched)
            return;
        look.stop();
        // As a rebuilt parameters view lets go of its editors.
        watched->deleteLater();
    });
    look.start(20);
    const QString chosen = askOpenFileName(parent, "Open file...", m_file, projectFilter, nullptr,
                                           QFileDialog::DontUseNativeDialog);
    QVERIFY(chosen.isEmpty());
    QVERIFY(!watched);
}

void TestDialogs::cancelLeavesFilterAlone()
{
    DialogHook hook([](QFileDialog &dialog) {
        dialog.selectNameFilter("KORBO 2 files (*.kbo)");
        return int(QDialog::Rejected);
    });
    QString filter = "All files(*.*)";
    QCOMPARE(askOpenFileName(nullptr, "Open", m_file, projectFilter, &filter,
                             QFileDialog::DontUseNativeDialog),
             QString());
    QCOMPARE(filter, QString("All files(*.*)"));
    QVERIFY(askSaveFileUrl(nullptr, "Save", QUrl(), projectFilter, nullptr,
                           QFileDialog::DontUseNativeDialog)
                .isEmpty());
}

void TestDialogs::emptyFilterSelectsNothing()
{
    QString seen;
    DialogHook hook([&](QFileDialog &dialog) {
        seen = dialog.selectedNameFilter();
        dialog.selectFile(m_file);
        dialog.selectNameFilter("All files(*.*)");
        return int(QDialog::Accepted);
    });
    QString filter;
    QVERIFY(!askOpenFileName(nullptr, "Open", QString(), projectFilter, &filter,
                             QFileDialog::DontUseNativeDialog)
                 .isEmpty());
    QCOMPARE(seen, QString("KORBO 2 files (*.kbo)")); // the dialog's own first filter
    QCOMPARE(filter, QString("All files(*.*)"));
}

void TestDialogs::saveAcceptsNewName()
{
    const QString target = m_dir.path() + "/sub/fresh.kbo";
    QString startFolder;
    DialogHook hook([&](QFileDialog &dialog) {
        startFolder = cleanDir(dialog.directoryUrl());
        [&] {
            QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog.fileMode(), QFileDialog::AnyFile);
            QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        }();
        dialog.selectFile(target);
        return int(QDialog::Accepted);
    });
    const QString chosen = askSaveFileName(nullptr, "Save KORBO 2 project...",
                                           m_dir.path() + "/gone/deeper/x.kbo", projectFilter,
                                           nullptr, QFileDialog::DontUseNativeDialog);
    QCOMPARE(startFolder, QDir::cleanPath(QDir::currentPath()));
    QCOMPARE(QFileInfo(chosen).absoluteFilePath(), QFileInfo(target).absoluteFilePath());
    QVERIFY(!QFile::exists(target)); // asking never creates the file
}

// A save dialog shows the start file's name in its own folder; with a
// folder, or a file whose folder is missing, the name stays empty (QFileDialog
// then names the folder it shows as the selection).
void TestDialogs::saveOffersTheStartName_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("offered"); // what the dialog holds before any answer
    const QString root = QDir::cleanPath(m_dir.path());
    const QString sub = root + "/sub";
    QTest::newRow("existing file") << m_file << sub + "/show.kbo";
    QTest::newRow("new file in existing folder") << sub + "/fresh.kbo" << sub + "/fresh.kbo";
    QTest::newRow("relative to current directory") << "sub/show.kbo" << sub + "/show.kbo";
    QTest::newRow("folder") << sub << sub;
    QTest::newRow("folder with a slash") << sub + "/" << sub;
    QTest::newRow("folder missing") << root + "/gone/x.kbo" << root;
    QTest::newRow("empty") << QString() << root;
}

void TestDialogs::saveOffersTheStartName()
{
    QFETCH(QString, start);
    QFETCH(QString, offered);
    QStringList seen;
    DialogHook hook([&](QFileDialog &dialog) {
        for (const QString &path : dialog.selectedFiles())
            seen << QDir::cleanPath(path);
        return int(QDialog::Rejected);
    });
    QCOMPARE(askSaveFileName(nullptr, "Save KORBO 2 project", start, projectFilter, nullptr,
                             QFileDialog::DontUseNativeDialog),
             QString());
    QCOMPARE(seen, QStringList{offered});
}

void TestDialogs::urlFormKeepsRemoteResult()
{
    // The URL form hands back what was chosen; the path form refuses what is not a local file.
    DialogHook hook([](QFileDialog &dialog) {
        dialog.selectUrl(QUrl::fromLocalFile(QDir::currentPath() + "/sub/show.kbo"));
        return int(QDialog::Accepted);
    });
    const QUrl url = askOpenFileUrl(nullptr, "Open QML sketch file", QUrl(), "QML (*.qml);;Any files (*)",
                                    nullptr, QFileDialog::DontUseNativeDialog);
    QVERIFY(url.isLocalFile());
    QCOMPARE(QFileInfo(url.toLocalFile()).canonicalFilePath(), QFileInfo(m_file).canonicalFilePath());
}

// A path typed into the name field and Return answer the dialog with that
// file, also when the field lost the program's focus while the keys still
// reached its window. On a busy machine that happens to a quick hand: the
// completer's popup opens on a folder on the way and closes again at the
// next key before the program has read the focus change its opening made,
// so the closed popup becomes the active window for a moment. The folders
// on the way must not stay chosen behind the typed name: the dialog would
// enter one of them on Return instead of answering.
void TestDialogs::aNameTypedWithoutTheFocusIsTheAnswer_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("name");
    QTest::newRow("open an existing file") << false << m_file;
    QTest::newRow("save under a new name") << true << m_dir.path() + "/sub/typed.kbo";
}

void TestDialogs::aNameTypedWithoutTheFocusIsTheAnswer()
{
    QFETCH(bool, save);
    QFETCH(QString, name);
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QString stayed; // how the dialog looked when Return left it open
    bool typed = false;
    bool listed = false; // the folders on the typed path were listed before the keys
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed() || typed)
            return;
        // A window manager gives a new dialog the keyboard; Xvfb has none.
        if (!dialog->isActiveWindow()) {
            dialog->activateWindow();
            return;
        }
        typed = true;
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *model = dialog->findChild<QFileSystemModel *>();
        if (field && model) {
            // The folders on the way are listed: a hand slower than the
            // program's look into them.
            QStringList folders;
            for (QString d = QFileInfo(name).absolutePath(); d != QFileInfo(d).absolutePath();
                 d = QFileInfo(d).absolutePath())
                folders << d;
            listed = ProgressWait::waitFor([&] {
                return std::all_of(folders.begin(), folders.end(),
                                   [&](const QString &d) { return model->index(d).isValid(); });
            });
            // Each key reaches the dialog's window while the program has
            // taken the focus from it, as the late focus changes of the
            // completer's popup leave it on a busy machine.
            QWindow *window = dialog->windowHandle();
            auto withoutFocus = [&](Qt::Key key, const QString &text, Qt::KeyboardModifiers mods) {
                QCoreApplication::processEvents();
                QApplication::setActiveWindow(nullptr);
                // (An open popup keeps the focus where it was.)
                if (!QApplication::activePopupWidget() && field->hasFocus())
                    stayed = QStringLiteral("(the name field kept the focus)");
                QTest::sendKeyEvent(QTest::Click, window, key, text, mods);
            };
            withoutFocus(Qt::Key_A, QString(), Qt::ControlModifier);
            for (const QChar c : name)
                withoutFocus(Qt::Key(QTest::asciiToKey(c.toLatin1())), QString(c), Qt::NoModifier);
            withoutFocus(Qt::Key_Return, QString(), Qt::NoModifier);
        }
        if (dialog->isVisible()) {
            stayed = QStringLiteral("in %1 with \"%2\"").arg(dialog->directory().path(), field ? field->text() : QString());
            dialog->reject();
        }
    });
    drive.start(20);
    const QString chosen = save ? askSaveFileName(&parent, "Save KORBO 2 project", QString(), projectFilter, nullptr,
                                                  QFileDialog::DontUseNativeDialog)
                                : askOpenFileName(&parent, "Open KORBO 2 project...", QString(), projectFilter,
                                                  nullptr, QFileDialog::DontUseNativeDialog);
    QVERIFY(typed);
    QVERIFY(listed);
    QVERIFY2(stayed.isEmpty(), qPrintable("Return left the dialog open " + stayed));
    QCOMPARE(QFileInfo(chosen).absoluteFilePath(), QFileInfo(name).absoluteFilePath());
}

void TestDialogs::answererRecordsAndAnswers()
{
    QWidget parent;
    MessageBoxAnswerer answerer;
    answerer.answerNext(QMessageBox::Discard);
    QCOMPARE(AskUser::question(&parent, "Warning", "Do you want to save the project?",
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                               QMessageBox::Cancel),
             QMessageBox::Discard);
    QCOMPARE(answerer.count(), 1);
    const AskUser::Request asked = answerer.last();
    QCOMPARE(asked.icon, QMessageBox::Question);
    QCOMPARE(asked.parent, &parent);
    QCOMPARE(asked.title, QString("Warning"));
    QCOMPARE(asked.text, QString("Do you want to save the project?"));
    QCOMPARE(asked.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    QCOMPARE(asked.defaultButton, QMessageBox::Cancel);

    // With no queued answer: the escape button, else the default button, else none.
    AskUser::Request request;
    request.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    request.defaultButton = QMessageBox::Yes;
    request.escapeButton = QMessageBox::Cancel;
    QCOMPARE(AskUser::ask(request), QMessageBox::Cancel);
    request.escapeButton = QMessageBox::NoButton;
    QCOMPARE(AskUser::ask(request), QMessageBox::Yes);
    QCOMPARE(AskUser::warning(nullptr, "Saving...", "The project file saving is failed. Access deny."),
             QMessageBox::NoButton);
    QCOMPARE(answerer.count(), 4);
    QCOMPARE(answerer.last().icon, QMessageBox::Warning);
}

void TestDialogs::defaultHandlerShowsMessageBox()
{
    QString shownTitle;
    QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
    bool onTop = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        shownTitle = box->windowTitle();
        shownDefault = box->standardButton(box->defaultButton());
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->button(QMessageBox::No)->click();
    });
    poll.start();
    AskUser::Request request;
    request.icon = QMessageBox::Warning;
    request.title = "The applacation is not response!!!";
    request.text = "Abort application?";
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    request.stayOnTop = true;
    request.systemModal = true;
    QCOMPARE(AskUser::ask(request), QMessageBox::No);
    QCOMPARE(shownTitle, request.title);
    QCOMPARE(shownDefault, QMessageBox::Yes);
    QVERIFY(onTop);
}

void TestDialogs::defaultHandlerOffGuiThreadAnswersUnattended()
{
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QThread *worker = QThread::create([&answer] {
        AskUser::Request request;
        request.buttons = QMessageBox::Yes | QMessageBox::No;
        request.escapeButton = QMessageBox::No;
        answer = AskUser::ask(request);
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Message box not shown:"));
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    QCOMPARE(answer, QMessageBox::No);
}

KORBO_TEST_GUI_MAIN(TestDialogs)
#include "tst_dialogs.moc"
