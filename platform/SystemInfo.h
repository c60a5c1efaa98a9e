#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Stands in for the processor identification instruction and the Windows
// memory query: the processor's model name and the physical memory size.
namespace SystemInfo {

// "model name" of /proc/cpuinfo; empty when unknown.
QString cpuBrand();
// The first non-empty "model name" of a /proc/cpuinfo text; empty without one.
QString cpuBrandFromCpuInfo(const QByteArray &cpuInfo);
// A file of /proc or /sys, whose reported size is no guide, read to its end or
// to maxBytes; empty when it does not open.
QByteArray readKernelFile(const QString &path, qint64 maxBytes);
std::uint64_t physicalMemoryBytes();

} // namespace SystemInfo
