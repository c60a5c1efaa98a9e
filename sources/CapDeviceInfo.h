#pragma once

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QString>

namespace VideoCaptureDevices {
struct Device;
}

// One video mode of a capture device.
struct CapDeviceFormat
{
    qint32 width = 0;
    qint32 height = 0;
    // Counts fields for interlaced modes (twice the device's time scale), so
    // that timeScale / frameDuration is the field rate.
    qint32 timeScale = 0;
    qint32 frameDuration = 0;
    bool interlaced = false;
    bool lowerFieldFirst = false;

    // "1920x1080 i50": size, "i" or "p", the rate.
    QString toString() const;
};

// A live video input the FFmpeg capture source can open: a capture device, a
// DeckLink input, a display to grab or a network stream. It carries what the
// device reports and what the operator chose in the capture settings; the
// capture source keeps a copy, derives its address from it and saves it with
// the project.
//
// On this platform the system's capture devices are V4L2 nodes (kind 1, the
// node as path) and the desktop is grabbed from the program's X display.
class CapDeviceInfo
{
public:
    enum Kind {
        None = 0,
        CaptureDevice = 1,
        AVFoundation = 2,
        DeckLink = 3,
        Desktop = 4,
        NetworkStream = 5,
        Screen = 6,
        Video4Linux2 = 7,
    };

    virtual ~CapDeviceInfo() = default;

    QString name;
    QString path;
    qint32 width = 0;
    qint32 height = 0;
    bool spareFlag1 = false;
    qint32 kind = None;
    float frameRate = 25.0f;
    qint32 offsetX = 0;
    qint32 offsetY = 0;
    bool spareFlag2 = false;
    QList<CapDeviceFormat> formats;
    qint32 formatIndex = 0;
    // Network buffer in ms for streams; -1 switches buffering by time off.
    float networkCaching = 1000.0f;

    // The key of an existing source of the device, and the path of a new one.
    QString deviceKey() const;
    // What the capture source plays.
    QString deviceUrl() const;
    // The kind as the capture source names it.
    static QString kindName(int kind);

    // Framed as a StoreBlock with one nested block per format.
    virtual void store(QDataStream &out) const;
    // Reads what store wrote; a rejected block reads as an empty record.
    // False when the bytes end inside the record.
    virtual bool restore(QDataStream &in, quint32 version);

    // The system's video capture devices keyed by path.
    static QMap<QString, CapDeviceInfo> directShowDevices();
    // The record of one device: 640 x 480 at 24 to start with, then raised to
    // the largest width, the largest height and the highest rate over its
    // modes (each maximum on its own).
    static CapDeviceInfo fromVideoDevice(const VideoCaptureDevices::Device &device);
};
