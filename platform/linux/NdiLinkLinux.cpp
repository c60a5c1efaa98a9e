/*
 * Carries video frames and metadata between programs on this machine through FrameShare's shared
 * memory, behind an NDI-like interface. A Sender hands frames to its worker thread, which copies
 * the rows into the share. A Finder lists the senders and notices changes by comparing names. A
 * Receiver polls the share, reconnects when its sender goes away, and keeps copies of what it
 * hands out until the caller frees them.
 */
#include "platform/NdiLink.h"

#include "platform/FrameShare.h"

#include <QElapsedTimer>
#include <QThread>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace NdiLink {

namespace {

// A receiver whose sender has gone looks it up by name this often.
constexpr qint64 LookupIntervalMs = 100;
// Polling step of a capture waiting for a frame.
constexpr int CapturePollMs = 1;
constexpr int FinderPollMs = 50;

// The row copy and the stride check both reckon with four bytes per pixel, so a format added here
// must have that size.
bool fourBytesPerPixel(quint32 fourcc)
{
    return fourcc == FrameShare::FourccBGRA || fourcc == FrameShare::FourccRGBA
           || fourcc == FrameShare::fourcc('B', 'G', 'R', 'X') || fourcc == FrameShare::fourcc('R', 'G', 'B', 'X');
}

} // namespace

bool initialize()
{
    return true;
}

bool isSupportedCpu()
{
    return true;
}

// --- Sender

// The copy into shared memory runs on a thread of the sender, so that the
// caller's send returns at once; the caller's frame memory is in use until
// its next send.
struct Sender::Private
{
    FrameShare::Sender share;
    std::thread worker;
    std::mutex mutex;
    // Shared by both sides: the worker waits on it for a frame or the stop, senders and the
    // destructor wait for the worker to be idle. That is why notify_all() is used.
    std::condition_variable changed;
    // Guarded by mutex.
    VideoFrame pending;
    // The slot is in use from hasPending through busy; waiters test both, because between them the
    // frame has left pending but its pixels are still being read.
    bool hasPending = false;
    bool busy = false;
    bool stopping = false;
    std::atomic<quint64> sent{0};

    void run();
    void write(const VideoFrame &frame);
};

void Sender::Private::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return hasPending || stopping; });
        // Tested in place of stopping, so a frame still pending at the stop is written before the
        // thread ends.
        if (!hasPending)
            return;
        // Copies the description and the pointer, not the pixels; these stay in the caller's
        // memory until busy is cleared.
        const VideoFrame frame = pending;
        hasPending = false;
        busy = true;
        // The long copy runs without the mutex; busy alone marks it as in progress.
        lock.unlock();
        write(frame);
        lock.lock();
        busy = false;
        changed.notify_all();
    }
}

void Sender::Private::write(const VideoFrame &frame)
{
    FrameShare::FrameFormat format;
    format.width = frame.width;
    format.height = frame.height;
    format.fourcc = frame.fourcc;
    format.frameRateN = frame.frameRateN;
    format.frameRateD = frame.frameRateD;
    format.aspect = frame.pictureAspectRatio;
    format.timecode = frame.timecode;
    // Rows are packed in the share: for a width of 1920, 7680 bytes are taken from each row, and
    // with a stride of 8192 the remaining 512 are skipped.
    const size_t rowBytes = size_t(frame.width) * 4;
    // A frame is counted when the share reports it written, so framesSent() can lag behind the
    // calls to send.
    if (share.writeFrame(format, [&](uchar *dest) {
            for (int y = 0; y < frame.height; ++y)
                std::memcpy(dest + y * rowBytes, frame.data + qsizetype(y) * frame.lineStride, rowBytes);
        }))
        sent.fetch_add(1);
}

Sender::Sender() : d(std::make_unique<Private>()) {}

std::unique_ptr<Sender> Sender::create(const SenderSettings &settings)
{
    std::unique_ptr<Sender> sender(new Sender);
    // The worker starts after the share is open. If opening fails, the destructor runs without a
    // thread, which its joinable() test allows for.
    if (!sender->d->share.open(FrameShare::Kind::Ndi, settings.name))
        return nullptr;
    Private *p = sender->d.get();
    p->worker = std::thread([p] { p->run(); });
    return sender;
}

Sender::~Sender()
{
    {
        // Waiting for the worker to finish first means the caller may release its last frame once
        // the destructor has returned.
        std::unique_lock<std::mutex> lock(d->mutex);
        d->changed.wait(lock, [this] { return !d->hasPending && !d->busy; });
        d->stopping = true;
        d->changed.notify_all();
    }
    if (d->worker.joinable())
        d->worker.join();
}

QByteArray Sender::name() const
{
    return d->share.name();
}

bool Sender::addConnectionMetadata(const MetadataFrame &frame)
{
    // A negative length must be refused, because QByteArray would take it as a request to measure
    // the text itself. Zero length with null data is accepted.
    if (frame.length < 0 || (frame.length > 0 && !frame.data))
        return false;
    return d->share.setMetadata(QByteArray(frame.data, frame.length));
}

// Returns as soon as someone is connected, or the last count, normally 0, when the time is up. A
// timeout of 0 asks once.
int Sender::connectionCount(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const int count = d->share.connectionCount();
        if (count > 0 || timer.elapsed() >= timeoutMs)
            return count;
        QThread::msleep(CapturePollMs);
    }
}

void Sender::sendVideoAsync(const VideoFrame *frame)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    // The wait comes before the checks, so a null frame serves as a flush: on return the previous
    // frame's memory is no longer in use.
    d->changed.wait(lock, [this] { return !d->hasPending && !d->busy; });
    // A width of 1920 needs a stride of at least 7680; this also shuts out negative strides. A
    // frame that fails is dropped silently.
    if (!frame || !frame->data || frame->width <= 0 || frame->height <= 0 || !fourBytesPerPixel(frame->fourcc)
        || frame->lineStride < frame->width * 4)
        return;
    d->pending = *frame;
    d->hasPending = true;
    d->changed.notify_all();
}

quint64 Sender::framesSent() const
{
    return d->sent.load();
}

// --- Finder

std::unique_ptr<Finder> Finder::create(bool, const QByteArray &, const QByteArray &)
{
    return std::unique_ptr<Finder>(new Finder);
}

Finder::~Finder() = default;

// Compares against the names from the last currentSources() and does not update them, so it keeps
// returning true until that is called. A sender back under the same name at another address is not
// seen as a change.
bool Finder::waitForSources(int timeoutMs)
{
    // Before the first listing there is nothing to compare with, so the caller is sent straight to
    // currentSources().
    if (!m_listed)
        return true;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QList<QByteArray> names;
        for (const FrameShare::SenderInfo &info : FrameShare::listSenders(FrameShare::Kind::Ndi))
            names.append(info.name);
        if (names != m_lastNames)
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(FinderPollMs);
    }
}

QList<Source> Finder::currentSources()
{
    QList<Source> sources;
    m_lastNames.clear();
    for (const FrameShare::SenderInfo &info : FrameShare::listSenders(FrameShare::Kind::Ndi)) {
        sources.append({info.name, info.address});
        m_lastNames.append(info.name);
    }
    m_listed = true;
    return sources;
}

// --- Receiver

struct Receiver::Private
{
    ReceiverSettings settings;
    FrameShare::Receiver share;
    bool metadataPending = false;
    QElapsedTimer lookupTimer;
    // Memory of the frames handed out, by data pointer, until freed.
    QHash<const void *, QByteArray> frames;

    bool tryConnect();
    char *keep(QByteArray bytes)
    {
        // data() detaches from other holders, so it must come before insert(): the table then
        // shares the very buffer the pointer leads to.
        char *data = bytes.data();
        frames.insert(data, bytes);
        return data;
    }
};

bool Receiver::Private::tryConnect()
{
    // An unstarted timer is invalid, so the first attempt goes through at once; 40 ms after an
    // attempt the next is refused.
    if (lookupTimer.isValid() && lookupTimer.elapsed() < LookupIntervalMs)
        return false;
    lookupTimer.start();
    // The known address is tried first; the list of senders is searched by name if that fails.
    bool ok = !settings.source.urlAddress.isEmpty()
              && share.connect(FrameShare::Kind::Ndi, settings.source.urlAddress);
    if (!ok) {
        // The sender may have restarted under the same name.
        for (const FrameShare::SenderInfo &info : FrameShare::listSenders(FrameShare::Kind::Ndi)) {
            if (info.name == settings.source.name && share.connect(FrameShare::Kind::Ndi, info.address)) {
                // The new address is remembered, so the next reconnection begins with it.
                settings.source.urlAddress = info.address;
                ok = true;
                break;
            }
        }
    }
    // Each new connection offers the sender's metadata once more.
    if (ok)
        metadataPending = true;
    return ok;
}

Receiver::Receiver() : d(std::make_unique<Private>()) {}

std::unique_ptr<Receiver> Receiver::create(const ReceiverSettings &settings)
{
    // Either a name or an address is enough. The connection itself may fail here, as capture()
    // keeps trying.
    if (settings.source.name.isEmpty() && settings.source.urlAddress.isEmpty())
        return nullptr;
    std::unique_ptr<Receiver> receiver(new Receiver);
    receiver->d->settings = settings;
    receiver->d->tryConnect();
    return receiver;
}

// Frames and metadata not yet freed go with the receiver, so their pointers must not be used
// afterwards.
Receiver::~Receiver() = default;

bool Receiver::isConnected() const
{
    return d->share.isConnected();
}

FrameType Receiver::capture(VideoFrame *video, MetadataFrame *metadata, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Letting go of a departed sender makes the next step look for its successor, within this
        // same capture.
        if (d->share.isConnected() && d->share.senderGone())
            d->share.disconnect();
        if (!d->share.isConnected())
            d->tryConnect();
        if (d->share.isConnected()) {
            // Metadata goes ahead of video. If the caller passes no metadata frame, it stays
            // pending for a later call; if it is empty, the flag is cleared and video is tried at
            // once.
            if (d->metadataPending && metadata) {
                d->metadataPending = false;
                const QByteArray bytes = d->share.metadata();
                if (!bytes.isEmpty()) {
                    // The length leaves out the added terminator: "abc" gives 3, with 4 bytes
                    // kept.
                    metadata->length = bytes.size();
                    metadata->timecode = 0;
                    // Handed out NUL-terminated, as text.
                    metadata->data = d->keep(bytes + '\0');
                    return FrameType::Metadata;
                }
            }
            if (video) {
                QByteArray pixels;
                FrameShare::FrameFormat format;
                int stride = 0;
                const FrameShare::Receiver::Result result =
                    d->share.readFrame(true, [&](const FrameShare::FrameFormat &f, int s, const uchar *rows) {
                        format = f;
                        stride = s;
                        // The rows are copied inside the call so that the caller's frame does not
                        // depend on the share: a stride of 7680 and 1080 rows make 8294400 bytes.
                        pixels = QByteArray(reinterpret_cast<const char *>(rows), s * f.height);
                    });
                if (result == FrameShare::Receiver::Frame) {
                    video->width = format.width;
                    video->height = format.height;
                    video->fourcc = format.fourcc;
                    video->frameRateN = format.frameRateN;
                    video->frameRateD = format.frameRateD;
                    video->pictureAspectRatio = format.aspect;
                    video->frameFormat = FrameFormat::Progressive;
                    video->timecode = format.timecode;
                    video->lineStride = stride;
                    video->metadata = nullptr;
                    video->timestamp = 0;
                    video->data = reinterpret_cast<uchar *>(d->keep(pixels));
                    return FrameType::Video;
                }
            }
        }
        // Tested after a full pass, so a timeout of 0 still delivers a frame that is ready.
        if (timer.elapsed() >= timeoutMs)
            return FrameType::None;
        QThread::msleep(CapturePollMs);
    }
}

void Receiver::freeVideo(VideoFrame *video)
{
    if (!video || !video->data)
        return;
    // The data pointer is the key, so the caller must hand it back unchanged. Clearing it
    // afterwards makes a second call do nothing.
    d->frames.remove(video->data);
    video->data = nullptr;
}

void Receiver::freeMetadata(MetadataFrame *metadata)
{
    if (!metadata || !metadata->data)
        return;
    d->frames.remove(metadata->data);
    metadata->data = nullptr;
    metadata->length = 0;
}

} // namespace NdiLink
