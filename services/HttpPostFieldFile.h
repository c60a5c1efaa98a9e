#pragma once

#include "services/HttpPostField.h"

#include <QByteArray>
#include <QUrl>

// A file field: the bytes given in memory, or a local file read when the
// body is built. For an in-memory file the source only names the part.
class HttpPostFieldFile : public HttpPostField
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource)
    Q_PROPERTY(QString mimeType READ mimeType WRITE setMimeType NOTIFY mimeTypeChanged)
public:
    explicit HttpPostFieldFile(QObject *parent = nullptr);

    QUrl source() const { return m_source; }
    // A local file from now on.
    void setSource(const QUrl &source);
    // In memory from now on; fileName names the part.
    void setData(const QString &fileName, const QByteArray &data);
    QString mimeType() const { return m_mimeType; }
    void setMimeType(const QString &mimeType);
    // The last component of the source's path.
    QString fileName() const;

    int contentLengthOf() const override;
    QIODevice *openDevice(QObject *parent) override;
    bool isValid() const override;

signals:
    void mimeTypeChanged();

private:
    QByteArray m_data;
    bool m_inMemory = false;
    QUrl m_source;
    QString m_mimeType;
};
