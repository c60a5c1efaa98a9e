#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QUuid>
#include <QtGlobal>

#include <cstddef>
#include <cstring>

// One playback sync message: what a playing item did (start, stop, a seek,
// its clock position) or what it is told to do. 56 bytes, kept and sent as
// raw little-endian bytes: the network carries it as the payload of its
// command 16 without looking inside.
namespace SyncCommand {
enum Code {
    Timestamp = 1,
    Start = 3,
    Stop = 4,
    Pause = 5,
    Resume = 6,
    Seek = 7,
    ToBegin = 8,
    StepForward = 9,
    StepBackward = 10,
    NextFile = 11,
    SelectItem = 13,
    SetBeginLoop = 14,
    SetEndLoop = 15,
};
} // namespace SyncCommand

#pragma pack(push, 1)
struct SyncPacket
{
    // The device of the sending item, in QUuid's memory layout.
    quint32 deviceData1 = 0;
    quint16 deviceData2 = 0;
    quint16 deviceData3 = 0;
    quint8 deviceData4[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    qint64 position = 0; // play position in ms for Timestamp, -1 otherwise
    qint32 command = 0;
    quint32 reserved0 = 0;
    qint64 value = 0;
    qint16 channel = 0;  // stamped by the device that published or sent it
    qint16 subItem = 0;  // sub item of the sending item (-1 travels as FF FF)
    quint8 reserved1[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    static constexpr int Size = 56;

    QUuid device() const
    {
        return QUuid(deviceData1, deviceData2, deviceData3, deviceData4[0], deviceData4[1], deviceData4[2],
                     deviceData4[3], deviceData4[4], deviceData4[5], deviceData4[6], deviceData4[7]);
    }
    void setDevice(const QUuid &id)
    {
        deviceData1 = id.data1;
        deviceData2 = id.data2;
        deviceData3 = id.data3;
        std::memcpy(deviceData4, id.data4, 8);
    }

    // The raw bytes (the host is little-endian, as the format is).
    QByteArray toBytes() const { return QByteArray(reinterpret_cast<const char *>(this), Size); }
    // False (and the packet untouched) unless bytes holds exactly one packet.
    bool fromBytes(const QByteArray &bytes)
    {
        if (bytes.size() != Size)
            return false;
        std::memcpy(static_cast<void *>(this), bytes.constData(), Size);
        return true;
    }
};
#pragma pack(pop)

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "SyncPacket is sent as raw little-endian bytes");
static_assert(sizeof(SyncPacket) == 56, "SyncPacket is 56 bytes");
static_assert(offsetof(SyncPacket, deviceData1) == 0, "device at 0");
static_assert(offsetof(SyncPacket, position) == 16, "position at 16");
static_assert(offsetof(SyncPacket, command) == 24, "command at 24");
static_assert(offsetof(SyncPacket, value) == 32, "value at 32");
static_assert(offsetof(SyncPacket, channel) == 40, "channel at 40");
static_assert(offsetof(SyncPacket, subItem) == 42, "subItem at 42");

Q_DECLARE_METATYPE(SyncPacket)
