#pragma once

#include "model/AreaSource.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>

#include <memory>

class Parameter;
class SelectorParameter;

namespace TextureShare {
class Receiver;
}

// The texture of a texture-sharing sender on this computer in a slice. The
// source path is the sender's name. A timer polls the sender at the "FPS"
// rate and copies its newest frame into the source's three-texture ring;
// while no sender is connected it retries once a second, and more than 100
// failed receives since the last connection count as a lost sender.
//
// GUI thread only; every receive takes the render lock so that it never
// overlaps an output frame.
class SpoutSource : public AreaSource
{
    Q_OBJECT
public:
    static constexpr int MaxNameBytes = 255;
    static constexpr int RetryIntervalMs = 1000;
    static constexpr int MaxFailures = 100;

    SpoutSource(SourceHost *host, const QString &path, const QString &id);
    ~SpoutSource() override;

    // The names of the registered senders, for the source menu.
    static QStringList senderNames();
    // The poll interval for an "FPS" item: 1000 / rate rounded (60 when the
    // item reads as 0) while connected, else RetryIntervalMs.
    static int refreshIntervalMs(const QString &fpsItem, bool connected);

    QByteArray senderName() const { return m_senderName; }
    bool isConnected() const { return m_connected; }
    int failureCount() const { return m_failures; }
    QSize textureSize() const { return QSize(m_width, m_height); }
    const QTimer &refreshTimer() const { return m_timer; }
    SelectorParameter *fpsParameter() const { return m_fps.get(); }
    Parameter *resolutionParameter() const { return m_resolution.get(); }

    int sourceType() const override { return 12; }
    QString typeName() const override { return QStringLiteral("Spout"); }
    QString caption() const override { return QStringLiteral("Spout: ") + path(); }
    QList<Parameter *> parameters() override;
    QString durationText() const override;
    void load() override;
    bool isLoaded() const override { return m_loaded; }
    bool isPlaying() const override { return m_started; }
    void unload() override;
    void createGLResources(QOpenGLContext *context) override;
    void start(ActionReason::Type reason) override;
    void stop(ActionReason::Type reason) override;
    void store(QDataStream &stream) const override;
    bool restore(QDataStream &stream, quint32 version) override;

public slots:
    void initRefreshMethod();
    void updateFrame();

private:
    bool connectToSender();
    void disconnectFromSender();
    void makeTextures(int width, int height, bool clear);
    bool guiSuspended() const;

    bool m_loaded = false;
    bool m_started = false;
    const bool m_dx9;
    const bool m_dx9Compatible;
    QByteArray m_senderName; // at most MaxNameBytes
    int m_failures = 0;
    int m_width = 0;
    int m_height = 0;
    unsigned m_textures[3] = {0, 0, 0}; // guarded by m_sourceMutex
    QTimer m_timer;
    std::unique_ptr<Parameter> m_resolution;
    std::unique_ptr<SelectorParameter> m_fps;
    std::unique_ptr<TextureShare::Receiver> m_receiver;
    bool m_connected = false;
};
