#include "model/AutosaveFiles.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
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

    const QString timed = folder + "/2026-03-04-05-06-07.kbo.autosave"; // the folder ends in "/": "//"
    QCOMPARE(AutosaveFiles::fileNameFor(show, true, stamp), timed);
    QVERIFY(QDir(folder).exists());
    QCOMPARE(AutosaveFiles::fileNameFor(dir.path() + "/missing.kbo", false, stamp), timed);
    QCOMPARE(AutosaveFiles::fileNameFor(QString(), false, stamp), timed);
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
    QCOMPARE(names, (QStringList{"2026-01-01-01-01-01.kbo.autosave", "2026-01-02-01-01-01.kbo.autosave"}));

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

KORBO_TEST_GUILESS_MAIN(TestAutosaveFiles)
#include "tst_autosavefiles.moc"
