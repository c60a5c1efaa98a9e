#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

// Stands in for the NDI SDK: senders, finders and receivers of video frames
// between programs of this user on this machine, over the shared-memory
// transport of FrameShare. Kept: sender names, the frame description (size,
// FourCC, frame rate, aspect, timecode, stride), connection metadata handed
// to each receiver as it connects, the count of connected receivers, and
// receivers that follow a sender by name when it restarts. Left out: other
// machines (a finder sees only local senders), groups and extra addresses,
// audio, per-frame metadata, compression and bandwidth, and the pacing of
// clocked sends.
namespace NdiLink {

// Whether the layer can run (here always, once).
bool initialize();
// Whether the processor can run it (here always).
bool isSupportedCpu();

// The "timecode synthesised by the sender" marker.
constexpr qint64 SynthesizeTimecode = Q_INT64_C(0x7FFFFFFFFFFFFFFF);

enum class FrameFormat { Progressive, Interleaved };

struct VideoFrame
{
    int width = 0;
    int height = 0;
    quint32 fourcc = 0;
    int frameRateN = 30000;
    int frameRateD = 1001;
    float pictureAspectRatio = 0.0f;
    FrameFormat frameFormat = FrameFormat::Progressive;
    qint64 timecode = SynthesizeTimecode;
    uchar *data = nullptr;
    int lineStride = 0;
    const char *metadata = nullptr;
    qint64 timestamp = 0;
};

struct MetadataFrame
{
    int length = 0;
    qint64 timecode = 0;
    char *data = nullptr;
};

struct SenderSettings
{
    QByteArray name;
    QByteArray groups;
    bool clockVideo = true;
    bool clockAudio = true;
};

class Sender
{
public:
    // Null when the name is empty or taken by a running sender, or when the
    // shared memory cannot be made.
    static std::unique_ptr<Sender> create(const SenderSettings &settings);
    ~Sender();

    QByteArray name() const;
    // Metadata every receiver gets when it connects; replaces earlier metadata.
    bool addConnectionMetadata(const MetadataFrame &frame);
    // Receivers connected now; with timeoutMs > 0 waits up to that long for one.
    int connectionCount(int timeoutMs);
    // Queues the frame and returns. The frame's memory stays in use until the
    // next call (or destruction); a null frame waits for the queued one.
    void sendVideoAsync(const VideoFrame *frame);
    // Frames handed to the shared memory so far.
    quint64 framesSent() const;

private:
    Sender();
    struct Private;
    std::unique_ptr<Private> d;
};

struct Source
{
    QByteArray name;
    QByteArray urlAddress;
};

class Finder
{
public:
    static std::unique_ptr<Finder> create(bool showLocalSources, const QByteArray &groups,
                                          const QByteArray &extraIps);
    ~Finder();

    // True when the list of senders differs from the one handed out last,
    // waiting up to timeoutMs for a change. The first call of a finder
    // returns at once: the local list needs no discovery.
    bool waitForSources(int timeoutMs);
    QList<Source> currentSources();

private:
    Finder() = default;
    QList<QByteArray> m_lastNames;
    bool m_listed = false;
};

enum class ColorFormat { BgrxBgra, UyvyBgra, RgbxRgba, UyvyRgba, Fastest };
enum class Bandwidth { MetadataOnly = -10, AudioOnly = 10, Lowest = 0, Highest = 100 };
enum class FrameType { None, Video, Audio, Metadata, Error, StatusChange };

struct ReceiverSettings
{
    Source source;
    ColorFormat colorFormat = ColorFormat::BgrxBgra;
    Bandwidth bandwidth = Bandwidth::Highest;
    bool allowVideoFields = true;
    QByteArray name;
};

class Receiver
{
public:
    // Connects when the sender is there, else keeps looking for it by name.
    static std::unique_ptr<Receiver> create(const ReceiverSettings &settings);
    ~Receiver();

    // Waits up to timeoutMs for something: a new connection hands its
    // metadata (Metadata) before the frames; a new frame comes as Video. The
    // frames' memory belongs to the receiver until it is freed. A sender that
    // has gone is looked for again by name. None when nothing came.
    FrameType capture(VideoFrame *video, MetadataFrame *metadata, int timeoutMs);
    void freeVideo(VideoFrame *video);
    void freeMetadata(MetadataFrame *metadata);
    bool isConnected() const;

private:
    Receiver();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace NdiLink
