/*
 * Checks the GL entry point table and the shader program class against a live context. The table
 * must resolve its functions and limit sample counts to what the driver offers; the program class
 * must report a failed build without keeping a half-made program, and must build each shader pair
 * from the resources. Failure tests swap in a message handler that stores log lines in a shared
 * list, then look at the lines and at what the program still holds.
 */
#include "render/GLShader.h"
#include "render/KorboOpenGLFunctions.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

void korboInitResources();

namespace {

struct LogLine
{
    QtMsgType type;
    QString category;
    QString text;
};
// Shared by the tests because a Qt message handler is a plain function and cannot carry a pointer
// to the test. A test that counts lines has to clear it first.
QList<LogLine> g_lines;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The category is copied into a QString because the context is only lent for the duration of
    // the call.
    g_lines.append({type, QString::fromLatin1(context.category), text});
}

const QByteArray plainVertex = "#version 120\nvoid main() { gl_Position = ftransform(); }\n";
const QByteArray plainFragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";

} // namespace

class TstGlShader : public QObject
{
    Q_OBJECT
    GlTestContext m_gl;

private slots:
    void initTestCase()
    {
        // The ":/GLSL/" paths used below open only once the resources are registered, so this has
        // to come before any test that builds from them.
        korboInitResources();
        QVERIFY(m_gl.isValid());
    }

    void tableResolvesEveryEntryPoint()
    {
        KorboOpenGLFunctions f;
        QVERIFY(f.initializeFunctions());
        const void *entries[] = {
            reinterpret_cast<void *>(f.glBindFramebuffer), reinterpret_cast<void *>(f.glBindRenderbuffer),
            reinterpret_cast<void *>(f.glCheckFramebufferStatus), reinterpret_cast<void *>(f.glDeleteFramebuffers),
            reinterpret_cast<void *>(f.glDeleteRenderbuffers), reinterpret_cast<void *>(f.glFramebufferRenderbuffer),
            reinterpret_cast<void *>(f.glFramebufferTexture1D), reinterpret_cast<void *>(f.glFramebufferTexture2D),
            reinterpret_cast<void *>(f.glFramebufferTexture3D), reinterpret_cast<void *>(f.glGenFramebuffers),
            reinterpret_cast<void *>(f.glGenRenderbuffers), reinterpret_cast<void *>(f.glGenerateMipmap),
            reinterpret_cast<void *>(f.glGetFramebufferAttachmentParameteriv),
            reinterpret_cast<void *>(f.glGetRenderbufferParameteriv), reinterpret_cast<void *>(f.glIsFramebuffer),
            reinterpret_cast<void *>(f.glIsRenderbuffer), reinterpret_cast<void *>(f.glRenderbufferStorage),
            reinterpret_cast<void *>(f.glBlitFramebuffer), reinterpret_cast<void *>(f.glRenderbufferStorageMultisample),
            reinterpret_cast<void *>(f.glBlendFuncSeparate), reinterpret_cast<void *>(f.glFenceSync),
            reinterpret_cast<void *>(f.glIsSync), reinterpret_cast<void *>(f.glDeleteSync),
            reinterpret_cast<void *>(f.glClientWaitSync), reinterpret_cast<void *>(f.glWaitSync)};
        for (const void *entry : entries)
            QVERIFY(entry != nullptr);

        // A resolved entry really works: a framebuffer name made through it is one.
        GLuint fbo = 0;
        f.glGenFramebuffers(1, &fbo);
        // Generating a name only reserves it. glIsFramebuffer() answers true once the name has
        // been bound, so the bind has to come before the check.
        f.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        QVERIFY(f.glIsFramebuffer(fbo));
        f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        f.glDeleteFramebuffers(1, &fbo);
    }

    void sampleCountIsTheDriversAndRequestsAreClamped()
    {
        KorboOpenGLFunctions f;
        QVERIFY(f.initializeFunctions());
        // Starts at -1 so that a query that writes nothing is not mistaken for a driver with 0
        // samples.
        GLint driver = -1;
        f.glGetIntegerv(GL_MAX_SAMPLES, &driver);
        QCOMPARE(f.maxSamples(), int(driver));
        QCOMPARE(f.clampSamples(0), 0);
        QCOMPARE(f.clampSamples(1000), int(driver));
        // A driver that reports 0 samples must turn a request for 1 into 0, hence qMin rather than
        // a plain 1.
        QCOMPARE(f.clampSamples(1), qMin(1, int(driver)));
    }

    void missingVertexFileFailsWithOneLine()
    {
        GLShader shader;
        g_lines.clear();
        QtMessageHandler previous = qInstallMessageHandler(collect);
        const bool built = shader.buildFromFiles("/nonexistent/missing.vert", ":/GLSL/renderArea.frag");
        // The old handler goes back before the first check: a failing QVERIFY returns from the
        // test at once, and would otherwise leave collect() installed and swallow its own report.
        qInstallMessageHandler(previous);
        QVERIFY(!built);
        QCOMPARE(g_lines.size(), 1);
        QCOMPARE(g_lines.first().category, QString("MSG"));
        QVERIFY(g_lines.first().text.startsWith("Can't open file:"));
        QVERIFY(g_lines.first().text.contains("/nonexistent/missing.vert"));
        QVERIFY(shader.shaders().isEmpty());
        QVERIFY(shader.fragmentSource().isEmpty()); // the fragment file was never read
    }

    void missingFragmentFileNamesTheFragmentPath()
    {
        GLShader shader;
        g_lines.clear();
        QtMessageHandler previous = qInstallMessageHandler(collect);
        // The vertex file exists here, so the one logged line must come from the second file. The
        // empty shader list below shows that the vertex shader is not kept when its partner cannot
        // be read.
        const bool built = shader.buildFromFiles(":/GLSL/renderArea.vert", ":/GLSL/nothere.frag");
        qInstallMessageHandler(previous);
        QVERIFY(!built);
        QCOMPARE(g_lines.size(), 1);
        QVERIFY(g_lines.first().text.contains(":/GLSL/nothere.frag"));
        QVERIFY(shader.shaders().isEmpty());
    }

    void brokenFragmentStopsAfterTheVertexShader()
    {
        GLShader shader;
        QtMessageHandler previous = qInstallMessageHandler(collect); // Qt reports the compile error
        const bool built = shader.buildFromSources(plainVertex, "#version 120\nvoid main() { nonsense }\n");
        qInstallMessageHandler(previous);
        QVERIFY(!built);
        QVERIFY(!shader.isLinked());
        // Unlike a missing file, a compile error comes after the vertex shader was added, so that
        // one shader stays in the program while the link never happens.
        QCOMPARE(shader.shaders().size(), 1);
        QCOMPARE(shader.shaders().first()->shaderType(), QOpenGLShader::ShaderType(QOpenGLShader::Vertex));
    }

    void everyResourceProgramLinks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("area") << "renderArea";
        QTest::newRow("image mask") << "renderImgMask";
        QTest::newRow("mask") << "renderMask";
        QTest::newRow("blend") << "renderBlend";
    }

    void everyResourceProgramLinks()
    {
        QFETCH(QString, name);
        GLShader shader;
        QVERIFY2(shader.buildFromFiles(":/GLSL/" + name + ".vert", ":/GLSL/" + name + ".frag"),
                 qPrintable(shader.log()));
        QVERIFY(shader.isLinked());
        QVERIFY(!shader.vertexSource().isEmpty());
        QVERIFY(!shader.fragmentSource().isEmpty());
    }

    void twoProgramsFromTheSameFilesAreIndependent()
    {
        GLShader a;
        GLShader b;
        QVERIFY(a.buildFromFiles(":/GLSL/renderBlend.vert", ":/GLSL/renderBlend.frag"));
        QVERIFY(b.buildFromFiles(":/GLSL/renderBlend.vert", ":/GLSL/renderBlend.frag"));
        QVERIFY(a.programId() != b.programId());
        // setUniformValue() writes to the program that is current, so each program is bound before
        // its value is set.
        QVERIFY(a.bind());
        a.setUniformValue("_gamma", 3.0f);
        QVERIFY(b.bind());
        b.setUniformValue("_gamma", 1.0f);
        GLfloat gammaA = 0;
        // glGetUniformfv() names its program, so a can be read while b is bound. Reading 3 after b
        // was given 1 shows that the two do not share uniforms.
        a.glGetUniformfv(a.programId(), a.uniformLocation("_gamma"), &gammaA);
        QCOMPARE(gammaA, 3.0f);
        b.release();
    }
};

KORBO_TEST_GUI_MAIN(TstGlShader)
#include "tst_glshader.moc"
