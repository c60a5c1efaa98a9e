#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

#include <memory>

// Framing of one record inside a project stream, so that a reader always ends
// at the end of the record whatever it understood of it:
//
//   u32 marker   0xBDEA in the high 16 bits, the block id in the low 16 bits
//                (every writer uses the id 0xFFFF: bytes BD EA FF FF)
//   QByteArray   u32 body length (0xFFFFFFFF for a block nothing was written
//                into), then the body
//
// The block itself is the stream over the body. That stream is never set up
// from the parent: it always is big-endian, version Qt_5_9 and double
// precision (a float written into a block takes 8 bytes).
//
// Writing: construct the block, THEN write the marker to the parent, then the
// fields into the block; the body reaches the parent when the block is
// destroyed, so nested blocks and every field are inside it by then:
//
//   StoreBlock block(stream, StoreBlock::Write);
//   StoreBlock::writeMarker(stream);
//   block << a << b;
//
// Reading: the constructor takes the marker and the body off the parent at
// once; fields appended by newer writers are skipped with the body.
//
//   StoreBlock block(stream, StoreBlock::Read, version);
//   block >> a >> b;
class StoreBlock : public QDataStream
{
public:
    enum Mode { Write, Read };

    static constexpr quint32 Marker = 0xBDEAFFFF;
    static constexpr quint16 MarkerTag = 0xBDEA;
    static constexpr quint16 DefaultId = 0xFFFF;

    StoreBlock(QDataStream &parent, Mode mode, quint32 version = 0);
    virtual ~StoreBlock();

    StoreBlock(const StoreBlock &) = delete;
    StoreBlock &operator=(const StoreBlock &) = delete;

    bool isWriting() const { return m_writing; }
    // Set when the marker named another block id; informational only.
    bool wrongId() const { return m_wrongId; }
    // The record format version the reader was given (for nested readers).
    quint32 version() const { return m_version; }
    const QByteArray &body() const { return *m_buffer; }

    static void writeMarker(QDataStream &parent);

    // Takes a marker and a body off parent. A marker without the 0xBDEA tag
    // logs "It is wrong block marker", consumes only those 4 bytes and yields
    // an empty body; another id than expectedId logs "It is wrong block id"
    // and the body is still read (wrongId then is true).
    static QByteArray readStoreBlock(QDataStream &parent, quint16 expectedId, bool &wrongId);

    // True when the next two bytes of parent's device are BD EA; consumes
    // nothing. Tells a framed record from an older unframed one.
    static bool peekStoreBlockMarker(QDataStream &parent);

private:
    std::unique_ptr<QByteArray> m_buffer;
    QBuffer m_device; // the block's own stream runs over m_buffer through it
    QDataStream *m_parent;
    bool m_writing;
    bool m_wrongId = false;
    quint32 m_version;
};
