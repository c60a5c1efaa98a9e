#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>

class RenderScene;

// What the output render loop, the output window and the display destination
// read of the open project and of the network state. The program installs an
// implementation over its Project and network controller
// (VSyncBasedClockController::setProjectLink); this base class behaves as an
// empty local project and keeps property data in memory.
// Everything here may be called from the render thread under the render lock,
// except propertyData/setPropertyData and the signals (GUI thread).
class OutputProjectLink : public QObject
{
    Q_OBJECT
public:
    explicit OutputProjectLink(QObject *parent = nullptr);

    // A project is being created or loaded: the loop renders nothing.
    virtual bool isLoading() const;
    // Area::updateSourceLayers on every slice, descending into groups, in order.
    virtual void updateSourceLayers();
    virtual QSize targetSize() const;
    virtual bool liveMode() const;
    virtual bool alwaysOnTop() const;
    // Both information-caption option bits are set.
    virtual bool infoCaptionEnabled() const;
    virtual bool networkEnabled() const;
    // The node's network name (shown in the caption while the network is on).
    virtual QString networkName() const;
    // The project's caption (GUI thread; the NDI and Spout senders name and
    // describe themselves with it).
    virtual QString projectCaption() const;
    // The output window may show the project: false on a network master whose
    // current snapshot is another node's, or on a slave whose snapshot is not
    // its master's.
    virtual bool windowFrameAllowed() const;
    // Destinations may send the frame: false on a network master whose current
    // snapshot is another node's.
    virtual bool destinationsAllowed() const;
    // Data of the current property group under a key; empty when absent.
    virtual QByteArray propertyData(const QString &key) const;
    virtual void setPropertyData(const QString &key, const QByteArray &data);
    // The scene the output window's compositor draws; null draws an opaque
    // black frame.
    virtual RenderScene *renderScene();

signals:
    void targetSizeChanged();
    void alwaysTopChanged();
    void networkNameChanged();

private:
    QHash<QString, QByteArray> m_properties; // GUI thread
};
