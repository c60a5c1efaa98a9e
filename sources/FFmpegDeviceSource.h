#pragma once

#include "sources/CapDeviceInfo.h"
#include "sources/MovieSourceFFmpeg.h"

#include <QTimer>

class Parameter;

// The FFmpeg capture source of type 10: shows a live input (a capture
// device, the desktop, a DeckLink input or a network stream) through the
// movie machinery. The input is described by a CapDeviceInfo record; local
// devices play with a one-packet buffer for low latency, network streams
// with a time buffer the operator sets ("Cache value, ms", twice the
// buffer) and watches ("Cache, ms", what the player holds).
//
// GUI thread, except what the movie source runs on the player's thread.
class FFmpegDeviceSource : public MovieSourceFFmpeg
{
    Q_OBJECT
public:
    FFmpegDeviceSource(SourceHost *host, const QString &path, const QString &id, const Options &options = {});
    ~FFmpegDeviceSource() override;

    void setDeviceInfo(const CapDeviceInfo &info);
    const CapDeviceInfo &deviceInfo() const { return m_device; }
    static QString deviceUrl(const CapDeviceInfo &info) { return info.deviceUrl(); }
    // Why the media layer will not open the record's address (empty when it
    // will): capture addresses pass an allow-list of device formats and
    // stream protocols, so a local path, for one, is refused.
    static QString refusal(const CapDeviceInfo &info);
    QString address() const { return m_address; }
    // DeckLink inputs keyed by name; none on this platform.
    static QMap<QString, CapDeviceInfo> listDecklinkDevices();

    Parameter *volumeParameter() const { return m_volume; }
    Parameter *deinterlaceParameter() const { return m_deinterlace; }
    Parameter *cacheParameter() const { return m_cache; }
    Parameter *cacheValueParameter() const { return m_cacheValue; }
    bool isBufferTimerActive() const { return m_bufferTimer.isActive(); }

    QString caption() const override { return m_device.name; }
    QString typeName() const override { return QStringLiteral("FFmpeg device source"); }
    int sourceType() const override { return 10; }
    QList<Parameter *> parameters() override;
    QString durationText() const override;
    void start(ActionReason::Type reason) override;
    void unload() override;
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;

public slots:
    void refreshBuffer();

protected:
    QString mediaUrl() const override { return m_address; }
    void setupPlayer() override;
    void afterLoaded() override;
    void extractPreview() override;

private:
    bool isNetworkStream() const { return m_device.kind == CapDeviceInfo::NetworkStream; }
    void applyVolume();

    CapDeviceInfo m_device;
    Parameter *m_deinterlace = nullptr;
    Parameter *m_volume = nullptr;
    Parameter *m_cache = nullptr;
    Parameter *m_cacheValue = nullptr;
    QString m_address;
    QTimer m_bufferTimer;
};
