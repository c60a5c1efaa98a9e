#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/ElementHost.h"
#include "model/ImageMask.h"
#include "model/SelectorParameter.h"
#include "render/agent/AreaScene.h"
#include "render/agent/SceneMessage.h"
#include "sources/AgentBindSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/RawFields.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QImage>
#include <QTemporaryDir>

#include <cstring>

// Real slices in the agent scene message, read back by offsets written out by
// hand (the plug-in's view of the bytes), not through the record structs.

namespace {

class Host : public ElementHost
{
public:
    int nextElementId() override { return m_next++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }
    MapPrimitive *currentPrimitive() const override { return nullptr; }

private:
    int m_next = 1;
};

QByteArray messageOf(const QList<Area *> &areas, const Area *current)
{
    SceneMessageWriter writer;
    writer.setTargetSize({1920, 1080});
    writer.setRendererSize({1920, 1080});
    for (Area *a : areas) {
        a->updateGeometry();
        a->updateAppearance();
        writer.addSlice(AreaScene::sceneSlice(*a, a == current).scene, nullptr);
    }
    return writer.finish();
}

} // namespace

class TstAreaScene : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Nothing is drawn here: the shared index tables without GL.
        MapPrimitive::initMeshIndexBuffers(nullptr);
    }

    void init()
    {
        m_context = new WorkContext;
        m_factory = new SourcesFactory;
        SourceHost::install(m_context, m_factory);
        ElementHost::install(m_context, &m_host);
    }
    void cleanup()
    {
        ElementHost::uninstall(m_context, &m_host);
        SourceHost::uninstall(m_context, m_factory);
        delete m_factory;
        delete m_context;
    }

    void oneSliceMessage()
    {
        Area area(m_context, 4);
        area.setInputCornerPoints({0.1, 0.9}, {0.9, 0.9}, {0.9, 0.1}, {0.1, 0.1});
        const QByteArray m = messageOf({&area}, &area);

        // Medium quality: 16 cells, 17 x 17 points of four floats.
        const int vertexBytes = 17 * 17 * 16;
        QCOMPARE(area.vertexData().size(), vertexBytes);
        // Built but empty masks on both sides, no image mask, blend or
        // pattern: three reserved blobs, the vertex data, two empty quad blobs.
        QCOMPARE(m.size(), 128 + 641 + 6 * 12 + vertexBytes);

        // Header.
        QCOMPARE(i32(m, 0), 128);
        QCOMPARE(i32(m, 4), 0x20102);
        QCOMPARE(i32(m, 8), 1920);
        QCOMPARE(i32(m, 24), 1); // areas
        QCOMPARE(i32(m, 28), 6); // blobs

        // First record.
        const int r = 128;
        QCOMPARE(i32(m, r + 0), 641);
        QCOMPARE(i32(m, r + 4), 17);
        QCOMPARE(i32(m, r + 8), 1); // geometry was rebuilt
        QCOMPARE(i32(m, r + 12), 1); // current
        QCOMPARE(f64(m, r + 16), 0.1);  // input corner 0
        QCOMPARE(f64(m, r + 24), 0.9);
        QCOMPARE(f64(m, r + 16 + 32), 0.9); // corner 2
        QCOMPARE(f64(m, r + 16 + 40), 0.1);
        QCOMPARE(i32(m, r + 80), 1);            // mesh level
        QCOMPARE(i32(m, r + 88), vertexBytes);  // vertexBytes
        QCOMPARE(i32(m, r + 92), 1);            // level in place of the index buffer
        QCOMPARE(i32(m, r + 96), 3);            // vertex blob
        QCOMPARE(f32(m, r + 80 + 189), 1.0f);   // opacity
        QCOMPARE(i32(m, r + 309), 0);           // every agent
        QCOMPARE(i32(m, r + 321), 4);           // output quads blob
        QCOMPARE(i32(m, r + 325), 0);
        QCOMPARE(i32(m, r + 329), 5);           // input quads blob
        QCOMPARE(i32(m, r + 333), 0);
        QCOMPARE(f32(m, r + 337 + 280), 2.0f);  // blend gamma
        QCOMPARE(i32(m, r + 633), 0);
        QCOMPARE(i32(m, r + 637), 0);

        // Blob list: {12, 0, 0}, {12, 1, 0}, {12, 2, 0}, then the vertices.
        int b = r + 641;
        for (int i = 0; i < 3; ++i, b += 12) {
            QCOMPARE(i32(m, b), 12);
            QCOMPARE(i32(m, b + 4), i);
            QCOMPARE(i32(m, b + 8), 0);
        }
        QCOMPARE(i32(m, b + 4), 3);
        QCOMPARE(i32(m, b + 8), vertexBytes);
        QCOMPARE(m.mid(b + 12, vertexBytes), area.vertexData());

        // An unchanged slice says so in the next message.
        QCOMPARE(i32(messageOf({&area}, nullptr), r + 8), 0);
    }

    void triangleAndAgentSource()
    {
        m_factory->agentKey = [] { return QStringLiteral("K"); };
        auto *bind = new AgentBindSource(7, m_factory, QStringLiteral("Left"));
        m_factory->registerSource(bind);
        Area quad(m_context, 4);
        Area tri(m_context, 3);
        tri.setInputCornerPoints({0.0, 1.0}, {1.0, 1.0}, {0.5, 0.0});
        tri.setSource(bind);
        const QByteArray m = messageOf({&quad, &tri}, nullptr);
        QCOMPARE(i32(m, 24), 2);
        const int r2 = 128 + 641;
        QCOMPARE(i32(m, 128 + 12), 0); // no current slice
        QCOMPARE(i32(m, r2 + 309), 7); // meant for agent 7 only
        QCOMPARE(f64(m, r2 + 16 + 3 * 16), 0.5); // the third corner repeated
        QCOMPARE(f64(m, r2 + 16 + 3 * 16 + 8), 0.0);
        // Each slice has its own vertex blob after the reserved three.
        QCOMPARE(i32(m, 128 + 96), 3);
        QCOMPARE(i32(m, r2 + 96), 6);
        ParsedScene parsed;
        QString error;
        QVERIFY2(parseSceneMessage(m, &parsed, &error), qPrintable(error));
        QCOMPARE(parsed.blobs.size(), 9);
        tri.setSource(nullptr);
    }

    void imageMaskTravelsAsHeaderAndBlob()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("mask.png"));
        QImage picture(4, 2, QImage::Format_ARGB32);
        picture.fill(QColor(10, 20, 30, 255));
        picture.setPixelColor(0, 0, QColor(200, 20, 30, 255));
        QVERIFY(picture.save(file));
        Area area(m_context, 4);
        auto *mask = new ImageMask(m_context, file);
        mask->channelParameter()->setIntValue(ImageMask::Red);
        area.addImageMask(mask);
        QCOMPARE(mask->imageData().size(), 8);

        const QByteArray m = messageOf({&area}, nullptr);
        const int r = 128;
        QCOMPARE(i32(m, r + 633), 1); // one mask header follows the record
        const int h = r + 641;
        QCOMPARE(i32(m, h), 108);
        QCOMPARE(i32(m, h + 8), 6); // after the reserved, vertex and two quad blobs
        QCOMPARE(i32(m, h + 12), 4);
        QCOMPARE(i32(m, h + 16), 2);
        ParsedScene parsed;
        QString error;
        QVERIFY2(parseSceneMessage(m, &parsed, &error), qPrintable(error));
        const ParsedScene::Span blob = parsed.blobs.value(6);
        QCOMPARE(m.mid(blob.offset, blob.size), mask->imageData());
        QVERIFY(m.mid(blob.offset, blob.size).contains(char(200))); // the red channel
    }

private:
    TempXdg m_xdg;
    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
    Host m_host;
};

KORBO_TEST_GUI_MAIN(TstAreaScene)
#include "tst_areascene.moc"
