#pragma once

#include <QByteArray>
#include <QIODevice>

// A write-only, sequential device that collects what a QDataStream writes
// into memory, for a record that goes to its real device in one write.
//
// QBuffer or a file device pays per write for keeping a position, a ring
// buffer or a resize of the byte array; a project record is written as
// about a hundred thousand small fields, so this device only appends into
// spare capacity it grows by doubling. The bytes are exactly those the
// stream wrote.
class ByteSinkDevice : public QIODevice
{
public:
    // capacityHint: the size expected, taken up front (0 for none).
    explicit ByteSinkDevice(qint64 capacityHint = 0);

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_used; }
    // What was written so far.
    const char *constData() const { return m_bytes.constData(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QByteArray m_bytes; // m_bytes.size() is the capacity, m_used the filled part
    qint64 m_used = 0;
};
