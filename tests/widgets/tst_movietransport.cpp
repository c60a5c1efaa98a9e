// The movie transport panel over both kinds of movie (FFmpeg and the
// system's media framework) on a real clip, and over a sound: the play/pause
// button pressed as the movie wraps at the end of its play range leaves the
// movie as the button then shows it, and the loop buttons pressed in either order leave the movie
// with the loop the time line shows, in its record and in what it plays.
#include "app/WorkContext.h"
#include "model/ActionReason.h"
#include "platform/media/MediaPlayer.h"
#include "sources/AudioSourceFFmpeg.h"
#include "sources/BaseMovieSource.h"
#include "sources/MovieParameter.h"
#include "sources/MovieSourceFFmpeg.h"
#include "sources/MovieSourceWMF.h"
#include "sources/QtPlayer.h"
#include "sources/SourcesFactory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"
#include "widgets/TimeLineControlPopup.h"
#include "widgets/TouchTimeLine.h"

#include "tests/support/GlTestContext.h"
#include "tests/support/HandMouse.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/TexturePixel.h"

#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QOpenGLFunctions>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// The clip: 100 frames at 25 per second (4 s); frame n is shown from n x 40 ms.
constexpr int ClipFrames = 100;
constexpr int FramePeriodMs = 40;
constexpr int WaitMs = 20000;
constexpr int FFmpegMovie = 4;
constexpr int SystemMovie = 13;

// Where the press falls against the end of the play range: while the last
// frames play, right as the player meets the end (before this thread hears
// of it), or once this thread has heard of it.
enum Moment { BeforeTheEnd, AsThePlayerMeetsIt, AfterTheEnd };

QString kindName(int type)
{
    return type == SystemMovie ? QStringLiteral("system movie") : QStringLiteral("FFmpeg movie");
}

} // namespace

class TstMovieTransport : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<GlTestContext> m_gl;
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<SourcesFactory> m_factory;
    std::unique_ptr<MessageBoxAnswerer> m_notices;
    QTemporaryDir m_dir;
    QString m_clip;

    // A movie of the kind, loaded and resting on its first frame.
    BaseMovieSource *cuedMovie(int type)
    {
        auto *movie = qobject_cast<BaseMovieSource *>(m_factory->createSource(type, m_clip, QString()));
        if (!movie)
            return nullptr;
        if (type == FFmpegMovie)
            movie->createGLResources(m_gl->context());
        movie->load();
        if (!ProgressWait::waitFor([&] { return movie->isFailed() || frameOnShow(movie) == 0; }, WaitMs)
            || movie->isFailed()) {
            delete movie;
            return nullptr;
        }
        return movie;
    }
    // The frame index of the newest picture the movie has handed to the
    // output; -2 while it has none.
    int frameOnShow(BaseMovieSource *movie)
    {
        m_gl->makeCurrent();
        movie->beginMasterRender();
        const unsigned texture = movie->currentTexture();
        const QSize size = movie->frameSize();
        if (!texture || size.isEmpty())
            return -2;
        const QImage image = textureImage(texture, size);
        // The system player draws the picture upright for GL (bottom row
        // first); the FFmpeg movie uploads it top row first.
        return MediaGenerator::frameIndex(movie->sourceType() == SystemMovie ? image.mirrored() : image);
    }
    // Whatever was asked of the movie's player so far has been carried out.
    static bool playerCaughtUp(BaseMovieSource *movie)
    {
        if (auto *system = qobject_cast<MovieSourceWMF *>(movie)) {
            auto reached = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(system->player(), [reached] { *reached = true; }, Qt::QueuedConnection);
            return ProgressWait::waitFor([&] { return reached->load(); }, WaitMs);
        }
        return true;
    }
    // The media under the movie has come to rest (paused) or runs.
    static bool mediaPaused(BaseMovieSource *movie)
    {
        if (auto *system = qobject_cast<MovieSourceWMF *>(movie))
            return system->player()->isPaused();
        auto *ffmpeg = qobject_cast<MovieSourceFFmpeg *>(movie);
        return ffmpeg->player()->isPaused();
    }
    static bool buttonShowsPlay(TimeLineControlPopup &popup)
    {
        return popup.playButton()->normalIcon() == IconStylizer::get(QStringLiteral(":/img/images/play.png"), 6);
    }
    static bool buttonShowsPause(TimeLineControlPopup &popup)
    {
        return popup.playButton()->normalIcon() == IconStylizer::get(QStringLiteral(":/img/images/pause.png"), 6);
    }
    // The button pressed by the hand, the pointer already on it: the press
    // reaches the button before any event this thread has waiting.
    static void pressPlayButton(TimeLineControlPopup &popup)
    {
        const QPoint middle = popup.playButton()->rect().center();
        HandMouse::at(popup.playButton(), QTest::MousePress, middle, Qt::LeftButton, Qt::NoModifier, 0);
        HandMouse::at(popup.playButton(), QTest::MouseRelease, middle, Qt::LeftButton, Qt::NoModifier, 0);
    }
    // The movie rests on one frame: read from the output a second and two
    // seconds after it has paused, the same frame, and the button shows
    // play. Empty when so, else what was seen; the frame in resting.
    QString staysPaused(BaseMovieSource *movie, TimeLineControlPopup &popup, int &resting)
    {
        if (!playerCaughtUp(movie) || !ProgressWait::waitFor([&] { return mediaPaused(movie); }, WaitMs))
            return QStringLiteral("the media never paused");
        QTest::qWait(1000);
        const int first = frameOnShow(movie);
        QTest::qWait(1000);
        const int second = frameOnShow(movie);
        resting = second;
        if (first < 0 || first != second || movie->isPlaying() || !mediaPaused(movie) || !buttonShowsPlay(popup))
            return QStringLiteral("frames %1 then %2, %3, media %4, button shows %5")
                .arg(first)
                .arg(second)
                .arg(movie->isPlaying() ? QStringLiteral("playing") : QStringLiteral("paused"))
                .arg(mediaPaused(movie) ? QStringLiteral("paused") : QStringLiteral("running"))
                .arg(buttonShowsPlay(popup) ? QStringLiteral("play") : QStringLiteral("pause"));
        return QString();
    }
    // The movie plays on: a new frame on the output a second and two seconds
    // after it began to play, and the button shows pause.
    QString playsOn(BaseMovieSource *movie, TimeLineControlPopup &popup)
    {
        if (!playerCaughtUp(movie))
            return QStringLiteral("the player's thread is held up");
        const int first = frameOnShow(movie);
        QTest::qWait(1000);
        const int second = frameOnShow(movie);
        QTest::qWait(1000);
        const int third = frameOnShow(movie);
        if (second < 0 || third < 0 || second == first || third == second || !movie->isPlaying()
            || !buttonShowsPause(popup))
            return QStringLiteral("frames %1, %2, %3, %4, button shows %5")
                .arg(first)
                .arg(second)
                .arg(third)
                .arg(movie->isPlaying() ? QStringLiteral("playing") : QStringLiteral("paused"))
                .arg(buttonShowsPause(popup) ? QStringLiteral("pause") : QStringLiteral("play"));
        return QString();
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_gl = std::make_unique<GlTestContext>();
        QVERIFY(m_gl->isValid() && m_gl->makeCurrent());
        {
            QMediaPlayer probe;
            QVERIFY2(probe.service(),
                     "Qt Multimedia has no media service (Debian package libqt5multimedia5-plugins): run tools/setup");
        }
        m_context = std::make_unique<WorkContext>();
        m_context->setCanvasGLContext(m_gl->context());
        m_factory = std::make_unique<SourcesFactory>(m_context.get());
        MediaGenerator::Options clip;
        clip.audio = false;
        clip.frames = ClipFrames;
        clip.videoEncoder = QStringLiteral("mjpeg");
        m_clip = m_dir.filePath(QStringLiteral("clip.mkv"));
        QString error;
        QVERIFY2(MediaGenerator::write(m_clip, clip, &error), qPrintable(error));
        m_notices = std::make_unique<MessageBoxAnswerer>();
    }
    void cleanupTestCase()
    {
        m_notices.reset();
        m_factory.reset();
        m_context.reset();
        m_gl.reset();
        m_xdg.reset();
    }

    // Played from 3.3 to 3.5 s of the 4 s clip, the button is pressed at a
    // moment drawn around the end of the play range (seeded): while the last
    // frames play, as the player meets the end, or once the movie has heard
    // of it (the system movie has then stopped at its end, the FFmpeg movie
    // plays on from the start). What the button showed at the press is what
    // the movie does after it: paused on one frame, or playing; a paused
    // movie then plays on from a second press.
    void pressAtTheEndOfTheRange_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("moment");
        QTest::addColumn<quint32>("seed");
        const struct
        {
            Moment moment;
            const char *name;
        } moments[] = {{BeforeTheEnd, "before the end"},
                       {AsThePlayerMeetsIt, "as the player meets the end"},
                       {AfterTheEnd, "after the end"}};
        for (int type : {FFmpegMovie, SystemMovie})
            for (const auto &moment : moments)
                for (quint32 seed : {11u, 29u})
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2, seed %3")
                                                 .arg(kindName(type), QLatin1String(moment.name))
                                                 .arg(seed)))
                        << type << int(moment.moment) << seed;
    }
    void pressAtTheEndOfTheRange()
    {
        QFETCH(int, type);
        QFETCH(int, moment);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const int before = m_notices->count();
        QWidget window;
        window.resize(1200, 600);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(10, 10, 200, 24);
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));

        BaseMovieSource *movie = cuedMovie(type);
        QVERIFY(movie);
        // Gone with the test: no player of it plays on beside the next one.
        const auto remove = qScopeGuard([movie] { delete movie; });
        TimeLineControlPopup popup(anchor);
        popup.attachMovie(movie);
        popup.showUnder(anchor, true);
        QVERIFY(popup.isVisible());
        QVERIFY(buttonShowsPlay(popup));
        // The pointer comes to the button.
        const QPoint middle = popup.playButton()->rect().center();
        HandMouse::at(popup.playButton(), QTest::MouseMove, middle + QPoint(3, 0));
        HandMouse::at(popup.playButton(), QTest::MouseMove, middle);

        // The moment the player meets the end of the range, in its thread.
        auto metTheEnd = std::make_shared<std::atomic<bool>>(false);
        if (auto *system = qobject_cast<MovieSourceWMF *>(movie))
            connect(system->player(), &QtPlayer::playingEnd, system->player(), [metTheEnd] { *metTheEnd = true; },
                    Qt::DirectConnection);
        else
            connect(qobject_cast<MovieSourceFFmpeg *>(movie)->player(), &MediaPlayer::stopPositionReached,
                    movie, [metTheEnd] { *metTheEnd = true; }, Qt::DirectConnection);

        const qint64 from = 3300 + random.bounded(200);
        movie->seek(from);
        QVERIFY(ProgressWait::waitFor([&] { return qAbs(frameOnShow(movie) - from / FramePeriodMs) <= 1; }, WaitMs));
        QVERIFY(playerCaughtUp(movie));
        metTheEnd->store(false);
        pressPlayButton(popup);
        QVERIFY(ProgressWait::waitFor([&] { return movie->isPlaying(); }, WaitMs));

        const int lastFrames = ClipFrames - 2 - random.bounded(4);
        const int delayMs = random.bounded(60);
        QString when;
        switch (moment) {
        case BeforeTheEnd:
            // One of the last frames is on show.
            QVERIFY(ProgressWait::waitFor([&] { return frameOnShow(movie) >= lastFrames || *metTheEnd; }, WaitMs));
            when = QStringLiteral("frame %1 on show").arg(frameOnShow(movie));
            break;
        case AsThePlayerMeetsIt: {
            QVERIFY(ProgressWait::waitFor([&] { return frameOnShow(movie) >= lastFrames - 4 || *metTheEnd; }, WaitMs));
            // This thread runs none of its events from here to the press:
            // the end is pressed into before the movie hears of it.
            QElapsedTimer waited;
            waited.start();
            while (!*metTheEnd && waited.elapsed() < WaitMs)
                QThread::msleep(1);
            QVERIFY(*metTheEnd);
            QThread::msleep(delayMs);
            when = QStringLiteral("%1 ms after the player met the end").arg(delayMs);
            break;
        }
        case AfterTheEnd:
            // The movie has heard of the end: the system movie has stopped
            // there, the FFmpeg movie shows the first frames again.
            QVERIFY(ProgressWait::waitFor(
                [&] {
                    return *metTheEnd && (type == SystemMovie ? !movie->isPlaying() : frameOnShow(movie) < 10);
                },
                WaitMs));
            QTest::qWait(delayMs);
            when = QStringLiteral("%1 ms after the movie heard of the end").arg(delayMs);
            break;
        }
        const bool pausing = buttonShowsPause(popup);
        pressPlayButton(popup);
        int resting = -1;
        const QString wrong = pausing ? staysPaused(movie, popup, resting) : playsOn(movie, popup);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 pressed, %2: ")
                                                 .arg(pausing ? QStringLiteral("pause") : QStringLiteral("play"), when)
                                             + wrong));
        // Played on from where it rests; the system movie stops at the end
        // of its range, so only from a frame well before it.
        if (pausing && (type == FFmpegMovie || resting < ClipFrames / 2)) {
            pressPlayButton(popup);
            const QString still = playsOn(movie, popup);
            QVERIFY2(still.isEmpty(), qPrintable(QStringLiteral("play pressed after the pause: ") + still));
        }
        QVERIFY(!movie->isFailed());
        QCOMPARE(m_notices->count(), before);
    }

    // A 2 s sound played from 1.7 s, paused as its player meets the end and
    // goes back to the start (before this thread hears of it): it stays
    // paused where it is, and the button shows play.
    void soundPausedAsItLoopsStaysPaused()
    {
        MediaGenerator::Options options;
        options.video = false;
        options.frames = 50;
        const QString file = m_dir.filePath(QStringLiteral("tone.mka"));
        QVERIFY(MediaGenerator::write(file, options));
        QWidget window;
        window.resize(1200, 600);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(10, 10, 200, 24);
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));
        auto *sound = qobject_cast<AudioSourceFFmpeg *>(m_factory->createAndLoadSource(15, file, QString(), {}));
        QVERIFY(sound);
        const auto remove = qScopeGuard([sound] { delete sound; });
        QVERIFY(ProgressWait::waitFor([&] { return sound->isLoaded(); }, WaitMs));
        TimeLineControlPopup popup(anchor);
        popup.attachMovie(sound);
        popup.showUnder(anchor, true);
        const QPoint middle = popup.playButton()->rect().center();
        HandMouse::at(popup.playButton(), QTest::MouseMove, middle + QPoint(3, 0));
        HandMouse::at(popup.playButton(), QTest::MouseMove, middle);
        auto metTheEnd = std::make_shared<std::atomic<bool>>(false);
        connect(sound->player(), &MediaPlayer::stopPositionReached, sound, [metTheEnd] { *metTheEnd = true; },
                Qt::DirectConnection);
        sound->seek(1700);
        QVERIFY(ProgressWait::waitFor([&] { return qAbs(sound->elapsedMs() - 1700) < 100; }, WaitMs));
        metTheEnd->store(false);
        pressPlayButton(popup);
        QVERIFY(ProgressWait::waitFor([&] { return buttonShowsPause(popup); }, WaitMs));
        // This thread runs none of its events from here to the press.
        QElapsedTimer waited;
        waited.start();
        while (!*metTheEnd && waited.elapsed() < WaitMs)
            QThread::msleep(1);
        QVERIFY(*metTheEnd);
        pressPlayButton(popup);
        QVERIFY(ProgressWait::waitFor([&] { return sound->player()->isPaused(); }, WaitMs));
        QTest::qWait(1000);
        const qint64 first = sound->player()->position();
        QTest::qWait(1000);
        const qint64 second = sound->player()->position();
        QVERIFY2(first == second && sound->player()->isPaused() && !sound->isPlaying() && buttonShowsPlay(popup),
                 qPrintable(QStringLiteral("at %1 then %2 ms, %3, button shows %4")
                                .arg(first)
                                .arg(second)
                                .arg(sound->isPlaying() ? QStringLiteral("playing") : QStringLiteral("paused"))
                                .arg(buttonShowsPlay(popup) ? QStringLiteral("play") : QStringLiteral("pause"))));
    }

    // Loop end, then a loop begin after it (the two ends swap), or loop
    // begin, then a loop end before it: the loop the time line shows is the
    // one the movie parameter holds, its record holds, the player plays by,
    // and the movie plays.
    void loopEndsInEitherOrder_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("endFirst");
        for (int type : {FFmpegMovie, SystemMovie}) {
            QTest::newRow(qPrintable(kindName(type) + QStringLiteral(", end first, then a begin after it")))
                << type << true;
            QTest::newRow(qPrintable(kindName(type) + QStringLiteral(", begin first, then an end before it")))
                << type << false;
        }
    }
    void loopEndsInEitherOrder()
    {
        QFETCH(int, type);
        QFETCH(bool, endFirst);
        QWidget owner;
        BaseMovieSource *movie = cuedMovie(type);
        QVERIFY(movie);
        // Gone with the test: no player of it plays on beside the next one.
        const auto remove = qScopeGuard([movie] { delete movie; });
        TimeLineControlPopup popup(&owner);
        popup.attachMovie(movie);
        MovieParameter *parameter = movie->movieParameter();

        popup.resetLoopClicked();
        QCOMPARE(parameter->startPosition(), qint64(0));
        QCOMPARE(parameter->stopPosition(), movie->lengthMs());
        // Where the movie says it is when each button is pressed.
        const auto pressAt = [&](qint64 ms, bool begin) -> qint64 {
            movie->seek(ms);
            if (!ProgressWait::waitFor([&] { return qAbs(frameOnShow(movie) - ms / FramePeriodMs) <= 1; }, WaitMs))
                return -1;
            const qint64 at = movie->elapsedMs();
            if (begin)
                popup.beginLoopClicked();
            else
                popup.endLoopClicked();
            return at;
        };
        const qint64 first = pressAt(endFirst ? 1000 : 3000, !endFirst);
        const qint64 second = pressAt(endFirst ? 3000 : 1000, endFirst);
        QVERIFY(first >= 0 && second >= 0);
        const qint64 begin = qMin(first, second);
        const qint64 end = qMax(first, second);
        QVERIFY2(end - begin > 1500, qPrintable(QStringLiteral("pressed at %1 and %2 ms").arg(first).arg(second)));

        // Shown, held, recorded and played by.
        QCOMPARE(popup.timeLine()->selectionBegin(), begin);
        QCOMPARE(popup.timeLine()->selectionEnd(), end);
        QCOMPARE(parameter->startPosition(), begin);
        QCOMPARE(parameter->stopPosition(), end);
        QByteArray record;
        {
            QDataStream out(&record, QIODevice::WriteOnly);
            parameter->save(out);
        }
        MovieParameter read(nullptr);
        {
            QDataStream in(record);
            QVERIFY(read.load(in, MovieParameter::MillisecondsVersion));
        }
        QCOMPARE(read.startPosition(), begin);
        QCOMPARE(read.stopPosition(), end);
        if (auto *system = qobject_cast<MovieSourceWMF *>(movie)) {
            QCOMPARE(system->player()->startPosition(), begin);
            QCOMPARE(system->player()->stopPosition(), end);
        } else {
            auto *ffmpeg = qobject_cast<MovieSourceFFmpeg *>(movie);
            QCOMPARE(ffmpeg->player()->startPosition(), begin);
            QCOMPARE(ffmpeg->player()->stopPosition(), end);
        }

        // Played from the loop's begin: every frame shown lies inside the
        // loop, and the playing reaches its last frames (a busy machine's
        // player skips some).
        movie->toStart(ActionReason::Operator);
        QVERIFY(ProgressWait::waitFor([&] { return qAbs(frameOnShow(movie) - begin / FramePeriodMs) <= 1; }, WaitMs));
        movie->unpause();
        QVERIFY(ProgressWait::waitFor([&] { return movie->isPlaying(); }, WaitMs));
        const int firstFrame = int(begin / FramePeriodMs);
        const int lastFrame = int(end / FramePeriodMs);
        int latest = firstFrame;
        QString outside;
        ProgressWait::waitFor(
            [&] {
                const int shown = frameOnShow(movie);
                if (shown >= 0 && (shown < firstFrame || shown > lastFrame))
                    outside += QStringLiteral(" %1").arg(shown);
                latest = qMax(latest, shown);
                return latest >= lastFrame - 10 || !outside.isEmpty();
            },
            WaitMs);
        QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("frames outside %1..%2 shown:").arg(firstFrame).arg(lastFrame)
                                               + outside));
        QVERIFY2(latest >= lastFrame - 10,
                 qPrintable(QStringLiteral("played up to frame %1 of the loop %2..%3 (%4)")
                                .arg(latest)
                                .arg(firstFrame)
                                .arg(lastFrame)
                                .arg(movie->isPlaying() ? QStringLiteral("playing") : QStringLiteral("stopped"))));
    }
};

KORBO_TEST_GUI_MAIN(TstMovieTransport)
#include "tst_movietransport.moc"
