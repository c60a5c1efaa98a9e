#pragma once

#include <QString>

#include <cstdint>

// One graphics adapter in the system report's GPU table, with the figures the
// statistics window shows. Values a driver does not report stay 0.
struct GpuRecord
{
    enum Kind { None = 0, Nvidia = 1, Amd = 2 };

    QString name;
    int kind = None;
    std::int64_t handle = 0;     // the adapter's card index
    std::uint64_t memoryKb = 0;  // dedicated video memory
    double memoryUsedPercent = 0.0;
    double temperature = 0.0;    // degrees Celsius
    double coreLoad = 0.0;       // percent
    double frameBufferLoad = 0.0;
    double videoEngineLoad = 0.0;
    double busLoad = 0.0;
    bool memoryUsedKnown = false; // the driver reported memory use
};
