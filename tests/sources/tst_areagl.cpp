/*
 * Checks on a real OpenGL context that a slice's vertices reach its buffers and that the buffers
 * are deleted or kept as they should be. One GL context, work context and factory serve all the
 * tests. Each test gives a slice square masks, runs updateGeometry() and then updateAppearance(),
 * and asks GL itself about the buffers the slice reports.
 */
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/VectorMask.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QOpenGLFunctions_2_1>
#include <QtTest>

namespace {

// The square runs from 0.25 to 0.75 both ways. Plain, it becomes a single quad; inverted, it
// leaves the surrounding frame, which takes more.
void addSquareMask(Area &area, int side, bool inverted)
{
    auto *mask = new VectorMask(&area, side);
    for (QPointF p : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.75, 0.75), QPointF(0.25, 0.75)}) {
        VectorFigureNode node;
        node.point = node.handleIn = node.handleOut = p;
        mask->appendNode(node);
    }
    mask->invert.setBoolValue(inverted);
    area.addMask(mask);
}

} // namespace

// Mask and mesh buffers of a slice on a real GL context: what the renderers
// draw is what the slice tessellated, and the buffers go with the slice.
class TestAreaGl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void buffersHoldTheVertices();
    void closingKeepsBuffers();

private:
    GlTestContext *m_gl = nullptr;
    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
};

void TestAreaGl::initTestCase()
{
    m_gl = new GlTestContext;
    if (!m_gl->isValid() || !m_gl->makeCurrent())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
    // Has to follow makeCurrent(), since it works with GL functions.
    MapPrimitive::initMeshIndexBuffers(m_gl->gl());
    m_context = new WorkContext;
    m_factory = new SourcesFactory(m_context);
}

void TestAreaGl::cleanupTestCase()
{
    // Reverse order of creation, with the GL context going last.
    delete m_factory;
    delete m_context;
    delete m_gl;
}

void TestAreaGl::buffersHoldTheVertices()
{
    QOpenGLFunctions_2_1 *gl = m_gl->gl();
    unsigned outputBuffer = 0;
    {
        Area area(m_context, 4);
        addSquareMask(area, VectorMask::OutputSide, false);
        addSquareMask(area, VectorMask::InputSide, true);
        QVERIFY(area.updateGeometry());
        QVERIFY(area.updateAppearance());
        // The direct GL calls below act on whichever context is current, so the test's own is
        // selected again after the slice's work.
        QVERIFY(m_gl->makeCurrent());
        const MaskBufferInfo info = area.maskBufferInfoCopy();
        QCOMPARE(info.smooth, 1.0f);
        QVERIFY(info.outputBuffer != 0);
        QVERIFY(info.inputBuffer != 0);
        QCOMPARE(info.outputBytes, area.outputMaskVertices().size());
        QCOMPARE(info.inputBytes, area.inputMaskVertices().size());
        // One square: one quad of four vertices.
        QCOMPARE(info.outputBytes, 48);
        QByteArray read(info.outputBytes, 0);
        gl->glBindBuffer(GL_ARRAY_BUFFER, info.outputBuffer);
        gl->glGetBufferSubData(GL_ARRAY_BUFFER, 0, read.size(), read.data());
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        QCOMPARE(read, area.outputMaskVertices());
        // The inverted input square leaves the frame around it.
        QVERIFY(info.inputBytes > 48);

        const AreaRenderBlock block = area.renderBlockCopy();
        QCOMPARE(block.mesh.qualityLevel, 1);
        QCOMPARE(block.mesh.vertexBytes, 17 * 17 * 16);
        QVERIFY(block.mesh.vertexBuffer != 0);
        // The index buffer is the class's shared one for level 1, not one made for this slice.
        QCOMPARE(block.mesh.indexBuffer, MapPrimitive::indexBuffer(1));
        outputBuffer = info.outputBuffer;
        QVERIFY(gl->glIsBuffer(outputBuffer));
    }
    // The slice is gone by now and only the saved buffer name is left to ask about.
    QVERIFY(m_gl->makeCurrent());
    QVERIFY(!gl->glIsBuffer(outputBuffer));
}

void TestAreaGl::closingKeepsBuffers()
{
    QOpenGLFunctions_2_1 *gl = m_gl->gl();
    auto *area = new Area(m_context, 4);
    addSquareMask(*area, VectorMask::OutputSide, false);
    area->updateGeometry();
    QVERIFY(area->updateAppearance());
    unsigned buffer = area->outputMaskBuffer();
    QVERIFY(buffer != 0);
    // Once the context is closing, the slice's destructor leaves its GL buffers alone, so the test
    // deletes this one itself. The mark stays on the shared context, so a test that expects
    // buffers to be deleted has to run before this one.
    m_context->setClosing();
    delete area;
    QVERIFY(m_gl->makeCurrent());
    QVERIFY(gl->glIsBuffer(buffer));
    gl->glDeleteBuffers(1, &buffer);
}

KORBO_TEST_GUI_MAIN(TestAreaGl)
#include "tst_areagl.moc"
