/*
 * Exercises a video mixer that fades from a live deck to a next deck, with real decks and the
 * factory around it and a clip stand that logs its starts and stops. Each test sets the crossfader
 * or feeds the live deck a position, then checks what the mixer does to the decks, its own values
 * and the shared animator. Some effects come at once inside the setter, while the swap of the
 * decks is queued, so those checks run the event loop first. The last tests cover lost decks and
 * the stored record.
 */
#include "model/Animator.h"
#include "model/Parameter.h"
#include "model/ParameterAnimate.h"
#include "sources/DeckSource.h"
#include "sources/MixerSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/PlayableClip.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDataStream>

#include <memory>

// Qt Test runs the private slots as tests, in the order declared, with init() and cleanup() around
// each one and around each data row. The helpers sit outside the slots section so that they are
// not run as tests.
class TestMixerSource : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rampTiming();
    void autoStartOncePerFade();
    void autoStopAndSwap();
    void autoCrossfadeStart_data();
    void autoCrossfadeStart();
    void emptyAndOneSided();
    void deckGoneIsDropped();
    void recordRoundTrip();

private:
    DeckSource *deckWithClip(const QString &id, PlayableClip **clip = nullptr);
    MixerSource *newMixer(const QString &id = QStringLiteral("mix"));

    std::unique_ptr<SourcesFactory> m_factory;
};

void TestMixerSource::init()
{
    m_factory = std::make_unique<SourcesFactory>();
    // Needed before any clip is made: deckWithClip() casts what kind 4 creates to PlayableClip
    // without a check.
    registerClipKinds(*m_factory);
}

void TestMixerSource::cleanup()
{
    m_factory.reset();
}

// The id also names the clip: "live" gives the file "/m/live.mov" and the clip id "live-clip". The
// clip pointer is handed back only when the caller asks for it.
DeckSource *TestMixerSource::deckWithClip(const QString &id, PlayableClip **clip)
{
    auto *deck = qobject_cast<DeckSource *>(m_factory->createSource(9, "DECK", id));
    auto *c = static_cast<PlayableClip *>(m_factory->createSource(4, "/m/" + id + ".mov", id + "-clip"));
    deck->addSource(c);
    if (clip)
        *clip = c;
    return deck;
}

MixerSource *TestMixerSource::newMixer(const QString &id)
{
    return qobject_cast<MixerSource *>(m_factory->createSource(14, QString(), id));
}

void TestMixerSource::rampTiming()
{
    MixerSource *mixer = newMixer();
    mixer->crossfader()->setDoubleValue(0.3);
    mixer->crossfadeTime()->setDoubleValue(2.0);
    mixer->toNext();
    ParameterAnimate *ramp = Animator::instance()->animationOf(mixer->crossfader());
    QVERIFY(ramp);
    // The time set is for the whole way from 0 to 1, and the ramp gets only the share still ahead:
    // (1.0 - 0.3) x 2.0 s = 1.4 s. The tolerance allows for rounding of the doubles.
    QVERIFY(qAbs(ramp->seconds() - 1.4) < 1e-9);
    QCOMPARE(ramp->target().toDouble(), 1.0);
    // A second request while the ramp runs changes nothing.
    mixer->toNext();
    // The same pointer shows that the ramp was not replaced, and the count of 1 that no second one
    // runs beside it. The count covers the whole animator, so a ramp left by another test would
    // upset it.
    QCOMPARE(Animator::instance()->animationOf(mixer->crossfader()), ramp);
    QCOMPARE(Animator::instance()->runningCount(), 1);
    // The ramp drives the crossfader up to 1; the swap follows and it returns to 0.
    QTRY_VERIFY_WITH_TIMEOUT(!Animator::instance()->animationOf(mixer->crossfader()), 20000);
    QTRY_COMPARE(mixer->crossfader()->toDouble(), 0.0);
}

void TestMixerSource::autoStartOncePerFade()
{
    PlayableClip *liveClip = nullptr;
    PlayableClip *nextClip = nullptr;
    DeckSource *live = deckWithClip("live", &liveClip);
    DeckSource *next = deckWithClip("next", &nextClip);
    MixerSource *mixer = newMixer();
    mixer->setDecks(live, next);
    mixer->autoStart()->setBoolValue(true);
    mixer->crossfader()->setDoubleValue(0.1);
    // Comparing the whole list checks both the reason and that there was one start only.
    QCOMPARE(nextClip->starts, QList<int>{ActionReason::Control});
    QVERIFY(mixer->nextStarted());
    // With the clip looking stopped, a mixer that asked only whether the next deck plays would
    // start it again at 0.2. The mark behind nextStarted() has to prevent that.
    nextClip->playing = false;
    mixer->crossfader()->setDoubleValue(0.2);
    QCOMPARE(nextClip->starts.size(), 1);
    QVERIFY(liveClip->starts.isEmpty());
}

void TestMixerSource::autoStopAndSwap()
{
    PlayableClip *liveClip = nullptr;
    DeckSource *live = deckWithClip("live", &liveClip);
    DeckSource *next = deckWithClip("next");
    MixerSource *mixer = newMixer();
    mixer->setDecks(live, next);
    mixer->autoStop()->setBoolValue(true);
    liveClip->playing = true;
    QSignalSpy changed(mixer, &MixerSource::nextChanged);

    mixer->crossfader()->setDoubleValue(1.0);
    // Checked without running the event loop: the stop belongs to the setter call itself, ahead of
    // the queued swap.
    QCOMPARE(liveClip->stops, QList<int>{ActionReason::Control});
    QCOMPARE(mixer->live(), live); // the swap is queued
    QTRY_COMPARE(mixer->live(), next);
    QCOMPARE(mixer->next(), live);
    QCOMPARE(mixer->crossfader()->toDouble(), 0.0);
    // The mark is cleared with the swap, so the deck that is now next can be started by the
    // following fade.
    QVERIFY(!mixer->nextStarted());
    QVERIFY(changed.count() >= 1);

    // The watched decks follow the swap: the old next deck's list change now
    // comes as the live deck's.
    changed.clear();
    emit next->sourcesListChanged();
    // A connection left from before the swap, beside the new one, would make this two.
    QCOMPARE(changed.count(), 1);

    // Without a next deck the crossfader simply returns to 0.
    mixer->setSourceNext(nullptr);
    mixer->crossfader()->setDoubleValue(1.0);
    QTRY_COMPARE(mixer->crossfader()->toDouble(), 0.0);
    QCOMPARE(mixer->live(), next);
}

void TestMixerSource::autoCrossfadeStart_data()
{
    QTest::addColumn<double>("lengthSeconds");
    QTest::addColumn<bool>("seekable");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<bool>("fades");
    QTest::newRow("before") << 30.0 << false << qint64(27999) << false;
    // The fade has to begin its own length before the end: 30000 ms - 2000 ms = 28000 ms, so 27999
    // in the row above is still too early.
    QTest::newRow("at the fade time") << 30.0 << false << qint64(28000) << true;
    // With no length there is no end to count back from; an hour of playing must not pass for
    // being past it.
    QTest::newRow("a camera: no length") << 0.0 << false << qint64(3600000) << false;
}

void TestMixerSource::autoCrossfadeStart()
{
    QFETCH(double, lengthSeconds);
    QFETCH(bool, seekable);
    QFETCH(qint64, positionMs);
    QFETCH(bool, fades);
    PlayableClip *liveClip = nullptr;
    DeckSource *live = deckWithClip("live", &liveClip);
    MixerSource *mixer = newMixer();
    mixer->setDecks(live, deckWithClip("next"));
    mixer->autoCrossfade()->setBoolValue(true);
    mixer->crossfadeTime()->setDoubleValue(2.0);
    liveClip->setLength(lengthSeconds);
    liveClip->seekable = seekable;
    liveClip->playing = true;
    liveClip->position = positionMs;
    // Called by hand, so the length, position and settings above must all be in place first.
    live->doAnimation(); // the live deck's tick reaches the mixer
    ParameterAnimate *ramp = Animator::instance()->animationOf(mixer->crossfader());
    QCOMPARE(ramp != nullptr, fades);
    // The animator outlives the test, so a ramp just begun is taken out before cleanup() drops the
    // factory.
    if (ramp)
        Animator::instance()->removeAnimate(ramp);
}

void TestMixerSource::emptyAndOneSided()
{
    MixerSource *mixer = newMixer();
    // Without decks the mixer still reports a small usable size instead of an empty one.
    QCOMPARE(mixer->frameSize(), QSize(16, 16));
    QCOMPARE(mixer->texture(), 0u);
    QVERIFY(mixer->isGLReady());
    QCOMPARE(mixer->typeName(), QStringLiteral("Video Mixer"));
    QVERIFY(mixer->caption().startsWith("Mixer "));
    QCOMPARE(mixer->sourceType(), 14);

    PlayableClip *a = nullptr;
    PlayableClip *b = nullptr;
    DeckSource *live = deckWithClip("live", &a);
    DeckSource *next = deckWithClip("next", &b);
    a->setFrameSize(QSize(640, 720));
    b->setFrameSize(QSize(1280, 360));
    mixer->setDecks(nullptr, next);
    QCOMPARE(mixer->frameSize(), QSize(1280, 360));
    mixer->setDecks(live, next);
    // Width and height are each the larger of the two decks: 640x720 and 1280x360 give 1280x720, a
    // size neither deck has.
    QCOMPARE(mixer->frameSize(), QSize(1280, 720));
    QCOMPARE(mixer->liveDeck(), live);
    QCOMPARE(mixer->nextDeck(), next);
    // The order counts as well as the members, and the three automatic switches are not in this
    // list.
    QCOMPARE(mixer->parameters(),
             (QList<Parameter *>{mixer->crossfader(), mixer->linkToVolume(), mixer->level(), mixer->crossfadeTime()}));
    QCOMPARE(mixer->level()->oscName(), QStringLiteral("level"));
}

void TestMixerSource::deckGoneIsDropped()
{
    DeckSource *live = deckWithClip("live");
    DeckSource *next = deckWithClip("next");
    MixerSource *mixer = newMixer();
    mixer->setDecks(live, next);
    // This pair takes the count up and back to nothing, which is the last release only because the
    // mixer holds no counted reference to its decks.
    next->addRef();
    next->release(); // a deck goes at its last release
    QCOMPARE(mixer->next(), nullptr);
    live->addRef();
    live->release();
    QCOMPARE(mixer->live(), nullptr);
    QCOMPARE(mixer->frameSize(), QSize(16, 16));
}

void TestMixerSource::recordRoundTrip()
{
    DeckSource *live = deckWithClip("live");
    DeckSource *next = deckWithClip("next");
    MixerSource *mixer = newMixer();
    mixer->setDecks(live, next);
    // Values and parameters are matched by index, so both lists must keep one order. A record that
    // kept 0.7 in single precision would come back as about 0.69999999 and fail the comparison.
    const QList<QVariant> values{0.7, 0.25, 3.5, false, 0.6, true, true, true};
    const QList<Parameter *> order{mixer->level(),           mixer->crossfader(), mixer->crossfadeTime(),
                                   mixer->linkToVolume(),    mixer->opacityParameter(), mixer->autoStop(),
                                   mixer->autoStart(),       mixer->autoCrossfade()};
    for (int i = 0; i < order.size(); ++i)
        order[i]->setValueQuiet(values[i]);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Writer and reader must set the same stream version, since it decides how Qt encodes the
        // values.
        out.setVersion(QDataStream::Qt_5_9);
        mixer->store(out);
    }
    MixerSource *back = newMixer("back");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(back->restore(in, AreaSource::FramedVersion));
    QCOMPARE(back->name(), mixer->name());
    // The record carries the decks by id, and restoring finds the same two objects again rather
    // than making copies.
    QCOMPARE(back->live(), live);
    QCOMPARE(back->next(), next);
    const QList<Parameter *> backOrder{back->level(),        back->crossfader(), back->crossfadeTime(),
                                       back->linkToVolume(), back->opacityParameter(), back->autoStop(),
                                       back->autoStart(),    back->autoCrossfade()};
    for (int i = 0; i < backOrder.size(); ++i)
        QCOMPARE(backOrder[i]->value(), values[i]);

    // An id that names no deck leaves that side empty.
    QByteArray cut = bytes;
    MixerSource *lone = newMixer("lone");
    // The bytes still hold this deck's id, but the factory can no longer find a deck for it.
    delete next;
    QDataStream again(cut);
    again.setVersion(QDataStream::Qt_5_9);
    QVERIFY(lone->restore(again, AreaSource::FramedVersion));
    QCOMPARE(lone->live(), live);
    QCOMPARE(lone->next(), nullptr);
}

KORBO_TEST_GUI_MAIN(TestMixerSource)
#include "tst_mixersource.moc"
