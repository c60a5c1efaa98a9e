/*
 * Plays a live input through the movie player. setDeviceInfo or restore fills the device record
 * and the address derived from it, setupPlayer turns that record into buffer and frame-rate
 * settings, and afterLoaded adjusts the volume control and starts playback. For a network stream
 * with a caching value of zero or more, a timer then carries the operator's cache value to the
 * player and shows how much the player holds. store and the newest branch of restore must keep the
 * same fields in the same order.
 */
#include "sources/FFmpegDeviceSource.h"

#include "app/LogCategory.h"
#include "model/Parameter.h"
#include "model/RecordIO.h"
#include "model/SelectorParameter.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaPlayer.h"
#include "sources/MediaKindIcon.h"
#include "sources/MovieParameter.h"

#include <QDataStream>

namespace {

// The first record with the device (and its options) after the parameters.
constexpr quint32 DeviceRecordAfter = 0x20202;
// From here the area record leads the source's record.
constexpr quint32 AreaRecordFrom = 131840;

// Device kinds without a picture of their own get a plain black 46 x 46 image, so the caller has
// something to show for an unknown kind too.
QImage kindIcon(int kind)
{
    switch (kind) {
    case CapDeviceInfo::CaptureDevice:
    case CapDeviceInfo::AVFoundation:
    case CapDeviceInfo::Video4Linux2:
        return mediaKindIcon(QStringLiteral(":/img/images/web-camera.png"), QStringLiteral("Camera"));
    case CapDeviceInfo::DeckLink:
        return mediaKindIcon(QStringLiteral(":/img/images/decklink.png"), QStringLiteral("DeckLink"));
    case CapDeviceInfo::Desktop:
    case CapDeviceInfo::Screen:
        return mediaKindIcon(QStringLiteral(":/img/images/screen.png"), QStringLiteral("Screen"));
    case CapDeviceInfo::NetworkStream:
        return mediaKindIcon(QStringLiteral(":/img/images/network_stream.png"), QStringLiteral("Stream"));
    default: {
        QImage blank(46, 46, QImage::Format_RGB32);
        blank.fill(Qt::black);
        return blank;
    }
    }
}

// The X11 grabber names the grabbed area's corner "grab_x" and "grab_y";
// the stored options keep the names the project files carry.
MovieSourceFFmpeg::Options forScreenGrab(MovieSourceFFmpeg::Options options)
{
    const QString group = QStringLiteral("avformat");
    // This is a copy of the nested hash, so the renames reach the options only when the group is
    // inserted again below.
    QVariantHash format = options.value(group).toHash();
    const QLatin1String renames[][2] = {{QLatin1String("offset_x"), QLatin1String("grab_x")},
                                        {QLatin1String("offset_y"), QLatin1String("grab_y")}};
    for (const auto &rename : renames) {
        // take removes the old key while its value moves: offset_x = 100 becomes grab_x = 100.
        // Absent keys are left out, so no empty entry is handed to the grabber.
        if (format.contains(rename[0]))
            format.insert(rename[1], format.take(rename[0]));
    }
    options.insert(group, format);
    return options;
}

} // namespace

FFmpegDeviceSource::FFmpegDeviceSource(SourceHost *host, const QString &path, const QString &id, const Options &)
    : MovieSourceFFmpeg(host, path, id, {{QStringLiteral("NOFILE"), true}})
{
    m_ghostable = false;
    endBehaviorParameter()->setStartsGroup(true);
    endBehaviorParameter()->setGroupCaption(QStringLiteral("Playback"));
    endBehaviorParameter()->setGroupCollapsed(true);

    m_deinterlace = new Parameter(QStringLiteral("Deinterlace"), Parameter::TYPE_BOOL, false, false,
                                  [](const QVariant &) {});
    m_volume = new Parameter(QStringLiteral("Volume"), Parameter::TYPE_DOUBLE, true, 100.0,
                             [this](const QVariant &) { applyVolume(); });
    m_volume->setMaximum(100.0);
    m_volume->setStartsGroup(true);
    m_volume->setGroupCaption(QStringLiteral("Capture"));
    m_volume->setGroupCollapsed(true);
    m_cache = new Parameter(QStringLiteral("Cache, ms"), Parameter::TYPE_DOUBLE, false, 0.0, [](const QVariant &) {});
    m_cache->setReadOnly(true);
    // The callback is empty because refreshBuffer polls this value. The buffer is half of it: the
    // default 1000 stands for 500 ms, the maximum 10000 for 5000 ms.
    m_cacheValue = new Parameter(QStringLiteral("Cache value, ms"), Parameter::TYPE_INT, false, 1000,
                                 [](const QVariant &) {});
    m_cacheValue->setMaximum(10000);

    m_bufferTimer.setInterval(100);
    connect(&m_bufferTimer, &QTimer::timeout, this, &FFmpegDeviceSource::refreshBuffer);
}

FFmpegDeviceSource::~FFmpegDeviceSource()
{
    // The timer and the player end before the parameters are deleted, since refreshBuffer uses
    // m_cache and m_cacheValue. Called from a destructor, unload is this class's own version.
    m_bufferTimer.stop();
    unload();
    delete m_deinterlace;
    delete m_volume;
    delete m_cache;
    delete m_cacheValue;
}

void FFmpegDeviceSource::setDeviceInfo(const CapDeviceInfo &info)
{
    // Record and address change together, because mediaUrl returns the address while setupPlayer
    // reads the record. A player that is already set up is not touched here.
    m_device = info;
    m_address = info.deviceUrl();
}

QString FFmpegDeviceSource::refusal(const CapDeviceInfo &info)
{
    return MediaInput::fromCaptureUrl(info.deviceUrl()).error();
}

QMap<QString, CapDeviceInfo> FFmpegDeviceSource::listDecklinkDevices()
{
    qCDebug(lcMsg) << "DeckLink drivers not installed.";
    return {};
}

void FFmpegDeviceSource::applyVolume()
{
    // hasAudio is false while there is no player, so a change made then stays in m_volume alone.
    if (!hasAudio() || !movieParameter())
        return;
    movieParameter()->setVolume(float(m_volume->toDouble()));
    emit movieParameter()->volumeChanged();
}

QList<Parameter *> FFmpegDeviceSource::parameters()
{
    QList<Parameter *> list{m_volume};
    if (isNetworkStream())
        list << m_cacheValue << m_cache;
    list << m_deinterlace;
    return list;
}

QString FFmpegDeviceSource::durationText() const
{
    if (!player())
        return QString();
    const MediaStatistics s = player()->statistics();
    // Figures measured by the player win; the device record fills in wherever one is still zero. A
    // measured width of 0 with 1920 in the record shows 1920.
    const int width = s.videoWidth > 0 ? s.videoWidth : m_device.width;
    const int height = s.videoHeight > 0 ? s.videoHeight : m_device.height;
    const double rate = s.videoFrameRate > 0 ? s.videoFrameRate : double(m_device.frameRate);
    return BaseMovieSource::durationText()
        + QStringLiteral("\n%1[FFmpeg] %2 %3x%4 %5 fps")
              .arg(CapDeviceInfo::kindName(m_device.kind), s.videoCodecName)
              .arg(width)
              .arg(height)
              .arg(float(rate), 0, 'f', 2);
}

void FFmpegDeviceSource::setupPlayer()
{
    // The base set-up must run first: player() is used right after it without a null check, and
    // the settings below replace the shared ones made for files.
    MovieSourceFFmpeg::setupPlayer();
    MediaPlayer *p = player();
    // The renamed options go to the player only. m_options keeps the stored names, which store
    // writes back.
    if (m_device.kind == CapDeviceInfo::Desktop || m_device.kind == CapDeviceInfo::Screen)
        p->setOptionsForFormat(forScreenGrab(m_options));
    if (!isNetworkStream() || m_device.networkCaching < 0) {
        // Local devices: one packet at a time for the least delay.
        p->setBufferMode(MediaPlayer::BufferPackets);
        p->setBufferValue(1);
        p->setBufferMax(10);
    } else {
        // With a caching value of 500 the buffer is 500 ms, the meter runs from 0 to 1000 and the
        // cache value shows 1000. refreshBuffer halves that to 500 again, finds no difference and
        // leaves the player alone.
        const int cache = int(m_device.networkCaching);
        p->setBufferMode(MediaPlayer::BufferTime);
        p->setBufferValue(cache);
        m_cache->setMinimum(0.0);
        m_cache->setMaximum(2.0 * cache);
        m_cache->setValueQuiet(double(p->buffered()));
        m_cache->setVisible(true);
        m_cacheValue->setVisible(true);
        m_cacheValue->setValueQuiet(2 * cache);
        m_cache->updateWidgets();
        m_cacheValue->updateWidgets();
        m_bufferTimer.start();
    }
    p->setFrameRate(double(m_device.frameRate));
}

void FFmpegDeviceSource::afterLoaded()
{
    m_volume->setReadOnly(!hasAudio());
    m_volume->updateWidgets();
    putVolume();
    // Naming the base class skips this class's start, whose load step is pointless once the medium
    // is open.
    MovieSourceFFmpeg::start(ActionReason::Internal);
    // Gives the meter a reading now instead of at the next timer tick.
    if (isNetworkStream())
        refreshBuffer();
}

void FFmpegDeviceSource::extractPreview()
{
    // The preview is the icon of the device kind, so no frame has to be taken from the live input.
    setMoviePreview(kindIcon(m_device.kind), false);
    if (movieParameter())
        movieParameter()->refreshEditors();
    emit timecodeChange(currentTimecode());
}

void FFmpegDeviceSource::start(ActionReason::Type reason)
{
    if (isFailed())
        return;
    MediaPlayer *p = player();
    // Loads only when no load is done or under way, so that a repeated start does not open the
    // device a second time.
    if (p && !p->isLoaded() && !p->isLoading())
        p->load();
    MovieSourceFFmpeg::start(reason);
}

void FFmpegDeviceSource::unload()
{
    // Stopped before the base takes the player down, so no further tick polls it.
    m_bufferTimer.stop();
    MovieSourceFFmpeg::unload();
}

void FFmpegDeviceSource::refreshBuffer()
{
    MediaPlayer *p = player();
    if (!p)
        return;
    m_cache->setValue(double(p->buffered()));
    const int v = m_cacheValue->toInt();
    // Integer halving makes an odd value act like the even one below it: 1001 also gives 500.
    // Going from 1000 to 3000 gives 1500 against 500, so record, buffer and meter range (now 3000)
    // are updated once; later ticks find both sides equal.
    if (int(m_device.networkCaching) != v / 2) {
        m_device.networkCaching = float(v / 2);
        p->setBufferValue(v / 2);
        m_cache->setMaximum(2.0 * (v / 2));
    }
}

void FFmpegDeviceSource::store(QDataStream &stream) const
{
    AreaSource::store(stream);
    m_volume->save(stream);
    m_deinterlace->save(stream);
    m_device.store(stream);
    // Qt's form of the option hash, its entries (and those of the option
    // groups inside it) in one order whatever the process's hash order.
    RecordIO::writeVariantHash(stream, m_options);
}

bool FFmpegDeviceSource::restore(QDataStream &stream, quint32 version)
{
    // 131840 is above 0x20202 (131586), so a record that starts with the area record also carries
    // the device. The older layout has volume, duration and the two fades one after another
    // instead, and they must be read in that order.
    if (version >= AreaRecordFrom) {
        if (!AreaSource::restore(stream, version))
            return false;
        m_volume->load(stream);
    } else {
        m_volume->load(stream);
        durationParameter()->load(stream);
        fadeInParameter()->load(stream);
        fadeOutParameter()->load(stream);
    }
    m_deinterlace->load(stream);
    if (version > DeviceRecordAfter) {
        // Device and options are read into locals first, so a failed read leaves the current
        // device, address and options as they were. The parameters loaded above keep their new
        // values even then.
        CapDeviceInfo device;
        if (!device.restore(stream, version))
            return false;
        QVariantHash options;
        if (!RecordIO::readVariantHash(stream, options))
            return false;
        m_device = device;
        mergeOptions(options);
        m_address = m_device.deviceUrl();
        // Twice the buffer, as refreshBuffer expects: a stored 500 gives 1000.
        m_cacheValue->setValueQuiet(int(2 * m_device.networkCaching));
    }
    if (hasAudio())
        applyVolume();
    return stream.status() == QDataStream::Ok;
}
