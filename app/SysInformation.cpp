/*
 * Builds the machine report once, in the constructor, and keeps a table of GPU records that can be
 * refreshed later. GpuInfo scans the drm folder for adapters; videoSection() pairs their
 * connectors with Qt's screens for the text, while collectGpus() turns the NVIDIA and AMD ones
 * into records. updateGpuStats() then reads live values through the card index kept in the record.
 * The vendor flags are shared by the whole process and set as a side effect of videoSection(), so
 * hasNvidiaAdapter() depends on that having run.
 */
#include "app/SysInformation.h"

#include "platform/GpuInfo.h"
#include "platform/SystemInfo.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QThread>

#include <atomic>

namespace {

// Kept outside the object because hasNvidiaAdapter() is static; it starts false and nothing here
// sets it back once it is true.
std::atomic<bool> g_nvidiaSeen{false};
std::atomic<bool> g_amdSeen{false};

constexpr std::uint16_t nvidiaVendor = 0x10DE;
constexpr std::uint16_t amdVendor = 0x1002;

QString screenLine(int n, const QString &name, const QScreen *screen)
{
    // A connector without a screen gets an empty rectangle, so its line reads position 0x0, size
    // 0x0 and attachedToDesktop:no.
    const QRect g = screen ? screen->geometry() : QRect();
    return QStringLiteral("   display %1 - %2 position: %3x%4 size: %5x%6 attachedToDesktop:%7\n")
        .arg(n)
        .arg(name)
        .arg(g.left())
        .arg(g.top())
        .arg(g.width())
        .arg(g.height())
        .arg(screen ? QStringLiteral("yes") : QStringLiteral("no"));
}

// X11 output names drop the "-A" of the kernel's HDMI-A / DVI-D style names
// on some drivers, so compare both forms.
const QScreen *screenForConnector(const QString &connector, const QList<QScreen *> &screens)
{
    // The dashes go together with the letter: HDMI-A-1 becomes HDMI1 and DVI-D-1 becomes DVI1,
    // which match screens of those names.
    QString shortName = connector;
    shortName.remove(QStringLiteral("-A-")).remove(QStringLiteral("-D-"));
    for (const QScreen *s : screens) {
        QString n = s->name();
        if (n == connector)
            return s;
        n.remove(QStringLiteral("-A-")).remove(QStringLiteral("-D-"));
        if (n == shortName)
            return s;
    }
    return nullptr;
}

} // namespace

SysInformation *SysInformation::instance()
{
    // The first call runs the whole constructor, adapter scan included. The object is not deleted,
    // so the pointer stays usable until the process ends.
    static SysInformation *info = new SysInformation(QStringLiteral("/sys/class/drm"));
    return info;
}

SysInformation::SysInformation(const QString &drmRoot, QObject *parent)
    : QObject(parent)
    , m_drmRoot(drmRoot)
{
    // Must come before collectGpus(), which takes GPU names from these strings; without a valid
    // answer the two members stay empty.
    const GpuInfo::GlStrings gl = GpuInfo::glStrings();
    if (gl.valid) {
        m_glVendor = gl.vendor;
        m_glRenderer = gl.renderer;
    }
    m_text = osText();
    QString cpu = SystemInfo::cpuBrand();
    if (cpu.isEmpty()) // some virtual machines and non-x86 kernels give no model name
        cpu = QSysInfo::currentCpuArchitecture();
    // Each value is formatted in its own piece and then appended, so a percent sign in the
    // processor name cannot be taken for a later placeholder.
    m_text += QStringLiteral("CPU: %1").arg(cpu);
    m_text += QStringLiteral(" cores: %1").arg(QThread::idealThreadCount());
    // Shifting by 20 turns bytes into units of 1048576: 17179869184 bytes print as 16384 MB.
    m_text += QStringLiteral(" sysmem: %1 MB\n").arg(SystemInfo::physicalMemoryBytes() >> 20);
    m_text += QStringLiteral("Video sub-system:\n");
    m_text += videoSection();
    if (gl.valid)
        m_text += QStringLiteral("OpenGL: %1 / %2 / %3\n").arg(gl.vendor, gl.renderer, gl.version);
    collectGpus();
}

QString SysInformation::osText()
{
    return QStringLiteral("OS: %1 (%2 %3)\n")
        .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

bool SysInformation::hasNvidiaAdapter()
{
    // False until a videoSection() call, normally the one in the constructor, has met an NVIDIA
    // adapter.
    return g_nvidiaSeen.load();
}

QString SysInformation::videoSection()
{
    QList<QScreen *> screens;
    // Screens exist only under a GUI application; with a plain QCoreApplication, or none, the list
    // stays empty and connectors print as not attached.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        screens = QGuiApplication::screens();
    // Starts as every screen and loses those matched to a connector; what remains is listed at the
    // end.
    QList<QScreen *> unmatched = screens;

    QString s;
    const QVector<GpuInfo::Adapter> list = GpuInfo::adapters(m_drmRoot);
    int n = 0;
    for (const GpuInfo::Adapter &a : list) {
        ++n;
        if (a.vendorId == nvidiaVendor)
            g_nvidiaSeen.store(true);
        else if (a.vendorId == amdVendor)
            g_amdSeen.store(true);
        QString description = GpuInfo::vendorName(a.vendorId);
        if (!a.driver.isEmpty())
            description += QStringLiteral(" (%1)").arg(a.driver);
        // The device id is padded to four hex digits, so 0x67 prints as 0x0067.
        s += QStringLiteral("%1) %2 deviceId: 0x%3 revision: %4 dedVidMem: %5 MB, dedSysMem: %6 MB, "
                            "sharedSysMem: %7 MB\n")
                 .arg(n)
                 .arg(description)
                 .arg(a.deviceId, 4, 16, QLatin1Char('0'))
                 .arg(a.revision)
                 .arg(a.vramBytes >> 20)
                 .arg(0)
                 .arg(0);
        // Display numbers restart at 1 for each adapter, while n runs through the whole list.
        int output = 0;
        for (const QString &conn : a.connectedOutputs) {
            const QScreen *screen = screenForConnector(conn, screens);
            // The cast only fits the list's element type; the pointer is compared, not written
            // through. A null screen matches nothing and leaves the list as it was.
            unmatched.removeAll(const_cast<QScreen *>(screen));
            s += screenLine(++output, conn, screen);
        }
    }
    // Screens whose adapter is unknown (virtual or remote displays).
    if (!unmatched.isEmpty()) {
        s += QStringLiteral("Screens:\n");
        int output = 0;
        for (const QScreen *screen : qAsConst(unmatched))
            s += screenLine(++output, screen->name(), screen);
    }
    return s;
}

void SysInformation::collectGpus()
{
    // Emptied first, so a repeated call rebuilds the table instead of adding duplicates.
    m_gpus.clear();
    const QVector<GpuInfo::Adapter> list = GpuInfo::adapters(m_drmRoot);
    // NVIDIA records first, then AMD, as the statistics window lists them.
    for (int pass = 0; pass < 2; ++pass) {
        const std::uint16_t vendor = pass == 0 ? nvidiaVendor : amdVendor;
        for (const GpuInfo::Adapter &a : list) {
            // Adapters of other vendors get no record. The limit covers both passes together, so
            // NVIDIA cards take places before AMD ones.
            if (a.vendorId != vendor || m_gpus.size() >= maxGpus)
                continue;
            GpuRecord r;
            r.kind = pass == 0 ? GpuRecord::Nvidia : GpuRecord::Amd;
            // updateGpuStats() hands this index back to readStats() to find the same card.
            r.handle = a.cardIndex;
            const QString glVendorUpper = m_glVendor.toUpper();
            const bool glIsThisVendor = pass == 0 ? glVendorUpper.contains(QLatin1String("NVIDIA"))
                                                  : (glVendorUpper.contains(QLatin1String("AMD"))
                                                     || glVendorUpper.contains(QLatin1String("ATI")));
            r.name = glIsThisVendor && !m_glRenderer.isEmpty()
                ? m_glRenderer
                : QStringLiteral("%1 0x%2").arg(GpuInfo::vendorName(a.vendorId))
                      .arg(a.deviceId, 4, 16, QLatin1Char('0'));
            r.memoryKb = a.vramBytes / 1024;
            m_gpus.append(r);
        }
    }
}

void SysInformation::updateGpuStats()
{
    // An empty table is scanned for again at each call, so an adapter that appears later is still
    // picked up.
    if (m_gpus.isEmpty()) {
        collectGpus();
        if (m_gpus.isEmpty())
            return;
    }
    for (GpuRecord &r : m_gpus) {
        const GpuInfo::Stats st = GpuInfo::readStats(int(r.handle), m_drmRoot);
        // A reading the driver does not supply leaves the record's previous value in place.
        if (st.hasMemory) {
            r.memoryKb = st.vramTotalBytes / 1024;
            // Converted to double before dividing, since whole-number division would drop the
            // fraction: 2 GiB used of 8 GiB gives 25.0.
            r.memoryUsedPercent = 100.0 * double(st.vramUsedBytes) / double(st.vramTotalBytes);
            r.memoryUsedKnown = true;
        }
        if (st.hasTemperature)
            r.temperature = st.temperatureC;
        if (st.hasLoad)
            r.coreLoad = st.loadPercent;
    }
}

bool applyNvidiaPowerProfile(bool on)
{
    return GpuInfo::applyDriverPowerProfile(on);
}
