#include "control/OSCReader.h"

#include "control/OSCBundle.h"
#include "control/OSCMessage.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>
#include <utility>

namespace {

constexpr int align4(int n)
{
    return (n + 3) & ~3;
}

bool zeroBytes(const char *data, int from, int to)
{
    for (int i = from; i < to; ++i) {
        if (data[i] != '\0')
            return false;
    }
    return true;
}

// Index of the first NUL in [from, to), or -1, read a word at a time: the
// strings of a message start on a multiple of 4 and are short (an address,
// its type tags), where a call to memchr costs more than the scan.
int findNulInWords(const char *data, int from, int to)
{
    int i = from;
    for (; i + 4 <= to; i += 4) {
        quint32 word;
        std::memcpy(&word, data + i, 4);
        if (((word - 0x01010101u) & ~word & 0x80808080u) == 0)
            continue;
        for (int k = i; k < i + 4; ++k) {
            if (data[k] == '\0')
                return k;
        }
    }
    for (; i < to; ++i) {
        if (data[i] == '\0')
            return i;
    }
    return -1;
}

// Index of the first NUL in [from, to), or -1.
int findNul(const char *data, int from, int to)
{
    if (from >= to)
        return -1;
    const void *hit = std::memchr(data + from, 0, size_t(to - from));
    return hit ? int(static_cast<const char *>(hit) - data) : -1;
}

// Addresses and most strings are ASCII, which Latin-1 decodes faster.
QString utf8String(const char *p, int size)
{
    for (int i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return QString::fromUtf8(p, size);
    }
    return QString::fromLatin1(p, size);
}

// Recently read addresses, per thread: a stream of messages to the same
// addresses shares their strings instead of allocating one per message. A
// hash of the bytes picks a set of a few slots, each holding an ASCII address
// (only ASCII, so a byte-wise match is the same string) with its hash; a hit
// is confirmed byte by byte and moves to the front of its set, so a desk's
// few hundred addresses stay put however their hashes fall. padded is the
// address's length with its NUL padding to a multiple of 4 (all zero, and
// readable): it is hashed a word at a time. The string returned lives until
// the thread's next call: a message copies it (sharing, without allocating).
const QString &addressString(const char *p, int size, int padded)
{
    constexpr int setCount = 256;
    constexpr int ways = 4;
    struct Set {
        quint32 hash[ways] = {};
        QString text[ways];
    };
    thread_local Set sets[setCount];
    thread_local QString other; // a non-ASCII address
    quint32 h = 2166136261u;
    quint32 high = 0;
    for (int i = 0; i < padded; i += 4) {
        quint32 word;
        std::memcpy(&word, p + i, 4);
        high |= word;
        h = (h ^ word) * 16777619u;
    }
    if (high & 0x80808080u) {
        other = QString::fromUtf8(p, size);
        return other;
    }
    // The words' bits spread over the whole hash before a set is picked.
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    Set &set = sets[h % setCount];
    // Four characters at a time: four Latin-1 bytes widened to the UTF-16
    // units they are.
    const auto sameText = [p, size](const QString &text) {
        if (text.size() != size)
            return false;
        const QChar *c = text.constData();
        int i = 0;
        for (; i + 4 <= size; i += 4) {
            quint32 bytes;
            std::memcpy(&bytes, p + i, 4);
            const quint64 b = bytes;
            const quint64 wide =
                (b & 0xffu) | ((b & 0xff00u) << 8) | ((b & 0xff0000u) << 16) | ((b & 0xff000000u) << 24);
            quint64 units;
            std::memcpy(&units, c + i, 8);
            if (wide != units)
                return false;
        }
        for (; i < size; ++i) {
            if (c[i].unicode() != static_cast<unsigned char>(p[i]))
                return false;
        }
        return true;
    };
    for (int way = 0; way < ways; ++way) {
        if (set.hash[way] != h || !sameText(set.text[way]))
            continue;
        for (int to = way; to > 0; --to) {
            set.text[to].swap(set.text[to - 1]);
            std::swap(set.hash[to], set.hash[to - 1]);
        }
        return set.text[0];
    }
    for (int to = ways - 1; to > 0; --to) {
        set.text[to].swap(set.text[to - 1]);
        set.hash[to] = set.hash[to - 1];
    }
    set.text[0] = QString::fromLatin1(p, size);
    set.hash[0] = h;
    return set.text[0];
}

qint32 readInt32(const char *p)
{
    return qFromBigEndian<qint32>(p);
}

} // namespace

OSCReader::~OSCReader()
{
    reset();
    if (m_bundle)
        m_bundle->releasePackets(); // the spares are deleted with m_spare
}

void OSCReader::reset()
{
    // Clearing an empty array is not free; most datagrams leave both empty.
    if (!m_messages.isEmpty()) {
        if (!m_reuse)
            qDeleteAll(m_messages);
        m_messages.clear();
    }
    m_spareUsed = 0;
    if (!m_frames.isEmpty())
        m_frames.clear();
    m_bundleSeen = false;
}

bool OSCReader::fail(int error)
{
    m_error = error;
    return false;
}

OSCPacket *OSCReader::parse(const char *data, int length)
{
    reset();
    m_reuse = false;
    return parseDatagram(data, length);
}

OSCPacket *OSCReader::read(const char *data, int length)
{
    reset();
    m_reuse = true;
    if (m_bundle)
        m_bundle->releasePackets();
    return parseDatagram(data, length);
}

OSCMessage *OSCReader::newMessage(const QString &address)
{
    if (!m_reuse)
        return new OSCMessage(address);
    if (m_spareUsed == int(m_spare.size()))
        m_spare.push_back(std::make_unique<OSCMessage>(address));
    else
        m_spare[size_t(m_spareUsed)]->reuseFor(address);
    return m_spare[size_t(m_spareUsed++)].get();
}

OSCPacket *OSCReader::parseDatagram(const char *data, int length)
{
    m_error = NoError;

    bool ok = true;
    if (!data || length < 0 || length % 4 != 0)
        ok = fail(BadLength);
    else
        ok = parseElement(data, 0, length);

    // Bundles are walked with an explicit stack, so deep nesting cannot
    // exhaust the call stack whatever the datagram's size.
    while (ok && !m_frames.isEmpty()) {
        QPair<int, int> &frame = m_frames.last();
        if (frame.first >= frame.second) {
            m_frames.removeLast();
            continue;
        }
        if (frame.second - frame.first < 4) {
            ok = fail(BadBundle);
            break;
        }
        const qint32 size = readInt32(data + frame.first);
        const int room = frame.second - frame.first - 4;
        if (size < 0 || size % 4 != 0 || size > room) {
            ok = fail(BadBundle);
            break;
        }
        const int start = frame.first + 4;
        frame.first = start + size; // before parseElement may push a frame
        if (size > 0)
            ok = parseElement(data, start, size);
    }

    if (!ok) {
        qDebug() << "OSC error:" << m_error;
        reset();
        return nullptr;
    }

    OSCPacket *result = nullptr;
    if (m_bundleSeen) {
        OSCBundle *bundle = nullptr;
        if (!m_reuse) {
            bundle = new OSCBundle;
        } else {
            if (!m_bundle)
                m_bundle = std::make_unique<OSCBundle>();
            bundle = m_bundle.get();
        }
        for (OSCMessage *message : qAsConst(m_messages))
            bundle->addPacket(message);
        result = bundle;
    } else {
        result = m_messages.isEmpty() ? nullptr : m_messages.first();
    }
    m_messages.clear();
    return result;
}

bool OSCReader::parseElement(const char *data, int start, int size)
{
    if (size > 0 && data[start] == '#') {
        static const char tag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
        if (size < 20 || std::memcmp(data + start, tag, 8) != 0)
            return fail(BadBundle);
        m_bundleSeen = true;
        // The 64-bit time tag at offset 8 is read past: delivery is immediate.
        m_frames.append(qMakePair(start + 16, start + size));
        return true;
    }
    return parseMessage(data + start, size);
}

bool OSCReader::parseMessage(const char *p, int size)
{
    // Address: a string starting with "/", NUL-terminated, zero-padded.
    const int addressNul = findNulInWords(p, 0, size);
    if (addressNul < 0 || p[0] != '/')
        return fail(BadAddress);
    const int tagsStart = align4(addressNul + 1);
    if (tagsStart > size || !zeroBytes(p, addressNul + 1, tagsStart))
        return fail(BadAddress);

    // Type-tag string: "," then one tag per argument.
    const int tagsNul = findNulInWords(p, tagsStart, size);
    if (tagsNul < 0 || p[tagsStart] != ',')
        return fail(BadTypeTags);
    int pos = align4(tagsNul + 1);
    if (pos > size || !zeroBytes(p, tagsNul + 1, pos))
        return fail(BadTypeTags);

    OSCMessage *message = newMessage(addressString(p, addressNul, tagsStart));
    m_messages.append(message); // freed (or kept as spare) by reset() on a later error
    message->reserveArguments(tagsNul - tagsStart - 1);

    for (int t = tagsStart + 1; t < tagsNul; ++t) {
        const char tag = p[t];
        const int room = size - pos;
        int end = pos; // end of this argument's data, before padding
        QVariant value;
        switch (tag) {
        case 'i':
            if (room < 4)
                return fail(BadArgument);
            message->addValue(QVariant(int(readInt32(p + pos))));
            pos += 4;
            continue;
        case 'h':
            if (room < 8)
                return fail(BadArgument);
            message->addValue(QVariant(qlonglong(qFromBigEndian<qint64>(p + pos))));
            pos += 8;
            continue;
        case 'f': {
            if (room < 4)
                return fail(BadArgument);
            const quint32 bits = qFromBigEndian<quint32>(p + pos);
            float f;
            std::memcpy(&f, &bits, 4);
            message->addValue(QVariant(double(f)));
            pos += 4;
            continue;
        }
        case 'd': {
            if (room < 8)
                return fail(BadArgument);
            const quint64 bits = qFromBigEndian<quint64>(p + pos);
            double d;
            std::memcpy(&d, &bits, 8);
            message->addValue(QVariant(d));
            pos += 8;
            continue;
        }
        case 's': {
            const int nul = findNul(p, pos, size);
            if (nul < 0)
                return fail(BadArgument);
            value = QVariant(utf8String(p + pos, nul - pos));
            end = nul + 1;
            break;
        }
        case 'b': {
            if (room < 4)
                return fail(BadArgument);
            const qint32 n = readInt32(p + pos);
            if (n < 0 || n > room - 4)
                return fail(BadArgument);
            if (n > 0)
                value = QVariant(QByteArray(p + pos + 4, n));
            end = pos + 4 + n;
            break;
        }
        case 'T':
            message->addValue(QVariant(true));
            continue;
        case 'F':
            message->addValue(QVariant(false));
            continue;
        default:
            return fail(UnknownTypeTag);
        }
        // A string or a blob, padded to a multiple of 4 (numbers and flags
        // are appended above: their size leaves no padding).
        const int next = align4(end);
        if (next > size || !zeroBytes(p, end, next))
            return fail(BadArgument);
        message->addArgument(std::move(value)); // an empty blob is no argument
        pos = next;
    }
    if (pos != size)
        return fail(BadArgument);
    return true;
}

OSCPacket *parseOSCDatagram(const char *data, int length)
{
    OSCReader reader;
    return reader.parse(data, length);
}
