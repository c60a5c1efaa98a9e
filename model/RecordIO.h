#pragma once

#include <QDataStream>
#include <QList>
#include <QPolygonF>
#include <QVariant>

#include <algorithm>

class QColor;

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

// The next count bytes of a stream that reads a buffer in memory, where
// they lie, without reading them; null when the stream reads another kind of
// device, has failed or holds fewer bytes. Readers of many small fields take
// them from here in one step instead of one device call each, then step over
// them with skipInPlace().
const uchar *bytesInPlace(QDataStream &stream, qint64 count);
// Steps over count bytes that bytesInPlace() has just shown.
void skipInPlace(QDataStream &stream, qint64 count);

// QList<int>: u32 count, then one int32 per entry. Reads entry by entry and
// stops at the first stream error.
bool readIntList(QDataStream &stream, QList<int> &out);

// QPolygonF: u32 point count, then x and y of each point as doubles.
bool readPolygon(QDataStream &stream, QPolygonF &out);

// Writes a QPolygonF with the bytes of Qt's own operator, in one write when
// the stream writes doubles.
void writePolygon(QDataStream &stream, const QPolygonF &polygon);

// QString: u32 byte length (0xFFFFFFFF for null), then UTF-16. A length the
// stream cannot hold is refused before anything is allocated.
bool readString(QDataStream &stream, QString &out);

// QByteArray: u32 length (0xFFFFFFFF for null), then the bytes. A length
// beyond the bytes left is refused before anything is allocated; needs a
// stream over a random-access device.
bool readBytes(QDataStream &stream, QByteArray &out);

// Lists and maps inside one stored value; records store flat values, so any
// deeper nesting comes from a damaged or hostile file.
constexpr int MaxVariantDepth = 8;

// One QVariant in Qt's stream form, from bytes that came from outside. The
// value is first walked field by field without allocating: only the kinds a
// record may hold are accepted (numbers, text, bytes, dates and times,
// geometry, colours, UUIDs, URLs and lists or maps of these; never user
// types), every count and length must fit in the bytes left, lists and maps
// nest at most MaxVariantDepth deep, and dates, times, time specs, offsets and
// colour specs must be values their kinds can have. Only a value that passed
// is then built, from the same bytes. A refused value leaves out null and the
// stream in ReadCorruptData (or ReadPastEnd), so that its record fails.
// Needs a stream over a random-access device (a buffer or a file's bytes).
// unacceptedKind (when given) tells a value of a kind no record holds, in a
// stream that was otherwise sound, from damage.
bool readVariant(QDataStream &stream, QVariant &out, bool *unacceptedKind = nullptr);

// A QVariantHash (u32 count, then key and value of each entry) read the way
// readVariant reads a hash value.
bool readVariantHash(QDataStream &stream, QVariantHash &out);

// Writes a value in Qt's stream form, the same bytes as the stream's own
// operator; flags, counts and numbers go to the device in one write. A hash
// inside the value (at any depth) writes its entries in storeOrder, not in
// the process's hash order, so equal values are equal bytes in any process.
void writeVariant(QDataStream &stream, const QVariant &value);

// A name-to-value hash in Qt's stream form (u32 count, then key and value of
// each entry), its entries in storeOrder. Readers take them in any order.
void writeVariantHash(QDataStream &stream, const QVariantHash &values);

// The order in which the entries of a hash (or the items of a set) are
// written: the reverse of key order, the order Qt writes a QMap in. A hash's
// own iteration order follows the process's hash seed and the history of its
// insertions; written in it, one project would give other bytes in another
// process or after a load.
template<typename Key>
QList<Key> storeOrder(QList<Key> keys)
{
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return b < a; });
    return keys;
}

template<typename Hash>
QList<typename Hash::key_type> storeOrder(const Hash &hash)
{
    return storeOrder(hash.keys());
}

// One QColor in Qt's stream form (i8 colour model, u16 alpha, three
// components and a pad word), refused unless its model and components are
// values a colour can have: Qt's own reader would keep any model byte. Needs
// a stream over a random-access device.
bool readColor(QDataStream &stream, QColor &out);

// Skips count stored values, each checked as readVariant checks it.
bool skipVariants(QDataStream &stream, qint64 count);

} // namespace RecordIO
