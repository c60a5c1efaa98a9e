#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "platform/media/MediaPlayer.h"
#include "sources/FFmpegDeviceSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/support/TexturePixel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Serves one file to every client at the pace of its playing time, as a
// live stream would arrive.
class PacedStreamServer : public QObject
{
public:
    PacedStreamServer(const QByteArray &data, int playMs)
        : m_data(data)
        , m_bytesPerMs(double(data.size()) / playMs)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto *clock = new QElapsedTimer;
                clock->start();
                auto *timer = new QTimer(socket);
                auto *sent = new qint64(0);
                connect(timer, &QTimer::timeout, socket, [this, socket, clock, sent] {
                    const qint64 due = qMin<qint64>(m_data.size(), qint64(clock->elapsed() * m_bytesPerMs));
                    if (due > *sent) {
                        socket->write(m_data.constData() + *sent, due - *sent);
                        *sent = due;
                    }
                });
                connect(socket, &QObject::destroyed, [clock, sent] {
                    delete clock;
                    delete sent;
                });
                timer->start(20);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
    QByteArray m_data;
    double m_bytesPerMs;
};

} // namespace

class TestFFmpegDeviceSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void captureReachesTheTexture();
    void aStartWhileTheFirstPictureIsTakenPlays();
    void networkStreamBuffersByTime();
    void refusedAddressesFailQuietly_data();
    void refusedAddressesFailQuietly();
    void recordRoundTrip();

private:
    static CapDeviceInfo testPicture();
    FFmpegDeviceSource *create(const CapDeviceInfo &info);

    GlTestContext *m_gl = nullptr;
    WorkContext *m_context = nullptr;
    SourcesFactory *m_factory = nullptr;
    QTemporaryDir m_dir;
};

void TestFFmpegDeviceSource::initTestCase()
{
    m_gl = new GlTestContext;
    if (!m_gl->isValid() || !m_gl->makeCurrent())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
    m_context = new WorkContext;
    m_context->setCanvasGLContext(m_gl->context());
    m_factory = new SourcesFactory(m_context);
}

void TestFFmpegDeviceSource::cleanupTestCase()
{
    delete m_factory;
    delete m_context;
    delete m_gl;
}

FFmpegDeviceSource *TestFFmpegDeviceSource::create(const CapDeviceInfo &info)
{
    auto *source = qobject_cast<FFmpegDeviceSource *>(m_factory->createSource(10, info.deviceKey(), QString()));
    if (!source)
        return nullptr;
    source->setDeviceInfo(info);
    source->createGLResources(m_gl->context());
    return source;
}

// FFmpeg's own test picture as a live stream, uncached.
CapDeviceInfo TestFFmpegDeviceSource::testPicture()
{
    CapDeviceInfo info;
    info.kind = CapDeviceInfo::NetworkStream;
    info.name = QStringLiteral("avdevice://lavfi:testsrc=size=64x48:rate=25");
    info.networkCaching = -1.0f;
    return info;
}

void TestFFmpegDeviceSource::captureReachesTheTexture()
{
    const CapDeviceInfo info = testPicture();
    std::unique_ptr<FFmpegDeviceSource> source(create(info));
    QVERIFY(source);
    QCOMPARE(source->sourceType(), 10);
    QCOMPARE(source->caption(), info.name);
    QCOMPARE(source->address(), info.name);
    source->load();
    MediaPlayer *player = source->player();
    QVERIFY(player);
    // Caching off: one packet at a time, and no cache figures.
    QVERIFY(!source->cacheParameter()->isVisible());
    QVERIFY(!source->cacheValueParameter()->isVisible());
    QVERIFY(!source->isBufferTimerActive());
    QCOMPARE(player->bufferValue(), 1);
    QCOMPARE(source->parameters(),
             (QList<Parameter *>{source->volumeParameter(), source->cacheValueParameter(), source->cacheParameter(),
                                 source->deinterlaceParameter()}));

    // The source starts itself once open and shows the pictures.
    QVERIFY(ProgressWait::waitFor([&] { return source->isLoaded() && source->hasNewFrame(); }, 20000));
    // The start goes to the player's thread, which says it plays once it has
    // taken the start: the first frame may come before.
    QVERIFY(ProgressWait::waitFor([&] { return source->isPlaying(); }, 20000));
    QVERIFY(source->volumeParameter()->isReadOnly()); // no sound
    QVERIFY(!source->preview().isNull());
    m_gl->makeCurrent();
    source->beginMasterRender();
    QCOMPARE(source->frameSize(), QSize(64, 48));
    const QImage image = textureImage(source->currentTexture(), QSize(64, 48));
    QVERIFY(!image.isNull());
    // The test picture is a row of colour bars: many colours, not one.
    QSet<QRgb> colours;
    for (int x = 0; x < 64; x += 4)
        colours.insert(image.pixel(x, 12) & 0xFFFFFF);
    QVERIFY2(colours.size() >= 4, qPrintable(QString::number(colours.size())));

    const QStringList lines = source->durationText().split(QLatin1Char('\n'));
    QCOMPARE(lines.last(), QStringLiteral("Network stream[FFmpeg] rawvideo 64x48 25.00 fps"));
}

// The device starts itself once loaded, and the player's thread rests the
// movie on its first picture unless a start came first. A start that comes
// while that thread takes the first picture plays: the rest never lands
// after it.
void TestFFmpegDeviceSource::aStartWhileTheFirstPictureIsTakenPlays()
{
    const CapDeviceInfo info = testPicture();
    std::unique_ptr<FFmpegDeviceSource> source(create(info));
    QVERIFY(source);
    QSemaphore atFirstPicture;
    QSemaphore goOn;
    source->setBeforeFirstFrame([&] {
        atFirstPicture.release();
        goOn.tryAcquire(1, 30000);
    });
    source->load();
    // Held without running the GUI thread's events: its start comes only now.
    const bool held = atFirstPicture.tryAcquire(1, 30000);
    const bool loaded = held && ProgressWait::waitFor([&] { return source->isLoaded(); }, 20000);
    goOn.release();
    QVERIFY2(held, "the player's thread did not reach the first picture");
    QVERIFY(loaded);
    // It plays on: a second of pictures after the one it was held on, and
    // it still says it plays.
    MediaPlayer *player = source->player();
    QVERIFY(player);
    const qint64 heldAt = player->position();
    QVERIFY2(ProgressWait::waitFor([&] { return player->position() >= heldAt + 1000; }, 20000),
             qPrintable(QStringLiteral("the movie rests at %1 ms although it was started").arg(player->position())));
    QVERIFY(source->isPlaying());
    source->setBeforeFirstFrame({});
}

void TestFFmpegDeviceSource::networkStreamBuffersByTime()
{
    const QString file = m_dir.filePath(QStringLiteral("live.ts"));
    MediaGenerator::Options clip;
    clip.audio = false;
    clip.width = 64;
    clip.height = 48;
    clip.frames = 500; // 20 s
    clip.container = QStringLiteral("mpegts");
    QString error;
    QVERIFY2(MediaGenerator::write(file, clip, &error), qPrintable(error));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    PacedStreamServer server(in.readAll(), 20000);
    QVERIFY(server.port() != 0);

    CapDeviceInfo info;
    info.kind = CapDeviceInfo::NetworkStream;
    info.name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.port());
    info.networkCaching = 500.0f;
    std::unique_ptr<FFmpegDeviceSource> source(create(info));
    QVERIFY(source);
    // A short probe, so that the stream opens without waiting seconds for it.
    QVariantHash format;
    format.insert(QStringLiteral("analyzeduration"), QStringLiteral("200000"));
    source->mergeOptions({{QStringLiteral("avformat"), format}});
    source->load();
    MediaPlayer *player = source->player();
    QVERIFY(player);
    QCOMPARE(player->bufferValue(), 500);
    QCOMPARE(source->cacheValueParameter()->toInt(), 1000);
    QVERIFY(source->cacheParameter()->isVisible());
    QVERIFY(source->cacheValueParameter()->isVisible());
    QVERIFY(source->isBufferTimerActive());

    // The read-ahead fills to about the buffer value and the figure shows it.
    QVERIFY(ProgressWait::waitFor([&] { return source->isLoaded() && source->hasNewFrame(); }, 30000));
    QVERIFY(ProgressWait::waitFor([&] { return source->cacheParameter()->toDouble() >= 300.0; }, 20000));
    QVERIFY(player->buffered() <= 500 + 200);

    // A new cache value halves into the player's buffer on the next refresh.
    source->cacheValueParameter()->setIntValue(3000);
    QVERIFY(ProgressWait::waitFor([&] { return player->bufferValue() == 1500; }, 5000));
    QCOMPARE(source->deviceInfo().networkCaching, 1500.0f);
    QCOMPARE(source->cacheParameter()->maximum().toDouble(), 3000.0);
    QVERIFY(ProgressWait::waitFor([&] { return player->buffered() >= 1000; }, 20000));
}

void TestFFmpegDeviceSource::refusedAddressesFailQuietly_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("local file") << "file:///etc/passwd";
    QTest::newRow("concat") << "concat:/etc/passwd|/etc/hosts";
    QTest::newRow("lavfi movie filter") << "avdevice://lavfi:movie=/etc/passwd";
    QTest::newRow("no scheme") << "/etc/passwd";
}

void TestFFmpegDeviceSource::refusedAddressesFailQuietly()
{
    QFETCH(QString, address);
    CapDeviceInfo info;
    info.kind = CapDeviceInfo::NetworkStream;
    info.name = address;
    std::unique_ptr<FFmpegDeviceSource> source(create(info));
    QVERIFY(source);
    source->load(); // a message box here would hang the test
    QVERIFY(ProgressWait::waitFor([&] { return source->isFailed(); }, 10000));
    QVERIFY(!source->isLoaded());
    source->start(ActionReason::Operator);
    QVERIFY(!source->isPlaying());
}

void TestFFmpegDeviceSource::recordRoundTrip()
{
    CapDeviceInfo info;
    info.kind = CapDeviceInfo::NetworkStream;
    info.name = QStringLiteral("rtsp://cam.local/live");
    info.networkCaching = 750.0f;
    std::unique_ptr<FFmpegDeviceSource> source(create(info));
    QVERIFY(source);
    source->volumeParameter()->setDoubleValue(40.0);
    source->deinterlaceParameter()->setBoolValue(true);
    QVariantHash format;
    format.insert(QStringLiteral("rtsp_transport"), QStringLiteral("tcp"));
    source->mergeOptions({{QStringLiteral("avformat"), format}});
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        source->store(out);
    }
    std::unique_ptr<FFmpegDeviceSource> back(
        qobject_cast<FFmpegDeviceSource *>(m_factory->createSource(10, QStringLiteral("other"), QString())));
    QVERIFY(back);
    {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(back->restore(in, 131841));
        QVERIFY(in.atEnd());
    }
    QCOMPARE(back->volumeParameter()->toDouble(), 40.0);
    QCOMPARE(back->deinterlaceParameter()->toBool(), true);
    QCOMPARE(back->deviceInfo().name, info.name);
    QCOMPARE(back->address(), info.name);
    QCOMPARE(back->cacheValueParameter()->toInt(), 1500);
    QCOMPARE(back->options().value(QStringLiteral("avformat")).toHash().value(QStringLiteral("rtsp_transport")),
             QVariant(QStringLiteral("tcp")));

    // The same record cut short anywhere in the device part fails cleanly.
    for (int cut : {bytes.size() - 1, bytes.size() - 20, bytes.size() / 2}) {
        std::unique_ptr<FFmpegDeviceSource> damaged(
            qobject_cast<FFmpegDeviceSource *>(m_factory->createSource(10, QStringLiteral("d%1").arg(cut), QString())));
        QDataStream in(bytes.left(cut));
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(!damaged->restore(in, 131841));
    }
}

KORBO_TEST_GUI_MAIN(TestFFmpegDeviceSource)
#include "tst_ffmpegdevicesource.moc"
