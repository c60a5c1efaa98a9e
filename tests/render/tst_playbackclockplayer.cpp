#include "platform/media/MediaPlayer.h"
#include "render/TimeBasedClock.h"
#include "render/VSyncBasedClock.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace {

// Stands in for the base clock generator: ticks the clock at 150 Hz while it
// runs, as the output loop's controller does.
class BaseTicker
{
public:
    explicit BaseTicker(VSyncBasedClock &clock)
        : m_thread([this, &clock] {
            while (!m_stop) {
                if (clock.state() == ClockAbstractBase::Running)
                    clock.doTick();
                std::this_thread::sleep_for(std::chrono::microseconds(6667));
            }
        })
    {
    }
    ~BaseTicker()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// The playback clocks as master clocks of real players.
class TestPlaybackClockPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void movieFollowsVSyncClock();
    void soundFollowsTimeBasedClock();

private:
    QTemporaryDir m_dir;
};

void TestPlaybackClockPlayer::initTestCase()
{
    qputenv("KORBO_AUDIO", "null");
    QString error;
    MediaGenerator::Options video;
    video.audio = false;
    QVERIFY2(MediaGenerator::write(m_dir.filePath("video.mkv"), video, &error), qPrintable(error));
    MediaGenerator::Options audio;
    audio.video = false;
    QVERIFY2(MediaGenerator::write(m_dir.filePath("audio.mkv"), audio, &error), qPrintable(error));
}

void TestPlaybackClockPlayer::movieFollowsVSyncClock()
{
    VSyncBasedClock clock;
    clock.setBaseRate(150);
    BaseTicker ticker(clock);
    // Filled on the player's thread until the player goes, so made before it.
    QMutex mutex;
    QVector<int> frames;
    MediaPlayer player;
    player.setMasterClock(&clock);
    player.setFrameHandler([&](const VideoFrame &frame) {
        const int index = MediaGenerator::frameIndexFromLuma(frame.bits(0), frame.bytesPerLine(0), frame.width(), frame.height());
        QMutexLocker lock(&mutex);
        frames.append(index);
    });
    QVERIFY(player.setFile(m_dir.filePath("video.mkv")));
    QElapsedTimer timer;
    timer.start();
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 1000, 10000);
    QVERIFY2(timer.elapsed() >= 700, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(clock.state(), int(ClockAbstractBase::Running));
    QCOMPARE(clock.frameRate(), 25.0);
    // The clock and the pictures agree to within a few frames.
    QVERIFY(qAbs(clock.value() * 1000 - player.position()) < 200);

    // A seek while playing carries the clock along.
    player.seek(3000);
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 3200, 10000);
    QVERIFY(clock.value() > 3.0);
    {
        QMutexLocker lock(&mutex);
        QVERIFY(frames.contains(75));
        // Pictures come in order between the jumps.
        const int at = frames.indexOf(75);
        for (int i = at + 1; i < frames.size(); ++i)
            QVERIFY(frames[i] > frames[i - 1]);
    }
    player.pause(true);
    QTRY_COMPARE(clock.state(), int(ClockAbstractBase::Paused));
    player.unload();
}

void TestPlaybackClockPlayer::soundFollowsTimeBasedClock()
{
    TimeBasedClock clock(0);
    MediaPlayer player;
    player.setMasterClock(&clock);
    QVERIFY(player.setFile(m_dir.filePath("audio.mkv")));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.position() >= 800, 10000);
    QCOMPARE(clock.state(), int(ClockAbstractBase::Running));

    // An outside time takes over the clock.
    player.updateClock(2500);
    QTRY_COMPARE(clock.externalSync(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(clock.value() >= 2.5, 5000);
    player.unload();
    QCOMPARE(clock.state(), int(ClockAbstractBase::Stopped));
}

KORBO_TEST_GUILESS_MAIN(TestPlaybackClockPlayer)
#include "tst_playbackclockplayer.moc"
