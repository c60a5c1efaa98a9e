#include "render/NDIDestination.h"
#include "render/RenderLockTurn.h"
#include "sources/NDISource.h"
#include "sources/ReadNDIFrameThread.h"
#include "sources/SourceKinds.h"
#include "tests/support/FramePattern.h"
#include "tests/support/OutputChild.h"
#include "tests/support/ReceivingSourceFixture.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "platform/FrameShare.h"
#include "platform/NdiLink.h"

#include <QHostInfo>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QSignalSpy>

#include <atomic>
#include <thread>

// The NDI output in a child process sends; the NDI source here receives.

namespace {

const ShareScope scope;

// The picture the source shows now: its newest frame made current, read
// back row 0 first (the top row, as frames arrive).
QByteArray shownRows(NDISource &source, const QSize &size)
{
    source.beginMasterRender();
    return FramePattern::textureRows(source.currentTexture(), size.width(), size.height());
}

} // namespace

class TstNdiSource : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    ReceivingSourceFixture m_fixture;

    NDISource *makeSource(const QString &senderName)
    {
        return m_fixture.make<NDISource>(SourceKinds::Ndi, QStringLiteral("NDISOURCE"), senderName);
    }

    // Sends one frame of the pattern with that seed, top row first.
    static void sendPattern(NdiLink::Sender &sender, int width, int height, int seed)
    {
        QByteArray pixels = FramePattern::topFirstBgra(FramePattern::rgbaRows(width, height, seed), width, height);
        NdiLink::VideoFrame frame;
        frame.width = width;
        frame.height = height;
        frame.fourcc = FrameShare::FourccBGRA;
        frame.data = reinterpret_cast<uchar *>(pixels.data());
        frame.lineStride = width * 4;
        sender.sendVideoAsync(&frame);
        sender.sendVideoAsync(nullptr);
    }
    static QByteArray picture(int width, int height, int seed)
    {
        return FramePattern::topFirstRgba(FramePattern::rgbaRows(width, height, seed), width, height);
    }

    // Waits until the source shows that picture.
    bool shows(NDISource &source, const QSize &size, const QByteArray &expected)
    {
        return OutputChild::waitFor([&] {
            m_fixture.gl->makeCurrent();
            return source.frameSize() == size && shownRows(source, size) == expected;
        });
    }

private slots:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void cleanupTestCase() { m_fixture.tearDown(); }

    void framesArriveExact_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("1680x1050") << QSize(1680, 1050);
        QTest::newRow("odd 333x241") << QSize(333, 241);
        QTest::newRow("small 3x2") << QSize(3, 2);
    }
    // What the output window's framebuffer holds (bottom row first) arrives
    // upside down in the source's texture: the top row first, complete to
    // the right edge.
    void framesArriveExact()
    {
        QFETCH(QSize, size);
        OutputChild::Process child;
        QVERIFY(child.start("ndi", size.width(), size.height(), 5, "Show"));
        NDISource *source = makeSource(NDIDestination::senderName);
        QVERIFY(source);
        QVERIFY(source->receiveThread()->isSenderFound());
        QCOMPARE(source->caption(), QStringLiteral("NDI: KORBO 2 OUTPUT"));
        const QByteArray expected =
            FramePattern::topFirstRgba(FramePattern::rgbaRows(size.width(), size.height(), 5), size.width(),
                                       size.height());
        QVERIFY(shows(*source, size, expected));
        QVERIFY(source->durationText().endsWith(QStringLiteral("\n%1 x %2").arg(size.width()).arg(size.height())));
        delete source;
    }

    // The stream as other receivers see it: its name in the list, the
    // connection metadata byte for byte and the frame description.
    void streamDescription()
    {
        OutputChild::Process child;
        QVERIFY(child.start("ndi", 40, 30, 1, "Show"));
        QVERIFY(NDISource::findSources().contains(QStringLiteral("KORBO 2 OUTPUT")));
        NdiLink::ReceiverSettings settings;
        settings.source.name = NDIDestination::senderName;
        auto receiver = NdiLink::Receiver::create(settings);
        QVERIFY(receiver);
        bool metadataSeen = false;
        bool videoSeen = false;
        for (int i = 0; i < 100 && !videoSeen; ++i) {
            NdiLink::VideoFrame video;
            NdiLink::MetadataFrame metadata;
            switch (receiver->capture(&video, &metadata, 100)) {
            case NdiLink::FrameType::Metadata:
                QCOMPARE(QByteArray(metadata.data, metadata.length),
                         "<ndi_product long_name=\"SAFFRELL KORBO 2 Vuze (64 bits)\"              "
                         "short_name=\"KORBO 2 Vuze (64 bits)\"              manufacturer=\"SAFFRELL\"              "
                         "version=\"2.3.0.2790\"              session=\""
                             + QHostInfo::localHostName().toLocal8Bit()
                             + " - Show\"              model_name=\"\"              serial=\"\"/>");
                receiver->freeMetadata(&metadata);
                metadataSeen = true;
                break;
            case NdiLink::FrameType::Video:
                QCOMPARE(video.fourcc, FrameShare::fourcc('B', 'G', 'R', 'A'));
                QCOMPARE(video.frameRateN, 60000);
                QCOMPARE(video.frameRateD, 1001);
                QCOMPARE(video.pictureAspectRatio, 40.0f / 30.0f);
                QCOMPARE(video.width, 40);
                QCOMPARE(video.lineStride, 160);
                receiver->freeVideo(&video);
                videoSeen = true;
                break;
            default:
                break;
            }
        }
        QVERIFY(metadataSeen);
        QVERIFY(videoSeen);
    }

    // The output process ends and another starts: the same source, not
    // loaded again, shows the new one's frames.
    void reconnectsAfterSenderRestart()
    {
        const QSize size(64, 36);
        auto child = std::make_unique<OutputChild::Process>();
        QVERIFY(child->start("ndi", size.width(), size.height(), 1, "Show"));
        NDISource *source = makeSource(NDIDestination::senderName);
        QVERIFY(shows(*source, size, FramePattern::topFirstRgba(FramePattern::rgbaRows(64, 36, 1), 64, 36)));
        child.reset();
        child = std::make_unique<OutputChild::Process>();
        QVERIFY(child->start("ndi", size.width(), size.height(), 2, "Show"));
        QVERIFY(shows(*source, size, FramePattern::topFirstRgba(FramePattern::rgbaRows(64, 36, 2), 64, 36)));
        delete source;
    }

    // Another sender is on the list, so the receive thread has a connection
    // to make: it makes none for a sender that is not there.
    void senderNotFound()
    {
        auto other = NdiLink::Sender::create({"someone else", {}, true, false});
        QVERIFY(other);
        QTest::ignoreMessage(QtWarningMsg, "NDI source \"NOBODY\" not found");
        NDISource *source = makeSource(QStringLiteral("NOBODY"));
        QVERIFY(source);
        QVERIFY(!source->receiveThread()->isSenderFound());
        QVERIFY(source->receiveThread()->senderCount() >= 1);
        QVERIFY(source->durationText().endsWith(QStringLiteral("\nThe sender not found.")));
        source->start(ActionReason::Operator);
        // Two rounds of the running thread: it has dealt with the connection.
        const quint64 rounds = source->receiveThread()->roundsDone();
        QTRY_VERIFY_WITH_TIMEOUT(source->receiveThread()->roundsDone() >= rounds + 2, 20000);
        QVERIFY(!source->receiveThread()->hasReceiver());
        QCOMPARE(source->receiveThread()->capturesStarted(), quint64(0));
        delete source;
    }

    // A sender in this process: a new frame size reaches the source once;
    // stop pauses the captures and start resumes them.
    void sizeChangeAndPause()
    {
        auto sender = NdiLink::Sender::create({"local", {}, true, false});
        QVERIFY(sender);
        const auto send = [&](int width, int height, int seed) {
            QByteArray pixels = FramePattern::topFirstBgra(FramePattern::rgbaRows(width, height, seed), width, height);
            NdiLink::VideoFrame frame;
            frame.width = width;
            frame.height = height;
            frame.fourcc = FrameShare::FourccBGRA;
            frame.data = reinterpret_cast<uchar *>(pixels.data());
            frame.lineStride = width * 4;
            sender->sendVideoAsync(&frame);
            sender->sendVideoAsync(nullptr);
        };
        NDISource *source = makeSource(QStringLiteral("local"));
        QSignalSpy sized(source, &AreaSource::frameSizeChanged);
        send(4, 4, 1);
        QVERIFY(shows(*source, QSize(4, 4), FramePattern::topFirstRgba(FramePattern::rgbaRows(4, 4, 1), 4, 4)));
        send(8, 2, 2);
        QVERIFY(shows(*source, QSize(8, 2), FramePattern::topFirstRgba(FramePattern::rgbaRows(8, 2, 2), 8, 2)));
        send(8, 2, 3);
        QVERIFY(shows(*source, QSize(8, 2), FramePattern::topFirstRgba(FramePattern::rgbaRows(8, 2, 3), 8, 2)));
        QCOMPARE(sized.count(), 2);

        source->stop(ActionReason::Operator);
        // A capture under way ends within its time-out; none starts after it.
        // A round of the thread ends after its capture: the second round
        // after the stop began after it, and the rounds after that capture
        // nothing.
        ReadNDIFrameThread *thread = source->receiveThread();
        quint64 rounds = thread->roundsDone();
        QTRY_VERIFY_WITH_TIMEOUT(thread->roundsDone() >= rounds + 2, 20000);
        const quint64 captures = thread->capturesStarted();
        rounds = thread->roundsDone();
        QTRY_VERIFY_WITH_TIMEOUT(thread->roundsDone() >= rounds + 3, 20000);
        QCOMPARE(thread->capturesStarted(), captures);
        source->start(ActionReason::Operator);
        send(8, 2, 4);
        QVERIFY(shows(*source, QSize(8, 2), FramePattern::topFirstRgba(FramePattern::rgbaRows(8, 2, 4), 8, 2)));
        delete source;
    }

    // The receive thread's GL work waits for the render lock, which the
    // output loop, the canvas and the players hold around theirs: a frame
    // that arrives while another thread holds it is not uploaded meanwhile,
    // and the frames after the lock is let go show.
    void uploadsWaitForTheRenderLock()
    {
        auto sender = NdiLink::Sender::create({"locked", {}, true, false});
        QVERIFY(sender);
        const auto send = [&](int seed) {
            QByteArray pixels = FramePattern::topFirstBgra(FramePattern::rgbaRows(6, 4, seed), 6, 4);
            NdiLink::VideoFrame frame;
            frame.width = 6;
            frame.height = 4;
            frame.fourcc = FrameShare::FourccBGRA;
            frame.data = reinterpret_cast<uchar *>(pixels.data());
            frame.lineStride = 6 * 4;
            sender->sendVideoAsync(&frame);
            sender->sendVideoAsync(nullptr);
        };
        const auto picture = [](int seed) { return FramePattern::topFirstRgba(FramePattern::rgbaRows(6, 4, seed), 6, 4); };
        NDISource *source = makeSource(QStringLiteral("locked"));
        ReadNDIFrameThread *thread = source->receiveThread();
        send(1);
        QVERIFY(shows(*source, QSize(6, 4), picture(1)));

        const quint64 uploads = thread->framesUploaded();
        {
            QMutexLocker held(m_fixture.context->renderLock());
            const quint64 captures = thread->capturesStarted();
            send(2);
            // Two captures after the send began: the frame has been taken in
            // and its round has ended, with the lock held all along.
            QTRY_VERIFY_WITH_TIMEOUT(thread->capturesStarted() >= captures + 2, 20000);
            QCOMPARE(thread->framesUploaded(), uploads);
        }
        send(3);
        QVERIFY(shows(*source, QSize(6, 4), picture(3)));
        QVERIFY(thread->framesUploaded() > uploads);
        delete source;
    }

    // The receive thread's own GL work waits for the render lock too: it
    // makes its context current and its textures only once it has the lock,
    // and it deletes them, lets its context go and deletes it as it ends
    // only with the lock again; meanwhile the textures stay.
    void glWorkOfTheReceiveThreadWaitsForTheRenderLock()
    {
        auto sender = NdiLink::Sender::create({"lock turns", {}, true, false});
        QVERIFY(sender);
        NDISource *source = nullptr;
        {
            QMutexLocker held(m_fixture.context->renderLock());
            source = makeSource(QStringLiteral("lock turns"));
            QVERIFY(source);
            QVERIFY(ProgressWait::waitFor(
                [&] { return RenderLockTurn::waiting().load() > 0 || source->currentTexture() != 0; }, 20000));
            const unsigned madeWhileHeld = source->currentTexture();
            if (madeWhileHeld != 0)
                delete source;
            QCOMPARE(madeWhileHeld, 0u);
        }
        QVERIFY(ProgressWait::waitFor([&] { return source->currentTexture() != 0; }, 20000));
        sendPattern(*sender, 5, 3, 1);
        QVERIFY(shows(*source, QSize(5, 3), picture(5, 3, 1)));
        const unsigned shown = source->currentTexture();

        // A thread of its own holds the lock, with a context of its own that
        // shares the textures, while the source goes.
        QOffscreenSurface surface;
        surface.setFormat(m_fixture.gl->context()->format());
        surface.create();
        ReadNDIFrameThread *thread = source->receiveThread();
        std::atomic<bool> held{false};
        std::atomic<int> endedWhileHeld{-1};
        std::atomic<int> keptWhileHeld{-1};
        std::thread holder([&] {
            QMutexLocker locker(m_fixture.context->renderLock());
            QOpenGLContext gl;
            gl.setFormat(m_fixture.gl->context()->format());
            gl.setShareContext(m_fixture.gl->context());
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
        delete source;
        holder.join();
        QCOMPARE(endedWhileHeld.load(), 0);
        QCOMPARE(keptWhileHeld.load(), 1);
        m_fixture.gl->makeCurrent();
        QVERIFY(!m_fixture.gl->context()->functions()->glIsTexture(shown));
    }

    // A sender that changes its frame size never changes the picture on
    // show: the new size goes into textures of its own, and the shown one
    // keeps its size and pixels until the next frame is taken. Frames of the
    // new size keep arriving complete.
    void aNewFrameSizeLeavesTheShownPictureAlone()
    {
        auto sender = NdiLink::Sender::create({"resizing", {}, true, false});
        QVERIFY(sender);
        NDISource *source = makeSource(QStringLiteral("resizing"));
        ReadNDIFrameThread *thread = source->receiveThread();
        sendPattern(*sender, 4, 4, 1);
        QVERIFY(shows(*source, QSize(4, 4), picture(4, 4, 1)));
        const unsigned shown = source->currentTexture();

        const quint64 uploads = thread->framesUploaded();
        sendPattern(*sender, 8, 2, 2);
        QVERIFY(ProgressWait::waitFor([&] { return thread->framesUploaded() > uploads; }, 20000));
        {
            // Read as the render thread would, under the lock.
            QMutexLocker held(m_fixture.context->renderLock());
            m_fixture.gl->makeCurrent();
            QCOMPARE(FramePattern::textureSize(shown), QSize(4, 4));
            QCOMPARE(FramePattern::textureRows(shown, 4, 4), picture(4, 4, 1));
        }
        for (int seed = 2; seed <= 6; ++seed) {
            if (seed > 2)
                sendPattern(*sender, 8, 2, seed);
            QVERIFY(shows(*source, QSize(8, 2), picture(8, 2, seed)));
        }
        m_fixture.gl->makeCurrent();
        QCOMPARE(FramePattern::textureSize(source->currentTexture()), QSize(8, 2));
        delete source;
    }
};

int main(int argc, char *argv[])
{
    return OutputChild::testMain<NDIDestination, TstNdiSource>(argc, argv, QStringLiteral("ndi"));
}

#include "tst_ndisource.moc"
