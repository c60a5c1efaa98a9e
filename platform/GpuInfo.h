#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

// Stands in for the vendor GPU libraries (driver settings, adapter lists,
// thermal and load queries) and the Windows adapter enumeration. Adapters come
// from /sys/class/drm, the renderer from the OpenGL strings; figures a kernel
// driver does not publish are reported as unknown. Driver profiles cannot be
// set from here: that call logs its failure and returns false.
namespace GpuInfo {

struct Adapter
{
    int cardIndex = -1;
    std::uint16_t vendorId = 0;
    std::uint16_t deviceId = 0;
    int revision = 0;
    QString driver;                // kernel driver name, may be empty
    std::uint64_t vramBytes = 0;   // 0 when the driver does not say
    QStringList connectedOutputs;  // connector names without the "cardN-" prefix
};

struct GlStrings
{
    bool valid = false;
    QString vendor;
    QString renderer;
    QString version;
};

struct Stats
{
    bool hasMemory = false;
    std::uint64_t vramTotalBytes = 0;
    std::uint64_t vramUsedBytes = 0;
    bool hasTemperature = false;
    double temperatureC = 0.0;
    bool hasLoad = false;
    double loadPercent = 0.0;
};

// Graphics cards under drmRoot (cardN entries, connectors skipped), by index.
QVector<Adapter> adapters(const QString &drmRoot = QStringLiteral("/sys/class/drm"));
// The strings of a temporary OpenGL context; invalid without a GUI application
// or when no context can be made.
GlStrings glStrings();
Stats readStats(int cardIndex, const QString &drmRoot = QStringLiteral("/sys/class/drm"));
// Free texture memory reported by the current context's driver, in KiB; 0 when
// unknown or no context is current.
std::uint64_t freeTextureMemoryKb();
// Would give the executable a maximum-performance driver profile. Not possible
// here: logs "Cannot NVidia API initialize." the first time and returns false.
bool applyDriverPowerProfile(bool on);

QString vendorName(std::uint16_t vendorId);

} // namespace GpuInfo
