#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>

// The datagrams that program instances and observers exchange over UDP/IPv4:
// the announce, the data datagram (header + payload), the transfer reply and
// the wake-on-LAN packet. Pure encode/decode, no sockets. Every record is raw
// little-endian with fixed offsets; UUIDs use the 16-byte GUID memory layout
// (Data1..Data3 little-endian, then the 8 bytes of Data4).
//
// The readers are the only way bytes from the network become records: each
// checks the magic, that the datagram holds the whole record, and every length
// the record names against the bytes that came.
namespace NetworkWire {

constexpr quint16 AnnouncePort = 8362;
constexpr quint16 ProgramDataPort = 8363;
constexpr quint16 ObserverDataPort = 8364;
constexpr quint16 WakeOnLanPort = 9;

constexpr quint32 AnnounceMagic = 0x9A5F3B42u;
constexpr quint32 MessageMagic = 0xD6FF344Cu;
constexpr quint32 ReplyMagic = 0x72FA2C23u;

constexpr quint32 RoleMaster = 0x1;
constexpr quint32 RoleSlave = 0x2;
constexpr quint32 RoleObserver = 0x100;

enum Command : quint16 {
    CMD_ATTACH = 2,
    CMD_DETACH = 3,
    CMD_OFFLINE = 4,
    CMD_SYNC_PACKET = 16,
    CMD_CURSOR = 32,
    CMD_OVERLAY_GFX = 33,
    CMD_OSC = 64,
    CMD_PROJECT = 257,
    CMD_ELEMENTS = 258,
    CMD_SOURCES = 259,
    CMD_REQUEST_PROJECT = 263,
    CMD_MEDIA_REPLACE = 265,
    CMD_FLASH = 289,
    CMD_OBSERVER_START = 4096,
    CMD_OBSERVER_RESTART = 4098,
    CMD_OBSERVER_STOP = 4100,
    CMD_PC_RESTART = 4102,
    CMD_UPDATE_PACKAGE = 4104,
    CMD_PC_OFF = 8191,
};

// Every code the system knows, in ascending order.
const QList<quint16> &commandCodes();
bool isKnownCommand(quint16 code);

enum ReplyCode : quint32 {
    ReplyComplete = 1,
    ReplyMissing = 2,
};

#pragma pack(push, 1)

struct NetworkAnnounce
{
    quint32 magic;
    quint8 entityId[16];
    quint8 masterId[16];
    quint8 reserved[16];
    char version[32];
    quint32 ipv4;
    quint16 dataPort;
    quint16 oscPort;
    quint32 roles;
    char nodeName[64];
    quint8 projectId[16];
    quint8 mac[6];
    quint8 padding[2];
};

struct NetworkMessageHeader
{
    quint32 magic;
    quint16 headerLength;
    quint16 reserved;
    quint8 senderId[16];
    quint16 command;
    quint16 padding;
    quint32 transferId;
    quint32 totalSize;
    quint16 chunkSize;
    quint16 payloadLength;
    quint32 chunkIndex;
};

struct ByteRange
{
    quint32 offset;
    quint32 length;
};

struct NetworkReply
{
    quint32 magic;
    quint32 length;
    quint8 replierId[16];
    quint32 code;
    quint32 transferId;
    ByteRange ranges[8];
    quint32 reserved;
};

#pragma pack(pop)

static_assert(sizeof(NetworkAnnounce) == 184, "announce record size");
static_assert(offsetof(NetworkAnnounce, entityId) == 4, "announce entityId");
static_assert(offsetof(NetworkAnnounce, masterId) == 20, "announce masterId");
static_assert(offsetof(NetworkAnnounce, reserved) == 36, "announce reserved");
static_assert(offsetof(NetworkAnnounce, version) == 52, "announce version");
static_assert(offsetof(NetworkAnnounce, ipv4) == 84, "announce ipv4");
static_assert(offsetof(NetworkAnnounce, dataPort) == 88, "announce dataPort");
static_assert(offsetof(NetworkAnnounce, oscPort) == 90, "announce oscPort");
static_assert(offsetof(NetworkAnnounce, roles) == 92, "announce roles");
static_assert(offsetof(NetworkAnnounce, nodeName) == 96, "announce nodeName");
static_assert(offsetof(NetworkAnnounce, projectId) == 160, "announce projectId");
static_assert(offsetof(NetworkAnnounce, mac) == 176, "announce mac");

static_assert(sizeof(NetworkMessageHeader) == 44, "data header size");
static_assert(offsetof(NetworkMessageHeader, headerLength) == 4, "header headerLength");
static_assert(offsetof(NetworkMessageHeader, senderId) == 8, "header senderId");
static_assert(offsetof(NetworkMessageHeader, command) == 24, "header command");
static_assert(offsetof(NetworkMessageHeader, transferId) == 28, "header transferId");
static_assert(offsetof(NetworkMessageHeader, totalSize) == 32, "header totalSize");
static_assert(offsetof(NetworkMessageHeader, chunkSize) == 36, "header chunkSize");
static_assert(offsetof(NetworkMessageHeader, payloadLength) == 38, "header payloadLength");
static_assert(offsetof(NetworkMessageHeader, chunkIndex) == 40, "header chunkIndex");

static_assert(sizeof(ByteRange) == 8, "byte range size");
static_assert(sizeof(NetworkReply) == 100, "reply size");
static_assert(offsetof(NetworkReply, length) == 4, "reply length");
static_assert(offsetof(NetworkReply, replierId) == 8, "reply replierId");
static_assert(offsetof(NetworkReply, code) == 24, "reply code");
static_assert(offsetof(NetworkReply, transferId) == 28, "reply transferId");
static_assert(offsetof(NetworkReply, ranges) == 32, "reply ranges");
static_assert(offsetof(NetworkReply, reserved) == 96, "reply reserved");

// The structs above are written and read as they lie in memory; the wire is
// little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the raw records assume a little-endian host");

constexpr int AnnounceSize = int(sizeof(NetworkAnnounce));
constexpr int HeaderSize = int(sizeof(NetworkMessageHeader));
constexpr int ReplySize = int(sizeof(NetworkReply));
constexpr int WakeOnLanSize = 102;

// UUID <-> 16 bytes in the GUID memory layout.
void writeUuid(quint8 *out, const QUuid &id);
QUuid readUuid(const quint8 *in);

// Fixed-size text fields: at most size - 1 bytes and the NUL, the rest zero.
void writeText(char *field, int size, const QByteArray &text);
QByteArray readText(const char *field, int size);

// "2.3.0.2790 Vuze (64 bits)": version, build number and the edition name
// without its "KORBO 2 " prefix.
QByteArray versionText();

// A zeroed announce with its magic and version text.
NetworkAnnounce emptyAnnounce();

// The fields a receiver compares to tell a changed announce from a repeat:
// everything but the magic, the hardware address and the padding.
bool sameAnnounce(const NetworkAnnounce &a, const NetworkAnnounce &b);

// Reads an announce datagram; false unless it carries the announce magic and
// all 184 bytes.
bool readAnnounce(const QByteArray &datagram, NetworkAnnounce *out);

// What a data datagram carries, once its lengths have been checked.
struct Message
{
    NetworkMessageHeader header{};
    // The bytes of this datagram's payload (payloadLength of them).
    QByteArray payload;
};

// Reads a data datagram. Refused (false): another magic, fewer bytes than
// the header, a header length below 44 or beyond the datagram, a payload that
// runs past the datagram, a single-datagram message whose sizes disagree, a
// chunk with a zero chunk size, a payload longer than its chunk size, or a
// chunk that would end beyond the message's total size.
bool readMessage(const QByteArray &datagram, Message *out);

// Reads a reply; false unless it carries the reply magic and all 100 bytes.
bool readReply(const QByteArray &datagram, NetworkReply *out);

// The first four bytes as a little-endian u32 (0 for a shorter datagram).
quint32 magicOf(const QByteArray &datagram);

// Six 0xFF bytes, then the hardware address sixteen times.
QByteArray wakeOnLanPacket(const QByteArray &mac);

// Splits at ":" and keeps the parts that parse as hexadecimal bytes, in
// order, until six are stored; missing bytes are zero.
QByteArray parseMacAddress(const QString &text);
// "00:1A:2B:3C:4D:5E".
QString macText(const QByteArray &mac);

// Transfer id: low 16 bits (clock ms & 0xFFFF) ^ command, high 16 bits the
// process's transfer counter.
quint32 makeTransferId(qint64 nowMs, quint16 command, quint16 counter);

// Chunk layout of a payload: number of datagrams and bytes in the last one.
struct ChunkPlan
{
    quint32 packets = 1;
    quint32 lastLength = 0;
};
ChunkPlan planChunks(quint32 payloadSize, quint32 chunkSize);

// IPv4 in the announce: most significant byte is the first octet.
quint32 ipv4FromText(const QString &text);

} // namespace NetworkWire
