/*
 * Draws scenes through FFGLRender into a 64 x 64 offscreen target and checks single pixels, or the
 * renderer's mask scaling, against expected values. A scene enters a RenderData either over a
 * named channel from a second run of this executable, or as message bytes passed straight to
 * recievedData(). draw() then plays the host: it prepares the target, fills in an Instance from a
 * Frame and renders, after which shown() reads the result. The GL context and the red input
 * texture are made once in initTestCase() and shared, while each test makes its own renderer and
 * data.
 */
#include "plugin/FFGLRender.h"
#include "plugin/RenderData.h"
#include "plugin/SceneMaskRecord.h"
#include "render/agent/DataStreamSupport.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/SceneSlices.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QSettings>

#include <memory>
#include <unistd.h>

// The plug-in's renderer drawing received scenes into a framebuffer that
// stands in for the host's. This executable also runs as the program's side
// of the channel: "writer <channel>" sends a one-slice scene made by the
// program's own writer until it is killed.

namespace {

// Target, viewport and input texture share this size, so a slice's fractions turn into pixels by
// multiplying by 64: a rectangle 0.5 high ends at row 32.
constexpr int side = 64;

// Sends the same scene again and again, so a reader that attaches late still gets one. The loop is
// bounded: 400 rounds with a 50 ms pause last at least 20 seconds, which is also the reader's time
// limit, and the process then ends by itself if nobody has killed it.
int writerMain(const QString &channel)
{
    const QByteArray message = SceneSlices::message({SceneSlices::rect({0, 0, 1, 0.5})});
    DataStreamSupport writer(channel);
    writer.startSending();
    for (int i = 0; i < 400; ++i) {
        writer.send(message);
        QThread::msleep(50);
    }
    return 0;
}

// The host-side choices for one draw() call. The default agentId 7 matters to
// slicesOfOtherAgentsAreLeftOut(), which tags its slices 7 and 8 and relies on the default to pick
// the first.
struct Frame
{
    bool blackBackground = false;
    bool showInput = false;
    bool editorAlive = false;
    qint32 agentId = 7;
};

} // namespace

class TstPluginRender : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<GlTestContext> m_gl;
    GLuint m_input = 0;

    // One host frame: the input texture is a solid red 64 x 64, fully used.
    void draw(FFGLRender &render, RenderData &data, const Frame &frame = {})
    {
        m_gl->bindTarget();
        // The projection matrix is context state that outlives a draw, so it is reset here to keep
        // one test's leftovers from shifting the next one's picture.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // A renderer is initialised on its first draw only;
        // editViewShowsOnlyTheCurrentSliceInWhiteOnGreen() draws twice with the same one.
        if (!render.isGLReady())
            render.initializeGL();
        render.setOutputSize({side, side});
        render.setViewport({0, 0, side, side});
        FFGLRender::Instance instance;
        instance.renderData = &data;
        instance.agentId = frame.agentId;
        instance.blackBackground = frame.blackBackground;
        instance.showInput = frame.showInput;
        instance.editorAlive = frame.editorAlive;
        render.render(instance, m_input, m_gl->targetFramebuffer(), QSizeF(1, 1));
        // Waits until the GL commands have completed, then binds the target again, so the pixel
        // reads that follow don't depend on the binding the renderer left behind.
        glFinish();
        m_gl->bindTarget();
    }

    // Pixel (x, y) from the top-left, as the frame is shown.
    QRgb shown(int x, int y) { return m_gl->rgba(x, side - 1 - y); }

private slots:
    // The order counts: the temporary XDG folders come before anything that could read settings,
    // and the context before the target and texture made in it. A failure here makes Qt Test skip
    // the test functions, so missing shader programs show up once instead of as wrong pixels in
    // every test.
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_gl = std::make_unique<GlTestContext>();
        QVERIFY(m_gl->isValid());
        m_gl->createTarget({side, side});
        m_input = m_gl->solidTexture(QColor(255, 0, 0), {side, side});
        FFGLRender probe;
        probe.initializeGL();
        QVERIFY(PluginBaseRender::programsReady());
    }

    void oneSliceFromTheProgramInAnotherProcess()
    {
        // The process id keeps the channels of test runs going on at the same time apart.
        const QString channel = QStringLiteral("tst_plugin_%1").arg(getpid());
        RenderData data(channel);
        data.startStream();
        QProcess writer;
        // Two arguments after the program name give argc 3, which is what main() checks before it
        // takes the writer branch.
        writer.start(QCoreApplication::applicationFilePath(), {"writer", channel});
        QVERIFY(ProgressWait::waitForStart(writer));
        // Keeps the event loop turning while it waits, for up to 20 seconds, until the received
        // scene has its one active area.
        QTRY_COMPARE_WITH_TIMEOUT(data.activeAreas().size(), 1, 20000);
        writer.kill();
        writer.waitForFinished(5000);
        // The stream is stopped before drawing, so the picture comes from the scene already held
        // in data, with no writer running any more.
        data.stopStream();

        FFGLRender render;
        draw(render, data);
        // The slice covers the top half of the map and shows the host's input.
        QCOMPARE(shown(16, 8), qRgba(255, 0, 0, 255));
        // Row 30 is just inside the slice, whose lower edge is at 0.5 * 64 = 32; row 40 below is
        // just outside.
        QCOMPARE(shown(48, 30), qRgba(255, 0, 0, 255));
        QCOMPARE(shown(16, 40), qRgba(0, 0, 0, 0));
        QCOMPARE(shown(48, 60), qRgba(0, 0, 0, 0));
    }

    void backgroundAndInputPassThrough_data()
    {
        QTest::addColumn<bool>("blackBackground");
        QTest::addColumn<bool>("showInput");
        QTest::addColumn<uint>("background");
        QTest::newRow("transparent") << false << false << uint(qRgba(0, 0, 0, 0));
        QTest::newRow("Black BG") << true << false << uint(qRgba(0, 0, 0, 255));
        QTest::newRow("Show input") << false << true << uint(qRgba(255, 0, 0, 255));
        QTest::newRow("Show input over Black BG") << true << true << uint(qRgba(255, 0, 0, 255));
    }
    void backgroundAndInputPassThrough()
    {
        QFETCH(bool, blackBackground);
        QFETCH(bool, showInput);
        QFETCH(uint, background);
        RenderData data(QStringLiteral("unused"));
        // The message goes in directly and startStream() is not called, so the channel name given
        // above plays no part.
        data.recievedData(SceneSlices::message({SceneSlices::rect({0, 0, 1, 0.5})}));
        FFGLRender render;
        Frame frame;
        frame.blackBackground = blackBackground;
        frame.showInput = showInput;
        draw(render, data, frame);
        QCOMPARE(shown(16, 8), qRgba(255, 0, 0, 255));
        // Row 48 lies below the slice's edge at row 32, so it shows the background alone. In the
        // last data row both options are on, and the input must cover the black.
        QCOMPARE(shown(16, 48), QRgb(background));
    }

    void slicesOfOtherAgentsAreLeftOut()
    {
        SceneSlice mine = SceneSlices::rect({0, 0, 0.5, 1});
        mine.shaderData.agentId = 7;
        SceneSlice theirs = SceneSlices::rect({0.5, 0, 0.5, 1});
        theirs.shaderData.agentId = 8;
        // Its agent id is left as SceneSlices::rect() sets it, and the slice must appear for agent
        // 7 too. It fills rows 48 to 63 across the full width.
        SceneSlice everyone = SceneSlices::rect({0, 0.75, 1, 0.25});
        RenderData data(QStringLiteral("unused"));
        data.recievedData(SceneSlices::message({mine, theirs, everyone}));
        FFGLRender render;
        draw(render, data);
        QCOMPARE(shown(16, 16), qRgba(255, 0, 0, 255));
        // Only the slice of agent 8 covers this point, so it stays transparent. The next point, at
        // row 56, lies under that slice as well, but the one for everyone paints it red.
        QCOMPARE(shown(48, 16), qRgba(0, 0, 0, 0));
        QCOMPARE(shown(48, 56), qRgba(255, 0, 0, 255));
    }

    void masksCutTheSlice_data()
    {
        QTest::addColumn<int>("kind"); // 0 polygon quads, 1 image mask; each cuts the right half
        QTest::addColumn<bool>("inputSide");
        QTest::newRow("output polygons") << 0 << false;
        QTest::newRow("output image mask") << 1 << false;
        QTest::newRow("input image mask") << 1 << true;
    }
    void masksCutTheSlice()
    {
        QFETCH(int, kind);
        QFETCH(bool, inputSide);
        SceneSlice s = SceneSlices::rect({0, 0, 1, 1});
        if (kind == 0) {
            // Cuts the right half, keeps the left.
            SceneSlices::setOutputMask(s, SceneSlices::maskQuad({0.5, 0, 0.5, 1}, 0.0f)
                                              + SceneSlices::maskQuad({0, 0, 0.5, 1}, 1.0f));
        } else {
            // Keeps the left half (255), cuts the right (0).
            SceneSlice::ImageMask mask = SceneSlices::imageMask(8, 8, 0, inputSide);
            // One byte per pixel and 8 per row: for y = 3, bytes 24 to 27 become 255 and 28 to 31
            // keep their 0. Replacing 4 bytes with 4 leaves the image size unchanged.
            for (int y = 0; y < 8; ++y)
                mask.image.replace(y * 8, 4, QByteArray(4, char(255)));
            s.imageMasks.append(mask);
        }
        RenderData data(QStringLiteral("unused"));
        data.recievedData(SceneSlices::message({s}));
        // Makes sure the slice arrived; without it, the transparent pixel checked below would
        // prove nothing about the mask.
        QCOMPARE(data.activeAreas().size(), 1);
        FFGLRender render;
        draw(render, data);
        // Both samples are 16 pixels or so from the cut at column 32, so smoothing along the edge
        // cannot change them.
        QCOMPARE(shown(16, 32), qRgba(255, 0, 0, 255));
        QCOMPARE(shown(48, 32), qRgba(0, 0, 0, 0));
    }

    void depthMasksKeepWhatLiesBetweenTheirLevels_data()
    {
        QTest::addColumn<float>("nearLevel");
        QTest::addColumn<float>("farLevel");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("blurPasses");
        QTest::addColumn<bool>("kept");
        // With the depth at 0.5, the range 0.4 to 0.6 contains it and 0.6 to 0.9 does not;
        // inverting the tones turns the second result round.
        QTest::newRow("between") << 0.4f << 0.6f << 0u << 0 << true;
        QTest::newRow("outside") << 0.6f << 0.9f << 0u << 0 << false;
        QTest::newRow("outside, tones inverted") << 0.6f << 0.9f << quint32(SceneMaskRecord::InvertTones) << 0
                                                 << true;
        QTest::newRow("between, median and blur") << 0.4f << 0.6f << quint32(SceneMaskRecord::Median) << 2
                                                  << true;
    }
    void depthMasksKeepWhatLiesBetweenTheirLevels()
    {
        QFETCH(float, nearLevel);
        QFETCH(float, farLevel);
        QFETCH(quint32, flags);
        QFETCH(int, blurPasses);
        QFETCH(bool, kept);
        // The program sends image masks only; a depth-sensor header is its
        // longer record, made here from one: depth 0.5 everywhere.
        SceneSlice s = SceneSlices::rect({0, 0, 1, 1});
        s.imageMasks.append(SceneSlices::imageMask(8, 8, 128));
        QByteArray m = SceneSlices::message({s});
        // Byte offset of the mask record within the message; the edits below are all relative to
        // it. They depend on the message holding exactly this one slice and mask, so a change to
        // the record layout must be followed here.
        const int mask = 128 + 641;
        QByteArray extra(16, '\0');
        const float levels[3] = {nearLevel, farLevel, 0.5f};
        // Three floats take bytes 0 to 11 and the blur count bytes 12 to 15, which fills the 16
        // extra bytes.
        std::memcpy(extra.data(), levels, sizeof levels);
        std::memcpy(extra.data() + 12, &blurPasses, 4);
        // Inserting, not replacing, pushes what follows back by 16 bytes. The record grows from
        // 108 to 108 + 16 = 124 bytes, the length written into its header next.
        m.insert(mask + 108, extra);
        const qint32 header[2] = {124, SceneMaskRecord::DepthMask};
        m.replace(mask, 8, QByteArray(reinterpret_cast<const char *>(header), 8));
        m.replace(mask + 28, 4, QByteArray(reinterpret_cast<const char *>(&flags), 4));

        RenderData data(QStringLiteral("unused"));
        data.recievedData(m);
        // A refused message would draw nothing, and the "outside" row, which expects transparent
        // pixels, could then pass for the wrong reason.
        QCOMPARE(data.refusedMessages(), 0);
        FFGLRender render;
        draw(render, data);
        const QRgb expected = kept ? qRgba(255, 0, 0, 255) : qRgba(0, 0, 0, 0);
        QCOMPARE(shown(16, 16), expected);
        QCOMPARE(shown(48, 48), expected);
    }

    void editViewShowsOnlyTheCurrentSliceInWhiteOnGreen()
    {
        SceneSlice current = SceneSlices::rect({0, 0, 0.5, 1});
        current.isCurrent = true;
        SceneSlice other = SceneSlices::rect({0.5, 0, 0.5, 1});
        RenderData data(QStringLiteral("unused"));
        data.recievedData(SceneSlices::message({current, other}, Scene::FlagHighlight));
        FFGLRender render;
        Frame frame;
        // The highlight flag travels in the message, but the edit view also needs a live editor.
        // The second draw changes only this field, with the same renderer and data.
        frame.editorAlive = true;
        draw(render, data, frame);
        QCOMPARE(shown(16, 32), qRgba(255, 255, 255, 255));
        QCOMPARE(shown(48, 32), qRgba(0, 255, 0, 255));

        // The editor gone, the view is the plain scene again.
        frame.editorAlive = false;
        draw(render, data, frame);
        QCOMPARE(shown(16, 32), qRgba(255, 0, 0, 255));
        QCOMPARE(shown(48, 32), qRgba(255, 0, 0, 255));
    }

    void maskSupersamplingFollowsTheSetting_data()
    {
        QTest::addColumn<int>("msaa");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<float>("factor");
        QTest::newRow("auto, full HD") << 0 << QSize(1920, 1080) << 1.0f;
        // This picture is taller than full HD yet doubled, while the portrait one is narrower than
        // it and is not, so neither width nor height alone can decide the automatic case.
        QTest::newRow("auto, 1600 x 1200") << 0 << QSize(1600, 1200) << 2.0f;
        QTest::newRow("auto, portrait full HD") << 0 << QSize(1080, 1920) << 1.0f;
        QTest::newRow("on") << 1 << QSize(1920, 1080) << 2.0f;
        QTest::newRow("off") << 2 << QSize(800, 600) << 1.0f;
    }
    void maskSupersamplingFollowsTheSetting()
    {
        QFETCH(int, msaa);
        QFETCH(QSize, input);
        QFETCH(float, factor);
        {
            // The inner scope destroys the QSettings object, which writes out pending changes
            // before the renderer looks the value up.
            QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "SAFFRELL", "KorboPluginTest");
            settings.setValue("MSAA", msaa);
        }
        FFGLRender render;
        // Named before initializeGL() and setOutputSize(), so that the setting is known by the
        // time the factor is worked out and the buffers are sized.
        render.setSettingsApplication("KorboPluginTest");
        render.initializeGL();
        render.setOutputSize(input);
        QCOMPARE(render.factor(), factor);
        QCOMPARE(render.multisample(), factor == 2.0f);
        // The input-side mask buffer is the input size times the factor.
        GLint width = 0;
        GLint height = 0;
        glBindTexture(GL_TEXTURE_2D, render.inputMaskTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        glBindTexture(GL_TEXTURE_2D, 0);
        // For the 1600 x 1200 row the texture must measure 3200 x 2400.
        QCOMPARE(QSize(width, height), input * factor);
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    // Handled before any GUI set-up, so the writer process runs on a plain QCoreApplication,
    // without a window system or GL.
    if (argc == 3 && qstrcmp(argv[1], "writer") == 0) {
        QCoreApplication app(argc, argv);
        return writerMain(QString::fromLocal8Bit(argv[2]));
    }
    QSurfaceFormat format;
    // draw() calls glMatrixMode(), which a core profile doesn't offer, hence 2.1 with the
    // compatibility profile. The default is set before the application and the test's context
    // exist, since contexts made earlier would not follow it.
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    TstPluginRender tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_pluginrender.moc"
