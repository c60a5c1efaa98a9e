// The dialogs behind the performance settings, the lost-media search and the
// autosave offer, driven through their own buttons: what they read from and
// write to the settings, which folder pair the search records, and which
// files the restore list deletes.
#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/StartOptions.h"
#include "app/WorkContext.h"
#include "model/MissingMedia.h"
#include "widgets/LostMediaResolverDialog.h"
#include "widgets/PerfSettingsForm.h"
#include "widgets/ProjectRestoreForm.h"

#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

// QFile::open creates the file but no missing directories, so the parent folder is made first; a
// nested path such as backup/media/show/clip.mp4 depends on that.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("media");
}

// The keys that Save writes. Cancel is checked against the whole list, so a setting added to the
// form belongs here too; otherwise it would stay uncleared between tests.
const QStringList PerfKeys{"MSAA", "BEZIERQ", "MASKCACHE", "GPUACCEL", "FORCE_MAX_GPU_POWER",
                           "VTHREADS", "DONT_USE_NATIVE_DIALOGS", "FORCEFPS"};

} // namespace

class TstSettingsDialogs : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

    // The store outlives each test function and data row, so a value saved by one would be read by
    // the next. Call this before building a PerfSettingsForm, since the tests read the controls
    // right after construction.
    void clearPerfKeys()
    {
        for (const QString &key : PerfKeys)
            SettingsStore::instance()->remove(key);
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        QCoreApplication::setOrganizationName(QStringLiteral("SAFFRELL"));
        QCoreApplication::setApplicationName(QStringLiteral("Korbo2Vuze"));
    }
    void cleanupTestCase() { m_xdg.reset(); }
    // QtTest runs init before each test function and each data row. The recorded pairs outlive the
    // dialog that made them, so without this the tests that expect an empty list would see pairs
    // from an earlier row.
    void init() { clearRecordedMediaFolders(); }

    void performanceDefaultsWithoutSettings()
    {
        clearPerfKeys();
        WorkContext context;
        PerfSettingsForm form(nullptr, &context);
        QCOMPARE(form.aamsComboBox->currentText(), QStringLiteral("Auto (\"On\" for resolutions < FullHD)"));
        QCOMPARE(form.comboBoxBezier->currentText(), QStringLiteral("32"));
        QVERIFY(!form.checkBoxMaskCache->isChecked());
        QVERIFY(form.gpuVideoCodecCheckBox->isChecked());
        QVERIFY(form.gpuMaxPowerCheckBox->isChecked());
        QCOMPARE(form.spinBoxThreads->text(), QStringLiteral("Auto"));
        QVERIFY(!form.checkBoxNoNativeDialogs->isChecked());
        QVERIFY(!form.forceFPSCheckBox->isChecked());
        QVERIFY(form.aamsComboBox->isEnabled());
        // Cancel writes nothing.
        form.pushButtonCancel->click();
        QCOMPARE(form.result(), int(QDialog::Rejected));
        for (const QString &key : PerfKeys)
            QVERIFY2(!SettingsStore::instance()->contains(key), qPrintable(key));
    }

    // The thread limit depends on the machine, so the expected counts are computed: with 8 cores a
    // stored 12 shows 7 and a stored 1 shows 1, while on a single core both 1 and 5 show 0. The
    // bezier number 20 has no item of its own and shows 64, whereas a missing key shows 32.
    void performanceStoredValues_data()
    {
        QTest::addColumn<int>("bezierStored");
        QTest::addColumn<int>("threadsStored");
        QTest::addColumn<bool>("agent");
        QTest::addColumn<QString>("bezierShown");
        QTest::addColumn<int>("threadsShown");
        const int cores = QThread::idealThreadCount();
        QTest::newRow("bezier 20 shows the first item") << 20 << 0 << false << "64" << 0;
        QTest::newRow("bezier 16") << 16 << 1 << false << "16" << qMin(1, cores - 1);
        QTest::newRow("threads above the cores clamp") << 8 << cores + 4 << false << "8" << qMax(0, cores - 1);
        QTest::newRow("agent mode") << 32 << 0 << true << "32" << 0;
    }

    void performanceStoredValues()
    {
        QFETCH(int, bezierStored);
        QFETCH(int, threadsStored);
        QFETCH(bool, agent);
        QFETCH(QString, bezierShown);
        QFETCH(int, threadsShown);
        // The row before ended with Save, which wrote all eight keys. Clearing them lets
        // FORCE_MAX_GPU_POWER and FORCEFPS, which are not set below, show their defaults; the
        // checks after Save rely on those.
        clearPerfKeys();
        const QSharedPointer<SettingsStore> store = SettingsStore::instance();
        store->setValue(QStringLiteral("BEZIERQ"), bezierStored);
        store->setValue(QStringLiteral("VTHREADS"), threadsStored);
        store->setValue(QStringLiteral("MSAA"), 2);
        store->setValue(QStringLiteral("MASKCACHE"), true);
        store->setValue(QStringLiteral("GPUACCEL"), false);
        WorkContext context;
        if (agent)
            context.setAgentKey(QStringLiteral("Show1"));
        PerfSettingsForm form(nullptr, &context);
        QCOMPARE(form.comboBoxBezier->currentText(), bezierShown);
        QCOMPARE(form.spinBoxThreads->value(), threadsShown);
        // MSAA is stored as the index in the combo box, while BEZIERQ is stored as the number
        // shown: 16 is the item with the text 16.
        QCOMPARE(form.aamsComboBox->currentIndex(), 2);
        QVERIFY(form.checkBoxMaskCache->isChecked());
        QVERIFY(!form.gpuVideoCodecCheckBox->isChecked());

        // With an agent key set these six are greyed; the bezier quality and the native-dialog
        // switch stay editable in both modes.
        const QList<QWidget *> hostOwned{form.aamsComboBox, form.checkBoxMaskCache, form.gpuVideoCodecCheckBox,
                                         form.gpuMaxPowerCheckBox, form.spinBoxThreads, form.forceFPSCheckBox};
        for (QWidget *control : hostOwned)
            QCOMPARE(control->isEnabled(), !agent);
        QVERIFY(form.comboBoxBezier->isEnabled());
        QVERIFY(form.checkBoxNoNativeDialogs->isEnabled());

        form.checkBoxNoNativeDialogs->setChecked(true);
        form.pushButtonSave->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
        // Every key is written, the greyed ones with what they showed.
        QCOMPARE(store->value(QStringLiteral("BEZIERQ")).toInt(), bezierShown.toInt());
        // A clamped count is saved as clamped: with 8 cores the stored 12 is overwritten by 7. In
        // the same way the bezier number 20 becomes 64.
        QCOMPARE(store->value(QStringLiteral("VTHREADS")).toInt(), threadsShown);
        QCOMPARE(store->value(QStringLiteral("MSAA")).toInt(), 2);
        QCOMPARE(store->value(QStringLiteral("MASKCACHE")).toBool(), true);
        QCOMPARE(store->value(QStringLiteral("GPUACCEL")).toBool(), false);
        QCOMPARE(store->value(QStringLiteral("FORCE_MAX_GPU_POWER")).toBool(), true);
        QCOMPARE(store->value(QStringLiteral("DONT_USE_NATIVE_DIALOGS")).toBool(), true);
        QCOMPARE(store->value(QStringLiteral("FORCEFPS")).toBool(), false);
        // Players set up from now on use the new count.
        QCOMPARE(videoDecoderThreads(), threadsShown);
    }

    // The old folder's components move one by one to the front of the name;
    // the pair recorded is what is left of the old folder and the new one.
    void folderSearch_data()
    {
        QTest::addColumn<QString>("missing");  // relative to the old root
        QTest::addColumn<QString>("present");  // relative to the chosen folder; empty: nothing there
        QTest::addColumn<QString>("oldFolder"); // recorded, relative to the old root; "-" for none
        QTest::newRow("file in the folder itself") << "media/show/clip.mp4" << "clip.mp4" << "media/show";
        QTest::newRow("one level deeper") << "media/show/clip.mp4" << "show/clip.mp4" << "media";
        QTest::newRow("two levels deeper") << "media/show/clip.mp4" << "media/show/clip.mp4" << "";
        QTest::newRow("not there") << "media/show/clip.mp4" << "" << "-";
    }

    // The row "one level deeper" runs like this: backup/clip.mp4 does not exist, so show moves
    // over and backup/show/clip.mp4 is found. What is left of the old folder is gone/media, and
    // that is recorded together with backup.
    void folderSearch()
    {
        QFETCH(QString, missing);
        QFETCH(QString, present);
        QFETCH(QString, oldFolder);
        QTemporaryDir dir;
        const QString oldRoot = dir.path() + QStringLiteral("/gone");
        const QString target = dir.path() + QStringLiteral("/backup");
        QDir().mkpath(target);
        if (!present.isEmpty())
            touch(target + QLatin1Char('/') + present);

        LostMediaResolverDialog dialog;
        dialog.setFileName(oldRoot + QLatin1Char('/') + missing);
        QCOMPARE(dialog.targetText(), oldRoot + QLatin1Char('/') + missing);
        // The dialog has to drop the blanks around the path: the pair below is compared with the
        // bare target.
        dialog.lineEditNewFolder->setText(QStringLiteral("  ") + target + QStringLiteral(" "));
        dialog.pushButtonOk->click();
        // OK closes the dialog whether or not the file was found.
        QCOMPARE(dialog.result(), 1);
        const MediaPathPairs pairs = recordedMediaFolders();
        if (oldFolder == QLatin1String("-")) {
            QVERIFY(pairs.isEmpty());
            return;
        }
        // An empty oldFolder means the old root itself. It needs its own case, because joining
        // would add a trailing slash that the recorded path is not expected to have.
        const QString expectedOld = oldFolder.isEmpty() ? oldRoot : oldRoot + QLatin1Char('/') + oldFolder;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The comparison also asserts that exactly one pair was recorded.
        QCOMPARE(pairs, (MediaPathPairs{{expectedOld, target}}));
        // The loader finds this file and its neighbours through the pair.
        QCOMPARE(findMediaInRecordedFolders(oldRoot + QLatin1Char('/') + missing),
                 target + QLatin1Char('/') + present);
    }

    void searchEndsAtTheRoot()
    {
        // A share path in none of the tried places ends its search; the
        // root is never cut off into a pair that would match every path.
        QTemporaryDir dir;
        LostMediaResolverDialog dialog;
        dialog.setFileName(QStringLiteral("//server/share/show/a.mp4"));
        dialog.lineEditNewFolder->setText(dir.path());
        // The search is over when the click returns, so getting past this line shows that
        // stripping folders from a path with two leading slashes comes to an end.
        dialog.pushButtonOk->click();
        QCOMPARE(dialog.result(), 1);
        QVERIFY(recordedMediaFolders().isEmpty());

        // This time the file does exist in the chosen folder once top is moved over, but that
        // leaves only / of the old path, so still no pair is expected.
        touch(dir.path() + QStringLiteral("/top/a.mp4"));
        LostMediaResolverDialog rooted;
        rooted.setFileName(QStringLiteral("/top/a.mp4"));
        rooted.lineEditNewFolder->setText(dir.path());
        rooted.pushButtonOk->click();
        QVERIFY(recordedMediaFolders().isEmpty());
    }

    void cancelAndReplaceMode()
    {
        LostMediaResolverDialog cancelled;
        cancelled.setFileName(QStringLiteral("/nowhere/x.mp4"));
        cancelled.pushButtonCancel->click();
        QCOMPARE(cancelled.result(), 0);

        LostMediaResolverDialog replace;
        replace.setReplaceMode(true);
        replace.setFileName(QStringLiteral("D:/show/x.mp4"));
        QVERIFY(!replace.lineEditFile->isReadOnly());
        // isHidden is used because the dialog is never shown: isVisible would be false for every
        // child, while isHidden picks out the ones that were hidden explicitly.
        QVERIFY(replace.pushButton->isHidden());
        QVERIFY(replace.checkBoxUseAgain->isHidden());
        QCOMPARE(replace.label->text(), QStringLiteral("The target string to replace:"));
        QCOMPARE(replace.label_2->text(), QStringLiteral("Use this string to replace:"));
        replace.lineEditFile->setText(QStringLiteral("D:/show"));
        replace.lineEditNewFolder->setText(QStringLiteral("/srv/show"));
        replace.pushButtonOk->click();
        QCOMPARE(replace.result(), 1);
        QCOMPARE(replace.targetText(), QStringLiteral("D:/show"));
        QCOMPARE(replace.replacementText(), QStringLiteral("/srv/show"));
        QVERIFY(recordedMediaFolders().isEmpty());

        LostMediaResolverDialog folderMode;
        folderMode.setReplaceMode(false);
        // In folder mode a user fills this field through the chooser button. setText in the tests
        // still works, since read-only blocks only user input.
        QVERIFY(folderMode.lineEditNewFolder->isReadOnly());
        QCOMPARE(folderMode.label->text(), QStringLiteral("It is not found file:"));
    }

    void selectFolderTakesTheChooserAnswer()
    {
        QTemporaryDir dir;
        QString caption;
        // The hook takes the place of running the chooser: it gets the prepared dialog and returns
        // the result code. It captures locals by reference, so it must be replaced before this
        // function returns.
        FileDialogExecHook previous = setFileDialogExecHook([&](QFileDialog &chooser) {
            caption = chooser.windowTitle();
            chooser.selectFile(dir.path());
            return int(QDialog::Accepted);
        });
        LostMediaResolverDialog dialog;
        dialog.pushButton->click();
        QCOMPARE(caption, QStringLiteral("Target Directory"));
        // Compared as directories, so a different spelling such as a trailing slash does not
        // matter.
        QCOMPARE(QDir(dialog.lineEditNewFolder->text()), QDir(dir.path()));
        QCOMPARE(dialog.replacementText(), dialog.lineEditNewFolder->text());

        // A rejected chooser empties the field instead of keeping the earlier folder. The returned
        // hook is dropped here, because previous already holds the one to put back.
        setFileDialogExecHook([](QFileDialog &) { return int(QDialog::Rejected); });
        dialog.pushButton->click();
        QVERIFY(dialog.lineEditNewFolder->text().isEmpty());
        setFileDialogExecHook(previous);
    }

    void restoreListDeletesAndChooses()
    {
        QTemporaryDir dir;
        const QStringList names{"2026-01-01-10-00-00.kbo.autosave", "2026-01-02-10-00-00.kbo.autosave",
                                "2026-01-03-10-00-00.kbo.autosave"};
        QList<QFileInfo> files;
        for (const QString &name : names) {
            touch(dir.path() + QLatin1Char('/') + name);
            files.append(QFileInfo(dir.path() + QLatin1Char('/') + name));
        }
        {
            ProjectRestoreForm form(files);
            QCOMPARE(form.label->text(), QStringLiteral("Autosave folder: ") + dir.path());
            QAbstractItemModel *model = form.listViewFiles->model();
            QCOMPARE(model->rowCount(), 3);
            // Without a row, Delete only tries the folder itself.
            form.deleteBtn->click();
            QCOMPARE(model->rowCount(), 3);
            QVERIFY(QFileInfo(dir.path()).isDir());
            // With no row the file name is empty, so selectedFile gives the folder with a slash
            // and not an empty string; a caller can't use isEmpty to detect that nothing was
            // chosen.
            QCOMPARE(form.selectedFile(), dir.path() + QLatin1Char('/'));

            form.listViewFiles->setCurrentIndex(model->index(1, 0));
            form.deleteBtn->click();
            QCOMPARE(model->rowCount(), 2);
            QVERIFY(!QFile::exists(files.at(1).absoluteFilePath()));
            // Delete does not end the dialog; its result is still untouched, so several files can
            // be removed before one is chosen.
            QVERIFY(form.isVisible() == false && form.result() == 0);

            // The rows have moved up: index 1 was the second file and is now the third,
            // files.at(2).
            form.listViewFiles->setCurrentIndex(model->index(1, 0));
            QCOMPARE(form.selectedFile(), files.at(2).absoluteFilePath());
            form.restoreBtn->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        {
            ProjectRestoreForm form(files);
            form.closeBtn->click();
            QCOMPARE(form.result(), int(QDialog::Rejected));
            // files.at(1) is left out because the first form already deleted it; closing deletes
            // nothing.
            QVERIFY(QFile::exists(files.at(0).absoluteFilePath()));
            QVERIFY(QFile::exists(files.at(2).absoluteFilePath()));
        }
        {
            // The file deleted before is simply not found again.
            ProjectRestoreForm form(files);
            form.deleteAllBtn->click();
            QCOMPARE(form.result(), int(QDialog::Rejected));
            for (const QFileInfo &file : files)
                QVERIFY(!QFile::exists(file.absoluteFilePath()));
        }
    }
};

KORBO_TEST_GUI_MAIN(TstSettingsDialogs)
#include "tst_settingsdialogs.moc"
