#include "app/WorkContext.h"
#include "sources/CameraCapture2Source.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QAbstractEventDispatcher>
#include <QOpenGLFunctions>
#include <QImage>
#include <QMutexLocker>
#include <QVideoSurfaceFormat>

#include <atomic>
#include <thread>
#include <cstring>

class TestCameraSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void unknownDeviceIsACleanSource();
    void framesUploadWithTheirOwnLayout_data();
    void framesUploadWithTheirOwnLayout();
    void slowCaptureThreadIsWaitedFor();
    void uploadWaitsForTheRenderLock();

private:
    // A camera no machine has, with its textures made and capturing, the
    // test's context current: frames are handed to it by hand.
    std::unique_ptr<CameraCapture2Source> capturingCamera()
    {
        std::unique_ptr<CameraCapture2Source> camera(
            qobject_cast<CameraCapture2Source *>(m_factory->createSource(5, QString(), QStringLiteral("Zm9v"))));
        if (!camera)
            return nullptr;
        m_gl->makeCurrent();
        camera->createGLResources(m_gl->context());
        m_gl->makeCurrent();
        return camera;
    }

    GlTestContext *m_gl = nullptr;
    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
};

void TestCameraSource::initTestCase()
{
    m_gl = new GlTestContext;
    if (!m_gl->isValid() || !m_gl->makeCurrent())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
    m_context = new WorkContext;
    m_context->setCanvasGLContext(m_gl->context());
    m_factory = new SourcesFactory(m_context);
}

void TestCameraSource::cleanupTestCase()
{
    delete m_factory;
    delete m_context;
    delete m_gl;
}

void TestCameraSource::unknownDeviceIsACleanSource()
{
    // "Zm9v" is the Base64 of "foo", a camera no machine has.
    std::unique_ptr<CameraCapture2Source> camera(
        qobject_cast<CameraCapture2Source *>(m_factory->createSource(5, QString(), QStringLiteral("Zm9v"))));
    QVERIFY(camera);
    QCOMPARE(camera->deviceName(), QByteArray("foo"));
    QCOMPARE(camera->caption(), QStringLiteral("Camera: "));
    QCOMPARE(camera->typeName(), QStringLiteral("Camera capture (internal)"));
    QCOMPARE(camera->sourceType(), 5);
    QVERIFY(!camera->isLoaded());
    camera->setFrameSize(QSize(1280, 720));
    QCOMPARE(camera->durationText(), QStringLiteral("Resolution: 1280x720"));

    m_gl->makeCurrent();
    camera->createGLResources(m_gl->context());
    QVERIFY(camera->isLoaded());
    QVERIFY(camera->isPlaying());
    QVERIFY(camera->isGLReady());
    // Held by a slice: a stop keeps the thread.
    camera->setRefCount(1);
    camera->stop(ActionReason::Operator);
    QVERIFY(!camera->isPlaying());
    QVERIFY(camera->isLoaded());
    // Released: the stop unloads it; a new GL set-up starts it again.
    camera->setRefCount(0);
    camera->stop(ActionReason::Operator);
    QVERIFY(!camera->isLoaded());
    QVERIFY(!camera->isGLReady());
    m_gl->makeCurrent();
    camera->createGLResources(m_gl->context());
    QVERIFY(camera->isLoaded());
    camera->unload();
}

void TestCameraSource::framesUploadWithTheirOwnLayout_data()
{
    // One pixel of red 10, green 20, blue 30 as each format lays it out.
    QTest::addColumn<int>("pixelFormat");
    QTest::addColumn<QByteArray>("pixel");
    QTest::newRow("RGB24") << int(QVideoFrame::Format_RGB24) << QByteArray("\x0a\x14\x1e", 3);
    QTest::newRow("BGR24") << int(QVideoFrame::Format_BGR24) << QByteArray("\x1e\x14\x0a", 3);
    // 0xAARRGGBB words, little-endian in memory.
    QTest::newRow("RGB32") << int(QVideoFrame::Format_RGB32) << QByteArray("\x1e\x14\x0a\xff", 4);
    QTest::newRow("ARGB32") << int(QVideoFrame::Format_ARGB32) << QByteArray("\x1e\x14\x0a\xff", 4);
    // 0xBBGGRRAA words.
    QTest::newRow("BGR32") << int(QVideoFrame::Format_BGR32) << QByteArray("\xff\x0a\x14\x1e", 4);
    QTest::newRow("BGRA32") << int(QVideoFrame::Format_BGRA32) << QByteArray("\xff\x0a\x14\x1e", 4);
    QTest::newRow("BGRA32 premultiplied") << int(QVideoFrame::Format_BGRA32_Premultiplied)
                                          << QByteArray("\xff\x0a\x14\x1e", 4);
}

void TestCameraSource::framesUploadWithTheirOwnLayout()
{
    QFETCH(int, pixelFormat);
    QFETCH(QByteArray, pixel);
    std::unique_ptr<CameraCapture2Source> camera = capturingCamera();
    QVERIFY(camera);

    // A 3 x 2 frame: rows of 9 or 12 bytes, padded to a multiple of 4, or
    // by 7 bytes that no alignment gives.
    const int width = 3, height = 2;
  for (int pad : {-1, 7}) {
    const int stride = pad < 0 ? ((width * pixel.size()) + 3) / 4 * 4 : width * pixel.size() + pad;
    QVideoFrame frame(stride * height, QSize(width, height), stride, QVideoFrame::PixelFormat(pixelFormat));
    QVERIFY(frame.map(QAbstractVideoBuffer::WriteOnly));
    std::memset(frame.bits(), 0x77, size_t(stride * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(frame.bits() + y * stride + x * pixel.size(), pixel.constData(), size_t(pixel.size()));
    frame.unmap();

    CameraFrameBuffer buffer(camera.get());
    m_gl->makeCurrent();
    QVERIFY(buffer.present(frame));
    QVERIFY(QTest::qWaitFor([&] { return camera->hasNewFrame(); }, 5000));
    camera->beginMasterRender();
    QOpenGLFunctions *gl = m_gl->context()->functions();
    GLuint fbo = 0;
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, camera->currentTexture(), 0);
    uchar read[width * height * 4];
    gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, read);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &fbo);
    for (int i = 0; i < width * height; ++i) {
        QCOMPARE(int(read[i * 4]), 10);
        QCOMPARE(int(read[i * 4 + 1]), 20);
        QCOMPARE(int(read[i * 4 + 2]), 30);
    }
    QTRY_COMPARE_WITH_TIMEOUT(camera->frameSize(), QSize(width, height), 5000);
  }

    // Not capturing: dropped.
    camera->setRefCount(1);
    camera->stop(ActionReason::Operator);
    CameraFrameBuffer buffer(camera.get());
    QVERIFY(buffer.present(QVideoFrame(QImage(2, 2, QImage::Format_RGB32))));
    QVERIFY(!camera->hasNewFrame());
    camera->setRefCount(0);
}

// A capture thread that takes longer than a stop's wait (a camera slow to
// let go) is waited for until it ends: the source never destroys it while
// it runs, and it never runs on past the source it uploads into.
void TestCameraSource::slowCaptureThreadIsWaitedFor()
{
    ReadFrameThread2::setStopWaitMs(50);
    std::unique_ptr<CameraCapture2Source> camera(
        qobject_cast<CameraCapture2Source *>(m_factory->createSource(5, QString(), QStringLiteral("Zm9v"))));
    QVERIFY(camera);
    m_gl->makeCurrent();
    camera->createGLResources(m_gl->context());
    ReadFrameThread2 *thread = camera->frameThread();
    QVERIFY(thread);
    QVERIFY(QTest::qWaitFor([thread] { return QAbstractEventDispatcher::instance(thread) != nullptr; }, 5000));
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(thread), [&] {
        began = true;
        QThread::msleep(400); // well past the two waits of a stop
        ended = true;
    }, Qt::QueuedConnection);
    QVERIFY(QTest::qWaitFor([&] { return began.load(); }, 5000));
    camera.reset();
    QVERIFY(ended);
    ReadFrameThread2::setStopWaitMs(ReadFrameThread2::DefaultStopWaitMs);
}

// The capture thread's upload waits for the render lock, which the output
// loop, the canvas and the players hold around their own GL work: while
// another thread holds it, a frame is dropped rather than uploaded beside
// that work; once it is let go, frames upload again.
void TestCameraSource::uploadWaitsForTheRenderLock()
{
    std::unique_ptr<CameraCapture2Source> camera = capturingCamera();
    QVERIFY(camera);
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QVideoFrame frame(image);

    std::atomic<bool> held{false};
    std::atomic<bool> letGo{false};
    std::thread holder([&] {
        QMutexLocker locker(m_context->renderLock());
        held = true;
        while (!letGo)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CameraFrameBuffer buffer(camera.get());
    QVERIFY(buffer.present(frame));
    const bool uploadedWhileHeld = camera->hasNewFrame();
    letGo = true;
    holder.join();
    QVERIFY(!uploadedWhileHeld);

    m_gl->makeCurrent();
    QVERIFY(buffer.present(frame));
    QVERIFY(camera->hasNewFrame());
    camera->unload();
}

KORBO_TEST_GUI_MAIN(TestCameraSource)
#include "tst_camerasource.moc"
