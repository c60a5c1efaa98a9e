/*
 * Checks how a picture file becomes a one-channel mask: which bytes are picked from it, how they
 * reach an OpenGL texture, how the mask is placed on a target, and how it is saved, restored and
 * owned by a primitive. The tests share one host object, one temporary folder and one OpenGL
 * context, set up before the first test and released after the last. Most tests write a small
 * picture into that folder, load it through a mask and compare with values worked out by hand.
 * Only the two tests that need an uploaded texture insist on a working context.
 */
#include "model/AreaSource.h"
#include "model/ElementHost.h"
#include "model/ImageMask.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QDataStream>
#include <QImage>
#include <QOpenGLFunctions_2_1>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

class TestHost : public ElementHost
{
public:
    int nextElementId() override { return m_next++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }
    QSize targetSize() const override { return target; }
    // Public so that a test can change the target shape. The mask is not told about such a change;
    // projectSizeChanged has to be called on it afterwards.
    QSize target{100, 100};

private:
    int m_next = 1;
};

// Points are in units of the target: (0, 0) and (1, 1) are opposite corners of the full area, so
// results read as fractions of its width and height.
QPointF mapped(const ImageMask &mask, double aspect, QPointF p)
{
    return mask.transform(aspect).map(p);
}

bool near(QPointF a, QPointF b)
{
    // The tolerance is absolute, which suits coordinates around 0 to 1, where rotation leaves tiny
    // rounding errors.
    return qAbs(a.x() - b.x()) < 1e-9 && qAbs(a.y() - b.y()) < 1e-9;
}

} // namespace

class TestImageMask : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs this slot first to build the table, then calls channelsAndInversion once per
    // row.
    void channelsAndInversion_data();
    void channelsAndInversion();
    void alphaMissingFallsBackToBrightness();
    void textureHoldsTheChannel();
    void invertReloadsAndMarksChangedOnce();
    void fitTransform();
    void shaderData();
    void unreadableAndMissingFiles();
    void recordBytesAndRoundTrip();
    void olderRecord();
    void primitiveOwnsAndCopiesMasks();

private:
    QString writeImage(const QString &name, const QImage &image);

    // Installed by pointer, so it has to outlive every mask the tests build. As a member it lasts
    // until after cleanupTestCase has uninstalled it.
    TestHost m_host;
    QTemporaryDir m_dir;
    GlTestContext *m_gl = nullptr;
};

// Returns the full path, or an empty string if saving fails. The format follows the suffix of the
// name; PNG is lossless, so the pixel values set by a test come back exactly.
QString TestImageMask::writeImage(const QString &name, const QImage &image)
{
    const QString path = m_dir.filePath(name);
    if (!image.save(path))
        return QString();
    return path;
}

// The host is installed before any mask or primitive exists. A missing OpenGL context is not an
// error here: the tests that need one fail on their own, and the others still run.
void TestImageMask::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ElementHost::install(nullptr, &m_host);
    m_gl = new GlTestContext;
    if (m_gl->isValid() && m_gl->makeCurrent())
        MapPrimitive::initMeshIndexBuffers(m_gl->gl());
}

void TestImageMask::cleanupTestCase()
{
    ElementHost::uninstall(nullptr, &m_host);
    delete m_gl;
}

void TestImageMask::channelsAndInversion_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QByteArray>("expected");
    // The picture is 1 x 2: top (red 200, green 100, blue 50, alpha 128),
    // bottom white with alpha 255. Rows are mirrored: the bottom row comes first.
    QTest::newRow("alpha") << 0 << false << QByteArray("\xff\x80", 2);
    QTest::newRow("red") << 1 << false << QByteArray("\xff\xc8", 2);
    QTest::newRow("green") << 2 << false << QByteArray("\xff\x64", 2);
    QTest::newRow("blue") << 3 << false << QByteArray("\xff\x32", 2);
    // (200 x 299 + 100 x 587 + 50 x 114) / 1000 = 124; white gives 255.
    QTest::newRow("brightness") << 4 << false << QByteArray("\xff\x7c", 2);
    // 255 - 124 = 131 = 0x83, and white turns to 0. The explicit length 2 matters here, since
    // without it QByteArray would stop at the leading zero byte and be empty.
    QTest::newRow("brightness inverted") << 4 << true << QByteArray("\x00\x83", 2);
    // 255 - 200 = 55 = 0x37.
    QTest::newRow("red inverted") << 1 << true << QByteArray("\x00\x37", 2);
}

void TestImageMask::channelsAndInversion()
{
    QFETCH(int, channel);
    QFETCH(bool, invert);
    QFETCH(QByteArray, expected);
    // This format stores colour not multiplied by alpha, so red 200 stays 200 beside alpha 128.
    QImage image(1, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 100, 50, 128));
    image.setPixel(0, 1, qRgba(255, 255, 255, 255));
    const QString path = writeImage(QStringLiteral("two.png"), image);
    QVERIFY(!path.isEmpty());
    ImageMask mask(nullptr, QString());
    // All three parameters are set quietly first, and one explicit loadImage then reads the
    // picture with the final combination.
    mask.invertParameter()->setValueQuiet(invert);
    mask.channelParameter()->setValueQuiet(channel);
    mask.fileNameParameter()->setValueQuiet(path);
    mask.loadImage();
    QCOMPARE(mask.size(), QSize(1, 2));
    QCOMPARE(mask.imageData(), expected);
}

void TestImageMask::alphaMissingFallsBackToBrightness()
{
    // RGB32 carries no alpha, so the default channel cannot be served. The mask is expected to
    // switch its channel parameter to brightness and to relabel the alpha choice.
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 255, 255));
    image.setPixel(1, 0, qRgb(10, 20, 30));
    const QString path = writeImage(QStringLiteral("rgb.png"), image);
    ImageMask mask(nullptr, path);
    QCOMPARE(mask.channelParameter()->toInt(), int(ImageMask::Brightness));
    QCOMPARE(mask.channelParameter()->cases().first(), QStringLiteral("Alpha(not exist)"));
    // White gives 255; (10 x 299 + 20 x 587 + 30 x 114) / 1000 = 18.
    QCOMPARE(mask.imageData(), QByteArray("\xff\x12", 2));
    // No loadImage call follows: setting the value this way must reload by itself. 255 - 18 = 237
    // = 0xed.
    mask.invertParameter()->setBoolValue(true);
    QCOMPARE(mask.imageData(), QByteArray("\x00\xed", 2));
}

void TestImageMask::textureHoldsTheChannel()
{
    if (!m_gl->isValid())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
    QVERIFY(m_gl->makeCurrent());
    // A width of 3 is deliberate in effect: rows of 3 single bytes are not a multiple of 4, so a
    // wrong row alignment on upload would shift the second row.
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        // Red runs 10, 50, 90 across each row, while blue differs between rows. Both rows must
        // therefore read the same if only red is taken.
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgba(40 * x + 10, 0, 90 * y, 255));
    }
    const QString path = writeImage(QStringLiteral("grid.png"), image);
    ImageMask mask(nullptr, QString());
    mask.channelParameter()->setValueQuiet(int(ImageMask::Red));
    mask.fileNameParameter()->setValueQuiet(path);
    mask.loadImage();
    QVERIFY(mask.texture() != 0);
    QOpenGLFunctions_2_1 *gl = m_gl->gl();
    QByteArray read(6, 0);
    gl->glBindTexture(GL_TEXTURE_2D, mask.texture());
    // With the default alignment of 4 each 3-byte row would start on a 4-byte boundary, and the
    // read would run past the 6-byte buffer. The default is put back afterwards because this state
    // belongs to the shared context.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, read.data());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    QCOMPARE(gl->glGetError(), GLenum(GL_NO_ERROR));
    QCOMPARE(read, QByteArray("\x0a\x32\x5a\x0a\x32\x5a", 6));
    QCOMPARE(mask.shaderData()->texture, mask.texture());

    mask.invertParameter()->setBoolValue(true);
    // The texture name is asked for again, so the check holds whether the reload reused the
    // texture or made a new one. The bytes become 245, 205, 165.
    gl->glBindTexture(GL_TEXTURE_2D, mask.texture());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, read.data());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    QCOMPARE(read, QByteArray("\xf5\xcd\xa5\xf5\xcd\xa5", 6));
}

void TestImageMask::invertReloadsAndMarksChangedOnce()
{
    if (!m_gl->isValid())
        QFAIL("no OpenGL context: run under Xvfb with GLX and Mesa, as tools/test does");
    QVERIFY(m_gl->makeCurrent());
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(qRgba(255, 0, 0, 255));
    const QString path = writeImage(QStringLiteral("red.png"), image);
    ImageMask mask(nullptr, path);
    // Attached after the constructor has loaded the file, so only signals from later changes are
    // counted.
    QSignalSpy changed(&mask, &MaskBase::changed);
    mask.updateShaderData(); // takes the mark of the first upload
    QCOMPARE(mask.shaderData()->changed, 0);
    mask.invertParameter()->setBoolValue(true);
    // The mark must be exactly 1 after one inversion, although the signal may fire more than once.
    // The next updateShaderData takes it back to 0.
    QCOMPARE(mask.shaderData()->changed, 1);
    QVERIFY(changed.count() >= 1);
    mask.updateShaderData();
    QCOMPARE(mask.shaderData()->changed, 0);
}

void TestImageMask::fitTransform()
{
    QImage image(2, 1, QImage::Format_ARGB32); // 2:1
    image.fill(Qt::white);
    // Ratio 2 on a target of ratio 1 gives a height of 1 / 2, centred, so y runs from (1 - 0.5) /
    // 2 = 0.25 to 0.75.
    ImageMask mask(nullptr, writeImage(QStringLiteral("wide.png"), image));
    // Without fill a wide picture keeps its shape: full width, half height.
    QVERIFY(near(mapped(mask, 1.0, {0, 0}), {0, 0.25}));
    QVERIFY(near(mapped(mask, 1.0, {1, 1}), {1, 0.75}));
    // Fill ignores the shape of the picture and stretches it over the whole target.
    mask.setFill(true);
    QVERIFY(near(mapped(mask, 1.0, {0, 0}), {0, 0}));
    QVERIFY(near(mapped(mask, 1.0, {1, 1}), {1, 1}));
    // On a 2:1 target the picture fits exactly.
    mask.setFill(false);
    QVERIFY(near(mapped(mask, 2.0, {0, 0}), {0, 0}));
    QVERIFY(near(mapped(mask, 2.0, {1, 1}), {1, 1}));
    // A tall picture on a square target is narrowed to r / a of the width.
    QImage tall(1, 4, QImage::Format_ARGB32);
    tall.fill(Qt::white);
    // Ratio 1 / 4 on a square gives a width of 0.25, leaving (1 - 0.25) / 2 = 0.375 on each side.
    ImageMask upright(nullptr, writeImage(QStringLiteral("tall.png"), tall));
    QVERIFY(near(mapped(upright, 1.0, {0, 0}), {0.375, 0}));
    QVERIFY(near(mapped(upright, 1.0, {1, 1}), {0.625, 1}));

    // Lock aspect ratio takes scaleX for both axes.
    mask.setFill(true);
    // Scaling works about the centre: the corner lies 0.5 away, so x becomes 0.5 + 0.5 x 0.5 =
    // 0.75. Unlocked, y uses its own scale: 0.5 + 0.5 x 0.8 = 0.9.
    mask.scaleXParameter()->setValueQuiet(0.5);
    mask.scaleYParameter()->setValueQuiet(0.8);
    mask.lockAspectParameter()->setValueQuiet(true);
    QVERIFY(near(mapped(mask, 1.0, {1, 1}), {0.75, 0.75}));
    mask.lockAspectParameter()->setValueQuiet(false);
    QVERIFY(near(mapped(mask, 1.0, {1, 1}), {0.75, 0.9}));

    // A quarter turn about the anchor, moved by (0.1, 0).
    mask.scaleXParameter()->setValueQuiet(1.0);
    mask.scaleYParameter()->setValueQuiet(1.0);
    // The point (1, 0.5) is (0.5, 0) from the centre. The turn makes that (0, 0.5), giving (0.5,
    // 1), and the move is added after the turn: (0.6, 1).
    mask.rotateParameter()->setValueQuiet(90.0);
    mask.moveXParameter()->setValueQuiet(0.1);
    QVERIFY(near(mapped(mask, 1.0, {1, 0.5}), {0.6, 1.0}));
}

void TestImageMask::shaderData()
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QString path = writeImage(QStringLiteral("data.png"), image);
    // Set before the mask is built, so its first transform is already worked out for a 2:1 target.
    m_host.target = QSize(200, 100);
    ImageMask mask(nullptr, path);
    mask.offsetParameter()->setDoubleValue(0.75);
    mask.contrastParameter()->setDoubleValue(0.25);
    mask.thresholdParameter()->setDoubleValue(0.125);
    // The pointer is kept for the whole test, so later updates have to be written into this same
    // structure.
    const MaskShaderData *d = mask.shaderData();
    QCOMPARE(d->size, 108);
    QCOMPARE(d->kind, 1);
    QCOMPARE(d->width, 4);
    QCOMPARE(d->height, 2);
    // The hash is taken from the path, not from the pixels.
    QCOMPARE(d->contentHash, AreaSource::utf8Hash31(path));
    // The offset does not arrive as set: 0.75 becomes 0.25 here, while contrast and threshold pass
    // through unchanged.
    QCOMPARE(d->bright, 0.25f);
    QCOMPARE(d->contrast, 0.25f);
    QCOMPARE(d->threshold, 0.125f);
    QCOMPARE(d->side, 0);
    // Column order with the Z row and column of an identity: the picture
    // fills its 2:1 target exactly.
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        QVERIFY2(qAbs(d->transform[i] - expected[i]) < 1e-6f, qPrintable(QString::number(i)));
    m_host.target = QSize(100, 100);
    // Recomputes the transform for the new target. In column order element 5 is the y scale and
    // element 13 the y shift.
    mask.projectSizeChanged();
    QCOMPARE(d->transform[5], 0.5f); // half the height on a square target
    QCOMPARE(d->transform[13], 0.25f);
}

void TestImageMask::unreadableAndMissingFiles()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QString good = writeImage(QStringLiteral("good.png"), image);
    ImageMask mask(nullptr, good);
    const QByteArray pixels = mask.imageData();
    const QString broken = m_dir.filePath(QStringLiteral("broken.png"));
    {
        // The inner scope closes the file, so its content is on disk before the mask opens it.
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    // Must be registered before the load. The text has to match exactly, and the test fails if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Loading is failed the image of mask: ") + broken));
    mask.fileNameParameter()->setValueQuiet(broken);
    mask.loadImage();
    // A failed load keeps the previous pixels and size instead of clearing them.
    QCOMPARE(mask.imageData(), pixels);
    QCOMPARE(mask.size(), QSize(1, 1));

    // A missing file loads nothing and says nothing.
    ImageMask empty(nullptr, m_dir.filePath(QStringLiteral("absent.png")));
    QCOMPARE(empty.size(), QSize(0, 0));
    QCOMPARE(empty.shaderData()->texture, 0u);
    QCOMPARE(empty.shaderData()->width, 0);
}

void TestImageMask::recordBytesAndRoundTrip()
{
    // The file does not exist, so the record has to carry the name and the settings without a
    // loaded picture.
    ImageMask mask(nullptr, QStringLiteral("/nowhere/m.png"));
    mask.setFill(true);
    mask.setInputSide(true);
    mask.moveXParameter()->setValueQuiet(0.25);
    mask.rotateParameter()->setValueQuiet(45.0);
    mask.thresholdParameter()->setValueQuiet(0.5);
    mask.channelParameter()->setValueQuiet(3);
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        // The encoding of QVariant depends on the stream version, so writer and readers have to
        // use the same one for these byte counts to hold.
        s.setVersion(QDataStream::Qt_5_9);
        mask.store(s);
    }
    QCOMPARE(bytes.left(4), QByteArray::fromHex("bdeaffff"));
    // Four marker bytes, then a big-endian length, so the body starts at byte 8.
    const quint32 bodyLength = qFromBigEndian<quint32>(bytes.constData() + 4);
    // fill, enabled, side, then moveX as a double QVariant.
    QCOMPARE(bytes.mid(8, 3), QByteArray::fromHex("010101"));
    // A QVariant starts with its type number in four bytes, 6 for double, and a null flag byte.
    QCOMPARE(bytes.mid(11, 5), QByteArray::fromHex("0000000600"));
    // Ten values of 13 bytes (the two bools 6) after the three flags.
    QCOMPARE(bodyLength, quint32(3 + 8 * 13 + 2 * 6));
    // After the block: the file name and the channel.
    QDataStream tail(bytes.mid(8 + int(bodyLength)));
    tail.setVersion(QDataStream::Qt_5_9);
    QVariant file, channel;
    tail >> file >> channel;
    QCOMPARE(file.toString(), QStringLiteral("/nowhere/m.png"));
    QCOMPARE(channel.toInt(), 3);
    QVERIFY(tail.atEnd());

    ImageMask copy(nullptr, QString());
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(copy.restore(in, 0x20300));
    QVERIFY(in.atEnd());
    QVERIFY(copy.fill());
    QVERIFY(copy.isInputSide());
    QCOMPARE(copy.moveXParameter()->toDouble(), 0.25);
    QCOMPARE(copy.rotateParameter()->toDouble(), 45.0);
    QCOMPARE(copy.thresholdParameter()->toDouble(), 0.5);
    QCOMPARE(copy.channelParameter()->toInt(), 3);
    QCOMPARE(copy.fileNameParameter()->toString(), QStringLiteral("/nowhere/m.png"));

    // A record cut inside its block is refused and changes nothing.
    ImageMask untouched(nullptr, QString());
    // Thirty bytes hold the 8-byte head, the three flags, the whole moveX value and 6 bytes of the
    // next. Fill and moveX could thus be read, so the checks below prove that nothing is applied
    // before the block is known to be complete.
    QDataStream cut(bytes.left(30));
    cut.setVersion(QDataStream::Qt_5_9);
    QVERIFY(!untouched.restore(cut, 0x20300));
    QVERIFY(!untouched.fill());
    QCOMPARE(untouched.moveXParameter()->toDouble(), 0.0);
}

void TestImageMask::olderRecord()
{
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_9);
        // The older form is a plain run of values with no marker, length or flags.
        s << QVariant(QStringLiteral("/old/m.png")) << QVariant(0.1) << QVariant(0.2) << QVariant(0.5)
          << QVariant(0.6) << QVariant(30.0) << QVariant(true) << QVariant(true) << QVariant(2) << QVariant(0.7)
          << QVariant(0.3) << QVariant(0.2);
    }
    ImageMask mask(nullptr, QString());
    // Set beforehand to show that restoring resets the side, which this form does not carry.
    mask.setInputSide(true);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    // The version passed in selects the layout: this one is below the 0x20300 used for the block
    // form.
    QVERIFY(mask.restore(in, 0x200FF));
    QVERIFY(in.atEnd());
    QVERIFY(!mask.isInputSide());
    QVERIFY(!mask.fill());
    QCOMPARE(mask.fileNameParameter()->toString(), QStringLiteral("/old/m.png"));
    QCOMPARE(mask.scaleYParameter()->toDouble(), 0.6);
    QVERIFY(mask.invertParameter()->toBool());
    QVERIFY(mask.lockAspectParameter()->toBool());
    QCOMPARE(mask.channelParameter()->toInt(), 2);
    QCOMPARE(mask.offsetParameter()->toDouble(), 0.7);
    QCOMPARE(mask.thresholdParameter()->toDouble(), 0.2);
}

void TestImageMask::primitiveOwnsAndCopiesMasks()
{
    MapPrimitive item(nullptr, 4);
    auto *output = new ImageMask(nullptr, QStringLiteral("/a.png"));
    auto *input = new ImageMask(nullptr, QStringLiteral("/b.png"));
    input->setInputSide(true);
    QSignalSpy owner(output, &MaskBase::ownerChanged);
    // Set first, so that the check below shows that adding a mask clears it.
    item.setMaskFramebufferValid(0, true);
    // The primitive takes ownership, which is why the masks are created on the heap and not
    // deleted here.
    item.addImageMask(output);
    item.addImageMask(input);
    QCOMPARE(owner.count(), 1);
    QCOMPARE(output->owner(), &item);
    QVERIFY(!item.maskFramebufferValid(0));
    QCOMPARE(item.outputImageMasks(), QList<MaskBase *>({output}));
    QCOMPARE(item.inputImageMasks(1), QList<MaskBase *>({input}));
    QVERIFY(item.inputImageMasks(2).isEmpty());
    QVERIFY(item.hasInputImageMasks() && item.hasOutputImageMasks());

    // The copy gets masks of its own, in the same order and owned by the copy, so each primitive
    // can destroy its list independently.
    MapPrimitive copy(item);
    QCOMPARE(copy.imageMasks().size(), 2);
    QCOMPARE(copy.imageMasks().at(1)->owner(), &copy);
    QVERIFY(copy.imageMasks().at(1)->isInputSide());
    QCOMPARE(static_cast<ImageMask *>(copy.imageMasks().at(0))->fileNameParameter()->toString(),
             QStringLiteral("/a.png"));

    // The record: count, then type and record per mask; read back in place.
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_9);
        item.store(s);
    }
    MapPrimitive target(nullptr, 4);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(target.restore(in, 0x20300, false));
    QVERIFY(in.atEnd());
    QCOMPARE(target.imageMasks().size(), 2);
    QCOMPARE(target.imageMasks().at(0)->maskType(), 1);

    // Removing hands ownership back to the caller, who then has to delete the mask. An index out
    // of range returns null and leaves the list alone.
    MaskBase *taken = item.removeImageMask(0);
    QCOMPARE(taken, output);
    QCOMPARE(item.imageMasks().size(), 1);
    QVERIFY(!item.removeImageMask(5));
    delete taken;
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class.
KORBO_TEST_GUI_MAIN(TestImageMask)
#include "tst_imagemask.moc"
