/*
 * Passes video frames and a metadata blob from one process to others of the same user through
 * POSIX shared memory. A sender claims an entry in a per-kind registry and creates a control
 * segment; its pixels go into a separate segment with two slots, replaced under a new generation
 * number when a frame outgrows it. Receivers find the sender through the registry, put their
 * process id into the control segment, and follow its generation number to the pixels. Nobody
 * waits on a lock: frames and metadata carry a sequence number that is odd during a write, and
 * readers retry when it moved. Entries and segments of dead processes are removed by whoever next
 * lists senders or opens one.
 */
#include "platform/FrameShare.h"

#include "platform/ProcessAlive.h"
#include "platform/SafeName.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FrameShare {

namespace {

// Shared fields are changed with atomic operations on the mapped memory:
// they are aligned 4-byte words, lock-free on every platform we build for.
template <typename T>
T loadShared(const T *p)
{
    // Acquire pairs with the release in storeShared: whoever sees a flag such as a magic or a
    // state also sees the fields written before it.
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <typename T>
void storeShared(T *p, T value)
{
    __atomic_store_n(p, value, __ATOMIC_RELEASE);
}
template <typename T>
bool swapShared(T *p, T expected, T desired)
{
    // The strong form (false) does not fail spuriously, so callers try once without a loop. The
    // value found on failure is dropped, because expected is a local copy.
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// How often a peer's process is checked for being alive.
constexpr qint64 PeerCheckMs = 250;
// Tries of a frame read before it gives up on a slot the sender keeps rewriting.
constexpr int ReadAttempts = 4;

// Processes with different scopes get different segment names and do not see each other. The
// environment is read on the first call only; later changes have no effect.
QByteArray scope()
{
    // Never destroyed: segments are still named while static objects go.
    static const QByteArray *const value = [] {
        const QByteArray env = qgetenv("KORBO_SHARE_SCOPE");
        return new QByteArray(isSafeName(QString::fromLatin1(env), 16) ? env : QByteArray("main"));
    }();
    return *value;
}

// The user id keeps users apart. For user 1000, scope main and Kind::Ndi this gives
// "/k2fs-1000-main-n-".
QByteArray prefix(Kind kind)
{
    return "/k2fs-" + QByteArray::number(quint32(::getuid())) + '-' + scope() + '-'
           + (kind == Kind::Ndi ? 'n' : 't') + '-';
}

QByteArray registryName(Kind kind)
{
    return prefix(kind) + "list";
}

// Each generation has its own name, so a new segment can be made while the old one still exists:
// "...-4321-2" with generation 3 becomes "...-4321-2-g3".
QByteArray pixelName(const QByteArray &address, quint32 generation)
{
    return address + "-g" + QByteArray::number(generation);
}

// One mapped segment.
struct Segment
{
    uchar *data = nullptr;
    qsizetype size = 0;

    ~Segment() { unmap(); }
    void unmap()
    {
        if (data)
            ::munmap(data, size_t(size));
        data = nullptr;
        size = 0;
    }
    explicit operator bool() const { return data != nullptr; }

    // Maps an existing segment of this user. expectedSize 0 takes the
    // segment's own size (at least minSize).
    bool open(const QByteArray &name, bool writable, qsizetype expectedSize, qsizetype minSize = 1)
    {
        // The old mapping goes first, so after a failed open the segment is empty and does not
        // still show the previous one.
        unmap();
        const int fd = ::shm_open(name.constData(), writable ? O_RDWR : O_RDONLY, 0);
        if (fd < 0)
            return false;
        const bool ok = mapFd(fd, writable, expectedSize, minSize);
        ::close(fd);
        return ok;
    }

    // Makes a new segment of that size (zero-filled by the system).
    bool create(const QByteArray &name, qsizetype bytes)
    {
        unmap();
        // O_EXCL makes this fail when the name exists, so a segment in use by another sender is
        // not resized or overwritten. Mode 0600 limits it to this user.
        const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return false;
        bool ok = ::ftruncate(fd, off_t(bytes)) == 0 && mapFd(fd, true, bytes, bytes);
        ::close(fd);
        // Only a name made by this call gets here, so the unlink cannot remove somebody else's
        // segment.
        if (!ok)
            ::shm_unlink(name.constData());
        return ok;
    }

private:
    bool mapFd(int fd, bool writable, qsizetype expectedSize, qsizetype minSize)
    {
        struct stat st;
        // A segment owned by another user is refused even if it could be opened.
        if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid())
            return false;
        const qsizetype actual = qsizetype(st.st_size);
        // With expectedSize 0 only the minimum counts. The default minimum of 1 turns away an
        // empty segment, which mmap cannot map.
        if ((expectedSize > 0 && actual != expectedSize) || actual < minSize)
            return false;
        void *p = ::mmap(nullptr, size_t(actual), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            return false;
        // The mapping stays valid after the callers close the descriptor, so only the address and
        // size are kept.
        data = static_cast<uchar *>(p);
        size = actual;
        return true;
    }
};

// The registry of a kind, made on first use by whichever process comes first.
bool openRegistry(Kind kind, Segment &segment)
{
    const QByteArray name = registryName(kind);
    const int fd = ::shm_open(name.constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    // Two processes may both find it empty; both give it the same size.
    if (::fstat(fd, &st) == 0 && st.st_size == 0)
        (void)::ftruncate(fd, off_t(RegistrySize));
    ::close(fd);
    if (!segment.open(name, true, RegistrySize))
        return false;
    auto *header = reinterpret_cast<RegistryHeader *>(segment.data);
    // A fresh segment is all zeros, so magic 0 means the header is not written yet. The magic goes
    // in last, and only over 0: a process that sees it also sees the other fields, and a different
    // magic is left alone and fails the check below.
    if (loadShared(&header->magic) == 0) {
        // Every opener writes the same values, so a race changes nothing.
        storeShared(&header->version, LayoutVersion);
        storeShared(&header->entryCount, quint32(RegistryEntries));
        storeShared(&header->entrySize, quint32(sizeof(RegistryEntry)));
        swapShared(&header->magic, quint32(0), RegistryMagic);
    }
    return loadShared(&header->magic) == RegistryMagic && loadShared(&header->version) == LayoutVersion
           && loadShared(&header->entryCount) == quint32(RegistryEntries)
           && loadShared(&header->entrySize) == quint32(sizeof(RegistryEntry));
}

RegistryEntry *entryAt(Segment &registry, int index)
{
    return reinterpret_cast<RegistryEntry *>(registry.data + sizeof(RegistryHeader)
                                             + size_t(index) * sizeof(RegistryEntry));
}

// A stable copy of a live entry, checked like any outside bytes.
std::optional<SenderInfo> readLiveEntry(Kind kind, RegistryEntry *entry, quint32 *serial)
{
    if (loadShared(&entry->state) != 2)
        return std::nullopt;
    RegistryEntry copy;
    std::memcpy(&copy, entry, sizeof copy);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (loadShared(&entry->state) != 2 || loadShared(&entry->serial) != copy.serial)
        return std::nullopt;
    *serial = copy.serial;
    return readRegistryEntry(kind, reinterpret_cast<const uchar *>(&copy), qsizetype(sizeof copy));
}

// The sender of an entry has ended without closing: free the entry and
// remove the segments it left.
void reclaim(Kind kind, RegistryEntry *entry, const SenderInfo &info, quint32 serial)
{
    // The serial shows that the entry still belongs to the dead sender and not to a new one in the
    // same place. The swap from 2 to 3 lets one process win when several notice the death
    // together.
    if (loadShared(&entry->serial) != serial || !swapShared(&entry->state, quint32(2), quint32(3)))
        return;
    // The address comes from shared memory and is about to be unlinked, so it must have the form
    // of a sender address of this kind.
    if (isValidAddress(kind, info.address)) {
        Segment control;
        // The pixel segment's name depends on the generation stored in the control segment, so
        // that is read before the control segment is unlinked.
        if (control.open(info.address, false, ControlSize)) {
            if (std::optional<ControlView> view = readControl(control.data, control.size); view && view->generation)
                ::shm_unlink(pixelName(info.address, view->generation).constData());
        }
        ::shm_unlink(info.address.constData());
    }
    // Freed last, so no new sender can take the entry while the old segments are being removed.
    storeShared(&entry->state, quint32(0));
}

// Listing also cleans up: entries of dead processes are reclaimed on the way and left out. The
// result follows registry order.
QList<SenderInfo> liveSenders(Kind kind, Segment &registry)
{
    QList<SenderInfo> senders;
    for (int i = 0; i < RegistryEntries; ++i) {
        RegistryEntry *entry = entryAt(registry, i);
        quint32 serial = 0;
        std::optional<SenderInfo> info = readLiveEntry(kind, entry, &serial);
        if (!info)
            continue;
        if (!PlatformProcess::isProcessAlive(info->processId)) {
            reclaim(kind, entry, *info, serial);
            continue;
        }
        senders.append(*info);
    }
    return senders;
}

// Incremented before use, so it starts at 1 and gives each open in this process its own address.
std::atomic<quint32> g_counter{0};

// Whether a peer process is alive, asked at most every PeerCheckMs.
class PeerCheck
{
public:
    bool alive(qint32 processId)
    {
        if (processId != m_processId || !m_timer.isValid() || m_timer.elapsed() >= PeerCheckMs) {
            m_processId = processId;
            m_alive = PlatformProcess::isProcessAlive(processId);
            m_timer.start();
        }
        return m_alive;
    }

private:
    qint32 m_processId = 0;
    bool m_alive = true;
    QElapsedTimer m_timer;
};

} // namespace

// Accepts the prefix followed by digits and dashes, such as "/k2fs-1000-main-n-4321-2". The
// letters in "list" and "-g3" make registry and pixel names fail. The size must stay below
// AddressBytes, which leaves room for a closing zero.
bool isValidAddress(Kind kind, const QByteArray &address)
{
    const QByteArray head = prefix(kind);
    if (address.size() >= AddressBytes || !address.startsWith(head) || address.size() == head.size())
        return false;
    for (int i = head.size(); i < address.size(); ++i) {
        const char c = address.at(i);
        if (!((c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

QList<SenderInfo> listSenders(Kind kind)
{
    Segment registry;
    if (!openRegistry(kind, registry))
        return {};
    return liveSenders(kind, registry);
}

// Removes only the name. Processes that have the registry mapped keep the old one, while the next
// opener makes a new, empty one, so senders already open do not appear there.
void removeRegistry(Kind kind)
{
    ::shm_unlink(registryName(kind).constData());
}

// --- Sender

struct Sender::Private
{
    Kind kind = Kind::Ndi;
    QByteArray name;
    QByteArray address;
    Segment registry;
    // Place in the registry, -1 while no entry is held.
    int entryIndex = -1;
    // Written into the entry too, so that close can tell whether the entry is still this sender's.
    quint32 serial = 0;
    Segment control;
    Segment pixels;
    // 0 means no pixel segment has been made since opening.
    quint32 generation = 0;
    quint32 frameCounter = 0;
    qsizetype slotCapacity = 0; // pixel bytes one slot holds
    QElapsedTimer peerTimer;

    ControlHeader *header() { return reinterpret_cast<ControlHeader *>(control.data); }
    bool makePixelSegment(qsizetype pixelBytes);
};

Sender::Sender() : d(std::make_unique<Private>()) {}

Sender::~Sender()
{
    close();
}

bool Sender::open(Kind kind, const QByteArray &name)
{
    close();
    // One byte is left for the closing zero. The duplicate check below compares cut names, so two
    // names that differ only beyond the limit count as the same.
    const QByteArray cut = truncatedUtf8(name, NameBytes - 1);
    if (cut.isEmpty() || cut.contains('\0'))
        return false;
    d->kind = kind;
    if (!openRegistry(kind, d->registry))
        return false;
    for (const SenderInfo &other : liveSenders(kind, d->registry)) {
        if (other.name == cut) {
            d->registry.unmap();
            return false;
        }
    }
    const quint32 count = ++g_counter;
    d->address = prefix(kind) + QByteArray::number(PlatformProcess::currentProcessId()) + '-'
                 + QByteArray::number(count);
    if (!isValidAddress(kind, d->address) || !d->control.create(d->address, ControlSize)) {
        d->registry.unmap();
        return false;
    }
    ControlHeader *h = d->header();
    h->version = LayoutVersion;
    h->processId = PlatformProcess::currentProcessId();
    // Stored last, so a receiver that sees the magic also sees version and process id. The rest
    // starts as zeros: not closed, no receivers, generation 0.
    storeShared(&h->magic, ControlMagic);

    // Process id and count together tell apart successive owners of an entry; two opens in a row
    // in one process differ by 1. Unsigned arithmetic may wrap without harm.
    d->serial = quint32(PlatformProcess::currentProcessId()) * 2654435761u + count;
    for (int i = 0; i < RegistryEntries; ++i) {
        RegistryEntry *entry = entryAt(d->registry, i);
        // Taking a free entry moves it to state 1, which readers skip. It becomes visible with
        // state 2, once name, address and serial are all in place.
        if (!swapShared(&entry->state, quint32(0), quint32(1)))
            continue;
        entry->processId = PlatformProcess::currentProcessId();
        storeShared(&entry->serial, d->serial);
        copyTruncated(entry->name, NameBytes, cut);
        copyTruncated(entry->address, AddressBytes, d->address);
        storeShared(&entry->state, quint32(2));
        d->entryIndex = i;
        break;
    }
    // The registry is full, so the control segment made above is removed again.
    if (d->entryIndex < 0) {
        ::shm_unlink(d->address.constData());
        d->control.unmap();
        d->registry.unmap();
        return false;
    }
    d->name = cut;
    return true;
}

// Also runs before each open and from the destructor, so it must cope with a sender that is not
// open. The closed flag goes out first: receivers keep their mapping after the unlink and learn of
// the end from it.
void Sender::close()
{
    if (d->control)
        storeShared(&d->header()->closed, quint32(1));
    if (d->entryIndex >= 0 && d->registry) {
        RegistryEntry *entry = entryAt(d->registry, d->entryIndex);
        // Another process may have reclaimed the entry and a new sender taken it. The serial and
        // the swap from state 2 keep this from freeing a foreign entry.
        if (loadShared(&entry->serial) == d->serial)
            swapShared(&entry->state, quint32(2), quint32(0));
    }
    if (d->generation)
        ::shm_unlink(pixelName(d->address, d->generation).constData());
    if (d->control)
        ::shm_unlink(d->address.constData());
    d->pixels.unmap();
    d->control.unmap();
    d->registry.unmap();
    d->entryIndex = -1;
    d->generation = 0;
    d->slotCapacity = 0;
    d->name.clear();
    d->address.clear();
}

bool Sender::isOpen() const
{
    return bool(d->control);
}

QByteArray Sender::name() const
{
    return d->name;
}

QByteArray Sender::address() const
{
    return d->address;
}

// Replaces the whole blob; one that is too large is refused, not cut. The sequence goes from, say,
// 6 to 7 during the copy and to 8 afterwards, so a reader that meets 7 or sees a change tries
// again. The number is read and then stored in separate steps, so calls must not overlap.
bool Sender::setMetadata(const QByteArray &metadata)
{
    if (!d->control || metadata.size() > MaxMetadataBytes)
        return false;
    ControlHeader *h = d->header();
    const quint32 sequence = loadShared(&h->metadataSequence);
    storeShared(&h->metadataSequence, sequence + 1);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(d->control.data + sizeof(ControlHeader), metadata.constData(), size_t(metadata.size()));
    storeShared(&h->metadataSize, quint32(metadata.size()));
    storeShared(&h->metadataSequence, sequence + 2);
    return true;
}

// Counts occupied receiver slots, so a process connected twice counts twice. Liveness is checked
// at most every PeerCheckMs; in between, a receiver that died is still counted.
int Sender::connectionCount()
{
    if (!d->control)
        return 0;
    const bool check = !d->peerTimer.isValid() || d->peerTimer.elapsed() >= PeerCheckMs;
    if (check)
        d->peerTimer.start();
    int count = 0;
    for (qint32 &slot : d->header()->receivers) {
        const qint32 processId = loadShared(&slot);
        if (processId == 0)
            continue;
        if (check && !PlatformProcess::isProcessAlive(processId)) {
            // Clears the slot only if it still holds the dead id, so a receiver that has just
            // taken it is not thrown out.
            swapShared(&slot, processId, qint32(0));
            continue;
        }
        ++count;
    }
    return count;
}

bool Sender::Private::makePixelSegment(qsizetype pixelBytes)
{
    // Pixel bytes are rounded up to a multiple of 64: 100 becomes 128, and 128 stays 128. Sizes
    // are stored as 32-bit fields, hence the limit on the total below.
    const qsizetype slotBytes = qsizetype(sizeof(SlotHeader)) + ((pixelBytes + 63) & ~qsizetype(63));
    const qsizetype total = qsizetype(sizeof(PixelHeader)) + 2 * slotBytes;
    if (slotBytes > qsizetype(0xFFFFFFFFu) || total > qsizetype(0xFFFFFFFFu))
        return false;
    const quint32 next = generation + 1;
    Segment fresh;
    if (!fresh.create(pixelName(address, next), total))
        return false;
    auto *ph = reinterpret_cast<PixelHeader *>(fresh.data);
    ph->version = LayoutVersion;
    // Matches neither slot, so writeFrame starts with slot 0.
    ph->latest = ~0u;
    ph->slotBytes = quint32(slotBytes);
    storeShared(&ph->magic, PixelMagic);

    const quint32 old = generation;
    // After the swap fresh holds the old mapping and unmaps it on return. The early returns above
    // leave the current segment and generation untouched.
    std::swap(pixels.data, fresh.data);
    std::swap(pixels.size, fresh.size);
    generation = next;
    slotCapacity = slotBytes - qsizetype(sizeof(SlotHeader));
    // Receivers keep reading the old segment until they see the new number;
    // an unlinked segment stays valid for those that still map it.
    storeShared(&header()->capacity, quint32(total));
    // Published before the old name is removed, so a receiver that fails to open the old segment
    // finds the new number on its next read.
    storeShared(&header()->generation, next);
    if (old)
        ::shm_unlink(pixelName(address, old).constData());
    return true;
}

// fill receives room for height rows of width * 4 bytes without padding between them, and writes
// straight into shared memory. The segment grows but does not shrink: after 1920x1080 (8294400
// bytes) a 1280x720 frame (3686400 bytes) uses the same one.
bool Sender::writeFrame(const FrameFormat &format, const std::function<void(uchar *)> &fill)
{
    if (!d->control || format.width <= 0 || format.height <= 0 || format.width > MaxDimension
        || format.height > MaxDimension)
        return false;
    const qsizetype stride = qsizetype(format.width) * 4;
    const qsizetype bytes = stride * format.height;
    // A new segment is made before the frame goes in and published with it
    // (the generation number moves only after the slot holds the frame).
    if (bytes > d->slotCapacity && !d->makePixelSegment(bytes))
        return false;
    auto *ph = reinterpret_cast<PixelHeader *>(d->pixels.data);
    const quint32 latest = loadShared(&ph->latest);
    // Writes to the slot that is not the latest, so receivers can go on reading the finished
    // frame: latest ~0 gives 0, 0 gives 1, and 1 gives 0.
    const quint32 index = latest == 0 ? 1 : 0;
    auto *slot = reinterpret_cast<SlotHeader *>(d->pixels.data + sizeof(PixelHeader) + index * ph->slotBytes);
    const quint32 sequence = loadShared(&slot->sequence);
    // Odd from here until the frame is complete. The fence keeps the writes below from becoming
    // visible ahead of the odd number.
    storeShared(&slot->sequence, sequence + 1);
    std::atomic_thread_fence(std::memory_order_release);
    slot->width = quint32(format.width);
    slot->height = quint32(format.height);
    slot->stride = quint32(stride);
    slot->fourcc = format.fourcc;
    // A negative rate would turn into a huge unsigned number, so it becomes 0.
    slot->frameRateN = quint32(qMax(0, format.frameRateN));
    slot->frameRateD = quint32(qMax(0, format.frameRateD));
    slot->aspect = format.aspect;
    slot->timecode = format.timecode;
    // Skips 0 on wrap-around, because a receiver's lastFrame of 0 stands for nothing read yet.
    if (++d->frameCounter == 0)
        d->frameCounter = 1;
    slot->frameNumber = d->frameCounter;
    if (fill)
        fill(reinterpret_cast<uchar *>(slot) + sizeof(SlotHeader));
    // The slot is marked complete before latest points to it, so a receiver sent there does not
    // find this write still under way.
    storeShared(&slot->sequence, sequence + 2);
    storeShared(&ph->latest, index);
    return true;
}

// --- Receiver

struct Receiver::Private
{
    Kind kind = Kind::Ndi;
    QByteArray address;
    Segment control;
    // Index of the receiver slot taken in the control segment, -1 when none.
    int slot = -1;
    Segment pixels;
    quint32 mappedGeneration = 0;
    // Frames are recognised by generation and number together; these two hold the last one
    // delivered.
    quint32 lastGeneration = 0;
    quint32 lastFrame = 0;
    PeerCheck peer;

    ControlHeader *header() { return reinterpret_cast<ControlHeader *>(control.data); }
    bool mapNewestPixels();
};

Receiver::Receiver() : d(std::make_unique<Private>()) {}

Receiver::~Receiver()
{
    disconnect();
}

bool Receiver::connect(Kind kind, const QByteArray &address)
{
    disconnect();
    // Mapped writable because the receiver enters its own process id in the control segment.
    if (!isValidAddress(kind, address) || !d->control.open(address, true, ControlSize))
        return false;
    const std::optional<ControlView> view = readControl(d->control.data, d->control.size);
    if (!view || view->closed) {
        d->control.unmap();
        return false;
    }
    const qint32 self = PlatformProcess::currentProcessId();
    for (int i = 0; i < ReceiverSlots; ++i) {
        // The swap from 0 takes a slot without a lock, even if several receivers connect at once.
        // With all ReceiverSlots occupied the connection fails.
        if (swapShared(&d->header()->receivers[i], qint32(0), self)) {
            d->slot = i;
            break;
        }
    }
    if (d->slot < 0) {
        d->control.unmap();
        return false;
    }
    d->kind = kind;
    d->address = address;
    d->lastFrame = 0;
    d->lastGeneration = 0;
    return true;
}

void Receiver::disconnect()
{
    // Must come before the control segment is unmapped. The slot is cleared only while it holds
    // this process's id.
    if (d->control && d->slot >= 0)
        swapShared(&d->header()->receivers[d->slot], PlatformProcess::currentProcessId(), qint32(0));
    d->slot = -1;
    d->pixels.unmap();
    d->control.unmap();
    d->mappedGeneration = 0;
    d->address.clear();
}

bool Receiver::isConnected() const
{
    return bool(d->control);
}

QByteArray Receiver::address() const
{
    return d->address;
}

// The closed flag reports an orderly end at once; the process check catches a sender that died
// without closing, up to PeerCheckMs late. A receiver that is not connected also reports true.
bool Receiver::senderGone()
{
    if (!d->control)
        return true;
    ControlHeader *h = d->header();
    if (loadShared(&h->closed) != 0)
        return true;
    return !d->peer.alive(loadShared(&h->processId));
}

// An empty result may mean no metadata, a segment that failed its checks, or a sender that was
// writing during all ReadAttempts tries. The tries follow each other without a pause.
QByteArray Receiver::metadata()
{
    if (!d->control)
        return QByteArray();
    ControlHeader *h = d->header();
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        const quint32 before = loadShared(&h->metadataSequence);
        if (before & 1u)
            continue;
        const std::optional<ControlView> view = readControl(d->control.data, d->control.size);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (loadShared(&h->metadataSequence) == before)
            return view ? view->metadata : QByteArray();
    }
    return QByteArray();
}

bool Receiver::Private::mapNewestPixels()
{
    const quint32 generation = loadShared(&header()->generation);
    if (generation == 0)
        return false;
    // pixels is tested too, because a failed open drops the older mapping while mappedGeneration
    // keeps its number.
    if (generation == mappedGeneration && pixels)
        return true;
    // Open may fail when the sender has just replaced this segment; the next
    // read finds the newer one.
    if (!pixels.open(pixelName(address, generation), false, 0, qsizetype(sizeof(PixelHeader))))
        return false;
    mappedGeneration = generation;
    return true;
}

// Delivers the newest frame; those written between two calls are skipped. visit works directly on
// shared memory before the frame is known to be intact, and may run up to ReadAttempts times. Use
// what it gathered only if the result is Frame, and do not keep the pointer, since a later call
// can unmap it.
Receiver::Result Receiver::readFrame(bool onlyNew,
                                     const std::function<void(const FrameFormat &, int, const uchar *)> &visit)
{
    if (senderGone())
        return Gone;
    if (!d->mapNewestPixels())
        return NoFrame;
    const auto *ph = reinterpret_cast<const PixelHeader *>(d->pixels.data);
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        const quint32 latest = loadShared(&ph->latest);
        const std::optional<SlotView> view = readSlot(d->pixels.data, d->pixels.size, latest);
        if (!view)
            return NoFrame;
        // Steps back from the pixels to the start of the slot header, which relies on sequence
        // being its first field.
        const auto *sequence = reinterpret_cast<const quint32 *>(d->pixels.data + view->pixelOffset
                                                                 - qsizetype(sizeof(SlotHeader)));
        const quint32 before = loadShared(sequence);
        // An odd number means a write is under way; a different one means the slot changed after
        // readSlot looked at it.
        if ((before & 1u) || before != view->sequence)
            continue;
        if (onlyNew && view->frameNumber == d->lastFrame && d->mappedGeneration == d->lastGeneration)
            return NoFrame;
        if (visit)
            visit(view->format, view->stride, d->pixels.data + view->pixelOffset);
        // Keeps the pixel reads ahead of the second look at the sequence. If the sender came round
        // to this slot during visit, the number has moved and the try is repeated with the latest
        // slot.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (loadShared(sequence) != before)
            continue;
        d->lastFrame = view->frameNumber;
        d->lastGeneration = d->mappedGeneration;
        return Frame;
    }
    return NoFrame;
}

// Leaves lastFrame and lastGeneration alone, so a following readFrame with onlyNew still delivers
// this frame.
std::optional<FrameFormat> Receiver::newestFormat()
{
    if (senderGone() || !d->mapNewestPixels())
        return std::nullopt;
    const auto *ph = reinterpret_cast<const PixelHeader *>(d->pixels.data);
    const std::optional<SlotView> view = readSlot(d->pixels.data, d->pixels.size, loadShared(&ph->latest));
    if (!view)
        return std::nullopt;
    return view->format;
}

} // namespace FrameShare
