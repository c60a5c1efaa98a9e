/*
 * Covers how a media path that no longer exists is turned into one that does. The tests start with
 * plain text replacement by pairs and the stored byte form of those pairs, go on to
 * resolveMissingMediaPath() with a hand-made context, and end with the same work driven by a
 * Project. A network slave relies on pairs and placeholders and reports what it still waits for,
 * while other machines ask through a dialog hook and remember the folder found. The hook and the
 * recorded folders are shared by the whole process, so init() resets them before each test.
 */
#include "app/WorkContext.h"
#include "model/AreaSource.h"
#include "model/MissingMedia.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectMedia.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// The smallest source that can be built: it inherits the base constructors and gives fixed
// answers, so the path and the previous references checked below are handled by AreaSource itself.
class FileSource : public AreaSource
{
public:
    using AreaSource::AreaSource;
    QString caption() const override { return QStringLiteral("File"); }
    QString typeName() const override { return QStringLiteral("File kind"); }
    qint64 positionMs() const override { return 0; }
    bool isPlaying() const override { return false; }
};

// Creates the parent folders first, because QFile::open() does not. A failed QVERIFY here marks
// the test as failed but returns only from this helper, so the calling test carries on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("media");
}

} // namespace

class TestMissingMedia : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void replacement_data();
    void replacement();
    void replacePairsBytes();
    void slaveRewritesByPairs();
    void slaveGivesUpAndNotesWaiting();
    void movedFolderAskedOnceThenFound();
    void cancelledDialogLeavesPath();
    void projectWithMovedMedia();
    void slaveProjectUsesItsReplacePairs();

private:
    QTemporaryDir m_dir;
};

// Qt Test runs this before every test function and every data row. Dropping the hook matters
// because the tests install lambdas that capture their local variables by reference, and those are
// gone once the test returns.
void TestMissingMedia::init()
{
    clearRecordedMediaFolders();
    setLostMediaDialogHook(nullptr);
}

void TestMissingMedia::replacement_data()
{
    QTest::addColumn<QString>("path");       // relative to the temp dir
    QTest::addColumn<QStringList>("pairs");  // from, to, from, to ...
    QTest::addColumn<QStringList>("files");  // files that exist
    QTest::addColumn<QString>("expected");   // relative, "_CANCEL_" or empty

    QTest::newRow("node placeholder")
        << "show/@node@/intro.mov" << QStringList{"@node@", "Stage2"}
        << QStringList{"show/Stage2/intro.mov"} << "show/Stage2/intro.mov";
    // The first pair gives dirtwo/clip.mov, which does not exist, so the search moves on to the
    // second pair and its dirthree/clip.mov.
    QTest::newRow("first pair that finds a file wins")
        << "dirone/clip.mov" << QStringList{"dirone/", "dirtwo/", "dirone/", "dirthree/"}
        << QStringList{"dirthree/clip.mov"} << "dirthree/clip.mov";
    QTest::newRow("one pair at a time")
        << "@node@/@ip4@/x.mov" << QStringList{"@node@", "n1", "@ip4@", "10.0.0.5"}
        << QStringList{"n1/10.0.0.5/x.mov"} << "";
    // The pair is dropped although its result would exist, because the test for "from" inside the
    // path respects case.
    QTest::newRow("contains is case-sensitive")
        << "OLDSTUFF/x.mov" << QStringList{"oldstuff", "newstuff"} << QStringList{"newstuff/x.mov"} << "";
    // Once a pair has passed that case-sensitive test, each occurrence is replaced whatever its
    // case: both "oldstuff" and the start of "OLDSTUFFER" become "newstuff".
    QTest::newRow("replace ignores case")
        << "oldstuff/OLDSTUFFER/x.mov" << QStringList{"oldstuff", "newstuff"}
        << QStringList{"newstuff/newstuffER/x.mov"} << "newstuff/newstuffER/x.mov";
    // Replacing the whole path leaves exactly the cancel mark, which ends the search at once. The
    // second pair would have found found.mov but is not tried.
    QTest::newRow("cancel mark")
        << "lostfile.mov" << QStringList{"@@WHOLE@@", "_CANCEL_", "lostfile", "found"}
        << QStringList{"found.mov"} << "_CANCEL_";
    // The skipped pair does not stop the list; the next one still turns xfile.mov into zfile.mov.
    QTest::newRow("empty from is skipped")
        << "xfile.mov" << QStringList{"", "y", "xfile", "zfile"} << QStringList{"zfile.mov"} << "zfile.mov";
    QTest::newRow("nothing found") << "xfile.mov" << QStringList{"xfile", "qfile"} << QStringList{} << "";
}

void TestMissingMedia::replacement()
{
    QFETCH(QString, path);
    QFETCH(QStringList, pairs);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    for (const QString &f : files)
        touch(root + f);
    MediaPathPairs list;
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        // "@@WHOLE@@" stands for the whole missing path.
        const QString from = pairs.at(i) == QLatin1String("@@WHOLE@@") ? root + path : pairs.at(i);
        list.append({from, pairs.at(i + 1)});
    }
    const QString result = resolveMissingMediaByReplacement(root + path, list);
    // The cancel mark comes back bare, so it is compared without the root. An empty expectation
    // stands for "not found" and must not become the bare root folder.
    if (expected == MediaCancelMark)
        QCOMPARE(result, expected);
    else
        QCOMPARE(result, expected.isEmpty() ? QString() : root + expected);
}

void TestMissingMedia::replacePairsBytes()
{
    const MediaPathPairs pairs{{"D:/show", "/srv/show"}, {"@node@", "_CANCEL_"}};
    // The layout is a big-endian 32-bit number of pairs, then "from" and "to" of each pair in list
    // order. The cancel mark is stored as ordinary text.
    const QByteArray expected = be32(2) + qstringBytes("D:/show") + qstringBytes("/srv/show")
                                + qstringBytes("@node@") + qstringBytes("_CANCEL_");
    QCOMPARE(writeMediaReplacePairs(pairs), expected);
    QCOMPARE(readMediaReplacePairs(expected), pairs);

    QVERIFY(readMediaReplacePairs(QByteArray()).isEmpty());
    // Reading is all or nothing: the missing 3 bytes damage only the last string, yet the intact
    // first pair is not returned either.
    QVERIFY(readMediaReplacePairs(expected.left(expected.size() - 3)).isEmpty()); // cut short
    QVERIFY(readMediaReplacePairs(be32(0x7FFFFFFF) + qstringBytes("a")).isEmpty()); // count too large

    const MediaPathPairs placeholders = mediaPlaceholderPairs("Stage2", "192.168.1.12");
    QCOMPARE(placeholders, (MediaPathPairs{{"@node@", "Stage2"}, {"@ip4@", "192.168.1.12"}, {"@ipNode@", ".12"}}));
}

void TestMissingMedia::slaveRewritesByPairs()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + "/show/Stage2/intro.mov");
    touch(root + "/local/.12/loop.mov");

    MissingMediaContext context;
    context.networkSlave = true;
    context.nodeName = "Stage2";
    context.ip4 = "192.168.1.12";
    context.replacePairsData = writeMediaReplacePairs({{root + "/master", root + "/local"}});
    int asked = 0;
    // Returning false means the dialog was cancelled. The counter would show any attempt to ask.
    setLostMediaDialogHook([&](const QString &) { ++asked; return false; });

    QString path = root + "/show/@node@/intro.mov";
    // No stored pair matches this path; "@node@" is filled in from context.nodeName.
    QVERIFY(resolveMissingMediaPath(path, nullptr, context));
    QCOMPARE(path, root + "/show/Stage2/intro.mov");

    // A stored pair and a placeholder are tried one at a time, each on the original path.
    path = root + "/master/@ipNode@/loop.mov";
    // The stored pair gives local/@ipNode@/loop.mov and the placeholder gives master/.12/loop.mov.
    // Only local/.12/loop.mov exists, so the call fails, and it leaves the caller's path as it
    // was.
    QVERIFY(!resolveMissingMediaPath(path, nullptr, context));
    QCOMPARE(path, root + "/master/@ipNode@/loop.mov");

    // An existing file is confirmed at once.
    path = root + "/show/Stage2/intro.mov";
    QVERIFY(resolveMissingMediaPath(path, nullptr, context));
    QCOMPARE(asked, 0); // a slave never asks
}

void TestMissingMedia::slaveGivesUpAndNotesWaiting()
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/gone.mov";

    MissingMediaContext context;
    context.networkSlave = true;
    context.nodeName = "n";
    QList<QPair<AreaSource *, QString>> waiting;
    context.noteWaiting = [&](AreaSource *s, const QString &p) { waiting.append({s, p}); };

    FileSource source(nullptr, missing, "id1");
    // "From" is the whole path, so the replacement yields exactly the cancel mark.
    context.replacePairsData = writeMediaReplacePairs({{missing, MediaCancelMark}});
    QString path = missing;
    QVERIFY(!resolveMissingMediaPath(path, &source, context));
    QVERIFY(waiting.isEmpty()); // "_CANCEL_": given up, not waiting

    context.replacePairsData.clear();
    // Without pairs nothing says to give up, so the slave still fails but now reports the source
    // and the path it waits for. The path variable can be used again because the failed call above
    // did not change it.
    QVERIFY(!resolveMissingMediaPath(path, &source, context));
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.first().first, &source);
    QCOMPARE(waiting.first().second, missing);
}

void TestMissingMedia::movedFolderAskedOnceThenFound()
{
    QTemporaryDir dir;
    const QString oldFolder = dir.path() + "/old/media";
    const QString newFolder = dir.path() + "/moved/media";
    touch(newFolder + "/a.mov");
    touch(newFolder + "/b.png");

    QStringList asked;
    // The hook returns only true or false. The new location reaches the resolver through the
    // recorded pair of old and new folder, which also serves later files of that folder.
    setLostMediaDialogHook([&](const QString &missing) {
        asked << missing;
        // The user browses to the new folder; the dialog finds the file there.
        recordMediaFolder(QDir::toNativeSeparators(QFileInfo(missing).absolutePath()), newFolder);
        return true;
    });

    FileSource source(nullptr, oldFolder + "/a.mov", "id");
    // Both references must be taken before resolving, since that changes the source's path.
    // Afterwards the source is expected to keep them as its previous references, which still lead
    // back to the old file.
    const quint32 oldKeyReference = AreaSource::utf8Hash31(source.key());
    const quint32 oldPathReference = qHash(source.path(), 0);
    MissingMediaContext context; // network off
    QString path = oldFolder + "/a.mov";
    QVERIFY(resolveMissingMediaPath(path, &source, context));
    QCOMPARE(path, newFolder + "/a.mov");
    QCOMPARE(source.path(), newFolder + "/a.mov");
    QCOMPARE(source.previousReference(), oldKeyReference);
    QCOMPARE(source.previousPathReference(), oldPathReference);
    QCOMPARE(asked.size(), 1);

    // The next file of the same folder is found without asking.
    path = oldFolder + "/b.png";
    // A null source is allowed; then only the path variable is updated.
    QVERIFY(resolveMissingMediaPath(path, nullptr, context));
    QCOMPARE(path, newFolder + "/b.png");
    QCOMPARE(asked.size(), 1);
    QCOMPARE(findMediaInRecordedFolders(oldFolder + "/b.png"), newFolder + "/b.png");
}

void TestMissingMedia::cancelledDialogLeavesPath()
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/nowhere/x.mov";
    MissingMediaContext context;
    QString path = missing;
    // init() removed the hook, so a missing file outside a network simply fails.
    QVERIFY(!resolveMissingMediaPath(path, nullptr, context)); // nobody to ask
    int asked = 0;
    setLostMediaDialogHook([&](const QString &) { ++asked; return false; });
    FileSource source(nullptr, missing, "id");
    // A cancelled dialog leaves both the caller's path and the source's own path as they were.
    QVERIFY(!resolveMissingMediaPath(path, &source, context));
    QCOMPARE(asked, 1);
    QCOMPARE(path, missing);
    QCOMPARE(source.path(), missing);
}

void TestMissingMedia::projectWithMovedMedia()
{
    // Declared first, so it outlives the work context and the project.
    TempXdg xdg;
    registerProcessorPrototypes();
    WorkContext context;
    Project project(&context);
    project.newDefault();

    // The show's media lived in one folder; the folder was moved since.
    QTemporaryDir dir;
    const QString oldFolder = dir.path() + "/show/media";
    const QString newFolder = dir.path() + "/moved/media";
    touch(oldFolder + "/intro.mov");
    touch(oldFolder + "/logo.png");
    // QDir::rename() does not create the target's parent folder, so "moved" has to exist
    // beforehand.
    QVERIFY(QDir().mkpath(dir.path() + "/moved"));
    QVERIFY(QDir().rename(oldFolder, newFolder));

    FileSource intro(nullptr, oldFolder + "/intro.mov", "intro");
    FileSource logo(nullptr, oldFolder + "/logo.png", "logo");
    int asked = 0;
    // Both folders are recorded in native form, while the resolved paths are expected with forward
    // slashes.
    setLostMediaDialogHook([&](const QString &missing) {
        ++asked;
        recordMediaFolder(QDir::toNativeSeparators(QFileInfo(missing).absolutePath()),
                          QDir::toNativeSeparators(newFolder));
        return true;
    });

    QString path = intro.path();
    QVERIFY(ProjectMedia::resolveMissingMedia(&project, path, &intro));
    QCOMPARE(path, newFolder + "/intro.mov");
    QCOMPARE(intro.path(), path);
    path = logo.path();
    // The folder recorded for intro.mov answers for logo.png too, so the counter stays at 1.
    QVERIFY(ProjectMedia::resolveMissingMedia(&project, path, &logo));
    QCOMPARE(logo.path(), newFolder + "/logo.png");
    QCOMPARE(asked, 1);
}

void TestMissingMedia::slaveProjectUsesItsReplacePairs()
{
    TempXdg xdg;
    registerProcessorPrototypes();
    WorkContext context;
    Project project(&context);
    project.newDefault();
    project.setNetworkName("Stage2");
    project.setNetworkEnabled(true); // not the master: a slave

    QTemporaryDir dir;
    touch(dir.path() + "/local/Stage2/intro.mov");
    // The project keeps its pairs as the byte form made by writeMediaReplacePairs(), under this
    // property name.
    project.properties().setData("MEDIASREPLACE",
                                 writeMediaReplacePairs({{"D:/show", dir.path() + "/local"},
                                                         {"D:/gone/skip.mov", MediaCancelMark}}));
    QList<QString> waiting;
    // This hook is shared as well and captures a local list by reference. init() does not reset
    // it, so the test clears it at its end.
    ProjectMedia::hooks().noteWaiting = [&](AreaSource *, const QString &p) { waiting << p; };
    int asked = 0;
    setLostMediaDialogHook([&](const QString &) { ++asked; return false; });

    QString path = "D:/show/@node@/intro.mov";
    // The pair gives local/@node@/intro.mov and the placeholder gives D:/show/Stage2/intro.mov;
    // neither exists. The next path needs only the placeholder, whose value is the project's
    // network name, and is found.
    QVERIFY(!ProjectMedia::resolveMissingMedia(&project, path, nullptr)); // one pair at a time
    path = dir.path() + "/local/@node@/intro.mov";
    QVERIFY(ProjectMedia::resolveMissingMedia(&project, path, nullptr));
    QCOMPARE(path, dir.path() + "/local/Stage2/intro.mov");

    FileSource skipped(nullptr, "D:/gone/skip.mov", "s");
    path = skipped.path();
    QVERIFY(!ProjectMedia::resolveMissingMedia(&project, path, &skipped));
    QVERIFY(waiting.isEmpty()); // given up by "_CANCEL_", not waiting
    FileSource other(nullptr, "D:/gone/other.mov", "o");
    path = other.path();
    // "D:/gone/other.mov" contains neither stored "from" text, so no cancel mark applies and the
    // file is reported as waiting.
    QVERIFY(!ProjectMedia::resolveMissingMedia(&project, path, &other));
    QCOMPARE(waiting, QList<QString>{"D:/gone/other.mov"});
    QCOMPARE(asked, 0);

    project.setNetworkMaster(true); // the master asks its user
    // The path still holds the missing other.mov. The same project now goes to the hook, which
    // cancels, so the call fails after asking once.
    QVERIFY(!ProjectMedia::resolveMissingMedia(&project, path, nullptr));
    QCOMPARE(asked, 1);
    ProjectMedia::hooks().noteWaiting = nullptr;
    project.setNetworkEnabled(false);
}

KORBO_TEST_GUI_MAIN(TestMissingMedia)
#include "tst_missingmedia.moc"
