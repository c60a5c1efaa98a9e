/*
 * Checks how a capture device record derives its playback address and its key, how it is built
 * from an enumerated video device, and how it is written to and read back from a QDataStream.
 * Small helpers build the expected bytes by hand, so the stored layout is tested against literal
 * fields and not only against the code's own reader. A record is a marker, a body length and a
 * body, and each mode inside it is framed the same way. Reading separates three outcomes: a wrong
 * marker gives an empty record and succeeds, a field cut short fails, and a mode index or mode
 * count that does not fit the listed modes is tolerated. Several cases put a known number after
 * the record to prove that the parent stream resumes exactly at the block's end.
 */
#include "model/StoreBlock.h"
#include "platform/VideoCaptureDevices.h"
#include "sources/CapDeviceInfo.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

namespace {

// Gives the eight bytes a QDataStream writes for a double in its default big-endian order. The
// bits are copied with memcpy because reading a double through an integer pointer is undefined in
// C++. For example, 25.0 becomes 40 39 followed by six zero bytes.
QByteArray be64double(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    QByteArray b(8, 0);
    qToBigEndian(bits, b.data());
    return b;
}

// Sets just the four fields that decide address and key; the others keep the type's defaults. The
// byte comparisons depend on those defaults, such as a rate of 25 and a caching of 1000, so
// changing a default changes the expected bytes too.
CapDeviceInfo record(int kind, const QString &name, const QString &path, int formatIndex = 0)
{
    CapDeviceInfo info;
    info.kind = kind;
    info.name = name;
    info.path = path;
    info.formatIndex = formatIndex;
    return info;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the one it is named after. The class holds no fields, so no test depends on what
// another left behind.
class TestCapDevice : public QObject
{
    Q_OBJECT
private slots:
    void addressesPerKind_data();
    void addressesPerKind();
    void deviceModesRaiseTheDefaults();
    void storedBytes();
    void roundTripKeepsFormatsAndCaching();
    void damagedRecords();
    void recordsCutInsideAFieldAreRefused();
    void chosenModeOutsideTheModes();
    void enumerationSkipsWhatIsNoCaptureDevice();
    void displaysModesAndAnEmptyModeList();
};

void TestCapDevice::addressesPerKind_data()
{
    // Columns are fetched by these names in addressesPerKind, so a renamed column must be renamed
    // there too.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("formatIndex");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kindName");
    QTest::newRow("capture device: the path, not the name")
        << 1 << "Cam" << "/dev/video2" << 0 << "avdevice://v4l2:/dev/video2" << "avdevice://v4l2:/dev/video2"
        << "DirectShow";
    // The address counts modes from 1 while the index counts from 0, so index 2 gives @3. The key
    // leaves the mode out, so it stays the same when another mode of the device is chosen.
    QTest::newRow("decklink index 2") << 3 << "Intensity" << "" << 2 << "avdevice://decklink:Intensity@3"
                                      << "avdevice://decklink:Intensity" << "Decklink";
    QTest::newRow("decklink index 0") << 3 << "N" << "" << 0 << "avdevice://decklink:N@1"
                                      << "avdevice://decklink:N" << "Decklink";
    QTest::newRow("desktop whatever the name") << 4 << "Display 1 [1920x1080]" << "HDMI-1" << 0
                                               << "avdevice://x11grab::7" << "avdevice://x11grab:desktop HDMI-1"
                                               << "Screen";
    QTest::newRow("network link") << 5 << "rtsp://cam.local/live" << "" << 0 << "rtsp://cam.local/live"
                                  << "rtsp://cam.local/live" << "Network stream";
    // Kinds 2, 6 and 7 have a display name but no address or key, even with name and path filled
    // in. Kinds 0 and 9 fall back to the same name as each other.
    QTest::newRow("avfoundation") << 2 << "x" << "p" << 0 << "" << "" << "AVFoundation";
    QTest::newRow("screen") << 6 << "x" << "p" << 0 << "" << "" << "Screen";
    QTest::newRow("v4l2 kind") << 7 << "x" << "p" << 0 << "" << "" << "Video4Linux2";
    QTest::newRow("none") << 0 << "x" << "p" << 0 << "" << "" << "Unknow";
    QTest::newRow("out of range") << 9 << "x" << "p" << 0 << "" << "" << "Unknow";
}

void TestCapDevice::addressesPerKind()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(int, formatIndex);
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(QString, kindName);
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":7");
    const CapDeviceInfo info = record(kind, name, path, formatIndex);
    QCOMPARE(info.deviceUrl(), url);
    qputenv("DISPLAY", display);
    QCOMPARE(info.deviceKey(), key);
    QCOMPARE(CapDeviceInfo::kindName(kind), kindName);
}

void TestCapDevice::deviceModesRaiseTheDefaults()
{
    // The modes a device reports, and the size and rate the record must end up with.
    struct Case
    {
        QList<VideoCaptureDevices::Mode> modes;
        int width, height;
        float fps;
    };
    // 640 x 480 at 24 is a floor: the first two rows, with no mode and with a smaller one, stay on
    // it. The last row takes width from one mode and height from the other, giving 1600 x 1200, a
    // size that neither mode has.
    const Case cases[] = {
        {{}, 640, 480, 24.0f},
        {{{320, 240, 15.0}}, 640, 480, 24.0f},
        // Each maximum is taken on its own.
        {{{1920, 1080, 30.0}, {1280, 720, 60.0}}, 1920, 1080, 60.0f},
        {{{800, 1200, 10.0}, {1600, 400, 29.97}}, 1600, 1200, 29.97f},
    };
    for (const Case &c : cases) {
        VideoCaptureDevices::Device device;
        device.name = QStringLiteral("Cam");
        device.node = QStringLiteral("/dev/video0");
        device.modes = c.modes;
        const CapDeviceInfo info = CapDeviceInfo::fromVideoDevice(device);
        QCOMPARE(info.kind, 1);
        QCOMPARE(info.name, QStringLiteral("Cam"));
        QCOMPARE(info.width, c.width);
        QCOMPARE(info.height, c.height);
        QCOMPARE(info.frameRate, c.fps);
        // The modes only raise the maxima; they are not copied into the record's own list.
        QVERIFY(info.formats.isEmpty());
        QCOMPARE(info.networkCaching, 1000.0f);
    }
    // Colons in a device node become underscores in the path, so usb:1:2 is kept as usb_1_2.
    VideoCaptureDevices::Device colons;
    colons.node = QStringLiteral("usb:1:2");
    QCOMPARE(CapDeviceInfo::fromVideoDevice(colons).path, QStringLiteral("usb_1_2"));
}

void TestCapDevice::storedBytes()
{
    CapDeviceInfo info = record(5, QStringLiteral("u"), QString());
    info.width = 2;
    info.height = 3;
    // Minus one must be stored as it is, not replaced by the default of 1000.
    info.networkCaching = -1.0f;
    CapDeviceFormat mode;
    mode.width = 1920;
    mode.height = 1080;
    mode.timeScale = 50000;
    mode.frameDuration = 1000;
    mode.interlaced = true;
    info.formats = {mode};
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        info.store(out);
    }
    // Four 32-bit numbers and two flag bytes, 18 bytes in all: the interlaced flag first, then the
    // lower-field-first flag.
    const QByteArray modeBody = be32(1920) + be32(1080) + be32(50000) + be32(1000) + QByteArray(1, 1)
        + QByteArray(1, 0);
    // The path is a null QString, which QDataStream writes as the length FFFFFFFF with no
    // characters. Rate and caching are floats in memory but take eight bytes each in the stream.
    // The body comes to 82 bytes, 26 of them the framed mode.
    const QByteArray body = qstringBytes(QStringLiteral("u")) + be32(0xFFFFFFFF) + be32(2) + be32(3)
        + QByteArray(1, 0) + be32(5) + be64double(25.0) + be32(0) + be32(0) + QByteArray(1, 0) + be32(0)
        + be64double(-1.0) + be32(1) + be32(0xBDEAFFFF) + be32(quint32(modeBody.size())) + modeBody;
    // Compared as hex so that a mismatch prints readable text.
    QCOMPARE(written.toHex(), (be32(0xBDEAFFFF) + be32(quint32(body.size())) + body).toHex());
}

void TestCapDevice::roundTripKeepsFormatsAndCaching()
{
    // Runs once without modes and once with two, while the chosen index is 1 both times; only the
    // second record lists a mode for it.
    for (int formats : {0, 2}) {
        CapDeviceInfo info = record(3, QStringLiteral("Deck Link"), QStringLiteral("p"), 1);
        info.width = 1920;
        info.height = 1080;
        info.frameRate = 25.0f;
        // A negative offset has to survive, so the field must be read back as signed.
        info.offsetX = -1920;
        info.offsetY = 40;
        info.spareFlag1 = true;
        info.networkCaching = -1.0f;
        // Widths of 1280 and 1281, and flags set on the second mode only, would reveal swapped or
        // repeated modes.
        for (int i = 0; i < formats; ++i)
            info.formats.append({1280 + i, 720, 60000, 1001, i == 1, i == 1});
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            info.store(out);
            out << qint32(77); // what follows the record
        }
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        CapDeviceInfo back;
        QVERIFY(back.restore(in, 131841));
        qint32 after = 0;
        in >> after;
        // Reading 77 here proves that restore consumed exactly the bytes that store wrote, neither
        // stopping short nor running into what follows.
        QCOMPARE(after, 77);
        QCOMPARE(back.name, info.name);
        QCOMPARE(back.path, info.path);
        QCOMPARE(back.kind, 3);
        QCOMPARE(back.frameRate, 25.0f);
        QCOMPARE(back.networkCaching, -1.0f);
        QCOMPARE(back.offsetX, -1920);
        QCOMPARE(back.offsetY, 40);
        QCOMPARE(back.spareFlag1, true);
        // The chosen mode survives where the record lists it; without modes
        // it reads as none chosen.
        QCOMPARE(back.formatIndex, formats > 1 ? 1 : 0);
        QCOMPARE(back.formats.size(), formats);
        for (int i = 0; i < formats; ++i) {
            QCOMPARE(back.formats[i].width, 1280 + i);
            QCOMPARE(back.formats[i].timeScale, 60000);
            QCOMPARE(back.formats[i].frameDuration, 1001);
            QCOMPARE(back.formats[i].interlaced, i == 1);
            QCOMPARE(back.formats[i].lowerFieldFirst, i == 1);
        }
    }
}

void TestCapDevice::damagedRecords()
{
    // A wrong marker reads as an empty record.
    {
        QDataStream in(be32(0x12345678) + be32(0));
        in.setVersion(QDataStream::Qt_5_9);
        // Filled in beforehand, so the checks below show that restore clears old contents and does
        // not merely leave a fresh record alone. The rate becomes 0, not the 25 a new record
        // starts with.
        CapDeviceInfo info = record(5, QStringLiteral("x"), QString());
        QVERIFY(info.restore(in, 131841));
        QCOMPARE(info.kind, 0);
        QVERIFY(info.name.isEmpty());
        QCOMPARE(info.frameRate, 0.0f);
        QVERIFY(info.formats.isEmpty());
    }
    // A format count far beyond the bytes: nothing is made for it.
    {
        // The fields before the count are intact and must still be read, hence the name and the
        // caching of 500. The count is 2147483647 with no mode behind it; reserving room for that
        // many up front would ask for gigabytes.
        const QByteArray body = qstringBytes(QStringLiteral("n")) + qstringBytes(QString()) + QByteArray(4 * 2, 0)
            + QByteArray(1, 0) + be32(5) + be64double(25) + QByteArray(8, 0) + QByteArray(1, 0) + be32(0)
            + be64double(500) + be32(0x7FFFFFFF);
        QDataStream in(be32(0xBDEAFFFF) + be32(quint32(body.size())) + body);
        in.setVersion(QDataStream::Qt_5_9);
        CapDeviceInfo info;
        QVERIFY(info.restore(in, 131841));
        QCOMPARE(info.name, QStringLiteral("n"));
        QCOMPARE(info.networkCaching, 500.0f);
        QVERIFY(info.formats.isEmpty());
    }
    // A string length beyond the block.
    {
        // The length is even, so it is refused for its size and not for being odd. Only 10 bytes
        // follow it in the block.
        const QByteArray body = be32(0x7FFFFFF0) + QByteArray(10, 'a');
        QDataStream in(be32(0xBDEAFFFF) + be32(quint32(body.size())) + body + be32(9));
        in.setVersion(QDataStream::Qt_5_9);
        CapDeviceInfo info;
        QVERIFY(!info.restore(in, 131841));
        QVERIFY(info.name.isEmpty());
        qint32 after = 0;
        in >> after;
        QCOMPARE(after, 9); // the parent stream goes on after the block
    }
    // The bytes end inside the block.
    {
        // The header promises 100 bytes and 10 are there. Unlike the case above, the block itself
        // is incomplete, so there is no following value to check.
        QDataStream in(be32(0xBDEAFFFF) + be32(100) + QByteArray(10, 0));
        in.setVersion(QDataStream::Qt_5_9);
        CapDeviceInfo info;
        QVERIFY(!info.restore(in, 131841));
    }
}

namespace {

// The body of a stored record, written by hand: name, path, the fixed fields
// (kind 3, formatIndex as given) and the modes, each in its own block.
QByteArray recordBody(qint32 formatIndex, int modes)
{
    // With these two strings the name takes 12 bytes, the path 6 and the fixed fields 42, so the
    // mode count sits at offset 60. The cut positions and the patched count in the next test rely
    // on this layout.
    QByteArray body = qstringBytes(QStringLiteral("Deck")) + qstringBytes(QStringLiteral("p")) + be32(1920)
        + be32(1080) + QByteArray(1, 0) + be32(3) + be64double(60) + be32(0) + be32(0) + QByteArray(1, 0)
        + be32(quint32(formatIndex)) + be64double(1000) + be32(quint32(modes));
    for (int i = 0; i < modes; ++i) {
        // 18 bytes of mode plus 8 of marker and length make 26 bytes per mode block.
        const QByteArray mode = be32(1920) + be32(1080) + be32(50000) + be32(1000) + QByteArray(2, 0);
        body += be32(0xBDEAFFFF) + be32(quint32(mode.size())) + mode;
    }
    return body;
}

// Puts marker and length in front of a body. The length covers the body alone, not these eight
// bytes.
QByteArray framed(const QByteArray &body)
{
    return be32(0xBDEAFFFF) + be32(quint32(body.size())) + body;
}

} // namespace

void TestCapDevice::recordsCutInsideAFieldAreRefused()
{
    // A whole block whose record ends early: the record is damaged, and the
    // stream still goes on after the block.
    const QByteArray whole = recordBody(0, 1);
    // A string is a four-byte length and two bytes per character: "Deck" ends at 4 + 8 = 12, and
    // "p" at 12 + 4 + 2 = 18. Other strings in recordBody would move every cut below.
    const int nameEnd = 4 + 8;
    const int pathEnd = nameEnd + 4 + 2;
    const struct
    {
        const char *what;
        QByteArray body;
    } cases[] = {
        {"inside the name's length", whole.left(2)},
        {"inside the name", whole.left(nameEnd - 1)},
        {"inside the path's length", whole.left(nameEnd + 3)},
        {"inside the path", whole.left(pathEnd - 1)},
        {"right after the path", whole.left(pathEnd)},
        {"inside the fixed fields", whole.left(pathEnd + 20)},
        {"inside the mode count", whole.left(pathEnd + 4 + 4 + 1 + 4 + 8 + 4 + 4 + 1 + 4 + 8 + 2)},
        {"an odd name length", be32(3) + whole.mid(4)},
    };
    for (const auto &c : cases) {
        // The length in the frame matches the shortened body, so the block is whole and only the
        // record inside it is damaged. The 9 behind it must still be readable.
        QDataStream in(framed(c.body) + be32(9));
        in.setVersion(QDataStream::Qt_5_9);
        CapDeviceInfo info;
        QVERIFY2(!info.restore(in, 131841), c.what);
        qint32 after = 0;
        in >> after;
        QCOMPARE(after, 9);
    }
    // The whole record, and one whose mode count runs past its modes, read.
    for (const QByteArray &body : {whole, recordBody(0, 1).replace(whole.size() - 26 - 4, 4, be32(5))}) {
        // The second body has its count, at 90 - 26 - 4 = 60, overwritten with 5 although one mode
        // follows. Reading stops at the end of the block, keeps that one mode and still succeeds.
        QDataStream in(framed(body));
        in.setVersion(QDataStream::Qt_5_9);
        CapDeviceInfo info;
        QVERIFY(info.restore(in, 131841));
        QCOMPARE(info.name, QStringLiteral("Deck"));
        QCOMPARE(info.path, QStringLiteral("p"));
        QCOMPARE(info.formats.size(), 1);
    }
}

void TestCapDevice::chosenModeOutsideTheModes()
{
    // A stored mode index the record does not list reads as the first mode;
    // a listed one is kept.
    const struct
    {
        // The index as written in the record, against the index expected after reading. The rows
        // cover both ends of the 32-bit range, -1, and 2 with two modes, the first index past the
        // end.
        qint32 stored;
        int modes;
        qint32 read;
        const char *url;
    } cases[] = {
        {2147483647, 1, 0, "avdevice://decklink:Deck@1"},
        {2147483647, 0, 0, "avdevice://decklink:Deck@1"},
        {-1, 2, 0, "avdevice://decklink:Deck@1"},
        {-2147483647 - 1, 2, 0, "avdevice://decklink:Deck@1"},
        {2, 2, 0, "avdevice://decklink:Deck@1"},
        {1, 2, 1, "avdevice://decklink:Deck@2"},
        {0, 0, 0, "avdevice://decklink:Deck@1"},
    };
    // The address is checked as well as the index, since it is built from the corrected value:
    // index 1 of two modes gives @2, while index 2 falls back to 0 and gives @1.
    for (const auto &c : cases) {
        QDataStream in(framed(recordBody(c.stored, c.modes)));
        in.setVersion(QDataStream::Qt_5_9);
        CapDeviceInfo info;
        QVERIFY(info.restore(in, 131841));
        QCOMPARE(info.formats.size(), c.modes);
        QCOMPARE(info.formatIndex, c.read);
        QCOMPARE(info.deviceUrl(), QString::fromLatin1(c.url));
    }
    // A record made in memory is played with whatever index it holds,
    // counted from 1 without overflowing.
    QCOMPARE(record(3, QStringLiteral("D"), QString(), 2147483647).deviceUrl(),
             QStringLiteral("avdevice://decklink:D@2147483648"));
}

void TestCapDevice::enumerationSkipsWhatIsNoCaptureDevice()
{
    QTemporaryDir dir;
    // Two names look like video nodes and two do not, yet none may be listed, because none of them
    // is a real device.
    for (const char *name : {"video0", "video12", "videox", "null"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Plain files answer no capture query.
    QVERIFY(VideoCaptureDevices::list(dir.path()).isEmpty());
    // A directory that does not exist gives an empty list, just like one without devices.
    QVERIFY(VideoCaptureDevices::list(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

void TestCapDevice::displaysModesAndAnEmptyModeList()
{
    // Two displays: each key names its screen, both play the one desktop
    // (the grabbed area comes from the capture options).
    const CapDeviceInfo left = record(4, QStringLiteral("Display 1 [1920x1080]"), QStringLiteral("HDMI-1"));
    const CapDeviceInfo right = record(4, QStringLiteral("Display 2 [1280x1024]"), QStringLiteral("DP-2"));
    // Keys must differ so that a stored choice can tell the screens apart; the address ignores
    // both name and path for this kind.
    QVERIFY(left.deviceKey() != right.deviceKey());
    QVERIFY(left.deviceKey().endsWith(QStringLiteral(" HDMI-1")));
    QVERIFY(right.deviceKey().endsWith(QStringLiteral(" DP-2")));
    QCOMPARE(left.deviceUrl(), right.deviceUrl());

    // A mode's text: size, scan and rate (the field rate for interlaced modes).
    const struct
    {
        // The rate shown is timeScale divided by frameDuration, to at most six significant digits:
        // 60000 / 1001 gives 59.9401, and 30000 / 1001 gives 29.97 with the trailing zeros
        // dropped.
        CapDeviceFormat mode;
        const char *text;
    } modes[] = {
        {{1920, 1080, 50000, 1000, true, false}, "1920x1080 i50"},
        {{1920, 1080, 30000, 1001, false, false}, "1920x1080 p29.97"},
        {{1280, 720, 60000, 1001, false, false}, "1280x720 p59.9401"},
        {{720, 576, 25, 1, false, false}, "720x576 p25"},
    };
    for (const auto &m : modes)
        QCOMPARE(m.mode.toString(), QString::fromLatin1(m.text));
    // A fresh mode is progressive.
    QVERIFY(!CapDeviceFormat().interlaced);
    QVERIFY(!CapDeviceFormat().lowerFieldFirst);

    // No modes: the count 0 closes the record, no mode block follows.
    const CapDeviceInfo none = record(1, QStringLiteral("Cam"), QStringLiteral("/dev/video0"));
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        none.store(out);
    }
    // Width, height and offsets were not set and are written as 0, while rate and caching show
    // their defaults of 25 and 1000.
    const QByteArray body = qstringBytes(QStringLiteral("Cam")) + qstringBytes(QStringLiteral("/dev/video0"))
        + be32(0) + be32(0) + QByteArray(1, 0) + be32(1) + be64double(25.0) + be32(0) + be32(0) + QByteArray(1, 0)
        + be32(0) + be64double(1000.0) + be32(0);
    QCOMPARE(written.toHex(), (be32(0xBDEAFFFF) + be32(quint32(body.size())) + body).toHex());
}

// The moc output is included after this because the Q_OBJECT class is declared in a source file,
// not a header; without it the class's meta-object code would be missing at link time.
KORBO_TEST_GUILESS_MAIN(TestCapDevice)
#include "tst_capdevice.moc"
