#pragma once

#include <QList>
#include <QString>

// The video capture devices of the machine (V4L2 device nodes), with the
// modes each one offers.
namespace VideoCaptureDevices {

struct Mode
{
    int width = 0;
    int height = 0;
    // The highest frame rate of the mode (the shortest frame interval).
    double maxFrameRate = 0.0;
};

struct Device
{
    QString name; // the driver's card name
    QString node; // "/dev/videoN"
    QList<Mode> modes;
};

// Every node that captures video, in node order. An empty list when there
// are none or they cannot be opened. devDir is for tests.
QList<Device> list(const QString &devDir = QStringLiteral("/dev"));

} // namespace VideoCaptureDevices
