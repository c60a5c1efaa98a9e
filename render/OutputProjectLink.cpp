/*
 * Supplies the answers that hold where a subclass overrides nothing: the getters return constants,
 * both frame gates stand open and there is no scene to draw. The only state is the property hash,
 * which setPropertyData fills and propertyData reads, with no lock of its own.
 */
#include "render/OutputProjectLink.h"

OutputProjectLink::OutputProjectLink(QObject *parent)
    : QObject(parent)
{
}

bool OutputProjectLink::isLoading() const
{
    return false;
}

void OutputProjectLink::updateSourceLayers() {}

QSize OutputProjectLink::targetSize() const
{
    // ProjectOutputLink falls back to this size too when its project is gone.
    return QSize(1024, 768);
}

bool OutputProjectLink::liveMode() const
{
    return false;
}

bool OutputProjectLink::alwaysOnTop() const
{
    return false;
}

bool OutputProjectLink::infoCaptionEnabled() const
{
    return false;
}

bool OutputProjectLink::networkEnabled() const
{
    return false;
}

QString OutputProjectLink::projectCaption() const
{
    return QString();
}

QString OutputProjectLink::networkName() const
{
    return QString();
}

bool OutputProjectLink::windowFrameAllowed() const
{
    return true;
}

bool OutputProjectLink::destinationsAllowed() const
{
    return true;
}

QByteArray OutputProjectLink::propertyData(const QString &key) const
{
    // Looking up an unknown key does not insert it.
    return m_properties.value(key);
}

void OutputProjectLink::setPropertyData(const QString &key, const QByteArray &data)
{
    m_properties.insert(key, data);
}

RenderScene *OutputProjectLink::renderScene()
{
    return nullptr;
}
