/*
 * Plays small generated clips and checks which pictures come out, when, and with which signals.
 * The clips have 100 pictures at 25 per second, so picture n belongs to n * 40 ms, and its number
 * can be read back from the image itself. A player hands pictures to a FrameLog on its own thread,
 * while its signals are counted in the test's thread; the tests wait on both through the event
 * loop. The log is made before the player and so outlives it, and both observers are attached
 * before loading so that nothing is missed.
 */
#include "platform/media/MediaFrameExtractor.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayRange.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <numeric>

namespace {

// Frames handed over by a player, read back as frame indexes. Filled on the
// player's thread.
class FrameLog
{
public:
    // The handler keeps a pointer to this log, so the log must neither move nor go away before the
    // player does.
    void attach(MediaPlayer &player)
    {
        player.setFrameHandler([this](const VideoFrame &frame) { add(frame); });
    }
    void add(const VideoFrame &frame)
    {
        // The number is worked out before the lock is taken, so the polling test thread is not
        // held up by it. Planar pictures are read from their luma plane; others go through a
        // QImage.
        int index = -1;
        if (frame.format() == VideoFrame::Yuv420p)
            index = MediaGenerator::frameIndexFromLuma(frame.bits(0), frame.bytesPerLine(0), frame.width(), frame.height());
        else
            index = MediaGenerator::frameIndex(frame.toImage());
        QMutexLocker lock(&m_mutex);
        // Both lists grow under one lock, so entry i of one belongs to entry i of the other.
        m_indexes.append(index);
        m_formats.append(frame.format());
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_indexes.size();
    }
    int last() const
    {
        QMutexLocker lock(&m_mutex);
        // -2 stands for an empty log and matches no real picture, as their numbers start at 0.
        return m_indexes.isEmpty() ? -2 : m_indexes.last();
    }
    VideoFrame::PixelFormat lastFormat() const
    {
        QMutexLocker lock(&m_mutex);
        return m_formats.isEmpty() ? VideoFrame::Invalid : m_formats.last();
    }
    // Returns a snapshot; pictures that arrive later do not change it.
    QVector<int> indexes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_indexes;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QVector<int> m_indexes;
    QVector<VideoFrame::PixelFormat> m_formats;
};

// Counts a player's signals in the test's thread.
struct SignalCounts : QObject
{
    // Plain numbers without a lock: they are changed and read in the test's thread. Signals sent
    // from another thread are queued, so a count moves on while a wait runs the event loop.
    int loaded = 0, failed = 0, startReached = 0, stopReached = 0, stopped = 0;
    QString failure;
    // Must be built before load() or play(), or early signals are lost. As a QObject it is the
    // context of the connections, which end when it is destroyed.
    explicit SignalCounts(MediaPlayer &player)
    {
        connect(&player, &MediaPlayer::loaded, this, [this] { ++loaded; });
        connect(&player, &MediaPlayer::loadFailed, this, [this](const QString &why) {
            ++failed;
            failure = why;
        });
        connect(&player, &MediaPlayer::startPositionReached, this, [this] { ++startReached; });
        connect(&player, &MediaPlayer::stopPositionReached, this, [this] { ++stopReached; });
        connect(&player, &MediaPlayer::stopped, this, [this] { ++stopped; });
    }
};

} // namespace

// The clips are written once by initTestCase(), which Qt Test runs before the other tests and
// their data functions. Each test then makes players of its own, so no playing state passes from
// one to the next.
class TestMediaPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void streamInformation_data();
    void streamInformation();
    void seekIsAccurate_data();
    void seekIsAccurate();
    void framesStepExactly();
    void startAndStopPositionsFire();
    void playsOnceThenStops();
    void playOnUnloadedWaitsWhenAutoStartIsOff();
    void emptyPlayRangeDoesNotSpin();
    void timedPlaybackFollowsTheClock();
    void brokenInputsFailCleanly_data();
    void brokenInputsFailCleanly();
    void playlistFilesAreRefused();
    void inputAllowList_data();
    void inputAllowList();
    void captureYieldsFrames();
    void extractsPreviewFrame();
    void decoderThreadCount();
    void playRangePositions();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Loads a file and leaves it paused before its first picture has been handed over. The counts
    // must already be attached to the same player, because the wait relies on them.
    void loadPaused(MediaPlayer &player, const QString &file, SignalCounts &counts);

    QTemporaryDir m_dir;
};

void TestMediaPlayer::initTestCase()
{
    // Set before the first player exists. Files with sound are still expected to report an audio
    // output.
    qputenv("KORBO_AUDIO", "null");
    QVERIFY(m_dir.isValid());
    QString error;
    MediaGenerator::Options both;
    QVERIFY2(MediaGenerator::write(path("clip.mkv"), both, &error), qPrintable(error));
    MediaGenerator::Options videoOnly;
    videoOnly.audio = false;
    QVERIFY2(MediaGenerator::write(path("video.mkv"), videoOnly, &error), qPrintable(error));
    MediaGenerator::Options audioOnly;
    audioOnly.video = false;
    QVERIFY2(MediaGenerator::write(path("audio.mkv"), audioOnly, &error), qPrintable(error));
}

void TestMediaPlayer::loadPaused(MediaPlayer &player, const QString &file, SignalCounts &counts)
{
    QVERIFY(player.setFile(file));
    // Has to come before load(), or playing would begin by itself and pictures would reach the
    // log.
    player.setAutoStart(false);
    player.load();
    // Either signal ends the wait, so a failed load is reported at once with its reason instead of
    // after 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(counts.loaded == 1 || counts.failed == 1, 10000);
    QVERIFY2(counts.loaded == 1, qPrintable(counts.failure));
    QVERIFY(player.isLoaded());
}

void TestMediaPlayer::streamInformation_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("video");
    QTest::addColumn<int>("audioStreams");
    QTest::newRow("video and sound") << "clip.mkv" << true << 1;
    QTest::newRow("video only") << "video.mkv" << true << 0;
    QTest::newRow("sound only") << "audio.mkv" << false << 1;
}

void TestMediaPlayer::streamInformation()
{
    QFETCH(QString, file);
    QFETCH(bool, video);
    QFETCH(int, audioStreams);

    MediaPlayer player;
    SignalCounts counts(player);
    loadPaused(player, path(file), counts);
    QCOMPARE(player.hasVideo(), video);
    QCOMPARE(player.audioStreamCount(), audioStreams);
    QCOMPARE(player.hasAudioOutput(), audioStreams > 0);
    QVERIFY(player.isSeekable());
    // 100 pictures of 40 ms make 4000 ms. The 50 ms of room allow for sound that does not end
    // exactly with the last picture.
    QVERIFY2(qAbs(player.duration() - 4000) <= 50, qPrintable(QString::number(player.duration())));
    // Without a stop position of its own, a file plays to its end.
    QCOMPARE(player.stopPosition(), player.duration());
    const MediaStatistics stats = player.statistics();
    if (video) {
        QCOMPARE(stats.videoCodecName, QStringLiteral("mpeg4"));
        QCOMPARE(stats.videoWidth, 160);
        QCOMPARE(stats.videoHeight, 96);
        QCOMPARE(stats.videoFrameRate, 25.0);
    }
    if (audioStreams) {
        QCOMPARE(stats.audioSampleRate, 44100);
        QCOMPARE(stats.audioChannels, 2);
        QVERIFY(!stats.audioCodecLongName.isEmpty());
    }
}

void TestMediaPlayer::seekIsAccurate_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<int>("frame");
    QTest::addColumn<bool>("rgba");
    QTest::newRow("2000 ms") << qint64(2000) << 50 << false;
    QTest::newRow("2000 ms as RGBA") << qint64(2000) << 50 << true;
    QTest::newRow("between key frames") << qint64(1450) << 36 << false;
    QTest::newRow("start") << qint64(0) << 0 << false;
    QTest::newRow("last frame") << qint64(3960) << 99 << false;
    QTest::newRow("beyond the end") << qint64(9000) << 99 << false;
}

void TestMediaPlayer::seekIsAccurate()
{
    QFETCH(qint64, ms);
    QFETCH(int, frame);
    QFETCH(bool, rgba);

    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    player.setVideoOutput(rgba ? MediaPlayer::OutputRgba : MediaPlayer::OutputYuvOrRgba);
    SignalCounts counts(player);
    loadPaused(player, path("clip.mkv"), counts);
    player.seek(ms);
    // Exactly one picture: those decoded on the way to the target must not be handed over. The
    // flag is awaited as well, since the picture may arrive before the seek is marked as done.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() == 1 && !player.isSeeking(), 10000);
    QCOMPARE(frames.last(), frame);
    QCOMPARE(frames.lastFormat(), rgba ? VideoFrame::Rgba : VideoFrame::Yuv420p);
    // The position is the time of the picture shown, not the time asked for: seeking to 1450 gives
    // 1440, and 9000 gives 3960.
    QCOMPARE(player.position(), qint64(frame) * 40);
    QVERIFY(player.isPaused());
}

void TestMediaPlayer::framesStepExactly()
{
    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    SignalCounts counts(player);
    loadPaused(player, path("clip.mkv"), counts);

    // Shows a single picture and stays paused. The first one after loading is number 0.
    player.playNextFrame();
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 1, 10000);
    QCOMPARE(frames.last(), 0);

    // The calls follow each other without waiting, and each must still yield its own picture, in
    // order; none may be merged or skipped.
    player.seek(2000);
    player.stepForward();
    player.stepForward();
    player.stepForward();
    player.stepBackward();
    player.stepBackward();
    // Back over a key frame (every 12th frame is one).
    player.seek(1000);
    player.stepBackward();
    player.stepBackward();
    // One picture from playNextFrame(), two from the seeks and seven from the steps. The last step
    // goes from 24, a key frame, back to 23, which can be decoded only from an earlier key frame.
    QTRY_COMPARE_WITH_TIMEOUT(frames.count(), 10, 10000);
    QCOMPARE(frames.indexes(), (QVector<int>{0, 50, 51, 52, 53, 52, 51, 25, 24, 23}));
    QCOMPARE(player.position(), qint64(23 * 40));
}

void TestMediaPlayer::startAndStopPositionsFire()
{
    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    // Without timing the pictures come as fast as they are decoded, so several passes take little
    // time.
    player.setTimingEnabled(false);
    // -1 repeats without end, hence the check below that stopped never came.
    player.setRepeat(-1);
    player.setStartPosition(1000);
    player.setStopPosition(1600);
    SignalCounts counts(player);
    QVERIFY(player.setFile(path("clip.mkv")));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(counts.startReached >= 3, 10000);
    player.pause(true);
    // A pass reports its stop before the jump back reports the start, so the stops may be ahead by
    // one when the pause takes hold.
    QVERIFY(counts.stopReached >= counts.startReached);
    // The log is read after the pause has taken effect, so a late picture cannot slip in between
    // the checks.
    QTRY_VERIFY(player.isPaused());
    const QVector<int> seen = frames.indexes();
    QVERIFY(!seen.isEmpty());
    // 1000 / 40 = 25 is the first picture and 1600 / 40 = 40 the last; the picture at the stop
    // position is still shown.
    QCOMPARE(seen.first(), 25);
    for (int index : seen)
        QVERIFY2(index >= 25 && index <= 40, qPrintable(QString::number(index)));
    // Each pass plays the whole range.
    QVERIFY(seen.count(40) >= 3);
    QCOMPARE(counts.stopped, 0);
}

void TestMediaPlayer::playsOnceThenStops()
{
    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    player.setTimingEnabled(false);
    // 0 repeats means a single pass. The end counts as reaching the stop position, but there is no
    // jump back to the start.
    player.setRepeat(0);
    SignalCounts counts(player);
    QVERIFY(player.setFile(path("video.mkv")));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(counts.stopped, 1, 10000);
    QCOMPARE(counts.stopReached, 1);
    QCOMPARE(counts.startReached, 0);
    // Every picture once, in order, from the first one (which the load looks
    // at before playing starts).
    QVector<int> inOrder(100);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    QCOMPARE(frames.indexes(), inOrder);

    // Playing again starts over from the start position.
    player.play();
    // The second run adds another 100 pictures, and entry 100 of the log is its first, number 0
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(counts.stopped, 2, 10000);
    QCOMPARE(frames.count(), 200);
    QCOMPARE(frames.indexes().at(100), 0);
}

// A movie that waits for its start: play() loads it, and it stays paused
// until it is resumed.
void TestMediaPlayer::playOnUnloadedWaitsWhenAutoStartIsOff()
{
    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    player.setTimingEnabled(false);
    player.setRepeat(0);
    SignalCounts counts(player);
    QVERIFY(player.setFile(path("video.mkv")));
    player.setAutoStart(false);
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(counts.loaded, 1, 10000);
    // Time for pictures that must not come; checking at once would prove nothing.
    QTest::qWait(300);
    QVERIFY(player.isPaused());
    QCOMPARE(frames.count(), 0);

    // Resuming starts from the first picture, so the full 100 still arrive.
    player.pause(false);
    QTRY_COMPARE_WITH_TIMEOUT(counts.stopped, 1, 10000);
    QCOMPARE(frames.count(), 100);
}

// Start and stop are equal and repeating is endless, which could loop forever without progress.
// The player is expected to show picture 25 once, report the stop and end.
void TestMediaPlayer::emptyPlayRangeDoesNotSpin()
{
    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    player.setTimingEnabled(false);
    player.setRepeat(-1);
    player.setStartPosition(1000);
    player.setStopPosition(1000);
    SignalCounts counts(player);
    QVERIFY(player.setFile(path("clip.mkv")));
    player.play();
    QTRY_COMPARE_WITH_TIMEOUT(counts.stopped, 1, 10000);
    // A loop still running would add signals or pictures during this wait.
    QTest::qWait(200);
    QCOMPARE(counts.stopReached, 1);
    QCOMPARE(counts.startReached, 0);
    QCOMPARE(frames.indexes(), QVector<int>{25});
}

void TestMediaPlayer::timedPlaybackFollowsTheClock()
{
    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    SignalCounts counts(player);
    loadPaused(player, path("clip.mkv"), counts);
    // Started before resuming, so the measured time covers all of the playing. 700 ms leave some
    // room for the clock, while playing without pace would be through much sooner.
    QElapsedTimer timer;
    timer.start();
    player.pause(false);
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 1000, 10000);
    // Paced by the clock: a second of media takes about a second.
    QVERIFY2(timer.elapsed() >= 700, qPrintable(QString::number(timer.elapsed())));
    player.pause(true);
    QTRY_VERIFY(player.isPaused());
    // Lets a picture already under way settle before the position is noted; after that it must not
    // move.
    QTest::qWait(100);
    const qint64 held = player.position();
    QTest::qWait(300);
    QCOMPARE(player.position(), held);
}

void TestMediaPlayer::brokenInputsFailCleanly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // 64 KiB of noise from a fixed seed, the same in every run, so that a failure can be repeated.
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    quint32 seed = 12345;
    for (char &c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    QFile clip(m_dir.filePath("clip.mkv"));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    const QByteArray whole = clip.readAll();
    QByteArray scrambled = whole;
    // Leaves the first 600 bytes as they are and then changes every seventh byte: 600, 607, 614
    // and so on. The start of the file can still be recognised while the data behind it is
    // damaged.
    for (int i = 600; i < scrambled.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5a);

    QTest::newRow("noise") << "noise.mp4" << noise;
    QTest::newRow("text") << "notes.avi" << QByteArray("just some text\n");
    QTest::newRow("empty") << "empty.mkv" << QByteArray();
    QTest::newRow("cut after the header") << "cut.mkv" << whole.left(700);
    QTest::newRow("scrambled data") << "scrambled.mkv" << scrambled;
    // The marker text is not written to disk; the test creates no file for it.
    QTest::newRow("missing") << "missing.mkv" << QByteArray("<none>");
}

void TestMediaPlayer::brokenInputsFailCleanly()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString file = path(name);
    if (content != "<none>") {
        // Goes out of scope at the end of the block, which flushes and closes the file before the
        // player opens it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }

    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    player.setTimingEnabled(false);
    SignalCounts counts(player);
    // The return value is left aside, since the result is judged by the signals below.
    player.setFile(file);
    player.play();
    // Both endings are accepted, but one must come: a player that hangs on bad data runs into the
    // time limit.
    QTRY_VERIFY_WITH_TIMEOUT(counts.failed == 1 || counts.stopped == 1, 10000);
    if (counts.failed) {
        // A failed load must not have reported success before, must give a reason and must leave
        // nothing loaded.
        QCOMPARE(counts.loaded, 0);
        QVERIFY(!counts.failure.isEmpty());
        QVERIFY(!player.isLoaded());
    } else {
        // Damage past the first pictures: it plays what it can, then ends.
        QCOMPARE(name, QStringLiteral("scrambled.mkv"));
    }
    // Must also work when nothing was loaded.
    player.unload();
}

void TestMediaPlayer::playlistFilesAreRefused()
{
    // A local playlist naming another file must not be followed.
    const QString list = path("list.m3u8");
    QFile out(list);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n" + path("clip.mkv").toUtf8()
              + "\n#EXT-X-ENDLIST\n");
    // Closed here so that the whole text is on disk before the player reads it.
    out.close();
    const QString concat = path("list.ffconcat");
    QFile out2(concat);
    QVERIFY(out2.open(QIODevice::WriteOnly));
    out2.write("ffconcat version 1.0\nfile '" + path("clip.mkv").toUtf8() + "'\n");
    out2.close();

    // Both lists name clip.mkv, which exists and plays when opened directly. A failure therefore
    // shows that the list itself was refused.
    for (const QString &file : {list, concat}) {
        MediaPlayer player;
        SignalCounts counts(player);
        QVERIFY(player.setFile(file));
        player.load();
        QTRY_VERIFY_WITH_TIMEOUT(counts.failed == 1, 10000);
        QCOMPARE(counts.loaded, 0);
    }
}

// The flag chooses the entry point: fromFile() for false, fromCaptureUrl() for true. Many rows
// come in pairs, one address that is accepted and a close relative that is not.
void TestMediaPlayer::inputAllowList_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("asCapture");
    QTest::addColumn<int>("kind");
    QTest::newRow("local file") << path("clip.mkv") << false << int(MediaInput::LocalFile);
    QTest::newRow("file url") << QUrl::fromLocalFile(path("clip.mkv")).toString() << false << int(MediaInput::LocalFile);
    // A file name must not select another protocol: both parts exist, yet the address is refused.
    QTest::newRow("concat as a file") << "concat:" + path("clip.mkv") + "|" + path("clip.mkv") << false << int(MediaInput::Invalid);
    QTest::newRow("subfile as a file") << "subfile:,start,0,end,100,:" + path("clip.mkv") << false << int(MediaInput::Invalid);
    QTest::newRow("http as a file") << "http://127.0.0.1/clip.mkv" << false << int(MediaInput::Invalid);
    QTest::newRow("lavfi test source") << "avdevice://lavfi:testsrc=size=64x64:rate=10" << true << int(MediaInput::CaptureDevice);
    QTest::newRow("lavfi movie filter") << "avdevice://lavfi:movie=" + path("clip.mkv") << true << int(MediaInput::Invalid);
    // The forbidden filter stands second, so looking at the first name of the chain would not be
    // enough.
    QTest::newRow("lavfi hidden filter") << "avdevice://lavfi:testsrc,amovie=x" << true << int(MediaInput::Invalid);
    // "life" and "cellauto" read any local file named by their file option.
    QTest::newRow("lavfi life sized") << "avdevice://lavfi:life=size=32x32:rate=5" << true << int(MediaInput::CaptureDevice);
    QTest::newRow("lavfi life filename") << "avdevice://lavfi:life=filename=/etc/hostname" << true << int(MediaInput::Invalid);
    // The short form of the option comes after a harmless one, so every option has to be looked
    // at, not just the first.
    QTest::newRow("lavfi life f") << "avdevice://lavfi:life=s=8x8:f=/etc/hostname" << true << int(MediaInput::Invalid);
    // Without a name, the value goes to the filter's first option, so a bare path must be refused
    // too.
    QTest::newRow("lavfi life positional") << "avdevice://lavfi:life=/etc/hostname" << true << int(MediaInput::Invalid);
    QTest::newRow("lavfi cellauto file") << "avdevice://lavfi:testsrc,cellauto=f=/etc/hostname" << true << int(MediaInput::Invalid);
    QTest::newRow("v4l2 device") << "avdevice://v4l2:/dev/video0" << true << int(MediaInput::CaptureDevice);
    QTest::newRow("v4l2 other path") << "avdevice://v4l2:/etc/passwd" << true << int(MediaInput::Invalid);
    QTest::newRow("x11 screen") << "avdevice://x11grab::0.0" << true << int(MediaInput::CaptureDevice);
    QTest::newRow("unknown device format") << "avdevice://dshow:video=cam" << true << int(MediaInput::Invalid);
    QTest::newRow("rtsp stream") << "rtsp://127.0.0.1:8554/live" << true << int(MediaInput::NetworkStream);
    // A local file is accepted through fromFile() but not as a capture address.
    QTest::newRow("file url as capture") << QUrl::fromLocalFile(path("clip.mkv")).toString() << true << int(MediaInput::Invalid);
    QTest::newRow("concat as capture") << "concat:a|b" << true << int(MediaInput::Invalid);
}

void TestMediaPlayer::inputAllowList()
{
    QFETCH(QString, address);
    QFETCH(bool, asCapture);
    QFETCH(int, kind);
    const MediaInput input = asCapture ? MediaInput::fromCaptureUrl(address) : MediaInput::fromFile(address);
    QCOMPARE(int(input.kind()), kind);
    // An error text is present exactly when the input is invalid.
    QCOMPARE(input.error().isEmpty(), kind != MediaInput::Invalid);
    if (kind == MediaInput::LocalFile) {
        // A local file may open nothing but other files, with no way to the network. Plain paths
        // are turned into file URLs as well.
        QCOMPARE(input.protocolWhitelist(), QStringLiteral("file"));
        QVERIFY(input.url().startsWith(QLatin1String("file:/")));
    }
    // The other way round, a network stream must not be able to reach local files.
    if (kind == MediaInput::NetworkStream)
        QVERIFY(!input.protocolWhitelist().split(',').contains(QStringLiteral("file")));
}

void TestMediaPlayer::captureYieldsFrames()
{
    FrameLog frames; // before the player: its thread fills the log until the player goes
    MediaPlayer player;
    frames.attach(player);
    player.setVideoOutput(MediaPlayer::OutputRgba);
    SignalCounts counts(player);
    QVERIFY(player.setCaptureUrl(QStringLiteral("avdevice://lavfi:testsrc=size=160x120:rate=25")));
    // Known from the address alone, before anything is loaded.
    QVERIFY(player.isLive());
    player.setAutoStart(true);
    player.load();
    // The test source has no end, so the test waits for a few pictures instead of a stop. Their
    // numbers are not compared, as this source does not carry the marks of the generated clips.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, 10000);
    QCOMPARE(counts.loaded, 1);
    QVERIFY(!player.isSeekable());
    QCOMPARE(player.statistics().videoWidth, 160);
    QCOMPARE(player.statistics().videoHeight, 120);
    player.unload();
    QVERIFY(!player.isLoaded());
}

void TestMediaPlayer::extractsPreviewFrame()
{
    QString error;
    const QImage image = MediaFrameExtractor::extract(path("clip.mkv"), 2000, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), QSize(160, 96));
    QCOMPARE(MediaGenerator::frameIndex(image), 50);
    // A file with sound only has no picture to give: the image is null and the error says why.
    QVERIFY(MediaFrameExtractor::extract(path("audio.mkv"), 0, &error).isNull());
    QVERIFY(!error.isEmpty());

    MediaFrameExtractor extractor;
    QImage async;
    // The result arrives through the event loop that the wait below keeps running; 1000 ms is
    // picture 25.
    connect(&extractor, &MediaFrameExtractor::frameExtracted, this, [&async](const QImage &i) { async = i; });
    extractor.extractAsync(path("clip.mkv"), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!async.isNull(), 10000);
    QCOMPARE(MediaGenerator::frameIndex(async), 25);
}

void TestMediaPlayer::decoderThreadCount()
{
    // The arguments act as the wanted threads and the available cores. 0 leaves the choice to the
    // function, which gives half the cores: 8 gives 4, 2 gives 1 and 1 gives 0. A request is kept
    // if it fits, but 16 on 8 cores comes down to 7, leaving one free.
    QCOMPARE(MediaPlayer::defaultDecoderThreads(0, 1), 0);
    QCOMPARE(MediaPlayer::defaultDecoderThreads(0, 8), 4);
    QCOMPARE(MediaPlayer::defaultDecoderThreads(16, 8), 7);
    QCOMPARE(MediaPlayer::defaultDecoderThreads(2, 8), 2);
    QCOMPARE(MediaPlayer::defaultDecoderThreads(0, 2), 1);
}

void TestMediaPlayer::playRangePositions()
{
    // An empty range gives its start instead of dividing by zero.
    QCOMPARE(PlayRange::randomPosition(1000, 1000, 7, 11, 13), qint64(1000));
    // A stop before the start counts as empty too and gives the start.
    QCOMPARE(PlayRange::randomPosition(1000, 500, 7, 11, 13), qint64(1000));
    QCOMPARE(PlayRange::percentPosition(1000, 1000, 50.0f), qint64(1000));
    // 7 * 11 * 13 is 1001; the remainder by the range length of 1000 is 1, so the position is
    // 1001.
    QCOMPARE(PlayRange::randomPosition(1000, 2000, 7, 11, 13), qint64(1000 + 1001 % 1000));
    // Random values near the top of their range overflow a signed product;
    // the position still lies inside the range.
    for (quint32 r : {0x7fffffffu, 0x7ffffffeu, 0x40000001u}) {
        // Three factors near 2^31 give about 2^93, more than 64 bits hold. The test asks just for
        // a position inside the range, as the exact value depends on how the product wraps.
        const qint64 p = PlayRange::randomPosition(1000, 4000, r, r - 1, r - 2);
        QVERIFY2(p >= 1000 && p < 4000, qPrintable(QString::number(p)));
    }
    // A quarter of the 2000 ms range is 500, counted from the start at 1000.
    QCOMPARE(PlayRange::percentPosition(1000, 3000, 25.0f), qint64(1500));
}

KORBO_TEST_GUILESS_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"
