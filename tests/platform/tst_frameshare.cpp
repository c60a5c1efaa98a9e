/*
 * Exercises a shared-memory frame transport in two ways. Byte blocks built field by field go
 * straight to the parsers, so that a single wrong field can be shown to be refused, while live
 * senders and receivers exchange names, metadata and pictures through real segments. The path runs
 * from a sender that registers a name, over its address, to a receiver that connects there and
 * reads the newest frame. Test pictures come from a seeded generator, so the expected bytes can be
 * made again at will. The live tests share one registry and therefore use different sender names.
 */
#include "platform/FrameShare.h"
#include "platform/NdiLink.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QProcess>

#include <cstring>
#include <unistd.h>

// The frame-sharing transport and the NDI layer over it, on real shared
// memory. This executable also runs as a child that opens a sender and waits
// to be killed ("hold <name>").

namespace {

// Built before main() runs, in the parent and again in the child process of deadSenderReclaimed().
// Both must end up with the same KORBO_SHARE_SCOPE, since the parent looks for the child's address
// under its own prefix.
const ShareScope scope;

// Start of the addresses this user and scope may use for one kind, 'n' for Ndi and 't' for the
// texture list. The environment is read at each call, so it must not change between making an
// address and parsing it.
QByteArray ourPrefix(char kind)
{
    return "/k2fs-" + QByteArray::number(quint32(getuid())) + '-' + qgetenv("KORBO_SHARE_SCOPE") + '-' + kind + '-';
}

// Stores the lowest byte first whatever the machine's own order: 77 becomes 4D 00 00 00. The four
// bytes must already exist in the array.
void put32(QByteArray &bytes, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

// Copies no NUL and checks no field size. Shorter text ends properly because the callers start
// from zeroed bytes; text that fills its field runs directly into the next one, which
// registryEntries() uses on purpose.
void putText(QByteArray &bytes, int offset, const QByteArray &text)
{
    std::memcpy(bytes.data() + offset, text.constData(), size_t(text.size()));
}

// One registry entry as the layout gives it: state, pid, serial, reserved,
// name[256], address[64].
QByteArray entryBytes(quint32 state, qint32 pid, const QByteArray &name, const QByteArray &address)
{
    // 16 bytes of numbers, 256 of name and 64 of address make 336, so the address begins at 272.
    // The reserved word at offset 12 stays zero.
    QByteArray bytes(336, '\0');
    put32(bytes, 0, state);
    put32(bytes, 4, quint32(pid));
    put32(bytes, 8, 77);
    putText(bytes, 16, name);
    putText(bytes, 272, address);
    return bytes;
}

// A pixel segment with one frame in slot `index`: header (magic "K2SP",
// version 1, latest, slot bytes), then two slots of 48 header bytes + pixels.
QByteArray pixelBytes(int slotPixelBytes, quint32 index, quint32 width, quint32 height, quint32 stride,
                      quint32 sequence = 2, quint32 frameNumber = 1)
{
    // With 24 pixel bytes a slot takes 72 and the segment 16 + 2 * 72 = 160 bytes; slot 1 then
    // starts at 88 and its pixels at 136. The other slot and all pixels stay zero, so a reader
    // that picks the wrong slot finds no frame.
    const int slotBytes = 48 + slotPixelBytes;
    QByteArray bytes(16 + 2 * slotBytes, '\0');
    putText(bytes, 0, "K2SP");
    put32(bytes, 4, 1);
    put32(bytes, 8, index);
    put32(bytes, 12, quint32(slotBytes));
    const int slot = 16 + int(index) * slotBytes;
    put32(bytes, slot + 0, sequence);
    put32(bytes, slot + 4, width);
    put32(bytes, slot + 8, height);
    put32(bytes, slot + 12, stride);
    putText(bytes, slot + 16, "BGRA");
    put32(bytes, slot + 20, 60000);
    put32(bytes, slot + 24, 1001);
    put32(bytes, slot + 40, frameNumber);
    return bytes;
}

// Repeatable noise for a picture of tightly packed 4-byte pixels: the same size and seed give the
// same bytes. The unsigned arithmetic wraps by definition, and the top byte is taken because the
// low bits of such a generator repeat after a few steps.
QByteArray pattern(int width, int height, int seed)
{
    QByteArray bytes(width * height * 4, Qt::Uninitialized);
    quint32 x = 0x9E3779B9u ^ quint32(seed);
    for (int i = 0; i < bytes.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

FrameShare::FrameFormat formatOf(int width, int height)
{
    FrameShare::FrameFormat format;
    format.width = width;
    format.height = height;
    format.frameRateN = 60000;
    format.frameRateD = 1001;
    return format;
}

// The callback copies all of the pixels in one piece, so they must be exactly width * 4 * height
// bytes without row padding. The refused sizes are tried with an empty array, for which nothing
// would be copied.
bool send(FrameShare::Sender &sender, int width, int height, const QByteArray &pixels)
{
    return sender.writeFrame(formatOf(width, height),
                             [&](uchar *dest) { std::memcpy(dest, pixels.constData(), size_t(pixels.size())); });
}

// Newest frame's rows, or empty.
QByteArray receive(FrameShare::Receiver &receiver, bool onlyNew = false, FrameShare::FrameFormat *format = nullptr)
{
    // Stays empty when the callback is not run, so the caller cannot tell "nothing new" from
    // "sender gone" here; tests that care call readFrame() themselves.
    QByteArray rows;
    receiver.readFrame(onlyNew, [&](const FrameShare::FrameFormat &f, int stride, const uchar *data) {
        if (format)
            *format = f;
        // A deep copy, which stays valid whatever the sender writes next. It takes whole strides,
        // so padding at the row ends would show up as a difference from pattern().
        rows = QByteArray(reinterpret_cast<const char *>(data), stride * f.height);
    });
    return rows;
}

// Asks for a fresh list each time. That look also clears away dead senders, which
// deadSenderReclaimed() depends on.
bool listed(FrameShare::Kind kind, const QByteArray &name)
{
    for (const FrameShare::SenderInfo &info : FrameShare::listSenders(kind))
        if (info.name == name)
            return true;
    return false;
}

} // namespace

class TstFrameShare : public QObject
{
    Q_OBJECT

private slots:
    void truncation_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fits") << QByteArray("abc") << 3 << QByteArray("abc");
        QTest::newRow("cut") << QByteArray("abcdef") << 4 << QByteArray("abcd");
        // "é" is C3 A9: a cut between its bytes drops the whole character.
        QTest::newRow("inside a character") << QByteArray("ab\xC3\xA9") << 3 << QByteArray("ab");
        // The cut at 4 falls after C3 A9, so the character is whole and stays; only the z goes.
        QTest::newRow("after a character") << QByteArray("ab\xC3\xA9z") << 4 << QByteArray("ab\xC3\xA9");
        QTest::newRow("nothing") << QByteArray("abc") << 0 << QByteArray();
    }
    void truncation()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(FrameShare::truncatedUtf8(text, maxBytes), expected);
        // The field keeps its NUL: maxBytes of text in a field one byte larger.
        QByteArray field(maxBytes + 1, 'x');
        // The field was filled with x, so a missing terminator would show. With "ab\xC3\xA9" and 3
        // bytes the field has 4: the text ends after 2, yet the last byte must be zero too.
        FrameShare::copyTruncated(field.data(), field.size(), text);
        QCOMPARE(QByteArray(field.constData()), expected);
        QCOMPARE(field.at(field.size() - 1), '\0');
    }

    // Registry entries written by hand: only whole, live entries with an
    // address of ours are taken.
    void registryEntries()
    {
        const QByteArray address = ourPrefix('n') + "123-4";
        // Hands over the real length, so that a shortened entry can be refused by its size.
        const auto read = [](const QByteArray &bytes) {
            return FrameShare::readRegistryEntry(FrameShare::Kind::Ndi,
                                                 reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
        };
        // The one good entry. Each entry below differs from it in what is being tested, so a
        // refusal can be put down to that.
        const std::optional<FrameShare::SenderInfo> ok = read(entryBytes(2, 123, "KORBO 2 OUTPUT", address));
        QVERIFY(ok);
        QCOMPARE(ok->name, QByteArray("KORBO 2 OUTPUT"));
        QCOMPARE(ok->address, address);
        QCOMPARE(ok->processId, 123);

        QVERIFY(!read(entryBytes(1, 123, "half written", address)));
        QVERIFY(!read(entryBytes(2, 123, "", address)));
        QVERIFY(!read(entryBytes(2, 0, "no process", address)));
        // An address names a file below /dev/shm, so it must carry our prefix for the kind asked
        // for, and the rest must not lead to another directory.
        QVERIFY(!read(entryBytes(2, 123, "x", "/etc/passwd")));
        QVERIFY(!read(entryBytes(2, 123, "x", ourPrefix('t') + "123-4"))); // the other kind's
        QVERIFY(!read(entryBytes(2, 123, "x", ourPrefix('n') + "1/../2")));
        // 256 letters fill the name field up to offset 272, where the address starts. Read as a C
        // string, the name would run on into it.
        QVERIFY(!read(entryBytes(2, 123, QByteArray(256, 'n'), address))); // no NUL in the name field
        QVERIFY(!read(entryBytes(2, 123, "x", address).left(335)));
    }

    // A control block is 96 header bytes and 4096 of metadata. The test sets the process id at
    // offset 8, the generation at 16, the metadata length at 24 and the text at 96.
    void controlBytes()
    {
        QByteArray bytes(96 + 4096, '\0');
        putText(bytes, 0, "K2SC");
        put32(bytes, 4, 1);
        put32(bytes, 8, 55);
        put32(bytes, 16, 3);
        put32(bytes, 24, 5);
        putText(bytes, 96, "hello");
        const auto read = [](const QByteArray &b) {
            return FrameShare::readControl(reinterpret_cast<const uchar *>(b.constData()), b.size());
        };
        const std::optional<FrameShare::ControlView> view = read(bytes);
        QVERIFY(view);
        QCOMPARE(view->processId, 55);
        QCOMPARE(view->generation, 3u);
        QCOMPARE(view->metadata, QByteArray("hello"));

        QByteArray tooLong = bytes;
        // One more than the metadata area holds; believing this length would read past the end of
        // the block.
        put32(tooLong, 24, 4097);
        QVERIFY(!read(tooLong));
        // The five bytes of text are still there, but a block of 4191 bytes instead of 4192 is
        // refused as a whole.
        QVERIFY(!read(bytes.left(bytes.size() - 1)));
        QByteArray foreign = bytes;
        put32(foreign, 4, 2);
        QVERIFY(!read(foreign));
    }

    // The bad rows start from a frame that would be accepted and spoil it. Where replace() is
    // used, it gets the length 4 explicitly, because a literal with NUL bytes would otherwise end
    // at the first one.
    void slotBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("3x2 in a 24-byte slot") << pixelBytes(24, 1, 3, 2, 12) << true;
        // Three rows of 12 bytes need 36, and the slot has 24.
        QTest::newRow("rows beyond the slot") << pixelBytes(24, 1, 3, 3, 12) << false;
        // Two rows of 16 bytes would fit into 48, so it is the stride alone that is refused: 3
        // pixels need exactly 12.
        QTest::newRow("stride not width x 4") << pixelBytes(48, 0, 3, 2, 16) << false;
        // An odd sequence number marks a slot whose writer has not finished; the default 2 is
        // even, hence complete.
        QTest::newRow("being written") << pixelBytes(24, 0, 3, 2, 12, 3) << false;
        QTest::newRow("never written") << pixelBytes(24, 0, 3, 2, 12, 2, 0) << false;
        QTest::newRow("no newest slot") << pixelBytes(24, 0, 3, 2, 12).replace(8, 4, "\xFF\xFF\xFF\xFF", 4) << false;
        // The stride of 0 agrees with the width, so the stride check alone would let this through.
        QTest::newRow("zero width") << pixelBytes(24, 0, 0, 2, 0) << false;
        QTest::newRow("wider than allowed") << pixelBytes(24, 0, 16385, 1, 65540) << false;
        // A slot size larger than the segment: the second slot would lie outside.
        QTest::newRow("slots beyond the segment")
            << pixelBytes(24, 0, 3, 2, 12).replace(12, 4, "\x00\x01\x00\x00", 4) << false;
        // 100 bytes end inside the header of slot 1, which spans 88 to 136.
        QTest::newRow("segment cut short") << pixelBytes(24, 1, 3, 2, 12).left(100) << false;
    }
    void slotBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        const std::optional<FrameShare::SlotView> view =
            FrameShare::readNewestSlot(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size());
        QCOMPARE(bool(view), accepted);
        if (view) {
            // Fixed values will do, since just one row is accepted: the 3x2 picture in slot 1. Its
            // pixels follow the segment header, slot 0 and the slot's own header, at 16 + 72 + 48
            // = 136.
            QCOMPARE(view->format.width, 3);
            QCOMPARE(view->format.height, 2);
            QCOMPARE(view->format.fourcc, FrameShare::FourccBGRA);
            QCOMPARE(view->format.frameRateN, 60000);
            QCOMPARE(view->pixelOffset, qsizetype(16 + (48 + 24) + 48));
            QCOMPARE(view->pixelBytes, qsizetype(24));
        }
    }

    void namesAndReceivers()
    {
        FrameShare::Sender sender;
        QVERIFY(sender.open(FrameShare::Kind::Ndi, "one"));
        QVERIFY(listed(FrameShare::Kind::Ndi, "one"));
        QVERIFY(!listed(FrameShare::Kind::Texture, "one"));
        FrameShare::Sender twin;
        // A name is taken once per kind. The refused sender object can still be opened under
        // another list.
        QVERIFY(!twin.open(FrameShare::Kind::Ndi, "one"));
        QVERIFY(twin.open(FrameShare::Kind::Texture, "one")); // another list
        QVERIFY(!twin.open(FrameShare::Kind::Texture, ""));

        QCOMPARE(sender.connectionCount(), 0);
        {
            FrameShare::Receiver a, b;
            QVERIFY(a.connect(FrameShare::Kind::Ndi, sender.address()));
            QVERIFY(b.connect(FrameShare::Kind::Ndi, sender.address()));
            // The kind is part of the address, so a texture receiver cannot take an Ndi address.
            // After the refusal b connects again and must be counted once, not twice.
            QVERIFY(!b.connect(FrameShare::Kind::Texture, sender.address()));
            QVERIFY(b.connect(FrameShare::Kind::Ndi, sender.address()));
            QCOMPARE(sender.connectionCount(), 2);
            QVERIFY(sender.setMetadata("<meta/>"));
            QCOMPARE(a.metadata(), QByteArray("<meta/>"));
            QVERIFY(!sender.setMetadata(QByteArray(4097, 'm')));
        }
        // Both receivers went out of scope, and their destructors gave up the connections.
        QCOMPARE(sender.connectionCount(), 0);

        // A name longer than the field is registered cut, not refused.
        FrameShare::Sender longName;
        QVERIFY(longName.open(FrameShare::Kind::Ndi, QByteArray(300, 'L')));
        // The name field has 256 bytes and keeps one for the NUL, which leaves 255 of the 300
        // letters.
        QCOMPARE(longName.name(), QByteArray(255, 'L'));
        QVERIFY(listed(FrameShare::Kind::Ndi, QByteArray(255, 'L')));

        sender.close();
        QVERIFY(!listed(FrameShare::Kind::Ndi, "one"));
    }

    void framesExactAndGrowing()
    {
        FrameShare::Sender sender;
        QVERIFY(sender.open(FrameShare::Kind::Ndi, "frames"));
        FrameShare::Receiver receiver;
        QVERIFY(receiver.connect(FrameShare::Kind::Ndi, sender.address()));
        // Connected, but nothing sent yet. No frame reaches the callback here, so a null one is
        // enough.
        QCOMPARE(receiver.readFrame(false, nullptr), FrameShare::Receiver::NoFrame);

        const QByteArray small = pattern(3, 5, 1);
        QVERIFY(send(sender, 3, 5, small));
        FrameShare::FrameFormat format;
        QCOMPARE(receive(receiver, true, &format), small);
        QCOMPARE(format.width, 3);
        QCOMPARE(format.height, 5);
        QCOMPARE(format.frameRateD, 1001);
        QVERIFY(receive(receiver, true).isEmpty()); // nothing new
        // Reading without onlyNew hands out the newest frame again, even one already seen.
        QCOMPARE(receive(receiver, false), small);

        // A larger frame moves to a new segment; the receiver follows it.
        const QByteArray large = pattern(1366, 768, 2);
        // 1366 * 768 * 4 is 4196352 bytes, after a first frame of only 60.
        QVERIFY(send(sender, 1366, 768, large));
        QCOMPARE(receive(receiver, true), large);
        const QByteArray again = pattern(7, 3, 3);
        QVERIFY(send(sender, 7, 3, again));
        QCOMPARE(receive(receiver, true), again);

        QVERIFY(!send(sender, 0, 3, QByteArray()));
        QVERIFY(!send(sender, 16385, 1, QByteArray()));

        sender.close();
        // The receiver learns of the close by itself and reports Gone from then on, although it
        // has seen frames before.
        QVERIFY(receiver.senderGone());
        QCOMPARE(receiver.readFrame(false, nullptr), FrameShare::Receiver::Gone);
    }

    // A sender whose process ended without closing is dropped from the list
    // and its segments are removed by the next look.
    void deadSenderReclaimed()
    {
        QProcess child;
        // Runs this same executable in its hold mode; main() prints the address once the first
        // frame is written, so the segments exist when the line arrives.
        child.start(QCoreApplication::applicationFilePath(), {"hold", "orphan"});
        QVERIFY(ProgressWait::waitForStart(child));
        QVERIFY(ProgressWait::waitForLine(child));
        const QByteArray address = child.readLine().trimmed();
        QVERIFY(address.startsWith(ourPrefix('n')));
        QVERIFY(listed(FrameShare::Kind::Ndi, "orphan"));
        FrameShare::Receiver receiver;
        QVERIFY(receiver.connect(FrameShare::Kind::Ndi, address));
        QVERIFY(QFile::exists("/dev/shm" + address));

        // A kill runs no destructors, so the entry and the segments stay behind as after a crash.
        child.kill();
        QVERIFY(ProgressWait::waitForEnd(child));
        QTRY_VERIFY_WITH_TIMEOUT(receiver.senderGone(), 5000);
        // This look does the cleaning, so it must come before the checks that the files are gone.
        QVERIFY(!listed(FrameShare::Kind::Ndi, "orphan"));
        QVERIFY(!QFile::exists("/dev/shm" + address));
        QVERIFY(!QFile::exists("/dev/shm" + address + "-g1"));
        // The name is free again.
        FrameShare::Sender next;
        QVERIFY(next.open(FrameShare::Kind::Ndi, "orphan"));
    }

    // The NDI layer: connection metadata first, then frames; a receiver
    // follows its sender by name when it restarts.
    void ndiReceiverFollowsRestart()
    {
        auto sender = NdiLink::Sender::create({"restarting", {}, true, false});
        QVERIFY(sender);
        QVERIFY(!NdiLink::Sender::create({"restarting", {}, true, false}));
        QByteArray meta = "<product/>";
        // The array is not const because the frame takes a plain char pointer.
        QVERIFY(sender->addConnectionMetadata({meta.size(), 0, meta.data()}));

        NdiLink::Finder *finder = nullptr;
        auto ownedFinder = NdiLink::Finder::create(true, {}, {});
        finder = ownedFinder.get();
        // No waiting time is given: the sender is registered already and must be found at once.
        QVERIFY(finder->waitForSources(0));
        NdiLink::Source found;
        for (const NdiLink::Source &s : finder->currentSources())
            if (s.name == "restarting")
                found = s;
        QVERIFY(!found.urlAddress.isEmpty());

        auto receiver = NdiLink::Receiver::create({found, NdiLink::ColorFormat::BgrxBgra,
                                                   NdiLink::Bandwidth::Highest, true, {}});
        QVERIFY(receiver);
        QCOMPARE(sender->connectionCount(0), 1);

        const auto sendPattern = [&](NdiLink::Sender &s, int seed) {
            QByteArray pixels = pattern(5, 3, seed);
            NdiLink::VideoFrame frame;
            frame.width = 5;
            frame.height = 3;
            frame.fourcc = FrameShare::FourccBGRA;
            frame.data = reinterpret_cast<uchar *>(pixels.data());
            frame.lineStride = 20;
            s.sendVideoAsync(&frame);
            // The frame points into the local pixels, so the send has to be finished before this
            // function ends.
            s.sendVideoAsync(nullptr); // waits until it is in shared memory
            return pixels;
        };
        // Tries up to 50 times 100 ms, about 5 seconds. Payloads are copied before they are freed,
        // and an unwanted kind is overwritten by the next one, so on success the bytes belong to
        // the wanted frame.
        const auto captureUntil = [&](NdiLink::FrameType wanted, QByteArray *bytes) {
            for (int i = 0; i < 50; ++i) {
                NdiLink::VideoFrame video;
                NdiLink::MetadataFrame metadata;
                const NdiLink::FrameType type = receiver->capture(&video, &metadata, 100);
                if (type == NdiLink::FrameType::Video) {
                    *bytes = QByteArray(reinterpret_cast<const char *>(video.data), video.lineStride * video.height);
                    receiver->freeVideo(&video);
                } else if (type == NdiLink::FrameType::Metadata) {
                    *bytes = QByteArray(metadata.data, metadata.length);
                    receiver->freeMetadata(&metadata);
                }
                if (type == wanted)
                    return true;
            }
            return false;
        };

        QByteArray got;
        QVERIFY(captureUntil(NdiLink::FrameType::Metadata, &got));
        QCOMPARE(got, meta);
        const QByteArray first = sendPattern(*sender, 1);
        QVERIFY(captureUntil(NdiLink::FrameType::Video, &got));
        QCOMPARE(got, first);

        // Must go first: the assignment below creates the new sender before it drops the old one,
        // and a name still in use is refused.
        sender.reset();
        sender = NdiLink::Sender::create({"restarting", {}, true, false});
        QVERIFY(sender);
        QByteArray meta2 = "<again/>";
        QVERIFY(sender->addConnectionMetadata({meta2.size(), 0, meta2.data()}));
        QVERIFY(captureUntil(NdiLink::FrameType::Metadata, &got));
        QCOMPARE(got, meta2);
        // Another seed than before, so a leftover picture of the first sender would not pass.
        const QByteArray second = sendPattern(*sender, 2);
        QVERIFY(captureUntil(NdiLink::FrameType::Video, &got));
        QCOMPARE(got, second);
        QCOMPARE(sender->connectionCount(0), 1);
    }
};

// Runs the tests, or with "hold <name>" acts as the sender process that the parent kills.
int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "hold") {
        FrameShare::Sender sender;
        if (!sender.open(FrameShare::Kind::Ndi, args[2].toUtf8()))
            return 1;
        // 2 x 2 pixels of 4 bytes are the 16 bytes set here.
        sender.writeFrame(formatOf(2, 2), [](uchar *dest) { std::memset(dest, 7, 16); });
        fprintf(stdout, "%s\n", sender.address().constData());
        // Output to a pipe is buffered in blocks; without the flush the parent would wait in vain
        // for the address.
        fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    TstFrameShare tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_frameshare.moc"
