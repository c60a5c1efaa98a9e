#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

class HttpPostField;

// The body of a multipart POST as one read-only, seekable device made of a
// chain of pieces: header blocks in memory and file contents read from their
// own devices, so that a large file is streamed instead of held in memory.
// Lives in its uploader's thread, which the network stack reads it from.
// Open it unbuffered: the read position is its own.
class HttpUploaderDevice : public QIODevice
{
    Q_OBJECT
public:
    // A file part whose header, content and the body before it reach this
    // many bytes is streamed raw instead of encoded in memory.
    static constexpr qint64 InlineLimit = 8290304;

    struct Range
    {
        int first = 0;
        int last = -1; // inclusive
        QIODevice *device = nullptr;
    };

    HttpUploaderDevice(const QByteArray &boundary, QObject *parent);

    // Adds one part per field, in order, and the closing delimiter. False
    // when a field's content cannot be read or the body would pass 2 GiB.
    bool build(const QList<HttpPostField *> &fields);

    QByteArray contentType() const { return m_contentType; }
    qint64 size() const override { return m_total; }
    bool isSequential() const override { return false; }
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    bool addBytes(const QByteArray &bytes);
    bool addFieldContent(QIODevice *device);
    bool fits(qint64 more) const;

    QByteArray m_boundary;     // the delimiter token, without the leading "--"
    QByteArray m_contentType;
    QList<Range> m_ranges;
    int m_total = 0;
    int m_position = 0;
    int m_currentRange = 0;
};
