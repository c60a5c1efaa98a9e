// Adapters and their figures from /sys/class/drm and the OpenGL strings, in
// place of the vendor GPU libraries and the Windows adapter enumeration. Leaves
// out driver profiles and the NVIDIA-only loads (frame buffer, video engine,
// bus), which the kernel does not publish.
#include "platform/GpuInfo.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <atomic>

namespace {

// At most 256 bytes are read, enough for the one-line attributes wanted here. A file that cannot
// be opened and one that is empty both give an empty array.
QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.read(256).trimmed();
}

// Values in sysfs are decimal or "0x" hexadecimal.
bool readNumber(const QString &path, std::uint64_t *out)
{
    // On failure *out keeps its old value, so callers test the result before using the number.
    const QByteArray text = readSmallFile(path);
    if (text.isEmpty())
        return false;
    bool ok = false;
    // "0x1002" loses its prefix and is parsed in base 16, giving 4098; "8192" is parsed in base
    // 10. Text that is not wholly a number, such as "12 MB", clears ok.
    const qulonglong v = text.startsWith("0x") ? text.mid(2).toULongLong(&ok, 16)
                                               : text.toULongLong(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

namespace GpuInfo {

// An id outside the table is still shown, as four zero-padded hexadecimal digits: 0x1AF gives
// "vendor 0x01af".
QString vendorName(std::uint16_t vendorId)
{
    switch (vendorId) {
    case 0x10DE: return QStringLiteral("NVIDIA");
    case 0x1002: return QStringLiteral("AMD");
    case 0x8086: return QStringLiteral("Intel");
    case 0x1AF4: return QStringLiteral("Red Hat virtio");
    case 0x15AD: return QStringLiteral("VMware");
    case 0x1234: return QStringLiteral("QEMU");
    default: return QStringLiteral("vendor 0x%1").arg(vendorId, 4, 16, QLatin1Char('0'));
    }
}

// One listing of drmRoot serves two purposes: the outer loop picks the cards, the inner one finds
// the connectors belonging to the card at hand. An attribute that cannot be read leaves the
// Adapter's default in place, so the adapter is still reported.
QVector<Adapter> adapters(const QString &drmRoot)
{
    QVector<Adapter> result;
    QDir root(drmRoot);
    // Anchored at both ends, so that "card0" matches while its connector "card0-DP-1" and the
    // render node "renderD128" do not.
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                               QDir::Name);
    for (const QString &entry : entries) {
        const auto m = cardName.match(entry);
        if (!m.hasMatch())
            continue;
        Adapter a;
        a.cardIndex = m.captured(1).toInt();
        const QString dev = root.filePath(entry) + QStringLiteral("/device/");
        std::uint64_t v = 0;
        if (readNumber(dev + QStringLiteral("vendor"), &v))
            a.vendorId = std::uint16_t(v);
        if (readNumber(dev + QStringLiteral("device"), &v))
            a.deviceId = std::uint16_t(v);
        if (readNumber(dev + QStringLiteral("revision"), &v))
            a.revision = int(v);
        if (readNumber(dev + QStringLiteral("mem_info_vram_total"), &v))
            a.vramBytes = v;
        // The link points to the driver's directory; with a target ending in "drivers/amdgpu" the
        // last component gives "amdgpu".
        const QFileInfo driverLink(dev + QStringLiteral("driver"));
        if (driverLink.isSymLink())
            a.driver = QFileInfo(driverLink.symLinkTarget()).fileName();
        // The dash belongs to the prefix: without it "card1" would also claim "card10-DP-1". With
        // it, "card1-HDMI-A-1" is reported as "HDMI-A-1".
        const QString prefix = entry + QLatin1Char('-');
        for (const QString &conn : entries) {
            if (!conn.startsWith(prefix))
                continue;
            // The whole word is compared, because "disconnected" contains "connected" as well.
            if (readSmallFile(root.filePath(conn) + QStringLiteral("/status")) == "connected")
                a.connectedOutputs << conn.mid(prefix.size());
        }
        result.append(a);
    }
    // The listing is in text order, which puts "card10" before "card2"; the numeric sort restores
    // 2, 10.
    std::sort(result.begin(), result.end(),
              [](const Adapter &x, const Adapter &y) { return x.cardIndex < y.cardIndex; });
    return result;
}

// Makes a context of its own current on the calling thread and leaves none current after success,
// so a caller that was drawing must make its own context current again. A failure returns the
// strings with valid not set here.
GlStrings glStrings()
{
    GlStrings s;
    // An offscreen surface needs the GUI platform layer, which a plain QCoreApplication does not
    // bring up.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return s;
    // Declared before the context, so that the context is destroyed first.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext ctx;
    if (!surface.isValid() || !ctx.create() || !ctx.makeCurrent(&surface))
        return s;
    QOpenGLFunctions *f = ctx.functions();
    // glGetString may return null, which becomes a null QString rather than a read through the
    // pointer.
    auto str = [f](GLenum name) {
        const GLubyte *p = f->glGetString(name);
        return p ? QString::fromLatin1(reinterpret_cast<const char *>(p)) : QString();
    };
    s.vendor = str(GL_VENDOR);
    s.renderer = str(GL_RENDERER);
    s.version = str(GL_VERSION);
    s.valid = true;
    ctx.doneCurrent();
    return s;
}

// The three groups of figures are independent: a driver that publishes just a temperature still
// yields that one, and the has... flags tell which values were read.
Stats readStats(int cardIndex, const QString &drmRoot)
{
    Stats s;
    const QString dev = QStringLiteral("%1/card%2/device/").arg(drmRoot).arg(cardIndex);
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    // Both figures must be present and the total above zero, so hasMemory also means that a share
    // can be computed by dividing by the total.
    if (readNumber(dev + QStringLiteral("mem_info_vram_total"), &total)
        && readNumber(dev + QStringLiteral("mem_info_vram_used"), &used) && total > 0) {
        s.hasMemory = true;
        s.vramTotalBytes = total;
        s.vramUsedBytes = used;
    }
    std::uint64_t busy = 0;
    if (readNumber(dev + QStringLiteral("gpu_busy_percent"), &busy)) {
        s.hasLoad = true;
        s.loadPercent = double(busy);
    }
    // The hwmon directory has a number that varies between machines, so it is listed instead of
    // named. The first sensor with a readable temp1_input wins.
    const QDir hwmon(dev + QStringLiteral("hwmon"));
    const QStringList sensors = hwmon.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &sensor : sensors) {
        std::uint64_t milli = 0;
        if (readNumber(hwmon.filePath(sensor) + QStringLiteral("/temp1_input"), &milli)) {
            s.hasTemperature = true;
            // The kernel gives thousandths of a degree: 45500 becomes 45.5.
            s.temperatureC = double(milli) / 1000.0;
            break;
        }
    }
    return s;
}

// Needs a current context on the calling thread; 0 stands for no context, no supporting extension
// or no usable figure.
std::uint64_t freeTextureMemoryKb()
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    if (!ctx)
        return 0;
    // GL_TEXTURE_FREE_MEMORY_ATI and GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX.
    constexpr GLenum textureFreeMemoryAti = 0x87FC;
    constexpr GLenum currentAvailableNvx = 0x9049;
    // The ATI query writes four integers, so the array must hold four even though just the first,
    // the total free in the pool, is used.
    GLint values[4] = {0, 0, 0, 0};
    QOpenGLFunctions *f = ctx->functions();
    if (ctx->hasExtension(QByteArrayLiteral("GL_ATI_meminfo")))
        f->glGetIntegerv(textureFreeMemoryAti, values);
    else if (ctx->hasExtension(QByteArrayLiteral("GL_NVX_gpu_memory_info")))
        f->glGetIntegerv(currentAvailableNvx, values);
    return values[0] > 0 ? std::uint64_t(values[0]) : 0;
}

bool applyDriverPowerProfile(bool on)
{
    Q_UNUSED(on)
    static std::atomic<bool> reported{false};
    // exchange() returns the previous value in one atomic step, so a single call logs even when
    // several threads arrive together.
    if (!reported.exchange(true))
        qDebug() << "Cannot NVidia API initialize.";
    return false;
}

} // namespace GpuInfo
