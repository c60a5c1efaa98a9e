#pragma once

#include "app/GpuRecord.h"

#include <QObject>
#include <QString>
#include <QVector>

// Describes the machine: operating system, processor, memory and every
// graphics adapter with its displays, as one report text built once; and a
// table of GPU records (NVIDIA and AMD adapters) refreshed for the statistics
// window. Lives in the GUI thread from its first use until the process ends.
class SysInformation : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxGpus = 64;

    static SysInformation *instance();

    // Builds a report from another drm folder (tests); instance() reads the
    // system's own.
    explicit SysInformation(const QString &drmRoot, QObject *parent = nullptr);

    QString text() const { return m_text; }
    static QString osText();
    static bool hasNvidiaAdapter();

    int gpuCount() const { return m_gpus.size(); }
    QVector<GpuRecord> gpus() const { return m_gpus; }
    void updateGpuStats();
    // Every adapter with its displays, one line each, as the report shows them.
    QString videoSection();

private:
    void collectGpus();

    QString m_drmRoot;
    QString m_glRenderer;
    QString m_glVendor;
    QString m_text;
    QVector<GpuRecord> m_gpus;
};

// Gives the executable a maximum-performance graphics-driver profile (on) or
// the driver's default (off); true when the profile was saved.
bool applyNvidiaPowerProfile(bool on);
