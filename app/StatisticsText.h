#pragma once

#include "app/GpuRecord.h"

#include <QString>
#include <QVector>

#include <functional>

class PerformanceCounter;

// The rich text of the "Performance statistics" window.
namespace StatisticsText {

struct Counters
{
    const PerformanceCounter *canvasRender = nullptr;
    const PerformanceCounter *projectRender = nullptr;
    const PerformanceCounter *qmlPrepare = nullptr;
    const PerformanceCounter *qmlRender = nullptr;
    const PerformanceCounter *screenWaitVSync = nullptr;
};

// Free texture memory of the current GL context in KiB, or 0 when unknown.
using FreeMemoryQuery = std::function<std::uint64_t()>;

QString counterText(const Counters &counters);
QString gpuText(const QVector<GpuRecord> &gpus, const FreeMemoryQuery &freeMemoryKb);
// Counter text + GPU text + the reset link.
QString fullText(const Counters &counters, const QVector<GpuRecord> &gpus,
                 const FreeMemoryQuery &freeMemoryKb);

} // namespace StatisticsText
