#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>
#include <QVariant>

// A bounded reader for the small QDataStream blobs of the control maps
// ("KEYSMAP", "MIDISETS"), which come from project files and settings: every
// length is checked against the bytes left before anything is allocated, and
// a value may only be of the kinds an assignment holds. Qt's own >> is never
// used for strings, containers or variants on these bytes.
class BlobReader
{
public:
    explicit BlobReader(const QByteArray &blob);

    qint64 left() const;
    bool ok() const { return m_stream.status() == QDataStream::Ok; }

    template <class T>
    bool number(T &out)
    {
        if (left() < qint64(sizeof(T)))
            return false;
        m_stream >> out;
        return ok();
    }

    // quint32 byte length (0xFFFFFFFF: null), then UTF-16 code units.
    bool string(QString &out);
    // quint32 count, then the strings.
    bool stringList(QStringList &out);
    // None, bool, the integer kinds, double or text; anything else (user
    // types above all, which carry a type name and a payload) is refused.
    bool variant(QVariant &out);

private:
    const QByteArray &m_blob;
    QDataStream m_stream;
};
