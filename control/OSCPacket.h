#pragma once

#include <QByteArray>
#include <QMetaType>

class OSCWriter;

// One OSC packet: a message or a bundle. Its datagram bytes are produced once,
// on the first toByteArray(), and the packet is not changed afterwards.
// Not thread-safe: a packet belongs to one thread at a time.
class OSCPacket
{
public:
    virtual ~OSCPacket();

    bool isBundle() const { return m_isBundle; }
    bool isSerialised() const { return m_serialised; }

    // Appends this packet's bytes to the writer (nothing in the base).
    virtual void write(OSCWriter &writer);

    // Serialises on the first call, then returns the stored bytes.
    QByteArray toByteArray();
    void serialise();

protected:
    explicit OSCPacket(bool isBundle);
    // The content changed (a packet reused for another datagram): the stored
    // bytes no longer hold.
    void forgetBytes();

private:
    bool m_isBundle;
    bool m_serialised = false;
    QByteArray m_bytes;

    OSCPacket(const OSCPacket &) = delete;
    OSCPacket &operator=(const OSCPacket &) = delete;
};

Q_DECLARE_METATYPE(OSCPacket *)
