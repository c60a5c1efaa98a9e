#pragma once

#include <QDataStream>
#include <QList>
#include <QPolygonF>

// Readers and writers for the pieces of item records that Qt's own stream
// operators would trust too far: counts read from a file are never used to
// allocate before the data behind them has been read.
namespace RecordIO {

// Writes a fixed header as a length-prefixed byte block: a big-endian u32
// byte count, then the raw (little-endian) bytes of the struct.
void writeFixedHeader(QDataStream &stream, const void *header, int size);

// Reads a length-prefixed block into header (which keeps its prior values for
// bytes the block does not hold). A block of another length logs
// warningText in the "MSG" category and reading goes on. Returns false when
// the stream fails.
bool readFixedHeader(QDataStream &stream, void *header, int size, const char *warningText);

// QList<int>: u32 count, then one int32 per entry. Reads entry by entry and
// stops at the first stream error.
bool readIntList(QDataStream &stream, QList<int> &out);

// QPolygonF: u32 point count, then x and y of each point as doubles.
bool readPolygon(QDataStream &stream, QPolygonF &out);

} // namespace RecordIO
