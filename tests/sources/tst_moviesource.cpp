#include "app/AskUser.h"
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/SelectorParameter.h"
#include "model/sync/SyncDeviceBase.h"
#include "model/sync/SyncItemBase.h"
#include "model/sync/SyncNetwork.h"
#include "platform/media/MediaPlayer.h"
#include "sources/MovieParameter.h"
#include "sources/MovieSourceFFmpeg.h"
#include "sources/SourcesFactory.h"
#include "sources/VideoFFmpegSyncItem.h"
#include "render/RepaintTurns.h"
#include "tests/support/OneItemDeck.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/RunningOutputLoop.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"
#include "tests/support/TexturePixel.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QMutexLocker>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>
#include <memory>

namespace {

// The clip: 100 frames at 25 per second (about 4 s as the container tells),
// frame n shown from n x 40 ms.
constexpr int FramePeriodMs = 40;
constexpr qint64 ClipMs = 4000;

// An item that records the packets of its device's peers.
class RecordingItem : public SyncItemBase
{
public:
    explicit RecordingItem(SyncDeviceBase *device)
        : SyncItemBase(device)
    {
    }
    void apply(const SyncPacket &packet) override { applied.append(packet); }
    QList<int> commands() const
    {
        QList<int> out;
        for (const SyncPacket &p : applied)
            out.append(p.command);
        return out;
    }
    QList<SyncPacket> applied;
};

QByteArray be64(qint64 v)
{
    return be32(quint32(quint64(v) >> 32)) + be32(quint32(quint64(v) & 0xFFFFFFFF));
}

QByteArray movieRecord(double volume, qint64 start, qint64 stop)
{
    QByteArray b(8, 0);
    quint64 bits;
    std::memcpy(&bits, &volume, 8);
    qToBigEndian(bits, b.data());
    return b + be64(start) + be64(stop) + QByteArray(1, 1) + be64(77) + QByteArray(16, 0);
}

SyncPacket timestamp(qint64 ms)
{
    SyncPacket p;
    p.command = SyncCommand::Timestamp;
    p.position = ms;
    return p;
}

// How long each frame of the output loop and each repaint of the GUI thread
// below hold the render lock: a large project on a loaded machine, whose
// frame outlasts the whole while a picture tries the lock at a time.
constexpr int FrameHoldMs = 250;
constexpr int RepaintHoldMs = 250;

// A frame hook of the output loop, hooked before the movie: makes each frame
// take a while under the render lock, as a large project's frame does, and
// counts the frames begun; the first frame that finds the movie's newest
// picture published and not yet taken says how many had begun before it.
class HeavyFrame : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> begun{0};
    std::atomic<AreaSource *> source{nullptr};
    // Frames begun before the picture was found published; -1 until then.
    std::atomic<int> beforePublished{-1};

public slots:
    void beginMasterRender()
    {
        const int before = begun.fetch_add(1);
        AreaSource *watched = source.load();
        if (watched && watched->hasNewFrame() && beforePublished.load() < 0)
            beforePublished.store(before);
        QThread::msleep(FrameHoldMs);
    }
};

// A window of the GUI thread that repaints again and again, each repaint
// under the render lock taken the way the main window takes it for its
// repaints (RepaintTurns) and held for a while, as the canvas's paint passes
// hold it while a movie plays beside an output.
class BusyRepaints : public QWidget
{
public:
    explicit BusyRepaints(QRecursiveMutex *lock)
    {
        setGeometry(10, 10, 120, 90);
        new RepaintTurns(this, [lock] { return lock; });
    }
    std::atomic<int> repaints{0};

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), (++repaints % 2) ? Qt::darkGray : Qt::gray);
        QThread::msleep(RepaintHoldMs);
        update();
    }
};

} // namespace

class TestMovieSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void defaultOptionGroups_data();
    void defaultOptionGroups();
    void movieParameterRecord();
    void sourceRecordRoundTrip();
    void resumeModeFollowsTheProject();
    void missingFileFailsQuietlyAndLoadsLater();
    void firstFrameWaitsAndTimecodes();
    void startRightAfterLoadPlays();
    void publishedFrameFollowsTheClock();
    void newSizeMidPlayWaitsForTheRenderer();
    void picturesWaitWhileAnotherThreadUsesGL();
    void pictureNoOtherFollowsReachesTheTexture_data();
    void pictureNoOtherFollowsReachesTheTexture();
    void unloadWhileAPictureWaitsForTheLock();
    void pausedPictureReachesABusyOutput();
    void syncCatchUp();
    void publishingRule_data();
    void publishingRule();

private:
    MovieSourceFFmpeg *loadedMovie(const QString &path);
    // Makes the newest published frame current and reads its frame index.
    int shownFrame(MovieSourceFFmpeg *movie);
    // The texture's own size, and the frame index it shows at that size.
    QSize textureSize(unsigned texture);
    int frameIn(unsigned texture, const QSize &size);

    GlTestContext *m_gl = nullptr;
    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
    QTemporaryDir m_dir;
    QString m_clip;
};

void TestMovieSource::initTestCase()
{
    m_gl = new GlTestContext;
    if (!m_gl->isValid() || !m_gl->makeCurrent())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
    m_context = new WorkContext;
    m_context->setCanvasGLContext(m_gl->context());
    m_factory = new SourcesFactory(m_context);
    m_clip = m_dir.filePath(QStringLiteral("clip.mkv"));
    MediaGenerator::Options clip;
    clip.audio = false;
    QString error;
    QVERIFY2(MediaGenerator::write(m_clip, clip, &error), qPrintable(error));
}

void TestMovieSource::cleanupTestCase()
{
    delete m_factory;
    delete m_context;
    delete m_gl;
}

MovieSourceFFmpeg *TestMovieSource::loadedMovie(const QString &path)
{
    auto *movie = qobject_cast<MovieSourceFFmpeg *>(m_factory->createSource(4, path, QString()));
    if (!movie)
        return nullptr;
    movie->createGLResources(m_gl->context());
    movie->load();
    if (!ProgressWait::waitFor([movie] { return movie->isLoaded() && movie->isFirstFrameDone(); }, 10000))
        return nullptr;
    return movie;
}

int TestMovieSource::shownFrame(MovieSourceFFmpeg *movie)
{
    if (!ProgressWait::waitFor([movie] { return movie->hasNewFrame(); }, 5000))
        return -3;
    m_gl->makeCurrent();
    movie->beginMasterRender();
    return frameIn(movie->currentTexture(), movie->frameSize());
}

QSize TestMovieSource::textureSize(unsigned texture)
{
    m_gl->makeCurrent();
    QOpenGLFunctions_2_1 *gl = m_gl->gl();
    GLint width = 0;
    GLint height = 0;
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return QSize(width, height);
}

int TestMovieSource::frameIn(unsigned texture, const QSize &size)
{
    m_gl->makeCurrent();
    // The texture holds the picture top row first, so rows read in order
    // make the picture as shown.
    const QImage image = textureImage(texture, size);
    return MediaGenerator::frameIndex(image);
}

void TestMovieSource::defaultOptionGroups_data()
{
    QTest::addColumn<int>("configured");
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("threads"); // -1: no entry
    QTest::newRow("one core") << -1 << 1 << -1;
    QTest::newRow("8 cores, no setting") << -1 << 8 << 4;
    QTest::newRow("8 cores, setting 16") << 16 << 8 << 7;
    QTest::newRow("8 cores, setting 2") << 2 << 8 << 2;
    QTest::newRow("3 cores, no setting") << -1 << 3 << 1;
}

void TestMovieSource::defaultOptionGroups()
{
    QFETCH(int, configured);
    QFETCH(int, cores);
    QFETCH(int, threads);
    const MovieSourceFFmpeg::Options options = MovieSourceFFmpeg::defaultOptions(configured, cores);
    const QVariantMap codec = options.value(QStringLiteral("avcodec")).toMap();
    QCOMPARE(codec.contains(QStringLiteral("threads")), threads >= 0);
    if (threads >= 0)
        QCOMPARE(codec.value(QStringLiteral("threads")).toInt(), threads);
    QVERIFY(options.contains(QStringLiteral("avformat")));

    // Merging adds keys, merges groups entry by entry and replaces the rest.
    MovieSourceFFmpeg movie(m_factory, QStringLiteral("x.mkv"), QString(),
                            {{QStringLiteral("plain"), 1}});
    QVariantHash codecMore;
    codecMore.insert(QStringLiteral("refcounted_frames"), 1);
    movie.mergeOptions({{QStringLiteral("avcodec"), codecMore},
                        {QStringLiteral("plain"), 2},
                        {QStringLiteral("new"), 3}});
    const QVariantHash merged = movie.options().value(QStringLiteral("avcodec")).toHash();
    QCOMPARE(merged.value(QStringLiteral("refcounted_frames")).toInt(), 1);
    QCOMPARE(merged.contains(QStringLiteral("threads")), QThread::idealThreadCount() > 1);
    QCOMPARE(movie.options().value(QStringLiteral("plain")).toInt(), 2);
    QCOMPARE(movie.options().value(QStringLiteral("new")).toInt(), 3);
}

void TestMovieSource::movieParameterRecord()
{
    MovieSourceFFmpeg movie(m_factory, QStringLiteral("x.mkv"), QString(), {});
    MovieParameter *p = movie.movieParameter();
    QCOMPARE(p->name(), QStringLiteral("Movie file"));

    struct Case
    {
        quint32 version;
        qint64 start, stop;
        qint64 expectedStart, expectedStop;
    };
    // Older files kept microseconds; -1 (the end) truncates to 0.
    const Case cases[] = {{131839, 5000000, -1, 5000, 0},
                          {131839, -1999, 2500999, -1, 2500},
                          {131840, 5000, 9000, 5000, 9000}};
    for (const Case &c : cases) {
        QDataStream in(movieRecord(80.0, c.start, c.stop));
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(p->load(in, c.version));
        QVERIFY(in.atEnd());
        QCOMPARE(p->volume(), 80.0f);
        QCOMPARE(p->startPosition(), c.expectedStart);
        QCOMPARE(p->stopPosition(), c.expectedStop);
        QCOMPARE(p->extraValue(), qint64(77));
    }

    // Written back in the same form.
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        p->save(out);
    }
    QCOMPARE(written.toHex(), movieRecord(80.0, 5000, 9000).toHex());

    // A short record is refused and changes nothing.
    QDataStream cut(movieRecord(10.0, 1, 2).left(30));
    cut.setVersion(QDataStream::Qt_5_9);
    QVERIFY(!p->load(cut, 131840));
    QCOMPARE(p->volume(), 80.0f);

    // Once an editor shows the values, a record is consumed but not applied.
    QVERIFY(!p->createCustomWidget(nullptr)); // no editor factory in this test
    QVERIFY(p->editorCreated());
    for (quint32 version : {131839u, 131840u}) {
        QDataStream again(movieRecord(10.0, 1000000, 2000000));
        again.setVersion(QDataStream::Qt_5_9);
        QVERIFY(p->load(again, version));
        QVERIFY(again.atEnd());
        QCOMPARE(p->volume(), 80.0f);
        QCOMPARE(p->startPosition(), qint64(5000));
        QCOMPARE(p->stopPosition(), qint64(9000));
    }
}

void TestMovieSource::sourceRecordRoundTrip()
{
    MovieSourceFFmpeg a(m_factory, QStringLiteral("a.mkv"), QString(), {});
    QDataStream start(movieRecord(55.0, 1200, 3400));
    start.setVersion(QDataStream::Qt_5_9);
    QVERIFY(a.movieParameter()->load(start, 131840));
    a.setResumeMode(BaseMovieSource::RandomPosition);
    a.durationParameter()->setDoubleValue(12.0);
    QByteArray record;
    {
        QDataStream out(&record, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        a.store(out);
    }
    MovieSourceFFmpeg b(m_factory, QStringLiteral("b.mkv"), QString(), {});
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(b.restore(in, 131840));
    QVERIFY(in.atEnd());
    QCOMPARE(b.movieParameter()->volume(), 55.0f);
    QCOMPARE(b.movieParameter()->startPosition(), qint64(1200));
    QCOMPARE(b.movieParameter()->stopPosition(), qint64(3400));
    QCOMPARE(b.resumeMode(), int(BaseMovieSource::RandomPosition));
    QCOMPARE(b.durationParameter()->toDouble(), 12.0);
}

void TestMovieSource::resumeModeFollowsTheProject()
{
    for (int property : {-1, 0, 2}) {
        ProjectFixture fixture;
        if (property >= 0)
            fixture.project->properties().setValue(QStringLiteral("PBDEF_RESUME"), property);
        SourcesFactory factory(&fixture.context);
        fixture.context.setProject(fixture.project.get());
        auto *movie = qobject_cast<BaseMovieSource *>(factory.createSource(4, QStringLiteral("m.mkv"), QString()));
        QVERIFY(movie);
        QCOMPARE(movie->resumeMode(), property < 0 ? int(BaseMovieSource::FromLastPosition) : property);
        QVERIFY(!movie->isGhostable());
        QCOMPARE(movie->sourceType(), 4);
    }
}

void TestMovieSource::missingFileFailsQuietlyAndLoadsLater()
{
    int boxes = 0;
    const AskUser::Handler previous = AskUser::setHandler([&boxes](const AskUser::Request &) {
        ++boxes;
        return QMessageBox::Ok;
    });
    const QString path = m_dir.filePath(QStringLiteral("later.mkv"));
    auto *movie = qobject_cast<MovieSourceFFmpeg *>(m_factory->createSource(4, path, QString()));
    QVERIFY(movie);
    movie->load();
    QVERIFY(movie->isFailed());
    QVERIFY(movie->fileMissing());
    QVERIFY(!movie->isLoading());
    QVERIFY(!movie->player());
    QCOMPARE(boxes, 0);

    // A file that exists but is no movie fails with the message box.
    const QString broken = m_dir.filePath(QStringLiteral("broken.mkv"));
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    auto *bad = qobject_cast<MovieSourceFFmpeg *>(m_factory->createSource(4, broken, QString()));
    bad->load();
    QTRY_VERIFY_WITH_TIMEOUT(bad->isFailed(), 10000);
    QCOMPARE(boxes, 1);
    QVERIFY(!bad->player());

    // Once the file is there, the same source loads.
    QVERIFY(QFile::copy(m_clip, path));
    movie->load();
    QTRY_VERIFY_WITH_TIMEOUT(movie->isLoaded(), 10000);
    QVERIFY(!movie->isFailed());
    AskUser::setHandler(previous);
    delete movie;
    delete bad;
}

void TestMovieSource::firstFrameWaitsAndTimecodes()
{
    MovieSourceFFmpeg *movie = loadedMovie(m_clip);
    QVERIFY(movie);
    // Without a start the movie waits on its first picture.
    QCOMPARE(shownFrame(movie), 0);
    QVERIFY(!movie->isPlaying());
    const qint64 length = movie->lengthMs();
    QVERIFY2(qAbs(length - ClipMs) <= 50, qPrintable(QString::number(length)));
    QCOMPARE(movie->movieParameter()->stopPosition(), length);
    QCOMPARE(movie->durationMs(), length);
    QCOMPARE(movie->frameSize(), QSize(160, 96));
    QVERIFY(movie->durationText().contains(QStringLiteral("\nMPEG4 160x96 25.00 fps, no audio, no alpha\n")));
    QTRY_VERIFY_WITH_TIMEOUT(!movie->previewPending(), 10000);
    QCOMPARE(movie->largePreview().size(), QSize(432, 259));

    struct Row
    {
        qint64 ms;
        bool frames, seconds, fraction;
        const char *text;
    };
    const Row rows[] = {{3723456, true, true, true, "01:02:03/11"},
                        {3723456, false, true, true, "01:02:03.456"},
                        {3723456, true, true, false, "01:02:03"},
                        {3723456, true, false, true, "01:02"},
                        {5, false, true, true, "00:00:00.05"},
                        {360000000, false, false, false, "100:00"}};
    for (const Row &r : rows)
        QCOMPARE(movie->timecodeText(r.ms, r.frames, r.seconds, r.fraction), QString::fromLatin1(r.text));
    // Without a frame rate the frame field holds the milliseconds.
    MovieSourceFFmpeg unloaded(m_factory, QStringLiteral("u.mkv"), QString(), {});
    QCOMPARE(unloaded.timecodeText(3723456, true, true, true), QStringLiteral("01:02:03/456"));
    QCOMPARE(unloaded.currentTimecode(), QStringLiteral("Loading..."));
    delete movie;
}

void TestMovieSource::startRightAfterLoadPlays()
{
    auto *movie = qobject_cast<MovieSourceFFmpeg *>(m_factory->createSource(4, m_clip, QString()));
    movie->createGLResources(m_gl->context());
    movie->load();
    movie->start(ActionReason::Operator);
    QTRY_VERIFY_WITH_TIMEOUT(movie->isPlaying(), 10000);
    QVERIFY(!movie->hasPendingStart());
    QCOMPARE(movie->startReason(), ActionReason::Control);
    delete movie;
}

void TestMovieSource::publishedFrameFollowsTheClock()
{
    MovieSourceFFmpeg *movie = loadedMovie(m_clip);
    QVERIFY(movie);
    SyncDeviceBase device;
    SyncDeviceBase listener;
    SyncDeviceBase::linkDevices(&device, &listener);
    auto *heard = new RecordingItem(&listener);
    QVERIFY(movie->recreateSyncItem(&device));

    movie->setResumeMode(BaseMovieSource::FromLastPosition);
    movie->start(ActionReason::Operator);
    QTRY_VERIFY_WITH_TIMEOUT(movie->player()->position() >= 600, 10000);
    movie->stop(ActionReason::Operator);
    QTRY_VERIFY_WITH_TIMEOUT(!movie->isPlaying(), 5000);
    QTest::qWait(200); // a picture under way is still published
    const qint64 at = movie->player()->position();
    QVERIFY(at >= 600);
    QCOMPARE(shownFrame(movie), int(at / FramePeriodMs));
    QCOMPARE(movie->player()->position(), at); // "From last position" stays
    QCOMPARE(heard->commands(), (QList<int>{SyncCommand::Start, SyncCommand::SetEndLoop, SyncCommand::Stop}));
    QCOMPARE(heard->applied[1].value, movie->lengthMs());

    // "From the beginning": the stop rewinds to the start and says so.
    heard->applied.clear();
    movie->setResumeMode(BaseMovieSource::FromBeginning);
    movie->start(ActionReason::Operator);
    QTRY_VERIFY_WITH_TIMEOUT(movie->isPlaying(), 5000);
    // The start itself went to the start (position 0) before it played, so
    // the position says nothing of the stop's rewind: its seek, once done,
    // has shown its picture.
    ThreadSignalSpy seeks(movie->player(), &MediaPlayer::seekFinished);
    movie->stop(ActionReason::Operator);
    QTRY_COMPARE_WITH_TIMEOUT(seeks.size(), 1, 5000);
    QCOMPARE(seeks.first().first().toLongLong(), qint64(0));
    QCOMPARE(movie->player()->position(), qint64(0));
    QVERIFY(heard->commands().contains(SyncCommand::ToBegin));
    QCOMPARE(shownFrame(movie), 0);
    delete movie;
}

void TestMovieSource::newSizeMidPlayWaitsForTheRenderer()
{
    // Ten pictures of 160 x 96, then twenty of 96 x 64.
    const QSize first(160, 96);
    const QSize second(96, 64);
    constexpr int ResizeAt = 10;
    const QString path = m_dir.filePath(QStringLiteral("resized.mkv"));
    MediaGenerator::Options clip;
    clip.audio = false;
    clip.videoEncoder = QStringLiteral("mjpeg");
    clip.frames = 30;
    clip.resizeAtFrame = ResizeAt;
    clip.resizedWidth = second.width();
    clip.resizedHeight = second.height();
    QString error;
    QVERIFY2(MediaGenerator::write(path, clip, &error), qPrintable(error));
    std::unique_ptr<MovieSourceFFmpeg> movie(loadedMovie(path));
    QVERIFY(movie);
    QCOMPARE(movie->frameSize(), first);

    // While the renderer draws (it holds the render lock), the pictures of
    // the new size wait: the textures it draws stay those of the old size.
    QRecursiveMutex &renderLock = m_factory->renderLock();
    renderLock.lock();
    movie->start(ActionReason::Operator);
    const bool resized = ProgressWait::waitFor([&] { return movie->frameSize() == second; }, 10000);
    QTest::qWait(200);
    const QSize drawnMeanwhile = textureSize(movie->currentTexture());
    renderLock.unlock();
    QVERIFY(resized);
    QCOMPARE(drawnMeanwhile, first);

    // Then every frame the renderer takes is whole: a picture of the old
    // size in an old texture or one of the new size in a new texture.
    bool newSizeSeen = false;
    ProgressWait::Patience patience(10000);
    while (!newSizeSeen && !patience.expired()) {
        if (!ProgressWait::waitFor([&] { return movie->hasNewFrame(); }, 5000))
            break;
        QMutexLocker lock(&renderLock);
        movie->beginMasterRender();
        const unsigned texture = movie->currentTexture();
        const QSize size = textureSize(texture);
        const int index = frameIn(texture, size);
        QVERIFY2(index >= 0, qPrintable(QStringLiteral("no picture at %1x%2").arg(size.width()).arg(size.height())));
        QCOMPARE(size, index < ResizeAt ? first : second);
        newSizeSeen = index >= ResizeAt;
    }
    QVERIFY(newSizeSeen);
}

// The player's thread makes its GL calls only under the render lock, which
// every thread that works in GL holds meanwhile: while another thread holds
// it, no picture is uploaded or published; once it is let go, they come again.
void TestMovieSource::picturesWaitWhileAnotherThreadUsesGL()
{
    std::unique_ptr<MovieSourceFFmpeg> movie(loadedMovie(m_clip));
    QVERIFY(movie);
    movie->setResumeMode(BaseMovieSource::FromLastPosition);
    movie->start(ActionReason::Operator);
    QVERIFY(ProgressWait::waitFor([&] { return movie->hasNewFrame(); }, 10000));

    QRecursiveMutex &renderLock = m_factory->renderLock();
    renderLock.lock();
    m_gl->makeCurrent();
    movie->beginMasterRender(); // the newest picture is taken
    QVERIFY(!movie->hasNewFrame());
    const int writeSlot = movie->writeSlot();
    // The player goes on decoding: its position moves on at least twice (it
    // moves on for each picture that waited for the lock in vain), however
    // slowly a busy machine lets it.
    qint64 last = movie->player()->position();
    int moves = 0;
    const bool decodedMeanwhile = ProgressWait::waitFor(
        [&] {
            const qint64 now = movie->player()->position();
            if (now != last) {
                ++moves;
                last = now;
            }
            return moves >= 2;
        },
        10000);
    const bool publishedMeanwhile = movie->hasNewFrame() || movie->writeSlot() != writeSlot;
    renderLock.unlock();
    QVERIFY(decodedMeanwhile);
    QVERIFY(!publishedMeanwhile);
    QTRY_VERIFY_WITH_TIMEOUT(movie->hasNewFrame(), 10000);
}

// A paused seek or a step makes one picture and no other follows it: when the
// render lock is busy longer than a picture may wait for it while playing,
// that picture still reaches the texture once the lock is free, and the
// position tells the same frame.
void TestMovieSource::pictureNoOtherFollowsReachesTheTexture_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("expectedFrame");
    // Paused on frame 50 (2000 ms) beforehand.
    QTest::newRow("seek while paused") << QStringLiteral("seek") << 75;
    QTest::newRow("next frame") << QStringLiteral("next") << 51;
    QTest::newRow("previous frame") << QStringLiteral("previous") << 49;
}

void TestMovieSource::pictureNoOtherFollowsReachesTheTexture()
{
    QFETCH(QString, command);
    QFETCH(int, expectedFrame);
    std::unique_ptr<MovieSourceFFmpeg> movie(loadedMovie(m_clip));
    QVERIFY(movie);
    QCOMPARE(shownFrame(movie.get()), 0);
    movie->setResumeMode(BaseMovieSource::FromLastPosition);
    movie->start(ActionReason::Operator);
    QTRY_VERIFY_WITH_TIMEOUT(movie->player()->position() >= 400, 10000);
    movie->pause();
    QTRY_VERIFY_WITH_TIMEOUT(movie->player()->isPaused(), 5000);
    ThreadSignalSpy seeks(movie->player(), &MediaPlayer::seekFinished);
    movie->seek(2000);
    QTRY_COMPARE_WITH_TIMEOUT(seeks.size(), 1, 5000);
    // The seek's picture came after every picture played before the pause.
    QCOMPARE(shownFrame(movie.get()), 50);

    // The picture is handed over only after the frame handler has given up
    // on the lock: then the position announces it.
    ThreadSignalSpy positions(movie->player(), &MediaPlayer::positionChanged);
    QRecursiveMutex &renderLock = m_factory->renderLock();
    renderLock.lock();
    if (command == QLatin1String("seek"))
        movie->seek(expectedFrame * FramePeriodMs + FramePeriodMs / 2);
    else if (command == QLatin1String("next"))
        movie->nextFrame();
    else
        movie->previousFrame();
    const bool handedOver = ProgressWait::waitFor([&] { return positions.size() >= 1; }, 10000);
    const bool publishedMeanwhile = movie->hasNewFrame();
    renderLock.unlock();
    QVERIFY(handedOver);
    QVERIFY(!publishedMeanwhile);
    QCOMPARE(shownFrame(movie.get()), expectedFrame);
    QCOMPARE(movie->player()->position() / FramePeriodMs, qint64(expectedFrame));
    QCOMPARE(movie->positionMs() / FramePeriodMs, qint64(expectedFrame));
}

// A picture kept for want of the render lock holds nothing up: the movie
// unloads while it waits (the GUI thread, which unloads, holding the lock as
// it does while it repaints), and loads and shows its pictures again after.
void TestMovieSource::unloadWhileAPictureWaitsForTheLock()
{
    std::unique_ptr<MovieSourceFFmpeg> movie(loadedMovie(m_clip));
    QVERIFY(movie);
    QCOMPARE(shownFrame(movie.get()), 0);
    ThreadSignalSpy positions(movie->player(), &MediaPlayer::positionChanged);
    QRecursiveMutex &renderLock = m_factory->renderLock();
    {
        QMutexLocker lock(&renderLock);
        movie->seek(1000);
        QVERIFY(ProgressWait::waitFor([&] { return positions.size() >= 1; }, 10000));
        movie->unload();
        QVERIFY(!movie->player());
        QVERIFY(!movie->hasNewFrame());
    }
    movie->load();
    QVERIFY(ProgressWait::waitFor([&] { return movie->isLoaded() && movie->isFirstFrameDone(); }, 10000));
    QCOMPARE(shownFrame(movie.get()), 0);
}

// A paused movie on an output that runs, while the output loop and the GUI
// thread pass the render lock between themselves without a pause, each
// holding it longer than a picture tries it at a time: each seek and step
// shows its picture with no further command to bring it, and gets its turn
// at the lock as they do. Once the player has handed the picture over (its
// position tells it), having tried the lock in vain, the output begins at
// most one more frame (one that had its turn already) before the picture is
// published, however long the loop and the GUI go on. Repeated, so that a
// picture left out by the two busy threads shows in one of the steps.
void TestMovieSource::pausedPictureReachesABusyOutput()
{
    QRecursiveMutex &renderLock = m_factory->renderLock();
    m_context->setGuiSuspended(false);
    auto output = std::make_unique<RunningOutputLoop>(m_context, m_gl->context());
    QVERIFY(output->waitRunning());
    HeavyFrame heavy;
    QVERIFY(output->loop()->addFrameHook(&heavy, "beginMasterRender()"));

    std::unique_ptr<MovieSourceFFmpeg> movie(loadedMovie(m_clip));
    QVERIFY(movie);
    movie->setResumeMode(BaseMovieSource::FromLastPosition);
    // The frame the output loop has made current, read under the lock.
    const auto shown = [&] {
        QMutexLocker lock(&renderLock);
        return frameIn(movie->currentTexture(), movie->frameSize());
    };
    QVERIFY(ProgressWait::waitFor([&] { return shown() == 0; }, 10000));
    movie->start(ActionReason::Operator);
    QTRY_VERIFY_WITH_TIMEOUT(movie->player()->position() >= 400, 10000);
    movie->pause();
    QTRY_VERIFY_WITH_TIMEOUT(movie->player()->isPaused(), 5000);
    QVERIFY(ProgressWait::waitFor([&] { return !movie->hasNewFrame(); }, 10000));

    BusyRepaints repaints(&renderLock);
    repaints.show();
    QVERIFY(ProgressWait::waitForWindowExposed(&repaints));
    const int repaintsBefore = repaints.repaints.load();
    QVERIFY(ProgressWait::waitFor([&] { return repaints.repaints >= repaintsBefore + 2; }, 10000));

    // Frames begun when the player handed the picture over (its thread).
    std::atomic<int> beganAtHandOver{-1};
    QObject handOvers;
    connect(movie->player(), &MediaPlayer::positionChanged, &handOvers,
            [&](qint64) {
                int unset = -1;
                beganAtHandOver.compare_exchange_strong(unset, heavy.begun.load());
            },
            Qt::DirectConnection);
    heavy.source.store(movie.get());

    // Each step: the command, then the frame it shows (the clip's frame n
    // starts at n x 40 ms); the round is made twice.
    const QList<QPair<QString, int>> round = {
        {QStringLiteral("seek"), 75},     {QStringLiteral("next"), 76},     {QStringLiteral("next"), 77},
        {QStringLiteral("previous"), 76}, {QStringLiteral("seek"), 20},     {QStringLiteral("next"), 21},
        {QStringLiteral("previous"), 20}, {QStringLiteral("previous"), 19}, {QStringLiteral("seek"), 60},
        {QStringLiteral("next"), 61},     {QStringLiteral("seek"), 90},     {QStringLiteral("previous"), 89},
    };
    const QList<QPair<QString, int>> steps = round + round;
    for (const auto &step : steps) {
        const QString &command = step.first;
        const int expected = step.second;
        beganAtHandOver.store(-1);
        heavy.beforePublished.store(-1);
        if (command == QLatin1String("seek"))
            movie->seek(expected * FramePeriodMs + FramePeriodMs / 2);
        else if (command == QLatin1String("next"))
            movie->nextFrame();
        else
            movie->previousFrame();
        int last = -1;
        const bool reached = ProgressWait::waitFor([&] { return (last = shown()) == expected; }, 10000);
        QVERIFY2(reached, qPrintable(QStringLiteral("%1 to frame %2: the output shows frame %3, the player is at %4 ms")
                                         .arg(command)
                                         .arg(expected)
                                         .arg(last)
                                         .arg(movie->player()->position())));
        QVERIFY(ProgressWait::waitFor([&] { return beganAtHandOver.load() >= 0; }, 10000));
        const int framesBetween = heavy.beforePublished.load() - beganAtHandOver.load();
        QVERIFY2(heavy.beforePublished.load() >= 0 && framesBetween <= 1,
                 qPrintable(QStringLiteral("%1 to frame %2: %3 frames of the output began while the picture "
                                           "waited for its turn")
                                .arg(command)
                                .arg(expected)
                                .arg(framesBetween)));
    }
    heavy.source.store(nullptr);
    repaints.hide();
    output->loop()->removeFrameHook(&heavy, "beginMasterRender()");
    movie.reset();
    output.reset();
    m_context->setGuiSuspended(true);
}

void TestMovieSource::syncCatchUp()
{
    MovieSourceFFmpeg *movie = loadedMovie(m_clip);
    QVERIFY(movie);
    OneItemDeck deck(movie);
    movie->setParentDeck(&deck);
    SyncDeviceBase device;
    auto *item = qobject_cast<VideoFFmpegSyncItem *>(movie->recreateSyncItem(&device));
    QVERIFY(item);
    QVERIFY(qAbs(item->frameRate() - 25.0) < 0.01);
    const qint64 duration = movie->durationMs();
    QCOMPARE(item->lengthMs(), duration);
    ThreadSignalSpy seeks(movie->player(), &MediaPlayer::seekFinished);
    QSignalSpy started(movie, &AreaSource::started);

    // Stopped and 600 ms off: moved to start + t, and started as the deck's current item.
    item->apply(timestamp(600));
    QTRY_COMPARE_WITH_TIMEOUT(seeks.size(), 1, 5000);
    QVERIFY(qAbs(seeks.first().first().toLongLong() - 600) <= FramePeriodMs);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().value<ActionReason::Type>(), ActionReason::Network);
    QTRY_VERIFY_WITH_TIMEOUT(movie->isPlaying(), 5000);

    struct Case
    {
        qint64 aheadMs;  // the master's time stamp ahead of this copy
        bool repeat;
        qint64 expected; // target of the seek, -1: none
    };
    // Far behind: seek to start + t + 20; slightly behind: the clock only;
    // with "Repeat" a time stamp of 2.5 durations is half a duration; beyond
    // the duration without it nothing moves.
    const Case cases[] = {{1200, true, 0}, {800, true, -1}, {-1, true, duration / 2 + 20}, {-2, false, -1}};
    for (const Case &c : cases) {
        movie->endBehaviorParameter()->setIntValue(c.repeat ? AreaSource::Repeat : AreaSource::Once);
        seeks.clear();
        movie->seek(0);
        QTRY_COMPARE_WITH_TIMEOUT(seeks.size(), 1, 5000);
        seeks.clear();
        const qint64 here = movie->positionMs();
        const qint64 t = c.aheadMs == -1 ? duration * 5 / 2 : (c.aheadMs == -2 ? duration + 500 : here + c.aheadMs);
        const qint64 target = c.expected == 0 ? t + 20 : c.expected;
        item->apply(timestamp(t));
        if (c.expected < 0) {
            QTest::qWait(300);
            QCOMPARE(seeks.size(), 0);
            continue;
        }
        QTRY_COMPARE_WITH_TIMEOUT(seeks.size(), 1, 5000);
        const qint64 landed = seeks.first().first().toLongLong();
        // The seek shows the picture of the target time: one frame period either side.
        QVERIFY2(qAbs(landed - target) <= FramePeriodMs,
                 qPrintable(QStringLiteral("target %1 landed %2").arg(target).arg(landed)));
    }

    // Commands after the position part.
    movie->stop(ActionReason::Operator);
    QTRY_VERIFY_WITH_TIMEOUT(!movie->isPlaying(), 5000);
    SyncPacket start;
    start.command = SyncCommand::Start;
    start.position = -1;
    item->apply(start);
    QTRY_VERIFY_WITH_TIMEOUT(movie->isPlaying(), 5000);
    QCOMPARE(item->running(), quint8(1));

    // Publishing: the clock's seconds less the start position (0 here).
    SyncDeviceBase listener;
    SyncDeviceBase::linkDevices(&device, &listener);
    auto *heard = new RecordingItem(&listener);
    item->publishPosition(2.5);
    QCOMPARE(heard->applied.size(), 1);
    QCOMPARE(heard->applied.first().command, int(SyncCommand::Timestamp));
    QCOMPARE(heard->applied.first().position, qint64(2500));

    // "Repeat" over an empty play range has nothing to wrap around.
    movie->endBehaviorParameter()->setIntValue(AreaSource::Repeat);
    movie->movieParameter()->setStartPosition(1000);
    movie->movieParameter()->setStopPosition(1000);
    QCOMPARE(movie->durationMs(), qint64(0));
    seeks.clear();
    item->apply(timestamp(2500));
    QTest::qWait(300);
    QCOMPARE(seeks.size(), 0);

    movie->setParentDeck(nullptr);
    delete movie;
}

void TestMovieSource::publishingRule_data()
{
    QTest::addColumn<bool>("networkOn");
    QTest::addColumn<bool>("networkMaster");
    QTest::addColumn<bool>("deviceEnabled");
    QTest::addColumn<bool>("deviceMaster");
    QTest::addColumn<bool>("publishes");
    QTest::newRow("network off, enabled master device") << false << false << true << true << true;
    QTest::newRow("network off, device not master") << false << false << true << false << false;
    QTest::newRow("network off, device disabled") << false << false << false << true << false;
    QTest::newRow("network master") << true << true << false << false << true;
    QTest::newRow("slave, enabled master device") << true << false << true << true << false;
}

void TestMovieSource::publishingRule()
{
    QFETCH(bool, networkOn);
    QFETCH(bool, networkMaster);
    QFETCH(bool, deviceEnabled);
    QFETCH(bool, deviceMaster);
    QFETCH(bool, publishes);
    SyncNetwork::Link link;
    link.enabled = [networkOn] { return networkOn; };
    link.isMaster = [networkMaster] { return networkMaster; };
    SyncNetwork::instance()->install(link);
    SyncDeviceBase device;
    device.setEnabled(deviceEnabled);
    device.setMaster(deviceMaster);
    MovieSourceFFmpeg movie(m_factory, QStringLiteral("p.mkv"), QString(), {});
    auto *item = qobject_cast<VideoFFmpegSyncItem *>(movie.recreateSyncItem(&device));
    QVERIFY(item);
    QCOMPARE(item->shouldPublish(), publishes);
    SyncNetwork::instance()->uninstall();
}

KORBO_TEST_GUI_MAIN(TestMovieSource)
#include "tst_moviesource.moc"
