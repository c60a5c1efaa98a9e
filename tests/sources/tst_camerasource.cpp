#include "app/WorkContext.h"
#include "sources/CameraCapture2Source.h"
#include "sources/SourcesFactory.h"
#include "render/RenderLockTurn.h"
#include "tests/support/FramePattern.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"
#include "tests/support/TexturePixel.h"

#include <QAbstractEventDispatcher>
#include <QOpenGLFunctions>
#include <QImage>
#include <QMutexLocker>
#include <QOffscreenSurface>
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
    void glWorkOfTheCaptureThreadWaitsForTheRenderLock();
    void aNewFrameSizeLeavesTheShownPictureAlone();

private:
    // A camera no machine has, capturing, with its textures made by its
    // capture thread, the test's context current: frames are handed to it
    // by hand (presentInCaptureThread).
    std::unique_ptr<CameraCapture2Source> capturingCamera()
    {
        std::unique_ptr<CameraCapture2Source> camera(
            qobject_cast<CameraCapture2Source *>(m_factory->createSource(5, QString(), QStringLiteral("Zm9v"))));
        if (!camera)
            return nullptr;
        m_gl->makeCurrent();
        camera->createGLResources(m_gl->context());
        if (!ProgressWait::waitFor([&] { return camera->currentTexture() != 0; }, 20000))
            return nullptr;
        m_gl->makeCurrent();
        return camera;
    }

    // Hands a frame to the camera's video surface in its capture thread, as
    // the camera itself does, and returns once it has been dealt with.
    static bool presentInCaptureThread(CameraCapture2Source *camera, const QVideoFrame &frame)
    {
        ReadFrameThread2 *thread = camera->frameThread();
        if (!thread
            || !ProgressWait::waitFor([thread] { return QAbstractEventDispatcher::instance(thread) != nullptr; }, 20000))
            return false;
        bool presented = false;
        QMetaObject::invokeMethod(
            QAbstractEventDispatcher::instance(thread),
            [&] {
                CameraFrameBuffer buffer(camera);
                presented = buffer.present(frame);
            },
            Qt::BlockingQueuedConnection);
        return presented;
    }

    // The newest frame made current (as the output loop does at a frame's
    // start), read back row 0 first as RGBA; the test's context current.
    QByteArray shownRows(CameraCapture2Source *camera, const QSize &size)
    {
        m_gl->makeCurrent();
        camera->beginMasterRender();
        return FramePattern::textureRows(camera->currentTexture(), size.width(), size.height());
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

    QVERIFY(presentInCaptureThread(camera.get(), frame));
    QVERIFY(camera->hasNewFrame());
    m_gl->makeCurrent();
    camera->beginMasterRender();
    const QImage read = textureImage(camera->currentTexture(), QSize(width, height));
    QVERIFY(!read.isNull());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor c = read.pixelColor(x, y);
            QCOMPARE(c.red(), 10);
            QCOMPARE(c.green(), 20);
            QCOMPARE(c.blue(), 30);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(camera->frameSize(), QSize(width, height), 5000);
  }

    // Presented in another thread than the capture thread: dropped, since
    // only the capture thread writes the camera's textures.
    CameraFrameBuffer buffer(camera.get());
    QVERIFY(buffer.present(QVideoFrame(QImage(2, 2, QImage::Format_RGB32))));
    QVERIFY(!camera->hasNewFrame());
    // Not capturing: dropped.
    camera->setRefCount(1);
    camera->stop(ActionReason::Operator);
    QVERIFY(presentInCaptureThread(camera.get(), QVideoFrame(QImage(2, 2, QImage::Format_RGB32))));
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
    QVERIFY(ProgressWait::waitFor([thread] { return QAbstractEventDispatcher::instance(thread) != nullptr; }, 5000));
    std::atomic<bool> began{false};
    std::atomic<bool> ended{false};
    QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(thread), [&] {
        began = true;
        QThread::msleep(400); // well past the two waits of a stop
        ended = true;
    }, Qt::QueuedConnection);
    QVERIFY(ProgressWait::waitFor([&] { return began.load(); }, 5000));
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
    QVERIFY(presentInCaptureThread(camera.get(), frame));
    const bool uploadedWhileHeld = camera->hasNewFrame();
    letGo = true;
    holder.join();
    QVERIFY(!uploadedWhileHeld);

    QVERIFY(presentInCaptureThread(camera.get(), frame));
    QVERIFY(camera->hasNewFrame());
    camera->unload();
}

// The capture thread's own GL work waits for the render lock too: it makes
// its context current and its textures only once it has the lock, and it
// deletes them, lets its context go and deletes it as it ends only with the
// lock again; meanwhile the textures stay.
void TestCameraSource::glWorkOfTheCaptureThreadWaitsForTheRenderLock()
{
    std::unique_ptr<CameraCapture2Source> camera(
        qobject_cast<CameraCapture2Source *>(m_factory->createSource(5, QString(), QStringLiteral("Zm9v"))));
    QVERIFY(camera);
    {
        QMutexLocker held(m_context->renderLock());
        m_gl->makeCurrent();
        camera->createGLResources(m_gl->context());
        QVERIFY(ProgressWait::waitFor(
            [&] { return RenderLockTurn::waiting().load() > 0 || camera->currentTexture() != 0; }, 20000));
        QCOMPARE(camera->currentTexture(), 0u);
    }
    QVERIFY(ProgressWait::waitFor([&] { return camera->currentTexture() != 0; }, 20000));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor(10, 20, 30));
    QVERIFY(presentInCaptureThread(camera.get(), QVideoFrame(image)));
    const QByteArray expected = QByteArray("\x0a\x14\x1e\xff", 4).repeated(16);
    QCOMPARE(shownRows(camera.get(), QSize(4, 4)), expected);
    const unsigned shown = camera->currentTexture();

    // A thread of its own holds the lock, with a context of its own that
    // shares the textures, while the camera is unloaded.
    QOffscreenSurface surface;
    surface.setFormat(m_gl->context()->format());
    surface.create();
    ReadFrameThread2 *thread = camera->frameThread();
    std::atomic<bool> held{false};
    std::atomic<int> endedWhileHeld{-1};
    std::atomic<int> keptWhileHeld{-1};
    std::thread holder([&] {
        QMutexLocker locker(m_context->renderLock());
        QOpenGLContext gl;
        gl.setFormat(m_gl->context()->format());
        gl.setShareContext(m_gl->context());
        const bool current = gl.create() && gl.makeCurrent(&surface);
        held = true;
        // Until the thread has ended, or waits for the lock to end.
        const QDeadlineTimer bound(20000);
        while (!thread->isFinished() && RenderLockTurn::waiting().load() == 0 && !bound.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        endedWhileHeld = thread->isFinished() ? 1 : 0;
        keptWhileHeld = current && gl.functions()->glIsTexture(shown) ? 1 : 0;
        gl.doneCurrent();
    });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    camera->unload();
    holder.join();
    QCOMPARE(endedWhileHeld.load(), 0);
    QCOMPARE(keptWhileHeld.load(), 1);
    QVERIFY(!camera->frameThread());
    QCOMPARE(camera->currentTexture(), 0u);
    m_gl->makeCurrent();
    QVERIFY(!m_gl->context()->functions()->glIsTexture(shown));
}

// A frame of another size never changes the picture on show: it goes into
// a texture of its own, and the shown one keeps its size and pixels until
// the next frame is taken. Frames of either size keep arriving complete.
void TestCameraSource::aNewFrameSizeLeavesTheShownPictureAlone()
{
    std::unique_ptr<CameraCapture2Source> camera = capturingCamera();
    QVERIFY(camera);
    const auto frameOf = [](const QSize &size, const QColor &colour) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        return QVideoFrame(image);
    };
    const auto rowsOf = [](const QSize &size, const QColor &colour) {
        const char pixel[4] = {char(colour.red()), char(colour.green()), char(colour.blue()), char(0xff)};
        return QByteArray(pixel, 4).repeated(size.width() * size.height());
    };
    const QSize small(4, 4);
    QVERIFY(presentInCaptureThread(camera.get(), frameOf(small, QColor(200, 0, 0))));
    QCOMPARE(shownRows(camera.get(), small), rowsOf(small, QColor(200, 0, 0)));
    const unsigned shown = camera->currentTexture();

    const QSize wide(8, 2);
    const QColor colours[] = {QColor(0, 0, 200), QColor(0, 200, 0), QColor(50, 60, 70), QColor(1, 2, 3)};
    QVERIFY(presentInCaptureThread(camera.get(), frameOf(wide, colours[0])));
    QVERIFY(camera->hasNewFrame());
    m_gl->makeCurrent();
    QCOMPARE(FramePattern::textureSize(shown), small);
    QCOMPARE(FramePattern::textureRows(shown, small.width(), small.height()), rowsOf(small, QColor(200, 0, 0)));
    for (const QColor &colour : colours) {
        if (colour != colours[0])
            QVERIFY(presentInCaptureThread(camera.get(), frameOf(wide, colour)));
        QCOMPARE(shownRows(camera.get(), wide), rowsOf(wide, colour));
        QCOMPARE(FramePattern::textureSize(camera->currentTexture()), wide);
    }
    QTRY_COMPARE_WITH_TIMEOUT(camera->frameSize(), wide, 20000);
    QVERIFY(presentInCaptureThread(camera.get(), frameOf(small, QColor(9, 8, 7))));
    QCOMPARE(shownRows(camera.get(), small), rowsOf(small, QColor(9, 8, 7)));
    camera->unload();
}

KORBO_TEST_GUI_MAIN(TestCameraSource)
#include "tst_camerasource.moc"
