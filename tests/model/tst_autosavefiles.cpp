#include "model/AutosaveFiles.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAutosaveFiles : public QObject
{
    Q_OBJECT
private slots:
    void names();
    void writesWholeProjectFile();
    void backupsAndRestoreHook();
    void instancesStartedTogetherKeepTheirOwnCopies();
    void otherInstance(); // run by the test above in a second process
};

void TestAutosaveFiles::names()
{
    TempXdg xdg;
    const QString folder = AutosaveFiles::folder();
    QVERIFY(folder.startsWith(xdg.dataHome()));
    QVERIFY(folder.endsWith(QLatin1String("/autosave/")));
    QVERIFY(!QDir(folder).exists());

    QTemporaryDir dir;
    const QString show = dir.path() + "/show.kbo";
    QFile f(show);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    const QDateTime stamp(QDate(2026, 3, 4), QTime(5, 6, 7));
    QCOMPARE(AutosaveFiles::fileNameFor(show, false, stamp), dir.path() + "/.show.kbo.autosave");
    QVERIFY(!QDir(folder).exists()); // not needed, not made

    // The folder ends in "/", so the name holds "//"; the time stamp leads
    // the file name and ".kbo.autosave" ends it.
    const QString timed = folder + "/2026-03-04-05-06-07";
    const QStringList untitled{AutosaveFiles::fileNameFor(show, true, stamp),
                               AutosaveFiles::fileNameFor(dir.path() + "/missing.kbo", false, stamp),
                               AutosaveFiles::fileNameFor(QString(), false, stamp)};
    QVERIFY(QDir(folder).exists());
    for (const QString &name : untitled) {
        QVERIFY2(name.startsWith(timed) && name.endsWith(QLatin1String(".kbo.autosave")), qPrintable(name));
        QCOMPARE(QFileInfo(name).absolutePath(), QFileInfo(folder).absolutePath());
    }
    // Names handed out within one second by one process are distinct too
    // (each is a project's own copy).
    QCOMPARE(QSet<QString>(untitled.begin(), untitled.end()).size(), untitled.size());
}

void TestAutosaveFiles::writesWholeProjectFile()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/.show.kbo.autosave";
    const QByteArray body("\x00\x00\x00\x1c body bytes", 16);
    QVERIFY(AutosaveFiles::write(path, body, 131840));
    const QByteArray tag = be32(10) + QByteArray("\0S\0K\0R\0B\0002", 10);
    QCOMPARE(readAll(path), tag + be32(131840) + body);

    // Rewritten whole, never appended to.
    QVERIFY(AutosaveFiles::write(path, "x", 131840));
    QCOMPARE(readAll(path), tag + be32(131840) + "x");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    QVERIFY(!AutosaveFiles::write(dir.path() + "/no/such/folder/x.autosave", body, 131840));
    QVERIFY(!AutosaveFiles::write(QString(), body, 131840));
}

void TestAutosaveFiles::backupsAndRestoreHook()
{
    TempXdg xdg;
    QVERIFY(AutosaveFiles::backups().isEmpty());
    const QString a = AutosaveFiles::fileNameFor(QString(), true, QDateTime(QDate(2026, 1, 1), QTime(1, 1, 1)));
    const QString b = AutosaveFiles::fileNameFor(QString(), true, QDateTime(QDate(2026, 1, 2), QTime(1, 1, 1)));
    QVERIFY(AutosaveFiles::write(a, "a", 131840));
    QVERIFY(AutosaveFiles::write(b, "b", 131840));
    QFile leftover(AutosaveFiles::folder() + "x.kbo.autosave.Ab12Cd"); // an interrupted save
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    QDir().mkpath(AutosaveFiles::folder() + "sub.autosave");

    QStringList names;
    for (const QFileInfo &info : AutosaveFiles::backups())
        names << info.fileName();
    names.sort();
    QCOMPARE(names.size(), 2);
    QVERIFY(names.at(0).startsWith(QLatin1String("2026-01-01-01-01-01")));
    QVERIFY(names.at(1).startsWith(QLatin1String("2026-01-02-01-01-01")));
    // A copy named by the time stamp alone (as older versions named them) is
    // still offered.
    QFile plain(AutosaveFiles::folder() + "2025-12-31-23-59-59.kbo.autosave");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QCOMPARE(AutosaveFiles::backups().size(), 3);
    QVERIFY(plain.remove());

    QCOMPARE(AutosaveFiles::askRestore(AutosaveFiles::backups()), QString()); // nobody to ask
    int shown = 0;
    AutosaveFiles::setRestoreDialogHook([&](const QFileInfoList &list) {
        ++shown;
        return list.size() == 2 ? b : QString();
    });
    QCOMPARE(AutosaveFiles::askRestore(AutosaveFiles::backups()), b);
    QCOMPARE(shown, 1);
    AutosaveFiles::setRestoreDialogHook(nullptr);
}

namespace {
const char OtherInstanceVariable[] = "KORBO_TEST_OTHER_AUTOSAVE_INSTANCE";
const QDateTime SameSecond(QDate(2026, 5, 6), QTime(7, 8, 9));
} // namespace

void TestAutosaveFiles::instancesStartedTogetherKeepTheirOwnCopies()
{
    TempXdg xdg;
    // Another instance of the program, started in the same second, writes its
    // untitled project's copy and goes on running (its copy stays).
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(OtherInstanceVariable, "1");
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), {"otherInstance"});
    QVERIFY(ProgressWait::waitForEnd(other));
    QCOMPARE(other.exitCode(), 0);
    const QByteArray output = other.readAllStandardOutput();
    const QStringList written = QString::fromUtf8(output).split('\n');
    const int at = written.indexOf(QRegularExpression("^copy: .*"));
    QVERIFY2(at >= 0, output.constData());
    const QString othersCopy = written.at(at).mid(6);
    QCOMPARE(readAll(othersCopy).right(5), QByteArray("other"));

    // This instance's copy in the same second is its own ...
    const QString mine = AutosaveFiles::fileNameFor(QString(), true, SameSecond);
    QVERIFY(mine != othersCopy);
    QVERIFY(AutosaveFiles::write(mine, "mine", 131840));
    QCOMPARE(readAll(othersCopy).right(5), QByteArray("other"));
    QCOMPARE(AutosaveFiles::backups().size(), 2);

    // ... and its clean end removes only its own copy: the other instance's
    // copy is still there to be offered after that instance crashes.
    QVERIFY(QFile::remove(mine));
    const QFileInfoList left = AutosaveFiles::backups();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().absoluteFilePath(), QFileInfo(othersCopy).absoluteFilePath());
    QCOMPARE(readAll(othersCopy).right(5), QByteArray("other"));
}

void TestAutosaveFiles::otherInstance()
{
    // Only the second instance writes; in the test's own run there is
    // nothing to do (the test that starts the second instance checks it).
    if (qEnvironmentVariableIsEmpty(OtherInstanceVariable))
        return;
    const QString copy = AutosaveFiles::fileNameFor(QString(), true, SameSecond);
    QVERIFY(AutosaveFiles::write(copy, "other", 131840));
    printf("copy: %s\n", qPrintable(copy));
    fflush(stdout);
}

KORBO_TEST_GUILESS_MAIN(TestAutosaveFiles)
#include "tst_autosavefiles.moc"
