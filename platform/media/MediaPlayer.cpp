/*
 * Plays one file or live input on a thread of its own: the owner's calls set atomics or queue
 * commands, and the worker in run() empties the queue, then decodes one result at a time. Pictures
 * go through handleVideo() to the frame handler when the clock says so, sound through
 * handleAudio() to the audio output, and the end of the range or stream comes together in
 * reachedStop(). Input, options and handlers are plain fields, so they must be set while no worker
 * runs. load() starts the thread; unload() ends and joins it.
 */
#include "platform/media/MediaPlayer.h"

#include "platform/media/AudioOutput.h"
#include "platform/media/MediaClock.h"
#include "platform/media/MediaDecoder.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaLog.h"
#include "platform/media/WallMediaClock.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <deque>
#include <limits>
#include <thread>

namespace {

// Negative values count as no stop position, so that 0 stays a real one.
constexpr qint64 NoStop = -1;
// Sound is decoded ahead of its time by this much, so that the output never
// runs dry while a picture waits for its turn.
constexpr double AudioLeadSeconds = 0.25;
// Measured in media time, so at double speed the signal comes about twice as often.
constexpr qint64 PositionSignalIntervalMs = 100;
// Results (pictures, sound blocks) a file is decoded ahead of its playing.
constexpr int DecodeAheadResults = 4;

// Flattens the options for one group: its own entries and the plain top-level ones go into the
// result, other nested groups are passed over. For "avformat", {avformat: {a: 1}, avcodec: {b: 2},
// c: 3} gives {a: 1, c: 3}.
QVariantHash optionGroup(const QVariantHash &options, const QString &group)
{
    QVariantHash result;
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        if (it.key() == group) {
            const QVariantHash inner = it.value().toHash();
            for (auto in = inner.constBegin(); in != inner.constEnd(); ++in)
                result.insert(in.key(), in.value());
        } else if (it.value().type() != QVariant::Hash && it.value().type() != QVariant::Map) {
            result.insert(it.key(), it.value());
        }
    }
    return result;
}

} // namespace

// State shared by the owner's thread and the worker. Plain fields must not change while a worker
// runs, atomics may at any time, and the queue, error and statistics need the mutex. q stays valid
// for the worker because the destructor joins it first.
struct MediaPlayer::Private
{
    enum CommandType { Play, Pause, Resume, Stop, Seek, StepForward, StepBackward, UpdateClock, Quit };
    struct Command
    {
        CommandType type;
        qint64 value;
    };

    MediaPlayer *q = nullptr;

    // Set by the owner before load; read by the worker.
    MediaInput input;
    QVariantHash formatOptions;
    QVariantHash videoCodecOptions;
    QVariantHash audioCodecOptions;
    bool autoStart = true;
    VideoOutput videoOutput = OutputYuvOrRgba;
    bool audioEnabled = true;
    std::function<void(const VideoFrame &)> frameHandler;
    std::function<void()> threadFinishHandler;
    std::function<void()> idleHandler;
    // Null makes the worker use its own wallClock.
    MediaClock *masterClock = nullptr;
    std::atomic<double> assumedFrameRate{0.0};
    std::atomic<bool> timing{true};
    std::atomic<int> bufferMode{BufferTime};
    std::atomic<int> bufferValue{200};
    std::atomic<int> bufferMax{0};

    // Shared between the owner and the worker.
    std::atomic<bool> abort{false};
    std::atomic<bool> loading{false};
    std::atomic<bool> loadedFlag{false};
    // Stays true while paused and after the end; Stop and unloading clear it.
    std::atomic<bool> active{false};
    std::atomic<bool> pausedFlag{true};
    std::atomic<bool> seeking{false};
    // Set at the end of the range and after a decoding failure; it keeps the loop from decoding
    // until a Play, Seek or StepBackward clears it.
    std::atomic<bool> ended{false};
    std::atomic<bool> seekable{false};
    std::atomic<bool> hasVideo{false};
    std::atomic<int> audioStreams{0};
    // Counts down as the range is repeated; a negative value is left as it is.
    std::atomic<int> repeat{0};
    std::atomic<qint64> startMs{0};
    std::atomic<qint64> stopMs{NoStop};
    std::atomic<qint64> positionMs{0};
    std::atomic<qint64> durationMs{0};
    std::atomic<double> speed{1.0};
    std::atomic<double> volume{1.0};
    std::atomic<bool> audioOutputPresent{false};

    mutable QMutex mutex;
    QWaitCondition commandReady;
    std::deque<Command> commands; // Guarded by mutex.
    MediaStatistics statistics;   // Guarded by mutex.
    QString error;                // Guarded by mutex.
    std::unique_ptr<AudioOutput> audio; // Created and used by the worker; volume under mutex.

    std::thread worker;

    // Worker thread only.
    MediaDecoder decoder;
    WallMediaClock wallClock;
    // Atomic because the owner calls setSpeed() and stopSync() through it while the worker plays;
    // null until run() has picked a clock.
    std::atomic<MediaClock *> clock{nullptr};
    // Time in seconds of the last picture delivered, from which StepBackward counts.
    double lastVideoPts = 0.0;
    qint64 lastPositionSignalMs = std::numeric_limits<qint64>::min();
    // Tells a clock that is merely paused from one that must first be started and set to the
    // position.
    bool clockStarted = false;

    // Commands run on the worker in the order posted, and the caller does not wait for them. One
    // posted while the medium still opens stays queued until run() reaches its loop.
    void post(CommandType type, qint64 value = 0)
    {
        QMutexLocker lock(&mutex);
        commands.push_back({type, value});
        commandReady.wakeAll();
    }
    bool hasCommands() const
    {
        QMutexLocker lock(&mutex);
        return !commands.empty();
    }

    // Last media time in ms to be played. With no stop set it is the duration, and with no known
    // duration the largest qint64, so that comparing against it does not end playback.
    qint64 effectiveStop() const
    {
        const qint64 stop = stopMs.load();
        const qint64 duration = durationMs.load();
        if (stop < 0)
            return duration > 0 ? duration : std::numeric_limits<qint64>::max();
        return stop;
    }

    void run();
    bool openMedium();
    void processCommand(const Command &command);
    void startPlaying();
    void setPaused(bool pause);
    bool seekTo(double seconds, bool show);
    bool showNextPicture();
    void handleVideo(bool timed);
    void handleAudio();
    void reachedStop();
    void deliver(const VideoFrame &frame, double pts);
    void setPosition(qint64 ms, bool force);
};

// With 8 cores, 12 configured gives 7, 3 configured gives 3, and nothing configured gives 4. A
// negative configured value counts as not configured.
int MediaPlayer::defaultDecoderThreads(int configured, int idealThreadCount)
{
    if (idealThreadCount <= 1)
        return 0;
    if (configured > 0)
        return qMin(configured, idealThreadCount - 1);
    return qMax(1, idealThreadCount / 2);
}

MediaPlayer::MediaPlayer(QObject *parent)
    : QObject(parent)
    , d(std::make_shared<Private>())
{
    d->q = this;
}

// Destroying a std::thread that is still joinable terminates the program, so the worker is joined
// before Private goes.
MediaPlayer::~MediaPlayer()
{
    unload();
}

// Unloading comes first because the worker reads input without a lock. A refused path is stored
// all the same, so that errorString() can give the reason and a later load() fails with it.
bool MediaPlayer::setFile(const QString &path)
{
    unload();
    d->input = MediaInput::fromFile(path);
    QMutexLocker lock(&d->mutex);
    d->error = d->input.error();
    return d->input.isValid();
}

bool MediaPlayer::setCaptureUrl(const QString &url)
{
    unload();
    d->input = MediaInput::fromCaptureUrl(url);
    QMutexLocker lock(&d->mutex);
    d->error = d->input.error();
    return d->input.isValid();
}

QString MediaPlayer::file() const { return d->input.displayName(); }
bool MediaPlayer::isLive() const { return d->input.isLive(); }
void MediaPlayer::setOptionsForFormat(const QVariantHash &options) { d->formatOptions = optionGroup(options, QStringLiteral("avformat")); }
void MediaPlayer::setOptionsForVideoCodec(const QVariantHash &options) { d->videoCodecOptions = optionGroup(options, QStringLiteral("avcodec")); }
void MediaPlayer::setOptionsForAudioCodec(const QVariantHash &options) { d->audioCodecOptions = optionGroup(options, QStringLiteral("avcodec")); }
void MediaPlayer::setAutoStart(bool autoStart) { d->autoStart = autoStart; }
void MediaPlayer::setRepeat(int count) { d->repeat = count; }
void MediaPlayer::setSpeed(double speed)
{
    // Written this way round so that NaN is refused along with zero and negative values.
    if (!(speed > 0))
        return;
    d->speed = speed;
    // Until the worker has picked a clock the value is only stored; run() applies it then.
    if (MediaClock *clock = d->clock)
        clock->setSpeed(speed);
}
double MediaPlayer::speed() const { return d->speed; }
void MediaPlayer::setBufferMode(BufferMode mode) { d->bufferMode = mode; }
void MediaPlayer::setBufferValue(int value) { d->bufferValue = value; }
void MediaPlayer::setBufferMax(int value) { d->bufferMax = value; }
int MediaPlayer::bufferValue() const { return d->bufferValue; }
qint64 MediaPlayer::buffered() const { return d->decoder.bufferedMs(); }
void MediaPlayer::setFrameRate(double framesPerSecond) { d->assumedFrameRate = framesPerSecond; }
void MediaPlayer::setVideoOutput(VideoOutput output) { d->videoOutput = output; }
void MediaPlayer::setAudioEnabled(bool enabled) { d->audioEnabled = enabled; }
void MediaPlayer::setTimingEnabled(bool enabled) { d->timing = enabled; }
void MediaPlayer::setFrameHandler(std::function<void(const VideoFrame &)> handler) { d->frameHandler = std::move(handler); }
void MediaPlayer::setThreadFinishHandler(std::function<void()> handler) { d->threadFinishHandler = std::move(handler); }
void MediaPlayer::setIdleHandler(std::function<void()> handler) { d->idleHandler = std::move(handler); }
void MediaPlayer::setMasterClock(MediaClock *clock) { d->masterClock = clock; }
MediaClock *MediaPlayer::masterClock() const { return d->masterClock; }
void MediaPlayer::updateClock(qint64 ms) { d->post(Private::UpdateClock, ms); }

// A worker that returned after a failed open is still joinable, so load() does nothing until
// unload() has joined it.
void MediaPlayer::load()
{
    if (d->worker.joinable())
        return;
    d->abort = false;
    d->loading = true;
    d->loadedFlag = false;
    d->ended = false;
    // unload() joins only after the finish handler has returned too, so that handler must not wait
    // for the owner's thread.
    d->worker = std::thread([p = d.get()] {
        p->run();
        if (p->threadFinishHandler)
            p->threadFinishHandler();
    });
}

void MediaPlayer::play()
{
    // An unloaded player loads first; it starts then unless told to wait
    // (setAutoStart(false)), as a movie that waits for its start does.
    if (!d->worker.joinable()) {
        load();
        return;
    }
    d->post(Private::Play);
}

void MediaPlayer::pause(bool paused)
{
    d->post(paused ? Private::Pause : Private::Resume);
}

// The command alone would have to wait behind a picture that is not due yet, so the clock's wait
// is ended as well.
void MediaPlayer::stop()
{
    d->post(Private::Stop);
    if (MediaClock *clock = d->clock)
        clock->stopSync();
}

// The order matters: abort goes up before Quit is posted, so that the decoder can break off and
// the loop decodes nothing more; then the clock's wait is ended, and only then is the thread
// joined. The flags are reset after the join, when the worker can no longer change them.
void MediaPlayer::unload()
{
    if (!d->worker.joinable())
        return;
    d->abort = true;
    d->post(Private::Quit);
    // A presenting thread may be waiting on the clock.
    if (MediaClock *clock = d->clock)
        clock->stopSync();
    d->worker.join();
    d->loadedFlag = false;
    d->loading = false;
    d->active = false;
    d->pausedFlag = true;
}

void MediaPlayer::seek(qint64 ms)
{
    if (!d->loadedFlag || !d->seekable)
        return;
    // Raised here rather than on the worker, so that isSeeking() covers the time the command
    // spends in the queue.
    d->seeking = true;
    d->post(Private::Seek, ms);
}

void MediaPlayer::playNextFrame() { d->post(Private::StepForward); }
void MediaPlayer::stepForward() { d->post(Private::StepForward); }
void MediaPlayer::stepBackward() { d->post(Private::StepBackward); }

void MediaPlayer::setStartPosition(qint64 ms) { d->startMs = qMax<qint64>(0, ms); }
void MediaPlayer::setStopPosition(qint64 ms) { d->stopMs = ms < 0 ? NoStop : ms; }
qint64 MediaPlayer::startPosition() const { return d->startMs; }
qint64 MediaPlayer::stopPosition() const
{
    const qint64 stop = d->stopMs;
    return stop < 0 ? d->durationMs.load() : stop;
}
qint64 MediaPlayer::position() const { return d->positionMs; }
qint64 MediaPlayer::duration() const { return d->durationMs; }
bool MediaPlayer::isLoaded() const { return d->loadedFlag; }
bool MediaPlayer::isLoading() const { return d->loading; }
bool MediaPlayer::isPlaying() const { return d->active; }
bool MediaPlayer::isPaused() const { return d->pausedFlag; }
bool MediaPlayer::isSeekable() const { return d->seekable; }
bool MediaPlayer::isSeeking() const { return d->seeking; }
bool MediaPlayer::hasVideo() const { return d->hasVideo; }
int MediaPlayer::audioStreamCount() const { return d->audioStreams; }

MediaStatistics MediaPlayer::statistics() const
{
    QMutexLocker lock(&d->mutex);
    return d->statistics;
}

QString MediaPlayer::errorString() const
{
    QMutexLocker lock(&d->mutex);
    return d->error;
}

bool MediaPlayer::hasAudioOutput() const { return d->audioOutputPresent; }

// The mutex keeps the worker from destroying the output during the call. Without an output the
// value is kept for the one run() creates. 1.7 becomes 1.0 and -0.2 becomes 0.
void MediaPlayer::setVolume(double volume)
{
    d->volume = qBound(0.0, volume, 1.0);
    QMutexLocker lock(&d->mutex);
    if (d->audio)
        d->audio->setVolume(d->volume);
}

double MediaPlayer::volume() const { return d->volume; }

// ---- The player's thread -------------------------------------------------

bool MediaPlayer::Private::openMedium()
{
    auto fail = [this](const QString &why) {
        decoder.close();
        QMutexLocker lock(&mutex);
        error = why;
        return false;
    };
    if (!input.isValid())
        return fail(input.error().isEmpty() ? QStringLiteral("No medium given") : input.error());
    decoder.setAbortFlag(&abort);
    decoder.setFormatOptions(formatOptions);
    // The decoder takes one set of codec options for picture and sound; where both name a key, the
    // audio value wins, being inserted later.
    QVariantHash codec = videoCodecOptions;
    for (auto it = audioCodecOptions.constBegin(); it != audioCodecOptions.constEnd(); ++it)
        codec.insert(it.key(), it.value());
    decoder.setCodecOptions(codec);
    decoder.setVideoOutput(videoOutput == OutputRgba ? MediaDecoder::OutputRgba : MediaDecoder::OutputYuvOrRgba);
    decoder.setAudioEnabled(audioEnabled);
    if (!decoder.open(input))
        return fail(decoder.error());
    // A picture stream that yields no picture is a damaged file: find out now
    // rather than play nothing.
    if (decoder.hasVideo() && !input.isLive()) {
        MediaDecoder::Result result;
        // Remembers that sound was passed over on the way to the picture, since it would be
        // missing if playing went on from here.
        bool soundRead = false;
        for (;;) {
            result = decoder.next();
            if (result != MediaDecoder::AudioReady)
                break;
            soundRead = true;
        }
        if (result != MediaDecoder::VideoReady) {
            const QString why = decoder.error();
            return fail(QStringLiteral("No picture can be decoded from %1%2")
                            .arg(input.displayName(), why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        }
        // Nothing but the first picture was read: it is the one a seek to the
        // start would find, so it stays next instead of being decoded again
        // (with frame threads, a whole batch of pictures).
        const bool keep = !soundRead && decoder.videoTimestamp() >= -decoder.frameDuration() / 2
                          && decoder.repeatVideoFrame();
        // With 40 ms pictures, a first one at -0.01 s is kept, while one at -0.04 s lies before
        // the start and leads to the rewind. An input that cannot seek is opened again instead.
        if (!keep) {
            // Back to the start, so that playing begins with that picture.
            const bool rewound = decoder.isSeekable() ? decoder.seek(0.0) : decoder.open(input);
            if (!rewound)
                return fail(decoder.error());
        }
    }
    // Files are decoded a few results ahead on a thread of the decoder, so
    // that converting a picture overlaps decoding the next one.
    if (!input.isLive())
        decoder.setDecodeAhead(DecodeAheadResults);
    return true;
}

// Opens the medium, publishes what was found, then loops until Quit. Each round runs the queued
// commands before decoding at most one result, so that a command is not held up by a long stretch
// of playing.
void MediaPlayer::Private::run()
{
    if (!openMedium()) {
        loading = false;
        const QString why = q->errorString();
        qCWarning(lcMedia) << "Media load failed:" << why;
        emit q->loadFailed(why);
        return;
    }
    {
        QMutexLocker lock(&mutex);
        statistics = decoder.statistics();
        if (statistics.videoFrameRate <= 0 && assumedFrameRate > 0)
            statistics.videoFrameRate = assumedFrameRate;
    }
    durationMs = decoder.statistics().durationMs;
    seekable = decoder.isSeekable();
    hasVideo = decoder.hasVideo();
    audioStreams = decoder.hasAudio() ? 1 : 0;
    if (decoder.hasAudio()) {
        // Set up before the lock is taken, and paused, so that no sound comes out until playing
        // starts.
        auto output = AudioOutput::create(decoder.outputSampleRate(), decoder.outputChannels());
        output->setVolume(volume);
        output->setPaused(true);
        QMutexLocker lock(&mutex);
        audio = std::move(output);
        audioOutputPresent = true;
    }
    clock = masterClock ? masterClock : &wallClock;
    // The same choice as for the statistics above; with neither rate known the clock is left as it
    // is.
    const double rate = decoder.frameRate() > 0 ? decoder.frameRate() : assumedFrameRate.load();
    if (rate > 0)
        clock.load()->setFrameRate(rate);
    clock.load()->setSpeed(speed);

    positionMs = 0;
    active = true;
    pausedFlag = true;
    // Goes up after duration, streams and clock are set, because it opens seek() to the owner, and
    // before loading falls, so that there is no moment at which both are false.
    loadedFlag = true;
    loading = false;
    emit q->loaded();

    if (autoStart) {
        // The seek stores the position to which startPlaying() sets a clock it starts: a start of
        // 5000 ms gives 5.0 s.
        if (startMs > 0 && seekable)
            seekTo(startMs / 1000.0, false);
        startPlaying();
    }

    for (;;) {
        std::deque<Command> pending;
        {
            QMutexLocker lock(&mutex);
            if (commands.empty() && (pausedFlag || !active || ended))
                commandReady.wait(&mutex, 50);
            // Takes the whole queue at once, so that commands run without the mutex, which a slot
            // called directly may need, for instance through errorString().
            pending.swap(commands);
        }
        for (const Command &command : pending) {
            if (command.type == Quit) {
                if (clockStarted)
                    clock.load()->stop();
                // setVolume() may be using the output on the owner's thread, so it is destroyed
                // under the mutex. Commands behind Quit in this batch are dropped.
                QMutexLocker lock(&mutex);
                audio.reset();
                audioOutputPresent = false;
                decoder.close();
                return;
            }
            processCommand(command);
        }
        // unload() has raised the flag but its Quit is not in the queue yet; go round until it is.
        if (abort)
            continue;
        if (pausedFlag || !active || ended) {
            if (idleHandler)
                idleHandler();
            continue;
        }

        // Network streams buffering by time read ahead; devices and files
        // read packet by packet.
        decoder.setTimeBuffer(input.kind() == MediaInput::NetworkStream && bufferMode == BufferTime
                                  ? qMax(0, bufferValue.load())
                                  : 0);
        switch (decoder.next()) {
        case MediaDecoder::VideoReady:
            handleVideo(timing && !input.isLive());
            break;
        case MediaDecoder::AudioReady:
            handleAudio();
            break;
        case MediaDecoder::EndOfStream:
            reachedStop();
            break;
        case MediaDecoder::Again:
            // Nothing is ready yet: the short sleep keeps the loop from spinning, and commands are
            // looked at again after it.
            QThread::msleep(2);
            break;
        case MediaDecoder::Interrupted:
            break;
        case MediaDecoder::Failed:
            qCWarning(lcMedia) << "Playback of" << input.displayName() << "stopped:" << decoder.error();
            {
                QMutexLocker lock(&mutex);
                error = decoder.error();
            }
            ended = true;
            setPaused(true);
            emit q->stopped();
            break;
        }
    }
}

// Play after the end or a Stop goes back to the start position, if the medium can seek; Resume
// after a Stop goes on from where it was, and after the end does nothing. Stopped at 4000 ms with
// the start at 1000, Play begins at 1000 and Resume at 4000.
void MediaPlayer::Private::processCommand(const Command &command)
{
    switch (command.type) {
    case Play:
        if (ended || !active) {
            ended = false;
            if (seekable)
                seekTo(startMs / 1000.0, false);
        }
        startPlaying();
        break;
    case Pause:
        setPaused(true);
        break;
    case Resume:
        if (ended)
            break;
        if (!active || !clockStarted)
            startPlaying();
        else
            setPaused(false);
        break;
    case Stop:
        if (!active)
            break;
        clock.load()->stop();
        clockStarted = false;
        active = false;
        // Set directly, not by setPaused(), so that stopped is the only signal a Stop sends.
        pausedFlag = true;
        if (audio)
            audio->setPaused(true);
        emit q->stopped();
        break;
    case Seek:
        if (seekable) {
            ended = false;
            // A time outside the medium moves to its nearest end: with a duration of 10000 ms,
            // 12000 becomes 10.0 s.
            seekTo(qBound<qint64>(0, command.value, durationMs) / 1000.0, true);
        }
        // Done even when the seek failed or was not possible, so that an owner waiting for
        // seekFinished is released. The signal carries the position reached, which may differ from
        // the one asked for.
        seeking = false;
        emit q->seekFinished(positionMs);
        break;
    case StepForward:
        setPaused(true);
        if (!ended)
            showNextPicture();
        break;
    case StepBackward:
        setPaused(true);
        if (seekable && hasVideo) {
            ended = false;
            // With a frame duration of 0.04 s, a step back from 2.00 s seeks to 1.96 s.
            seekTo(qMax(0.0, lastVideoPts - decoder.frameDuration()), true);
        }
        break;
    case UpdateClock:
        // Run from the queue, so a clock has been picked by now; 1500 ms becomes 1.5 s.
        clock.load()->setExternalTime(command.value / 1000.0);
        break;
    case Quit:
        break;
    }
}

// Gets clock and sound running from a fresh, stopped or paused state. A clock started here takes
// its time from positionMs, so that must be right before the call; one that was only paused keeps
// its time. started is sent on each call, paused(false) only when the player was paused.
void MediaPlayer::Private::startPlaying()
{
    active = true;
    clock.load()->startSync();
    if (!clockStarted) {
        clock.load()->start();
        clockStarted = true;
        clock.load()->jumpTo(positionMs / 1000.0);
    }
    clock.load()->pause(false);
    const bool wasPaused = pausedFlag.exchange(false);
    if (audio)
        audio->setPaused(false);
    emit q->started();
    if (wasPaused)
        emit q->paused(false);
}

void MediaPlayer::Private::setPaused(bool pause)
{
    // A repeated call changes nothing and sends no second signal, so callers need not check the
    // state first.
    if (pausedFlag == pause)
        return;
    pausedFlag = pause;
    if (clockStarted)
        clock.load()->pause(pause);
    if (audio)
        audio->setPaused(pause);
    emit q->paused(pause);
}

// The decoder goes first: if it fails, sound, clock and position stay as they were. The clock has
// to move along, or pictures from the new place would look late or far too early. With show, the
// next picture is decoded at once and its own time becomes the position; without, the time asked
// for does.
bool MediaPlayer::Private::seekTo(double seconds, bool show)
{
    if (!decoder.seek(seconds)) {
        qCWarning(lcMedia) << "Seek in" << input.displayName() << "failed:" << decoder.error();
        return false;
    }
    if (audio)
        audio->flush();
    if (clockStarted)
        clock.load()->jumpTo(seconds);
    if (show)
        return showNextPicture();
    setPosition(qint64(seconds * 1000.0 + 0.5), true);
    return true;
}

// Decodes without timing until one picture is out, for seeks and steps; the stop position is not
// looked at. With sound only, one block stands for the picture and moves the position. The end, a
// failure or an interruption gives false.
bool MediaPlayer::Private::showNextPicture()
{
    for (;;) {
        switch (decoder.next()) {
        case MediaDecoder::VideoReady: {
            const double pts = decoder.videoTimestamp();
            deliver(decoder.videoFrame(), pts);
            // The picture's own time can differ from the time sought, so the clock takes it over.
            if (clockStarted)
                clock.load()->jumpTo(pts);
            return true;
        }
        case MediaDecoder::AudioReady:
            if (!hasVideo) {
                setPosition(qint64(decoder.audioTimestamp() * 1000.0 + 0.5), true);
                if (audio)
                    audio->write(decoder.audioSamples());
                return true;
            }
            if (audio)
                audio->write(decoder.audioSamples());
            continue;
        case MediaDecoder::Again:
            if (abort)
                return false;
            QThread::msleep(2);
            continue;
        default:
            return false;
        }
    }
}

void MediaPlayer::Private::handleVideo(bool timed)
{
    const double pts = decoder.videoTimestamp();
    // Compared in whole ms: with the stop at 2000, the picture at 2.000 s is shown and the one at
    // 2.040 s ends the range without being delivered.
    if (qint64(pts * 1000.0 + 0.5) > effectiveStop()) {
        reachedStop();
        return;
    }
    if (timed) {
        for (;;) {
            const int result = clock.load()->waitFor(pts);
            if (result == MediaClock::Late)
                return; // dropped
            if (result == MediaClock::Present)
                break;
            // Timed out: keep waiting unless the owner wants something.
            if (hasCommands() || abort || pausedFlag)
                break;
        }
    }
    // Also reached when a command cut the wait short: the picture then goes out ahead of its time,
    // as the decoder is already past it.
    deliver(decoder.videoFrame(), pts);
}

// Only a medium without pictures takes its position and its end from the sound; otherwise
// handleVideo() sees to both and sound is written as it comes.
void MediaPlayer::Private::handleAudio()
{
    const double pts = decoder.audioTimestamp();
    if (!hasVideo) {
        if (qint64(pts * 1000.0 + 0.5) > effectiveStop()) {
            reachedStop();
            return;
        }
        // A block for 3.00 s waits for the clock to reach 2.75 s. The result is ignored, so a late
        // block is written too.
        if (timing && !input.isLive())
            clock.load()->waitFor(pts - AudioLeadSeconds);
        setPosition(qint64(pts * 1000.0 + 0.5), false);
    }
    const QByteArray samples = decoder.audioSamples();
    if (audio && !samples.isEmpty())
        audio->write(samples);
}

// Serves the end of the stream as well as the stop position. With repeats left it seeks back and
// playing goes on without a pause. A repeat count of 2 plays the range three times, counting 2, 1,
// 0; a negative count is never used up.
void MediaPlayer::Private::reachedStop()
{
    emit q->stopPositionReached();
    const qint64 start = startMs;
    // The largest qint64 means that neither a stop nor a duration is known; such a medium is not
    // repeated.
    const qint64 stop = effectiveStop();
    const int repeats = repeat;
    // An empty play range (start at or after stop) would loop without end.
    if (repeats != 0 && seekable && stop > start && stop != std::numeric_limits<qint64>::max()) {
        if (repeats > 0)
            repeat = repeats - 1;
        seekTo(start / 1000.0, false);
        emit q->startPositionReached();
        return;
    }
    ended = true;
    setPaused(true);
    emit q->stopped();
}

void MediaPlayer::Private::deliver(const VideoFrame &frame, double pts)
{
    // Noted even when the frame is invalid, so that a step back counts from where the decoder is.
    lastVideoPts = pts;
    if (frame.isValid() && frameHandler)
        frameHandler(frame);
    // Every picture shown while paused (a seek, a step) is announced.
    setPosition(qint64(pts * 1000.0 + 0.5), pausedFlag);
}

// positionMs follows each call, the signal only in steps: with 40 ms pictures played from 0 it is
// sent at 0, 120 and 240. Taking the absolute difference lets a jump backwards be announced as
// well.
void MediaPlayer::Private::setPosition(qint64 ms, bool force)
{
    positionMs = ms;
    // No position announced yet: the first one always is (the difference to
    // the "none" mark would overflow).
    const bool first = lastPositionSignalMs == std::numeric_limits<qint64>::min();
    if (force || first || qAbs(ms - lastPositionSignalMs) >= PositionSignalIntervalMs) {
        lastPositionSignalMs = ms;
        emit q->positionChanged(ms);
    }
}
