#include "model/StoreBlock.h"

#include "app/LogCategory.h"

#include <QIODevice>
#include <QtGlobal>

StoreBlock::StoreBlock(QDataStream &parent, Mode mode, quint32 version)
    : m_buffer(std::make_unique<QByteArray>())
    , m_parent(&parent)
    , m_writing(mode == Write)
    , m_version(version)
{
    if (!m_writing)
        *m_buffer = readStoreBlock(parent, DefaultId, m_wrongId);
    else
        m_buffer->reserve(256); // most blocks are small: no growth steps while they are written
    m_device.setBuffer(m_buffer.get());
    // Unbuffered: the block is in memory already, a read buffer would only
    // copy it once more.
    m_device.open(m_writing ? QIODevice::WriteOnly : QIODevice::ReadOnly | QIODevice::Unbuffered);
    setDevice(&m_device);
    // Fixed whatever the parent uses, so that stored files do not depend on
    // the Qt version that builds the program.
    setVersion(QDataStream::Qt_5_9);
    setByteOrder(QDataStream::BigEndian);
    setFloatingPointPrecision(QDataStream::DoublePrecision);
}

StoreBlock::~StoreBlock()
{
    setDevice(nullptr);
    m_device.close();
    if (m_writing) {
        // A block nothing was written into is stored as a null array
        // (length 0xFFFFFFFF), the form older readers know.
        if (m_buffer->isEmpty())
            *m_parent << QByteArray();
        else
            *m_parent << *m_buffer;
    }
}

void StoreBlock::writeMarker(QDataStream &parent)
{
    parent << Marker;
}

QByteArray StoreBlock::readStoreBlock(QDataStream &parent, quint16 expectedId, bool &wrongId)
{
    qint32 marker = 0;
    parent >> marker;
    const quint32 bits = quint32(marker);
    const bool badMarker = quint16(bits >> 16) != MarkerTag;
    const bool badId = quint16(bits & 0xFFFF) != expectedId;
    if (badMarker)
        qCritical("It is wrong block marker");
    if (badId)
        qCWarning(lcMsg, "It is wrong block id");
    if (badMarker) {
        wrongId = false;
        return QByteArray();
    }
    wrongId = badId;
    // The body length is checked against what the parent still holds before
    // anything is allocated for it.
    quint32 length = 0;
    parent >> length;
    if (parent.status() != QDataStream::Ok || length == 0xFFFFFFFF)
        return QByteArray();
    const QIODevice *dev = parent.device();
    if (!dev || qint64(length) > dev->bytesAvailable()) {
        // What there is of the body is consumed, as Qt's own reader does.
        if (dev)
            parent.skipRawData(int(qMin<qint64>(dev->bytesAvailable(), length)));
        parent.setStatus(QDataStream::ReadPastEnd);
        return QByteArray();
    }
    QByteArray body(int(length), Qt::Uninitialized);
    if (parent.readRawData(body.data(), int(length)) != int(length)) {
        parent.setStatus(QDataStream::ReadPastEnd);
        return QByteArray();
    }
    return body;
}

bool StoreBlock::peekStoreBlockMarker(QDataStream &parent)
{
    QIODevice *dev = parent.device();
    if (!dev)
        return false;
    uchar head[2];
    return dev->peek(reinterpret_cast<char *>(head), 2) == 2 && head[0] == 0xBD && head[1] == 0xEA;
}
