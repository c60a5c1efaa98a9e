// Processor name from /proc/cpuinfo and memory size from sysconf, in place of
// the processor identification instruction and the Windows memory query.
#include "platform/SystemInfo.h"

#include <QFile>

#include <unistd.h>

namespace SystemInfo {

QString cpuBrandFromCpuInfo(const QByteArray &cpuInfo)
{
    for (const QByteArray &line : cpuInfo.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "model name")
            continue;
        const QString brand = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        if (!brand.isEmpty())
            return brand;
    }
    return QString();
}

QByteArray readKernelFile(const QString &path, qint64 maxBytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    // Files under /proc and /sys report a size of 0 (or a page), so neither
    // size() nor atEnd() says where they end: read until a read gives nothing.
    QByteArray text;
    char chunk[4096];
    while (text.size() < maxBytes) {
        const qint64 n = f.read(chunk, qMin<qint64>(sizeof chunk, maxBytes - text.size()));
        if (n <= 0)
            break;
        text.append(chunk, int(n));
    }
    return text;
}

QString cpuBrand()
{
    // The first processor's entry comes first; a machine with hundreds of
    // processors repeats it, so the head of the file is enough.
    return cpuBrandFromCpuInfo(readKernelFile(QStringLiteral("/proc/cpuinfo"), 64 * 1024));
}

std::uint64_t physicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return std::uint64_t(pages) * std::uint64_t(pageSize);
}

} // namespace SystemInfo
