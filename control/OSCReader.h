#pragma once

#include <QPair>
#include <QVarLengthArray>

#include <memory>
#include <vector>

class OSCBundle;
class OSCMessage;
class OSCPacket;

// Reads one received datagram. Every length and offset is checked against the
// bytes that remain before anything is read; the first error ends the reading
// and nothing of a partly read datagram is returned. Bundles, nested to any
// depth, come back flattened into one bundle of all their messages.
class OSCReader
{
public:
    enum Error {
        NoError = 0,
        BadAddress = 1,
        BadTypeTags = 2,
        BadArgument = 3,
        UnknownTypeTag = 4,
        BadBundle = 8,
        BadLength = 9,
    };

    OSCReader() = default;
    ~OSCReader();

    // A new packet that the caller owns, or null (see error()).
    OSCPacket *parse(const char *data, int length);
    // The same packet, owned by the reader and valid until its next parse()
    // or read(): its messages and bundle are reused from one datagram to the
    // next, so a steady stream allocates nothing per datagram.
    OSCPacket *read(const char *data, int length);
    int error() const { return m_error; }

private:
    OSCPacket *parseDatagram(const char *data, int length);
    OSCMessage *newMessage(const QString &address);
    bool parseElement(const char *data, int start, int size);
    bool parseMessage(const char *data, int size);
    bool fail(int error);
    void reset();

    bool m_bundleSeen = false;
    QVarLengthArray<OSCMessage *, 16> m_messages;
    int m_error = NoError;
    // Bundle frames still being walked: (next element offset, end offset).
    QVarLengthArray<QPair<int, int>, 8> m_frames;
    // read(): the messages and the bundle handed out, kept for the next
    // datagram; m_spareUsed of them belong to the current one.
    bool m_reuse = false;
    std::vector<std::unique_ptr<OSCMessage>> m_spare;
    int m_spareUsed = 0;
    std::unique_ptr<OSCBundle> m_bundle;
};

// A new packet that the caller owns and deletes, or null when the datagram is
// malformed (the error is logged at debug level).
OSCPacket *parseOSCDatagram(const char *data, int length);
