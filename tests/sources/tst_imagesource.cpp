/*
 * Runs an image source through its life: a picture file is written, loaded as a source, uploaded
 * to a GL texture, saved to and restored from a record, and swapped for another picture. Tests
 * build their pictures in one shared temporary directory and then read texels, sizes and filters
 * back from the driver or check the source's own state. Dialogs are answered through installed
 * hooks, so nothing waits for a user. Tests that look at textures create the GL context before the
 * source builds its resources.
 */
#include "app/FileDialogs.h"
#include "model/MissingMedia.h"
#include "model/Parameter.h"
#include "sources/ImageParameter.h"
#include "model/IParameterWidget.h"
#include "sources/ImageSource.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Standard OpenGL enum values. They go straight to the driver, so they must match the GL
// definitions exactly.
constexpr unsigned GlTexture2D = 0x0DE1;
constexpr unsigned GlMaxTextureSize = 0x0D33;
constexpr unsigned GlTextureWidth = 0x1000;
constexpr unsigned GlTextureHeight = 0x1001;
constexpr unsigned GlTextureMinFilter = 0x2801;
constexpr unsigned GlLinear = 0x2601;
constexpr unsigned GlLinearMipmapLinear = 0x2703;

// Asks the driver for the size of mipmap level 0, so the result is what was really uploaded and
// not what the source reports. It needs a current context and leaves no texture bound.
QSize textureSize(GlTestContext &gl, unsigned texture)
{
    int w = 0, h = 0;
    gl.gl()->glBindTexture(GlTexture2D, texture);
    gl.gl()->glGetTexLevelParameteriv(GlTexture2D, 0, GlTextureWidth, &w);
    gl.gl()->glGetTexLevelParameteriv(GlTexture2D, 0, GlTextureHeight, &h);
    gl.gl()->glBindTexture(GlTexture2D, 0);
    return QSize(w, h);
}

// The texture's texels, first row first, RGBA bytes.
QByteArray texels(GlTestContext &gl, unsigned texture)
{
    const QSize size = textureSize(gl, texture);
    // glGetTexImage gets no buffer length, so the buffer must hold the whole of level 0: four
    // bytes for each texel.
    QByteArray bytes(size.width() * size.height() * 4, '\0');
    gl.gl()->glBindTexture(GlTexture2D, texture);
    // Rows come back without padding, so texel i starts at byte i * 4. The setting stays on the
    // context afterwards.
    gl.gl()->glPixelStorei(0x0D05 /* GL_PACK_ALIGNMENT */, 1);
    gl.gl()->glGetTexImage(GlTexture2D, 0, 0x1908 /* GL_RGBA */, 0x1401 /* GL_UNSIGNED_BYTE */, bytes.data());
    gl.gl()->glBindTexture(GlTexture2D, 0);
    return bytes;
}

// The minifying filter shows which way the texture was built: plain linear, or linear across
// mipmaps when smoothing is on.
int minFilter(GlTestContext &gl, unsigned texture)
{
    int filter = 0;
    gl.gl()->glBindTexture(GlTexture2D, texture);
    gl.gl()->glGetTexParameteriv(GlTexture2D, GlTextureMinFilter, &filter);
    gl.gl()->glBindTexture(GlTexture2D, 0);
    return filter;
}

// Type 3 must give an ImageSource here. The cast turns a null or a source of another class into
// null.
ImageSource *loadImage(SourcesFactory &f, const QString &path)
{
    return qobject_cast<ImageSource *>(f.createAndLoadSource(3, path, QString(), {}));
}

// Installs a file-dialog answer for one scope.
class DialogAnswer
{
public:
    explicit DialogAnswer(const QString &file)
    {
        // The lambda keeps its own copy of the path, and the hook it replaces is kept so that the
        // destructor can put it back. Answers may therefore be nested, as long as they end in
        // reverse order.
        m_previous = setFileDialogExecHook([file](QFileDialog &dialog) {
            // An empty path plays the user pressing Cancel.
            if (file.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(file);
            return int(QDialog::Accepted);
        });
    }
    ~DialogAnswer() { setFileDialogExecHook(std::move(m_previous)); }

private:
    FileDialogExecHook m_previous;
};

// A deck as far as an image item asks it: records the replacement.
class DeckStandIn : public AreaSource
{
public:
    explicit DeckStandIn(SourceHost *host) : AreaSource(host, "DECK", "deck") {}
    QString caption() const override { return "deck"; }
    QString typeName() const override { return "deck"; }
    void replaceChildSource(AreaSource *child, AreaSource *replacement) override
    {
        // Only notes the two pointers and moves nothing, so a test can check exactly what the item
        // asked for.
        replacedChild = child;
        replacement_ = replacement;
    }
    AreaSource *replacedChild = nullptr;
    AreaSource *replacement_ = nullptr;
};

} // namespace

// Qt Test runs each private slot as a test, apart from init and the _data slots, which feed the
// rows of the test they are named after. The directory outlives the single tests and some file
// names recur (one.png, wide.png), so each test writes the pictures it needs before loading them.
class TestImageSource : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void textureMirroredAndPremultiplied();
    void oversizeImageScaledDown_data();
    void oversizeImageScaledDown();
    void oversizeUpload();
    void smoothRebuildsTexture();
    void missingFileGoesThroughResolution();
    void undecodableFileFails();
    void restoreVersions_data();
    void restoreVersions();
    void storeAppendsSmooth();
    void infoText();
    void changeImage();
    void changeImageInDeck();
    void editorWidget();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// Qt Test calls this before every test function and every data row. The recorded folders and the
// hook are not tied to one test: without the reset, the folder recorded in
// missingFileGoesThroughResolution could still redirect lookups in a later test.
void TestImageSource::init()
{
    clearRecordedMediaFolders();
    setLostMediaDialogHook(nullptr);
}

void TestImageSource::textureMirroredAndPremultiplied()
{
    GlTestContext gl;
    QVERIFY(gl.isValid());
    // ARGB32 holds colours that are not premultiplied, so the multiplication the test looks for
    // has to happen on the way to the texture.
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 128)); // top row
    picture.setPixel(1, 0, qRgba(0, 255, 0, 255));
    picture.setPixel(0, 1, qRgba(0, 0, 255, 255)); // bottom row
    picture.setPixel(1, 1, qRgba(255, 255, 255, 0));
    QVERIFY(picture.save(path("quad.png")));

    SourcesFactory f;
    ImageSource *s = loadImage(f, path("quad.png"));
    QVERIFY(s && s->isLoaded() && !s->isFailed());
    QCOMPARE(s->frameSize(), QSize(2, 2));
    s->createGLResources(gl.context());
    QVERIFY(s->isGLReady());
    QVERIFY(s->texture() != 0);
    QCOMPARE(s->texture(), s->textureId());

    // The first texel row is the picture's bottom row; colours premultiplied.
    const QByteArray t = texels(gl, s->texture());
    // Bottom row first: blue, then white with alpha 0, which becomes all zeros. Then the top row:
    // red at alpha 128 gives 255 * 128 / 255 = 128, and opaque green stays as it is.
    const int expected[4][4] = {{0, 0, 255, 255}, {0, 0, 0, 0}, {128, 0, 0, 128}, {0, 255, 0, 255}};
    for (int i = 0; i < 4; ++i) {
        // One step of rounding is allowed. The cast to quint8 matters because char may be signed,
        // and 255 would then read as -1.
        for (int c = 0; c < 4; ++c)
            QVERIFY2(qAbs(int(quint8(t[i * 4 + c])) - expected[i][c]) <= 1,
                     qPrintable(QString("texel %1 channel %2: %3").arg(i).arg(c).arg(quint8(t[i * 4 + c]))));
    }
}

void TestImageSource::oversizeImageScaledDown_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("max");
    QTest::addColumn<QSize>("upload");
    // 4000 * 8192 / 10000 = 3276.8: the aspect is kept, the height rounds down.
    QTest::newRow("wide") << QSize(10000, 4000) << 8192 << QSize(8192, 3276);
    // 100 * 8192 / 9000 = 91.02, so here the width is the side that rounds down.
    QTest::newRow("tall") << QSize(100, 9000) << 8192 << QSize(91, 8192);
    // Exactly at the limit nothing is scaled.
    QTest::newRow("fits") << QSize(8192, 8192) << 8192 << QSize(8192, 8192);
}

void TestImageSource::oversizeImageScaledDown()
{
    QFETCH(QSize, image);
    QFETCH(int, max);
    QFETCH(QSize, upload);
    // The size is worked out by a static function from plain numbers, so these rows need no GL
    // context.
    QCOMPARE(ImageSource::uploadSize(image, max), upload);
}

void TestImageSource::oversizeUpload()
{
    GlTestContext gl;
    QVERIFY(gl.isValid());
    int max = 0;
    gl.gl()->glGetIntegerv(GlMaxTextureSize, &max);
    QVERIFY(max > 0);
    // One texel wider than the driver allows, two high: fitted it is max wide
    // and 2 * max / (max + 1) -> 1 high.
    QImage wide(max + 1, 2, QImage::Format_RGB32);
    wide.fill(Qt::gray);
    QVERIFY(wide.save(path("wide.png")));

    SourcesFactory f;
    ImageSource *s = loadImage(f, path("wide.png"));
    QVERIFY(s && s->isLoaded());
    // Must be registered before the upload. Qt Test also fails the test if the message never
    // comes, so this checks the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, "The image is too large - do scale");
    s->createGLResources(gl.context());
    QCOMPARE(textureSize(gl, s->texture()), QSize(max, 1));
    // The source still reports the picture's own size.
    QCOMPARE(s->frameSize(), QSize(max + 1, 2));
}

void TestImageSource::smoothRebuildsTexture()
{
    GlTestContext gl;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path("red.png")));
    SourcesFactory f;
    ImageSource *s = loadImage(f, path("red.png"));
    s->createGLResources(gl.context());
    QCOMPARE(minFilter(gl, s->texture()), int(GlLinear));

    // Nothing runs between the change and the check, so the texture has to be rebuilt inside the
    // setter, while the context is still current.
    s->smoothParameter()->setBoolValue(true);
    QCOMPARE(minFilter(gl, s->texture()), int(GlLinearMipmapLinear));
    // After the rebuild both getters must name the same texture, or one of them would still hand
    // out the old one.
    QCOMPARE(s->texture(), s->textureId());
    s->smoothParameter()->setBoolValue(false);
    QCOMPARE(minFilter(gl, s->texture()), int(GlLinear));
}

void TestImageSource::missingFileGoesThroughResolution()
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QDir().mkpath(path("moved"));
    QVERIFY(picture.save(path("moved/b.png")));
    // The folder "old" is never created. Only the file name matches the picture saved under
    // "moved".
    const QString missing = path("old/b.png");

    // Nobody finds it: the source fails for good and shows the failure preview.
    SourcesFactory f;
    QStringList asked;
    // Returning false means that the user gave up on the file.
    setLostMediaDialogHook([&](const QString &p) {
        asked << p;
        return false;
    });
    ImageSource *lost = loadImage(f, missing);
    QVERIFY(lost->isFailed());
    QVERIFY(!lost->isLoaded());
    // Comparing the whole list also proves that the question came only once for this load.
    QCOMPARE(asked, QStringList{missing});
    QVERIFY(!lost->preview().isNull());

    // The user locates the folder: the image loads from there and the
    // source and its parameter take the new path.
    setLostMediaDialogHook([&](const QString &p) {
        // Maps the folder of the missing file to the new one, not the file itself: old/b.png is
        // then looked up as moved/b.png. The old folder is given with native separators.
        recordMediaFolder(QDir::toNativeSeparators(QFileInfo(p).absolutePath()), path("moved"));
        return true;
    });
    // Same path and same factory as the load that failed, so the earlier failure must not stick.
    ImageSource *found = loadImage(f, missing);
    QVERIFY(found->isLoaded());
    QVERIFY(!found->isFailed());
    QCOMPARE(found->frameSize(), QSize(4, 3));
    QCOMPARE(found->path(), path("moved/b.png"));
    QCOMPARE(found->imageParameter()->filePath(), path("moved/b.png"));
}

// The file exists, so it is the decoding that fails here and not the search for the file.
void TestImageSource::undecodableFileFails()
{
    QFile junk(path("junk.png"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is no picture");
    junk.close();

    SourcesFactory f;
    // Both warnings are expected, and the test fails if either is missing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image loading is failed: .*junk.png"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image decoding is failed: .*junk.png"));
    ImageSource *s = loadImage(f, path("junk.png"));
    QVERIFY(s->isFailed());
    QVERIFY(!s->isLoaded());
    QVERIFY(!s->isLoading());
    QVERIFY(s->frameSize().isEmpty());

    // A failed source draws a transparent 16 x 16 texture.
    GlTestContext gl;
    // Called directly, without createGLResources, right after the context was made.
    s->buildTexture();
    QCOMPARE(textureSize(gl, s->texture()), QSize(16, 16));
    QCOMPARE(texels(gl, s->texture()), QByteArray(16 * 16 * 4, '\0'));
}

void TestImageSource::restoreVersions_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("fadeIn");
    QTest::addColumn<bool>("smooth");
    QTest::addColumn<int>("bytesLeft");

    auto record = [](const QVariantList &values) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        for (const QVariant &v : values)
            out << v;
        // Four bytes that are not part of the record. Finding exactly these left over shows that
        // restore read neither too much nor too little, which would shift whatever follows in a
        // stream.
        out << quint32(0xABCDEF01); // what follows the record
        return bytes;
    };
    // The third value, 2.5, is not compared, but it must be read for Smooth to come out right.
    QTest::newRow("0x20004: three values then Smooth")
        << quint32(0x20004) << record({7.0, 1.5, 2.5, true}) << 7.0 << 1.5 << true << 4;
    // With this version fade-in and Smooth are not in the record and keep their defaults.
    QTest::newRow("0x20003: the duration only")
        << quint32(0x20003) << record({9.0}) << 9.0 << 0.0 << false << 4;
    QTest::newRow("older: nothing") << quint32(0x20002) << record({}) << 0.0 << 0.0 << false << 4;
}

void TestImageSource::restoreVersions()
{
    QFETCH(quint32, version);
    QFETCH(QByteArray, record);
    SourcesFactory f;
    // Built directly and never loaded, so the picture does not have to exist.
    ImageSource s(&f, path("none.png"), "id");
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(s.restore(in, version));
    QTEST(s.durationParameter()->toDouble(), "duration");
    QTEST(s.fadeInParameter()->toDouble(), "fadeIn");
    QTEST(s.smoothParameter()->toBool(), "smooth");
    QTEST(int(in.device()->bytesAvailable()), "bytesLeft");
}

void TestImageSource::storeAppendsSmooth()
{
    SourcesFactory f;
    ImageSource a(&f, path("none.png"), "a");
    a.durationParameter()->setDoubleValue(12.0);
    a.smoothParameter()->setBoolValue(true);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        a.store(out);
    }
    // The framed base record, then "Smooth" as a QVariant bool: type 1, not
    // null, true.
    QVERIFY(bytes.endsWith(be32(1) + QByteArray("\x00\x01", 2)));

    ImageSource b(&f, path("none.png"), "b");
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    // The version passed in selects the layout that is read, so it has to be the one that store
    // writes.
    QVERIFY(b.restore(in, AreaSource::FramedVersion));
    QVERIFY(in.atEnd());
    QCOMPARE(b.durationParameter()->toDouble(), 12.0);
    QVERIFY(b.smoothParameter()->toBool());
}

void TestImageSource::infoText()
{
    QDir().mkpath(path("folder"));
    // Saved without an alpha channel, the picture loads back as RGB32, the format named in the
    // expected text.
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(path("folder/show.png")));
    SourcesFactory f;
    ImageSource *s = loadImage(f, path("folder/show.png"));
    QCOMPARE(s->caption(), QString("show.png"));
    QCOMPARE(s->typeName(), QString("Image file"));
    QCOMPARE(s->durationText(), "No duration\n1920 x 1080 RGB32\n" + QDir(path("folder")).absolutePath());
}

void TestImageSource::changeImage()
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path("one.png")));
    QVERIFY(picture.save(path("two.png")));
    SourcesFactory f;
    ImageSource *s = loadImage(f, path("one.png"));
    // The four values differ from what a new source starts with, so finding them on the
    // replacement proves that they were carried over.
    s->smoothParameter()->setBoolValue(true);
    s->durationParameter()->setDoubleValue(4.0);
    s->fadeInParameter()->setDoubleValue(0.5);
    s->fadeOutParameter()->setDoubleValue(0.75);
    QSignalSpy removed(s, &AreaSource::selfRemove);

    {
        // Choosing the file already shown counts as no change.
        DialogAnswer same(path("one.png"));
        QCOMPARE(s->changeImage(), nullptr);
    }
    {
        // Braces are needed: with parentheses this line would declare a function and install no
        // answer.
        DialogAnswer cancelled{QString()};
        QCOMPARE(s->changeImage(), nullptr);
    }
    QCOMPARE(removed.count(), 0);
    // Neither answer may leave a second source behind in the factory.
    QCOMPARE(f.sources().size(), 1);

    DialogAnswer other(path("two.png"));
    auto *n = qobject_cast<ImageSource *>(s->changeImage());
    QVERIFY(n && n != s);
    QVERIFY(n->isLoaded());
    QCOMPARE(n->imageParameter()->filePath(), path("two.png"));
    QVERIFY(n->smoothParameter()->toBool());
    QCOMPARE(n->durationParameter()->toDouble(), 4.0);
    QCOMPARE(n->fadeInParameter()->toDouble(), 0.5);
    QCOMPARE(n->fadeOutParameter()->toDouble(), 0.75);
    // Without a deck the old source asks for its own removal, once, and only after a real change.
    QCOMPARE(removed.count(), 1);
}

void TestImageSource::changeImageInDeck()
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path("one.png")));
    QVERIFY(picture.save(path("two.png")));
    SourcesFactory f;
    DeckStandIn deck(&f);
    ImageSource *s = loadImage(f, path("one.png"));
    // With a parent deck the swap goes through replaceChildSource, and the old source must not
    // send selfRemove.
    s->setParentDeck(&deck);
    QSignalSpy removed(s, &AreaSource::selfRemove);
    DialogAnswer other(path("two.png"));
    AreaSource *n = s->changeImage();
    QVERIFY(n);
    // The deck puts the new item in the old one's place; slices are not touched.
    QCOMPARE(deck.replacedChild, s);
    QCOMPARE(deck.replacement_, n);
    QCOMPARE(removed.count(), 0);
    // The deck is declared after the factory and so is destroyed before it. Unlinking keeps the
    // source from pointing at a deck that is gone.
    s->setParentDeck(nullptr);
}

void TestImageSource::editorWidget()
{
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(path("wide.png")));
    SourcesFactory f;
    ImageSource *s = loadImage(f, path("wide.png"));
    // The thumbnail fits 196 x 151 with the aspect kept.
    QCOMPARE(s->imageParameter()->thumbnail().size(), QSize(196, 49));

    // The editor comes from the widgets layer's installed constructor, made
    // for this parameter under the given parent; none before it is installed.
    struct StandIn : QWidget, IParameterWidget {
        StandIn(QWidget *parent, Parameter *p) : QWidget(parent), IParameterWidget(parent, p) {}
        int widgetType() const override { return WIDGET_IMAGE_PARAMETER; }
    };
    QWidget parent;
    // The constructor is shared by all image parameters, so the installed one is kept and put back
    // below.
    const auto previous = ImageParameter::setEditorFactory(nullptr);
    QCOMPARE(s->imageParameter()->createWidget(&parent), nullptr);
    ImageParameter *madeFor = nullptr;
    // Captures a local by reference, so it must be uninstalled before this test returns.
    ImageParameter::setEditorFactory([&madeFor](QWidget *under, ImageParameter *p) -> IParameterWidget * {
        madeFor = p;
        return new StandIn(under, p);
    });
    IParameterWidget *editor = s->imageParameter()->createWidget(&parent);
    ImageParameter::setEditorFactory(previous);
    QVERIFY(editor);
    QCOMPARE(madeFor, s->imageParameter());
    QCOMPARE(editor->widget()->parentWidget(), &parent);
    QCOMPARE(s->imageParameter()->createWidget(&parent), editor);
}

// The test class is declared in a .cpp file with Q_OBJECT, so its generated moc code has to be
// included here, after the class.
KORBO_TEST_GUI_MAIN(TestImageSource)
#include "tst_imagesource.moc"
