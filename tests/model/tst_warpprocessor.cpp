/*
 * Tests the warp processor and its matrix parameter, from the exact bytes of a record up to a
 * warped mesh restored from a stream. Expected and malformed records are put together by small
 * byte builders, so a mistake made alike in saving and loading cannot cancel itself out.
 * initTestCase registers the processor type and installs a hook that counts the old-data notices.
 * That count and the state behind the notice last for the whole process, so tests that load old
 * grids affect one another.
 */
#include "model/BezierBasis.h"
#include "model/Computer.h"
#include "model/LineWarpOperation.h"
#include "model/MapPrimitive.h"
#include "model/PointWarpOperation.h"
#include "model/ProcessorRegistry.h"
#include "model/ProcessorTypeIds.h"
#include "model/RectWarpOperation.h"
#include "model/WarpMatrixParameter.h"
#include "model/WarpProcessor.h"

#include "tests/support/TestMain.h"

#include <QDataStream>

#include <cstring>
#include <memory>

namespace {

constexpr int stride = 65;
// Passed to load() as the file version for records that start with a marker and a length. A record
// without them is still taken as an old grid under this same version.
constexpr quint32 framedVersion = 0x20300;

class TestSlice : public MapPrimitive
{
public:
    TestSlice()
        : MapPrimitive(nullptr, 4)
    {
        // Only slices are warped; the plain primitive in chainRoundTripWarpsTheSame shows the
        // other case. The mesh is not built here, so that a test can add its processors first.
        m_flags |= SliceFlag;
    }
};

// Byte builders written out by hand, independent of QDataStream.
void be32(QByteArray &out, quint32 v)
{
    // The shifts run 24, 16, 8, 0, so the highest byte comes first: 0xC0FFEE is written as 00 c0
    // ff ee.
    for (int i = 3; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

void beDouble(QByteArray &out, double v)
{
    quint64 bits;
    // Copying the bytes gives the bit pattern of the double without a conversion; 1.0 comes out as
    // 3f f0 followed by six zero bytes.
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 7; i >= 0; --i)
        out.append(char((bits >> (8 * i)) & 0xff));
}

void utf16String(QByteArray &out, const char *latin1)
{
    const int n = int(std::strlen(latin1));
    // The prefix counts bytes, not characters: an 18-letter name is announced as 36. Each
    // character then takes two bytes, the high one being zero, which holds for Latin-1 text only.
    be32(out, quint32(2 * n));
    for (int i = 0; i < n; ++i) {
        out.append('\0');
        out.append(latin1[i]);
    }
}

// bounds, then per handle from, to, smoothness.
void operationRecord(QByteArray &out, const QRectF &bounds, const QVector<QPointF> &from,
                     QPointF shift, double smoothness)
{
    beDouble(out, bounds.x());
    beDouble(out, bounds.y());
    beDouble(out, bounds.width());
    beDouble(out, bounds.height());
    // The end position is computed as start plus shift, just as makeOperation does, so both give
    // the same bits.
    for (const QPointF &p : from) {
        beDouble(out, p.x());
        beDouble(out, p.y());
        beDouble(out, p.x() + shift.x());
        beDouble(out, p.y() + shift.y());
        beDouble(out, smoothness);
    }
}

template <typename Op>
Op *makeOperation(const QRectF &bounds, const QVector<QPointF> &from, QPointF shift)
{
    auto *op = new Op;
    op->setBounds(bounds);
    const QList<WarpHandle *> handles = op->handles();
    // The loop follows the operation's own handle count, so from must hold at least that many
    // points: one, two or four.
    for (int k = 0; k < handles.size(); ++k) {
        handles[k]->from = from[k];
        handles[k]->to = from[k] + shift;
        handles[k]->smoothness = 1.0;
    }
    return op;
}

const QRectF pointBounds(0.25, 0.25, 0.5, 0.5);
const QVector<QPointF> pointFrom{{0.5, 0.5}};
const QRectF lineBounds(0, 0, 1, 1);
const QVector<QPointF> lineFrom{{0.25, 0.25}, {0.75, 0.5}};
const QRectF rectBounds(0.125, 0.125, 0.75, 0.75);
const QVector<QPointF> rectFrom{{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25}};
// Both parts are powers of two, 1/16 and -1/32, and the positions above are multiples of 1/8.
// Their sums are exact in binary, so byte comparisons need no tolerance.
const QPointF shift(0.0625, -0.03125);

void fillMatrix(WarpMatrixParameter &matrix)
{
    // Tests rely on this order: point at index 0, line at 1, rectangle at 2, and the records are
    // saved in the same sequence.
    matrix.operations() << makeOperation<PointWarpOperation>(pointBounds, pointFrom, shift)
                        << makeOperation<LineWarpOperation>(lineBounds, lineFrom, shift)
                        << makeOperation<RectWarpOperation>(rectBounds, rectFrom, shift);
}

QDataStream &setUp(QDataStream &stream)
{
    // Returning the stream lets the call wrap an argument or start a chain of << in place. Writer
    // and reader must agree on the version.
    stream.setVersion(QDataStream::Qt_5_9);
    return stream;
}

// The older matrix record: two ints, then n x n pairs of doubles.
QByteArray oldGrid(qint32 n)
{
    QByteArray bytes;
    // The first int is a filler that the loader's result does not depend on. With n = 3 the record
    // is 8 + 9 * 16 = 152 bytes long; with n = 0 only the two ints remain.
    be32(bytes, 7);
    be32(bytes, quint32(n));
    for (int i = 0; i < n * n; ++i) {
        beDouble(bytes, 0.5);
        beDouble(bytes, 0.25);
    }
    return bytes;
}

} // namespace

class TstWarpProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void processorBasics();
    void matrixRecordBytes();
    void matrixRoundTrip();
    void unknownOperationStaysInItsBlock();
    void oldGridConsumedWhole_data();
    void oldGridConsumedWhole();
    void oldGridNoticeOncePerProcess();
    void brokenOldGridIsRefused();
    void removeOperationOutOfRange();
    void cloneKeepsOperations();
    void chainRoundTripWarpsTheSame();
    void qualityChangeRebuildsMesh();

private:
    // Never reset between test functions, so it holds the total for the whole run.
    int m_notices = 0;
};

void TstWarpProcessor::initTestCase()
{
    BezierBasis::initBezierBasisTable();
    // The chain and quality tests create the processor by its type name, which needs the type
    // registered first.
    registerProcessor(new WarpProcessor);
    WarpMatrixParameter::setOldFormatNoticeHook([this](const QString &title, const QString &text) {
        // A failed check returns from the lambda alone, so the count is then not raised either.
        QCOMPARE(title, QStringLiteral("Attention"));
        QVERIFY(text.startsWith(QStringLiteral("Your project contains old warping data ('Warp' tool).")));
        ++m_notices;
    });
}

void TstWarpProcessor::processorBasics()
{
    WarpProcessor warp;
    QCOMPARE(warp.typeId(), QStringLiteral("WARPRROCESSOR"));
    QCOMPARE(warp.name(), QStringLiteral("Warp"));
    QCOMPARE(warp.order(), 500);
    QCOMPARE(warp.parameters().size(), 1);
    QCOMPARE(warp.parameters().first(), warp.matrix());
    // Bypass has two independent causes: an empty operation list, as here, and the switch set
    // below, which wins even though an operation is present.
    QVERIFY(warp.isBypassed()); // no operations
    warp.matrix()->operations() << makeOperation<PointWarpOperation>(pointBounds, pointFrom, shift);
    QVERIFY(!warp.isBypassed());
    warp.byPass()->setBoolValue(true);
    QVERIFY(warp.isBypassed());
    QVERIFY(warp.handles(0, 0).isEmpty());
}

void TstWarpProcessor::matrixRecordBytes()
{
    WarpMatrixParameter matrix;
    fillMatrix(matrix);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        matrix.save(setUp(out));
    }

    QByteArray body;
    be32(body, 3);
    utf16String(body, "PointWarpOperation");
    operationRecord(body, pointBounds, pointFrom, shift, 1.0);
    utf16String(body, "LineWarpOperation");
    operationRecord(body, lineBounds, lineFrom, shift, 1.0);
    utf16String(body, "RectWarpOperation");
    operationRecord(body, rectBounds, rectFrom, shift, 1.0);
    // count, then per operation the name (4 + 2 x length) and a 72, 112 or 192 byte record.
    QCOMPARE(body.size(), 4 + (4 + 36 + 72) + (4 + 34 + 112) + (4 + 34 + 192));

    // The length after the marker counts the body only, not the marker or itself. Here the body is
    // 4 + 112 + 150 + 230 = 496 bytes, written as 00 00 01 f0.
    QByteArray expected = QByteArray::fromHex("bdeaffff");
    be32(expected, quint32(body.size()));
    expected += body;
    // Comparing hex text makes a mismatch readable in the test output.
    QCOMPARE(bytes.toHex(), expected.toHex());
}

void TstWarpProcessor::matrixRoundTrip()
{
    WarpMatrixParameter matrix;
    fillMatrix(matrix);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        matrix.save(setUp(out));
        // A known value right behind the record shows whether load() stops at its end: one byte
        // too many or too few would garble the tail.
        setUp(out) << quint32(0xC0FFEE);
    }
    WarpMatrixParameter back;
    QDataStream in(bytes);
    back.load(setUp(in), framedVersion);
    quint32 tail = 0;
    in >> tail;
    QCOMPARE(tail, quint32(0xC0FFEE));
    QCOMPARE(back.operations().size(), 3);
    const char *names[] = {"PointWarpOperation", "LineWarpOperation", "RectWarpOperation"};
    for (int i = 0; i < 3; ++i) {
        WarpOperation *a = matrix.operations()[i], *b = back.operations()[i];
        QCOMPARE(b->metaObject()->className(), names[i]);
        QCOMPARE(b->bounds(), a->bounds());
        QCOMPARE(b->handles().size(), a->handles().size());
        for (int k = 0; k < a->handles().size(); ++k) {
            QCOMPARE(b->handles()[k]->from, a->handles()[k]->from);
            QCOMPARE(b->handles()[k]->to, a->handles()[k]->to);
        }
    }
}

void TstWarpProcessor::unknownOperationStaysInItsBlock()
{
    QByteArray body;
    be32(body, 3);
    utf16String(body, "PointWarpOperation");
    operationRecord(body, pointBounds, pointFrom, shift, 1.0);
    utf16String(body, "SwirlWarpOperation");
    // The loader has no size for an unknown name, so it cannot find where the next operation
    // starts. The line operation behind it is therefore lost as well, and only the point operation
    // survives.
    beDouble(body, 1.0);
    utf16String(body, "LineWarpOperation");
    operationRecord(body, lineBounds, lineFrom, shift, 1.0);
    QByteArray bytes = QByteArray::fromHex("bdeaffff");
    // The block length is what lets the loader jump past the part it could not read, so the stream
    // stays usable and the tail is found intact.
    be32(bytes, quint32(body.size()));
    bytes += body;
    be32(bytes, 0xC0FFEE);

    WarpMatrixParameter matrix;
    QDataStream in(bytes);
    // ignoreMessage also demands the message: the test fails if the warning is never printed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SwirlWarpOperation")));
    QTest::ignoreMessage(QtWarningMsg, "Warp operation restoring is failed");
    matrix.load(setUp(in), framedVersion);
    QCOMPARE(matrix.operations().size(), 1);
    QCOMPARE(matrix.operations()[0]->metaObject()->className(), "PointWarpOperation");
    quint32 tail = 0;
    in >> tail;
    QCOMPARE(tail, quint32(0xC0FFEE));
    QCOMPARE(in.status(), QDataStream::Ok);
}

void TstWarpProcessor::oldGridConsumedWhole_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<int>("n");
    QTest::newRow("older file") << quint32(0x20200) << 3;
    QTest::newRow("current file, unframed record") << framedVersion << 2;
    QTest::newRow("empty grid") << framedVersion << 0;
}

void TstWarpProcessor::oldGridConsumedWhole()
{
    QFETCH(quint32, version);
    QFETCH(int, n);
    QByteArray bytes = oldGrid(n);
    be32(bytes, 0xC0FFEE);
    WarpMatrixParameter matrix;
    QDataStream in(bytes);
    QTest::ignoreMessage(QtWarningMsg, "Old warping data is obsolete. All warping resetted.");
    matrix.load(setUp(in), version);
    quint32 tail = 0;
    in >> tail;
    QCOMPARE(tail, quint32(0xC0FFEE));
    QVERIFY(matrix.operations().isEmpty());
}

void TstWarpProcessor::oldGridNoticeOncePerProcess()
{
    // Earlier test functions loaded old grids too: the notice may have been
    // shown once already, never more.
    QVERIFY(m_notices <= 1);
    // This is 0 when the function is run alone and 1 when an earlier test has already triggered
    // the notice.
    const int before = m_notices;
    // Agent load or network slave: only the log line.
    WarpMatrixParameter::setOldFormatNoticeAllowed([] { return false; });
    for (int i = 0; i < 2; ++i) {
        const QByteArray bytes = oldGrid(2);
        QDataStream in(bytes);
        WarpMatrixParameter matrix;
        QTest::ignoreMessage(QtWarningMsg, "Old warping data is obsolete. All warping resetted.");
        matrix.load(setUp(in), framedVersion);
    }
    // Suppressed loads must not use up the single showing either; with a count of 0 here, the loop
    // below still has to bring it to 1.
    QCOMPARE(m_notices, before);
    // An empty function removes the restriction. Three loads follow, yet the total must end at 1
    // whether the notice came earlier or comes now.
    WarpMatrixParameter::setOldFormatNoticeAllowed({});
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = oldGrid(2);
        QDataStream in(bytes);
        WarpMatrixParameter matrix;
        QTest::ignoreMessage(QtWarningMsg, "Old warping data is obsolete. All warping resetted.");
        matrix.load(setUp(in), framedVersion);
    }
    QCOMPARE(m_notices, 1);
}

void TstWarpProcessor::brokenOldGridIsRefused()
{
    // The data holds a 2 x 2 grid, 64 bytes of points. A size of -1 is negative and 5 would need
    // 400 bytes. For 1 << 30 the byte count n * n * 16 is 2^64, which wraps to zero in 64 bits, so
    // a check on the plain product would miss it.
    for (qint32 n : {-1, 5, 1 << 30}) {
        QByteArray bytes = oldGrid(2);
        bytes.replace(4, 4, QByteArray::fromHex("00000000"));
        // Writes n over the second int, highest byte first, as the stream reads it; 1 << 30
        // becomes 40 00 00 00.
        bytes[4] = char((quint32(n) >> 24) & 0xff);
        bytes[5] = char((quint32(n) >> 16) & 0xff);
        bytes[6] = char((quint32(n) >> 8) & 0xff);
        bytes[7] = char(quint32(n) & 0xff);
        QDataStream in(bytes);
        WarpMatrixParameter matrix;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Old warping data is broken")));
        matrix.load(setUp(in), framedVersion);
        // The stream has to report the failure, so that a caller does not carry on reading from
        // the middle of the broken grid.
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(matrix.operations().isEmpty());
    }
}

void TstWarpProcessor::removeOperationOutOfRange()
{
    WarpMatrixParameter matrix;
    fillMatrix(matrix);
    // With three operations the valid indices are 0 to 2; the values just outside on either side
    // must change nothing.
    matrix.removeOperation(-1);
    matrix.removeOperation(3);
    QCOMPARE(matrix.operations().size(), 3);
    // Remembering the pointer shows that removal moves the same object from index 2 to 1 instead
    // of replacing it.
    WarpOperation *last = matrix.operations()[2];
    matrix.removeOperation(1);
    QCOMPARE(matrix.operations().size(), 2);
    QCOMPARE(matrix.operations()[1], last);
}

void TstWarpProcessor::cloneKeepsOperations()
{
    WarpProcessor warp;
    fillMatrix(*warp.matrix());
    std::unique_ptr<WarpProcessor> copy(static_cast<WarpProcessor *>(warp.clone()));
    QCOMPARE(copy->typeId(), warp.typeId());
    QCOMPARE(copy->order(), 500);
    QCOMPARE(copy->matrix()->operations().size(), 3);
    for (int i = 0; i < 3; ++i) {
        WarpOperation *a = warp.matrix()->operations()[i], *b = copy->matrix()->operations()[i];
        QVERIFY(a != b);
        QCOMPARE(b->metaObject()->className(), a->metaObject()->className());
        QCOMPARE(b->bounds(), a->bounds());
        for (int k = 0; k < a->handles().size(); ++k)
            QCOMPARE(b->handles()[k]->to, a->handles()[k]->to);
    }
    // Copies are independent of the original.
    warp.matrix()->operations()[0]->handles()[0]->to = QPointF(0.9, 0.9);
    // Editing and removing in the original must not reach the copy, whose first handle still ends
    // at (0.5625, 0.46875).
    warp.matrix()->removeOperation(2);
    QCOMPARE(copy->matrix()->operations()[0]->handles()[0]->to, pointFrom[0] + shift);
    QCOMPARE(copy->matrix()->operations().size(), 3);
}

void TstWarpProcessor::chainRoundTripWarpsTheSame()
{
    TestSlice slice;
    Processor *warp = createProcessorByName(QString::fromLatin1(ProcessorTypeIds::warp));
    QVERIFY(warp);
    fillMatrix(*static_cast<WarpProcessor *>(warp)->matrix());
    slice.processors().addProcessor(warp);
    QVERIFY(slice.updateGeometry());
    // The point operation's node moved by its displacement.
    QVERIFY(slice.mesh().at(8, 8) != QPointF(0.5, 0.5));

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        slice.processors().storeData(setUp(out));
    }
    TestSlice restored;
    QDataStream in(bytes);
    QVERIFY(restored.processors().restoreData(setUp(in), framedVersion));
    QVERIFY(in.atEnd());
    // The restored processors are given their slice before updateGeometry builds the mesh through
    // them.
    restored.processors().setPrimitive(&restored);
    QVERIFY(restored.updateGeometry());
    for (int i = 0; i < stride * stride; ++i)
        QCOMPARE(restored.mesh().grid[i], slice.mesh().grid[i]);

    // A plain primitive (no slice) is not warped.
    MapPrimitive plain(nullptr, 4);
    // The plain primitive gets its own clone, since the first processor already belongs to the
    // slice's chain.
    plain.processors().addProcessor(static_cast<WarpProcessor *>(warp)->clone());
    QVERIFY(plain.updateGeometry());
    QCOMPARE(plain.mesh().at(8, 8), QPointF(0.5, 0.5));
}

void TstWarpProcessor::qualityChangeRebuildsMesh()
{
    TestSlice slice;
    auto *warp = static_cast<WarpProcessor *>(createProcessorByName(QString::fromLatin1(ProcessorTypeIds::warp)));
    warp->matrix()->operations() << makeOperation<PointWarpOperation>(pointBounds, pointFrom, shift);
    slice.processors().addProcessor(warp);
    QVERIFY(slice.updateGeometry());
    // A second call with nothing changed reports that no rebuild took place, which makes the later
    // results meaningful.
    QVERIFY(!slice.updateGeometry());
    QVERIFY(slice.setQualityLevel(0));
    emit slice.qualityChanged();
    QVERIFY(!slice.updateGeometry()); // queued, not yet delivered
    // The signal reaches the slice through the event queue, so the rebuild is only requested once
    // the pending events are processed.
    QCoreApplication::processEvents();
    QVERIFY(slice.updateGeometry());
    // Same unit-square handle on the coarser grid: node (2, 2) of 5 x 5.
    QCOMPARE(slice.mesh().at(2, 2), QPointF(0.5, 0.5) + shift);
}

KORBO_TEST_GUILESS_MAIN(TstWarpProcessor)
#include "tst_warpprocessor.moc"
