/*
 * Feeds valid and deliberately altered scene messages to RenderData, then reads back its slots,
 * its GL object names and its count of refused messages. SceneSlices builds a valid message, and
 * withInt patches one field of it at a byte offset. An accepted message is built into the slot
 * that is not active, which then becomes the active one, so a fresh RenderData fills slot 1 first
 * and slot 0 next. The tests share the GL context made in initTestCase. They spell out byte
 * offsets, so a change of the message layout has to be carried into area0, mask0 and the test
 * bodies.
 */
#include "model/MeshIndices.h"
#include "plugin/RenderData.h"
#include "plugin/SceneMaskRecord.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/RawFields.h"
#include "tests/support/SceneSlices.h"
#include "tests/support/TestMain.h"

#include <cstring>
#include <memory>

// RenderData turning scene messages of the program's writer into GL objects
// of two alternating slots, and refusing damaged messages whole.

namespace {

// The array comes in by value, so data() detaches the copy and the caller's message stays intact;
// one good message can serve several edits. The value is stored in host byte order, and offset + 4
// must lie within the message.
QByteArray withInt(QByteArray m, int offset, qint32 value)
{
    std::memcpy(m.data() + offset, &value, 4);
    return m;
}

constexpr int area0 = 128; // the first area record follows the header

// A message's first mask header, after the first area record.
constexpr int mask0 = area0 + 641;

// Needs a current GL context, because the entry point is looked up through it on the first such
// call and then kept. Name 0 gives false without asking GL, since 0 never names a buffer.
bool isBuffer(GLuint name)
{
    using IsBuffer = GLboolean (*)(GLuint);
    static auto isBuffer = reinterpret_cast<IsBuffer>(QOpenGLContext::currentContext()->getProcAddress("glIsBuffer"));
    return name && isBuffer(name);
}

} // namespace

class TstRenderData : public QObject
{
    Q_OBJECT

    std::unique_ptr<GlTestContext> m_gl;

private slots:
    // QtTest runs this before the other slots and skips them if it fails, so no test reaches GL
    // without a valid context.
    void initTestCase()
    {
        m_gl = std::make_unique<GlTestContext>();
        QVERIFY(m_gl->isValid());
    }

    void messagesAlternateBetweenTwoSlotsThatReuseTheirObjects()
    {
        RenderData data(QStringLiteral("slots"));
        QCOMPARE(data.activeSlot(), 0);
        const QByteArray m = SceneSlices::message({SceneSlices::rect({0, 0, 1, 1})});

        // The slots go 0, 1, 0, 1 over the three messages: the first and third land in slot 1,
        // which is why their buffer names can be compared at the end.
        data.recievedData(m);
        QCOMPARE(data.activeSlot(), 1);
        const Scene::AreaRecord first = data.activeArea(0).record;
        QVERIFY(isBuffer(first.shaderData.mesh.vertexBuffer));
        QVERIFY(isBuffer(first.shaderData.mesh.indexBuffer));
        QCOMPARE(first.shaderData.mesh.indexCount, MeshIndices::stripCount(4));

        data.recievedData(m);
        QCOMPARE(data.activeSlot(), 0);
        const Scene::AreaRecord second = data.activeArea(0).record;
        // The slots never share an object.
        QVERIFY(second.shaderData.mesh.vertexBuffer != first.shaderData.mesh.vertexBuffer);
        QVERIFY(second.shaderData.mesh.indexBuffer != first.shaderData.mesh.indexBuffer);

        data.recievedData(m);
        QCOMPARE(data.activeSlot(), 1);
        // Slot 1 again: its buffers are uploaded anew, not made anew.
        QCOMPARE(data.activeArea(0).record.shaderData.mesh.vertexBuffer, first.shaderData.mesh.vertexBuffer);
        // One vertex buffer and one index buffer. A count above 2 would mean that the third
        // message had registered its reused buffers a second time.
        QCOMPARE(data.slot(1).resources.size(), 2);

        // An empty message changes nothing.
        data.recievedData(QByteArray());
        QCOMPARE(data.activeSlot(), 1);
    }

    // Both rectangles have the same mesh level and so the same index list, which is uploaded once.
    // Their corners differ, so the vertex buffers must stay separate.
    void areasOfOneLevelShareTheElementBuffer()
    {
        RenderData data(QStringLiteral("share"));
        data.recievedData(SceneSlices::message({SceneSlices::rect({0, 0, 0.5, 1}), SceneSlices::rect({0.5, 0, 0.5, 1})}));
        const auto &areas = data.activeAreas();
        QCOMPARE(areas.size(), 2);
        QCOMPARE(areas[0].record.shaderData.mesh.indexBuffer, areas[1].record.shaderData.mesh.indexBuffer);
        QVERIFY(areas[0].record.shaderData.mesh.vertexBuffer != areas[1].record.shaderData.mesh.vertexBuffer);
    }

    void aRemovedMaskLosesItsTextureWhenItsSlotIsBuiltAgain()
    {
        RenderData data(QStringLiteral("stale"));
        SceneSlice masked = SceneSlices::rect({0, 0, 1, 1});
        masked.imageMasks.append(SceneSlices::imageMask(4, 4, 255));
        const QByteArray withMask = SceneSlices::message({masked});
        const QByteArray without = SceneSlices::message({SceneSlices::rect({0, 0, 1, 1})});

        // Two sends are needed to give both slots a texture of their own; after a single one slot
        // 0 would have no areas to read a mask from.
        data.recievedData(withMask); // slot 1
        data.recievedData(withMask); // slot 0
        const GLuint texture1 = SceneMaskRecord::from(data.slot(1).areas[0].masks[0]).texture;
        const GLuint texture0 = SceneMaskRecord::from(data.slot(0).areas[0].masks[0]).texture;
        QVERIFY(glIsTexture(texture1));
        QVERIFY(glIsTexture(texture0));
        QVERIFY(data.activeArea(0).outputPass);

        data.recievedData(without); // slot 1 rebuilt without the mask
        QVERIFY(!glIsTexture(texture1));
        QVERIFY(glIsTexture(texture0)); // still drawn from the other slot until it is rebuilt
        QVERIFY(!data.activeArea(0).outputPass);
        // This build goes to slot 0, the last holder of a mask texture, so now that one has to go
        // as well.
        data.recievedData(without);
        QVERIFY(!glIsTexture(texture0));
    }

    // A quad is four vertices of 24 bytes, 96 in all, with x at +0, y at +4 and the fade value at
    // +8. The area quad starts at 0 and the first enabled edge at 96, so the fade of that edge's
    // third point is at 96 + 48 + 8 = 152.
    void blendQuadsHoldTheAreaQuadThenEachEnabledEdge()
    {
        SceneSlice s = SceneSlices::rect({0, 0, 1, 1});
        // Just one edge gets a polygon, hence one area quad plus one edge quad, 192 bytes.
        s.blendPolygons[1] = {{0.9, 0}, {1, 0}, {1, 1}, {0.9, 1}};
        RenderData data(QStringLiteral("blend"));
        data.recievedData(SceneSlices::message({s}));
        const ReceivedArea &area = data.activeArea(0);
        QCOMPARE(area.record.edgeBlend.quadBytes, 2 * 96);
        QVERIFY(isBuffer(GLuint(area.record.edgeBlend.quadBuffer)));
        QVERIFY(area.inputPass);

        // Builds the bytes again from the stored record, so their content can be checked without
        // reading the GL buffer back.
        const QByteArray quads = RenderData::buildBlendQuads(area.record);
        QCOMPARE(quads.size(), 2 * 96);
        // Area quad: the input corners, white; edge quad: its points, faded to
        // 0 on its first two.
        QCOMPARE(f32(quads, 24 * 2 + 0), 1.0f); // third corner x
        QCOMPARE(f32(quads, 24 * 2 + 4), 1.0f);
        QCOMPARE(f32(quads, 24 * 2 + 8), 1.0f);
        QCOMPARE(f32(quads, 96 + 0), 0.9f);
        QCOMPARE(f32(quads, 96 + 8), 0.0f);
        QCOMPARE(f32(quads, 96 + 24 * 2 + 8), 1.0f);

        // No enabled edge: no quads and no input pass from the blend.
        RenderData plain(QStringLiteral("plain"));
        plain.recievedData(SceneSlices::message({SceneSlices::rect({0, 0, 1, 1})}));
        QCOMPARE(plain.activeArea(0).record.edgeBlend.quadBytes, 0);
        QVERIFY(!plain.activeArea(0).inputPass);
    }

    // A mask header starts with its own size, followed by its kind at +4 and its blob number at
    // +8. The reader must advance by the stored size, not by a fixed 108 bytes, or it loses its
    // place after a header of another length.
    void maskHeadersAreReadByTheirKind()
    {
        SceneSlice s = SceneSlices::rect({0, 0, 1, 1});
        s.imageMasks.append(SceneSlices::imageMask(4, 4, 255));
        s.imageMasks.append(SceneSlices::imageMask(2, 2, 255, true));
        const QByteArray m = SceneSlices::message({s});
        // The second header becomes a kind the plug-in does not draw: it is
        // skipped by its size, and names no blob it would use.
        QByteArray unknown = withInt(m, mask0 + 108 + 4, 9);
        // The message has no blob 999. Acceptance therefore shows that the blob number of an
        // unknown kind is not looked up.
        unknown = withInt(unknown, mask0 + 108 + 8, 999);

        RenderData data(QStringLiteral("kinds"));
        data.recievedData(unknown);
        QCOMPARE(data.refusedMessages(), 0);
        const ReceivedArea &area = data.activeArea(0);
        QCOMPARE(area.masks.size(), 2);
        QVERIFY(glIsTexture(SceneMaskRecord::from(area.masks[0]).texture));
        QCOMPARE(SceneMaskRecord::from(area.masks[1]).texture, 0u);
        QVERIFY(!area.inputPass); // only the unknown mask was on the input side

        // A depth-sensor header is longer: its own size steps to what follows.
        QByteArray depth = m;
        // Sixteen bytes go in between the two headers, so the first grows from 108 to 124 and the
        // second moves to mask0 + 124. The size field must be set to match.
        depth.insert(mask0 + 108, QByteArray(16, '\0'));
        depth = withInt(depth, mask0, 124);
        depth = withInt(depth, mask0 + 4, SceneMaskRecord::DepthMask);
        const float nearLevel = 0.25f;
        depth.replace(mask0 + 108, 4, QByteArray(reinterpret_cast<const char *>(&nearLevel), 4));
        data.recievedData(depth);
        QCOMPARE(data.refusedMessages(), 0);
        const SceneMaskRecord read = SceneMaskRecord::from(data.activeArea(0).masks[0]);
        QCOMPARE(read.kind, 2);
        QCOMPARE(read.levelNear, 0.25f);
        // Had the reader advanced by 108, it would have taken the inserted level bytes for the
        // second header. A size of 108 here shows it landed on the real one.
        QCOMPARE(data.activeArea(0).masks[1].size(), 108);
    }

    // Each row overwrites one integer of a message that is otherwise good, so the refusal can be
    // traced to that field. Several values sit right at the limit: the 5 x 5 grid of 16-byte
    // vertices takes 400 bytes, and 401 and 399 stand on either side of it.
    void damagedMessagesAreRefusedWhole_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<qint32>("value");
        // Within the mesh block the quality is at +0, the index count at +4, the vertex bytes at
        // +8, the level at +12 and the vertex blob number at +16.
        const int mesh = area0 + 80;
        QTest::newRow("mesh level") << mesh + 12 << 3;
        QTest::newRow("quality disagrees with level") << mesh << 2;
        QTest::newRow("index count past the strip") << mesh + 4 << MeshIndices::stripCount(4) + 1;
        QTest::newRow("vertex bytes past the blob") << mesh + 8 << 401;
        QTest::newRow("vertex bytes short of the grid") << mesh + 8 << 399;
        QTest::newRow("vertex blob missing") << mesh + 16 << 1000;
        QTest::newRow("output polygons past the blob") << area0 + 325 << 49;
        QTest::newRow("mask wider than GL allows") << mask0 + 12 << (1 << 30);
        QTest::newRow("mask image past its blob") << mask0 + 16 << 5;
        QTest::newRow("mask size runs past the end") << mask0 << 100000;
        // This is the last integer of the area record: 637 + 4 = 641, where the first mask header
        // begins.
        QTest::newRow("overlay blob too small") << area0 + 637 << 3;
        QTest::newRow("area count") << 24 << 2;
        QTest::newRow("blob count") << 28 << 99;
    }
    // A good message goes first, so there is a live scene to lose. After the refusal the active
    // slot and the bytes of its area record, GL names included, must be what they were.
    void damagedMessagesAreRefusedWhole()
    {
        QFETCH(int, offset);
        QFETCH(qint32, value);
        SceneSlice s = SceneSlices::rect({0, 0, 1, 1});
        SceneSlices::setOutputMask(s, SceneSlices::maskQuad({0, 0, 1, 1}, 1.0f));
        s.imageMasks.append(SceneSlices::imageMask(4, 4, 255));
        const QByteArray good = SceneSlices::message({s});
        RenderData data(QStringLiteral("refuse"));
        data.recievedData(good);
        QCOMPARE(data.refusedMessages(), 0);
        const int slot = data.activeSlot();
        const Scene::AreaRecord before = data.activeArea(0).record;

        // Must be set before the call that logs. QtTest also fails the test if the announced
        // message never comes, so this checks the log line too.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Scene message is refused:"));
        data.recievedData(withInt(good, offset, value));
        QCOMPARE(data.refusedMessages(), 1);
        QCOMPARE(data.activeSlot(), slot);
        QCOMPARE(std::memcmp(&data.activeArea(0).record, &before, sizeof before), 0);
    }

    // The edit view's wireframe draws the current slice's whole grid from its
    // vertex buffer, with or without indexes: a slice it will draw must carry
    // the whole grid, here 16 bytes where the grid of level 0 takes 400.
    void theWireframeNeedsTheWholeGrid_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("refused");
        QTest::newRow("grid shown over the current slice") << int(Scene::FlagShowGrid) << true << true;
        QTest::newRow("grid shown, slice not current") << int(Scene::FlagShowGrid) << false << false;
        QTest::newRow("grid hidden") << 0 << true << false;
    }
    void theWireframeNeedsTheWholeGrid()
    {
        QFETCH(int, flags);
        QFETCH(bool, current);
        QFETCH(bool, refused);
        SceneSlice s = SceneSlices::rect({0, 0, 1, 1});
        s.isCurrent = current;
        // Without indexes the ordinary mesh check asks for no vertices, which leaves the wireframe
        // as the one reason to refuse a short grid.
        s.shaderData.mesh.indexCount = 0;
        s.vertexData = s.vertexData.left(16);
        // Has to follow the cut of vertexData to one 16-byte vertex; a larger count would run past
        // the blob and be refused for that instead.
        s.shaderData.mesh.vertexBytes = 16;
        RenderData data(QStringLiteral("wireframe"));
        if (refused)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Scene message is refused:.*vertex data"));
        data.recievedData(SceneSlices::message({s}, flags));
        QCOMPARE(data.refusedMessages(), refused ? 1 : 0);
        QCOMPARE(data.activeAreas().size(), refused ? 0 : 1);
    }

    void everyTruncationIsRefused()
    {
        SceneSlice s = SceneSlices::rect({0, 0, 1, 1});
        s.imageMasks.append(SceneSlices::imageMask(3, 3, 255));
        const QByteArray good = SceneSlices::message({s, SceneSlices::rect({0, 0, 0.5, 0.5})});
        RenderData data(QStringLiteral("truncate"));
        int refused = 0;
        // Starts at 1 because an empty message is ignored rather than refused and would not raise
        // the counter. The step of 7 shares no factor with 4 or 8, so the cuts 1, 8, 15 and so on
        // fall at varying places inside fields as well as between them.
        for (int length = 1; length < good.size(); length += 7) {
            // A copy of exactly that length: any read past it is caught by ASan.
            const QByteArray cut(good.constData(), length);
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Scene message is refused:"));
            data.recievedData(cut);
            QCOMPARE(data.refusedMessages(), ++refused);
        }
        QCOMPARE(data.activeAreas().size(), 0);
        // The refusals must leave nothing behind that keeps a whole message from being accepted.
        data.recievedData(good);
        QCOMPARE(data.activeAreas().size(), 2);
    }
};

KORBO_TEST_GUI_MAIN(TstRenderData)
#include "tst_renderdata.moc"
