// The feedback form as an operator fills it: when "Send message" may be
// pressed, what each subject does to the two attachments, and what reaches a
// real endpoint on the loopback: the five fields, the system report and the
// log folder as a ZIP archive of bare file names; crash reports deleted after
// a success, everything kept after a failure, nothing sent without an
// endpoint.
#include "services/BugReportForm.h"

#include "app/Logging.h"
#include "app/SettingsStore.h"

#include "tests/support/HttpSink.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <private/qzipreader_p.h>

#include <memory>

namespace {

// The parts of a multipart body by field name: (headers, content).
QMap<QByteArray, QPair<QByteArray, QByteArray>> partsOf(const HttpSink::Request &request)
{
    QMap<QByteArray, QPair<QByteArray, QByteArray>> parts;
    const QByteArray type = request.headers.value("content-type");
    // The delimiter is "--" and all that follows "boundary=" (9 characters) in the header, so
    // "boundary=abc" as the last parameter gives "--abc".
    const QByteArray delimiter = "--" + type.mid(type.indexOf("boundary=") + 9);
    const QList<QByteArray> chunks = request.body.split('\n');
    QByteArray body = request.body;
    int at = body.indexOf(delimiter);
    while (at >= 0) {
        // The 2 skips the line break after the delimiter. At the closing delimiter it skips the
        // final "--" instead; no further delimiter follows, so next is -1 and the loop ends.
        const int start = at + delimiter.size() + 2;
        const int next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray part = body.mid(start, next - start);
        const int split = part.indexOf("\r\n\r\n");
        const QByteArray headers = part.left(split);
        // The first match is the field's own name only while it stands before the file name in the
        // header, because filename=" ends in the same six characters.
        const int nameAt = headers.indexOf("name=\"") + 6;
        const QByteArray name = headers.mid(nameAt, headers.indexOf('"', nameAt) - nameAt);
        // The content starts 4 bytes after the split, past the blank line. A second part with the
        // same name would replace the first.
        parts.insert(name, {headers, part.mid(split + 4)});
        // next points at the line break before the delimiter; adding 2 puts at on the delimiter
        // itself, where start expects it.
        at = next + 2;
    }
    return parts;
}

// A failed QVERIFY returns from this helper only: the test is marked as failed, but its slot runs
// on. The QFile is flushed and closed as it goes out of scope, so the bytes are on disk when the
// form gathers the logs.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The slots share one settings store and one log folder, and QtTest runs them in the order they
// are declared. reportReachesTheEndpoint makes the log folder; the slots after it write their
// crash reports there without making it themselves, so keep that order or add the mkpath call to
// them.
class TstBugReportForm : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;

private slots:
    // The two names go into the paths that QStandardPaths and QSettings build, so they are set
    // before a form, the settings store or the log folder is used.
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        QCoreApplication::setOrganizationName(QStringLiteral("SAFFRELL"));
        QCoreApplication::setApplicationName(QStringLiteral("Korbo2Vuze"));
    }
    void cleanupTestCase() { m_xdg.reset(); }

    void sendNeedsAllThree_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("all given") << "It froze." << "Ann" << "ann@example.org" << true;
        QTest::newRow("spaces as name") << "It froze." << "   " << "ann@example.org" << false;
        QTest::newRow("spaces as e-mail") << "It froze." << "Ann" << "  " << false;
        // Spaces count as a message but not as a name or an e-mail, and the e-mail needs no
        // particular form: a single "a" is enough.
        QTest::newRow("spaces as message") << "   " << "Ann" << "a" << true;
        QTest::newRow("no message") << "" << "Ann" << "a" << false;
    }

    void sendNeedsAllThree()
    {
        QFETCH(QString, message);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(bool, enabled);
        BugReportForm form;
        // The button has to start disabled; otherwise the rows that expect false could pass
        // without the form reacting to the text at all.
        QVERIFY(!form.pushButtonSend->isEnabled());
        form.plainTextEdit->setPlainText(message);
        form.lineEditName->setText(name);
        form.lineEditEmail->setText(email);
        QCOMPARE(form.pushButtonSend->isEnabled(), enabled);
    }

    void subjectsSetTheAttachments()
    {
        BugReportForm form;
        QCOMPARE(form.comboBoxSubject->currentText(), QStringLiteral("Bug report"));
        auto state = [&form] {
            // The order is logs ticked, logs enabled, system report ticked, system report enabled.
            // So {true, false, true, false} means both boxes are ticked and locked.
            return QList<bool>{form.checkBoxIncludeLogs->isChecked(), form.checkBoxIncludeLogs->isEnabled(),
                               form.checkBoxIncludeSysInfo->isChecked(), form.checkBoxIncludeSysInfo->isEnabled()};
        };
        QCOMPARE(state(), (QList<bool>{true, false, true, false}));
        form.comboBoxSubject->setCurrentIndex(2); // Question
        QCOMPARE(state(), (QList<bool>{true, true, true, false}));
        // Unticked by hand so that the next subject has something to keep: Feedback must leave
        // this box empty and only unlock the other one.
        form.checkBoxIncludeLogs->setChecked(false);
        form.comboBoxSubject->setCurrentIndex(3); // Feedback keeps the states
        QCOMPARE(state(), (QList<bool>{false, true, true, true}));
        // With both boxes empty now, the next check shows that this subject ticks them again while
        // leaving them free to change.
        form.checkBoxIncludeSysInfo->setChecked(false);
        form.comboBoxSubject->setCurrentIndex(1); // Offer improvements
        QCOMPARE(state(), (QList<bool>{true, true, true, true}));
        form.comboBoxSubject->setCurrentIndex(0); // Bug report forces both
        QCOMPARE(state(), (QList<bool>{true, false, true, false}));
    }

    void reportReachesTheEndpoint()
    {
        // File names are appended to this path without a separator, so it has to end with one.
        const QString folder = logFilePath(QString());
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("korbo2_log.txt"), "12:00:00.000 Main-001        : Starting\n");
        writeFile(folder + QStringLiteral("crash_1.dmp"), "signal 11\n");
        // The length is given because the array starts with a zero byte; without it the text would
        // end there and the file would be empty.
        writeFile(folder + QStringLiteral("other.bin"), QByteArray("\x00\x01\x02", 3));

        HttpSink sink;
        SettingsStore::instance()->setValue(QLatin1String(BugReportForm::endpointKey), QString::fromLatin1(sink.url()));
        BugReportForm form;
        form.plainTextEdit->setPlainText(QStringLiteral("The output froze."));
        // The spaces around the name are deliberate: they must stay in the field and arrive at the
        // endpoint untrimmed, although a name of nothing but spaces does not enable the button.
        form.lineEditName->setText(QStringLiteral(" Ann "));
        form.lineEditEmail->setText(QStringLiteral("ann@example.org"));
        // Question leaves the logs ticked, so the request carries the archive as well.
        form.comboBoxSubject->setCurrentIndex(2);
        form.pushButtonSend->click();
        QVERIFY(!form.pushButtonClose->isEnabled());
        // The label stays empty until the upload has ended, so its first text marks the end. The
        // macro keeps the event loop running while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(!form.labelResult->text().isEmpty(), 20000);
        QCOMPARE(form.labelResult->text(), QStringLiteral("Your message has been\nsuccessfully sent. Thank you."));
        QVERIFY(form.plainTextEdit->toPlainText().isEmpty());
        QCOMPARE(form.lineEditName->text(), QStringLiteral(" Ann "));
        // Only the message is cleared after a success. That alone disables the button again, so
        // the same report cannot be sent twice by a second press.
        QVERIFY(!form.pushButtonSend->isEnabled());
        QVERIFY(form.pushButtonClose->isEnabled());
        QVERIFY(!QFile::exists(folder + QStringLiteral("crash_1.dmp")));
        QVERIFY(QFile::exists(folder + QStringLiteral("korbo2_log.txt")));

        QCOMPARE(sink.requests.size(), 1);
        const auto parts = partsOf(sink.requests.first());
        // QMap returns its keys sorted by byte value, capitals before small letters, so "logs"
        // comes last here whatever the order in the request.
        QCOMPARE(parts.keys(), (QList<QByteArray>{"Subject", "User_Email", "User_Message", "User_Name",
                                                  "User_SysInfo", "logs"}));
        QCOMPARE(parts.value("User_Name").second, QByteArray(" Ann "));
        QCOMPARE(parts.value("User_Message").second, QByteArray("The output froze."));
        QCOMPARE(parts.value("Subject").second, QByteArray("Question"));
        const QByteArray sysInfo = parts.value("User_SysInfo").second;
        QVERIFY2(sysInfo.startsWith("Product: KORBO 2 Vuze (64 bits) version 2.3.0.2790 \nOS: "), sysInfo.constData());
        QVERIFY(sysInfo.contains("\nGL version: "));
        QVERIFY(sysInfo.contains("CPU: "));
        QVERIFY(sysInfo.contains("\nVideo sub-system:\n"));

        const auto logs = parts.value("logs");
        QVERIFY(logs.first.contains("filename=\"log.z.report\""));
        QVERIFY(logs.first.contains("Content-Type: application/octet-stream"));
        QBuffer archive;
        // The part holds the archive as Base64 text. The buffer is opened before the reader is
        // made and declared ahead of it, because the reader works on that device for as long as it
        // lives.
        archive.setData(QByteArray::fromBase64(logs.second));
        archive.open(QIODevice::ReadOnly);
        QZipReader zip(&archive);
        QCOMPARE(zip.status(), QZipReader::NoError);
        QStringList names;
        for (const QZipReader::FileInfo &entry : zip.fileInfoList())
            names << entry.filePath;
        // Sorted so that the order of the entries in the archive does not matter. The names must
        // be bare, without the path of the log folder.
        names.sort();
        QCOMPARE(names, (QStringList{"crash_1.dmp", "korbo2_log.txt", "other.bin"}));
        QCOMPARE(zip.fileData(QStringLiteral("other.bin")), QByteArray("\x00\x01\x02", 3));
    }

    void failureKeepsTheMessage()
    {
        const QString folder = logFilePath(QString());
        writeFile(folder + QStringLiteral("crash_2.dmp"), "signal 6\n");
        HttpSink sink(503);
        SettingsStore::instance()->setValue(QLatin1String(BugReportForm::endpointKey), QString::fromLatin1(sink.url()));
        BugReportForm form;
        // The subject comes before the boxes: under Feedback both can be unticked, whereas Bug
        // report keeps them ticked and locked.
        form.comboBoxSubject->setCurrentIndex(3);
        form.checkBoxIncludeSysInfo->setChecked(false);
        form.checkBoxIncludeLogs->setChecked(false);
        form.plainTextEdit->setPlainText(QStringLiteral("Hello"));
        form.lineEditName->setText(QStringLiteral("Ann"));
        form.lineEditEmail->setText(QStringLiteral("a@b"));
        form.pushButtonSend->click();
        QTRY_VERIFY_WITH_TIMEOUT(!form.labelResult->text().isEmpty(), 20000);
        QCOMPARE(form.labelResult->text(), QStringLiteral("Your message send failed.\nTry again later."));
        QCOMPARE(form.plainTextEdit->toPlainText(), QStringLiteral("Hello"));
        // The message is still there, so the button is enabled again and the operator can retry
        // without typing.
        QVERIFY(form.pushButtonSend->isEnabled());
        QVERIFY(QFile::exists(folder + QStringLiteral("crash_2.dmp")));
        const auto parts = partsOf(sink.requests.first());
        QVERIFY(!parts.contains("logs"));
        // Without the hardware report the product lines are still there.
        const QByteArray sysInfo = parts.value("User_SysInfo").second;
        QVERIFY(sysInfo.startsWith("Product: "));
        QVERIFY(!sysInfo.contains("CPU: "));
    }

    // A server that takes the report and never answers: once the deadline
    // has passed the form says the send failed, keeps the message and the
    // crash reports, and lets the operator send again or close.
    void noAnswerFailsAtTheDeadline()
    {
        const QString folder = logFilePath(QString());
        writeFile(folder + QStringLiteral("crash_3.dmp"), "signal 11\n");
        HttpSink sink;
        sink.setSilent(true);
        SettingsStore::instance()->setValue(QLatin1String(BugReportForm::endpointKey), QString::fromLatin1(sink.url()));
        BugReportForm form;
        // 1.5 seconds is far below the 30 seconds allowed for the result further down, so it is
        // the form's deadline that ends the wait and not the test's own limit.
        form.setUploadDeadlineMs(1500);
        // A new form starts as Bug report with both boxes ticked, and Feedback keeps the ticks.
        // The logs are therefore part of this upload, unlike in failureKeepsTheMessage, and the
        // crash report must still survive.
        form.comboBoxSubject->setCurrentIndex(3);
        form.checkBoxIncludeSysInfo->setChecked(false);
        form.plainTextEdit->setPlainText(QStringLiteral("Still there?"));
        form.lineEditName->setText(QStringLiteral("Ann"));
        form.lineEditEmail->setText(QStringLiteral("a@b"));
        form.pushButtonSend->click();
        QVERIFY(!form.pushButtonSend->isEnabled());
        QVERIFY(!form.pushButtonClose->isEnabled());
        // Waiting for the request first proves that the failure comes from a missing answer and
        // not from a connection that was never made.
        QTRY_COMPARE_WITH_TIMEOUT(sink.requests.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.labelResult->text().isEmpty(), 30000);
        QCOMPARE(form.labelResult->text(), QStringLiteral("Your message send failed.\nTry again later."));
        QCOMPARE(form.uploader()->uploadState(), HttpUploader::SentFailed);
        QCOMPARE(form.plainTextEdit->toPlainText(), QStringLiteral("Still there?"));
        QVERIFY(form.pushButtonSend->isEnabled());
        QVERIFY(form.pushButtonClose->isEnabled());
        QVERIFY(QFile::exists(folder + QStringLiteral("crash_3.dmp")));
        // Removed by hand, since the failed upload keeps it and the next slot uses the same log
        // folder.
        QFile::remove(folder + QStringLiteral("crash_3.dmp"));
    }

    void nothingSentWithoutAnEndpoint()
    {
        HttpSink sink;
        // The settings outlive each slot, so the address left by the previous one has to go first.
        SettingsStore::instance()->remove(QLatin1String(BugReportForm::endpointKey));
        BugReportForm form;
        form.plainTextEdit->setPlainText(QStringLiteral("Hello"));
        form.lineEditName->setText(QStringLiteral("Ann"));
        form.lineEditEmail->setText(QStringLiteral("a@b"));
        form.pushButtonSend->click();
        // Checked without waiting: the refusal happens within click(), and no uploader is created
        // for it.
        QVERIFY(form.labelResult->text().contains(QStringLiteral("not configured")));
        QVERIFY(!form.uploader());
        // Not an address of the web: refused the same way.
        SettingsStore::instance()->setValue(QLatin1String(BugReportForm::endpointKey), QStringLiteral("file:///etc/passwd"));
        // Without clearing, the check after the next click would pass on the text of the first
        // refusal.
        form.labelResult->clear();
        form.pushButtonSend->click();
        QVERIFY(form.labelResult->text().contains(QStringLiteral("not configured")));
        // Once the endpoint is the sink, the next send is the first request
        // it sees.
        SettingsStore::instance()->setValue(QLatin1String(BugReportForm::endpointKey), QString::fromLatin1(sink.url()));
        // The wait below looks for any text, so the old refusal has to go. The form is still the
        // same one, which means that it reads the endpoint at each send and not once when it is
        // made.
        form.labelResult->clear();
        form.pushButtonSend->click();
        QTRY_COMPARE_WITH_TIMEOUT(sink.requests.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.labelResult->text().isEmpty(), 20000);
        // Counted again after the result: the two refused sends were dropped, not queued until an
        // endpoint was known.
        QCOMPARE(sink.requests.size(), 1);
        SettingsStore::instance()->remove(QLatin1String(BugReportForm::endpointKey));
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
KORBO_TEST_GUI_MAIN(TstBugReportForm)
#include "tst_bugreportform.moc"
