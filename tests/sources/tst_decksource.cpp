/*
 * Tests a deck as a player of child sources: which child follows, how one fades into the next, how
 * children join and leave, and how a deck is stored, restored and synchronised. Most tests build a
 * deck with deckOf, set fields such as playing and position on its clips by hand, and call
 * doAnimation for a single step, so no real time passes. The clips note the reason of each start
 * and stop, and those lists show what the deck told them. The record tests build expected bytes or
 * whole records with the helpers at the top and pass them through restoreFrom.
 */
#include "app/WorkContext.h"
#include "model/sync/SyncController.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncNetwork.h"
#include "sources/DeckSource.h"
#include "sources/DeckSyncItem.h"
#include "sources/SourcesFactory.h"
#include "tests/support/PlayableClip.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDataStream>
#include <QPointer>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace {

// Passed to setMode as plain integers and compared with endBehavior as such, so the numbers count,
// not the names. A value outside the list is allowed and has a row of its own in
// nextIndexByMode_data.
enum Mode { Once = 0, ToNext = 1, ToPrevious = 2, Repeat = 3, ToAny = 4, Skip = 5, ToFirst = 6 };

DeckSource *newDeck(SourcesFactory &f, const QString &id = QStringLiteral("deck"))
{
    // The result is null if the factory makes something other than a deck for type 9; callers use
    // it without a check.
    return qobject_cast<DeckSource *>(f.createSource(9, QStringLiteral("DECK"), id));
}

// A deck of clips "c0", "c1", ... in the given end behaviours.
DeckSource *deckOf(SourcesFactory &f, const QList<int> &modes, QList<PlayableClip *> *clips = nullptr)
{
    // Path "/m/c0.mov" and id "c0" together give the key "/m/c0.mov#c0", which the record tests
    // hash to name a child. Change the pattern here and those hashes no longer match.
    DeckSource *deck = newDeck(f);
    for (int i = 0; i < modes.size(); ++i) {
        auto *clip = static_cast<PlayableClip *>(f.createSource(4, QStringLiteral("/m/c%1.mov").arg(i),
                                                                QStringLiteral("c%1").arg(i)));
        clip->setMode(modes.at(i));
        deck->addSource(clip);
        if (clips)
            clips->append(clip);
    }
    return deck;
}

QByteArray be64Double(double v)
{
    quint64 bits;
    // Copies the bit pattern instead of converting the number. 1.0 gives 3F F0 followed by six
    // zero bytes.
    std::memcpy(&bits, &v, 8);
    QByteArray b(8, 0);
    qToBigEndian(bits, b.data());
    return b;
}

// h = h * 31 + byte over the UTF-8 bytes of a source key.
quint32 keyHash(const QString &key)
{
    quint32 h = 0;
    // The cast to quint8 stops bytes above 127 from counting as negative where char is signed. The
    // sum wraps at 32 bits. For "ab" it is 97 * 31 + 98 = 3105.
    for (const char c : key.toUtf8())
        h = h * 31u + quint8(c);
    return h;
}

// The base record of a source at its defaults, as the deck writes it first.
QByteArray baseRecord(SourcesFactory &f)
{
    PlayableClip plain(&f, QStringLiteral("x"), QStringLiteral("x"));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    // The qualified name bypasses any override and writes the AreaSource part alone. It suits a
    // deck only while the deck's own base settings are at their defaults.
    plain.AreaSource::store(out);
    return bytes;
}

// A deck record's own block, written field by field with a stream.
QByteArray deckBlock(bool framed, qint32 current, const QList<quint32> &refs, qint32 channel = 0,
                     const QString &playlist = QString(), qint32 endCase = 3)
{
    // The body is built first because its length has to stand in front of it. A framed block has
    // channel, flag and playlist after the child references; the older form has two integers
    // before the count instead and ends with the references.
    QByteArray body;
    {
        QDataStream b(&body, QIODevice::WriteOnly);
        b.setVersion(QDataStream::Qt_5_9);
        // Makes the two floats take 8 bytes each. restoreRefusesCutRecord counts on those 16 bytes
        // to find the child count.
        b.setFloatingPointPrecision(QDataStream::DoublePrecision);
        b << current << QStringLiteral("Restored") << false << false << false << 1.0f << 1.0f;
        if (!framed)
            b << endCase << qint32(1);
        b << qint32(refs.size());
        for (quint32 r : refs)
            b << r;
        if (framed)
            b << channel << true << playlist;
    }
    return be32(0xBDEAFFFF) + be32(quint32(body.size())) + body;
}

bool restoreFrom(AreaSource *s, const QByteArray &bytes, quint32 version)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    // Each call reads from the first byte with a stream of its own, so the same bytes can be
    // restored again, as recordRoundTrip does.
    return s->restore(in, version);
}

} // namespace

// The factory is the one shared member, and init replaces it for every test and row. Decks and
// clips from an earlier row can therefore not affect deck names or key lookups in the next.
class TestDeckSource : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void nextIndexByMode_data();
    void nextIndexByMode();
    void anyOtherStaysPutUntilTheDeckMoves();
    void hasNextSource();
    void crossfadeAtSampleTimes();
    void childWithoutLengthMovesOnlyWhenItEnds();
    void queueDuringPlayStartsCrossfadeToThatChild();
    void queueFromNetworkWithoutCrossfade();
    void selectOutsideStopsEverything();
    void removeAndPlace();
    void childDeletedLeavesDeck();
    void newDeckName();
    void syncItemFollowsSelection();
    void recordBytes();
    void recordRoundTrip();
    void restoreEdgeCases();
    void restoreRefusesCutRecord();
    void presentCounterPerDeck_data();
    void presentCounterPerDeck();

private:
    std::unique_ptr<SourcesFactory> m_factory;
};

void TestDeckSource::init()
{
    m_factory = std::make_unique<SourcesFactory>();
    registerClipKinds(*m_factory);
}

// The factory goes first, while the network is still as the test left it. The uninstall then
// clears the shared state for the next test.
void TestDeckSource::cleanup()
{
    m_factory.reset();
    SyncNetwork::instance()->uninstall();
}

void TestDeckSource::nextIndexByMode_data()
{
    QTest::addColumn<QList<int>>("modes");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("one item stays") << QList<int>{ToNext} << 0 << 0;
    QTest::newRow("next") << QList<int>{ToNext, ToNext, ToNext} << 1 << 2;
    QTest::newRow("next wraps") << QList<int>{ToNext, ToNext, ToNext} << 2 << 0;
    // Index 1 would be next but is marked Skip, so the search goes on to 2.
    QTest::newRow("skip passed over") << QList<int>{ToNext, Skip, ToNext} << 0 << 2;
    QTest::newRow("skip wraps") << QList<int>{ToNext, Skip, ToNext} << 2 << 0;
    // From 0, one step back in a list of four is index 3.
    QTest::newRow("previous wraps") << QList<int>{ToPrevious, ToNext, ToNext, ToNext} << 0 << 3;
    QTest::newRow("to first") << QList<int>{ToNext, ToNext, ToFirst} << 2 << 0;
    QTest::newRow("once") << QList<int>{ToNext, Once, ToNext} << 1 << 1;
    QTest::newRow("repeat") << QList<int>{ToNext, Repeat} << 1 << 1;
    // Mode 9 means nothing to the deck, and it falls back to the first child. Index 2 would be the
    // answer if it were treated like ToNext.
    QTest::newRow("unknown case") << QList<int>{ToNext, 9, ToNext} << 1 << 0;
    // An index off either end, here -1 and then 2 in a list of two, leads to the first child.
    QTest::newRow("before the list") << QList<int>{ToNext, ToNext} << -1 << 0;
    QTest::newRow("after the list") << QList<int>{ToNext, ToNext} << 2 << 0;
    // Every other item skipped: one lap, and the deck stays.
    QTest::newRow("all others skipped") << QList<int>{ToNext, Skip, Skip} << 0 << 0;
    // The search must stop after one lap, or a list made of nothing but Skip would loop for ever.
    // The answer is then the index it started from.
    QTest::newRow("every item skipped") << QList<int>{Skip, Skip, Skip} << 1 << 1;
    QTest::newRow("two skipped") << QList<int>{Skip, Skip} << 0 << 0;
}

void TestDeckSource::nextIndexByMode()
{
    QFETCH(QList<int>, modes);
    QFETCH(int, from);
    QFETCH(int, expected);
    DeckSource *deck = deckOf(*m_factory, modes);
    QCOMPARE(deck->nextIndex(from), expected);
}

// With ToAny the next child is drawn at random, but the draw must hold until the deck moves.
// Otherwise the child being faded in could differ from the one the deck switches to. Each round
// returns to child 0, asks several times, then checks that the switch lands on the announced
// child.
void TestDeckSource::anyOtherStaysPutUntilTheDeckMoves()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToAny, ToNext, ToNext, ToNext, ToNext}, &clips);
    QSet<int> seen;
    for (int round = 0; round < 40; ++round) {
        deck->selectItem(0, ActionReason::Network);
        const int pick = deck->nextIndex(0);
        QVERIFY(pick >= 0 && pick < 5);
        // Asked again (each frame, each crossfade tick) it gives the same child.
        for (int again = 0; again < 5; ++again)
            QCOMPARE(deck->nextIndex(0), pick);
        QCOMPARE(deck->nextSource(), clips.at(pick));
        seen.insert(pick);
        deck->switchToNext(ActionReason::Internal);
        QCOMPARE(deck->currentIndex(), pick);
    }
    // Forty rounds make it very unlikely that fresh draws would all agree, so a single value means
    // the first pick was never dropped.
    QVERIFY2(seen.size() > 1, "the pick is drawn again once the deck has moved");
}

void TestDeckSource::hasNextSource()
{
    DeckSource *single = deckOf(*m_factory, {ToNext});
    QVERIFY(!single->hasNextSource());
    // A lone child normally has nothing after it. Once the mixer has stopped the deck, the answer
    // turns to true.
    single->stopByMixer();
    QVERIFY(single->hasNextSource());

    DeckSource *two = newDeck(*m_factory, "two");
    for (int i : {0, 1}) {
        auto *c = static_cast<PlayableClip *>(m_factory->createSource(4, QString("/t%1").arg(i), QString("t%1").arg(i)));
        c->setMode(Repeat);
        two->addSource(c);
    }
    // Two children are not enough: Repeat on the current one leads back to itself. Changing only
    // the current child's mode changes the answer.
    QVERIFY(!two->hasNextSource());
    static_cast<PlayableClip *>(two->itemSource(0))->setMode(ToNext);
    QVERIFY(two->hasNextSource());
}

// Follows one fade through four positions. The first clip lasts 10 s with a 2 s fade, so the fade
// starts at 10000 - 2000 = 8000 ms, which is also where the second clip begins on the deck's
// timeline. The second clip has no fade time and so no fade start.
void TestDeckSource::crossfadeAtSampleTimes()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext}, &clips);
    PlayableClip *a = clips[0];
    PlayableClip *b = clips[1];
    a->setLength(10.0, 2.0);
    b->setLength(5.0);
    deck->recalcTimeline(nullptr);
    QCOMPARE(deck->items().at(0).crossfadeStart, qint64(8000));
    QCOMPARE(deck->items().at(1).crossfadeStart, DeckItem::NoCrossfade);
    QCOMPARE(deck->items().at(1).startOffset, qint64(8000));
    QCOMPARE(deck->durationMs(), qint64(13000)); // (10000 - 2000) + 5000

    a->playing = true;
    // One millisecond before the fade: the next child must not be started yet.
    a->position = 7999;
    deck->doAnimation();
    QCOMPARE(deck->crossfadeValue(), 0.0f);
    QVERIFY(b->starts.isEmpty());

    a->position = 9000;
    deck->doAnimation();
    // (9000 - 8000) / 2000 is 0.5. The small constant keeps a running fade above 0.0, the value
    // that means no fade, even at its first moment. The comparison is exact, so the sum is written
    // the way it is calculated.
    QCOMPARE(deck->crossfadeValue(), float(0.5 + 0.00002));
    QCOMPARE(b->starts, QList<int>{ActionReason::Internal});
    QCOMPARE(b->opacity(), float(0.5 + 0.00002));
    QCOMPARE(a->opacity(), float(1.0 - (0.5 + 0.00002)));
    // During the fade the old child stays current although both are running; the index changes
    // only when the fade is complete.
    QCOMPARE(deck->currentIndex(), 0);

    a->position = 10000;
    deck->doAnimation();
    QCOMPARE(deck->currentIndex(), 1);
    QCOMPARE(a->stops, QList<int>{ActionReason::Internal});
    QCOMPARE(a->opacity(), 0.0f);
    QCOMPARE(b->opacity(), 1.0f);
    // The switch also resets the fade, leaving the new child fully opaque and ready for its own.
    QCOMPARE(deck->crossfadeValue(), 0.0f);
}

void TestDeckSource::childWithoutLengthMovesOnlyWhenItEnds()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext}, &clips);
    // The fade time of 2 s has no effect, because without a duration there is no end to count back
    // from. Even at position 3600000, an hour, the deck stays where it is.
    clips[0]->setLength(0.0, 2.0); // no duration, not seekable: a live input
    deck->recalcTimeline(nullptr);
    QCOMPARE(deck->items().at(0).crossfadeStart, DeckItem::NoCrossfade);
    clips[0]->playing = true;
    clips[0]->position = 3600000;
    deck->doAnimation();
    QCOMPARE(deck->crossfadeValue(), 0.0f);
    QCOMPARE(deck->currentIndex(), 0);

    clips[0]->stop(ActionReason::Operator); // the operator's stop is no end
    QCOMPARE(deck->currentIndex(), 0);
    // Set playing again so that the second stop differs from the first in its reason alone.
    // Internal means the clip came to its end, and that is what moves the deck.
    clips[0]->playing = true;
    clips[0]->stop(ActionReason::Internal);
    QCOMPARE(deck->currentIndex(), 1);
    QCOMPARE(clips[1]->starts, QList<int>{ActionReason::Internal});
}

// Queueing overrides the usual order: child 2 is faded in although ToNext on child 0 would pick
// child 1. The fade starts at the present position, 3000, and not at the planned 8000, so with its
// 2 s it ends at 5000.
void TestDeckSource::queueDuringPlayStartsCrossfadeToThatChild()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext, ToPrevious}, &clips);
    clips[0]->setLength(10.0, 2.0);
    clips[0]->playing = true;
    clips[0]->position = 3000;

    deck->queueSource(clips[2], ActionReason::Operator);
    QCOMPARE(deck->forcedNext(), 2);
    QCOMPARE(deck->items().at(0).crossfadeStart, qint64(3000));
    QCOMPARE(clips[2]->starts, QList<int>{ActionReason::Internal});
    QVERIFY(clips[1]->starts.isEmpty());
    // The fade has only begun, so nothing but the small constant is left.
    QCOMPARE(deck->crossfadeValue(), float(0.00002));

    clips[0]->position = 5000;
    deck->doAnimation();
    QCOMPARE(deck->currentIndex(), 2);
    // The forced choice serves for one switch. Afterwards child 2, set to ToPrevious, gives 1
    // again.
    QCOMPARE(deck->forcedNext(), -1);
    QCOMPARE(deck->nextIndex(2), 1); // that child's own end behaviour again
}

// No lengths are set, so there is no fade and the deck switches at once. A network request stops
// the old child with its own reason but does not start the new one, since a start is a separate
// command. The index signal must come just once.
void TestDeckSource::queueFromNetworkWithoutCrossfade()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext}, &clips);
    clips[0]->playing = true;
    QSignalSpy changed(deck, &DeckSource::currentIndexChanged);
    deck->queueSource(clips[1], ActionReason::Network);
    QCOMPARE(deck->currentIndex(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(clips[1]->starts.isEmpty());
    QCOMPARE(clips[0]->stops, QList<int>{ActionReason::Network});

    // The operator's queue starts the child only when the old one played.
    deck->queueSource(clips[0], ActionReason::Operator);
    QCOMPARE(deck->currentIndex(), 0);
    QVERIFY(clips[0]->starts.isEmpty());
}

void TestDeckSource::selectOutsideStopsEverything()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext}, &clips);
    clips[0]->playing = true;
    clips[1]->playing = true;
    // Index 5 is outside a list of two. The call returns null and passes the caller's reason on to
    // the stop of both children.
    QCOMPARE(deck->selectItem(5, ActionReason::Operator), nullptr);
    QCOMPARE(clips[0]->stops, QList<int>{ActionReason::Operator});
    QCOMPARE(clips[1]->stops, QList<int>{ActionReason::Operator});
    QCOMPARE(deck->selectItem(1, ActionReason::Network), clips[1]);
    QCOMPARE(deck->currentIndex(), 1);

    // An empty deck answers nothing and starts nothing.
    DeckSource *empty = newDeck(*m_factory, "empty");
    QSignalSpy changed(empty, &DeckSource::currentIndexChanged);
    empty->start(ActionReason::Operator);
    // The signal comes even though the index stays at -1, so listeners can't take it as proof that
    // a child was selected.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(empty->currentIndex(), -1);
    QVERIFY(!empty->frameSize().isValid());
    QCOMPARE(empty->texture(), 0u);
    QVERIFY(empty->parameters().isEmpty());
    QVERIFY(!empty->isPlaying());
}

void TestDeckSource::removeAndPlace()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext, ToNext}, &clips);
    for (PlayableClip *c : clips)
        QCOMPARE(c->refCount(), 1);
    deck->selectItem(1, ActionReason::Network);

    // The playing current child is stopped and the deck moves on first.
    clips[1]->playing = true;
    // Child 1 is current and playing, so it is stopped with the operator's reason and child 2
    // takes over before the list shrinks. Index 2 then becomes 1, which is why the test compares
    // the current item and not its number.
    deck->removeSource(clips[1]);
    QCOMPARE(clips[1]->stops, QList<int>{ActionReason::Operator});
    QCOMPARE(deck->childSources(), (QList<AreaSource *>{clips[0], clips[2]}));
    QCOMPARE(deck->currentItem(), clips[2]);
    QCOMPARE(clips[1]->parentDeck(), nullptr);
    QCOMPARE(clips[1]->refCount(), 0);
    QCOMPARE(clips[1]->syncItem(), nullptr);
    // Sub item numbers are renewed after a removal. A stale number would send network commands to
    // the wrong child.
    for (int i = 0; i < deck->itemCount(); ++i)
        QCOMPARE(deck->itemSource(i)->syncItem()->subItem(), i);

    // An image replaced inside the deck keeps its place.
    auto *replacement = static_cast<PlayableClip *>(m_factory->createSource(3, "/m/new.png", "new"));
    // Swaps the source at index 0 without touching the current child at index 1.
    deck->replaceChildSource(clips[0], replacement);
    QCOMPARE(deck->childSources(), (QList<AreaSource *>{replacement, clips[2]}));
    QCOMPARE(deck->currentItem(), clips[2]);
    QCOMPARE(replacement->parentDeck(), deck);

    // Removing what is not a child does nothing.
    deck->removeSource(clips[1]);
    QCOMPARE(deck->itemCount(), 2);
}

void TestDeckSource::childDeletedLeavesDeck()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext}, &clips);
    deck->selectItem(1, ActionReason::Network);
    // The clip is deleted behind the deck's back, and the deck has to drop it from the list. The
    // current child was at 1 and is still current, now at 0.
    delete clips[0];
    QCOMPARE(deck->childSources(), QList<AreaSource *>{clips[1]});
    QCOMPARE(deck->currentIndex(), 0);

    // A released deck goes at once and lets its children go.
    QPointer<DeckSource> watch(deck);
    // The count rises to 1 and falls to 0, which destroys the deck. The surviving clip must be
    // left without a parent and without the deck's reference.
    deck->addRef();
    deck->release();
    QVERIFY(watch.isNull());
    QCOMPARE(clips[1]->parentDeck(), nullptr);
    QCOMPARE(clips[1]->refCount(), 0);
}

void TestDeckSource::newDeckName()
{
    QCOMPARE(newDeck(*m_factory, "d1")->caption(), QStringLiteral("Deck 1"));
    newDeck(*m_factory, "d3")->setName("Deck 3");
    newDeck(*m_factory, "dx")->setName("Deck x");
    DeckSource *next = newDeck(*m_factory, "d4");
    // The number is one above the highest in use: 1 and 3 are taken, so 4 follows and the gap at 2
    // stays. "Deck x" has no number and is passed over.
    QCOMPARE(next->name(), QStringLiteral("Deck 4"));
    QCOMPARE(next->syncDevice()->name(), QStringLiteral("Deck[Deck 4]"));
    QCOMPARE(next->typeName(), QStringLiteral("Group of media (Deck)"));
    // Extra blanks are accepted, so 7 counts. Lower-case "deck 9" and the longer word "Decks 12"
    // do not, or the answer would be 10 or 13.
    QCOMPARE(DeckSource::nextDeckName({"Deck  7 ", "deck 9", "Decks 12"}), QStringLiteral("Deck 8"));
}

void TestDeckSource::syncItemFollowsSelection()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext, ToNext}, &clips);
    auto *own = qobject_cast<DeckSyncItem *>(deck->syncItem());
    QVERIFY(own);
    // The deck's own sync item has -1, which sets it apart from the children, numbered from 0.
    QCOMPARE(own->subItem(), -1);

    // A follower deck selects what the packet names, without starting it.
    SyncPacket select;
    select.command = SyncCommand::SelectItem;
    // For SelectItem and Start the value holds the index of the child.
    select.value = 2;
    select.subItem = -1;
    deck->syncDevice()->input(select);
    QCOMPARE(deck->currentIndex(), 2);
    QVERIFY(clips[2]->starts.isEmpty());

    SyncPacket start = select;
    start.command = SyncCommand::Start;
    start.value = 1;
    deck->syncDevice()->input(start);
    QCOMPARE(deck->currentIndex(), 1);
    // Start selects and plays in one step, and the reason is Network, so the clip can tell it from
    // a local start.
    QCOMPARE(clips[1]->starts, QList<int>{ActionReason::Network});

    SyncPacket next = select;
    next.command = SyncCommand::NextFile;
    deck->syncDevice()->input(next);
    QCOMPARE(deck->currentIndex(), 2);

    // A master deck tells its followers what it selects.
    deck->syncDevice()->setEnabled(true);
    deck->syncDevice()->setChannel(1);
    QVERIFY(SyncController::instance()->takeMaster(deck->syncDevice()));
    QSignalSpy out(own, &SyncItemBase::outputPacket);
    deck->selectItem(0, ActionReason::Operator);
    QCOMPARE(out.count(), 1);
    const SyncPacket sent = out.first().first().value<SyncPacket>();
    QCOMPARE(sent.command, qint32(SyncCommand::SelectItem));
    QCOMPARE(sent.value, qint64(0));
    QCOMPARE(sent.subItem, qint16(-1));
}

void TestDeckSource::recordBytes()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext}, &clips);
    deck->setName("D");
    deck->setMuted(true);
    deck->setFader(0.5f);
    deck->selectItem(1, ActionReason::Network);
    deck->syncDevice()->setChannel(2);
    const QByteArray base = baseRecord(*m_factory);

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        deck->store(out);
    }
    // Spells out the deck's block by hand: index, name, three flags with muted in the middle, two
    // doubles with the fader second, child count, hashes, channel, one zero byte and the playlist.
    // The flags need an explicit length because the first zero byte would otherwise end the
    // string. The body comes to 50 bytes.
    const QByteArray body = be32(1) + qstringBytes("D") + QByteArray("\x00\x01\x00", 3) + be64Double(1.0)
        + be64Double(0.5) + be32(2) + be32(keyHash("/m/c0.mov#c0")) + be32(keyHash("/m/c1.mov#c1")) + be32(2)
        + QByteArray(1, 0) + be32(0xFFFFFFFF); // no playlist: a null string
    QCOMPARE(bytes, base + be32(0xBDEAFFFF) + be32(quint32(body.size())) + body);
}

void TestDeckSource::recordRoundTrip()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext, ToNext}, &clips);
    deck->setName("Stage left");
    deck->setMuted(true);
    deck->setFader(0.25f);
    deck->selectItem(2, ActionReason::Network);
    deck->syncDevice()->setChannel(3);
    deck->durationParameter()->setDoubleValue(7.0);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        deck->store(out);
    }
    // The children outlive the deck and stay known to the factory, so the hashes in the record can
    // find these same objects again.
    delete deck; // the clips stay, as ghosts
    for (PlayableClip *c : clips)
        QVERIFY(c->isGhost());

    DeckSource *back = newDeck(*m_factory, "back");
    QVERIFY(restoreFrom(back, bytes, AreaSource::FramedVersion));
    QCOMPARE(back->childSources(), (QList<AreaSource *>{clips[0], clips[1], clips[2]}));
    QCOMPARE(back->currentIndex(), 2);
    QCOMPARE(back->name(), QStringLiteral("Stage left"));
    QVERIFY(back->isMuted());
    QCOMPARE(back->fader(), 0.25f);
    QCOMPARE(back->syncDevice()->channel(), 3);
    QVERIFY(back->syncDevice()->isEnabled());
    QVERIFY(!back->syncDevice()->isMaster());
    QCOMPARE(back->durationParameter()->toDouble(), 7.0);
    for (PlayableClip *c : clips) {
        QCOMPARE(c->parentDeck(), back);
        QCOMPARE(c->refCount(), 1);
        QVERIFY(!c->isGhost());
    }

    // Read again into the same deck (an undo): the same children, one reference each.
    QVERIFY(restoreFrom(back, bytes, AreaSource::FramedVersion));
    QCOMPARE(back->itemCount(), 3);
    for (PlayableClip *c : clips)
        QCOMPARE(c->refCount(), 1);
}

void TestDeckSource::restoreEdgeCases()
{
    const QByteArray base = baseRecord(*m_factory);
    // A child of another deck, named only by its path, comes as a clone.
    QList<PlayableClip *> clips;
    DeckSource *owner = deckOf(*m_factory, {ToNext}, &clips);
    DeckSource *other = newDeck(*m_factory, "other");
    // The first hash is of the path without "#c0" and still finds the clip. As it belongs to
    // another deck, a clone joins this one. 12345 matches no source and is passed over, which
    // leaves one child.
    QVERIFY(restoreFrom(other, base + deckBlock(true, 0, {keyHash("/m/c0.mov"), 12345}, 3), AreaSource::FramedVersion));
    QCOMPARE(other->itemCount(), 1);
    AreaSource *clone = other->itemSource(0);
    QVERIFY(clone != clips[0]);
    QCOMPARE(clone->path(), QStringLiteral("/m/c0.mov"));
    QCOMPARE(clips[0]->parentDeck(), owner);
    // Channel 3 with the network off: an enabled device on channel 3.
    QCOMPARE(other->syncDevice()->channel(), 3);
    QVERIFY(other->syncDevice()->isEnabled());

    // A stored index beyond the list leaves no current child.
    DeckSource *beyond = newDeck(*m_factory, "beyond");
    // Index 4 with one child gives -1. It is not pulled back to the last valid index.
    QVERIFY(restoreFrom(beyond, base + deckBlock(true, 4, {keyHash("/m/c0.mov#c0")}), AreaSource::FramedVersion));
    QCOMPARE(beyond->itemCount(), 1);
    QCOMPARE(beyond->currentIndex(), -1);
    QCOMPARE(beyond->currentItem(), nullptr);

    // The layout before 2.3.0: no base record, the end case and resume mode inside.
    auto *loose = static_cast<PlayableClip *>(m_factory->createSource(4, "/m/loose.mov", "loose"));
    loose->setMode(Repeat);
    DeckSource *old = newDeck(*m_factory, "old");
    // The version below the framed one tells restore to expect the block at once, without a base
    // record. This block has no channel either, so the device ends on channel 0.
    QVERIFY(restoreFrom(old, deckBlock(false, 0, {keyHash("/m/loose.mov#loose")}), 0x20200));
    QCOMPARE(old->childSources(), QList<AreaSource *>{loose});
    QCOMPARE(old->currentIndex(), 0);
    QCOMPARE(loose->endBehavior(), int(Repeat));
    QCOMPARE(old->name(), QStringLiteral("Restored"));
    QCOMPARE(old->syncDevice()->channel(), 0);
}

void TestDeckSource::restoreRefusesCutRecord()
{
    QList<PlayableClip *> clips;
    DeckSource *deck = deckOf(*m_factory, {ToNext, ToNext}, &clips);
    const QByteArray base = baseRecord(*m_factory);
    // A count of children larger than the block can hold, and a cut block.
    QByteArray huge = deckBlock(true, 0, {});
    // Offset of the child count: 8 bytes of marker and length, 4 for the index, the name, 3 flags
    // and two doubles. With 20 bytes for "Restored" that is 51. A field added before the count in
    // deckBlock has to be added here too.
    const int countAt = 8 + 4 + int(qstringBytes("Restored").size()) + 3 + 16;
    // Overwrites the count in place and leaves the block's length as it was. So many references of
    // 4 bytes each would need 1 GiB, so restore has to compare the count with the bytes at hand
    // before it makes room for them.
    qToBigEndian(quint32(0x10000000), reinterpret_cast<uchar *>(huge.data()) + countAt);
    QVERIFY(!restoreFrom(deck, base + huge, AreaSource::FramedVersion));
    const QByteArray whole = deckBlock(true, 0, {keyHash("/m/c0.mov#c0")});
    // The length in front still promises the whole body, but three bytes are missing.
    QVERIFY(!restoreFrom(deck, base + whole.left(whole.size() - 3), AreaSource::FramedVersion));
    // Nothing of it was applied.
    QCOMPARE(deck->childSources(), (QList<AreaSource *>{clips[0], clips[1]}));
    QCOMPARE(deck->name(), QStringLiteral("Deck 1"));
}

// Mixer position 0 counts for the first deck, 1 for the second, and -1 for neither.
void TestDeckSource::presentCounterPerDeck_data()
{
    QTest::addColumn<int>("mixerPosition");
    QTest::addColumn<int>("deck1");
    QTest::addColumn<int>("deck2");
    QTest::newRow("no mixer position") << -1 << 0 << 0;
    QTest::newRow("first") << 0 << 1 << 0;
    QTest::newRow("second") << 1 << 0 << 1;
}

void TestDeckSource::presentCounterPerDeck()
{
    QFETCH(int, mixerPosition);
    QFETCH(int, deck1);
    QFETCH(int, deck2);
    // Needs a work context, because the counters live there; m_factory has none. The clip kinds
    // must be registered again for this second factory.
    WorkContext context;
    SourcesFactory factory(&context);
    registerClipKinds(factory);
    for (auto which : {WorkContext::Deck1Present, WorkContext::Deck2Present}) {
        context.counter(which).setEnabled(true);
        context.counter(which).resetStatistics();
    }
    DeckSource *deck = newDeck(factory);
    deck->setMixerPosition(mixerPosition);
    auto *clip = static_cast<PlayableClip *>(factory.createSource(4, "/m/a.mov", "a"));
    // 25 frames per second make the expected period 1000 / 25 = 40 ms, checked at the end.
    clip->frameRate = 25.0;
    deck->addSource(clip);
    clip->setRingTextures(11, 12, 13);
    // A render without a new frame must leave the counters alone. Only the second one, after
    // publishFrame, adds a sample, which makes the expected number 1 and not 2.
    clip->beginMasterRender(); // nothing new yet
    clip->publishFrame(40);
    clip->beginMasterRender();
    QCOMPARE(int(context.counter(WorkContext::Deck1Present).samples().size()), deck1);
    QCOMPARE(int(context.counter(WorkContext::Deck2Present).samples().size()), deck2);
    // Left out for the row without a mixer position, where no counter belongs to the deck.
    // Otherwise the ternary picks the one that was used.
    if (deck1 + deck2)
        QCOMPARE(context.counter(deck1 ? WorkContext::Deck1Present : WorkContext::Deck2Present).expectedPeriodMs(),
                 40.0);
    QCOMPARE(clip->currentTexture(), 11u); // the frame written first was taken
}

KORBO_TEST_GUI_MAIN(TestDeckSource)
#include "tst_decksource.moc"
