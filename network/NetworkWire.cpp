/*
 * Translates between the program's values and the bytes of its network datagrams. The readers
 * check length and magic before they copy anything, return false on a mismatch and leave the
 * output untouched, so a caller can try one after another on the same datagram. Text fields, ids
 * and MAC addresses each have a matching pair of functions for writing and reading. The functions
 * keep no state between calls, apart from a constant list of command codes.
 */
#include "network/NetworkWire.h"

#include "app/AppInfo.h"

#include <QHostAddress>
#include <QStringList>

#include <cstring>

namespace NetworkWire {

const QList<quint16> &commandCodes()
{
    // A code missing from this list is unknown to isKnownCommand, so a new command must be added
    // here too.
    static const QList<quint16> codes = {
        CMD_ATTACH, CMD_DETACH, CMD_OFFLINE, CMD_SYNC_PACKET, CMD_CURSOR, CMD_OVERLAY_GFX, CMD_OSC,
        CMD_PROJECT, CMD_ELEMENTS, CMD_SOURCES, CMD_REQUEST_PROJECT, CMD_MEDIA_REPLACE, CMD_FLASH,
        CMD_OBSERVER_START, CMD_OBSERVER_RESTART, CMD_OBSERVER_STOP, CMD_PC_RESTART,
        CMD_UPDATE_PACKAGE, CMD_PC_OFF,
    };
    return codes;
}

bool isKnownCommand(quint16 code)
{
    return commandCodes().contains(code);
}

void writeUuid(quint8 *out, const QUuid &id)
{
    // The GUID layout is the struct in memory: three little-endian integers,
    // then the eight bytes of Data4 as they are.
    const quint32 d1 = id.data1;
    const quint16 d2 = id.data2;
    const quint16 d3 = id.data3;
    std::memcpy(out, &d1, 4);
    std::memcpy(out + 4, &d2, 2);
    std::memcpy(out + 6, &d3, 2);
    std::memcpy(out + 8, id.data4, 8);
}

QUuid readUuid(const quint8 *in)
{
    // Copied bytewise because the id may lie at an unaligned address inside a datagram.
    quint32 d1;
    quint16 d2;
    quint16 d3;
    std::memcpy(&d1, in, 4);
    std::memcpy(&d2, in + 4, 2);
    std::memcpy(&d3, in + 6, 2);
    return QUuid(d1, d2, d3, in[8], in[9], in[10], in[11], in[12], in[13], in[14], in[15]);
}

void writeText(char *field, int size, const QByteArray &text)
{
    std::memset(field, 0, size_t(size));
    // One byte stays free for the terminator: a field of 8 takes at most 7 bytes of text, and
    // longer text is cut.
    const int n = qMin(text.size(), size - 1);
    if (n > 0)
        std::memcpy(field, text.constData(), size_t(n));
}

QByteArray readText(const char *field, int size)
{
    int n = 0;
    // The size bound matters for a field filled to its last byte, which has no terminator and is
    // returned whole.
    while (n < size && field[n] != '\0')
        ++n;
    return QByteArray(field, n);
}

QByteArray versionText()
{
    QByteArray edition(AppInfo::editionName);
    edition.replace("KORBO 2 ", "");
    return QByteArray(AppInfo::version) + '.' + AppInfo::buildNumber + ' ' + edition;
}

NetworkAnnounce emptyAnnounce()
{
    NetworkAnnounce a;
    // Zeroes ids, ports and padding as well, so no stray memory goes out with fields the caller
    // leaves unset.
    std::memset(&a, 0, sizeof a);
    a.magic = AnnounceMagic;
    writeText(a.version, sizeof a.version, versionText());
    return a;
}

// Compares field by field, and texts only up to their terminator, so padding and leftover bytes
// behind a name do not make two announcements differ. The magic is not compared.
bool sameAnnounce(const NetworkAnnounce &a, const NetworkAnnounce &b)
{
    return std::memcmp(a.entityId, b.entityId, 16) == 0 && std::memcmp(a.masterId, b.masterId, 16) == 0
        && std::memcmp(a.reserved, b.reserved, 16) == 0
        && readText(a.version, sizeof a.version) == readText(b.version, sizeof b.version) && a.ipv4 == b.ipv4
        && a.dataPort == b.dataPort && a.oscPort == b.oscPort && a.roles == b.roles
        && readText(a.nodeName, sizeof a.nodeName) == readText(b.nodeName, sizeof b.nodeName)
        && std::memcmp(a.projectId, b.projectId, 16) == 0;
}

quint32 magicOf(const QByteArray &datagram)
{
    if (datagram.size() < 4)
        return 0;
    quint32 magic;
    std::memcpy(&magic, datagram.constData(), 4);
    return magic;
}

bool readAnnounce(const QByteArray &datagram, NetworkAnnounce *out)
{
    // A longer datagram is accepted and its extra bytes are ignored.
    if (datagram.size() < AnnounceSize || magicOf(datagram) != AnnounceMagic)
        return false;
    std::memcpy(out, datagram.constData(), sizeof *out);
    return true;
}

bool readMessage(const QByteArray &datagram, Message *out)
{
    if (datagram.size() < HeaderSize || magicOf(datagram) != MessageMagic)
        return false;
    NetworkMessageHeader h;
    std::memcpy(&h, datagram.constData(), sizeof h);
    const qint64 size = datagram.size();
    // A header longer than the known one passes; the payload is taken from behind its stated
    // length.
    if (h.headerLength < HeaderSize || h.headerLength > size)
        return false;
    const qint64 room = size - h.headerLength;
    if (h.transferId == 0 || h.totalSize == 0) {
        // One datagram holds the whole message.
        if (qint64(h.totalSize) > room)
            return false;
        out->header = h;
        out->payload = datagram.mid(h.headerLength, int(h.totalSize));
        return true;
    }
    if (h.chunkSize == 0 || h.payloadLength > h.chunkSize || qint64(h.payloadLength) > room)
        return false;
    // A chunk must end within the whole message. With a total of 2500 and chunks of 1000, index 2
    // may carry 500 bytes but not 501. The product is taken in 64 bits so that it is not cut to 32
    // before the comparison.
    if (qint64(h.chunkIndex) * h.chunkSize + h.payloadLength > qint64(h.totalSize))
        return false;
    out->header = h;
    out->payload = datagram.mid(h.headerLength, h.payloadLength);
    return true;
}

bool readReply(const QByteArray &datagram, NetworkReply *out)
{
    if (datagram.size() < ReplySize || magicOf(datagram) != ReplyMagic)
        return false;
    std::memcpy(out, datagram.constData(), sizeof *out);
    return true;
}

// Six 0xFF bytes and sixteen copies of the address make 102 bytes. A short address is filled up
// with zeros, a long one cut to six bytes.
QByteArray wakeOnLanPacket(const QByteArray &mac)
{
    QByteArray packet(6, char(0xFF));
    const QByteArray six = mac.left(6).leftJustified(6, '\0');
    for (int i = 0; i < 16; ++i)
        packet.append(six);
    return packet;
}

// Gives six bytes whatever the text. Only colons separate; parts that are not hex or exceed FF add
// no byte, and missing bytes at the end become zero.
QByteArray parseMacAddress(const QString &text)
{
    QByteArray mac;
    const QStringList parts = text.split(QLatin1Char(':'));
    for (const QString &part : parts) {
        if (mac.size() == 6)
            break;
        bool ok = false;
        const uint value = part.trimmed().toUInt(&ok, 16);
        if (ok && value <= 0xFF)
            mac.append(char(value));
    }
    return mac.leftJustified(6, '\0');
}

QString macText(const QByteArray &mac)
{
    QStringList parts;
    // The cast to quint8 keeps bytes from 0x80 up from turning negative; missing bytes show as 00.
    for (int i = 0; i < 6; ++i)
        parts << QStringLiteral("%1").arg(uint(i < mac.size() ? quint8(mac.at(i)) : 0), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(':')).toUpper();
}

quint32 makeTransferId(qint64 nowMs, quint16 command, quint16 counter)
{
    // The counter fills the upper half, so ids made in the same millisecond for one command still
    // differ. Time 0x12345, command 0x10 and counter 3 give 0x00032355.
    const quint32 low = (quint32(nowMs) & 0xFFFFu) ^ command;
    return (quint32(counter) << 16) | (low & 0xFFFFu);
}

ChunkPlan planChunks(quint32 payloadSize, quint32 chunkSize)
{
    ChunkPlan plan;
    if (payloadSize == 0 || chunkSize == 0)
        return plan;
    // Rounds up, in 64 bits so that the sum cannot wrap. 2500 bytes in chunks of 1000 give 3
    // packets, the last of 500; 2000 bytes give 2, the last a full 1000.
    plan.packets = quint32((quint64(payloadSize) + chunkSize - 1) / chunkSize);
    const quint32 rest = payloadSize % chunkSize;
    plan.lastLength = rest ? rest : chunkSize;
    return plan;
}

quint32 ipv4FromText(const QString &text)
{
    bool ok = false;
    const quint32 value = QHostAddress(text).toIPv4Address(&ok);
    return ok ? value : 0;
}

} // namespace NetworkWire
