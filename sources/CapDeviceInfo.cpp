/*
 * Describes one live video input and turns it into the strings other code uses: a key that
 * identifies the device, an address to play and a label for its kind. Records are built from the
 * system's device list or read back from a saved stream. Writing and reading mirror each other
 * field by field, with the format count ahead of one nested block per format, so a change to
 * either side must be made in both. Reading checks the stream as it goes and corrects a format
 * choice that the record cannot satisfy.
 */
#include "sources/CapDeviceInfo.h"

#include "app/LogCategory.h"
#include "model/RecordIO.h"
#include "model/StoreBlock.h"
#include "platform/VideoCaptureDevices.h"

#include <QtGlobal>

#include <algorithm>

QString CapDeviceFormat::toString() const
{
    // A zero or negative duration gives rate 0 instead of a division by zero. A time scale of
    // 50000 with a duration of 1000 gives 50.
    const double rate = frameDuration > 0 ? double(timeScale) / frameDuration : 0.0;
    return QStringLiteral("%1x%2 %3%4")
        .arg(width)
        .arg(height)
        .arg(interlaced ? QStringLiteral("i") : QStringLiteral("p"))
        .arg(rate);
}

namespace {

QString desktopDisplay()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    // An unset and an empty DISPLAY are treated alike.
    return display.isEmpty() ? QStringLiteral(":0") : display;
}

} // namespace

// Identifies the device whatever mode is chosen: unlike deviceUrl, a DeckLink key leaves the
// format index out, so picking another mode still finds the same source. Kinds without a case give
// an empty string.
QString CapDeviceInfo::deviceKey() const
{
    switch (kind) {
    case CaptureDevice:
        return QStringLiteral("avdevice://v4l2:") + path;
    case DeckLink:
        return QStringLiteral("avdevice://decklink:") + name;
    case Desktop:
        return QStringLiteral("avdevice://x11grab:desktop ") + path;
    case NetworkStream:
        return name;
    default:
        return QString();
    }
}

// Differs from deviceKey in two cases: DeckLink adds the chosen mode, so index 0 of an input ends
// in "@1", and the desktop uses the current display instead of the stored path, which may come
// from another session.
QString CapDeviceInfo::deviceUrl() const
{
    switch (kind) {
    case CaptureDevice:
        return QStringLiteral("avdevice://v4l2:") + path;
    case DeckLink:
        // Counted from 1; widened so that no index overflows.
        return QStringLiteral("avdevice://decklink:%1@%2").arg(name).arg(qint64(formatIndex) + 1);
    case Desktop:
        // The grabbed area comes from the capture options, not the record.
        return QStringLiteral("avdevice://x11grab:") + desktopDisplay();
    case NetworkStream:
        return name;
    default:
        return QString();
    }
}

QString CapDeviceInfo::kindName(int kind)
{
    switch (kind) {
    case CaptureDevice:
        return QStringLiteral("DirectShow");
    case AVFoundation:
        return QStringLiteral("AVFoundation");
    case DeckLink:
        return QStringLiteral("Decklink");
    case Desktop:
    case Screen:
        return QStringLiteral("Screen");
    case NetworkStream:
        return QStringLiteral("Network stream");
    case Video4Linux2:
        return QStringLiteral("Video4Linux2");
    default:
        return QStringLiteral("Unknow");
    }
}

void CapDeviceInfo::store(QDataStream &out) const
{
    StoreBlock block(out, StoreBlock::Write);
    StoreBlock::writeMarker(out);
    // The order here is the stored layout, and restore reads it in the same order. The count is
    // written as a fixed 32-bit value, so it does not depend on the container's size type.
    block << name << path << width << height << spareFlag1 << kind << frameRate << offsetX << offsetY
          << spareFlag2 << formatIndex << networkCaching << qint32(formats.size());
    for (const CapDeviceFormat &format : formats) {
        StoreBlock mode(block, StoreBlock::Write);
        StoreBlock::writeMarker(block);
        mode << format.width << format.height << format.timeScale << format.frameDuration << format.interlaced
             << format.lowerFieldFirst;
    }
}

bool CapDeviceInfo::restore(QDataStream &in, quint32 version)
{
    // Opening the block reads from the outer stream, so that stream's status is checked before the
    // body is looked at.
    StoreBlock block(in, StoreBlock::Read, version);
    if (in.status() != QDataStream::Ok)
        return false;
    // A rejected block reads as empty: every field zero.
    if (block.body().isEmpty()) {
        *this = CapDeviceInfo();
        // These two have non-zero defaults, 25 and 1000, which the assignment above has just put
        // back; they are cleared to match a record of zeros.
        frameRate = 0.0f;
        networkCaching = 0.0f;
        return true;
    }
    // Starts at 0, and a negative stored count also runs the loop no times.
    qint32 count = 0;
    if (!RecordIO::readString(block, name) || !RecordIO::readString(block, path))
        return false;
    block >> width >> height >> spareFlag1 >> kind >> frameRate >> offsetX >> offsetY >> spareFlag2 >> formatIndex
        >> networkCaching >> count;
    if (block.status() != QDataStream::Ok)
        return false;
    // Each format takes a block of its own; the count is only trusted as far
    // as the bytes go.
    for (qint32 i = 0; i < count && block.status() == QDataStream::Ok && !block.atEnd(); ++i) {
        StoreBlock mode(block, StoreBlock::Read, version);
        // A damaged format ends the list, but the record is still accepted with the formats read
        // so far.
        if (block.status() != QDataStream::Ok)
            break;
        CapDeviceFormat format;
        mode >> format.width >> format.height >> format.timeScale >> format.frameDuration >> format.interlaced
            >> format.lowerFieldFirst;
        formats.append(format);
    }
    // A chosen mode the record does not list counts as none chosen: the
    // first mode, as in a new record.
    if (formatIndex < 0 || (formatIndex > 0 && formatIndex >= formats.size()))
        formatIndex = 0;
    return true;
}

// Takes the maxima separately: modes of 1920x1080 at 30 and 1280x720 at 60 give 1920x1080 at 60, a
// combination the device may not offer. A device with only 320x240 keeps the starting 640x480. The
// modes themselves are not copied into formats.
CapDeviceInfo CapDeviceInfo::fromVideoDevice(const VideoCaptureDevices::Device &device)
{
    CapDeviceInfo info;
    info.name = device.name;
    info.path = QString(device.node).replace(QLatin1Char(':'), QLatin1Char('_'));
    info.kind = CaptureDevice;
    info.width = 640;
    info.height = 480;
    info.frameRate = 24.0f;
    for (const VideoCaptureDevices::Mode &mode : device.modes) {
        info.width = std::max(info.width, mode.width);
        info.height = std::max(info.height, mode.height);
        info.frameRate = std::max(info.frameRate, float(mode.maxFrameRate));
    }
    return info;
}

QMap<QString, CapDeviceInfo> CapDeviceInfo::directShowDevices()
{
    QMap<QString, CapDeviceInfo> devices;
    const QList<VideoCaptureDevices::Device> found = VideoCaptureDevices::list();
    // Having no device is a normal result, logged and returned as an empty map.
    if (found.isEmpty()) {
        qCDebug(lcMsg) << "Could not enumerate video devices (or none found).";
        return devices;
    }
    for (const VideoCaptureDevices::Device &device : found) {
        const CapDeviceInfo info = fromVideoDevice(device);
        devices.insert(info.path, info);
    }
    return devices;
}
