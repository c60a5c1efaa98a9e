/*
 * Checks the bytes a slice record is made of, that reading them gives an equal slice, and how
 * older layouts and damaged records are taken. Records come from two places: storeOf() lets a live
 * Area write itself, while Bytes puts together by hand the layouts that belong to lower version
 * numbers. Either way the bytes go through a QDataStream into an Area constructor or restore(),
 * together with a version number that decides how they are read. Writers and readers must both set
 * Qt_5_9, since strings, variants and polygons are encoded by the stream. The context and factory
 * are rebuilt around each test.
 */
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/ElementHost.h"
#include "model/ImageMask.h"
#include "model/ProcessorPrototypes.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "model/VectorMask.h"
#include "sources/SourcesFactory.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

// The smallest source an Area can show: it never plays, and its caption is its path, so tests tell
// two stubs apart by path alone.
class StubSource : public AreaSource
{
public:
    StubSource(SourceHost *host, const QString &path) : AreaSource(host, path, QString()) {}
    int sourceType() const override { return 4; }
    QString caption() const override { return path(); }
    QString typeName() const override { return QStringLiteral("Stub"); }
    bool isPlaying() const override { return false; }
};

// Big-endian stream pieces and little-endian header fields, written by hand.
class Bytes
{
public:
    // QDataStream is big-endian by default, so counts and lengths outside the fixed headers go
    // through here: 44 becomes 00 00 00 2C.
    Bytes &be32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        data.append(b, 4);
        return *this;
    }
    Bytes &byte(quint8 v)
    {
        data.append(char(v));
        return *this;
    }
    // The double is copied into an integer first so that its bit pattern, not its numeric value,
    // gets byte-swapped. Eight bytes match the stream's default double precision.
    Bytes &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToBigEndian(bits, b);
        data.append(b, 8);
        return *this;
    }
    // Follows QString streaming: the length counts bytes, not characters, and the text is
    // big-endian UTF-16. "Old slice" has 9 characters, so the length is 18. A null string is
    // written here with length 0 and therefore reads back as empty, not null.
    Bytes &str(const QString &s)
    {
        be32(quint32(s.size() * 2));
        for (QChar c : s)
            data.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
        return *this;
    }
    // Follows QVariant streaming: the type id, a null flag, then the value. The ids 6, 1, 2 and 10
    // are QMetaType's Double, Bool, Int and QString. A double therefore takes 4 + 1 + 8 = 13
    // bytes, which the truncation tests build on.
    Bytes &varDouble(double v) { return be32(6).byte(0).f64(v); }
    Bytes &varBool(bool v) { return be32(1).byte(0).byte(v ? 1 : 0); }
    Bytes &varInt(qint32 v) { return be32(2).byte(0).be32(quint32(v)); }
    Bytes &varString(const QString &s) { return be32(10).byte(0).str(s); }
    // Same form as a streamed QPolygonF: the point count, then x and y as doubles, so four points
    // take 4 + 4 * 16 = 68 bytes.
    Bytes &polygon(const QVector<QPointF> &points)
    {
        be32(quint32(points.size()));
        for (const QPointF &p : points)
            f64(p.x()).f64(p.y());
        return *this;
    }
    // A fixed header: its byte count, then the little-endian bytes.
    Bytes &header(const QByteArray &raw) { return be32(quint32(raw.size())).append(raw); }
    // Adds no length, unlike header(), which lets a test announce more bytes than it delivers.
    Bytes &append(const QByteArray &raw)
    {
        data.append(raw);
        return *this;
    }
    // An empty processor chain.
    Bytes &emptyChain() { return header(le({8, 0})); }

    // The first field of a fixed header repeats the header's own size, so a 44-byte header shows
    // 44 twice: big-endian in front of it and little-endian as its first field.
    static QByteArray le(std::initializer_list<qint32> fields)
    {
        QByteArray out;
        for (qint32 f : fields) {
            char b[4];
            qToLittleEndian(f, b);
            out.append(b, 4);
        }
        return out;
    }
    static QByteArray leDoubles(std::initializer_list<double> values)
    {
        QByteArray out;
        for (double v : values) {
            char b[8];
            qToLittleEndian(v, b);
            out.append(b, 8);
        }
        return out;
    }

    // Grows in call order, so the order of the chained calls is the record layout.
    QByteArray data;
};

const QVector<QPointF> unitQuad{{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// The 24-byte primitive header of versions 0x20003 to 0x201FF.
QByteArray olderPrimitiveHeader(qint32 id, quint32 state, qint32 corners)
{
    // The size field has to match what is appended: 8 bytes here, 4 single bytes and three more
    // integers make 24.
    QByteArray h = Bytes::le({24, id});
    h.append(char(0)).append(char(0)).append(char(1)).append(char(0)); // unused, object type 1
    h.append(Bytes::le({qint32(state), corners, 70}));
    return h;
}

// Thirteen values: opacity .5, gamma 1.5, red .5, green/blue 1, saturation 2,
// contrast/bright .5, white 1, black 0, blend gamma 2.5, curvature 1.5, centre .25.
void thirteenValues(Bytes &b)
{
    // The values have no names in the record and are recognised by position alone, so this order
    // must not change. At 13 bytes each they take 169 bytes.
    for (double v : {0.5, 1.5, 0.5, 1.0, 1.0, 2.0, 0.5, 0.5, 1.0, 0.0, 2.5, 1.5, 0.25})
        b.varDouble(v);
}

// Writes the twelve variants of one stored image mask. Only the file and the horizontal move vary,
// and the move is what lets a test tell two masks apart. The tests read 30.0 back as the rotation,
// the first bool as invert, 2 as the channel and the last 0.1 as the threshold.
void oldImageMask(Bytes &b, const QString &file, double moveX)
{
    b.varString(file).varDouble(moveX).varDouble(0.2).varDouble(0.5).varDouble(0.6).varDouble(30.0);
    b.varBool(true).varBool(false).varInt(2).varDouble(0.5).varDouble(0.3).varDouble(0.1);
}

QByteArray storeOf(Area &area)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_9);
    area.store(s);
    return bytes;
}

// Does no bounds check: offset + 4 must not exceed the size. The offset counts from the header's
// own size field, not from the length in front of it.
qint32 leAt(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

} // namespace

class TestAreaRecord : public QObject
{
    Q_OBJECT
private slots:
    // Runs once for the whole class, before the first init(), so the prototypes are registered a
    // single time although the context is rebuilt for each test.
    void initTestCase() { registerProcessorPrototypes(); }
    void init();
    void cleanup();
    void currentRecordBytes();
    void roundTripFindsTheSource();
    void hiddenSliceAnnounced();
    void middleLayoutWithoutImageMasks();
    void middleLayoutWithImageMasks();
    void oldestLayout();
    void damagedRecordsRefused_data();
    void damagedRecordsRefused();
    void brokenRestoreKeepsTheSlice();

private:
    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
};

// Qt Test calls this before each test function and each data row, so sources registered by one
// test cannot be found by the next.
void TestAreaRecord::init()
{
    m_context = new WorkContext;
    m_factory = new SourcesFactory;
    SourceHost::install(m_context, m_factory);
}

// Runs after the test function has returned, when its local areas are already destroyed. The
// factory goes before the context, the reverse of their creation.
void TestAreaRecord::cleanup()
{
    delete m_factory;
    delete m_context;
}

// Pins the written format by offset, so a moved or resized header field fails here even if reading
// and writing still agree with each other.
void TestAreaRecord::currentRecordBytes()
{
    auto *movie = new StubSource(m_factory, QStringLiteral("/m/a.mp4"));
    m_factory->registerSource(movie);
    Area area(m_context, 4);
    area.setSource(movie);
    area.setSliceNumber(3);
    area.setTargetSize(QSize(1920, 1080));
    area.setHideInRender(true);
    area.addMask(new VectorMask(&area, VectorMask::OutputSide));
    area.opacityParameter()->setDoubleValue(0.25);

    QByteArray primitive;
    {
        QDataStream s(&primitive, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_9);
        // The qualified call skips virtual dispatch and writes only the base part. Its length then
        // tells where the slice's own part starts in the full record.
        area.MapPrimitive::store(s);
    }
    const QByteArray bytes = storeOf(area);
    QVERIFY(bytes.startsWith(primitive));
    const QByteArray tail = bytes.mid(primitive.size());
    // 0x2c is 44, the header's byte count in stream order; the header itself starts four bytes
    // further on.
    QCOMPARE(tail.left(4), QByteArray::fromHex("0000002c"));
    const QByteArray header = tail.mid(4, 44);
    QCOMPARE(leAt(header, 0), 44);
    QCOMPARE(leAt(header, 4), 3);
    QCOMPARE(leAt(header, 8), 1);
    QCOMPARE(leAt(header, 12), 4);
    // Offsets 16 and 20 count the masks of the output and the input side: one output mask was
    // added, and no input mask.
    QCOMPARE(leAt(header, 16), 1);
    QCOMPARE(leAt(header, 20), 0);
    QCOMPARE(leAt(header, 28), 0);
    // The record holds a hash of the source's key at this place, so a changed key or hash function
    // would no longer match stored records.
    QCOMPARE(quint32(leAt(header, 32)), AreaSource::utf8Hash31(movie->key()));
    QCOMPARE(leAt(header, 36), 1920);
    QCOMPARE(leAt(header, 40), 1080);

    // The thirteen values close the record: opacity first, centre offset last.
    Bytes values;
    // Only opacity was changed. It is stored as the parameter's 0.25 even though the slice is
    // hidden, so hiding does not overwrite the operator's value.
    for (double v : {0.25, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 1.0, 0.0, 2.0, 2.0, 0.5})
        values.varDouble(v);
    QVERIFY(tail.endsWith(values.data));
}

void TestAreaRecord::roundTripFindsTheSource()
{
    auto *movie = new StubSource(m_factory, QStringLiteral("/m/b.mp4"));
    m_factory->registerSource(movie);
    Area area(m_context, 3);
    area.setSource(movie);
    auto *mask = new VectorMask(&area, VectorMask::InputSide);
    mask->invert.setBoolValue(true);
    area.addMask(mask);
    area.saturationParameter()->setDoubleValue(5.0);
    area.blendCenterOffsetParameter()->setDoubleValue(0.75);
    area.setQualityLevel(2);
    area.setQuality(true);
    const QByteArray bytes = storeOf(area);

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    // Read before and after loading: a slice made from a record must not use up a number meant for
    // new slices.
    const int counter = Area::nextSliceNumber();
    Area copy(m_context, in, 0x20300);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(Area::nextSliceNumber(), counter);
    QCOMPARE(copy.name(), area.name());
    QCOMPARE(copy.source(), movie);
    // One reference is held by the original and one by the copy, so loading has to take a
    // reference of its own.
    QCOMPARE(movie->refCount(), 2);
    QCOMPARE(copy.cornerCount(), 3);
    QCOMPARE(copy.quality(), 2);
    QCOMPARE(copy.meshQualityParameter()->toInt(), 2);
    QCOMPARE(copy.inputMasks().size(), 1);
    QVERIFY(copy.inputMasks().first()->invert.toBool());
    // A loaded mask must belong to the slice that read it, not to the one that was stored.
    QCOMPARE(copy.inputMasks().first()->owner(), &copy);
    QCOMPARE(copy.renderBlockCopy().saturation, 5.0f);
    QCOMPARE(copy.blendCurvesCopy().corr, 0.75f);
    QVERIFY(copy.perspective());
    // Storing the copy again and comparing all bytes also covers stored fields that have no check
    // of their own above.
    QCOMPARE(storeOf(copy), bytes);

    // Restored in place over a four-corner slice, the three corners hide "Rectangle input".
    Area four(m_context, 4);
    QDataStream inPlace(bytes);
    inPlace.setVersion(QDataStream::Qt_5_9);
    QVERIFY(four.restore(inPlace, 0x20300, false));
    QCOMPARE(four.cornerCount(), 3);
    QVERIFY(!four.rectangleInputParameter()->isVisible());

    // Without the source registered, the slice falls back to the default source.
    m_factory->removeSource(movie);
    QDataStream again(bytes);
    again.setVersion(QDataStream::Qt_5_9);
    Area orphan(m_context, again, 0x20300);
    QVERIFY(orphan.showsDefaultSource());
    m_factory->registerSource(movie);
}

void TestAreaRecord::hiddenSliceAnnounced()
{
    Area area(m_context, 4);
    area.setHideInRender(true);
    const QByteArray bytes = storeOf(area);
    Area target(m_context, 4);
    // The spy has to exist before restore(), because the signal is sent while the record is being
    // taken over.
    QSignalSpy hidden(&target, &Element::hideInRenderChange);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    const int id = target.id();
    QVERIFY(target.restore(in, 0x20300, false));
    QCOMPARE(hidden.count(), 1);
    QVERIFY(target.hideInRender());
    // A hidden slice reaches the renderer with opacity 0, whatever its opacity parameter says.
    QCOMPARE(target.renderBlockCopy().opacity, 0.0f);
    // Restoring in place takes over the stored content, but the target remains the same element
    // under its own id.
    QCOMPARE(target.id(), id);
}

void TestAreaRecord::middleLayoutWithoutImageMasks()
{
    Bytes b;
    b.header(olderPrimitiveHeader(42, 0x301, 4)).str(QStringLiteral("Old slice"));
    // Input and output corners differ on purpose, so reading the two polygons in the wrong order
    // would show in the check on output corner 0.
    b.polygon(unitQuad).polygon({{0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1}}).emptyChain();
    b.be32(quint32(-1)).be32(0).be32(0); // parent, members, image masks
    // Counts at 24 and 28 are not image masks in this version.
    b.header(Bytes::le({44, 5, 2, 4, 0, 0, 3, 1, 0, 800, 600}));
    thirteenValues(b);

    QDataStream in(b.data);
    in.setVersion(QDataStream::Qt_5_9);
    Area area(m_context, in, 0x20100);
    QCOMPARE(in.status(), QDataStream::Ok);
    // A clean status alone would not reveal bytes left over; reaching the end shows that this
    // layout was read to its full length.
    QVERIFY(in.atEnd());
    QCOMPARE(area.id(), 42);
    QCOMPARE(area.name(), QStringLiteral("Old slice"));
    QVERIFY(area.isLocked());
    QVERIFY(area.editableOnInput() && area.editableOnOutput());
    QCOMPARE(area.quality(), 2);
    QVERIFY(area.hideInRender());
    QCOMPARE(area.targetSize(), QSize(800, 600));
    // The header carries 5 where the current record keeps the slice number, yet the loaded slice
    // is expected to report -1.
    QCOMPARE(area.sliceNumber(), -1);
    QCOMPARE(area.outputPolygon().at(0), QPointF(0.1, 0.9));
    QVERIFY(area.imageMasks().isEmpty());
    QCOMPARE(area.opacityParameter()->toDouble(), 0.5);
    const AreaRenderBlock block = area.renderBlockCopy();
    QCOMPARE(block.gamma, 1.5f);
    // The stored red of 0.5 shows up in the render block as 2.0, while gamma and saturation pass
    // through unchanged.
    QCOMPARE(block.gammaR, 2.0f);
    QCOMPARE(block.saturation, 2.0f);
    // Zero because the slice is hidden; the parameter checked above still has its 0.5.
    QCOMPARE(block.opacity, 0.0f);
    const EdgeBlendCurves curves = area.blendCurvesCopy();
    QCOMPARE(curves.gamma, 2.5f);
    QCOMPARE(curves.curvature, 1.5f);
    QCOMPARE(curves.corr, 0.25f);
    // No perspective corrector in the stored chain: none is added.
    QVERIFY(!area.perspective());
    QStringList names;
    for (Parameter *p : *area.parameters())
        names << p->name();
    QCOMPARE(names.mid(0, 2), QStringList({QStringLiteral("Rectangle input"), QStringLiteral("Mesh quality")}));
}

void TestAreaRecord::middleLayoutWithImageMasks()
{
    Bytes b;
    b.header(olderPrimitiveHeader(9, 0x1, 4)).str(QStringLiteral("Masked"));
    b.polygon(unitQuad).polygon(unitQuad).emptyChain();
    // Offsets 24 and 28 are both 1, so two image masks follow the header, ahead of the thirteen
    // values.
    b.header(Bytes::le({44, -1, 1, 0, 0, 0, 1, 1, 0, 0, 0}));
    oldImageMask(b, QString(), 0.1);
    oldImageMask(b, QString(), 0.4);
    thirteenValues(b);

    QDataStream in(b.data);
    in.setVersion(QDataStream::Qt_5_9);
    Area area(m_context, in, 0x200FF);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(area.imageMasks().size(), 2);
    // Editable flags are not in this version's state bits: both on.
    QVERIFY(area.editableOnInput() && area.editableOnOutput());
    // The stored order decides the side: the output mask (move 0.1) comes first, then the input
    // mask (move 0.4).
    MaskBase *output = area.imageMasks().at(0);
    MaskBase *input = area.imageMasks().at(1);
    QVERIFY(!output->isInputSide());
    QVERIFY(input->isInputSide());
    QCOMPARE(output->owner(), &area);
    QCOMPARE(output->moveXParameter()->toDouble(), 0.1);
    QCOMPARE(input->moveXParameter()->toDouble(), 0.4);
    QCOMPARE(output->rotateParameter()->toDouble(), 30.0);
    QVERIFY(output->invertParameter()->toBool());
    QCOMPARE(static_cast<ImageMask *>(output)->channelParameter()->toInt(), 2);
    QCOMPARE(output->thresholdParameter()->toDouble(), 0.1);
    QCOMPARE(input->shaderData()->side, 1);
    QCOMPARE(area.opacityParameter()->toDouble(), 0.5);
}

// This layout has one 168-byte header for state and corners: 16 bytes of integers, two sets of
// eight doubles (128 bytes) and 24 bytes of zeros. It brings no name, and the target size follows
// as two big-endian integers. Only ten values close it, so the blend settings must come from their
// defaults.
void TestAreaRecord::oldestLayout()
{
    Bytes b;
    QByteArray header = Bytes::le({168, 0, 0, 0x19});
    // Room for four x, y pairs, but this slice is a triangle. The 9, 9 in the last pair would show
    // up in the polygon if the unused corner were read.
    header += Bytes::leDoubles({0, 1, 1, 1, 0.5, 0, 9, 9});
    header += Bytes::leDoubles({0.2, 0.8, 0.8, 0.8, 0.5, 0.2, 9, 9});
    header += Bytes::le({0, 0, 0, 0, 0, 0});
    b.header(header).be32(640).be32(480).emptyChain();
    for (double v : {0.5, 1.5, 0.5, 1.0, 1.0, 2.0, 0.5, 0.5, 1.0, 0.0})
        b.varDouble(v);

    // With no stored name the slice is named from the counter, so the counter is reset to make
    // "Slice 1" predictable.
    Area::resetSliceCounter();
    QDataStream in(b.data);
    in.setVersion(QDataStream::Qt_5_9);
    Area area(m_context, in, 0x20002);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(area.name(), QStringLiteral("Slice 1"));
    QCOMPARE(area.cornerCount(), 3);
    QCOMPARE(area.outputPolygon(), QPolygonF({{0.2, 0.8}, {0.8, 0.8}, {0.5, 0.2}}));
    QCOMPARE(area.quality(), 0);
    QVERIFY(area.isLocked());
    QVERIFY(area.rectangleInput());
    QVERIFY(area.rectangleInputParameter()->toBool());
    QVERIFY(!area.rectangleInputParameter()->isVisible());
    QCOMPARE(area.targetSize(), QSize(640, 480));
    QCOMPARE(area.opacityParameter()->toDouble(), 0.5);
    // Not in the record: 2.0 is the default, as is the curvature below.
    QCOMPARE(area.blendGammaParameter()->toDouble(), 2.0);
    QCOMPARE(area.blendCurvesCopy().curvature, 2.0f);
    QVERIFY(area.showsDefaultSource());
    // Three corners with an x and a y parameter each.
    QCOMPARE(area.inputCornerParameters().size(), 6);
}

// Each row is only the part after the primitive data. The intact row comes first and shows that
// the others fail because of their damage and not because of the way they are built.
void TestAreaRecord::damagedRecordsRefused_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("readable");
    const QByteArray good = Bytes().header(Bytes::le({44, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0})).data;
    Bytes values;
    thirteenValues(values);
    QTest::newRow("complete") << good + values.data << true;
    // 20 bytes hold the first value (13 bytes) and 7 bytes of the second, so reading stops inside
    // a variant.
    QTest::newRow("values cut") << good + values.data.left(20) << false;
    // Offset 16 claims 0x7FFFFFFF masks. The count has to be refused as such, not trusted for a
    // loop or an allocation.
    QTest::newRow("huge mask count")
        << Bytes().header(Bytes::le({44, -1, 1, 0, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0})).data + values.data << false;
    QTest::newRow("negative mask count")
        << Bytes().header(Bytes::le({44, -1, 1, 0, 0, -1, 0, 0, 0, 0, 0})).data + values.data << false;
    // Announces 44 bytes but delivers 10.
    QTest::newRow("header cut") << Bytes().be32(44).append(QByteArray(10, 0)).data << false;
}

// A constructor cannot return failure, so the stream status is how a caller learns that the record
// was refused. The primitive part comes from a live slice and is always intact, which leaves the
// tail as the only cause of an error.
void TestAreaRecord::damagedRecordsRefused()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, readable);
    Area source(m_context, 4);
    QByteArray primitive;
    {
        QDataStream s(&primitive, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_9);
        source.MapPrimitive::store(s);
    }
    QDataStream in(primitive + tail);
    in.setVersion(QDataStream::Qt_5_9);
    Area area(m_context, in, 0x20300);
    QCOMPARE(in.status() == QDataStream::Ok, readable);
}

// A failed restore() must leave the slice as it was, so nothing may be applied until the whole
// record has been read.
void TestAreaRecord::brokenRestoreKeepsTheSlice()
{
    Area stored(m_context, 4);
    stored.addMask(new VectorMask(&stored, VectorMask::OutputSide));
    stored.opacityParameter()->setDoubleValue(0.2);
    const QByteArray bytes = storeOf(stored);

    Area area(m_context, 4);
    // On the other side than the stored mask, so the counts below tell whether the slice kept its
    // own mask or took the stored one.
    area.addMask(new VectorMask(&area, VectorMask::InputSide));
    // The last 30 bytes are two values and 4 bytes of a third. The mask and the opacity of 0.2 lie
    // before the cut and are readable, yet neither may reach the slice.
    QDataStream in(bytes.left(bytes.size() - 30));
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(!area.restore(in, 0x20300, false));
    QVERIFY(in.status() != QDataStream::Ok);
    QCOMPARE(area.inputMasks().size(), 1);
    QCOMPARE(area.outputMasks().size(), 0);
    QCOMPARE(area.opacityParameter()->toDouble(), 1.0);
}

KORBO_TEST_GUI_MAIN(TestAreaRecord)
#include "tst_arearecord.moc"
