/*
 * Tests the receiving end of Spout texture sharing: connecting by sender name, polling at the
 * chosen rate, following size changes, retrying after a loss and restoring the stored rate. Frames
 * come from an output in a child process or from a TextureShare::Sender made in the test itself.
 * The source's refresh timer drives it all, at the "FPS" rate while connected and once a second
 * otherwise, so the tests wait for a state instead of expecting it at once. The GL context, the
 * work context and the way sources are made come from one fixture shared by all tests, so a test
 * that suspends the GUI has to resume it.
 */
#include "render/SpoutDestination.h"
#include "sources/SourceKinds.h"
#include "sources/SpoutSource.h"
#include "tests/support/FramePattern.h"
#include "tests/support/OutputChild.h"
#include "tests/support/ReceivingSourceFixture.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include "model/SelectorParameter.h"
#include "platform/TextureShare.h"

#include <QDataStream>

// The Spout output in a child process shares; the Spout source here receives.

namespace {

// Built before main runs, and so before any sender or source here, and destroyed after main
// returns.
const ShareScope scope;

} // namespace

class TstSpoutSource : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;
    // Declared after m_xdg, so it is built once that stands and destroyed before that goes.
    ReceivingSourceFixture m_fixture;

    // The caller deletes the source. With start false it stays unstarted, so that it can be stored
    // or restored first.
    SpoutSource *makeSource(const QString &senderName, bool start = true)
    {
        return m_fixture.make<SpoutSource>(SourceKinds::Spout, senderName, {}, start);
    }

    // Reads back what a render would show now. The context must be current for the GL calls, and
    // the size is read after beginMasterRender so that it goes with the texture read.
    QByteArray shownRows(SpoutSource &source)
    {
        m_fixture.gl->makeCurrent();
        source.beginMasterRender();
        const QSize size = source.textureSize();
        return FramePattern::textureRows(source.currentTexture(), size.width(), size.height());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        m_fixture.context->setGuiSuspended(false);
    }
    void cleanupTestCase() { m_fixture.tearDown(); }

    void intervals_data()
    {
        QTest::addColumn<QString>("fps");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("60") << "60" << true << 17;
        QTest::newRow("30") << "30" << true << 33;
        QTest::newRow("25") << "25" << true << 40;
        QTest::newRow("15") << "15" << true << 67;
        // A connected source polls every 1000 / fps ms, rounded: 60 gives 16.7, so 17, and 15
        // gives 66.7, so 67. Text that is no number gives the interval of 60 rather than a
        // division by zero. Without a connection the rate does not count.
        QTest::newRow("reads as 0") << "x" << true << 17;
        QTest::newRow("not connected") << "25" << false << 1000;
    }
    void intervals()
    {
        QFETCH(QString, fps);
        QFETCH(bool, connected);
        QFETCH(int, intervalMs);
        QCOMPARE(SpoutSource::refreshIntervalMs(fps, connected), intervalMs);
    }

    void framesArriveExact_data()
    {
        QTest::addColumn<QSize>("size");
        // At four bytes a pixel the rows are 5464, 1332 and 12 bytes long, none a multiple of 16,
        // so rows padded to 16 bytes or a larger power of two would not match if copied as one
        // block.
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("odd 333x241") << QSize(333, 241);
        QTest::newRow("small 3x2") << QSize(3, 2);
    }
    // The output window's framebuffer (bottom row first) arrives in the
    // source's texture top row first; the timer runs at the "FPS" rate.
    void framesArriveExact()
    {
        QFETCH(QSize, size);
        OutputChild::Process child;
        // Started before the source is made, so that the source finds the sender and is connected
        // at once. The 6 is also given to rgbaRows below: both sides must use the same pattern.
        QVERIFY(child.start("spout", size.width(), size.height(), 6, "Show"));
        QVERIFY(SpoutSource::senderNames().contains(QStringLiteral("KORBO 2 DX11:Show")));
        SpoutSource *source = makeSource(QStringLiteral("KORBO 2 DX11:Show"));
        QVERIFY(source->isConnected());
        QCOMPARE(source->textureSize(), size);
        QCOMPARE(source->frameSize(), size);
        QCOMPARE(source->refreshTimer().interval(), 17);
        QVERIFY(source->refreshTimer().isActive());
        const QByteArray expected =
            FramePattern::topFirstRgba(FramePattern::rgbaRows(size.width(), size.height(), 6), size.width(),
                                       size.height());
        QVERIFY(OutputChild::waitFor([&] { return shownRows(*source) == expected; }));
        delete source;
    }

    // No sender: transparent textures of the project's size and a retry every
    // second; the sender that appears is taken at the next retry.
    void retriesUntilTheSenderComes()
    {
        SpoutSource *source = makeSource(QStringLiteral("KORBO 2 DX11:Late"));
        QVERIFY(!source->isConnected());
        QCOMPARE(source->refreshTimer().interval(), 1000);
        QVERIFY(source->refreshTimer().isActive());
        source->fpsParameter()->setIntValue(2); // "25"
        // The new rate is kept but does not speed up the retries; its 40 ms (1000 / 25) apply from
        // the connection on.
        QCOMPARE(source->refreshTimer().interval(), 1000);
        OutputChild::Process child;
        QVERIFY(child.start("spout", 20, 10, 1, "Late"));
        QVERIFY(OutputChild::waitFor([&] { return source->isConnected(); }, 5000));
        QCOMPARE(source->refreshTimer().interval(), 40);
        QCOMPARE(source->durationText().section('\n', -1), QStringLiteral("20x10"));
        delete source;
    }

    // A sender in this process: a size change remakes the textures; a sender
    // that goes counts failures until the source reconnects to its successor.
    void resizeAndReconnect()
    {
        // The pixels are never compared; the texture just gives sendTexture something to send.
        const unsigned picture = m_fixture.gl->uploadTexture(QImage(8, 8, QImage::Format_RGBA8888));
        auto sender = std::make_unique<TextureShare::Sender>();
        QVERIFY(sender->createSender("local", 12, 6));
        SpoutSource *source = makeSource(QStringLiteral("local"));
        QVERIFY(source->isConnected());
        QCOMPARE(source->textureSize(), QSize(12, 6));

        // Set up after the source has connected at 12x6, so the count of 1 below stands for the
        // change to 24x16 alone.
        QSignalSpy sized(source, &AreaSource::frameSizeChanged);
        m_fixture.gl->makeCurrent();
        QVERIFY(sender->sendTexture(picture, GL_TEXTURE_2D, 24, 16));
        QVERIFY(OutputChild::waitFor([&] { return source->textureSize() == QSize(24, 16); }, 5000));
        QCOMPARE(source->frameSize(), QSize(24, 16));
        QCOMPARE(source->resolutionParameter()->toString(), QStringLiteral("24x16"));
        QCOMPARE(sized.count(), 1);

        // While the GUI is suspended nothing is received.
        m_fixture.context->setGuiSuspended(true);
        sender.reset();
        // At 17 ms a poll, 300 ms would leave room for about 17 attempts on the sender that has
        // gone; a failure count still at 0 shows that none was made.
        QTest::qWait(300);
        QCOMPARE(source->failureCount(), 0);
        m_fixture.context->setGuiSuspended(false);

        // Now the polls fail and add up until the source gives the connection up and falls back to
        // the one-second retry.
        QVERIFY(OutputChild::waitFor([&] { return !source->isConnected(); }, 10000));
        QCOMPARE(source->refreshTimer().interval(), 1000);
        sender = std::make_unique<TextureShare::Sender>();
        // The same name as before, since the source looks for its sender by name. Connecting again
        // also clears the failure count.
        QVERIFY(sender->createSender("local", 24, 16));
        QVERIFY(OutputChild::waitFor([&] { return source->isConnected(); }, 5000));
        QCOMPARE(source->failureCount(), 0);
        delete source;
        m_fixture.gl->makeCurrent();
        m_fixture.gl->gl()->glDeleteTextures(1, &picture);
    }

    // The stored record keeps "FPS"; a source restored with 15 polls every 67 ms.
    void storedRate()
    {
        QByteArray bytes;
        {
            SpoutSource *source = makeSource(QStringLiteral("KORBO 2 DX11:Stored"), false);
            source->fpsParameter()->setIntValue(3); // "15"
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The encoding of Qt types depends on the stream version, so writer and reader must
            // set the same one.
            out.setVersion(QDataStream::Qt_5_9);
            source->store(out);
            delete source;
        }
        TextureShare::Sender sender;
        QVERIFY(sender.createSender("KORBO 2 DX11:Stored", 4, 4));
        SpoutSource *restored = makeSource(QStringLiteral("KORBO 2 DX11:Stored"), false);
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(restored->restore(in, AreaSource::FramedVersion));
        // Restoring must use up exactly what store wrote; bytes left over would put a reader of
        // further data out of step.
        QVERIFY(in.atEnd());
        QCOMPARE(restored->fpsParameter()->toString(), QStringLiteral("15"));
        // Started only after the restore and with the sender already there, so the first
        // connection runs at the restored rate and not at the default.
        restored->start(ActionReason::Operator);
        QVERIFY(restored->isConnected());
        QCOMPARE(restored->refreshTimer().interval(), 67);
        delete restored;
    }
};

int main(int argc, char *argv[])
{
    // "spout" is the same word that the tests pass to child.start; keep the two equal.
    return OutputChild::testMain<SpoutDestination, TstSpoutSource>(argc, argv, QStringLiteral("spout"));
}

#include "tst_spoutsource.moc"
