/*
 * Checks the flipped copy and the metadata record as plain static calls, then runs an
 * NDIDestination against a receiver that finds it by NDIDestination::senderName. Two of the
 * sending tests call renderFrame() themselves on the test's thread and supply the framebuffer
 * through a callback; the last hands the destination to the clock controller's loop and only asks
 * for frames. A frame read in one render goes out in the next, so captureUntil can interleave
 * rendering with its captures. The project link supplies the size and the caption the sender
 * announces.
 */
#include "render/NDIDestination.h"
#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "tests/support/FramePattern.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "app/WorkContext.h"
#include "platform/FrameShare.h"
#include "platform/NdiLink.h"

#include <QHostInfo>
#include <QMutexLocker>

#include <cstring>

// The NDI output in one process, with a receiver of the NDI layer reading
// what it sends. (The source side in another process is in the sources
// tests.)

namespace {

const ShareScope scope;

// Stands in for the project. resize() announces the new size, while a direct write to size emits
// nothing and therefore belongs before the link is handed over.
class TestLink : public OutputProjectLink
{
public:
    QSize size{37, 5};
    QString caption = QStringLiteral("Show");
    QSize targetSize() const override { return size; }
    QString projectCaption() const override { return caption; }
    void resize(const QSize &s)
    {
        size = s;
        emit targetSizeChanged();
    }
};

std::unique_ptr<NdiLink::Receiver> receiverFor(const QByteArray &name)
{
    NdiLink::ReceiverSettings settings;
    settings.source.name = name;
    return NdiLink::Receiver::create(settings);
}

// Captures until a frame of that type came (up to ~20 s); its bytes go to *bytes.
bool captureUntil(NdiLink::Receiver &receiver, NdiLink::FrameType wanted, QByteArray *bytes,
                  NdiLink::VideoFrame *format = nullptr, const std::function<void()> &between = {})
{
    // 400 captures of at most 50 ms bound the wait to 20 s, plus whatever the between callback
    // takes.
    for (int i = 0; i < 400; ++i) {
        // Runs before every capture, so a caller can render the very frame it waits for from this
        // one thread.
        if (between)
            between();
        NdiLink::VideoFrame video;
        NdiLink::MetadataFrame metadata;
        const NdiLink::FrameType type = receiver.capture(&video, &metadata, 50);
        if (type == NdiLink::FrameType::Video) {
            // The bytes are copied before freeVideo() gives the buffer back. The copy in *format
            // keeps the old data pointer, so callers read just its size, rate and format fields.
            // Frames of the type not wanted are freed and dropped.
            if (type == wanted) {
                *bytes = QByteArray(reinterpret_cast<const char *>(video.data), video.lineStride * video.height);
                if (format)
                    *format = video;
            }
            receiver.freeVideo(&video);
        } else if (type == NdiLink::FrameType::Metadata) {
            if (type == wanted)
                *bytes = QByteArray(metadata.data, metadata.length);
            receiver.freeMetadata(&metadata);
        }
        if (type == wanted)
            return true;
    }
    return false;
}

} // namespace

class TstNdiOutput : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    void copyFlipped_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("destOffset");
        QTest::addColumn<int>("srcOffset");
        // Streaming stores (width a multiple of 4, at least 320 x 240), on
        // aligned and on unaligned memory; the plain copy for the rest.
        QTest::newRow("streamed, aligned") << 320 << 240 << 0 << 0;
        // A row is 1680 * 4 = 6720 bytes, a multiple of 16, so every destination row stays 4 bytes
        // off alignment. The odd height leaves a middle row that maps to itself.
        QTest::newRow("streamed, unaligned") << 1680 << 241 << 4 << 1;
        QTest::newRow("streamed, destination off by 8") << 324 << 240 << 8 << 0;
        // 1366 leaves a remainder of 2 when divided by 4, so this takes the plain copy although it
        // is large enough to stream.
        QTest::newRow("1366 wide") << 1366 << 240 << 0 << 3;
        QTest::newRow("narrow") << 5 << 3 << 1 << 2;
        QTest::newRow("one pixel") << 1 << 1 << 3 << 0;
    }
    void copyFlipped()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, destOffset);
        QFETCH(int, srcOffset);
        const int bytes = width * height * 4;
        QByteArray src(srcOffset + bytes, '\0');
        // i * 131 alone repeats every 256 bytes. A row of 320 pixels is 1280 bytes, five whole
        // periods, so all its rows would be equal and a missing flip would pass. The i / 977 term
        // makes neighbouring rows differ.
        for (int i = 0; i < bytes; ++i)
            src[srcOffset + i] = char((i * 131 + i / 977) & 0xFF);
        // Align the buffers' starts, so that the offsets decide the alignment.
        QByteArray destStore(destOffset + bytes + 32, char(0x5A));
        uchar *destBase = reinterpret_cast<uchar *>(destStore.data());
        // Moves up to the next multiple of 16: an address ending in 8 moves by 8, an aligned one
        // by 0. At most 15 of the 32 spare bytes go here, which leaves room for the guard byte
        // checked at the end.
        destBase += (16 - (reinterpret_cast<quintptr>(destBase) & 15)) & 15;
        NDIDestination::copyFlipped(destBase + destOffset,
                                    reinterpret_cast<const uchar *>(src.constData()) + srcOffset, width, height);
        const int rowBytes = width * 4;
        for (int y = 0; y < height; ++y) {
            // Destination row y must equal source row height - 1 - y: with 3 rows, row 0 is
            // compared with source row 2.
            const bool same = std::memcmp(destBase + destOffset + y * rowBytes,
                                          src.constData() + srcOffset + (height - 1 - y) * rowBytes,
                                          size_t(rowBytes))
                              == 0;
            QVERIFY2(same, qPrintable(QStringLiteral("row %1").arg(y)));
        }
        QCOMPARE(destBase[destOffset + bytes], uchar(0x5A)); // nothing written past the end
    }

    void metadataRecord()
    {
        // The record is compared byte for byte, so the runs of 14 spaces between attributes are
        // part of what is fixed here.
        const QByteArray gap(14, ' ');
        const QByteArray expected = "<ndi_product long_name=\"SAFFRELL KORBO 2 Vuze (64 bits)\"" + gap
                                    + "short_name=\"KORBO 2 Vuze (64 bits)\"" + gap + "manufacturer=\"SAFFRELL\""
                                    + gap + "version=\"2.3.0.2790\"" + gap + "session=\"studio-pc - Show\"" + gap
                                    + "model_name=\"\"" + gap + "serial=\"\"/>";
        QCOMPARE(NDIDestination::metadataRecord("studio-pc", "Show", QString()), expected);
        // A caption cannot end the attribute early.
        QVERIFY(NDIDestination::metadataRecord("pc", "A \"B\" <C> & D", QString())
                    .contains("session=\"pc - A &quot;B&quot; &lt;C&gt; &amp; D\""));
    }

    // Nothing is read back until a receiver connects; then the receiver gets
    // the connection metadata and frames in BGRA, upright, one frame late.
    void sendsOnlyToReceivers()
    {
        GlTestContext gl;
        QVERIFY(gl.isValid());
        WorkContext context;
        TestLink link;
        auto fbo = FramePattern::framebuffer(37, 5, 1);
        int framebufferAsked = 0;
        // Declared after the context, the link and the framebuffer, so it is destroyed before
        // them. The callback counts its calls to show whether a render got as far as wanting
        // pixels.
        NDIDestination ndi(&context, &link, [&] {
            ++framebufferAsked;
            return fbo.get();
        });
        ndi.activate();
        QVERIFY(ndi.isActive());
        for (int i = 0; i < 3; ++i)
            ndi.renderFrame();
        QCOMPARE(framebufferAsked, 0);
        QVERIFY(!ndi.hasPixelBuffers());
        QCOMPARE(ndi.framesRead(), quint64(0));

        auto receiver = receiverFor(NDIDestination::senderName);
        QVERIFY(receiver && receiver->isConnected());
        QByteArray bytes;
        // No render happens during this wait, so the metadata has to come from the connection
        // alone.
        QVERIFY(captureUntil(*receiver, NdiLink::FrameType::Metadata, &bytes));
        QCOMPARE(bytes, NDIDestination::metadataRecord(QHostInfo::localHostName(), "Show", QString()));

        ndi.renderFrame(); // starts the first read, sends nothing
        QVERIFY(ndi.hasPixelBuffers());
        NdiLink::VideoFrame none;
        // An empty capture here shows that the first render did not send its unfinished read.
        QCOMPARE(receiver->capture(&none, nullptr, 100), NdiLink::FrameType::None);
        ndi.renderFrame();
        NdiLink::VideoFrame format;
        QVERIFY(captureUntil(*receiver, NdiLink::FrameType::Video, &bytes, &format));
        QCOMPARE(format.width, 37);
        QCOMPARE(format.height, 5);
        QCOMPARE(format.fourcc, FrameShare::FourccBGRA);
        QCOMPARE(format.frameRateN, 60000);
        QCOMPARE(format.frameRateD, 1001);
        QCOMPARE(format.pictureAspectRatio, 37.0f / 5.0f);
        // Rows are packed: 37 * 4 = 148 bytes with no padding, which lets the whole image be
        // compared in one go below.
        QCOMPARE(format.lineStride, 37 * 4);
        QCOMPARE(bytes, FramePattern::topFirstBgra(FramePattern::rgbaRows(37, 5, 1), 37, 5));

        ndi.deactivate();
        QVERIFY(!ndi.isActive());
        QVERIFY(!ndi.hasPixelBuffers());
        QVERIFY(FrameShare::listSenders(FrameShare::Kind::Ndi).isEmpty());
    }

    // A new target size re-creates the sender; the next frames with a
    // receiver come at the new size.
    void targetSizeChangeRemakesSender()
    {
        GlTestContext gl;
        QVERIFY(gl.isValid());
        WorkContext context;
        TestLink link;
        auto fbo = FramePattern::framebuffer(37, 5, 2);
        // The callback looks at fbo when it is called, so replacing fbo later is enough to change
        // what is sent.
        NDIDestination ndi(&context, &link, [&] { return fbo.get(); });
        ndi.activate();
        auto receiver = receiverFor(NDIDestination::senderName);
        QByteArray bytes;
        QVERIFY(captureUntil(*receiver, NdiLink::FrameType::Video, &bytes, nullptr, [&] { ndi.renderFrame(); }));

        fbo = FramePattern::framebuffer(6, 9, 3);
        // The new framebuffer is in place before the signal goes out, so no render can pair the
        // new size with the old picture. The checks that follow run without an event loop in
        // between, so the change must be complete when resize() returns.
        link.resize(QSize(6, 9));
        QVERIFY(ndi.isActive());
        QVERIFY(!ndi.hasPixelBuffers());
        NdiLink::VideoFrame format;
        // The receiver finds the new sender by name and hands its metadata first.
        QVERIFY(captureUntil(*receiver, NdiLink::FrameType::Metadata, &bytes, nullptr, [&] { ndi.renderFrame(); }));
        // Taking the new sender's metadata first discards leftover 37 x 5 video on the way.
        QVERIFY(captureUntil(*receiver, NdiLink::FrameType::Video, &bytes, &format, [&] { ndi.renderFrame(); }));
        QCOMPARE(format.width, 6);
        QCOMPARE(format.height, 9);
        QCOMPARE(bytes, FramePattern::topFirstBgra(FramePattern::rgbaRows(6, 9, 3), 6, 9));
    }

    // In the render loop, without a framebuffer of its own, the output sends
    // the output window's frames.
    void sendsTheOutputWindow()
    {
        WorkContext context;
        context.setGuiSuspended(false);
        context.setGlReady(true);
        TestLink link;
        link.size = QSize(64, 48);
        VSyncBasedClockController *loop = ensureClockController(&context);
        loop->setProjectLink(&link);
        loop->createWindow(QGuiApplication::primaryScreen(), nullptr);
        loop->window()->show();
        QVERIFY(ProgressWait::waitForWindowExposed(loop->window()));
        NDIDestination ndi(&context);
        ndi.activate();
        {
            // The loop's thread uses this list too, so it is changed under the render lock.
            QMutexLocker lock(context.renderLock());
            context.outputDestinations().append(&ndi);
        }
        auto receiver = receiverFor(NDIDestination::senderName);
        QByteArray bytes;
        NdiLink::VideoFrame format;
        // The result is kept and checked after the cleanup. A failing QVERIFY returns at once,
        // which would leave the list pointing at a destroyed ndi.
        const bool got =
            captureUntil(*receiver, NdiLink::FrameType::Video, &bytes, &format, [&] {
                // The loop starts with a call it queues to this thread.
                QCoreApplication::processEvents();
                // Asked for again on every turn, because one request gives one frame and the
                // output runs a frame behind.
                loop->requestFrame();
            });
        {
            QMutexLocker lock(context.renderLock());
            context.outputDestinations().removeAll(&ndi);
        }
        ndi.deactivate();
        destroyClockController();
        QVERIFY(got);
        QCOMPARE(format.width, 64);
        QCOMPARE(format.height, 48);
        QCOMPARE(bytes.size(), 64 * 48 * 4);
    }
};

KORBO_TEST_GL_MAIN(TstNdiOutput)
#include "tst_ndioutput.moc"
