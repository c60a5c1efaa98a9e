#pragma once

#include <QString>

#include <cstdint>

// Stands in for the processor identification instruction and the Windows
// memory query: the processor's model name and the physical memory size.
namespace SystemInfo {

// "model name" of /proc/cpuinfo; empty when unknown.
QString cpuBrand();
std::uint64_t physicalMemoryBytes();

} // namespace SystemInfo
