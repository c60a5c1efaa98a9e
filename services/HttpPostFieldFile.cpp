/*
 * Supplies the content of a file field from memory or from a local file. setData and setSource
 * switch between the two, and the in-memory flag decides which one the length, validity and device
 * come from. A local file is opened only when openDevice is called.
 */
#include "services/HttpPostFieldFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

HttpPostFieldFile::HttpPostFieldFile(QObject *parent)
    : HttpPostField(FieldFile, parent)
{
}

void HttpPostFieldFile::setSource(const QUrl &source)
{
    m_source = source;
    m_inMemory = false;
    m_data.clear();
    emit contentLengthChanged();
}

void HttpPostFieldFile::setData(const QString &fileName, const QByteArray &data)
{
    m_source = QUrl::fromLocalFile(fileName);
    m_data = data;
    m_inMemory = true;
    emit contentLengthChanged();
}

void HttpPostFieldFile::setMimeType(const QString &mimeType)
{
    if (mimeType == m_mimeType)
        return;
    m_mimeType = mimeType;
    emit mimeTypeChanged();
}

QString HttpPostFieldFile::fileName() const
{
    return QFileInfo(m_source.toLocalFile()).fileName();
}

int HttpPostFieldFile::contentLengthOf() const
{
    if (m_inMemory)
        return m_data.size();
    const qint64 size = QFileInfo(m_source.toLocalFile()).size();
    // A missing file has size 0. The int result is capped, so 3000000000 bytes are reported as
    // 2147483647.
    return int(qBound<qint64>(0, size, std::numeric_limits<int>::max()));
}

QIODevice *HttpPostFieldFile::openDevice(QObject *parent)
{
    if (m_inMemory) {
        auto *buffer = new QBuffer(parent);
        buffer->setData(m_data);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    auto *file = new QFile(m_source.toLocalFile(), parent);
    if (!file->open(QIODevice::ReadOnly)) {
        // Deleted at once, or the unopened file would stay with parent until that is destroyed.
        delete file;
        return nullptr;
    }
    return file;
}

bool HttpPostFieldFile::isValid() const
{
    // Empty data is invalid in memory, whereas an empty local file passes.
    if (m_inMemory)
        return !m_data.isEmpty();
    const QFileInfo info(m_source.toLocalFile());
    return info.exists() && info.isFile();
}
