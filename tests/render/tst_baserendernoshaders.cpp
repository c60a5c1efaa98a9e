// A renderer whose GLSL programs cannot be built (here: the shader files are
// not there) logs the failure and draws nothing instead of crashing.
#include "render/BaseRender.h"
#include "render/GLShader.h"

#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QApplication>

class TestBaseRenderNoShaders : public QObject
{
    Q_OBJECT

private slots:
    void failedProgramsAreSkipped()
    {
        // The compiled-in shader files are deliberately not registered.
        GlTestContext gl;
        QVERIFY(gl.isValid());
        gl.createTarget(QSize(8, 8));
        gl.gl()->glClearColor(0, 0, 1, 1);
        gl.gl()->glClear(GL_COLOR_BUFFER_BIT);

        BaseRender render;
        render.setSize(QSize(8, 8));
        render.initializeGL();
        QVERIFY(BaseRender::isSharedSetUp());
        QVERIFY(BaseRender::areaProgram() && !BaseRender::areaProgram()->isLinked());
        QVERIFY(BaseRender::maskProgram() && !BaseRender::maskProgram()->isLinked());

        AreaShaderData data;
        data.layerCount = 0;
        render.renderAreaWithShader(data);
        render.renderMaskPolygons(MaskPolygonBuffers(), true, true);
        render.renderImageMask(MaskShaderData());
        render.renderBlendEdges(BlendQuads(), EdgeBlendCurves());
        QCOMPARE(gl.pixel(4, 4), QColor(0, 0, 255));
    }
};

KORBO_TEST_GL_MAIN(TestBaseRenderNoShaders)
#include "tst_baserendernoshaders.moc"
