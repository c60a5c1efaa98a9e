#pragma once

#include <QHostAddress>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <memory>

class OSCPort;

// Sends OSC messages of a sketch to a host and port: one datagram per message,
// or gathered into bundles sent `frequency` times a second. The port is
// rebuilt whenever the destination or the mode changes (a pending bundle of
// the old port is dropped). GUI thread.
class OSCSender : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(bool bundle READ bundle WRITE setBundle NOTIFY bundleChanged)
    Q_PROPERTY(double frequency READ frequency WRITE setFrequency NOTIFY frequencyChanged)
public:
    static constexpr int DefaultPort = 7555;
    static constexpr double DefaultFrequency = 30.0;
    // Bounds of the bundle interval, whatever the frequency says.
    static constexpr int MaxIntervalMs = 60000;

    explicit OSCSender(QQuickItem *parent = nullptr);
    ~OSCSender() override;

    int port() const { return m_port; }
    QString address() const { return m_address; }
    bool bundle() const { return m_bundle; }
    double frequency() const { return m_frequency; }
    OSCPort *oscPort() const { return m_oscPort.get(); }

    // trunc(1000 / frequency) ms, kept within 1..MaxIntervalMs; a frequency
    // that is not a positive number gives the default frequency's interval.
    static int intervalMs(double frequency);

    Q_INVOKABLE void send(QString cmd);
    Q_INVOKABLE void sendP1(QString cmd, QVariant p1);
    Q_INVOKABLE void sendP2(QString cmd, QVariant p1, QVariant p2);
    Q_INVOKABLE void sendP3(QString cmd, QVariant p1, QVariant p2, QVariant p3);
    Q_INVOKABLE void sendP4(QString cmd, QVariant p1, QVariant p2, QVariant p3, QVariant p4);

signals:
    void beforeSend();
    void afterSend();
    void portChanged(int port);
    void addressChanged(QString address);
    void bundleChanged(bool bundle);
    void frequencyChanged(double frequency);

public slots:
    void setPort(int port);
    void setAddress(QString address);
    void setBundle(bool bundle);
    void setFrequency(double frequency);

private:
    void rebuildPort();
    void sendMessage(const QString &cmd, const QVariantList &arguments);

    int m_port = DefaultPort;
    QString m_address = QStringLiteral("127.0.0.1");
    bool m_bundle = false;
    double m_frequency = DefaultFrequency;
    std::unique_ptr<OSCPort> m_oscPort;
    QHostAddress m_localAddress{QHostAddress::LocalHost};
};
