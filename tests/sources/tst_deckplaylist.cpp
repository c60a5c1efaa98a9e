/*
 * Tests how a deck turns a text playlist into children, first the parser alone and then the deck
 * reading real files. The parser tests pass bytes to DeckPlaylist::parse and compare flattened
 * entries. The deck tests write a list and some media files to a temporary folder, set the
 * playlist path and look at the children, their reference counts and the current index. Later
 * reads depend on the file's modification time, so tests that change a list also move that time
 * forward. Most use light clips from the fixture; one test plays generated media through real
 * sources.
 */
#include "app/WorkContext.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncNetwork.h"
#include "sources/DeckPlaylist.h"
#include "sources/DeckSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/PlayableClip.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace {

using Entries = QList<QStringList>; // type, parameter, path

// Turns entries into plain string lists, which QCOMPARE can compare and a data table can hold. The
// default section is that of the first deck.
Entries entriesOf(const QByteArray &bytes, const QString &section = QStringLiteral("DECK0"))
{
    Entries out;
    for (const DeckPlaylist::Entry &e : DeckPlaylist::parse(bytes, section))
        out.append({e.type, e.parameter, e.path});
    return out;
}

} // namespace

class TestDeckPlaylist : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void parseLines_data();
    void parseLines();
    void byteOrderMarks();
    void tooLargeIsRefused();
    void claimOrderKeepsExistingChild();
    void otherSectionOnlyReleasesEverything();
    void imageDurationsAndMissingFiles();
    void relativeAndAbsolutePaths();
    void rereadOnlyWhenChanged();
    void slaveFollowsNoFile();
    void restoredPathIsReadOnceSourcesLoaded();
    void renamedCurrentChildGoesOnceItStops_data();
    void renamedCurrentChildGoesOnceItStops();
    void removingTheRenamedCurrentChildReleasesItOnce();

private:
    QString write(const QString &name, const QByteArray &text);
    // The content is no real media. The file only has to exist, because a listed file that is
    // missing is skipped.
    QString touch(const QString &name) { return write(name, "media"); }
    PlayableClip *clipFor(const QString &path, const QString &id);

    // Lives as long as the test object, so files from earlier tests are still there. A test that
    // needs a missing file must use a name that no other test creates, as "gone.mp4" and
    // "none.txt" are.
    QTemporaryDir m_dir;
    std::unique_ptr<SourcesFactory> m_factory;
};

// Runs before every test and every data row, so sources and decks are never shared between them.
void TestDeckPlaylist::init()
{
    m_factory = std::make_unique<SourcesFactory>();
    registerClipKinds(*m_factory);
}

// Runs after a failed test too. Without the uninstall, the link set up by slaveFollowsNoFile would
// stay in the shared SyncNetwork and make later decks behave as slaves.
void TestDeckPlaylist::cleanup()
{
    m_factory.reset();
    SyncNetwork::instance()->uninstall();
}

QString TestDeckPlaylist::write(const QString &name, const QByteArray &text)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    // Returns an empty path if the file can't be opened. Folders are not created here, so a name
    // such as "sub/b.mp4" needs its folder made first.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(text);
    return path;
}

PlayableClip *TestDeckPlaylist::clipFor(const QString &path, const QString &id)
{
    // The cast is unchecked and holds only because init has registered the clip kinds with this
    // factory.
    return static_cast<PlayableClip *>(m_factory->createSource(4, path, id));
}

void TestDeckPlaylist::parseLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Entries>("expected");
    // One input covers line ends with a carriage return, empty lines, both comment signs, blanks
    // around a line and a missing type, which becomes V.
    QTest::newRow("no header: the whole file")
        << QByteArray("a.mp4\r\n\n; note\n# note\n  I|b.png  \nA|c.wav\n")
        << Entries{{"V", "", "a.mp4"}, {"I", "", "b.png"}, {"A", "", "c.wav"}};
    // The header matches in spite of its case and the blank before the bracket, and the type i
    // comes out as I.
    QTest::newRow("first header [Deck0 ] up to the next header")
        << QByteArray("; list\n[Deck0 ]\nx.mp4\ni|2500|y.png\n[DECK1]\nz.mp4\n")
        << Entries{{"V", "", "x.mp4"}, {"I", "2500", "y.png"}};
    // Lines ahead of any header are taken as the list, and the first header closes it. The deck's
    // own section further down is then not read, so second.mp4 is absent.
    QTest::newRow("lines before a header end at it")
        << QByteArray("first.mp4\n[DECK0]\nsecond.mp4\n") << Entries{{"V", "", "first.mp4"}};
    // "[[DECK0]]" names the section "[DECK0", not this deck's.
    QTest::newRow("deck section after others")
        << QByteArray("[DECK1]\na.mp4\n[[DECK0]]\nb.mp4\n[DECK0]\nc.mp4\n") << Entries{{"V", "", "c.mp4"}};
    QTest::newRow("only another deck's section") << QByteArray("[DECK1]\na.mp4\nb.mp4\n") << Entries{};
    // With the empty field gone, two remain, and two are read as type and path. That is why a.png
    // is the path and not the parameter.
    QTest::newRow("empty fields dropped") << QByteArray("I||a.png\n") << Entries{{"I", "", "a.png"}};
    // The parser keeps the parameter as text and does not judge it. What a deck makes of "abc" is
    // covered by imageDurationsAndMissingFiles.
    QTest::newRow("not a number") << QByteArray("I|abc|a.png\n") << Entries{{"I", "abc", "a.png"}};
    // "I|" leaves one field, taken as the type, with an empty path. "||" leaves none, so even the
    // type falls back to V.
    QTest::newRow("one field") << QByteArray("I|\n||\n") << Entries{{"I", "", ""}, {"V", "", ""}};
    // Only one to three fields have a meaning. With four, the type is kept, and parameter and path
    // stay empty.
    QTest::newRow("four fields") << QByteArray("a|1|2|3\n") << Entries{{"A", "", ""}};
    QTest::newRow("other type as written") << QByteArray("x|avdevice://cam\n") << Entries{{"X", "", "avdevice://cam"}};
    QTest::newRow("trailing blanks") << QByteArray("x.mp4   \t\n") << Entries{{"V", "", "x.mp4"}};
}

void TestDeckPlaylist::parseLines()
{
    QFETCH(QByteArray, text);
    QFETCH(Entries, expected);
    QCOMPARE(entriesOf(text), expected);
}

void TestDeckPlaylist::byteOrderMarks()
{
    const QString name = QStringLiteral("Ünïcode ✓.mp4");
    // UTF-8 with its mark.
    QCOMPARE(entriesOf(QByteArray("\xEF\xBB\xBF") + name.toUtf8() + "\n"), (Entries{{"V", "", name}}));
    // UTF-16, both byte orders, each unit written out by hand.
    const QString text = QStringLiteral("[DECK0]\nI|500|") + name + QStringLiteral("\n");
    QByteArray le("\xFF\xFE", 2);
    QByteArray be("\xFE\xFF", 2);
    for (const QChar c : text) {
        // Each UTF-16 unit is split into two bytes: the tick U+2713 becomes 13 27 in the
        // little-endian text and 27 13 in the big-endian one. Both must decode to the same entry.
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(entriesOf(le), (Entries{{"I", "500", name}}));
    QCOMPARE(entriesOf(be), (Entries{{"I", "500", name}}));
}

void TestDeckPlaylist::tooLargeIsRefused()
{
    QByteArray text = "a.mp4\n";
    // This makes the text six bytes longer than MaxBytes. The filler is a comment, so a.mp4 would
    // be found if the text were parsed at all; an empty result can only come from the size limit.
    text += QByteArray(int(DeckPlaylist::MaxBytes), '#');
    QVERIFY(entriesOf(text).isEmpty());
    QByteArray many;
    // Too many entries are handled differently from too many bytes: the list is cut at MaxEntries
    // and the first ones are kept.
    for (int i = 0; i < DeckPlaylist::MaxEntries + 10; ++i)
        many += "m.mp4\n";
    QCOMPARE(entriesOf(many).size(), DeckPlaylist::MaxEntries);
}

// The deck already holds A when a list naming A, B and A arrives. The existing child takes the
// last matching line, index 2, and a new source is made for index 0. It stays the current item and
// keeps its position of 4321, which shows that it was moved and not made again.
void TestDeckPlaylist::claimOrderKeepsExistingChild()
{
    const QString a = touch("A.mp4");
    const QString b = touch("B.mp4");
    DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
    PlayableClip *existing = clipFor(a, "existing");
    existing->position = 4321;
    deck->addSource(existing);
    deck->setPlaylistPath(write("list.txt", "A.mp4\nB.mp4\nA.mp4\n"));

    QCOMPARE(deck->itemCount(), 3);
    QCOMPARE(deck->itemSource(2), existing);
    QCOMPARE(existing->position, 4321);
    QVERIFY(deck->itemSource(0) != existing);
    QCOMPARE(deck->itemSource(0)->path(), a);
    QCOMPARE(deck->itemSource(1)->path(), b);
    QCOMPARE(deck->itemSource(0)->sourceType(), 4);
    QCOMPARE(deck->currentItem(), existing);
    QVERIFY(deck->playlistComplete());
    QVERIFY(deck->isPlaylistTimerActive());
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(deck->itemSource(i)->parentDeck(), deck);
        // One reference each, held by the deck. A child claimed again must not gain a second one,
        // and its sub item number must follow its new index.
        QCOMPARE(deck->itemSource(i)->refCount(), 1);
        QCOMPARE(deck->itemSource(i)->syncItem()->subItem(), i);
    }
}

// A list that can be read but has nothing for this deck counts as an empty list, so the children
// go. This differs from a list that can't be read, which leaves them alone. The clip can still be
// queried at count 0.
void TestDeckPlaylist::otherSectionOnlyReleasesEverything()
{
    const QString a = touch("A.mp4");
    DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
    PlayableClip *child = clipFor(a, "child");
    deck->addSource(child);
    QCOMPARE(deck->currentIndex(), 0);
    deck->setPlaylistPath(write("list.txt", "[DECK1]\nA.mp4\n"));
    QCOMPARE(deck->itemCount(), 0);
    QCOMPARE(deck->currentIndex(), -1);
    QCOMPARE(child->parentDeck(), nullptr);
    QCOMPARE(child->refCount(), 0);
}

void TestDeckPlaylist::imageDurationsAndMissingFiles()
{
    touch("a.png");
    touch("b.png");
    touch("c.png");
    DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
    // The parameter is in milliseconds and the duration in seconds, so 2500 gives 2.5, and no
    // parameter gives 10. The last two lines add nothing: gone.mp4 does not exist, and Q is no
    // known type although b.png is there.
    deck->setPlaylistPath(write("list.txt", "I||a.png\nI|2500|b.png\nI|abc|c.png\ngone.mp4\nQ|b.png\n"));
    QCOMPARE(deck->itemCount(), 3);
    QCOMPARE(deck->itemSource(0)->sourceType(), 3);
    QCOMPARE(deck->itemSource(0)->durationParameter()->toDouble(), 10.0);
    QCOMPARE(deck->itemSource(1)->durationParameter()->toDouble(), 2.5);
    QCOMPARE(deck->itemSource(2)->durationParameter()->toDouble(), 0.0); // left as it was
    // A missing file is skipped for this read and does not mark the read incomplete.
    QVERIFY(deck->playlistComplete());
}

void TestDeckPlaylist::relativeAndAbsolutePaths()
{
    QVERIFY(QDir(m_dir.path()).mkpath("sub/media"));
    const QString nested = touch("sub/media/n.mp4");
    const QString beside = touch("sub/b.mp4");
    DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
    // Relative names are beside the playlist; a URL is no local file.
    const QString list = write("sub/list.txt", QByteArray("media/n.mp4\n") + beside.toUtf8()
                                                   + "\nhttp://example.com/x.mp4\nfile:///" + beside.toUtf8() + "\n");
    // Of the four lines, the relative and the absolute path give children. The http and file lines
    // are dropped, even though the second one points to a file that exists.
    deck->setPlaylistPath(list);
    QCOMPARE(deck->itemCount(), 2);
    QCOMPARE(deck->itemSource(0)->path(), nested);
    QCOMPARE(deck->itemSource(1)->path(), beside);
}

// Shows what makes a deck read its list again. The path is set once, and fetchDynamicPlaylist then
// serves as the trigger; the modification time decides whether anything is read.
void TestDeckPlaylist::rereadOnlyWhenChanged()
{
    touch("A.mp4");
    touch("B.mp4");
    DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
    const QString list = write("list.txt", "A.mp4\n");
    deck->setPlaylistPath(list);
    QCOMPARE(deck->itemCount(), 1);
    AreaSource *first = deck->itemSource(0);

    // Unchanged: a trigger reads nothing, even when the deck changed meanwhile.
    deck->removeSource(first);
    deck->fetchDynamicPlaylist();
    QCOMPARE(deck->itemCount(), 0);

    // A new modification time: read again.
    write("list.txt", "A.mp4\nB.mp4\n");
    QFile file(list);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Moved a minute ahead because two writes in quick succession may carry the same time and look
    // unchanged. Qt can set the time only on an open file.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    deck->fetchDynamicPlaylist();
    QCOMPARE(deck->itemCount(), 2);

    // An unreadable playlist keeps the children as they are.
    deck->setPlaylistPath(m_dir.filePath("none.txt"));
    QCOMPARE(deck->itemCount(), 2);
    deck->setPlaylistPath(QString());
    QVERIFY(!deck->isPlaylistTimerActive());
}

// With the network enabled and this side not the master, setPlaylistPath takes nothing: the path
// stays empty, no timer runs and no child appears, although the file and its entry exist.
void TestDeckPlaylist::slaveFollowsNoFile()
{
    touch("A.mp4");
    SyncNetwork::Link link;
    link.enabled = [] { return true; };
    link.isMaster = [] { return false; };
    SyncNetwork::instance()->install(link);
    DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
    deck->setPlaylistPath(write("list.txt", "A.mp4\n"));
    QVERIFY(deck->playlistPath().isEmpty());
    QVERIFY(!deck->isPlaylistTimerActive());
    QCOMPARE(deck->itemCount(), 0);
}

void TestDeckPlaylist::restoredPathIsReadOnceSourcesLoaded()
{
    touch("A.mp4");
    const QString list = write("list.txt", "A.mp4\n");
    QByteArray record;
    {
        DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
        deck->setPlaylistPath(list);
        QDataStream out(&record, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        deck->store(out);
        // The first deck is removed before the second restores, so whatever the new deck ends up
        // with comes from the record and the list.
        delete deck;
    }
    DeckSource *back = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "back"));
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(back->restore(in, AreaSource::FramedVersion));
    QVERIFY(back->playlistPath().isEmpty()); // not yet: the sources load first
    // Lets the event loop run until the path appears. Checking at once would fail, because restore
    // only keeps the path for later.
    QTRY_COMPARE(back->playlistPath(), list);
    QCOMPARE(back->itemCount(), 1);
}

// The current child's file is renamed in the list while it plays: the deck
// keeps playing it, and once it stops (the operator, its end, a network
// STOP) the old child is let go and the first listed item becomes current.
// Real movie and audio sources, which are deleted when let go.
void TestDeckPlaylist::renamedCurrentChildGoesOnceItStops_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("how");
    for (const char *type : {"V", "A"}) {
        for (const char *how : {"operator", "end", "network"})
            QTest::addRow("%s, %s", type, how) << QString::fromLatin1(type) << QString::fromLatin1(how);
    }
}

// Uses its own context and factory instead of m_factory, because real sources are wanted here. Two
// short files are made and the first is played, then renamed on disk and in the list. The stop
// comes in one of three ways, and in each the old source must vanish and the renamed file take
// index 0.
void TestDeckPlaylist::renamedCurrentChildGoesOnceItStops()
{
    QFETCH(QString, type);
    QFETCH(QString, how);
    GlTestContext gl;
    QVERIFY(gl.isValid() && gl.makeCurrent());
    WorkContext context;
    context.setCanvasGLContext(gl.context());
    SourcesFactory factory(&context);
    QTemporaryDir dir; // a folder of its own for each row
    auto writeList = [&dir](const QString &text) {
        QFile f(dir.filePath("list.txt"));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) == text.toUtf8().size();
    };

    const bool video = type == QLatin1String("V");
    const QString suffix = video ? QStringLiteral(".mkv") : QStringLiteral(".mka");
    MediaGenerator::Options clip;
    clip.video = video;
    clip.audio = !video;
    clip.frames = 10; // 0.4 s
    QString error;
    for (const char *name : {"first", "second"})
        QVERIFY2(MediaGenerator::write(dir.filePath(name + suffix), clip, &error), qPrintable(error));

    DeckSource *deck = qobject_cast<DeckSource *>(factory.createSource(9, "DECK", "deck"));
    const QString list = dir.filePath("list.txt");
    QVERIFY(writeList(type + "|first" + suffix + "\n" + type + "|second" + suffix + "\n"));
    deck->setPlaylistPath(list);
    QCOMPARE(deck->itemCount(), 2);
    // The deck owns this source and will delete it during the test. QPointer turns null at that
    // moment, which is what the wait further down looks for.
    QPointer<AreaSource> old = deck->itemSource(0);
    QVERIFY(old);
    QCOMPARE(old->sourceType(), video ? 4 : 15);
    QVERIFY(ProgressWait::waitFor([&] { return old->isLoaded(); }, 10000));
    old->endBehaviorParameter()->setIntValue(1); // "To the next": its end stops it
    deck->start(ActionReason::Operator);
    // The pointer is tested first because the source may be deleted while events run during the
    // wait.
    QVERIFY(ProgressWait::waitFor([&] { return old && old->isPlaying(); }, 10000));

    // The operator renames the file and the list follows.
    QVERIFY(QFile::rename(dir.filePath("first" + suffix), dir.filePath("renamed" + suffix)));
    QVERIFY(writeList(type + "|renamed" + suffix + "\n" + type + "|second" + suffix + "\n"));
    QFile file(list);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // As the list is rewritten within moments of the first read, its time is pushed forward so
    // that the read at the stop sees a change.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();

    if (how == QLatin1String("operator")) {
        deck->stop(ActionReason::Operator);
    } else if (how == QLatin1String("network")) {
        SyncPacket stop;
        stop.command = SyncCommand::Stop;
        // Sub item -1 addresses the deck itself and not one of its children.
        stop.subItem = -1;
        deck->syncDevice()->input(stop);
    }
    // The old child is let go once it has stopped; "end" waits for its end.
    QVERIFY(ProgressWait::waitFor([&] { return !old; }, 10000));
    QCOMPARE(deck->itemCount(), 2);
    QCOMPARE(deck->itemSource(0)->path(), dir.filePath("renamed" + suffix));
    QCOMPARE(deck->itemSource(1)->path(), dir.filePath("second" + suffix));
    // The renamed file counts as a new source, so the deck must settle on index 0 and not simply
    // move on to the second file.
    QCOMPARE(deck->currentIndex(), 0);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(deck->itemSource(i)->parentDeck(), deck);
        QCOMPARE(deck->itemSource(i)->refCount(), 1);
    }
    // Locals are destroyed in reverse order, the folder before the factory. Deleting the deck here
    // lets its sources go while their files still exist.
    delete deck;
}

// Removing the playing current child stops it first; when that stop's
// playlist read has already let the child go, the removal gives back no
// second reference (a slice still holds one).
void TestDeckPlaylist::removingTheRenamedCurrentChildReleasesItOnce()
{
    touch("A.mp4");
    touch("B.mp4");
    touch("C.mp4");
    DeckSource *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", "deck"));
    const QString list = write("list.txt", "A.mp4\nB.mp4\n");
    deck->setPlaylistPath(list);
    QCOMPARE(deck->itemCount(), 2);
    auto *current = static_cast<PlayableClip *>(deck->itemSource(0));
    // The count is now 2: one reference for the deck and one for the test. If the removal gave the
    // deck's reference back twice, it would end at 0 instead of 1.
    current->addRef(); // a slice shows it too
    current->start(ActionReason::Operator);

    write("list.txt", "C.mp4\nB.mp4\n");
    QFile file(list);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    // The removal stops the clip, and that stop makes the deck read the changed list, which no
    // longer names A. C is added and A released before the removal itself gets to its own release.
    deck->removeSource(current);
    QCoreApplication::processEvents();
    // A single entry shows that the clip was stopped once, although both the removal and the list
    // read let it go.
    QCOMPARE(current->stops, QList<int>{ActionReason::Operator});
    QCOMPARE(current->refCount(), 1);
    QCOMPARE(current->parentDeck(), nullptr);
    QCOMPARE(deck->itemCount(), 2);
    QCOMPARE(deck->itemSource(0)->path(), m_dir.filePath("C.mp4"));
    QCOMPARE(deck->currentIndex(), 0);
    // Gives back the reference taken by the test above.
    current->release();
}

KORBO_TEST_GUI_MAIN(TestDeckPlaylist)
#include "tst_deckplaylist.moc"
