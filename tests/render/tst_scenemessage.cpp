/*
 * Builds scene messages with SceneMessageWriter, checks their bytes at fixed offsets and feeds
 * them, intact or damaged, to parseSceneMessage. In the layout these tests pin down, a 128-byte
 * header comes first, then a 641-byte record per slice, with 108-byte image mask headers behind a
 * slice that has them, then the blobs, which the records refer to by index. The helpers at the top
 * supply slices whose byte claims match their data, so a test can damage one field and know what
 * is being refused. The offsets are literal numbers, so a change to the message layout has to be
 * carried over here by hand.
 */
#include "render/agent/SceneMessage.h"
#include "tests/support/RawFields.h"
#include "tests/support/TestMain.h"

#include <cstring>

namespace {

// The vertex data is filled to exactly gridPoints * gridPoints * 16 bytes: 144 for 3, 4624 for 17.
// Both mask sides claim 0 bytes, which still sends an empty blob for each, unlike -1. A test that
// raises a claim must enlarge the data with it, or the parser refuses the message.
SceneSlice quadSlice(int gridPoints)
{
    SceneSlice s;
    s.gridPoints = gridPoints;
    s.geometryChanged = true;
    s.inputPolygon = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    s.shaderData.mesh.qualityLevel = 1;
    s.shaderData.mesh.vertexBytes = gridPoints * gridPoints * 16;
    s.shaderData.opacity = 0.5f;
    s.vertexData = QByteArray(s.shaderData.mesh.vertexBytes, '\x11');
    s.maskPolygons.outputBytes = 0;
    s.maskPolygons.inputBytes = 0;
    return s;
}

// One slice that uses every kind of blob, each exactly as large as its claim:
// 144 vertex bytes, 24 and 12 mask quad bytes, a 4 x 3 image mask and a
// 5 x 2 renderer's pattern (40 bytes).
QByteArray sliceWithEveryBlob()
{
    SceneMessageWriter w;
    // The pattern's claim comes from this size, 5 * 2 * 4 = 40 bytes, so it must agree with what
    // the read-back below returns.
    w.setRendererSize({5, 2});
    SceneSlice s = quadSlice(3);
    s.maskPolygons.outputBytes = 24;
    s.outputMaskQuads = QByteArray(24, '\x01');
    s.maskPolygons.inputBytes = 12;
    s.inputMaskQuads = QByteArray(12, '\x02');
    SceneSlice::ImageMask mask;
    mask.data.width = 4;
    mask.data.height = 3;
    mask.image = QByteArray(12, '\x03');
    s.imageMasks.append(mask);
    s.patternKey = 1;
    w.addSlice(s, [](quint64) { return QByteArray(40, '\x04'); });
    return w.finish();
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name. Each test builds its own
// message, so none depends on another having run.
class TstSceneMessage : public QObject
{
    Q_OBJECT
private slots:
    // With 17 grid points the message is 128 + 641 + 6 * 12 + 4624 = 5465 bytes. The six blobs are
    // three empty ones, the vertex data, and the output and input quads, which have no bytes here
    // but still take a 12-byte header each.
    void oneSliceWithEmptyMasks()
    {
        SceneMessageWriter w;
        w.setTargetSize({1920, 1080});
        w.setRendererSize({960, 540});
        SceneSlice s = quadSlice(17);
        s.isCurrent = true;
        w.addSlice(s, nullptr);
        const QByteArray m = w.finish();
        const int vertexBytes = 17 * 17 * 16;
        QCOMPARE(m.size(), 128 + 641 + 6 * 12 + vertexBytes);

        QCOMPARE(i32(m, 0), 128);
        QCOMPARE(i32(m, 4), 0x20102);
        QCOMPARE(i32(m, 8), 1920);
        QCOMPARE(i32(m, 20), 540);
        QCOMPARE(i32(m, 24), 1);  // areas
        QCOMPARE(i32(m, 28), 6);  // blobs
        QCOMPARE(i32(m, 32), 0);  // no mouse: cursor stays zero
        QCOMPARE(i32(m, 36), 0);
        QCOMPARE(i32(m, 56), 0);

        const int r = 128;
        QCOMPARE(i32(m, r + 0), 641);
        QCOMPARE(i32(m, r + 4), 17);
        QCOMPARE(i32(m, r + 8), 1);
        QCOMPARE(i32(m, r + 12), 1);
        QCOMPARE(f64(m, r + 16 + 8), 1.0); // first corner y
        QCOMPARE(i32(m, r + 92), 1);      // mesh level in place of the index buffer
        QCOMPARE(i32(m, r + 96), 3);      // vertex data is blob 3
        QCOMPARE(i32(m, r + 321), 4);     // output quads
        QCOMPARE(i32(m, r + 329), 5);     // input quads
        // Offset 633 is the number of image masks and 637 the blob index of the pattern. Without a
        // pattern that index is 0, one of the empty blobs.
        QCOMPARE(i32(m, r + 633), 0);
        QCOMPARE(i32(m, r + 637), 0);

        // Blobs 0 to 2 have no bytes, so their headers lie 12 apart and b ends on the header of
        // blob 3, at 769 + 36 = 805. A header holds its own size, the blob's index and the size of
        // the data.
        int b = 128 + 641;
        for (int i = 0; i < 3; ++i, b += 12) {
            QCOMPARE(i32(m, b), 12);
            QCOMPARE(i32(m, b + 4), i);
            QCOMPARE(i32(m, b + 8), 0);
        }
        QCOMPARE(i32(m, b + 4), 3);
        QCOMPARE(i32(m, b + 8), vertexBytes);

        ParsedScene parsed;
        QString error;
        QVERIFY2(parseSceneMessage(m, &parsed, &error), qPrintable(error));
        QCOMPARE(parsed.areas.size(), 1);
        QCOMPARE(parsed.blobs.size(), 6);
        QCOMPARE(parsed.blobs[3].size, vertexBytes);
        // The parsed offset counts from the start of the message, not from the blob's header.
        QCOMPARE(m.mid(parsed.blobs[3].offset, 4), QByteArray(4, '\x11'));
    }

    void unbuiltMaskSidesSendNoBlob()
    {
        SceneMessageWriter w;
        SceneSlice s = quadSlice(5);
        s.maskPolygons.outputBytes = -1;
        s.maskPolygons.inputBytes = -1;
        w.addSlice(s, nullptr);
        // The three empty blobs and the vertex data remain; a claim of -1 drops the blob together
        // with its header.
        QCOMPARE(i32(w.finish(), 28), 4);
    }

    void equalPatternKeysShareOneBlob()
    {
        SceneMessageWriter w;
        w.setRendererSize({4, 2});
        int readBacks = 0;
        // Counts its calls, because sharing has to save the read-back itself and not just the
        // bytes in the message.
        auto readBack = [&](quint64) {
            ++readBacks;
            return QByteArray(4 * 2 * 4, '\x7f');
        };
        SceneSlice a = quadSlice(5);
        a.patternKey = 42;
        SceneSlice b = quadSlice(5);
        b.patternKey = 42;
        w.addSlice(a, readBack);
        w.addSlice(b, readBack);
        const QByteArray m = w.finish();
        QCOMPARE(readBacks, 1);
        const int first = i32(m, 128 + 637);
        // Neither slice has image masks, so the second record starts directly behind the first, at
        // 128 + 641 = 769.
        const int second = i32(m, 128 + 641 + 637);
        // Indexes 0 to 2 belong to the empty blobs; without this check two records that both lack
        // a pattern would compare equal and pass.
        QVERIFY(first > 2);
        QCOMPARE(second, first);
    }

    void imageMasksFollowTheirRecord()
    {
        SceneMessageWriter w;
        SceneSlice s = quadSlice(5);
        for (int i = 0; i < 2; ++i) {
            SceneSlice::ImageMask mask;
            mask.data.width = 3;
            mask.data.height = 2;
            mask.data.texture = 999; // the program's GL name must not leak out
            mask.image = QByteArray(6, char(i));
            s.imageMasks.append(mask);
        }
        w.addSlice(s, nullptr);
        const QByteArray m = w.finish();
        QCOMPARE(i32(m, 128 + 633), 2);
        const int h0 = 128 + 641;
        const int h1 = h0 + 108;
        QCOMPARE(i32(m, h0), 108);
        QCOMPARE(i32(m, h1), 108);
        // Offset 8 of a mask header is the texture field, which is sent as a blob index. The
        // images are numbered in the order they were appended.
        QCOMPARE(i32(m, h1 + 8), i32(m, h0 + 8) + 1);
        QCOMPARE(i32(m, h0 + 12), 3);

        ParsedScene parsed;
        QVERIFY(parseSceneMessage(m, &parsed, nullptr));
        QCOMPARE(parsed.areas[0].masks.size(), 2);
        // After parsing, texture is still an index into blobs. The second mask's image is filled
        // with 1 and the first's with 0, so a mix-up would show.
        const auto span = parsed.blobs[int(parsed.areas[0].masks[1].texture)];
        QCOMPARE(m.mid(span.offset, span.size), QByteArray(6, '\x01'));
    }

    void triangleRepeatsItsThirdCorner()
    {
        SceneMessageWriter w;
        w.setFlags(Scene::FlagShowVertices | Scene::FlagShowMouse);
        w.setCursor({0.25, 0.75});
        const QVector<QPointF> tri{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}};
        w.setVertexPoints(tri);
        SceneSlice s = quadSlice(5);
        s.inputPolygon = tri;
        w.addSlice(s, nullptr);
        const QByteArray m = w.finish();
        // Points are pairs of doubles from offset 60, so the fourth slot is at 60 + 3 * 16 = 108.
        // Only three points were given, and it holds the third again; the record's corners, from
        // offset 16, are filled the same way.
        QCOMPARE(f64(m, 60 + 3 * 16), 0.5);
        QCOMPARE(f64(m, 60 + 3 * 16 + 8), 0.6);
        QCOMPARE(f64(m, 128 + 16 + 3 * 16), 0.5);
        float cx;
        std::memcpy(&cx, m.constData() + 32, 4);
        QCOMPARE(cx, 0.25f);
        QCOMPARE(i32(m, 56), 0x28);
    }

    void blendEdgesSetTheirFlags()
    {
        SceneMessageWriter w;
        SceneSlice s = quadSlice(5);
        // The slot for an edge is 64 bytes, room for four points of 16, while this polygon has
        // five.
        s.blendPolygons[2] = {{0, 0}, {1, 0}, {1, 0.1}, {0, 0.1}, {0.5, 0.5}};
        w.addSlice(s, nullptr);
        const QByteArray m = w.finish();
        const int e = 128 + 337;
        QCOMPARE(i32(m, e + 0), 0);
        QCOMPARE(i32(m, e + 8), 1);
        // Edge 2 starts 2 * 64 bytes into the polygons, behind four 4-byte flags. Its point 2 is
        // {1, 0.1}, and the last 8 step over x to y.
        QCOMPARE(f64(m, e + 16 + 64 * 2 + 2 * 16 + 8), 0.1);
    }

    void damagedMessagesAreRefused_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<int>("truncateTo");
        QTest::newRow("header size") << 0 << 100 << -1;
        QTest::newRow("area count huge") << 24 << 1000000 << -1;
        QTest::newRow("negative blobs") << 28 << -1 << -1;
        QTest::newRow("record too short") << 128 << 600 << -1;
        QTest::newRow("mask count huge") << 128 + 633 << 5000 << -1;
        QTest::newRow("vertex blob missing") << 128 + 96 << 77 << -1;
        // Three empty blobs put the vertex blob's header 36 bytes behind the record, with its size
        // at 8. That size becomes 1 while the record still claims 144.
        QTest::newRow("blob runs past end") << 128 + 641 + 36 + 8 << 1 << -1;
        // The value written is the header size already there, so the cut is the only damage. It
        // falls inside the slice record, which runs to 769.
        QTest::newRow("truncated") << 0 << 128 << 500;
    }
    // The undamaged message is 128 + 641 + 72 + 144 = 985 bytes long. The value is written before
    // the cut, so the offset has to leave four bytes in the full message.
    void damagedMessagesAreRefused()
    {
        QFETCH(int, offset);
        QFETCH(qint32, value);
        QFETCH(int, truncateTo);
        SceneMessageWriter w;
        w.addSlice(quadSlice(3), nullptr);
        QByteArray m = w.finish();
        std::memcpy(m.data() + offset, &value, 4);
        if (truncateTo >= 0)
            m.truncate(truncateTo);
        ParsedScene parsed;
        parsed.header.areaCount = -7; // must stay untouched on refusal
        QString error;
        QVERIFY(!parseSceneMessage(m, &parsed, &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(parsed.header.areaCount, -7);
    }

    // Each size a renderer uploads against the blob it uploads from: the
    // exact fit is taken, one more refuses the message.
    void blobSizesAreChecked_data()
    {
        QTest::addColumn<int>("offset"); // of the claimed size (or its first factor)
        QTest::addColumn<qint32>("fit");
        const int r = 128;             // the slice record
        const int mask = 128 + 641;    // its image mask header
        QTest::newRow("vertex bytes / vertex blob") << r + 88 << 144;
        QTest::newRow("output mask bytes / output quads blob") << r + 325 << 24;
        QTest::newRow("input mask bytes / input quads blob") << r + 333 << 12;
        // Only the width grows: 5 x 3 asks for 15 bytes of a 12-byte image.
        QTest::newRow("mask width x height / image blob") << mask + 12 << 4;
        // Only the width grows: 6 x 2 x 4 asks for 48 bytes of a 40-byte pattern.
        QTest::newRow("renderer width x height x 4 / pattern blob") << 16 << 5;
    }
    void blobSizesAreChecked()
    {
        QFETCH(int, offset);
        QFETCH(qint32, fit);
        QByteArray m = sliceWithEveryBlob();
        ParsedScene parsed;
        QString error;
        // Makes sure the offset still points at the intended field; otherwise the refusal below
        // could come from damage somewhere else.
        QCOMPARE(i32(m, offset), fit);
        QVERIFY2(parseSceneMessage(m, &parsed, &error), qPrintable(error));
        const qint32 over = fit + 1;
        std::memcpy(m.data() + offset, &over, 4);
        QVERIFY(!parseSceneMessage(m, &parsed, &error));
        QVERIFY(!error.isEmpty());
    }

    // A product taken in 32 bits would come out as 0 and seem to fit its blob, so the sizes have
    // to be multiplied in a wider type. Each replacement is four bytes for four, which leaves the
    // other offsets valid.
    void claimsThatWrapInThirtyTwoBitsAreRefused()
    {
        const int mask = 128 + 641;
        QByteArray m = sliceWithEveryBlob();
        const qint32 side = 65536; // 65536 x 65536 is 0 in 32 bits
        m.replace(mask + 12, 4, reinterpret_cast<const char *>(&side), 4);
        m.replace(mask + 16, 4, reinterpret_cast<const char *>(&side), 4);
        ParsedScene parsed;
        QVERIFY(!parseSceneMessage(m, &parsed, nullptr));

        // A fresh message is needed, since the mask damage above would get this one refused
        // whatever the renderer size.
        m = sliceWithEveryBlob();
        const qint32 huge = 0x40000000; // x 2 x 4 wraps too
        m.replace(16, 4, reinterpret_cast<const char *>(&huge), 4);
        QVERIFY(!parseSceneMessage(m, &parsed, nullptr));

        m = sliceWithEveryBlob();
        const qint32 level = 3; // no index buffer of that level
        // The mesh data begins behind the four corners, at 16 + 4 * 16 = 80, with the quality
        // level first.
        m.replace(128 + 80, 4, reinterpret_cast<const char *>(&level), 4);
        QVERIFY(!parseSceneMessage(m, &parsed, nullptr));
    }
};

KORBO_TEST_GUILESS_MAIN(TstSceneMessage)
#include "tst_scenemessage.moc"
