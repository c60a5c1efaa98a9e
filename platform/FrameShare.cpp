// The bounded readers of the frame-sharing segments. They see only bytes, so
// the same code reads live segments and the bytes tests and fuzzers make.
#include "platform/FrameShare.h"

#include <cstring>

namespace FrameShare {

namespace {

// Copies into a local value, so the source needs no alignment, and later checks and uses see the
// same values even if a live segment changes. The caller must first make sure that sizeof(T) bytes
// are there.
template <typename T>
T readStruct(const uchar *bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The field's text up to its NUL; empty when the field has none.
std::optional<QByteArray> fieldText(const char *field, int fieldBytes)
{
    const void *nul = std::memchr(field, 0, size_t(fieldBytes));
    if (!nul)
        return std::nullopt;
    return QByteArray(field, int(static_cast<const char *>(nul) - field));
}

} // namespace

QByteArray truncatedUtf8(const QByteArray &text, int maxBytes)
{
    if (maxBytes <= 0)
        return QByteArray();
    if (text.size() <= maxBytes)
        return text;
    // text is longer than maxBytes here, so the byte at cut exists. For the bytes 61 C3 A9 and a
    // limit of 2, the byte at 2 is a continuation, cut drops to 1 at the lead byte C3, and only 61
    // stays.
    int cut = maxBytes;
    // Back up over continuation bytes (10xxxxxx) so that the character whose
    // lead byte would be cut goes whole.
    while (cut > 0 && (quint8(text.at(cut)) & 0xC0) == 0x80)
        --cut;
    return text.left(cut);
}

void copyTruncated(char *field, int fieldBytes, const QByteArray &text)
{
    if (fieldBytes <= 0)
        return;
    // One byte is held back for the NUL that fieldText looks for; clearing the whole field also
    // removes the remains of a longer earlier text.
    const QByteArray cut = truncatedUtf8(text, fieldBytes - 1);
    std::memset(field, 0, size_t(fieldBytes));
    std::memcpy(field, cut.constData(), size_t(cut.size()));
}

std::optional<SenderInfo> readRegistryEntry(Kind kind, const uchar *bytes, qsizetype size)
{
    if (!bytes || size < qsizetype(sizeof(RegistryEntry)))
        return std::nullopt;
    const auto entry = readStruct<RegistryEntry>(bytes);
    if (entry.state != 2 || entry.processId <= 0)
        return std::nullopt;
    // Both fields need a terminator; an empty name is refused, and the address must also pass the
    // check for this kind.
    const std::optional<QByteArray> name = fieldText(entry.name, NameBytes);
    const std::optional<QByteArray> address = fieldText(entry.address, AddressBytes);
    if (!name || name->isEmpty() || !address || !isValidAddress(kind, *address))
        return std::nullopt;
    return SenderInfo{*name, *address, entry.processId};
}

QList<SenderInfo> readRegistry(Kind kind, const uchar *bytes, qsizetype size)
{
    QList<SenderInfo> senders;
    if (!bytes || size < RegistrySize)
        return senders;
    const auto header = readStruct<RegistryHeader>(bytes);
    // The stored count and entry size must equal this build's own, because the loop walks by its
    // own constants. A mismatch gives the same empty list as a registry without senders.
    if (header.magic != RegistryMagic || header.version != LayoutVersion
        || header.entryCount != quint32(RegistryEntries) || header.entrySize != sizeof(RegistryEntry))
        return senders;
    for (int i = 0; i < RegistryEntries; ++i) {
        const qsizetype offset = qsizetype(sizeof(RegistryHeader)) + i * qsizetype(sizeof(RegistryEntry));
        // A bad entry is skipped by itself; the remaining ones are still read.
        if (std::optional<SenderInfo> info = readRegistryEntry(kind, bytes + offset, size - offset))
            senders.append(*info);
    }
    return senders;
}

std::optional<ControlView> readControl(const uchar *bytes, qsizetype size)
{
    if (!bytes || size < ControlSize)
        return std::nullopt;
    const auto header = readStruct<ControlHeader>(bytes);
    if (header.magic != ControlMagic || header.version != LayoutVersion)
        return std::nullopt;
    if (header.metadataSize > quint32(MaxMetadataBytes))
        return std::nullopt;
    ControlView view;
    view.processId = header.processId;
    view.closed = header.closed != 0;
    view.generation = header.generation;
    view.capacity = header.capacity;
    view.metadata = QByteArray(reinterpret_cast<const char *>(bytes + sizeof(ControlHeader)),
                               int(header.metadataSize));
    return view;
}

std::optional<SlotView> readSlot(const uchar *bytes, qsizetype size, quint32 index)
{
    if (!bytes || size < qsizetype(sizeof(PixelHeader)) || index > 1)
        return std::nullopt;
    const auto header = readStruct<PixelHeader>(bytes);
    if (header.magic != PixelMagic || header.version != LayoutVersion)
        return std::nullopt;
    // Both slots must fit behind the header. Halving the room avoids the overflow that doubling a
    // huge slotBytes could cause: with 1000 bytes left, 500 passes and 501 does not.
    const qsizetype slotBytes = qsizetype(header.slotBytes);
    if (slotBytes < qsizetype(sizeof(SlotHeader))
        || slotBytes > (size - qsizetype(sizeof(PixelHeader))) / 2)
        return std::nullopt;
    const qsizetype slotOffset = qsizetype(sizeof(PixelHeader)) + qsizetype(index) * slotBytes;
    const auto slot = readStruct<SlotHeader>(bytes + slotOffset);
    // Frame number 0 and odd sequences are refused. The even sequence goes out in the view, so a
    // caller can compare it again after using the pixels.
    if (slot.frameNumber == 0 || (slot.sequence & 1u) != 0)
        return std::nullopt;
    if (slot.width == 0 || slot.height == 0 || slot.width > quint32(MaxDimension)
        || slot.height > quint32(MaxDimension))
        return std::nullopt;
    // Packed rows of four bytes per pixel, all inside the slot.
    if (qsizetype(slot.stride) != qsizetype(slot.width) * 4)
        return std::nullopt;
    // At 1920 by 1080 the stride has to be 7680 and the pixels take 8294400 bytes, which must fit
    // in the slot after its header.
    const qsizetype pixelBytes = qsizetype(slot.stride) * qsizetype(slot.height);
    if (pixelBytes > slotBytes - qsizetype(sizeof(SlotHeader)))
        return std::nullopt;
    SlotView view;
    view.format.width = int(slot.width);
    view.format.height = int(slot.height);
    view.format.fourcc = slot.fourcc;
    // Capped at the largest int, since 3000000000 would otherwise turn negative. Zero passes
    // through unchanged.
    view.format.frameRateN = int(qMin<quint32>(slot.frameRateN, 0x7FFFFFFF));
    view.format.frameRateD = int(qMin<quint32>(slot.frameRateD, 0x7FFFFFFF));
    view.format.aspect = slot.aspect;
    view.format.timecode = slot.timecode;
    view.sequence = slot.sequence;
    view.frameNumber = slot.frameNumber;
    view.stride = int(slot.stride);
    // Counted from the start of the segment, not of the slot. The pixels themselves are not
    // copied.
    view.pixelOffset = slotOffset + qsizetype(sizeof(SlotHeader));
    view.pixelBytes = pixelBytes;
    return view;
}

std::optional<SlotView> readNewestSlot(const uchar *bytes, qsizetype size)
{
    if (!bytes || size < qsizetype(sizeof(PixelHeader)))
        return std::nullopt;
    // latest is not checked here, as readSlot refuses an index above 1. When the newest slot is
    // refused, the other one is not tried.
    return readSlot(bytes, size, readStruct<PixelHeader>(bytes).latest);
}

} // namespace FrameShare
