/*
 * Plays a generated sound file through the audio source and checks loading, delayed starts, the
 * play range, stopping and network sync. Loading, seeking and starting finish some time after the
 * call, so the tests wait for a state or a signal with a time limit instead of checking at once. A
 * spy on the player can only be attached after load() has created that player. Where nothing is
 * expected to happen, a test waits a fixed time and then checks that the spy stayed empty. The
 * context, factory and file are shared by all tests, while each test makes its own audio source.
 */
#include "app/WorkContext.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncItemBase.h"
#include "platform/media/MediaPlayer.h"
#include "sources/AudioFFmpegSyncItem.h"
#include "sources/AudioSourceFFmpeg.h"
#include "sources/MovieParameter.h"
#include "sources/SourcesFactory.h"
#include "tests/support/OneItemDeck.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QTemporaryDir>

namespace {

} // namespace

// Positions are compared with a tolerance of 24 ms because a seek lands on a sound block: 1024
// samples at 44100 Hz last about 23.2 ms.
class TestAudioSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startBeforeLoadIsCarriedOutAfterLoad();
    void startPositionSeeksOnlyAboveZero_data();
    void startPositionSeeksOnlyAboveZero();
    void playRangeIsClampedToTheMedium();
    void stopKeepsThePositionOutsideADeck();
    void syncStartsAStoppedAudioAnywhere();

private:
    AudioSourceFFmpeg *create();
    AudioSourceFFmpeg *loaded();

    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
    // Deletes the directory and the generated file when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_file;
};

void TestAudioSource::initTestCase()
{
    m_context = new WorkContext;
    m_factory = new SourcesFactory(m_context);
    m_file = m_dir.filePath(QStringLiteral("tone.mka"));
    MediaGenerator::Options sound;
    sound.video = false; // 4 s of stereo 44100 Hz PCM
    QString error;
    QVERIFY2(MediaGenerator::write(m_file, sound, &error), qPrintable(error));
}

void TestAudioSource::cleanupTestCase()
{
    delete m_factory;
    delete m_context;
}

// The caller owns the result. The cast gives null if the factory returns nothing or a source of
// another class, so callers check it first.
AudioSourceFFmpeg *TestAudioSource::create()
{
    return qobject_cast<AudioSourceFFmpeg *>(m_factory->createSource(15, m_file, QString()));
}

// Returns null if the source cannot be created or is not loaded within 15 seconds.
AudioSourceFFmpeg *TestAudioSource::loaded()
{
    AudioSourceFFmpeg *audio = create();
    if (!audio)
        return nullptr;
    audio->load();
    if (!ProgressWait::waitFor([audio] { return audio->isLoaded(); }, 15000))
        return nullptr;
    return audio;
}

void TestAudioSource::startBeforeLoadIsCarriedOutAfterLoad()
{
    std::unique_ptr<AudioSourceFFmpeg> audio(create());
    QVERIFY(audio);
    QCOMPARE(audio->sourceType(), 15);
    QCOMPARE(audio->typeName(), QStringLiteral("Audio file"));
    QCOMPARE(audio->caption(), QStringLiteral("tone.mka"));
    QVERIFY(!audio->player());

    // Never loaded: the start loads the file and waits for it.
    audio->start(ActionReason::Control);
    QVERIFY(audio->player());
    // Checked straight after start(), before any waiting: the player exists, but the file is not
    // loaded yet, so the start must be remembered rather than dropped.
    QVERIFY(audio->hasPendingStart());
    QVERIFY(!audio->isLoaded());
    QVERIFY(ProgressWait::waitFor([&] { return audio->isLoaded(); }, 15000));
    QVERIFY(!audio->hasPendingStart());
    // The reason given to start() has to survive the wait for loading.
    QCOMPARE(audio->startReason(), ActionReason::Control);
    QVERIFY(ProgressWait::waitFor([&] { return audio->isPlaying(); }, 10000));
    QVERIFY(audio->playbackClock());

    // No picture of its own; the sound is described in the second line.
    QCOMPARE(audio->frameSize(), QSize(1, 1));
    QCOMPARE(audio->frameRate(), 0.0f);
    QVERIFY(!audio->hasVideo());
    QVERIFY(audio->hasAudio());
    // value() gives an empty string for a missing line, so a shorter text fails the comparison
    // instead of stopping the program.
    const QStringList lines = audio->durationText().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(1), QStringLiteral("2ch 44100 - PCM signed 16-bit little-endian"));
    QCOMPARE(lines.value(2), m_file);

    audio->stop(ActionReason::Operator);
    QVERIFY(ProgressWait::waitFor([&] { return !audio->isPlaying(); }, 5000));
    audio->unload();
    QVERIFY(!audio->player());
    QVERIFY(!audio->playbackClock());
}

void TestAudioSource::startPositionSeeksOnlyAboveZero_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<bool>("seeks");
    QTest::newRow("0 ms") << qint64(0) << false;
    QTest::newRow("1 ms") << qint64(1) << true;
    QTest::newRow("1500 ms") << qint64(1500) << true;
}

// The start position is set before load(), because the seek to it belongs to loading. A start of 0
// needs no seek, while 1 ms already does.
void TestAudioSource::startPositionSeeksOnlyAboveZero()
{
    QFETCH(qint64, start);
    QFETCH(bool, seeks);
    std::unique_ptr<AudioSourceFFmpeg> audio(create());
    QVERIFY(audio);
    audio->movieParameter()->setStartPosition(start);
    audio->load();
    QVERIFY(audio->player());
    // Attached between load() and the wait, so a seek made as soon as the file is ready is still
    // counted.
    ThreadSignalSpy seeksDone(audio->player(), &MediaPlayer::seekFinished);
    QVERIFY(ProgressWait::waitFor([&] { return audio->isLoaded(); }, 15000));
    // The stop position of -1 became the file's length.
    QVERIFY(qAbs(audio->movieParameter()->stopPosition() - 4000) < 100);
    QCOMPARE(audio->player()->startPosition(), start);
    if (seeks) {
        QVERIFY(ProgressWait::waitFor([&] { return !seeksDone.isEmpty(); }, 10000));
        // The seek lands on the sound block (1024 samples) that holds it.
        QVERIFY(qAbs(seeksDone.first().first().toLongLong() - start) < 24);
    } else {
        // There is no signal to wait for when no seek is expected, so half a second is allowed for
        // a wrong one to show up.
        QTest::qWait(500);
        QVERIFY(seeksDone.isEmpty());
    }
}

void TestAudioSource::playRangeIsClampedToTheMedium()
{
    std::unique_ptr<AudioSourceFFmpeg> audio(loaded());
    QVERIFY(audio);
    MediaPlayer *player = audio->player();
    const qint64 length = player->duration();
    // Makes sure that 700 and 2000 below lie inside the file and are not clamped themselves.
    QVERIFY(length > 3000);
    audio->setStartPosition(-250);
    QCOMPARE(player->startPosition(), qint64(0));
    audio->setStopPosition(length + 60000);
    QCOMPARE(player->stopPosition(), length);
    // A start beyond the end is pulled back to the end, not to 0 or to the earlier start.
    audio->setStartPosition(length + 5);
    QCOMPARE(player->startPosition(), length);
    audio->setStartPosition(700);
    audio->setStopPosition(2000);
    QCOMPARE(player->startPosition(), qint64(700));
    QCOMPARE(player->stopPosition(), qint64(2000));
}

// The same stop() is tried twice: alone it leaves the position where it is, inside a deck it seeks
// back to the start.
void TestAudioSource::stopKeepsThePositionOutsideADeck()
{
    std::unique_ptr<AudioSourceFFmpeg> audio(loaded());
    QVERIFY(audio);
    audio->setResumeMode(BaseMovieSource::FromBeginning);
    MediaPlayer *player = audio->player();
    audio->seek(2000);
    // The position may be a little below 2000 because of the block size, hence 1900. The seek has
    // to be over before the spy is attached, or it would be taken for one caused by stop().
    QVERIFY(ProgressWait::waitFor([&] { return !player->isSeeking() && player->position() >= 1900; }, 10000));
    ThreadSignalSpy seeks(player, &MediaPlayer::seekFinished);
    audio->stop(ActionReason::Operator);
    QTest::qWait(300);
    QVERIFY(seeks.isEmpty());
    QVERIFY(player->position() >= 1900);

    // Inside a deck the stop itself rewinds to the start position.
    OneItemDeck deck(audio.get());
    audio->setParentDeck(&deck);
    audio->stop(ActionReason::Operator);
    QVERIFY(ProgressWait::waitFor([&] { return !seeks.isEmpty(); }, 10000));
    QVERIFY(seeks.last().first().toLongLong() < 24);
    // The deck is declared after the audio and so destroyed first; detaching keeps the audio from
    // pointing to a deck that is gone.
    audio->setParentDeck(nullptr);
}

// Sync acts on this audio even though the deck's current item is another source. A timestamp both
// moves and starts it, while a frame step does neither.
void TestAudioSource::syncStartsAStoppedAudioAnywhere()
{
    std::unique_ptr<AudioSourceFFmpeg> audio(loaded());
    QVERIFY(audio);
    QVERIFY(!audio->isPlaying());
    // In a deck whose current item is some other source.
    AudioSourceFFmpeg other(m_factory, m_file, QString());
    OneItemDeck deck(&other);
    audio->setParentDeck(&deck);
    SyncDeviceBase device;
    auto *item = qobject_cast<AudioFFmpegSyncItem *>(audio->recreateSyncItem(&device));
    QVERIFY(item);
    QVERIFY(qAbs(item->lengthMs() - 4000) < 100);
    // Sound has no frames, so the item reports a rate of 0; code that divides by the rate must
    // expect that.
    QCOMPARE(item->frameRate(), 0.0);
    ThreadSignalSpy seeks(audio->player(), &MediaPlayer::seekFinished);

    // A frame step means nothing to sound.
    SyncPacket step;
    step.command = SyncCommand::StepForward;
    step.position = -1;
    item->apply(step);
    QTest::qWait(200);
    QVERIFY(seeks.isEmpty());
    QVERIFY(!audio->isPlaying());

    // Stopped and 600 ms off the master: moved there and started.
    SyncPacket stamp;
    stamp.command = SyncCommand::Timestamp;
    stamp.position = 600;
    item->apply(stamp);
    QVERIFY(ProgressWait::waitFor([&] { return !seeks.isEmpty(); }, 10000));
    // Blocks are about 23.2 ms long, so the one holding 600 ms starts near 580 ms, which is within
    // the tolerance.
    QVERIFY(qAbs(seeks.first().first().toLongLong() - 600) < 24);
    QVERIFY(ProgressWait::waitFor([&] { return audio->isPlaying(); }, 10000));
    // A start caused by a sync packet is recorded as coming from the network, not from the
    // operator.
    QCOMPARE(audio->startReason(), ActionReason::Network);
    audio->setParentDeck(nullptr);
}

KORBO_TEST_GUI_MAIN(TestAudioSource)
#include "tst_audiosource.moc"
