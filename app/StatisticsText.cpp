/*
 * Builds the rich text of the statistics from counter and GPU readings. fullText joins counterText
 * and gpuText and adds the reset link. Each counter passes through figures(), which converts
 * microseconds to milliseconds, and then block(), which lays the numbers out. Nothing is stored
 * between calls, and the counters are only read.
 */
#include "app/StatisticsText.h"

#include "app/PerformanceCounter.h"

#include <cmath>

namespace {

// Rich text collapses plain spaces, so the padding uses non-breaking ones. The 13 characters of
// "Canvas render" get 7 of them; a title of 20 or more gets none.
QString pad(const QString &title, int width = 20)
{
    QString s = title;
    for (int i = title.size(); i < width; ++i)
        s += QLatin1String("&nbsp;");
    return s;
}

QString indent(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QLatin1String("&nbsp;");
    return s;
}

// Pads to at least 4 characters: 2.5 becomes 2.50, and a not-a-number average prints as nan.
QString ms(double value, int decimals = 2)
{
    return QStringLiteral("%1").arg(value, 4, 'f', decimals);
}

QString num(double value)
{
    return QString::number(value, 'g', 6);
}

struct Figures
{
    double avg;
    double max;
    double min;
};

// Max and min read 0 until a measurement exists, except in the canvas block,
// which shows the stored values as they are.
Figures figures(const PerformanceCounter *c, bool rawExtremes)
{
    // A null counter gives a not-a-number average and zero extremes, so its block still appears.
    if (!c)
        return {std::nan(""), 0.0, 0.0};
    const double avg = c->averageMs();
    double mx = c->maxUs() / 1000.0;
    double mn = c->minUs() / 1000.0;
    // A not-a-number average means the count is 0. Without this step the initial minimum of
    // 2147483647 µs would show as 2147483.65 msec, as it does in the canvas block before the first
    // measurement.
    if (!rawExtremes && std::isnan(avg)) {
        mx = 0.0;
        mn = 0.0;
    }
    return {avg, mx, mn};
}

// avgDecimals applies to the average alone; max and min use the two default decimals of ms().
QString block(const QString &title, const Figures &f, int avgDecimals, bool withExtremes)
{
    QString s = pad(title) + QLatin1String("avr.time: <b>") + ms(f.avg, avgDecimals)
        + QLatin1String("</b> msec<br/>");
    if (withExtremes) {
        s += indent(20) + QLatin1String("max time: <b>") + ms(f.max) + QLatin1String("</b> msec<br/>");
        s += indent(20) + QLatin1String("min time: <b>") + ms(f.min) + QLatin1String("</b> msec<br/>");
    }
    return s;
}

} // namespace

namespace StatisticsText {

QString counterText(const Counters &c)
{
    QStringList blocks;
    blocks << block(QStringLiteral("Canvas render"), figures(c.canvasRender, true), 2, true);
    blocks << block(QStringLiteral("Output render"), figures(c.projectRender, false), 2, true);
    blocks << block(QStringLiteral("QML sources prepare"), figures(c.qmlPrepare, false), 1, true);
    blocks << block(QStringLiteral("QML sources render"), figures(c.qmlRender, false), 1, true);
    blocks << block(QStringLiteral("Wait vsync/flush"), figures(c.screenWaitVSync, false), 2, false);
    return blocks.join(QLatin1String("<br/>"));
}

QString gpuText(const QVector<GpuRecord> &gpus, const FreeMemoryQuery &freeMemoryKb)
{
    if (gpus.isEmpty())
        return QStringLiteral("<br/>GPU information: N/A<br/>");
    QString s = QStringLiteral("<br/>GPU information: <br/>");
    for (int i = 0; i < gpus.size(); ++i) {
        const GpuRecord &g = gpus.at(i);
        // The name goes in last, so a percent sequence inside it is not taken for a placeholder.
        s += indent(4) + QStringLiteral("%1) %2<br/>").arg(i + 1).arg(g.name);
        s += indent(8) + QStringLiteral("......Temperature: %1 C<br/>").arg(num(g.temperature));
        const QString memSize = QString::number(qRound64(double(g.memoryKb) / 1024.0));
        if (g.kind == GpuRecord::Nvidia || g.memoryUsedKnown) {
            s += indent(8) + QStringLiteral(".....Memory usage: %1% of %2 MB<br/>")
                                 .arg(g.memoryUsedPercent, 0, 'f', 2)
                                 .arg(memSize);
        } else if (g.memoryKb > 0 && freeMemoryKb) {
            // Reached only for a non-Nvidia record without a known usage; a result of 0 means
            // unknown and leaves the memory line out.
            const std::uint64_t freeKb = freeMemoryKb();
            if (freeKb > 0) {
                // With 8388608 KiB in total and 6291456 free, this gives 25.00% of 8192 MB. The
                // memoryKb test above rules out a division by zero.
                const double used = 100.0 * (double(g.memoryKb) - double(freeKb)) / double(g.memoryKb);
                s += indent(8) + QStringLiteral(".....Memory usage: %1% of %2 MB<br/>")
                                     .arg(used, 0, 'f', 2)
                                     .arg(memSize);
            }
        }
        s += indent(8) + QStringLiteral("........Core load: %1%<br/>").arg(num(g.coreLoad));
        if (g.kind == GpuRecord::Nvidia) {
            s += indent(8) + QStringLiteral("..........FB load: %1%<br/>").arg(num(g.frameBufferLoad));
            s += indent(8) + QStringLiteral("Video engine load: %1%<br/>").arg(num(g.videoEngineLoad));
            s += indent(8) + QStringLiteral(".........Bus load: %1%<br/>").arg(num(g.busLoad));
        }
    }
    return s;
}

QString fullText(const Counters &counters, const QVector<GpuRecord> &gpus,
                 const FreeMemoryQuery &freeMemoryKb)
{
    return counterText(counters) + gpuText(gpus, freeMemoryKb) + QLatin1String("<br/>")
        + QLatin1String("<br/><a href='reset'>Reset</a>");
}

} // namespace StatisticsText
