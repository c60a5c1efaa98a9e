#pragma once

#include <QObject>
#include <QString>

class QIODevice;

// One field of a multipart form POST: a text value or a file. The uploader
// that makes a field owns it; a field made elsewhere and handed over stays its
// maker's.
class HttpPostField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(FieldType type READ type CONSTANT)
    Q_PROPERTY(int contentLength READ contentLengthOf NOTIFY contentLengthChanged)
public:
    enum FieldType { FieldInvalid = 0, FieldValue = 1, FieldFile = 2 };
    Q_ENUM(FieldType)

    QString name() const { return m_name; }
    void setName(const QString &name);
    FieldType type() const { return m_type; }
    bool madeElsewhere() const { return m_madeElsewhere; }
    void setMadeElsewhere(bool on) { m_madeElsewhere = on; }

    virtual int contentLengthOf() const = 0;
    // A new read-only device over the content, child of parent; null when the
    // content cannot be read.
    virtual QIODevice *openDevice(QObject *parent) = 0;
    virtual bool isValid() const = 0;

signals:
    void nameChanged();
    void contentLengthChanged();

protected:
    HttpPostField(FieldType type, QObject *parent);

private:
    FieldType m_type;
    QString m_name;
    bool m_madeElsewhere = true;
};
