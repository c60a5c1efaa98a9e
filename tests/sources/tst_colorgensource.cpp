/*
 * Checks the generated colour source from three sides: what it paints, how large its framebuffer
 * is, and how its settings survive a stored record. Painting tests need a GL context, a factory
 * that knows the target size, and createGLResources before a texture or image is read. After that,
 * setting a parameter is enough to change the picture. The record tests need no GL context: they
 * write into a byte array and restore from it, except the one that checks a restore repaints a
 * source already on screen.
 */
#include "app/WorkContext.h"
#include "model/Project.h"
#include "model/SelectorParameter.h"
#include "sources/ColorGenSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDataStream>
#include <QPointer>

#include <cmath>

namespace {

constexpr unsigned GlTexture2D = 0x0DE1;

// Asks GL for the size of mip level 0 instead of trusting the source's own figures, so a texture
// that was never reallocated shows up. The context must be current. The 2D binding is left at 0,
// not put back to what it was.
QSize textureSize(GlTestContext &gl, unsigned texture)
{
    int w = 0, h = 0;
    gl.gl()->glBindTexture(GlTexture2D, texture);
    gl.gl()->glGetTexLevelParameteriv(GlTexture2D, 0, 0x1000, &w);
    gl.gl()->glGetTexLevelParameteriv(GlTexture2D, 0, 0x1001, &h);
    gl.gl()->glBindTexture(GlTexture2D, 0);
    return QSize(w, h);
}

// The colour that lies a fraction t of the way from a to b.
QColor mix(const QColor &a, const QColor &b, double t)
{
    // Alpha is fixed at 1.0, so the result is opaque whatever a and b hold. Red to blue at t =
    // 0.25 gives (0.75, 0, 0.25). Keep t within 0 to 1, since fromRgbF expects components in that
    // range.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
}

// The limit is inclusive and applies to each channel by itself: with the default, 251 passes
// against 255 and 250 does not. It leaves room for rounding between the shader's arithmetic and
// the doubles used here.
bool near(const QColor &actual, const QColor &expected, int tolerance = 4)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance && qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

QString describe(const QColor &c)
{
    return QString("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Red to blue: hue 0 and 2/3 at full saturation, lightness 0.5.
void setRedToBlue(ColorGenSource &s, int type, double value)
{
    // "Hue" is not set, so the source passed in must still have its first hue at 0. The gradient
    // is switched on last, when both colours, the type and the angle or radius are in place.
    s.parameter("Saturation")->setDoubleValue(1.0);
    s.parameter("Brightness")->setDoubleValue(0.5);
    s.parameter("Hue 2")->setDoubleValue(2.0 / 3.0);
    s.parameter("Saturation 2")->setDoubleValue(1.0);
    s.parameter("Brightness 2")->setDoubleValue(0.5);
    s.parameter("Gradient type")->setIntValue(type);
    s.parameter("Angle/Radius")->setDoubleValue(value);
    s.parameter("Gradient")->setBoolValue(true);
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name. There are no members, so each test builds its own context and factory and none
// depends on another having run.
class TestColorGenSource : public QObject
{
    Q_OBJECT
private slots:
    void newSourceIsOpaqueBlack();
    void framebufferSizes_data();
    void framebufferSizes();
    void gradientFollowsTargetSize();
    void gradientPixels_data();
    void gradientPixels();
    void infoText();
    void recordRoundTrip();
    void restoreOlderRecord();
    void restoreRepaintsShownSource();
    void releasedSourceGoesAtOnce();
};

void TestColorGenSource::newSourceIsOpaqueBlack()
{
    GlTestContext gl;
    QVERIFY(gl.isValid());
    SourcesFactory f;
    f.targetSize = [] { return QSize(1024, 768); };
    // The cast is unchecked. It relies on type number 8 giving a ColorGenSource, which the
    // sourceType comparison below confirms only after the fact.
    auto *s = static_cast<ColorGenSource *>(f.createAndLoadSource(8, QString(), QString(), {}));
    QVERIFY(s);
    QCOMPARE(s->sourceType(), 8);
    QCOMPARE(s->caption(), QString("Solid color/Gradient"));
    QCOMPARE(s->parameters().size(), 11);
    QCOMPARE(s->frameSize(), QSize(1024, 768));
    QVERIFY(s->isLoaded());
    s->createGLResources(gl.context());
    QVERIFY(s->isGLReady());
    QCOMPARE(s->texture(), s->framebufferTexture());
    // A solid colour needs 16 x 16 texels whatever the target.
    QCOMPARE(textureSize(gl, s->texture()), QSize(16, 16));
    const QImage picture = s->framebufferImage();
    QCOMPARE(picture.pixelColor(8, 8), QColor(0, 0, 0, 255));

    // Full lightness is white for any hue and saturation, so this one change is enough. No repaint
    // is asked for: reading the image again must already show the new value.
    s->parameter("Brightness")->setDoubleValue(1.0);
    QCOMPARE(s->framebufferImage().pixelColor(3, 3), QColor(255, 255, 255, 255));
}

void TestColorGenSource::framebufferSizes_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("gradient");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("solid") << QSize(1920, 1080) << false << QSize(16, 16);
    QTest::newRow("gradient") << QSize(1920, 1080) << true << QSize(1920, 1080);
    // 4096 is the widest frame kept at full size; the next row up is halved in both directions,
    // which keeps its shape.
    QTest::newRow("4096 stays") << QSize(4096, 2160) << true << QSize(4096, 2160);
    QTest::newRow("5760 halved") << QSize(5760, 1080) << true << QSize(2880, 540);
    // 4097 / 2 = 2048.5 becomes 2049 and 1001 / 2 = 500.5 becomes 501. Plain integer division
    // would give 2048 x 500.
    QTest::newRow("odd halves round up") << QSize(4097, 1001) << true << QSize(2049, 501);
}

void TestColorGenSource::framebufferSizes()
{
    QFETCH(QSize, frame);
    QFETCH(bool, gradient);
    QTEST(ColorGenSource::framebufferSize(frame, gradient), "expected");
}

// Here the size comes from a project through the work context, not from a targetSize function, so
// a later change of the project has to reach a source that already exists. The texture is measured
// after each step to show that it is reallocated both ways.
void TestColorGenSource::gradientFollowsTargetSize()
{
    GlTestContext gl;
    ProjectFixture fx;
    SourcesFactory f(&fx.context);
    fx.project->setTargetSize(QSize(1280, 720));
    auto *s = static_cast<ColorGenSource *>(f.createAndLoadSource(8, QString(), QString(), {}));
    s->createGLResources(gl.context());
    QCOMPARE(textureSize(gl, s->texture()), QSize(16, 16));

    s->parameter("Gradient")->setBoolValue(true);
    QCOMPARE(textureSize(gl, s->texture()), QSize(1280, 720));

    fx.project->setTargetSize(QSize(5760, 1080));
    // The frame size stays that of the target although the texture behind it is halved; callers
    // must not take one for the other.
    QCOMPARE(s->frameSize(), QSize(5760, 1080));
    QCOMPARE(textureSize(gl, s->texture()), QSize(2880, 540));

    s->parameter("Gradient")->setBoolValue(false);
    QCOMPARE(textureSize(gl, s->texture()), QSize(16, 16));
}

void TestColorGenSource::gradientPixels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");
    // The linear value acts as a fraction of a full turn, counted with up as positive: 0.5 is half
    // a turn, pointing left, and 0.75 is three quarters, pointing down.
    QTest::newRow("linear 0.5: right to left") << int(ColorGenSource::Linear) << 0.5;
    QTest::newRow("linear 0.75: top to bottom") << int(ColorGenSource::Linear) << 0.75;
    QTest::newRow("radial 0.5") << int(ColorGenSource::Radial) << 0.5;
}

// Works out the colour of sampled pixels by geometry and compares it with the rendered image. For
// 64 x 32 the centre is (32, 16) and half is about 35.78. Pixel (0, 0) has its middle at (0.5,
// 0.5), so t is about 0.94 for linear 0.5, 0.28 for linear 0.75 and 0.98 for radial.
void TestColorGenSource::gradientPixels()
{
    QFETCH(int, type);
    QFETCH(double, value);
    GlTestContext gl;
    SourcesFactory f;
    const int w = 64, h = 32;
    f.targetSize = [=] { return QSize(w, h); };
    // Declared after the context and the factory, so it is destroyed before them and can still use
    // both while it goes.
    ColorGenSource s(&f, QString(), "c");
    s.createGLResources(gl.context());
    setRedToBlue(s, type, value);
    const QImage picture = s.framebufferImage();
    QCOMPARE(picture.size(), QSize(w, h));

    const QColor red(255, 0, 0), blue(0, 0, 255);
    // Both divisions are integer ones and exact only because w and h are even. An odd size would
    // put the centre half a pixel off.
    const double cx = w / 2, cy = h / 2;
    const double half = std::hypot(w - cx, h - cy); // centre to corner
    // The steps of 5 and 7 thin out the samples yet still reach column 63, the last one, and row
    // 30.
    for (int y = 0; y < h; y += 5) {
        for (int x = 0; x < w; x += 7) {
            const double px = x + 0.5, py = y + 0.5;
            double t = 0.0;
            if (type == ColorGenSource::Radial)
                t = qMin(1.0, std::hypot(px - cx, py - cy) / half);
            else if (value == 0.5) // from (cx + half, cy) to (cx - half, cy)
                t = (cx + half - px) / (2 * half);
            else // from (cx, cy - half) to (cx, cy + half): up is towards smaller y
                t = (py - (cy - half)) / (2 * half);
            const QColor expected = mix(red, blue, t);
            const QColor actual = picture.pixelColor(x, y);
            QVERIFY2(near(actual, expected),
                     qPrintable(QString("(%1, %2): %3, expected %4").arg(x).arg(y).arg(describe(actual),
                                                                                     describe(expected))));
        }
    }
}

// The second line of the text names one colour for a solid source and both, joined by a dash, once
// the gradient is on.
void TestColorGenSource::infoText()
{
    GlTestContext gl;
    SourcesFactory f;
    f.targetSize = [] { return QSize(64, 32); };
    ColorGenSource s(&f, QString(), "c");
    s.createGLResources(gl.context());
    QCOMPARE(s.durationText(), QString("No duration\n#000000"));
    setRedToBlue(s, ColorGenSource::Linear, 0.5);
    QCOMPARE(s.durationText(), QString("No duration\n#ff0000 - #0000ff"));
}

void TestColorGenSource::recordRoundTrip()
{
    SourcesFactory f;
    ColorGenSource a(&f, QString(), "a");
    a.parameter("Hue")->setDoubleValue(0.25);
    a.parameter("Alpha")->setDoubleValue(0.5);
    a.parameter("Gradient")->setBoolValue(true);
    a.parameter("Gradient type")->setIntValue(2);
    a.parameter("Angle/Radius")->setDoubleValue(0.125);
    a.parameter("Alpha 2")->setDoubleValue(0.75);
    a.durationParameter()->setDoubleValue(3.0);
    QByteArray bytes;
    {
        // The inner block ends the stream before the bytes are used. Writer and reader must set
        // the same stream version, or the values may be laid out differently.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        a.store(out);
    }
    ColorGenSource b(&f, QString(), "b");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(b.restore(in, AreaSource::FramedVersion));
    QVERIFY(in.atEnd());
    // The loop compares by position. The duration is not among these eleven, so it is checked by
    // itself below.
    for (int i = 0; i < 11; ++i)
        QCOMPARE(b.parameters().at(i)->value(), a.parameters().at(i)->value());
    QCOMPARE(b.durationParameter()->toDouble(), 3.0);
    QCOMPARE(b.parameter("Angle/Radius")->oscName(), QString("gradientparam"));
}

// Restores two unframed layouts, chosen by the version number passed to restore. The values carry
// no names, so their order alone decides where each goes: position 0 is "Hue", 3 "Alpha", 4
// "Gradient", 5 "Gradient type" and 10 "Alpha 2".
void TestColorGenSource::restoreOlderRecord()
{
    // 0x20004: the eleven values, then duration, fade in and fade out, all
    // unframed.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        out << QVariant(0.1) << QVariant(0.2) << QVariant(0.3) << QVariant(0.4) << QVariant(true) << QVariant(1)
            << QVariant(0.6) << QVariant(0.7) << QVariant(0.8) << QVariant(0.9) << QVariant(0.95);
        out << QVariant(8.0) << QVariant(1.0) << QVariant(2.0);
    }
    SourcesFactory f;
    ColorGenSource s(&f, QString(), "s");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(s.restore(in, 0x20004));
    QVERIFY(in.atEnd());
    QCOMPARE(s.parameter("Hue")->toDouble(), 0.1);
    QCOMPARE(s.parameter("Alpha")->toDouble(), 0.4);
    QVERIFY(s.parameter("Gradient")->toBool());
    QCOMPARE(s.parameter("Gradient type")->toInt(), 1);
    QCOMPARE(s.parameter("Alpha 2")->toDouble(), 0.95);
    QCOMPARE(s.durationParameter()->toDouble(), 8.0);
    QCOMPARE(s.fadeInParameter()->toDouble(), 1.0);
    QCOMPARE(s.fadeOutParameter()->toDouble(), 2.0);

    // 0x20003 carries the duration alone.
    QByteArray older;
    {
        QDataStream out(&older, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        for (int i = 0; i < 11; ++i)
            out << QVariant(i == 4 ? QVariant(false) : QVariant(0.5));
        // The last four bytes play the part of whatever follows the record. An attempt to read
        // fade times from this layout would eat into them, so the test ends by checking that
        // exactly 4 bytes are left.
        out << QVariant(6.0) << quint32(0x12345678);
    }
    ColorGenSource t(&f, QString(), "t");
    QDataStream in2(older);
    in2.setVersion(QDataStream::Qt_5_9);
    QVERIFY(t.restore(in2, 0x20003));
    QCOMPARE(t.durationParameter()->toDouble(), 6.0);
    QCOMPARE(t.fadeInParameter()->toDouble(), 0.0);
    QCOMPARE(int(in2.device()->bytesAvailable()), 4);
}

void TestColorGenSource::restoreRepaintsShownSource()
{
    GlTestContext gl;
    SourcesFactory f;
    f.targetSize = [] { return QSize(64, 32); };
    ColorGenSource shown(&f, QString(), "shown");
    shown.createGLResources(gl.context());
    ColorGenSource red(&f, QString(), "red");
    // Hue is left at its default 0, so full saturation at lightness 0.5 is pure red. This source
    // only supplies the record and gets no GL resources.
    red.parameter("Saturation")->setDoubleValue(1.0);
    red.parameter("Brightness")->setDoubleValue(0.5);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        red.store(out);
    }
    // An undo step restores into the source on screen: it shows the colour.
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(shown.restore(in, AreaSource::FramedVersion));
    QCOMPARE(shown.framebufferImage().pixelColor(4, 4), QColor(255, 0, 0));
}

// The count goes from 0 to 1 and back to 0. QPointer turns null when the object is destroyed, and
// no events are processed in between, so a deferred deletion would fail here.
void TestColorGenSource::releasedSourceGoesAtOnce()
{
    SourcesFactory f;
    QPointer<AreaSource> s = f.createAndLoadSource(8, QString(), QString(), {});
    s->addRef();
    s->release();
    QVERIFY(s.isNull());
    QVERIFY(f.sources().isEmpty());
}

// The class is declared in a .cpp file, so the moc output has to be included below it for Q_OBJECT
// to work.
KORBO_TEST_GUI_MAIN(TestColorGenSource)
#include "tst_colorgensource.moc"
