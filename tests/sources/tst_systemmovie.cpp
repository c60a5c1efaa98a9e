#include "app/WorkContext.h"
#include "sources/MovieParameter.h"
#include "sources/MovieSourceWMF.h"
#include "sources/QPainterVideoSurface.h"
#include "sources/QtPlayer.h"
#include "sources/SourcesFactory.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TestMain.h"
#include "tests/support/TexturePixel.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// The clip: 50 frames of 160 x 96 at 25 per second (2 s); frame n is shown
// from n x 40 ms.
constexpr int ClipFrames = 50;
constexpr int FramePeriodMs = 40;
constexpr int WaitMs = 20000;
// The clip with an unreadable tail: its pictures from this frame on are no
// pictures any more (after the preview in the middle, frame 25).
constexpr int UnreadableFromFrame = 35;
// The H.264 clip: 100 frames at 25 per second (4 s) as an encoder makes them
// by default: one key frame for the whole clip and pictures stored out of
// their display order, in an MP4 file (whose clock the container shifts by
// the reordering delay). Frame n is shown from n x 40 ms.
constexpr int H264Frames = 100;
constexpr qint64 H264DurationMs = H264Frames * FramePeriodMs;
// The clip with a hole: frames 0 to 24 from 0 ms, frames 25 to 49 from
// 3000 ms on; no picture in between.
constexpr int HoleAtFrame = 25;
constexpr qint64 HoleEndMs = 3000;

// GStreamer elements the clips need, by plug-in file and Debian package.
struct GstPlugin
{
    const char *file;
    const char *package;
};
const GstPlugin NeededPlugins[] = {
    {"libgstcoreelements.so", "libgstreamer1.0-0"},
    {"libgstplayback.so", "gstreamer1.0-plugins-base"},
    {"libgsttypefindfunctions.so", "gstreamer1.0-plugins-base"},
    {"libgstmatroska.so", "gstreamer1.0-plugins-good"},
    {"libgstjpeg.so", "gstreamer1.0-plugins-good"},
};

QString missingGstPlugin()
{
    QStringList folders = qEnvironmentVariable("GST_PLUGIN_SYSTEM_PATH_1_0").split(':', Qt::SkipEmptyParts);
    folders += qEnvironmentVariable("GST_PLUGIN_PATH").split(':', Qt::SkipEmptyParts);
    folders << QStringLiteral("/usr/lib/x86_64-linux-gnu/gstreamer-1.0") << QStringLiteral("/usr/lib/gstreamer-1.0")
            << QStringLiteral("/usr/lib64/gstreamer-1.0") << QStringLiteral("/usr/lib/aarch64-linux-gnu/gstreamer-1.0");
    for (const GstPlugin &plugin : NeededPlugins) {
        bool found = false;
        for (const QString &folder : folders)
            found = found || QFile::exists(QDir(folder).filePath(QString::fromLatin1(plugin.file)));
        if (!found)
            return QStringLiteral("GStreamer plug-in %1 is missing (Debian package %2)")
                .arg(QString::fromLatin1(plugin.file), QString::fromLatin1(plugin.package));
    }
    return QString();
}

// Writes the clip with every picture from frame `from` on wiped out, the
// container around them intact: a file that loads and plays. The media
// framework drops the pictures it cannot read, no error (GStreamer's decoders
// tolerate any number of bad pictures, and its demuxer any damage after
// them), so the media ends after the last readable picture without a frame
// reaching the media's own end.
bool writeUnreadableFrom(const QString &path, const MediaGenerator::Options &options, int from, QString *error)
{
    if (!MediaGenerator::write(path, options, error))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    QByteArray bytes = file.readAll();
    // Each motion JPEG picture runs from its start of image to its end of
    // image marker.
    const QByteArray start("\xff\xd8\xff", 3);
    const QByteArray end("\xff\xd9", 2);
    int frame = 0;
    for (int at = bytes.indexOf(start); at >= 0; at = bytes.indexOf(start, at + 1), ++frame) {
        if (frame < from)
            continue;
        const int last = bytes.indexOf(end, at);
        if (last < 0)
            break;
        for (int i = at; i < last + end.size(); ++i)
            bytes[i] = '\0';
    }
    if (frame != options.frames) {
        *error = QStringLiteral("%1 pictures found in %2, %3 written").arg(frame).arg(path).arg(options.frames);
        return false;
    }
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

QString listText(const QList<int> &values)
{
    QStringList texts;
    for (int value : values)
        texts << QString::number(value);
    return texts.join(QLatin1Char(' '));
}

// Stands in for the movie source: hands the player a framebuffer of its own
// (or none, for the preview) and records the frame index of every drawn
// frame. The callbacks run in the player's thread.
class PlayerProbe
{
public:
    explicit PlayerProbe(const QString &file)
        : player(new QtPlayer(file))
    {
    }
    ~PlayerProbe()
    {
        player->unload();
        delete player;
    }
    void attach(QOpenGLContext *shared)
    {
        player->setContextRelease([this] { framebuffer.reset(); });
        player->setGLContext(
            shared, nullptr,
            [this]() -> QOpenGLFramebufferObject * {
                if (previewOnly)
                    return nullptr;
                if (!framebuffer)
                    framebuffer = std::make_unique<QOpenGLFramebufferObject>(player->frameSize());
                return framebuffer.get();
            },
            [this](void *) {
                if (previewOnly)
                    return;
                const int index = MediaGenerator::frameIndex(framebuffer->toImage());
                if (const int ms = slowFrameMs.exchange(0))
                    QThread::msleep(ms);
                {
                    QMutexLocker lock(&mutex);
                    indices.append(index);
                }
                if (afterDraw)
                    afterDraw(index);
            });
    }
    // Attaches the probe and waits until the player has loaded its file.
    bool attachAndLoad(QOpenGLContext *shared)
    {
        ThreadSignalSpy loaded(player, &QtPlayer::loaded);
        attach(shared);
        return ProgressWait::waitFor([&] { return loaded.count() == 1; }, WaitMs);
    }
    // Loaded, then paused before any frame is asked for.
    bool loadPaused(QOpenGLContext *shared)
    {
        if (!attachAndLoad(shared))
            return false;
        player->pause();
        return ProgressWait::waitFor([&] { return player->isPaused(); }, WaitMs);
    }
    QList<int> frames() const
    {
        QMutexLocker lock(&mutex);
        return indices;
    }

    QtPlayer *player;
    std::atomic<bool> previewOnly{false};
    // The next drawn frame takes this long more to draw (once).
    std::atomic<int> slowFrameMs{0};
    // Runs in the player's thread after each drawn frame has been recorded,
    // with its index; set before attach.
    std::function<void(int index)> afterDraw;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer; // player's thread
    mutable QMutex mutex;
    QList<int> indices;
};

// Counts the warnings whose text holds a phrase, from any thread, while it
// lives; the warnings still go on to the handler before it.
class WarningCounter
{
public:
    explicit WarningCounter(const QString &phrase)
    {
        QMutexLocker lock(&mutex());
        s_phrase = phrase;
        s_count = 0;
        s_previous = qInstallMessageHandler(&WarningCounter::handle);
    }
    ~WarningCounter()
    {
        qInstallMessageHandler(s_previous);
    }
    int count() const
    {
        QMutexLocker lock(&mutex());
        return s_count;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static void handle(QtMsgType type, const QMessageLogContext &where, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&mutex());
            if (type == QtWarningMsg && text.contains(s_phrase))
                ++s_count;
            previous = s_previous;
        }
        if (previous)
            previous(type, where, text);
    }
    static inline QString s_phrase;
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class TestSystemMovie : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void playerPreviewAndMedia();
    void playerSeeksAndStepsWhilePaused_data();
    void playerSeeksAndStepsWhilePaused();
    void playerSoughtAgainWhileSeekingPausesOnTheLastTarget();
    void playerLoopsInsideThePlayRange_data();
    void playerLoopsInsideThePlayRange();
    void playerReportsABrokenFileOnce();
    void playerKeepsPlayingWhenAFrameIsSlowToDraw();
    void playerKeepsPlayingWhenUploadsAreHeldUp();
    void playerStartsWhenGLIsHeldUpAsItOpens();
    void seekLandsOnTheFrameAskedFor_data();
    void seekLandsOnTheFrameAskedFor();
    void playerStepsBackNearTheEndOntoTheFrameAskedFor();
    void playerLoopsWhenHeldUpAcrossTheMediaEnd();
    void playerSoughtWhileGoingBackToTheStartPlaysFromTheSoughtFrame();
    void factoryMakesTheSystemMovie();
    void cuesOnTheStartFrameThenPlaysToTheTexture();
    void deferredStartPlaysFromTheStartPosition();
    void brokenFileFailsAndUnloads();
    void movieWithAnUnreadableTailPlaysItsReadablePartAgainAndAgain_data();
    void movieWithAnUnreadableTailPlaysItsReadablePartAgainAndAgain();
    void movieSoughtAfterTheMediaMetItsEndPlaysOnFromThere();
    void unloadWaitsForASlowPlayerThread();
    void transportLeavesThePictureAndPositionOnTheFrameAskedFor_data();
    void transportLeavesThePictureAndPositionOnTheFrameAskedFor();
    void seekThatCannotLandRestsOnTheFrameReached();

private:
    MovieSourceWMF *newMovie(const QString &path);
    // Waits until the movie is loaded and cued on its first frame, or has
    // failed; true when cued.
    bool waitCued(MovieSourceWMF *movie);
    // What the failure notices said, for a check that failed.
    QString notices() const;
    // Makes the newest published frame current and reads its frame index;
    // -3 when no frame came.
    int shownFrame(MovieSourceWMF *movie);
    // Makes the newest published frame current, if any, and reads the frame
    // index of the picture the source shows.
    int frameOnShow(MovieSourceWMF *movie);
    // Waits until the paused movie shows the frame and says it is there (its
    // position inside the frame's time, from startMs for one frame period);
    // a report of what it shows instead when it does not, or when it moves
    // on within a while after.
    QString pausedOn(MovieSourceWMF *movie, int frame, qint64 startMs);

    GlTestContext *m_gl = nullptr;
    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_broken;
    QString m_unreadableTail;
    QString m_h264;
    QString m_holed;
    // Answers the program's notices for the whole run: a notice that nobody
    // answered would hold a test up for good.
    std::unique_ptr<MessageBoxAnswerer> m_notices;
};

void TestSystemMovie::initTestCase()
{
    m_gl = new GlTestContext;
    if (!m_gl->isValid() || !m_gl->makeCurrent())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
    const QString missing = missingGstPlugin();
    QVERIFY2(missing.isEmpty(), qPrintable(missing + QStringLiteral(": run tools/setup")));
    {
        QMediaPlayer probe;
        QVERIFY2(probe.service(),
                 "Qt Multimedia has no media service (Debian package libqt5multimedia5-plugins): run tools/setup");
    }
    m_context = new WorkContext;
    m_context->setCanvasGLContext(m_gl->context());
    m_factory = new SourcesFactory(m_context);
    m_clip = m_dir.filePath(QStringLiteral("clip.mkv"));
    MediaGenerator::Options clip;
    clip.audio = false;
    clip.frames = ClipFrames;
    clip.videoEncoder = QStringLiteral("mjpeg");
    QString error;
    QVERIFY2(MediaGenerator::write(m_clip, clip, &error), qPrintable(error));
    m_broken = m_dir.filePath(QStringLiteral("broken.mkv"));
    QFile broken(m_broken);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    m_unreadableTail = m_dir.filePath(QStringLiteral("unreadable-tail.mkv"));
    QVERIFY2(writeUnreadableFrom(m_unreadableTail, clip, UnreadableFromFrame, &error), qPrintable(error));
    m_h264 = m_dir.filePath(QStringLiteral("h264.mp4"));
    MediaGenerator::Options h264;
    h264.audio = false;
    h264.frames = H264Frames;
    h264.videoEncoder = QStringLiteral("libx264");
    h264.container = QStringLiteral("mp4");
    h264.keyFrameInterval = 250;
    h264.bFrames = 3;
    QVERIFY2(MediaGenerator::write(m_h264, h264, &error), qPrintable(error));
    m_holed = m_dir.filePath(QStringLiteral("holed.mkv"));
    MediaGenerator::Options holed = clip;
    holed.holeAtFrame = HoleAtFrame;
    holed.holeFrames = int(HoleEndMs / FramePeriodMs) - HoleAtFrame;
    QVERIFY2(MediaGenerator::write(m_holed, holed, &error), qPrintable(error));
    m_notices = std::make_unique<MessageBoxAnswerer>();
}

void TestSystemMovie::cleanupTestCase()
{
    m_notices.reset();
    delete m_factory;
    delete m_context;
    delete m_gl;
}

MovieSourceWMF *TestSystemMovie::newMovie(const QString &path)
{
    return qobject_cast<MovieSourceWMF *>(m_factory->createSource(13, path, QString()));
}

bool TestSystemMovie::waitCued(MovieSourceWMF *movie)
{
    ProgressWait::waitFor(
        [movie] { return movie->isFailed() || (movie->isLoaded() && movie->isFirstFrameReady()); }, WaitMs);
    return !movie->isFailed() && movie->isLoaded() && movie->isFirstFrameReady();
}

QString TestSystemMovie::notices() const
{
    QStringList texts;
    for (const AskUser::Request &request : m_notices->requests())
        texts << request.text;
    return QStringLiteral("notices: [%1]").arg(texts.join(QStringLiteral("; ")));
}

int TestSystemMovie::shownFrame(MovieSourceWMF *movie)
{
    if (!ProgressWait::waitFor([movie] { return movie->hasNewFrame(); }, WaitMs))
        return -3;
    return frameOnShow(movie);
}

int TestSystemMovie::frameOnShow(MovieSourceWMF *movie)
{
    m_gl->makeCurrent();
    movie->beginMasterRender();
    const QSize size = movie->frameSize();
    const QImage image = textureImage(movie->currentTexture(), size);
    // The texture holds the picture upright for GL: bottom row first.
    return MediaGenerator::frameIndex(image.mirrored());
}

QString TestSystemMovie::pausedOn(MovieSourceWMF *movie, int frame, qint64 startMs)
{
    // Whatever was asked of the player before has been carried out.
    std::atomic<bool> reached{false};
    QMetaObject::invokeMethod(movie->player(), [&reached] { reached = true; }, Qt::QueuedConnection);
    if (!ProgressWait::waitFor([&] { return reached.load(); }, WaitMs))
        return QStringLiteral("the player's thread is held up");
    const auto there = [&] {
        const qint64 at = movie->elapsedMs();
        return !movie->isPlaying() && frameOnShow(movie) == frame && at >= startMs && at < startMs + FramePeriodMs;
    };
    const auto report = [&](const QString &when) {
        return QStringLiteral("%1: frame %2 shown at %3 ms (%4), frame %5 asked for")
            .arg(when)
            .arg(frameOnShow(movie))
            .arg(movie->elapsedMs())
            .arg(movie->isPlaying() ? QStringLiteral("playing") : QStringLiteral("paused"))
            .arg(frame);
    };
    if (!ProgressWait::waitFor(there, WaitMs))
        return report(QStringLiteral("never there"));
    // Stays there: nothing still under way moves the picture or the position.
    QTest::qWait(600);
    if (!there())
        return report(QStringLiteral("moved on"));
    return QString();
}

void TestSystemMovie::playerPreviewAndMedia()
{
    PlayerProbe probe(m_clip);
    probe.previewOnly = true;
    ThreadSignalSpy loaded(probe.player, &QtPlayer::loaded);
    ThreadSignalSpy frames(probe.player, &QtPlayer::frameReady);
    // Without a context the file is not opened.
    QTest::qWait(300);
    QCOMPARE(loaded.count(), 0);

    probe.attach(m_gl->context());
    QVERIFY(ProgressWait::waitFor([&] { return loaded.count() == 1; }, WaitMs));
    QVERIFY(probe.player->isLoaded());
    QVERIFY(probe.player->hasVideo());
    QVERIFY(!probe.player->hasAudio());
    QVERIFY(probe.player->isSeekable());
    QVERIFY(qAbs(probe.player->duration() - ClipFrames * FramePeriodMs) <= FramePeriodMs);
    QCOMPARE(probe.player->stopPosition(), probe.player->duration());

    probe.player->start();
    QVERIFY(ProgressWait::waitFor([&] { return frames.count() >= 1; }, WaitMs));
    QCOMPARE(frames.at(0).at(0).value<QtPlayer *>(), probe.player);
    QCOMPARE(probe.player->frameSize(), QSize(160, 96));
    QCOMPARE(probe.player->frameRate(), 25.0f);
    // 196 wide with the frame's aspect: 196 x 96 / 160 = 117.6.
    const QImage preview = probe.player->previewImage();
    QCOMPARE(preview.size(), QSize(196, 117));
    QVERIFY(MediaGenerator::frameIndex(preview) >= 0);
}

// A busy machine may hold the player's thread up right after a step: the
// frames go by too late to be shown, and the playing meets the media's end.
// The step still shows the one frame after, and pauses on it.
void TestSystemMovie::playerSeeksAndStepsWhilePaused_data()
{
    QTest::addColumn<int>("holdAfterStepMs");
    QTest::newRow("step taken at once") << 0;
    QTest::newRow("player held up past the media's end after the step") << 1500;
}

void TestSystemMovie::playerSeeksAndStepsWhilePaused()
{
    QFETCH(int, holdAfterStepMs);
    PlayerProbe probe(m_clip);
    QVERIFY(probe.attachAndLoad(m_gl->context()));

    // Sought while paused: plays muted until a frame near the target comes,
    // and pauses on it.
    probe.player->pause();
    QVERIFY(ProgressWait::waitFor([&] { return probe.player->isPaused(); }, WaitMs));
    probe.player->seek(1000);
    QVERIFY(ProgressWait::waitFor([&] { return !probe.frames().isEmpty() && probe.player->isPaused(); }, WaitMs));
    QVERIFY2(qAbs(probe.frames().last() - 1000 / FramePeriodMs) <= 1,
             qPrintable(QStringLiteral("paused on frame %1").arg(probe.frames().last())));
    QVERIFY(probe.player->isMuted());

    // One step: exactly one new frame, then paused again.
    const int before = probe.frames().size();
    const int at = probe.frames().last();
    probe.player->readNextFrame();
    if (holdAfterStepMs > 0)
        // Runs on the player's thread once the step has set the media playing.
        QMetaObject::invokeMethod(
            probe.player, [holdAfterStepMs] { QThread::msleep(holdAfterStepMs); }, Qt::QueuedConnection);
    QVERIFY(ProgressWait::waitFor([&] { return probe.frames().size() == before + 1; }, WaitMs));
    QVERIFY(ProgressWait::waitFor([&] { return probe.player->isPaused(); }, WaitMs));
    QTest::qWait(400);
    QCOMPARE(probe.frames().size(), before + 1);
    QVERIFY(probe.frames().last() > at);
}

// An operator scrubbing a paused movie seeks again before the frame of the
// previous seek has come (the media then plays muted towards it): the movie
// still pauses, on the frame of the last seek.
void TestSystemMovie::playerSoughtAgainWhileSeekingPausesOnTheLastTarget()
{
    PlayerProbe probe(m_clip);
    QVERIFY(probe.loadPaused(m_gl->context()));
    // Both carried out in one go by the player's thread.
    probe.player->seek(600);
    probe.player->seek(1500);
    QVERIFY(ProgressWait::waitFor([&] { return !probe.frames().isEmpty() && probe.player->isPaused(); }, WaitMs));
    // Paused for good: no frame after the one paused on.
    const int count = probe.frames().size();
    QTest::qWait(400);
    QVERIFY2(probe.player->isPaused() && probe.frames().size() == count,
             qPrintable(QStringLiteral("drawn: %1").arg(listText(probe.frames()))));
    QVERIFY2(qAbs(probe.frames().last() - 1500 / FramePeriodMs) <= 1,
             qPrintable(QStringLiteral("paused on frame %1; drawn: %2").arg(probe.frames().last()).arg(listText(probe.frames()))));
    QVERIFY(probe.player->isMuted());
}

// The play range 0 .. 600 ms holds frames 0 to 14. No frame outside it is
// ever drawn, however the playing reaches the range end: on frame 14, past
// the frames a held-up player could not take (the media framework skips them
// and hands over the frame of the moment), or with the end moved behind the
// frame in hand.
void TestSystemMovie::playerLoopsInsideThePlayRange_data()
{
    QTest::addColumn<int>("holdAtFrame");
    QTest::addColumn<int>("moveEndAtFrame");
    QTest::newRow("through the range end") << -1 << -1;
    QTest::newRow("player held up before the range end") << 10 << -1;
    QTest::newRow("range end moved behind the playhead") << -1 << 20;
}

void TestSystemMovie::playerLoopsInsideThePlayRange()
{
    QFETCH(int, holdAtFrame);
    QFETCH(int, moveEndAtFrame);
    constexpr int RangeEndMs = 600;
    constexpr int FramesInRange = RangeEndMs / FramePeriodMs;
    // Outlives the probe: the player's thread reads it until the probe ends.
    std::atomic<bool> acted{false};
    PlayerProbe probe(m_clip);
    ThreadSignalSpy loaded(probe.player, &QtPlayer::loaded);
    ThreadSignalSpy ends(probe.player, &QtPlayer::playingEnd);
    QtPlayer *player = probe.player;
    probe.afterDraw = [&acted, player, holdAtFrame, moveEndAtFrame](int index) {
        if (holdAtFrame >= 0 && index >= holdAtFrame && !acted.exchange(true))
            // A busy machine holding the player's thread up for a while.
            QThread::msleep(1000);
        if (moveEndAtFrame >= 0 && index >= moveEndAtFrame && !acted.exchange(true))
            player->setStopPosition(RangeEndMs);
    };
    probe.attach(m_gl->context());
    QVERIFY(ProgressWait::waitFor([&] { return loaded.count() == 1; }, WaitMs));
    probe.player->setStartPosition(0);
    if (moveEndAtFrame < 0)
        probe.player->setStopPosition(RangeEndMs);
    probe.player->unpause();

    // The frames drawn once the range is in force.
    const auto inRange = [&] {
        QList<int> frames = probe.frames();
        if (moveEndAtFrame >= 0) {
            int moved = 0;
            while (moved < frames.size() && frames[moved] < moveEndAtFrame)
                ++moved;
            frames = frames.mid(moved + 1);
        }
        return frames;
    };
    // Back to the start: a frame before the one drawn last.
    const auto rewound = [&] {
        const QList<int> frames = inRange();
        for (int i = 1; i < frames.size(); ++i)
            if (frames[i] < frames[i - 1])
                return true;
        return false;
    };
    ProgressWait::waitFor([&] { return ends.count() >= 2 && rewound(); }, WaitMs);
    const QList<int> frames = inRange();
    for (int index : frames)
        QVERIFY2(index < FramesInRange,
                 qPrintable(QStringLiteral("frame %1 drawn; drawn: %2").arg(index).arg(listText(probe.frames()))));
    QVERIFY2(ends.count() >= 2, qPrintable(QStringLiteral("%1 range ends").arg(ends.count())));
    QVERIFY2(rewound(), qPrintable(QStringLiteral("drawn: %1").arg(listText(probe.frames()))));
}

void TestSystemMovie::playerReportsABrokenFileOnce()
{
    PlayerProbe probe(m_broken);
    ThreadSignalSpy loaded(probe.player, &QtPlayer::loaded);
    ThreadSignalSpy failed(probe.player, &QtPlayer::loadingFailed);
    probe.attach(m_gl->context());
    QVERIFY(ProgressWait::waitFor([&] { return failed.count() >= 1; }, WaitMs));
    // The looping playlist reports the broken media again and again.
    QTest::qWait(1000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(loaded.count(), 0);
    QVERIFY(!probe.player->isLoaded());
}

// The media framework waits only a short while for each frame to be taken
// (300 ms with GStreamer) and takes a longer wait for a broken stream; a frame
// that a busy machine draws slowly is no reason to end a good movie.
void TestSystemMovie::playerKeepsPlayingWhenAFrameIsSlowToDraw()
{
    PlayerProbe probe(m_clip);
    ThreadSignalSpy loaded(probe.player, &QtPlayer::loaded);
    ThreadSignalSpy failed(probe.player, &QtPlayer::loadingFailed);
    probe.attach(m_gl->context());
    QVERIFY(ProgressWait::waitFor([&] { return loaded.count() == 1; }, WaitMs));
    probe.player->unpause();
    QVERIFY(ProgressWait::waitFor([&] { return probe.frames().size() >= 3; }, WaitMs));
    const int before = probe.frames().size();
    probe.slowFrameMs = 1000;
    ProgressWait::waitFor([&] { return failed.count() > 0 || probe.frames().size() >= before + 10; }, WaitMs);
    QCOMPARE(failed.count(), 0);
    QVERIFY(probe.frames().size() >= before + 10);
    QVERIFY(probe.player->isLoaded());
}

// Uploading a frame waits for the GL locks that the other contexts of the
// share group hold, long on a busy machine. The media framework waits only a
// short while for a frame to be presented (300 ms with GStreamer) and ends
// the stream with an error when the present takes longer: the player thread
// held up at the upload, well past that wait, frame after frame, is no reason
// to end a good movie.
void TestSystemMovie::playerKeepsPlayingWhenUploadsAreHeldUp()
{
    constexpr int HeldUploads = 3;
    // Outlives the probe: the player's thread reads it until the probe ends.
    std::atomic<int> held{0};
    PlayerProbe probe(m_clip);
    ThreadSignalSpy failed(probe.player, &QtPlayer::loadingFailed);
    QVERIFY(probe.attachAndLoad(m_gl->context()));
    auto *surface = probe.player->findChild<QPainterVideoSurface *>();
    QVERIFY(surface);
    probe.player->unpause();
    QVERIFY(ProgressWait::waitFor([&] { return probe.frames().size() >= 3; }, WaitMs));
    int before = 0;
    surface->setBeforeUpload([&held] {
        if (held.load() < HeldUploads) {
            QThread::msleep(600);
            ++held;
        }
    });
    QVERIFY(ProgressWait::waitFor([&] { return held.load() == HeldUploads; }, WaitMs));
    before = probe.frames().size();
    ProgressWait::waitFor([&] { return failed.count() > 0 || probe.frames().size() >= before + 10; }, WaitMs);
    QCOMPARE(failed.count(), 0);
    QVERIFY2(probe.frames().size() >= before + 10, qPrintable(QStringLiteral("drawn: %1").arg(listText(probe.frames()))));
    QVERIFY(probe.player->isLoaded());
}

// The media framework starts the surface inside a wait of its own (1000 ms
// with GStreamer, after which it fails the stream: "Failed to start video
// surface"). The GL work that starting needs longest, building the painter's
// programs, waits for the GL locks held elsewhere, so it is done before the
// media framework has the media: held up well past that wait, it fails no
// movie, and the pictures come once it goes on.
void TestSystemMovie::playerStartsWhenGLIsHeldUpAsItOpens()
{
    constexpr int HeldMs = 1600;
    // Outlive the probe: the player's thread uses them until the probe ends.
    std::atomic<int> builds{0};
    std::atomic<int> buildsWithMedia{0};
    const WarningCounter sinkFailures(QStringLiteral("Failed to start video surface"));
    PlayerProbe probe(m_clip);
    ThreadSignalSpy loaded(probe.player, &QtPlayer::loaded);
    ThreadSignalSpy failed(probe.player, &QtPlayer::loadingFailed);
    QtPlayer *player = probe.player;
    // Runs in the player's thread, which owns the media player.
    player->setBeforePainterBuild([&builds, &buildsWithMedia, player] {
        if (player->mediaPlayer()->mediaStatus() != QMediaPlayer::NoMedia)
            ++buildsWithMedia;
        if (builds.fetch_add(1) == 0)
            QThread::msleep(HeldMs);
    });
    probe.attach(m_gl->context());
    ProgressWait::waitFor([&] { return failed.count() > 0 || loaded.count() == 1; }, WaitMs);
    probe.player->unpause();
    ProgressWait::waitFor([&] { return failed.count() > 0 || probe.frames().size() >= 3; }, WaitMs);
    QVERIFY(builds.load() >= 1);
    QCOMPARE(buildsWithMedia.load(), 0);
    QCOMPARE(sinkFailures.count(), 0);
    QCOMPARE(failed.count(), 0);
    QVERIFY2(probe.frames().size() >= 3, qPrintable(QStringLiteral("drawn: %1").arg(listText(probe.frames()))));
    QVERIFY(probe.player->isLoaded());
}

// A seek while paused on a media that shows, at 25 frames per second, the
// frame from a frame's start at or before where it is put, from the key frame
// before or after it (key frames every 400 ms), after frames from before the
// seek still on their way: the seek lands on the frame showing its target
// (frame n from n x 40 ms), never walking the media back.
void TestSystemMovie::seekLandsOnTheFrameAskedFor_data()
{
    QTest::addColumn<qint64>("target");
    QTest::addColumn<QList<qint64>>("staleFrames");
    // 0: lands where put; -1: on the key frame before; 1: on the one after.
    QTest::addColumn<int>("keyFrames");
    QTest::newRow("lands where put") << qint64(2612) << QList<qint64>() << 0;
    QTest::newRow("a frame from before the seek") << qint64(2612) << QList<qint64>{3600} << 0;
    QTest::newRow("two frames from before the seek") << qint64(2612) << QList<qint64>{3600, 3640} << 0;
    QTest::newRow("four frames from before the seek") << qint64(2600) << QList<qint64>{3560, 3600, 3640, 3680} << 0;
    QTest::newRow("frames from far before the seek") << qint64(2600) << QList<qint64>{400, 440} << 0;
    QTest::newRow("near the start") << qint64(90) << QList<qint64>{3600, 3640, 3680} << 0;
    QTest::newRow("lands on the key frame before") << qint64(2620) << QList<qint64>() << -1;
    QTest::newRow("lands on the key frame after") << qint64(2620) << QList<qint64>{3600} << 1;
}

void TestSystemMovie::seekLandsOnTheFrameAskedFor()
{
    QFETCH(qint64, target);
    QFETCH(QList<qint64>, staleFrames);
    QFETCH(int, keyFrames);
    constexpr qint64 KeyFrameMs = 400;
    constexpr qint64 DurationMs = 4000;
    const auto landing = [keyFrames](qint64 at) {
        const qint64 frame = at / FramePeriodMs * FramePeriodMs;
        if (keyFrames < 0)
            return at / KeyFrameMs * KeyFrameMs;
        if (keyFrames > 0)
            return qMin((at + KeyFrameMs - 1) / KeyFrameMs * KeyFrameMs, DurationMs - FramePeriodMs);
        return frame;
    };
    QList<qint64> frames = staleFrames;
    qint64 next = landing(target);
    int retries = 0;
    QStringList seen;
    for (int handled = 0; handled < 1000; ++handled) {
        qint64 frame;
        if (!frames.isEmpty()) {
            frame = frames.takeFirst();
        } else {
            frame = next;
            next += FramePeriodMs;
        }
        QVERIFY2(frame < DurationMs, qPrintable(QStringLiteral("played to the end: %1").arg(seen.join(' '))));
        seen << QString::number(frame);
        const QtPlayer::SeekStep step = QtPlayer::seekStep(target, frame, frame + FramePeriodMs, retries);
        if (step == QtPlayer::SeekStep::Reached) {
            QVERIFY2(frame == target / FramePeriodMs * FramePeriodMs,
                     qPrintable(QStringLiteral("landed on %1; frames: %2").arg(frame).arg(seen.join(' '))));
            QVERIFY2(retries <= staleFrames.size() + 3, qPrintable(QStringLiteral("%1 repositionings").arg(retries)));
            return;
        }
        if (step == QtPlayer::SeekStep::Reposition) {
            const qint64 to = QtPlayer::repositionFor(target, retries);
            QVERIFY(to >= 0);
            ++retries;
            next = landing(to);
        }
    }
    QFAIL(qPrintable(QStringLiteral("never landed; frames: %1").arg(seen.join(' '))));
}

// "Previous" on a paused system movie moves it a second back (the transport
// of a movie that cannot step frames). From near the end, on a busy machine,
// each step lands on the frame a second back, or the nearest one after it:
// whether the movie has paused before the step, or the step comes while the
// frames after the one paused on are still on their way.
void TestSystemMovie::playerStepsBackNearTheEndOntoTheFrameAskedFor()
{
    constexpr int Tries = 10;
    PlayerProbe probe(m_clip);
    QVERIFY(probe.loadPaused(m_gl->context()));
    BusyProcessors busy;
    // Seeks the paused movie and waits for the frame it pauses on (and, when
    // asked, for the pause); that frame's index, -1 when none came.
    const auto seekPaused = [&](qint64 ms, bool waitForPause) {
        const int count = probe.frames().size();
        probe.player->seek(ms);
        if (!ProgressWait::waitFor([&] { return probe.frames().size() > count; }, WaitMs))
            return -1;
        if (waitForPause)
            ProgressWait::waitFor([&] { return probe.player->isPaused(); }, WaitMs);
        return probe.frames().at(count);
    };
    for (int attempt = 0; attempt < Tries; ++attempt) {
        const bool stepAtOnce = attempt % 2 == 1;
        const qint64 nearEnd = 1600 + attempt * 20;
        const int there = seekPaused(nearEnd, !stepAtOnce);
        QVERIFY2(there == nearEnd / FramePeriodMs || there == nearEnd / FramePeriodMs + 1,
                 qPrintable(QStringLiteral("try %1: sought %2 ms, paused on frame %3; drawn: %4")
                                .arg(attempt)
                                .arg(nearEnd)
                                .arg(there)
                                .arg(listText(probe.frames()))));
        const qint64 back = qMax<qint64>(0, probe.player->position() - 1000);
        const int landed = seekPaused(back, true);
        QVERIFY2(landed == back / FramePeriodMs || landed == back / FramePeriodMs + 1,
                 qPrintable(QStringLiteral("try %1: stepped back to %2 ms, paused on frame %3; drawn: %4")
                                .arg(attempt)
                                .arg(back)
                                .arg(landed)
                                .arg(listText(probe.frames()))));
    }
}

// A player held up near the end of the media (a busy machine) takes none of
// the last frames and meets the media's end instead of the range end: the
// media framework stops the surface there, and the frames of the next lap
// come to that stopped surface. A good movie loops on all the same.
void TestSystemMovie::playerLoopsWhenHeldUpAcrossTheMediaEnd()
{
    constexpr int HoldAtFrame = ClipFrames - 10;
    // Outlives the probe: the player's thread reads it until the probe ends.
    std::atomic<bool> held{false};
    PlayerProbe probe(m_clip);
    ThreadSignalSpy loaded(probe.player, &QtPlayer::loaded);
    ThreadSignalSpy failed(probe.player, &QtPlayer::loadingFailed);
    probe.afterDraw = [&held](int index) {
        // Longer than the 400 ms of media left.
        if (index >= HoldAtFrame && !held.exchange(true))
            QThread::msleep(1500);
    };
    probe.attach(m_gl->context());
    QVERIFY(ProgressWait::waitFor([&] { return loaded.count() == 1; }, WaitMs));
    probe.player->unpause();
    // Frames of the next lap: drawn after a frame later than themselves.
    const auto nextLap = [&] {
        const QList<int> frames = probe.frames();
        for (int i = 1; i < frames.size(); ++i)
            if (frames[i] < frames[i - 1])
                return frames.size() - i;
        return 0;
    };
    ProgressWait::waitFor([&] { return failed.count() > 0 || nextLap() >= 5; }, WaitMs);
    QVERIFY2(failed.count() == 0, qPrintable(QStringLiteral("failed; drawn: %1").arg(listText(probe.frames()))));
    QVERIFY2(nextLap() >= 5, qPrintable(QStringLiteral("drawn: %1").arg(listText(probe.frames()))));
    QVERIFY(probe.player->isLoaded());
}

// At the media's end the player goes back to the start position (400 ms),
// repositioning again while the frames come from elsewhere. An operator's
// seek that reaches the player between such a frame and its handling is the
// last word: the movie plays on from the frame sought, not from the start.
void TestSystemMovie::playerSoughtWhileGoingBackToTheStartPlaysFromTheSoughtFrame()
{
    // What the handlers below write, in other threads: co-owned by the
    // handlers, so that an emission still under way when this function ends
    // writes into memory that is still there.
    struct EndSeen
    {
        std::atomic<bool> armed{false};
        std::atomic<int> endAt{-1};
    };
    const auto seen = std::make_shared<EndSeen>();
    PlayerProbe probe(m_unreadableTail);
    QVERIFY(probe.attachAndLoad(m_gl->context()));
    QtPlayer *player = probe.player;
    auto *surface = player->findChild<QPainterVideoSurface *>();
    QVERIFY(surface);
    // Read in the player's thread, which ends before the probe goes (the
    // probe waits for it as it unloads the player).
    const PlayerProbe *drawing = &probe;
    // In the player's thread: the end, then the first frame presented after
    // it, whose handling is already queued when the seek is queued behind it.
    const QMetaObject::Connection onEnd = QObject::connect(
        player, &QtPlayer::playingEnd, player,
        [seen, drawing] {
            if (seen->endAt.load() < 0) {
                seen->endAt = drawing->frames().size();
                seen->armed = true;
            }
        },
        Qt::DirectConnection);
    const QMetaObject::Connection onFrame = QObject::connect(
        surface, &QPainterVideoSurface::frameChanged, surface,
        [seen, player] {
            if (seen->armed.exchange(false))
                QMetaObject::invokeMethod(player, [player] { player->seek(1000); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // Gone before the probe and the locals, however the function ends.
    const auto disconnect = qScopeGuard([onEnd, onFrame] {
        QObject::disconnect(onEnd);
        QObject::disconnect(onFrame);
    });
    player->setStartPosition(400);
    player->unpause();
    // The frames drawn after the end until one well after the frame sought.
    const auto afterEnd = [&] {
        const int endAt = seen->endAt.load();
        return endAt < 0 ? QList<int>() : probe.frames().mid(endAt);
    };
    ProgressWait::waitFor([&] {
        const QList<int> frames = afterEnd();
        return !frames.isEmpty() && frames.last() >= 30;
    }, WaitMs);
    const QList<int> frames = afterEnd();
    QVERIFY2(!frames.isEmpty() && frames.last() >= 30,
             qPrintable(QStringLiteral("drawn: %1").arg(listText(probe.frames()))));
    // Frame 25 is shown at 1000 ms; frames from 400 ms (frame 10) on are the
    // start's.
    for (int index : frames)
        QVERIFY2(index < 8 || index >= 25,
                 qPrintable(QStringLiteral("frame %1 drawn after the seek; drawn after the end: %2")
                                .arg(index)
                                .arg(listText(frames))));
}

void TestSystemMovie::factoryMakesTheSystemMovie()
{
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_clip));
    QVERIFY(movie);
    QCOMPARE(movie->sourceType(), 13);
    QCOMPARE(movie->caption(), QStringLiteral("clip.mkv"));
    QCOMPARE(movie->movieParameter()->groupCaption(), QStringLiteral("Video (system)"));
    QCOMPARE(movie->parameters(), QList<Parameter *>{movie->movieParameter()});
    QVERIFY(!movie->player());
    QCOMPARE(movie->durationText(), QString());
    QCOMPARE(movie->currentTimecode(), QStringLiteral("Loading..."));
    QCOMPARE(movie->decoderAcceleration(), 0);
    QVERIFY(movie->isPlaying());
}

void TestSystemMovie::cuesOnTheStartFrameThenPlaysToTheTexture()
{
    const int noticesBefore = m_notices->count();
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_clip));
    QVERIFY(movie);
    QCOMPARE(movie->movieParameter()->stopPosition(), qint64(-1));
    movie->load();
    QVERIFY(movie->player());
    QVERIFY2(waitCued(movie.get()), qPrintable(notices()));
    QVERIFY(!movie->previewPending());
    QVERIFY(!movie->preview().isNull());
    QCOMPARE(movie->frameSize(), QSize(160, 96));
    // The stop position -1 became the media's end.
    QCOMPARE(movie->movieParameter()->stopPosition(), movie->player()->duration());
    QVERIFY(movie->durationText().endsWith(QStringLiteral(" 160x96 25.00 fps")));
    QVERIFY(!movie->isVFlipped());

    // Cued paused on the start frame.
    QCOMPARE(shownFrame(movie.get()), 0);
    QVERIFY(ProgressWait::waitFor([&] { return movie->player()->isPaused(); }, WaitMs));

    movie->start(ActionReason::Operator);
    QVERIFY(ProgressWait::waitFor([&] { return movie->isPlaying(); }, WaitMs));
    // Each look waits for a new frame; one that waits in vain ends the wait.
    int shown = 0;
    ProgressWait::waitFor([&] {
        shown = shownFrame(movie.get());
        return shown >= 10 || shown == -3;
    }, WaitMs);
    QVERIFY2(shown >= 10, qPrintable(QStringLiteral("frame %1 shown; ").arg(shown) + notices()));
    QVERIFY(shown < ClipFrames);

    // Stopped and unloaded in the middle of playing; loads again afresh.
    movie->stop(ActionReason::Operator);
    movie->unload();
    QVERIFY(!movie->player());
    QVERIFY(!movie->isLoaded());
    QCOMPARE(movie->currentTexture(), 0u);
    movie->load();
    QVERIFY2(waitCued(movie.get()), qPrintable(notices()));
    QCOMPARE(shownFrame(movie.get()), 0);
    QCOMPARE(m_notices->count(), noticesBefore);
}

void TestSystemMovie::deferredStartPlaysFromTheStartPosition()
{
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_clip));
    QVERIFY(movie);
    movie->movieParameter()->setStartPosition(400);
    movie->load();
    // The start waits for the cue (no QTest::ignoreMessage for its log line:
    // the test's message handler is not safe while the player's thread
    // logs).
    movie->start(ActionReason::Operator);
    QVERIFY(movie->hasDeferredStart());
    QVERIFY(ProgressWait::waitFor([&] { return movie->isFirstFrameReady() && movie->isPlaying(); }, WaitMs));
    QVERIFY(!movie->hasDeferredStart());
    // Plays on from frame 10 (400 ms), not from the preview in the middle.
    int first = -1;
    ProgressWait::waitFor([&] {
        first = shownFrame(movie.get());
        return (first >= 10 && first < 25) || first == -3;
    }, WaitMs);
    QVERIFY2(first >= 10 && first < 25, qPrintable(QStringLiteral("frame %1 shown; ").arg(first) + notices()));
    int next = -1;
    ProgressWait::waitFor([&] {
        next = shownFrame(movie.get());
        return next > first || next == -3;
    }, WaitMs);
    QVERIFY2(next > first, qPrintable(QStringLiteral("frame %1 shown after %2; ").arg(next).arg(first) + notices()));
}

void TestSystemMovie::brokenFileFailsAndUnloads()
{
    MessageBoxAnswerer answerer;
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_broken));
    QVERIFY(movie);
    movie->load();
    QVERIFY(ProgressWait::waitFor([&] { return movie->isFailed(); }, WaitMs));
    QVERIFY(!movie->player());
    QVERIFY(!movie->isLoaded());
    QCOMPARE(answerer.count(), 1);
}

// A file whose pictures from frame 35 on cannot be read: the media ends after
// frame 34, with no frame drawn at the end of the play range (the media's
// end), so the playing meets the media's end itself, where the media
// framework stops the surface; the frames of the next lap come to that
// stopped surface. The readable part plays, the source stops at its end as at
// the range end, and plays it again when started again: no notice, no
// failure. A busy machine cueing late meets the media's end first while
// cueing: the movie cues on its start all the same.
void TestSystemMovie::movieWithAnUnreadableTailPlaysItsReadablePartAgainAndAgain_data()
{
    // How long after the preview (frame 25) the cue comes: the readable
    // part, and with it the media, ends 400 ms after the preview.
    QTest::addColumn<int>("cueLateMs");
    // How long the player's thread is held up before it takes the cue: the
    // media's end, met meanwhile, then reaches the player during the cue.
    QTest::addColumn<int>("holdPlayerMs");
    QTest::newRow("cue while the readable part plays") << 100 << 0;
    QTest::newRow("cue after the media's end") << 1500 << 0;
    QTest::newRow("media's end met during the cue") << 100 << 800;
}

void TestSystemMovie::movieWithAnUnreadableTailPlaysItsReadablePartAgainAndAgain()
{
    QFETCH(int, cueLateMs);
    QFETCH(int, holdPlayerMs);
    const int before = m_notices->count();
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_unreadableTail));
    QVERIFY(movie);
    movie->load();
    // The preview in the middle taken, this thread (a busy machine) takes
    // its time to cue the movie on its start: meanwhile the player plays on
    // muted through the unreadable tail to the media's end. Only the player's
    // thread runs meanwhile.
    QVERIFY(ProgressWait::waitFor([&] { return movie->isLoaded() || movie->isFailed(); }, WaitMs));
    QVERIFY(movie->player());
    QElapsedTimer held;
    held.start();
    while (movie->player()->previewImage().isNull() && held.elapsed() < WaitMs)
        QThread::msleep(5);
    QVERIFY(!movie->player()->previewImage().isNull());
    QThread::msleep(cueLateMs);
    if (holdPlayerMs > 0)
        QMetaObject::invokeMethod(
            movie->player(), [holdPlayerMs] { QThread::msleep(holdPlayerMs); }, Qt::QueuedConnection);
    QVERIFY2(waitCued(movie.get()), qPrintable(notices()));
    QCOMPARE(shownFrame(movie.get()), 0);
    QVERIFY(ProgressWait::waitFor([&] { return movie->player()->isPaused(); }, WaitMs));
    QVERIFY(!movie->isFailed());
    QCOMPARE(m_notices->count(), before);
    if (cueLateMs > 400)
        return;
    for (int lap = 0; lap < 2; ++lap) {
        movie->start(ActionReason::Operator);
        QVERIFY(ProgressWait::waitFor([&] { return movie->isPlaying(); }, WaitMs));
        // Stopped at the end, or failed (then unloaded, no longer playing);
        // the frames shown on the way.
        int latest = -1;
        const auto look = [&] {
            if (movie->hasNewFrame())
                latest = qMax(latest, shownFrame(movie.get()));
        };
        QVERIFY(ProgressWait::waitFor([&] {
            look();
            return !movie->isPlaying() || movie->isFailed();
        }, WaitMs));
        QVERIFY2(!movie->isFailed(), qPrintable(QStringLiteral("lap %1; ").arg(lap) + notices()));
        QVERIFY(movie->player() && movie->isLoaded());
        look();
        // Played through the readable part, not stopped by an end met
        // before the cue.
        QVERIFY2(latest >= 25, qPrintable(QStringLiteral("lap %1 stopped after frame %2").arg(lap).arg(latest)));
    }
    // Plays on: frame after frame from the readable part.
    movie->start(ActionReason::Operator);
    int first = -1;
    int next = -1;
    ProgressWait::waitFor([&] {
        next = shownFrame(movie.get());
        if (first < 0 && next >= 0)
            first = next;
        return next != first || next == -3 || movie->isFailed();
    }, WaitMs);
    QVERIFY2(next >= 0 && next != first && next < UnreadableFromFrame,
             qPrintable(QStringLiteral("frames %1, %2 shown; ").arg(first).arg(next) + notices()));
    QVERIFY(!movie->isFailed());
    QCOMPARE(m_notices->count(), before);
}

// A busy machine holds the player's thread up near the end of the media: the
// media meets its end meanwhile, and the media framework reports that end
// only after the operator's seek back to the start has been carried out. The
// end belongs to the playing before the seek: the movie plays on from the
// start, it does not stop there. (It stops at the media's end, as from any
// start; on a machine too busy to take every frame the media framework skips
// the frames not taken and gets there sooner.) The hold and the seek are
// queued from the player's thread as it draws frame 30: where the media
// stands then does not depend on how soon this thread looks.
void TestSystemMovie::movieSoughtAfterTheMediaMetItsEndPlaysOnFromThere()
{
    const int before = m_notices->count();
    // Outlive the movie: the player's thread uses them until it is unloaded.
    QMutex mutex;
    QList<int> drawn; // frame indices drawn from the seek on
    std::atomic<bool> held{false};
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_clip));
    QVERIFY(movie);
    movie->load();
    QVERIFY2(waitCued(movie.get()), qPrintable(notices()));
    QtPlayer *player = movie->player();
    QObject::connect(
        player, &QtPlayer::frameReady, player,
        [&mutex, &drawn, &held, player] {
            // The frame just drawn (its start: the player's position).
            const int index = int(player->position() / FramePeriodMs);
            if (held.load()) {
                QMutexLocker lock(&mutex);
                drawn << index;
            } else if (index >= 30) {
                held = true;
                // Longer than the 800 ms of media left after frame 30; the
                // seek is carried out once the thread runs again.
                QMetaObject::invokeMethod(player, [] { QThread::msleep(1500); }, Qt::QueuedConnection);
                QMetaObject::invokeMethod(player, [player] { player->seek(0); }, Qt::QueuedConnection);
            }
        },
        Qt::DirectConnection);
    movie->start(ActionReason::Operator);
    QVERIFY(ProgressWait::waitFor([&] { return movie->isPlaying(); }, WaitMs));
    // The frames drawn from the first one at the start on.
    const auto fromTheStart = [&] {
        QMutexLocker lock(&mutex);
        for (int i = 0; i < drawn.size(); ++i)
            if (drawn[i] < 10)
                return drawn.mid(i);
        return QList<int>();
    };
    // Played on from the start: a frame well after the start, the movie
    // still playing, or stopped at the media's end.
    ProgressWait::waitFor([&] {
        const QList<int> frames = fromTheStart();
        return !movie->isPlaying() || (!frames.isEmpty() && frames.last() >= 10);
    }, WaitMs);
    const bool playing = movie->isPlaying();
    const QList<int> frames = fromTheStart();
    const QString report = QStringLiteral("%1; drawn after the hold: %2; ")
                               .arg(playing ? QStringLiteral("playing") : QStringLiteral("stopped"))
                               .arg(listText(frames))
                           + notices();
    QVERIFY2(!frames.isEmpty() && frames.last() >= (playing ? 10 : 30), qPrintable(report));
    QVERIFY(!movie->isFailed());
    QCOMPARE(m_notices->count(), before);
}

// A player thread held up past unload's wait (a media framework slow to let
// go) is waited for until it ends: once unload returns, no frame callback of
// the player can reach the source any more, so the source may go at once.
void TestSystemMovie::unloadWaitsForASlowPlayerThread()
{
    QtPlayer::setFinishWaitMs(50);
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_clip));
    QVERIFY(movie);
    movie->load();
    QVERIFY(ProgressWait::waitFor([&] { return movie->isLoaded() && movie->isFirstFrameReady(); }, WaitMs));
    movie->start(ActionReason::Operator);
    QVERIFY(ProgressWait::waitFor([&] { return movie->isPlaying(); }, WaitMs));
    QtPlayer *player = movie->player();
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    QMetaObject::invokeMethod(player, [&] {
        began = true;
        QThread::msleep(400);
        ended = true;
    }, Qt::QueuedConnection);
    QVERIFY(ProgressWait::waitFor([&] { return began.load(); }, WaitMs));
    movie->unload();
    QVERIFY(ended);
    QVERIFY(!movie->player());
    movie.reset();
    QtPlayer::setFinishWaitMs(QtPlayer::DefaultFinishWaitMs);
}

// The transport popup's "next" and "previous" move a system movie (which
// cannot step frames) a second from where it says it is; the time line seeks
// where it is clicked. An ordinary H.264 clip, paused: after each command the
// picture shows the frame asked for, and the position (the timecode and the
// time line) lies inside that frame. "Next" near the end asks for the last
// frame (the target clamped to the media's last millisecond): the movie rests
// there, however often asked, and goes back from there.
void TestSystemMovie::transportLeavesThePictureAndPositionOnTheFrameAskedFor_data()
{
    QTest::addColumn<bool>("busyMachine");
    QTest::newRow("quiet") << false;
    QTest::newRow("busy machine") << true;
}

void TestSystemMovie::transportLeavesThePictureAndPositionOnTheFrameAskedFor()
{
    QFETCH(bool, busyMachine);
    const int before = m_notices->count();
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_h264));
    QVERIFY(movie);
    movie->load();
    QVERIFY2(waitCued(movie.get()), qPrintable(notices()));
    QVERIFY(qAbs(movie->lengthMs() - H264DurationMs) <= FramePeriodMs);
    std::unique_ptr<BusyProcessors> busy(busyMachine ? new BusyProcessors : nullptr);
    // Where a command takes a paused movie: the frame showing the target,
    // the target kept inside the media.
    const auto frameFor = [](qint64 target) {
        return int(qBound<qint64>(0, target, H264DurationMs - 1) / FramePeriodMs);
    };
    struct Command
    {
        const char *name;
        qint64 step; // 0: the time line, at `at`
        qint64 at;   // -1 with no step: the "to start" button
    };
    const Command commands[] = {
        {"time line at 2.6 s", 0, 2600},
        {"next", 1000, 0},
        {"next to the end", 1000, 0},
        {"next at the end", 1000, 0},
        {"next at the end again", 1000, 0},
        {"previous from the end", -1000, 0},
        {"next", 1000, 0},
        {"to start", 0, -1},
        {"previous at the start", -1000, 0},
        {"next from the start", 1000, 0},
    };
    for (const Command &command : commands) {
        qint64 target = command.step == 0 ? command.at : movie->elapsedMs() + command.step;
        if (command.step < 0)
            target = qMax<qint64>(0, target);
        if (command.at == -1) {
            target = 0;
            movie->toStart(ActionReason::Operator);
        } else {
            movie->seek(target);
        }
        const int frame = frameFor(target);
        const QString wrong = pausedOn(movie.get(), frame, frame * FramePeriodMs);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 (%2 ms): ").arg(command.name).arg(target) + wrong));
    }
    QVERIFY(!movie->isFailed());
    QCOMPARE(m_notices->count(), before);
}

// A paused seek into the hole of a clip (no picture from 1000 to 3000 ms)
// never gets within its window: the media framework lands on the frame after
// the hole each time, or one just after it. After its last repositioning
// the seek gives up and rests on the frame in hand: the picture, the position
// and where the media plays on from all stay there.
void TestSystemMovie::seekThatCannotLandRestsOnTheFrameReached()
{
    // Reached in a few repositionings instead of a hundred.
    QtPlayer::setMaxSeekRetries(5);
    const auto restore = qScopeGuard([] { QtPlayer::setMaxSeekRetries(QtPlayer::DefaultMaxSeekRetries); });
    std::unique_ptr<MovieSourceWMF> movie(newMovie(m_holed));
    QVERIFY(movie);
    movie->load();
    QVERIFY2(waitCued(movie.get()), qPrintable(notices()));
    movie->seek(1500);
    // The frame in hand when it gave up: one of the first after the hole.
    int rest = -1;
    ProgressWait::waitFor([&] {
        rest = frameOnShow(movie.get());
        return !movie->isPlaying() && rest >= HoleAtFrame;
    }, WaitMs);
    QVERIFY2(rest >= HoleAtFrame && rest < HoleAtFrame + 5, qPrintable(QStringLiteral("frame %1 shown").arg(rest)));
    const QString wrong = pausedOn(movie.get(), rest, HoleEndMs + (rest - HoleAtFrame) * FramePeriodMs);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Plays on from the frame it rests on, not from before it.
    movie->unpause();
    int next = -1;
    ProgressWait::waitFor([&] {
        next = shownFrame(movie.get());
        return next != rest;
    }, WaitMs);
    QVERIFY2(next > rest, qPrintable(QStringLiteral("frame %1 shown after frame %2").arg(next).arg(rest)));
}

KORBO_TEST_GUI_MAIN(TestSystemMovie)
#include "tst_systemmovie.moc"
