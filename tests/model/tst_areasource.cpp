/*
 * Checks a source's identity strings, reference counting, fades, stored records, start and stop,
 * and the hand-over of frames between threads. Each test builds its own TestSource objects and
 * shares no state with the others. Table-driven tests take their rows from the matching _data
 * slot. Record tests compare stored bytes with a layout written out by hand, then read records of
 * three versions back. The frame tests need an OpenGL context: a producer publishes into a ring of
 * textures, and beginMasterRender() on the render side picks the one to show.
 */
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDataStream>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>
#include <QPointer>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <memory>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Stands in for a real source: the position is a plain field, so a test sets the playing time
// itself instead of waiting for a clock. It also opens up the ghost flag and the activity step of
// the base class, which lets a test trigger one fade update directly.
class TestSource : public AreaSource
{
public:
    using AreaSource::AreaSource;
    QString caption() const override { return QStringLiteral("Test"); }
    QString typeName() const override { return QStringLiteral("Test kind"); }
    qint64 positionMs() const override { return position; }
    bool isPlaying() const override { return false; }
    void setGhostable(bool on) { m_ghostable = on; }
    void runActivity() { activityTimerAction(); }
    qint64 position = 0;
};

// Big-endian stream pieces written out by hand.
QByteArray variantDouble(double v)
{
    // QDataStream writes a QVariant as a 32-bit type id (6 is double), one null-flag byte and then
    // the value, so a double takes 4 + 1 + 8 = 13 bytes.
    QByteArray b = be32(6) + QByteArray(1, 0);
    quint64 bits;
    // Copying the bits into an integer lets the byte order be swapped without reading the double
    // through a pointer of another type.
    std::memcpy(&bits, &v, 8);
    QByteArray d(8, 0);
    qToBigEndian(bits, d.data());
    return b + d;
}

QByteArray variantInt(qint32 v)
{
    // Type id 2 is int; with the flag byte and the 4-byte value this makes 9 bytes.
    return be32(2) + QByteArray(1, 0) + be32(quint32(v));
}

} // namespace

class TestAreaSource : public QObject
{
    Q_OBJECT
private slots:
    void utf8Hash31_data();
    void utf8Hash31();
    void keySplitting_data();
    void keySplitting();
    void identity();
    void oscKey_data();
    void oscKey();
    void releaseAndGhosts();
    void fades_data();
    void fades();
    void durationText();
    void recordBytes();
    void oldThreeValueRecord();
    void oldestRecordReadsNothing();
    void startTwiceRestarts();
    void frameRingNewerWins();
    void shownFrameIsFinishedForEveryContext();
    void frameMeterFirstTick();
};

void TestAreaSource::utf8Hash31_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("hash");
    // Worked by hand: 97 * 31 + 98 = 3105, then 3105 * 31 + 99 = 96354.
    QTest::newRow("abc") << "abc" << 96354u;
    QTest::newRow("empty") << "" << 0u;
    // UTF-8 bytes C3 A9, not the UTF-16 unit 0xE9.
    QTest::newRow("e-acute") << QString::fromUtf8("\xc3\xa9") << (0xC3u * 31u + 0xA9u);
    // Wraps at 32 bits.
    quint32 h = 0;
    // The cast to quint8 matters for bytes above 0x7F, which would be added as negative numbers
    // where char is signed. The unsigned sum wraps by definition, so the expected value is well
    // defined.
    for (char c : QByteArray("C:/media/a long movie name.mov#{1b4e28ba}"))
        h = h * 31u + quint8(c);
    QTest::newRow("wraps") << "C:/media/a long movie name.mov#{1b4e28ba}" << h;
}

void TestAreaSource::utf8Hash31()
{
    QFETCH(QString, text);
    QFETCH(quint32, hash);
    QCOMPARE(AreaSource::utf8Hash31(text), hash);
}

void TestAreaSource::keySplitting_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("id");
    // The last hash separates path from id, because a path may contain hashes itself. A key with
    // no hash is all path and has an empty id.
    QTest::newRow("two hashes") << "C:/a#b#c" << "C:/a#b" << "c";
    QTest::newRow("none") << "C:/a" << "C:/a" << "";
    QTest::newRow("hash in path") << "C:/m/a#b.mov#{x}" << "C:/m/a#b.mov" << "{x}";
}

void TestAreaSource::keySplitting()
{
    QFETCH(QString, key);
    QFETCH(QString, path);
    QFETCH(QString, id);
    QCOMPARE(AreaSource::sourcePathFromKey(key), path);
    QCOMPARE(AreaSource::sourceIdFromKey(key), id);
}

void TestAreaSource::identity()
{
    // An empty id makes the source generate its own UUID, which then forms the part of the key
    // after the hash.
    TestSource fresh(nullptr, "C:/m/a.mov", QString());
    QVERIFY(!QUuid(fresh.id()).isNull());
    QCOMPARE(fresh.key(), "C:/m/a.mov#" + fresh.id());
    // When path and id are equal the key is that one text, not "X#X".
    TestSource same(nullptr, "X", "X");
    QCOMPARE(same.key(), QStringLiteral("X"));
}

void TestAreaSource::oscKey_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("key");
    // The short key is the first four and last four characters of the id, in lower case and
    // without braces: 1B4E and A427 give 1b4ea427.
    QTest::newRow("uuid") << "p" << "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}" << "1b4ea427";
    // With fewer than four characters both ends cover the whole id, so it appears twice.
    QTest::newRow("short") << "p" << "abc" << "abcabc";
}

void TestAreaSource::oscKey()
{
    QFETCH(QString, path);
    QFETCH(QString, id);
    QFETCH(QString, key);
    TestSource s(nullptr, path, id);
    QCOMPARE(s.oscKey(), key);
}

void TestAreaSource::releaseAndGhosts()
{
    // Allocated on the heap because release() may delete the object. A ghostable source survives
    // its last release as a ghost, so the test has to delete it by hand.
    auto *ghosted = new TestSource(nullptr, "a", "a");
    ghosted->addRef();
    ghosted->addRef();
    ghosted->release();
    QVERIFY(!ghosted->isGhost());
    ghosted->release();
    QVERIFY(ghosted->isGhost());
    ghosted->release(); // a third release does nothing
    QCOMPARE(ghosted->refCount(), 0);
    // A new reference brings the ghost back to normal use.
    ghosted->addRef();
    QVERIFY(!ghosted->isGhost());
    delete ghosted;

    auto *doomed = new TestSource(nullptr, "b", "b");
    // A source that can't become a ghost is deleted by its last release. The QPointer is already
    // null with no event loop run in between, so the deletion happens inside release() and isn't
    // deferred.
    doomed->setGhostable(false);
    QPointer<AreaSource> watch(doomed);
    doomed->addRef();
    doomed->release();
    QVERIFY(watch.isNull());
}

void TestAreaSource::fades_data()
{
    // Duration is in seconds but position in milliseconds. Fading in at 500 ms gives 0.5 / 2 =
    // 0.25; at 9000 ms of 10 s one second is left, giving 1 / 2 = 0.5.
    QTest::addColumn<double>("duration");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<double>("level");
    // Fade in 2 s and fade out 2 s throughout.
    QTest::newRow("in, 0.5 s") << 10.0 << qint64(500) << 0.25;
    QTest::newRow("middle") << 10.0 << qint64(5000) << 1.0;
    QTest::newRow("out, 9 s") << 10.0 << qint64(9000) << 0.5;
    QTest::newRow("past the end") << 10.0 << qint64(10001) << 0.0;
    QTest::newRow("no duration, in") << 0.0 << qint64(500) << 0.25;
    // Without a duration there is no end to count back from, so the fade-out has no effect however
    // late the position is.
    QTest::newRow("no duration, out ignored") << 0.0 << qint64(9000) << 1.0;
}

void TestAreaSource::fades()
{
    QFETCH(double, duration);
    QFETCH(qint64, positionMs);
    QFETCH(double, level);
    TestSource s(nullptr, "f", "f");
    s.durationParameter()->setDoubleValue(duration);
    s.fadeInParameter()->setDoubleValue(2.0);
    s.fadeOutParameter()->setDoubleValue(2.0);
    s.position = positionMs;
    // The level is worked out in the activity step, so the parameters and position must be set
    // before it runs.
    s.runActivity();
    QCOMPARE(double(s.fadeLevel()), level);
}

void TestAreaSource::durationText()
{
    TestSource s(nullptr, "d", "d");
    QCOMPARE(s.durationText(), QStringLiteral("No duration"));
    s.durationParameter()->setDoubleValue(75.0);
    QCOMPARE(s.durationText(), QStringLiteral("00:01:15"));
    QCOMPARE(AreaSource::formatHms(3723000), QStringLiteral("01:02:03"));
    // Hours aren't wrapped into days or cut to two digits; the field grows to three.
    QCOMPARE(AreaSource::formatHms(qint64(100) * 3600000), QStringLiteral("100:00:00"));
}

void TestAreaSource::recordBytes()
{
    // The values differ from one another, so two fields stored in the wrong order would show up in
    // the byte comparison.
    TestSource s(nullptr, "r", "r");
    s.durationParameter()->setDoubleValue(5.0);
    s.fadeInParameter()->setDoubleValue(1.5);
    s.fadeOutParameter()->setDoubleValue(2.0);
    s.endBehaviorParameter()->setIntValue(1);
    s.crossfadeParameter()->setDoubleValue(0.5);
    s.setReservedText("r");
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        s.store(out);
    }
    // The text is stored as a QString: its length in bytes, 2, then one big-endian UTF-16 unit.
    // The explicit size is needed because the literal begins with a zero byte. The whole body is 3
    // * 13 + 9 + 13 + 1 + 4 + 2 = 68 bytes.
    const QByteArray body = variantDouble(5.0) + variantDouble(1.5) + variantDouble(2.0) + variantInt(1)
        + variantDouble(0.5) + QByteArray(1, 0) + be32(2) + QByteArray("\x00r", 2);
    // The body length stands in front of the body. Comparing as hex keeps a mismatch readable.
    QCOMPARE(bytes.toHex(), (be32(0xBDEAFFFF) + be32(quint32(body.size())) + body).toHex());

    TestSource back(nullptr, "b", "b");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(back.restore(in, AreaSource::FramedVersion));
    QCOMPARE(back.durationParameter()->toDouble(), 5.0);
    QCOMPARE(back.fadeInParameter()->toDouble(), 1.5);
    QCOMPARE(back.fadeOutParameter()->toDouble(), 2.0);
    QCOMPARE(back.endBehavior(), 1);
    QCOMPARE(back.crossfadeSeconds(), 0.5);
    QCOMPARE(back.reservedText(), QStringLiteral("r"));
}

void TestAreaSource::oldThreeValueRecord()
{
    // Records of this version have no marker or length, just three doubles. The trailing text
    // plays the part of whatever follows in the stream, which restore() must leave unread.
    const QByteArray bytes = variantDouble(7.0) + variantDouble(1.0) + variantDouble(3.0) + QByteArray("tail");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    TestSource s(nullptr, "o", "o");
    QVERIFY(s.restore(in, 0x20100));
    QCOMPARE(s.durationParameter()->toDouble(), 7.0);
    QCOMPARE(s.fadeInParameter()->toDouble(), 1.0);
    QCOMPARE(s.fadeOutParameter()->toDouble(), 3.0);
    // Values the old record lacks keep their defaults.
    QCOMPARE(s.endBehavior(), int(AreaSource::Repeat));
    QCOMPARE(s.crossfadeSeconds(), 0.0);
    QCOMPARE(in.device()->pos(), qint64(bytes.size() - 4)); // nothing beyond the three values
}

void TestAreaSource::oldestRecordReadsNothing()
{
    const QByteArray bytes = variantDouble(7.0);
    QDataStream in(bytes);
    TestSource s(nullptr, "o", "o");
    // For this version restore() succeeds without consuming a byte, even though a readable value
    // is waiting, and the duration stays at 0.
    QVERIFY(s.restore(in, 0x20003));
    QCOMPARE(in.device()->pos(), qint64(0));
    QCOMPARE(s.durationParameter()->toDouble(), 0.0);
}

void TestAreaSource::startTwiceRestarts()
{
    TestSource s(nullptr, "s", "s");
    QSignalSpy started(&s, &AreaSource::started);
    s.start(ActionReason::Operator);
    // Starting a running source neither emits started() again nor replaces the reason given by the
    // first start.
    s.start(ActionReason::Network);
    QCOMPARE(started.count(), 1);
    QCOMPARE(s.startReason(), ActionReason::Operator);
    QCOMPARE(s.timeLine()->state(), QTimeLine::Running);
    s.stop(ActionReason::Internal);
    QCOMPARE(s.timeLine()->state(), QTimeLine::NotRunning);
}

void TestAreaSource::frameRingNewerWins()
{
    GlTestContext gl;
    QVERIFY(gl.isValid());
    const unsigned t0 = gl.solidTexture(Qt::red);
    const unsigned t1 = gl.solidTexture(Qt::green);
    const unsigned t2 = gl.solidTexture(Qt::blue);
    TestSource s(nullptr, "ring", "ring");
    // The first texture is written first and the third is the one shown until a frame is taken.
    s.setRingTextures(t0, t1, t2);
    QCOMPARE(s.currentTexture(), t2);

    QCOMPARE(s.writeTexture(), t0);
    s.publishFrame(10); // first frame in t0
    QVERIFY(s.hasFence());
    QCOMPARE(s.writeTexture(), t1);
    s.publishFrame(20); // second frame in t1; t0 is written next
    // The frame in t0 was never taken, so its texture is reused and the render side goes straight
    // to the newer frame in t1. The producer never has to wait for the shown texture t2.
    QCOMPARE(s.writeTexture(), t0);
    s.beginMasterRender();
    QCOMPARE(s.currentTexture(), t1);
    QVERIFY(!s.hasNewFrame());
    QVERIFY(!s.hasFence());
    // Nothing new: the shown texture stays.
    s.beginMasterRender();
    QCOMPARE(s.currentTexture(), t1);

    // A fixed texture is kept even when a frame is taken.
    TestSource fixed(nullptr, "fixed", "fixed");
    fixed.setRingTextures(t0, t1, t2, true);
    fixed.publishFrame(0);
    fixed.beginMasterRender();
    QCOMPARE(fixed.currentTexture(), t2);
    QVERIFY(!fixed.hasNewFrame());
    QVERIFY(!fixed.hasFence());
}

// A producer thread with a context of its own draws a long frame into the
// ring's write texture and publishes it. Once the render side has taken it
// as the shown texture, another context reading that texture (the canvas
// draws the shown texture without a fence of its own) finds the producer's
// drawing complete, not the cleared or half-drawn texture.
void TestAreaSource::shownFrameIsFinishedForEveryContext()
{
    GlTestContext gl;
    QVERIFY(gl.isValid());
    constexpr int Side = 2048;
    constexpr int Passes = 48;
    TestSource s(nullptr, "fenced", "fenced");

    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(gl.context()->format());
    surface->create();
    auto producerContext = std::make_unique<QOpenGLContext>();
    producerContext->setFormat(gl.context()->format());
    // Sharing lets the render side and the reading context use the texture that the producer
    // creates.
    producerContext->setShareContext(gl.context());
    QVERIFY(producerContext->create());

    std::atomic<unsigned> texture{0};
    std::atomic<bool> published{false};
    std::atomic<bool> readDone{false};
    std::unique_ptr<QThread> producer(QThread::create([&] {
        if (!producerContext->makeCurrent(surface.get()))
            return;
        auto *f = producerContext->versionFunctions<QOpenGLFunctions_2_1>();
        f->initializeOpenGLFunctions();
        {
            QOpenGLFramebufferObject fbo(Side, Side, GL_TEXTURE_2D);
            // The shown texture starts as 0, so the render loop below can tell when the real one
            // has been taken.
            s.setRingTextures(fbo.texture(), 0, 0);
            fbo.bind();
            f->glViewport(0, 0, Side, Side);
            f->glClearColor(1, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            f->glFinish(); // red for sure before the long drawing starts
            // Many blended full-size quads: the last one leaves pure green.
            f->glEnable(GL_BLEND);
            f->glBlendFunc(GL_ONE, GL_ZERO);
            for (int pass = 0; pass < Passes; ++pass) {
                // Blending with ONE and ZERO replaces the colour, so 47 passes leave half green
                // and only the last leaves full green. Reading too early therefore gives a colour
                // other than the expected one.
                const float g = pass + 1 == Passes ? 1.0f : 0.5f;
                f->glColor4f(0, g, 0, 1);
                f->glBegin(GL_QUADS);
                f->glVertex2f(-1, -1);
                f->glVertex2f(1, -1);
                f->glVertex2f(1, 1);
                f->glVertex2f(-1, 1);
                f->glEnd();
            }
            fbo.release();
            s.publishFrame(1);
            texture = fbo.texture();
            // Set last: once the main thread sees it, the ring, the frame and the texture name are
            // all in place.
            published = true;
            // The framebuffer object owns the texture, so it has to stay alive until the main
            // thread has read the pixel.
            while (!readDone)
                QThread::msleep(1);
        }
        f->glFinish();
        producerContext->doneCurrent();
    }));
    // A context can be made current only in the thread it belongs to, so it moves before the
    // thread starts.
    producerContext->moveToThread(producer.get());
    producer->start();
    QVERIFY(ProgressWait::waitFor([&] { return published.load(); }, 60000));

    // The render side takes the frame (at once or on a later pass).
    ProgressWait::Patience patience(60000);
    while (s.currentTexture() != texture && !patience.expired())
        s.beginMasterRender();
    QCOMPARE(s.currentTexture(), texture.load());
    QVERIFY(!s.hasFence());

    // Another context reads the shown texture's centre.
    QVERIFY(gl.makeCurrent());
    QOpenGLFunctions_2_1 *f = gl.gl();
    gl.createTarget(QSize(1, 1));
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glEnable(GL_TEXTURE_2D);
    f->glColor4f(1, 1, 1, 1);
    f->glBegin(GL_QUADS);
    // Set once for all four corners, so every fragment samples the texture's centre. The white
    // colour leaves the sample unchanged.
    f->glTexCoord2f(0.5f, 0.5f);
    f->glVertex2f(-1, -1);
    f->glVertex2f(1, -1);
    f->glVertex2f(1, 1);
    f->glVertex2f(-1, 1);
    f->glEnd();
    f->glDisable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    const QColor centre = gl.pixel(0, 0);
    readDone = true;
    producer->wait();
    QCOMPARE(centre, QColor(0, 255, 0));
}

void TestAreaSource::frameMeterFirstTick()
{
    TestSource s(nullptr, "m", "m");
    // One pass gives no interval between two ticks, and the rate then reads as infinite.
    s.beginMasterRender();
    QVERIFY(std::isinf(s.decodeFps()));
}

KORBO_TEST_GUI_MAIN(TestAreaSource)
#include "tst_areasource.moc"
