#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Stands in for the transport under the NDI SDK and Spout: video frames handed
// between programs of this user on this machine through POSIX shared memory.
// Per kind, a registry segment lists the live senders by name. Each sender
// owns a control segment (its address: open/closed state, receiver slots,
// connection metadata) and a pixel segment with two frame slots, replaced by
// a larger one when a frame outgrows it. Left out: other machines, other
// users, compression, audio, GPU sharing (frames go through memory).
//
// Everything read from a segment comes from another process and is checked
// against the segment's size before it is used (the read* functions below).
// Segment names carry the user id and a scope, so that test runs and users
// never meet; the scope is "main" unless KORBO_SHARE_SCOPE names another
// ([A-Za-z0-9_-], at most 16 characters).
namespace FrameShare {

enum class Kind { Ndi, Texture };

constexpr int NameBytes = 256;    // registry name field, NUL included
constexpr int AddressBytes = 64;  // registry address field, NUL included
constexpr int RegistryEntries = 64;
constexpr int ReceiverSlots = 16;
constexpr int MaxMetadataBytes = 4096;
constexpr int MaxDimension = 16384;

constexpr quint32 fourcc(char a, char b, char c, char d)
{
    return quint32(quint8(a)) | quint32(quint8(b)) << 8 | quint32(quint8(c)) << 16
           | quint32(quint8(d)) << 24;
}
constexpr quint32 FourccBGRA = fourcc('B', 'G', 'R', 'A');
constexpr quint32 FourccRGBA = fourcc('R', 'G', 'B', 'A');

// --- Segment layouts: little-endian, 4-byte fields, no padding.

constexpr quint32 RegistryMagic = fourcc('K', '2', 'S', 'R');
constexpr quint32 ControlMagic = fourcc('K', '2', 'S', 'C');
constexpr quint32 PixelMagic = fourcc('K', '2', 'S', 'P');
constexpr quint32 LayoutVersion = 1;

struct RegistryHeader
{
    quint32 magic;
    quint32 version;
    quint32 entryCount;
    quint32 entrySize;
};
static_assert(sizeof(RegistryHeader) == 16);

// state: 0 free, 1 being written, 2 live, 3 being reclaimed.
struct RegistryEntry
{
    quint32 state;
    qint32 processId;
    quint32 serial;
    quint32 reserved;
    char name[NameBytes];
    char address[AddressBytes];
};
static_assert(sizeof(RegistryEntry) == 336);
static_assert(offsetof(RegistryEntry, name) == 16);
static_assert(offsetof(RegistryEntry, address) == 272);
constexpr qsizetype RegistrySize = qsizetype(sizeof(RegistryHeader)) + RegistryEntries * qsizetype(sizeof(RegistryEntry));

// generation: number of the current pixel segment (0 before the first frame);
// capacity: its size in bytes. metadataSequence is odd while the metadata is
// being rewritten.
struct ControlHeader
{
    quint32 magic;
    quint32 version;
    qint32 processId;
    quint32 closed;
    quint32 generation;
    quint32 capacity;
    quint32 metadataSize;
    quint32 metadataSequence;
    qint32 receivers[ReceiverSlots];
};
static_assert(sizeof(ControlHeader) == 96);
static_assert(offsetof(ControlHeader, generation) == 16);
static_assert(offsetof(ControlHeader, metadataSize) == 24);
static_assert(offsetof(ControlHeader, receivers) == 32);
constexpr qsizetype ControlSize = qsizetype(sizeof(ControlHeader)) + MaxMetadataBytes;

// latest: index of the slot holding the newest frame, or ~0u before any.
// slotBytes: bytes of one slot, header included; two slots follow.
struct PixelHeader
{
    quint32 magic;
    quint32 version;
    quint32 latest;
    quint32 slotBytes;
};
static_assert(sizeof(PixelHeader) == 16);

// sequence is odd while the slot is being written. Pixel rows follow the
// header, top row first, stride bytes each.
struct SlotHeader
{
    quint32 sequence;
    quint32 width;
    quint32 height;
    quint32 stride;
    quint32 fourcc;
    quint32 frameRateN;
    quint32 frameRateD;
    float aspect;
    qint64 timecode;
    quint32 frameNumber;
    quint32 reserved;
};
static_assert(sizeof(SlotHeader) == 48);
static_assert(offsetof(SlotHeader, timecode) == 32);
static_assert(offsetof(SlotHeader, frameNumber) == 40);

// --- Bounded readers of segment bytes (pure: no shared memory involved).

struct SenderInfo
{
    QByteArray name;
    QByteArray address;
    qint32 processId = 0;
};

struct FrameFormat
{
    int width = 0;
    int height = 0;
    quint32 fourcc = FourccBGRA;
    int frameRateN = 0;
    int frameRateD = 0;
    float aspect = 0.0f;
    qint64 timecode = 0;
};

struct ControlView
{
    qint32 processId = 0;
    bool closed = false;
    quint32 generation = 0;
    quint32 capacity = 0;
    QByteArray metadata;
};

struct SlotView
{
    FrameFormat format;
    quint32 sequence = 0;
    quint32 frameNumber = 0;
    int stride = 0;
    qsizetype pixelOffset = 0; // from the start of the bytes given
    qsizetype pixelBytes = 0;
};

// An address of our own of that kind and scope: the only names a reader
// ever opens.
bool isValidAddress(Kind kind, const QByteArray &address);
// One live registry entry; empty for a free entry or one that breaks a rule
// (name or address without its NUL, an address that is not ours).
std::optional<SenderInfo> readRegistryEntry(Kind kind, const uchar *bytes, qsizetype size);
// The live entries of a registry segment; empty when its header is not ours.
QList<SenderInfo> readRegistry(Kind kind, const uchar *bytes, qsizetype size);
// A control segment; empty when too small or not ours, or when the metadata
// size exceeds the room for it.
std::optional<ControlView> readControl(const uchar *bytes, qsizetype size);
// Slot 0 or 1 of a pixel segment; empty when it holds no frame or when its
// sizes do not fit the slot (the rows must lie inside the segment).
std::optional<SlotView> readSlot(const uchar *bytes, qsizetype size, quint32 index);
// The slot the header names as newest.
std::optional<SlotView> readNewestSlot(const uchar *bytes, qsizetype size);

// Copies text into a field of fieldBytes (NUL included), cut at a UTF-8
// character boundary when too long; the rest of the field is zeroed.
void copyTruncated(char *field, int fieldBytes, const QByteArray &text);
// text cut to at most maxBytes bytes without splitting a UTF-8 character.
QByteArray truncatedUtf8(const QByteArray &text, int maxBytes);

// --- Shared memory.

// The live senders of a kind. Entries of senders whose process has ended
// are removed on the way, with their segments.
QList<SenderInfo> listSenders(Kind kind);
// Removes the registry segment of a kind in the current scope. Only for a
// scope that nobody uses any more (tests clean up their own scope).
void removeRegistry(Kind kind);

class Sender
{
public:
    Sender();
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    // Registers a sender under that name (cut to NameBytes - 1 bytes). False
    // when the name is empty or held by another live sender of the kind, the
    // registry is full or shared memory fails.
    bool open(Kind kind, const QByteArray &name);
    void close();
    bool isOpen() const;
    QByteArray name() const;
    QByteArray address() const;

    // Connection metadata handed to every receiver; false when too long.
    bool setMetadata(const QByteArray &metadata);
    // Receivers attached now; those whose process has ended are dropped.
    int connectionCount();

    // Publishes a frame of format.width x format.height x 4 bytes. fill
    // writes the rows (top row first, stride = width * 4) into dest; it
    // runs while the slot is marked as being written. False when the
    // format is out of range or no segment could be made.
    bool writeFrame(const FrameFormat &format, const std::function<void(uchar *dest)> &fill);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

class Receiver
{
public:
    enum Result { NoFrame, Frame, Gone };

    Receiver();
    ~Receiver();
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;

    // Attaches to the sender at that address and takes a receiver slot.
    bool connect(Kind kind, const QByteArray &address);
    void disconnect();
    bool isConnected() const;
    QByteArray address() const;
    // The sender closed or its process ended.
    bool senderGone();
    QByteArray metadata();

    // Hands the newest frame to visit (rows top first, stride bytes each)
    // while it stays unchanged: when the sender rewrote the slot meanwhile,
    // visit runs again on a newer frame. onlyNew skips a frame already
    // visited. visit must copy what it needs before it returns.
    Result readFrame(bool onlyNew,
                     const std::function<void(const FrameFormat &format, int stride, const uchar *rows)> &visit);
    // Format of the newest frame without reading its rows.
    std::optional<FrameFormat> newestFormat();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace FrameShare
