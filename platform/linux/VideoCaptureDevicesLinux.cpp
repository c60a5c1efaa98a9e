/*
 * Finds the V4L2 capture nodes in a directory, with the picture sizes and top frame rates each
 * offers. list() picks and orders the nodes, opens each one, asks whether it captures video and
 * passes the open descriptor to addModes(), which walks formats and sizes and asks maxRate() about
 * each size. The driver's lists are read by counting an index up until the ioctl fails, so a node
 * that lists nothing still yields a device, only without modes.
 */
#include "platform/VideoCaptureDevices.h"

#include <QDir>
#include <QRegularExpression>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

int xioctl(int fd, unsigned long request, void *arg)
{
    int rc;
    // A signal that arrives during the call is not the driver's answer; without the retry it would
    // end an enumeration early.
    do {
        rc = ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

double rateOf(const v4l2_fract &interval)
{
    // The interval is seconds per frame, so the rate is its inverse: 1001/30000 gives about 29.97.
    // A zero numerator gives 0, which cannot raise the maximum in maxRate().
    return interval.numerator > 0 ? double(interval.denominator) / interval.numerator : 0.0;
}

// The highest rate a frame size offers.
double maxRate(int fd, quint32 pixelFormat, int width, int height)
{
    double best = 0.0;
    v4l2_frmivalenum ival{};
    ival.pixel_format = pixelFormat;
    ival.width = quint32(width);
    ival.height = quint32(height);
    // Bounded: a driver never lists thousands of intervals.
    for (ival.index = 0; ival.index < 256 && xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            best = std::max(best, rateOf(ival.discrete));
        } else {
            // A range comes as a single entry, and its shortest interval is the highest rate.
            best = std::max(best, rateOf(ival.stepwise.min));
            break;
        }
    }
    return best;
}

void addModes(int fd, VideoCaptureDevices::Device &device)
{
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (format.index = 0; format.index < 64 && xioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; size.index < 256 && xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            VideoCaptureDevices::Mode mode;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                mode.width = int(size.discrete.width);
                mode.height = int(size.discrete.height);
            } else {
                // A size range is reduced to its largest size; the loop then ends, since V4L2
                // describes a range in the first entry alone.
                mode.width = int(size.stepwise.max_width);
                mode.height = int(size.stepwise.max_height);
            }
            mode.maxFrameRate = maxRate(fd, format.pixelformat, mode.width, mode.height);
            device.modes.append(mode);
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                break;
        }
    }
}

} // namespace

QList<VideoCaptureDevices::Device> VideoCaptureDevices::list(const QString &devDir)
{
    QList<Device> devices;
    const QDir dir(devDir);
    QStringList nodes = dir.entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    const QRegularExpression nodeName(QStringLiteral("^video([0-9]{1,3})$"));
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [&](const QString &n) { return !nodeName.match(n).hasMatch(); }),
                nodes.end());
    // Ordered by number: as text, video10 would come before video2.
    std::sort(nodes.begin(), nodes.end(), [&](const QString &a, const QString &b) {
        return nodeName.match(a).captured(1).toInt() < nodeName.match(b).captured(1).toInt();
    });
    for (const QString &node : nodes) {
        const QString path = dir.filePath(node);
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        v4l2_capability caps{};
        if (xioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
            // capabilities covers the whole device, device_caps this node alone; without the
            // distinction a camera's metadata node would pass as a capture node.
            const quint32 nodeCaps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            if (nodeCaps & V4L2_CAP_VIDEO_CAPTURE) {
                Device device;
                device.name = QString::fromUtf8(reinterpret_cast<const char *>(caps.card),
                                                int(qstrnlen(reinterpret_cast<const char *>(caps.card),
                                                             sizeof caps.card)));
                device.node = path;
                addModes(fd, device);
                devices.append(device);
            }
        }
        ::close(fd);
    }
    return devices;
}
