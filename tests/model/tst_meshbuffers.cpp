/*
 * Compares GPU buffers with their CPU copies, then checks the drawn result. The shared index
 * buffers are set up first and read back level by level; a group then builds its geometry, and its
 * vertex buffer is read back too. The last part draws the group's triangle strip from those two
 * buffers into a 64 by 64 target and samples pixels inside and outside the quad. Each stage needs
 * the GL state left by the one before it.
 */
#include "model/GroupPrimitives.h"
#include "model/MapPrimitive.h"

#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QApplication>

#include <vector>

// The shared index buffers and an item's vertex buffer on a real GL 2.1
// context: the uploaded bytes, and the strip drawn over the output quad.
class TstMeshBuffers : public QObject
{
    Q_OBJECT

private slots:
    void uploadsAndDraws();
};

void TstMeshBuffers::uploadsAndDraws()
{
    // Declared before the group, so it is destroyed after it and the group's destructor still runs
    // while the context object exists.
    GlTestContext context;
    if (!context.isValid())
        QFAIL("no OpenGL 2.1 context: run under Xvfb with GLX and Mesa, as tools/test does");
    QOpenGLFunctions_2_1 *gl = context.gl();
    MapPrimitive::initMeshIndexBuffers(gl);
    QVERIFY(MapPrimitive::glReady());
    for (int level = 0; level <= MapPrimitive::maxQuality; ++level) {
        const std::vector<quint32> &indices = MapPrimitive::meshIndices(level);
        QVERIFY(MapPrimitive::indexBuffer(level) != 0);
        std::vector<quint32> readBack(indices.size());
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, MapPrimitive::indexBuffer(level));
        // The size is counted in bytes, 4 for each quint32 index.
        gl->glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(indices.size() * 4), readBack.data());
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        QVERIFY(readBack == indices);
    }

    GroupPrimitives group(nullptr);
    group.setOutputCornerPoints({0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25});
    QVERIFY(group.updateGeometry());
    QVERIFY(group.updateAppearance());
    const MeshBufferInfo *info = group.meshBufferInfo();
    QVERIFY(info->vertexBuffer != 0);
    // A fresh group, with no quality set, draws with the shared indices of level 1 and not with a
    // buffer of its own.
    QCOMPARE(info->indexBuffer, MapPrimitive::indexBuffer(1));
    QByteArray vertices(info->vertexBytes, '\0');
    // This binding has to last until glVertexPointer() below, which takes its data from the buffer
    // bound at that moment.
    gl->glBindBuffer(GL_ARRAY_BUFFER, info->vertexBuffer);
    gl->glGetBufferSubData(GL_ARRAY_BUFFER, 0, vertices.size(), vertices.data());
    QCOMPARE(vertices, group.vertexData());

    context.createTarget(QSize(64, 64));
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    // Maps 0..1 onto the whole target, so the corners at 0.25 and 0.75 land on pixels 16 and 48 of
    // 64.
    gl->glOrtho(0, 1, 0, 1, -1, 1);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    gl->glColor4f(1, 1, 1, 1);
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    // With a vertex buffer bound, the null pointer means offset 0. Each vertex takes 16 bytes: two
    // floats of position, then 8 bytes that this draw skips.
    gl->glVertexPointer(2, GL_FLOAT, 16, nullptr);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, info->indexBuffer);
    gl->glDrawElements(GL_TRIANGLE_STRIP, info->indexCount, GL_UNSIGNED_INT, nullptr);
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glFinish();

    // The quad from 16 to 48 pixels is filled without holes; outside stays black.
    for (int y = 17; y < 47; y += 3) {
        // Samples 17, 20 ... 44 on both axes, which keeps clear of the quad's edges, where
        // rounding could decide the colour.
        for (int x = 17; x < 47; x += 3)
            QVERIFY2(context.pixel(x, y) == Qt::white, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
    for (const QPoint &p : {QPoint(5, 5), QPoint(58, 58), QPoint(10, 32), QPoint(32, 55)})
        QCOMPARE(context.pixel(p.x(), p.y()), QColor(Qt::black));
}

KORBO_TEST_GUI_MAIN(TstMeshBuffers)
#include "tst_meshbuffers.moc"
