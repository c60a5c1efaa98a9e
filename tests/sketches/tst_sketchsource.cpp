// The QML sketch source on its own: real QML rendered by the render thread
// into the source's frame ring and read back from the ring's texture; its
// path resolution, stored block, presets and rendering resolution.
#include "app/FileDialogs.h"
#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "model/StoreBlock.h"
#include "sketches/PresetSelectorParameter.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/ResSelectorParameter.h"
#include "sketches/SketchSourceKind.h"
#include "sketches/SketchValues.h"
#include "sketches/WebEngineSetup.h"
#include "sources/SourcesFactory.h"
#include "tests/support/TexturePixel.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QComboBox>
#include <QErrorMessage>
#include <QQmlError>
#include <QTextEdit>
#include <QOpenGLFunctions>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include "widgets/ButtonWidget.h"
#include "widgets/ParameterEditors.h"
#include "widgets/PopupWindow.h"

#include <memory>

namespace {

// A red rectangle turning without end: a sketch that keeps drawing frames.
const char SpinningSketch[] = "import QtQuick 2.0\nRectangle { width: 40; height: 30; color: \"red\"\n"
                              "  NumberAnimation on rotation { from: 0; to: 360; duration: 500;"
                              " loops: Animation.Infinite } }\n";

// Lets expected bytes be written in readable groups: the spaces are dropped before decoding, so
// "BD EA FF FF" becomes four bytes. The digits must come in pairs, since QByteArray::fromHex also
// skips characters that are not hex digits and would quietly shift what follows.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Returns false both when the file cannot be opened and when fewer bytes than asked were accepted.
// WriteOnly truncates, so writing an existing name replaces its content; several tests rely on
// that to change a sketch between two loads. The QFile closes at the end of the function, so the
// bytes are there for the next reader.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Big-endian pieces of Qt's stream form, written out by hand.
QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

// Qt streams a string as its length in bytes, not characters, followed by UTF-16 units with the
// high byte first. "Speed" has 5 characters, so the length is 10 (0x0A) and the letters follow as
// 00 53 00 70 and so on. A null string comes out with length 0 here, where Qt's own operator would
// write 0xFFFFFFFF.
QByteArray qstring(const QString &s)
{
    QByteArray b = u32(quint32(s.size() * 2));
    for (QChar c : s) {
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xFF));
    }
    return b;
}

// A streamed QVariant is a 32-bit type number, one byte telling whether it is null, then the
// value. Type 1 is bool, whose value takes a single byte, so true becomes 00 00 00 01 00 01.
QByteArray variantBool(bool v)
{
    return u32(1) + QByteArray(1, '\0') + QByteArray(1, v ? '\1' : '\0');
}

// Type 3 is unsigned int. The stored resolution has this form, with the height in the upper 16
// bits and the width in the lower 16.
QByteArray variantUInt(quint32 v)
{
    return u32(3) + QByteArray(1, '\0') + u32(v);
}

// Type 6 is double. The bits are copied with memcpy, since reading a double through an integer
// pointer would be undefined behaviour, and then turned to big-endian. 0.5 gives 3F E0 followed by
// six zero bytes, which is the tail of the byte string expected in presetBytes().
QByteArray variantDouble(double v)
{
    QByteArray b = u32(6) + QByteArray(1, '\0');
    quint64 bits;
    memcpy(&bits, &v, 8);
    QByteArray raw(8, '\0');
    qToBigEndian(bits, reinterpret_cast<uchar *>(raw.data()));
    return b + raw;
}

// Frames a body as the sketch source stores it: a fixed four-byte marker, the body's length, the
// body. Length plus bytes is also how Qt streams a QByteArray, which is why storedValues() can
// read the whole body with one extraction.
QByteArray block(const QByteArray &body)
{
    return hex("BD EA FF FF") + u32(quint32(body.size())) + body;
}

// The sketch values in a source's stored record, read with Qt's own stream
// operators; record gets the whole record.
QHash<QString, QVariant> storedValues(QMLEditorSource2 *source, QByteArray *record = nullptr)
{
    // The record starts with what AreaSource writes, and the sketch's own block follows. Storing
    // the base part separately gives its length, so the block is found without knowing the base
    // format. The qualified call AreaSource::store() bypasses virtual dispatch; a plain store()
    // would write the whole record again.
    QByteArray all;
    QByteArray base;
    {
        QDataStream out(&all, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        source->store(out);
        QDataStream baseOut(&base, QIODevice::WriteOnly);
        baseOut.setVersion(QDataStream::Qt_5_9);
        source->AreaSource::store(baseOut);
    }
    if (record)
        *record = all;
    QDataStream in(all.mid(base.size()));
    in.setVersion(QDataStream::Qt_5_9);
    quint32 marker = 0;
    QByteArray body;
    in >> marker >> body;
    // The order of the fields is part of the format: resolution, transparency, then the hash of
    // values. The two flags and the screen name behind them stay unread. An unreadable record
    // yields a hash with one telltale entry instead of an empty one, so a comparison with an empty
    // or real set of values cannot pass by accident.
    QDataStream fields(body);
    fields.setVersion(QDataStream::Qt_5_9);
    QVariant resolution, transparent;
    QHash<QString, QVariant> values;
    fields >> resolution >> transparent >> values;
    if (marker != 0xBDEAFFFFu || fields.status() != QDataStream::Ok)
        return {{QStringLiteral("unreadable record"), true}};
    return values;
}

} // namespace

// The fixture is built once and shared by the tests: one GL context, one hub, one factory and one
// folder for sketch files. Sources are made per test and deleted by it. Rendering runs in another
// thread, so results are awaited with a timeout instead of being read straight after a call.
class TstSketchSource : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    QByteArray m_oldHome;
    QTemporaryDir m_dir;
    std::unique_ptr<GlTestContext> m_gl;
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<SourcesFactory> m_factory;

    // The documents folder that initTestCase() announces through user-dirs.dirs. The preset
    // folders are expected below it, so presets written by the tests stay inside the temporary
    // tree.
    QString documents() const { return m_xdg->root() + QStringLiteral("/Docs"); }
    // Writes a sketch into the test folder and returns its path. A name used twice overwrites the
    // earlier file, so two sources made from the same name share one file.
    QString sketch(const QString &name, const QByteArray &qml)
    {
        const QString path = m_dir.filePath(name);
        writeFile(path, qml);
        return path;
    }
    // Creates the source through the factory, as a load would, with 11 as its kind number. The
    // cast gives null if the factory returns nothing or a source of another class, so callers
    // check the result where they depend on it. The source is neither set up for GL nor started
    // here.
    QMLEditorSource2 *make(const QString &path)
    {
        return qobject_cast<QMLEditorSource2 *>(m_factory->createAndLoadSource(11, path, QString(), {}));
    }
    // Brings the newest published frame to the front and reads one pixel of
    // the front texture (bottom-left origin).
    QColor frontPixel(QMLEditorSource2 *source, const QPoint &at)
    {
        // The texture is read in the test's own context, so that has to be current first.
        // beginMasterRender() must come before currentTexture(): without it the same old front
        // texture would be read again and the waiting loops would never see a newer frame.
        m_gl->makeCurrent();
        source->beginMasterRender();
        return texturePixel(source->currentTexture(), at);
    }
    // A sketch rendering at 320 x 240 ("320×240 (QVGA)").
    QMLEditorSource2 *running(const QString &path)
    {
        // Entry 3 is chosen before the GL resources are made, so the source starts out with the
        // small size the pixel tests count on. Nothing here waits for a frame: the sketch is
        // loaded and drawn by the render thread later, and callers have to poll for the result.
        // Null is passed on if the source could not be made.
        QMLEditorSource2 *source = make(path);
        if (!source)
            return nullptr;
        source->resolutionParameter()->setValue(3);
        source->createGLResources(nullptr);
        source->start(ActionReason::Control);
        return source;
    }

private slots:
    void initTestCase()
    {
        // The environment is redirected before anything else is built, because folders are looked
        // up from it later. HOME alone is not enough: the documents folder comes from
        // XDG_DOCUMENTS_DIR in user-dirs.dirs, which is therefore written into the temporary
        // configuration folder. The old HOME is kept for cleanupTestCase().
        m_xdg = std::make_unique<TempXdg>();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_xdg->root().toLocal8Bit());
        QDir(m_xdg->root()).mkpath(QStringLiteral("Docs"));
        QVERIFY(writeFile(m_xdg->configHome() + QStringLiteral("/user-dirs.dirs"),
                          "XDG_DOCUMENTS_DIR=\"" + documents().toLocal8Bit() + "\"\n"));
        // The sketch kind and the parameter editors are registered before use: make() needs the
        // factory to know the kind, and resolutionList() needs createWidget() to return an editor.
        installSketchSourceKind();
        installParameterEditors();
        m_gl = std::make_unique<GlTestContext>();
        QVERIFY(m_gl->isValid());
        m_context = std::make_unique<WorkContext>();
        m_context->setGuiSuspended(false);
        // The hub is handed the test's GL context before the factory is built on it. That context
        // is owned by m_gl, so m_gl has to outlive the hub.
        m_context->setCanvasGLContext(m_gl->context());
        m_factory = std::make_unique<SourcesFactory>(m_context.get());
        m_factory->targetSize = [] { return QSize(1920, 1080); };
    }
    void cleanupTestCase()
    {
        // The order follows who uses whom. The factory goes first with the sources it still has,
        // then the render thread, which was given the hub, then the hub, which was given the GL
        // context, and the context last. The temporary folders are removed only after HOME points
        // to its old place again.
        m_factory.reset();
        QMLRenderThread::shutdown();
        m_context.reset();
        m_gl.reset();
        qputenv("HOME", m_oldHome);
        m_xdg.reset();
    }

    void pathResolution_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected"); // with {exe}, {user} for the canonical folders
        QTest::addColumn<bool>("failed");
        // The old form with a leading "../" is found in the current folder once that prefix is
        // dropped, and the answer stays relative. A file found in the executable or user folder
        // comes back as a full canonical path instead. When nothing is found the answer shrinks to
        // the bare file name and the failure flag is set, as for "sub/none.qml", which gives
        // "none.qml".
        QTest::newRow("beside, old form") << "../QML-sketches/a.qml" << "QML-sketches/a.qml" << false;
        QTest::newRow("relative, current folder") << "QML-sketches/a.qml" << "QML-sketches/a.qml" << false;
        QTest::newRow("relative, executable folder") << "b.qml" << "{exe}/b.qml" << false;
        QTest::newRow("relative, user folder") << "c.qml" << "{user}/c.qml" << false;
        QTest::newRow("relative, nowhere") << "sub/none.qml" << "none.qml" << true;
        QTest::newRow("absolute, missing") << "/nowhere/at/all/d.qml" << "d.qml" << true;
    }
    void pathResolution()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(bool, failed);
        // Three separate folders hold one file each under different names, so the result also
        // tells which folder it was found in.
        QTemporaryDir current, exe, user;
        QDir(current.path()).mkpath(QStringLiteral("QML-sketches"));
        QVERIFY(writeFile(current.filePath(QStringLiteral("QML-sketches/a.qml")), "x"));
        QVERIFY(writeFile(exe.filePath(QStringLiteral("b.qml")), "x"));
        QVERIFY(writeFile(user.filePath(QStringLiteral("c.qml")), "x"));
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(current.path()));
        // Starts as the opposite of what is expected, so a call that leaves the flag untouched
        // fails the comparison in the rows for success as well as in those for failure.
        bool isFailed = !failed;
        const QString got = QMLEditorSource2::resolveSketchPath(path, exe.path(), user.path(), &isFailed);
        // The current folder belongs to the whole process and is put back before the comparisons,
        // since a failing QCOMPARE leaves the function at once. The temporary folder would
        // otherwise be deleted while still being the current one.
        QDir::setCurrent(old);
        // Canonical paths are compared because the system's temporary folder may itself be reached
        // through a symbolic link.
        expected.replace(QStringLiteral("{exe}"), QDir(exe.path()).canonicalPath());
        expected.replace(QStringLiteral("{user}"), QDir(user.path()).canonicalPath());
        QCOMPARE(got, expected);
        QCOMPARE(isFailed, failed);
    }

    void defaultResolutionFollowsTheOutput()
    {
        const QString path = sketch(QStringLiteral("Intro.final.qml"), "import QtQuick 2.0\nItem {}\n");
        m_factory->targetSize = [] { return QSize(1920, 1080); };
        QMLEditorSource2 *hd = make(path);
        QVERIFY(hd);
        // The caption takes the file name up to its first dot, so "Intro.final.qml" shows as
        // "Intro" and not as "Intro.final".
        QCOMPARE(hd->caption(), QStringLiteral("QML: Intro"));
        QCOMPARE(hd->resolutionParameter()->toString(), QString::fromUtf8("1920×1080 (Full HD)"));
        m_factory->targetSize = [] { return QSize(1000, 700); };
        QMLEditorSource2 *odd = make(path);
        // An output size with no standard entry is added to the list. There are 33 standard sizes
        // at 0 to 32, "Custom..." at 33, and the new entry at 34, which makes 35 cases. The first
        // source needed no extra entry, as 1920×1080 is a standard size and is shown under its
        // full name.
        QCOMPARE(odd->resolutionParameter()->cases().size(), 35);
        QCOMPARE(odd->resolutionParameter()->toInt(), 34);
        QCOMPARE(odd->resolutionParameter()->toString(), QString::fromUtf8("1000×700"));
        QCOMPARE(odd->resolutionParameter()->appliedSize(), QSize(1000, 700));
        m_factory->targetSize = [] { return QSize(1920, 1080); };
        // Parameters in their order, with their OSC names and group heads.
        const QList<Parameter *> params = hd->parameters();
        QStringList names, osc;
        for (Parameter *p : params) {
            names << p->name();
            osc << p->oscName();
        }
        // The order matters as well as the names, since the list is compared as a whole; adding or
        // moving a parameter has to be matched in both lists and in the two group heads checked by
        // position below.
        QCOMPARE(names, (QStringList{"UI window/Editor", "Rendering resolution", "Transparent BG", "Fullscreen UI",
                                     "Show UI on Start", "Reload", "Presets selector", ""}));
        QCOMPARE(osc, (QStringList{"uishow", "resolution", "transparentbg", "fullscreen", "showuionstart", "reload",
                                   "presetsselector", ""}));
        QVERIFY(params.at(0)->startsGroup() && params.at(6)->startsGroup());
        delete hd;
        delete odd;
    }

    void resolutionList()
    {
        const QStringList names = ResSelectorParameter::standardNames();
        // Names and sizes are parallel lists joined by index, and stored files refer to these
        // entries too. The spot checks pin positions, so an entry inserted in the middle shows up
        // here.
        QCOMPARE(names.size(), 33);
        QCOMPARE(names.at(0), QString::fromUtf8("40\u00D730"));
        QCOMPARE(names.at(10), QString::fromUtf8("1280\u00D7960 (SXGA\u2212)"));
        QCOMPARE(names.at(26), QString::fromUtf8("3840\u00D72160 (4K UHD)"));
        QCOMPARE(names.at(32), QString::fromUtf8("8192\u00D74608 (8K)"));
        QCOMPARE(ResSelectorParameter::standardSizes().at(12), QSize(1400, 1050));
        QList<QSize> applied;
        // The callback records the sizes that are really applied. It refers to the list declared
        // just above, which therefore outlives the parameter.
        ResSelectorParameter res(QStringLiteral("Rendering resolution"), true, 7, names,
                                 ResSelectorParameter::standardSizes(),
                                 [&](const QSize &s) { applied << s; });
        QCOMPARE(res.cases().size(), 34);
        QCOMPARE(res.cases().last(), QStringLiteral("Custom..."));
        // The packed value of 1920 x 1080 shown as a size; a small unknown
        // index as "Unknow"; "Custom..." applies nothing.
        res.setValueQuiet(int((1080u << 16) | 1920u));
        QCOMPARE(res.toString(), QString::fromUtf8("1920\u00D71080"));
        res.setValueQuiet(50);
        QCOMPARE(res.toString(), QStringLiteral("Unknow"));
        res.setValue(16);
        res.setValue(33);
        // A single entry proves two things: the quiet changes before did not reach the callback,
        // and choosing "Custom..." at 33 did not either. The entry in use therefore remains 16
        // while the parameter's value is 33.
        QCOMPARE(applied, (QList<QSize>{QSize(1920, 1080)}));
        QCOMPARE(res.appliedIndex(), 16);
        // Packed save; load by size, unknown sizes fall back to entry 7.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            res.save(out);
        }
        // The parameter still stands on "Custom..." here, yet the size of the entry in use is
        // saved. Writing the value itself would have stored 33, which says nothing about the size.
        QCOMPARE(bytes, variantUInt((1080u << 16) | 1920u));
        // The version decides how the number is read. For 0x20300 it is a packed size looked up in
        // the list: 1920×1080 gives 16, while 1000×700 is not there yet and gives 7. For 0x20204
        // it is an index already, so 5 stays 5.
        QCOMPARE(res.indexFromStored((1080u << 16) | 1920u, 0x20300), 16);
        QCOMPARE(res.indexFromStored((700u << 16) | 1000u, 0x20300), 7);
        QCOMPARE(res.indexFromStored(5, 0x20204), 5);

        // The custom popup: "Custom..." opens it, OK adds and selects the
        // entry; closing it without OK returns to the entry in use.
        QWidget window;
        window.resize(400, 300);
        IParameterWidget *editor = res.createWidget(&window);
        QVERIFY(editor);
        auto *combo = dynamic_cast<QComboBox *>(editor->widget());
        QVERIFY(combo);
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));
        PopupWindow *popup = res.customPopup(&window);
        QVERIFY(popup);
        // Setting the index from code does not make a QComboBox emit textActivated, which is
        // reserved for a choice by the user. The signal is therefore emitted by hand to stand for
        // the click that opens the popup.
        combo->setCurrentIndex(33);
        emit combo->textActivated(QStringLiteral("Custom..."));
        QVERIFY(popup->isVisible());
        // The boxes come in the order in which they were created, width first and height second.
        // The width starts with 1920, the size in use, although "Custom..." is what the combo
        // shows.
        QList<QSpinBox *> boxes = popup->findChildren<QSpinBox *>();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(0)->value(), 1920);
        boxes.at(0)->setValue(1000);
        boxes.at(1)->setValue(700);
        auto *ok = popup->findChild<ButtonWidget *>();
        QVERIFY(ok);
        emit ok->clicked();
        QVERIFY(!popup->isVisible());
        QCOMPARE(res.toString(), QString::fromUtf8("1000\u00D7700"));
        QCOMPARE(applied.last(), QSize(1000, 700));
        // The second round leaves through closePopup() instead of OK. The value was 33 while the
        // popup was open and must go back to 34, the 1000×700 entry added a moment ago; staying on
        // 33 would leave the parameter on an entry that has no size.
        res.setValue(33);
        emit combo->textActivated(QStringLiteral("Custom..."));
        QVERIFY(popup->isVisible());
        popup->closePopup();
        QCOMPARE(res.toInt(), 34);
    }

    void renderedPixels_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<bool>("transparent");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("expected");
        // The red sheet fills the 320 x 240 render. The next sketch covers only the left 160
        // columns, so a pixel at x = 240 shows the background: opaque black normally, and zero in
        // all four channels with transparency on. The pixel at x = 80 shows that drawn parts stay
        // opaque in that mode.
        const QByteArray red = "import QtQuick 2.0\nRectangle { width: 320; height: 240; color: \"red\" }\n";
        QTest::newRow("whole render") << red << false << QSize(320, 240) << QPoint(160, 120) << QColor(255, 0, 0);
        const QByteArray half = "import QtQuick 2.0\nItem { Rectangle { width: 160; height: 240; color: \"red\" } }\n";
        QTest::newRow("opaque background") << half << false << QSize(320, 240) << QPoint(240, 120)
                                           << QColor(0, 0, 0, 255);
        QTest::newRow("transparent background") << half << true << QSize(320, 240) << QPoint(240, 120)
                                                << QColor(0, 0, 0, 0);
        QTest::newRow("transparent, drawn part") << half << true << QSize(320, 240) << QPoint(80, 120)
                                                 << QColor(255, 0, 0, 255);
        // The output rectangle: the named item (160 x 120 at the top right)
        // with a yellow strip along its top, green on its left half.
        const QByteArray cut = "import QtQuick 2.0\n"
                               "Rectangle { width: 320; height: 240; color: \"red\"\n"
                               "  Rectangle { objectName: \"CONTENT_FOR_KORBO_OUT\"; x: 160; y: 0;\n"
                               "    width: 160; height: 120; color: \"blue\"\n"
                               "    Rectangle { width: 80; height: 120; color: \"lime\" }\n"
                               "    Rectangle { x: 80; width: 80; height: 20; color: \"yellow\" } } }\n";
        // With an output item the frame shrinks to that item, 160 x 120, and the pixel positions
        // count from its own lower left corner. The yellow strip is the top 20 lines, which are
        // rows 100 to 119 of the texture. So row 110 is yellow, while row 50 at the same x is
        // plain blue.
        QTest::newRow("out rect, left") << cut << false << QSize(160, 120) << QPoint(40, 60) << QColor(0, 255, 0);
        QTest::newRow("out rect, right") << cut << false << QSize(160, 120) << QPoint(120, 50) << QColor(0, 0, 255);
        // Bottom-up: the item's top strip lies at the texture's high rows.
        QTest::newRow("out rect, top") << cut << false << QSize(160, 120) << QPoint(120, 110)
                                       << QColor(255, 255, 0);
    }
    void renderedPixels()
    {
        QFETCH(QByteArray, qml);
        QFETCH(bool, transparent);
        QFETCH(QSize, frame);
        QFETCH(QPoint, at);
        QFETCH(QColor, expected);
        QMLEditorSource2 *source = running(sketch(QStringLiteral("pixels.qml"), qml));
        QVERIFY(source);
        // Set after the start on purpose: frames with the old background may already have been
        // published. The wait below therefore asks for size and colour together and goes on past
        // earlier frames that do not match.
        source->parameterByName(QStringLiteral("Transparent BG"))->setValue(transparent);
        QColor got;
        const bool seen = ProgressWait::waitFor(
            [&] {
                // A new frame is brought forward in every round of the wait, and the last colour
                // read stays in got for the failure text. That text gives the colour, the expected
                // frame width and then the frame size actually reached.
                got = frontPixel(source, at);
                return source->frameSize() == frame && got == expected;
            },
            15000);
        QVERIFY2(seen, qPrintable(QStringLiteral("%1 %2 at %3x%4")
                                      .arg(got.name(QColor::HexArgb))
                                      .arg(frame.width())
                                      .arg(source->frameSize().width())
                                      .arg(source->frameSize().height())));
        delete source;
    }

    void itemRectangles_data()
    {
        QTest::addColumn<QRectF>("scene");
        QTest::addColumn<double>("rootHeight");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QRect>("expected");
        // Bottom-up: an item at the top of a 240-high root starts at row 120.
        QTest::newRow("ratio 1") << QRectF(160, 0, 160, 120) << 240.0 << 1.0 << QRect(160, 120, 160, 120);
        // Each edge is scaled on its own (QRect's right = left + width - 1).
        QTest::newRow("ratio 2") << QRectF(160, 0, 160, 120) << 240.0 << 2.0 << QRect(320, 240, 319, 239);
        // Fractions are dropped, not rounded. The start row is 100 - (20.9 + 40.5) = 38.6, which
        // gives 38, and the size 30.5 x 40.5 gives 30 x 40. Rounding would have given 11 and 39
        // for the corner.
        QTest::newRow("fractions cut") << QRectF(10.7, 20.9, 30.5, 40.5) << 100.0 << 1.0
                                       << QRect(10, 38, 30, 40);
    }
    void itemRectangles()
    {
        QFETCH(QRectF, scene);
        QFETCH(double, rootHeight);
        QFETCH(double, ratio);
        QFETCH(QRect, expected);
        QCOMPARE(QMLInstance::itemRect(scene, rootHeight, ratio), expected);
    }
    void pixelRatioOutsideItsRange()
    {
        // A ratio of 10 is still accepted as it is; above that, below zero or not a number, the
        // ratio falls back to 1. NaN needs its own row because every ordered comparison with it is
        // false, so a check that merely looks for values too small or too large would let it
        // through.
        QCOMPARE(QMLInstance::sanitizedRatio(2.0), 2.0);
        QCOMPARE(QMLInstance::sanitizedRatio(10.0), 10.0);
        QCOMPARE(QMLInstance::sanitizedRatio(10.5), 1.0);
        QCOMPARE(QMLInstance::sanitizedRatio(-0.5), 1.0);
        QCOMPARE(QMLInstance::sanitizedRatio(std::nan("")), 1.0);
    }

    void movingTheOutputItemMovesTheRectangle()
    {
        QMLEditorSource2 *source =
            running(sketch(QStringLiteral("moving.qml"),
                           "import QtQuick 2.0\nRectangle { width: 320; height: 240; color: \"red\"\n"
                           "  Rectangle { objectName: \"CONTENT_FOR_KORBO_OUT\"; x: 0; y: 0; width: 100;"
                           " height: 40; color: \"blue\" } }\n"));
        // The rectangle exists only once the render thread has loaded the sketch, hence the waits.
        // The item sits at the top and is 40 high in a 240-high root, so its lowest row is 240 - 0
        // - 40 = 200.
        QTRY_VERIFY_WITH_TIMEOUT(source->instance()->outRectFromItem(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(source->instance()->outRect(), QRect(0, 200, 100, 40), 15000);
        QQuickItem *out = nullptr;
        // The item is searched by object name among the children at every depth. The root is not
        // part of findChildren(), which is fine here because the named item lies inside it.
        for (QQuickItem *item : source->instance()->rootItem()->findChildren<QQuickItem *>()) {
            if (item->objectName() == QLatin1String("CONTENT_FOR_KORBO_OUT"))
                out = item;
        }
        QVERIFY(out);
        out->setX(50);
        out->setY(100);
        // Compared without a wait: the rectangle follows the item's position at once. With y = 100
        // the first row is 240 - 100 - 40 = 100.
        QCOMPARE(source->instance()->outRect(), QRect(50, 100, 100, 40));
        out->setHeight(0);
        QTRY_VERIFY_WITH_TIMEOUT(source->instance()->outRect().height() == 0, 5000);
        // Nothing renders while the output item is empty (the check comes
        // before any GL work, so it may be asked here).
        QVERIFY(!source->instance()->renderQuick());
        delete source;
    }

    void fourFramesUnlessStarted()
    {
        const QString path = sketch(QStringLiteral("spin.qml"), SpinningSketch);
        // Two sources play the same endless sketch and differ only in start(). The idle one draws
        // four frames after its GL resources exist and then stops by itself, so a source that was
        // never started still has a picture to show.
        QMLEditorSource2 *idle = make(path);
        QMLEditorSource2 *started = make(path);
        int idleFrames = 0, startedFrames = 0;
        // Frames are told from the render thread, queued: calls still queued
        // when the test ends go with the counter, not to counts long gone.
        QObject counter;
        connect(idle, &QMLEditorSource2::frameUpdated, &counter, [&] { ++idleFrames; });
        connect(started, &QMLEditorSource2::frameUpdated, &counter, [&] { ++startedFrames; });
        for (QMLEditorSource2 *s : {idle, started}) {
            s->resolutionParameter()->setValue(0);
            s->createGLResources(nullptr);
        }
        started->start(ActionReason::Control);
        QTRY_COMPARE_WITH_TIMEOUT(idle->frameCount(), 4, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(startedFrames > 12, 15000);
        // Further frames of the started one: by then an idle one that drew
        // on would have drawn too.
        const int seen = startedFrames;
        // Nothing can be awaited for a frame that should not come, so the started source serves as
        // the clock: six more of its frames give the idle one ample time to draw a fifth.
        QTRY_VERIFY_WITH_TIMEOUT(startedFrames >= seen + 6, 15000);
        QCOMPARE(idleFrames, 4);
        QVERIFY(!idle->isPlaying());
        QVERIFY(started->isPlaying());
        delete idle;
        delete started;
    }

    void storedBlockBytes()
    {
        QMLEditorSource2 *source = make(sketch(QStringLiteral("stored.qml"), "import QtQuick 2.0\nItem {}\n"));
        // The parameter lives on the test's stack and the source is only told of it. It has to be
        // removed from the source again before either of them goes, as is done at the end.
        Parameter speed(QStringLiteral("Speed"), Parameter::TYPE_DOUBLE, true, 0.5, {});
        source->addSketchParameter(&speed);
        source->resolutionParameter()->setValue(16);
        source->parameterByName(QStringLiteral("Transparent BG"))->setValue(true);
        source->parameterByName(QStringLiteral("Show UI on Start"))->setValue(true);
        source->setUiScreenName(QStringLiteral("HDMI-1"));

        QByteArray written;
        QByteArray base;
        {
            QDataStream out(&written, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            source->store(out);
            QDataStream baseOut(&base, QIODevice::WriteOnly);
            baseOut.setVersion(QDataStream::Qt_5_9);
            source->AreaSource::store(baseOut);
        }
        // The expected bytes are put together by hand instead of with Qt's operators, so a change
        // of the format cannot hide by changing both sides. One value is enough and also
        // necessary: with several, the order in which a QHash is written would not be fixed.
        const QByteArray values = u32(1) + qstring(QStringLiteral("Speed")) + variantDouble(0.5);
        // The order is resolution, transparency, values, "Fullscreen UI", "Show UI on Start",
        // screen name. The first flag is left at false and the second set to true, so swapping
        // them would show.
        const QByteArray body = variantUInt((1080u << 16) | 1920u) + variantBool(true) + values + variantBool(false)
            + variantBool(true) + qstring(QStringLiteral("HDMI-1"));
        QCOMPARE(written.toHex(' '), (base + block(body)).toHex(' '));

        // Read back into a fresh source: every value returns.
        QMLEditorSource2 *copy = make(sketch(QStringLiteral("stored.qml"), "import QtQuick 2.0\nItem {}\n"));
        // The parameter is known before the restore and starts at 0.1, so the 0.5 found afterwards
        // can only come from the record.
        Parameter speed2(QStringLiteral("Speed"), Parameter::TYPE_DOUBLE, true, 0.1, {});
        copy->addSketchParameter(&speed2);
        QDataStream in(written);
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(copy->restore(in, 0x20300));
        QCOMPARE(copy->resolutionParameter()->toInt(), 16);
        QCOMPARE(copy->parameterByName(QStringLiteral("Transparent BG"))->toBool(), true);
        QCOMPARE(copy->parameterByName(QStringLiteral("Show UI on Start"))->toBool(), true);
        QCOMPARE(copy->uiScreenName(), QStringLiteral("HDMI-1"));
        QCOMPARE(speed2.toDouble(), 0.5);

        // A block cut short changes nothing.
        copy->parameterByName(QStringLiteral("Transparent BG"))->setValue(false);
        const QByteArray cut = written.left(written.size() - 7);
        QByteArray shortened = cut;
        // Its length field still claims the whole body: the block is refused.
        QDataStream cutIn(shortened);
        cutIn.setVersion(QDataStream::Qt_5_9);
        QVERIFY(!copy->restore(cutIn, 0x20300));
        QCOMPARE(copy->parameterByName(QStringLiteral("Transparent BG"))->toBool(), false);
        // A block whose hash count lies: refused, nothing applied.
        const QByteArray lying = variantUInt((1080u << 16) | 1920u) + variantBool(true) + u32(1000)
            + qstring(QStringLiteral("Speed")) + variantDouble(0.25);
        QByteArray lyingBytes = base + block(lying);
        QDataStream lyingIn(lyingBytes);
        lyingIn.setVersion(QDataStream::Qt_5_9);
        QVERIFY(!copy->restore(lyingIn, 0x20300));
        QCOMPARE(speed2.toDouble(), 0.5);
        copy->removeSketchParameter(&speed2);
        source->removeSketchParameter(&speed);
        delete copy;
        delete source;
    }

    void olderBlocks_data()
    {
        QTest::addColumn<quint32>("version");
        QTest::addColumn<quint32>("storedIndex");
        QTest::addColumn<int>("expectedIndex");
        // Both versions store an index, not a packed size. For 0x20204 it is used unchanged, for
        // 0x20200 it is raised, so 5 becomes 7.
        QTest::newRow("0x20204: index as stored") << quint32(0x20204) << quint32(16) << 16;
        QTest::newRow("0x20200: index raised by 2") << quint32(0x20200) << quint32(5) << 7;
    }
    void olderBlocks()
    {
        QFETCH(quint32, version);
        QFETCH(quint32, storedIndex);
        QFETCH(int, expectedIndex);
        QMLEditorSource2 *source = make(sketch(QStringLiteral("old.qml"), "import QtQuick 2.0\nItem {}\n"));
        Parameter speed(QStringLiteral("Speed"), Parameter::TYPE_DOUBLE, true, 0.1, {});
        source->addSketchParameter(&speed);
        // Base values inside the block, then the index, transparency, the
        // values, one value read and ignored, the two flags, the screen.
        const QByteArray body = variantDouble(12.0) + variantDouble(1.5) + variantDouble(2.5) + variantUInt(storedIndex)
            + variantBool(true) + u32(1) + qstring(QStringLiteral("Speed")) + variantDouble(0.75) + variantBool(true)
            + variantBool(true) + variantBool(false) + qstring(QStringLiteral("DP-2"));
        QByteArray bytes = block(body);
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(source->restore(in, version));
        QCOMPARE(source->durationParameter()->toDouble(), 12.0);
        QCOMPARE(source->fadeInParameter()->toDouble(), 1.5);
        QCOMPARE(source->fadeOutParameter()->toDouble(), 2.5);
        QCOMPARE(source->resolutionParameter()->toInt(), expectedIndex);
        QCOMPARE(source->parameterByName(QStringLiteral("Fullscreen UI"))->toBool(), true);
        QCOMPARE(source->parameterByName(QStringLiteral("Show UI on Start"))->toBool(), false);
        QCOMPARE(source->uiScreenName(), QStringLiteral("DP-2"));
        QCOMPARE(speed.toDouble(), 0.75);
        // The shifted entry's size is applied at the next notification.
        source->resolutionParameter()->reapply();
        QCOMPARE(source->resolutionParameter()->appliedSize(),
                 ResSelectorParameter::standardSizes().at(expectedIndex));
        source->removeSketchParameter(&speed);
        delete source;
    }

    void presetBytes()
    {
        // The layout is a tag string, a 32-bit number, the count of entries, then name and value
        // for each. The lengths add up as 4 + 6 + 4 + 4 for the head, 4 + 10 for "Speed" and 4 + 1
        // + 8 for the double, which is 45.
        const QByteArray expected = hex("00 00 00 06 00 4B 00 53 00 50 00 00 00 01 00 00 00 01 00 00 00 0A 00 53 00 70"
                                        " 00 65 00 65 00 64 00 00 00 06 00 3F E0 00 00 00 00 00 00");
        QCOMPARE(expected.size(), 45);
        QCOMPARE(SketchValues::presetBytes({{QStringLiteral("Speed"), 0.5}}), expected);
        QHash<QString, QVariant> read;
        QVERIFY(SketchValues::readPreset(expected, read));
        QCOMPARE(read, (QHash<QString, QVariant>{{QStringLiteral("Speed"), 0.5}}));
        // Cut, another tag, a lying count: nothing.
        QVERIFY(!SketchValues::readPreset(expected.left(44), read));
        QVERIFY(read.isEmpty());
        QByteArray tag = expected;
        // Byte 7 lies in the tag: four bytes of length come first, and each character takes two
        // bytes, the low one second.
        tag[7] = 'X';
        QVERIFY(!SketchValues::readPreset(tag, read));
        QByteArray count = expected;
        // Bytes 14 to 17 hold the count, so changing the last of them announces two entries where
        // one follows.
        count[17] = 2;
        QVERIFY(!SketchValues::readPreset(count, read));
        // Several entries: the reverse of name order (as Qt writes a map),
        // whatever the process's hash order; read in any order.
        const QHash<QString, QVariant> many{{QStringLiteral("a"), 1}, {QStringLiteral("b"), true},
                                             {QStringLiteral("c"), QStringLiteral("x")}};
        // A fixed order makes the same values always give the same file. Here the values are
        // streamed by Qt itself, since only the order and the framing are under test, not the form
        // of each type.
        QByteArray reversed = hex("00 00 00 06 00 4B 00 53 00 50 00 00 00 01") + u32(3);
        for (const QString &k : {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}) {
            QByteArray v;
            QDataStream s(&v, QIODevice::WriteOnly);
            s.setVersion(QDataStream::Qt_5_9);
            s << many.value(k);
            reversed += qstring(k) + v;
        }
        QCOMPARE(SketchValues::presetBytes(many), reversed);
    }

    void presetCommands()
    {
        const QString path = sketch(QStringLiteral("MySketch.qml"), "import QtQuick 2.0\nItem {}\n");
        QMLEditorSource2 *source = make(path);
        Parameter speed(QStringLiteral("Speed"), Parameter::TYPE_DOUBLE, true, 0.5, {});
        // The default is what choosing "Default" goes back to, later in this test. Current value
        // and default are equal at first and part as soon as the value is changed.
        speed.setDefaultValue(0.5);
        source->addSketchParameter(&speed);
        PresetSelectorParameter *presets = source->presetParameter();
        const QString folder = documents() + QStringLiteral("/Korbo QML sketches/Presets/MySketch");
        QCOMPARE(presets->presetsFolder(), folder);
        QCOMPARE(presets->cases(), QStringList{"Default"});
        // Asking for the folder's path and listing its presets must not create it; it appears with
        // the first save.
        QVERIFY(!QDir(folder).exists());

        QStringList captions, starts;
        QString answer;
        // The hook takes the place of the dialog's event loop, so no user is needed. It notes
        // title and start folder and answers with the current text of answer; an empty answer
        // stands for Cancel. The number of captions doubles as the number of dialogs shown so far,
        // which later steps use to prove that nothing was asked.
        const FileDialogExecHook previous = setFileDialogExecHook([&](QFileDialog &dialog) {
            captions << dialog.windowTitle();
            starts << dialog.directory().absolutePath();
            if (answer.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(answer);
            return int(QDialog::Accepted);
        });
        // "Save" on "Default" asks for a name in the (new) preset folder.
        answer = folder + QStringLiteral("/one.qps");
        source->presetCommand(0);
        QCOMPARE(captions, QStringList{"QML preset save as..."});
        QCOMPARE(starts.last(), folder);
        QCOMPARE(presets->cases(), (QStringList{"Default", "one"}));
        QCOMPARE(presets->toString(), QStringLiteral("one"));
        QFile one(answer);
        QVERIFY(one.open(QIODevice::ReadOnly));
        QCOMPARE(one.readAll(), SketchValues::presetBytes({{QStringLiteral("Speed"), 0.5}}));
        // Closed so that the same QFile can be opened again after the next save; open() fails on a
        // file that is already open.
        one.close();
        // "Save" with a preset selected overwrites it without a question.
        speed.setValue(0.25);
        source->presetCommand(0);
        QCOMPARE(captions.size(), 1);
        QVERIFY(one.open(QIODevice::ReadOnly));
        QCOMPARE(one.readAll(), SketchValues::presetBytes({{QStringLiteral("Speed"), 0.25}}));
        one.close();
        // "Save as" starts on the selected file; a second file joins the list.
        answer = folder + QStringLiteral("/two.qps");
        speed.setValue(0.75);
        source->presetCommand(1);
        QCOMPARE(captions.size(), 2);
        QCOMPARE(presets->toString(), QStringLiteral("two"));
        // Choosing presets loads them; "Default" resets.
        presets->setValue(presets->cases().indexOf(QStringLiteral("one")));
        QCOMPARE(speed.toDouble(), 0.25);
        presets->setValue(0);
        QCOMPARE(speed.toDouble(), 0.5);
        presets->setValue(presets->cases().indexOf(QStringLiteral("two")));
        QCOMPARE(speed.toDouble(), 0.75);
        // "Remove" deletes the selected file.
        source->presetCommand(2);
        QVERIFY(!QFile::exists(answer));
        QCOMPARE(presets->cases(), (QStringList{"Default", "one"}));

        // Default.qps is a second "Default"; a.qps and a.b.qps share the
        // base name a, and both cases load the file listed last.
        QVERIFY(writeFile(folder + QStringLiteral("/Default.qps"),
                          SketchValues::presetBytes({{QStringLiteral("Speed"), 0.125}})));
        QVERIFY(writeFile(folder + QStringLiteral("/a.qps"),
                          SketchValues::presetBytes({{QStringLiteral("Speed"), 0.3}})));
        QVERIFY(writeFile(folder + QStringLiteral("/a.b.qps"),
                          SketchValues::presetBytes({{QStringLiteral("Speed"), 0.6}})));
        presets->updatePresets(QStringLiteral("MySketch"));
        QCOMPARE(presets->cases().count(QStringLiteral("Default")), 2);
        QCOMPARE(presets->cases().count(QStringLiteral("a")), 2);
        // Without sorting, the order is whatever the file system delivers, so the test cannot know
        // in advance whether a.qps or a.b.qps comes last. It repeats the same listing and derives
        // the expected value from it: 0.3 or 0.6. baseName() cuts at the first dot, which is how
        // both files end up as "a".
        const QFileInfoList listed = QDir(folder).entryInfoList({QStringLiteral("*.qps")}, QDir::Files, QDir::Unsorted);
        QString lastA;
        for (const QFileInfo &f : listed) {
            if (f.baseName() == QLatin1String("a"))
                lastA = f.fileName();
        }
        const double lastValue = lastA == QLatin1String("a.qps") ? 0.3 : 0.6;
        const int firstA = presets->cases().indexOf(QStringLiteral("a"));
        // Loading "one" first sets the value to 0.25, so the 0.3 or 0.6 that follows must come
        // from the choice of "a" and not from an earlier state.
        presets->setValue(presets->cases().indexOf(QStringLiteral("one")));
        presets->setValue(firstA);
        QCOMPARE(speed.toDouble(), lastValue);
        // With a Default.qps in the folder, the first "Default" loads that file: the result is
        // 0.125 and not the parameter's default 0.5.
        presets->setValue(0);
        QCOMPARE(speed.toDouble(), 0.125);
        // "Save" with a "Default" selected asks for a name; cancelled, nothing.
        answer.clear();
        source->presetCommand(0);
        QCOMPARE(captions.size(), 3);
        // "Remove" with "Default" selected does nothing.
        source->presetCommand(2);
        QVERIFY(QFile::exists(folder + QStringLiteral("/Default.qps")));

        // A preset value for a parameter the sketch lacks waits for it.
        QVERIFY(writeFile(folder + QStringLiteral("/later.qps"),
                          SketchValues::presetBytes({{QStringLiteral("Later"), 7}})));
        // The preset is loaded while the sketch has no parameter "Later". The value 7 is kept by
        // the source and given to the parameter when it is added, replacing its own 1.
        source->loadPresetFile(folder + QStringLiteral("/later.qps"));
        Parameter later(QStringLiteral("Later"), Parameter::TYPE_INT, true, 1, {});
        source->addSketchParameter(&later);
        QCOMPARE(later.value(), QVariant(7));

        // The hook refers to local variables of this test and has to be taken out before they go.
        setFileDialogExecHook(previous);
        source->removeSketchParameter(&later);
        source->removeSketchParameter(&speed);
        delete source;
    }

    // The sketch goes while its "Save as" dialog is open (the show goes on
    // meanwhile: an undo or another source for its slice may delete it):
    // the answer finds no sketch and writes nothing.
    void aSketchGoneWhileItsPresetDialogIsOpen()
    {
        const QString path = sketch(QStringLiteral("Gone.qml"), "import QtQuick 2.0\nItem {}\n");
        // QPointer turns null when the object is deleted, so it can be asked afterwards whether
        // the sketch is really gone. The answer's path is taken now because it needs the living
        // source.
        QPointer<QMLEditorSource2> source(make(path));
        QVERIFY(source);
        const QString answer = source->presetParameter()->presetsFolder() + QStringLiteral("/kept.qps");
        int asked = 0;
        const FileDialogExecHook previous = setFileDialogExecHook([&](QFileDialog &dialog) {
            ++asked;
            // The deletion happens in the middle of presetCommand(), where a real dialog would be
            // running its event loop. The dialog is still used on the next line, so it must not
            // belong to the sketch, and presetCommand() must not touch its own members once the
            // dialog returns.
            delete source.data();
            dialog.selectFile(answer);
            return int(QDialog::Accepted);
        });
        source->presetCommand(1);
        setFileDialogExecHook(previous);
        QCOMPARE(asked, 1);
        QVERIFY(!source);
        QVERIFY(!QFile::exists(answer));
    }

    void refusedRenderSizeKeepsTheLast()
    {
        QMLEditorSource2 *source =
            running(sketch(QStringLiteral("big.qml"), "import QtQuick 2.0\nRectangle { color: \"red\" }\n"));
        // A good frame has to exist first, otherwise there would be nothing to keep. The root has
        // no size of its own, so red at (10, 10) also shows that it is stretched to the render
        // size.
        QTRY_VERIFY_WITH_TIMEOUT(source->frameSize() == QSize(320, 240) && frontPixel(source, {10, 10}).red() == 255,
                                 15000);
        m_gl->makeCurrent();
        GLint maxSize = 0;
        m_gl->context()->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        // Announced before the size is changed, because the warning may come from the render
        // thread at once. Qt Test also fails the test if an announced message does not appear, so
        // this checks the report as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be allocated")));
        source->resolutionParameter()->ApplyCustom(QSize(maxSize + 16, 16));
        // Two sizes part here. The requested render size changes to the oversized one, while the
        // frame size keeps telling what was last really drawn. The fixed wait gives the render
        // thread time for the refused frame, as there is no event to wait for.
        QTRY_COMPARE_WITH_TIMEOUT(source->renderSize(), QSize(maxSize + 16, 16), 10000);
        source->updateQmlRequest();
        QTest::qWait(400);
        QCOMPARE(source->frameSize(), QSize(320, 240));
        // A size that fits is taken again.
        source->resolutionParameter()->setValue(0);
        // Entry 0 is 40 x 30. Reaching it shows that the refusal leaves the source able to render
        // at a new size.
        QTRY_VERIFY_WITH_TIMEOUT(source->frameSize() == QSize(40, 30), 10000);
        delete source;
    }

    // What the "QML errors" dialog shows: one entry per error, each path cut
    // to its last folder and file.
    void errorsText()
    {
        QQmlError first;
        first.setUrl(QUrl::fromLocalFile(QStringLiteral("/home/me/sketches/deep/Bad.qml")));
        first.setLine(3);
        first.setColumn(7);
        first.setDescription(QStringLiteral("Expected token `}'"));
        QQmlError second;
        second.setUrl(QUrl::fromLocalFile(QStringLiteral("/a/x.qml")));
        second.setLine(1);
        second.setColumn(1);
        second.setDescription(QStringLiteral("oops"));
        // Each entry takes two lines, the place first and the description below it, indented by
        // seven non-breaking spaces because ordinary ones at the start of a line collapse in HTML.
        const QString nbsp = QStringLiteral("&nbsp;").repeated(7);
        QCOMPARE(QMLRenderThread::errorsText({first, second}),
                 QStringLiteral("Error line:3, position:7 in .../deep/Bad.qml<br/>") + nbsp
                     + QStringLiteral("Expected token `}'<br/>Error line:1, position:1 in .../a/x.qml<br/>") + nbsp
                     + QStringLiteral("oops<br/>"));
    }

    void brokenSketchesSayWhy_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("shown");
        // The first sketch lacks its closing brace and the second loads but has a root that cannot
        // be drawn into a texture. For the third, the module counts as not installed in the
        // sketches' engine, so the import already fails and no view is created.
        QTest::newRow("syntax error") << QByteArray("import QtQuick 2.0\nRectangle { color: \"red\"\n")
                                      << QStringLiteral("Error line:");
        QTest::newRow("window root") << QByteArray("import QtQuick 2.0\nimport QtQuick.Window 2.2\nWindow { }\n")
            << QStringLiteral("QML based on ApplicationWindow/Window element is not supported.");
        // A web view made in the sketches' thread would end the program.
        QTest::newRow("web view") << QByteArray("import QtQuick 2.0\nimport QtWebEngine 1.10\nItem { WebEngineView { } }\n")
                                  << QStringLiteral("module \"QtWebEngine\" is not installed");
    }
    void brokenSketchesSayWhy()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, shown);
        // The error dialog belongs to the render thread object and is shared by the sketches, so
        // it is hidden before the source is made. Otherwise a dialog left from an earlier sketch
        // would satisfy the wait.
        QMLRenderThread *thread = QMLRenderThread::instance(m_context.get());
        QVERIFY(thread);
        QErrorMessage *dialog = thread->errorDialog();
        dialog->hide();
        QMLEditorSource2 *source = running(sketch(QStringLiteral("broken.qml"), qml));
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), 10000);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("QML errors"));
        QTextEdit *text = dialog->findChild<QTextEdit *>();
        QVERIFY(text);
        // The message may contain quotes and tags that are escaped in the HTML, so it is looked
        // for in both forms. The sketch must also not count as playing, although running() has
        // called start().
        QVERIFY2(text->toHtml().contains(shown.toHtmlEscaped()) || text->toPlainText().contains(shown),
                 qPrintable(text->toPlainText()));
        QVERIFY(!source->isPlaying());
        dialog->hide();
        delete source;
    }

    // The root user gets no web engine: its sandbox would end the process.
    void webEngineSandboxDecision_data()
    {
        QTest::addColumn<uint>("user");
        QTest::addColumn<QByteArray>("disable");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("allowed");
        // User 0 is root. For root the engine is allowed when the sandbox has been turned off, by
        // the variable or by the flag. The value "0" does not count as turning it off, and the
        // flag is matched as a whole word, so "--no-sandboxes" does not pass for "--no-sandbox".
        QTest::newRow("normal user") << 1000u << QByteArray() << QByteArray() << true;
        QTest::newRow("root") << 0u << QByteArray() << QByteArray() << false;
        QTest::newRow("root, sandbox off") << 0u << QByteArray("1") << QByteArray() << true;
        QTest::newRow("root, zero") << 0u << QByteArray("0") << QByteArray() << false;
        QTest::newRow("root, flag") << 0u << QByteArray() << QByteArray("--foo --no-sandbox") << true;
        QTest::newRow("root, other flag") << 0u << QByteArray() << QByteArray("--no-sandboxes") << false;
    }
    void webEngineSandboxDecision()
    {
        QFETCH(uint, user);
        QFETCH(QByteArray, disable);
        QFETCH(QByteArray, flags);
        QFETCH(bool, allowed);
        QCOMPARE(WebEngineSetup::sandboxAllows(user, disable, flags), allowed);
    }

    // An edited sketch file is read afresh by "Reload"; a file that cannot
    // be written is reported as "Saving error".
    void reloadAndSave()
    {
        const QString path = sketch(QStringLiteral("edit.qml"), "import QtQuick 2.0\nRectangle { color: \"red\" }\n");
        QMLEditorSource2 *source = running(path);
        // Waiting for red first makes sure that the old file was really loaded and drawn, so the
        // blue seen later is the work of the reload.
        QTRY_VERIFY_WITH_TIMEOUT(frontPixel(source, {10, 10}) == QColor(255, 0, 0), 15000);
        source->parameterByName(QStringLiteral("Transparent BG"))->setValue(true);
        QVERIFY(source->saveQml(QStringLiteral("import QtQuick 2.0\nRectangle { color: \"blue\" }\n")));
        QCOMPARE(source->qmlSourceText(), QStringLiteral("import QtQuick 2.0\nRectangle { color: \"blue\" }\n"));
        // Calling onChangeParameter() stands for pressing the button. The reload replaces the
        // sketch but not the source's own parameters: transparency and the resolution entry 3 must
        // come through unchanged.
        source->parameterByName(QStringLiteral("Reload"))->onChangeParameter();
        QTRY_VERIFY_WITH_TIMEOUT(frontPixel(source, {10, 10}) == QColor(0, 0, 255), 15000);
        QCOMPARE(source->parameterByName(QStringLiteral("Transparent BG"))->toBool(), true);
        QCOMPARE(source->resolutionParameter()->toInt(), 3);

        // Has to exist before the failing save: it answers the message box, which would otherwise
        // wait for a user, and keeps its title and text for the checks.
        MessageBoxAnswerer boxes;
        QVERIFY(!source->saveQmlAs(QStringLiteral("/nowhere/at/all/edit.qml"), QStringLiteral("Item {}")));
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().title, QStringLiteral("Saving error"));
        QVERIFY(boxes.last().text.startsWith(QStringLiteral("QML file saving is failed:")));
        delete source;
    }

    // A project opened while its sketch file is missing or broken: the
    // values the file held stay in every save, until a load of the mended
    // sketch applies them (a reload of the broken one, a new start of the
    // missing one); a save then holds the values as the sketch has them.
    void valuesWaitForTheirSketch_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing file") << true;
        QTest::newRow("broken file") << false;
    }
    void valuesWaitForTheirSketch()
    {
        QFETCH(bool, missing);
        const QByteArray good = "import QtQuick 2.0\nimport korbo.support 1.0\nItem {\n"
                                "  SourceProperty { valuetype: SourceProperty.Boolean; name: \"Bright Light\"; value: false }\n"
                                "  SourceProperty { name: \"Level\"; value: 2; valueMax: 10 } }\n";
        // The two rows use different files, and the file is removed first, so the missing row
        // really starts without one.
        const QString path = m_dir.filePath(missing ? QStringLiteral("comes-later.qml") : QStringLiteral("waiting.qml"));
        QFile::remove(path);
        if (!missing)
            QVERIFY(writeFile(path, "import QtQuick 2.0\nItem {\n"));

        // A record as the project file holds it: seven values, five of
        // which the mended sketch no longer declares.
        const QHash<QString, QVariant> held{{QStringLiteral("Level"), 7.5},      {QStringLiteral("Bright Light"), true},
                                            {QStringLiteral("Speed"), 0.25},     {QStringLiteral("Hue"), 0.5},
                                            {QStringLiteral("Size"), 3.0},       {QStringLiteral("Mirror"), false},
                                            {QStringLiteral("Gain"), 1.5}};
        // The entries may be written in any order, as they are read into a hash.
        const QByteArray values = u32(7) + qstring(QStringLiteral("Level")) + variantDouble(7.5)
            + qstring(QStringLiteral("Bright Light")) + variantBool(true) + qstring(QStringLiteral("Speed"))
            + variantDouble(0.25) + qstring(QStringLiteral("Hue")) + variantDouble(0.5) + qstring(QStringLiteral("Size"))
            + variantDouble(3.0) + qstring(QStringLiteral("Mirror")) + variantBool(false)
            + qstring(QStringLiteral("Gain")) + variantDouble(1.5);
        const QByteArray body = variantUInt((240u << 16) | 320u) + variantBool(false) + values + variantBool(false)
            + variantBool(false) + qstring(QString());

        QErrorMessage *errors = QMLRenderThread::instance(m_context.get())->errorDialog();
        errors->hide();
        // Made, read from the file and loaded, then set up for drawing by
        // its slice, as a project load does it.
        auto openRecord = [&](const QByteArray &record) -> QMLEditorSource2 * {
            QMLEditorSource2 *source = make(path);
            if (!source)
                return nullptr;
            QByteArray bytes = record;
            QDataStream in(bytes);
            in.setVersion(QDataStream::Qt_5_9);
            if (!source->restore(in, 0x20300)) {
                delete source;
                return nullptr;
            }
            source->createGLResources(nullptr);
            source->start(ActionReason::Control);
            return source;
        };
        QByteArray base;
        {
            // A throwaway source supplies the base part that must precede the block, so the record
            // need not spell out the format of AreaSource.
            QMLEditorSource2 *plain = make(path);
            QDataStream out(&base, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            plain->AreaSource::store(out);
            delete plain;
        }
        QMLEditorSource2 *source = openRecord(base + block(body));
        QVERIFY(source);
        // Only the missing file marks the source as failed. A broken file is found, so the source
        // counts as good and the trouble shows up later in the error dialog, once the render
        // thread has tried to load it.
        QCOMPARE(source->isFailed(), missing);
        if (!missing) {
            QTRY_VERIFY_WITH_TIMEOUT(errors->isVisible(), 10000);
            errors->hide();
        }
        QVERIFY(source->sketchParameters().isEmpty());
        // Saved twice: the values stay.
        QByteArray saved;
        // Storing twice shows that a save only copies the waiting values and does not use them up.
        // The first record is kept, as the missing row opens the project from it again.
        QCOMPARE(storedValues(source, &saved), held);
        QCOMPARE(storedValues(source), held);

        QVERIFY(writeFile(path, good));
        if (missing) {
            // A source whose file was missing stays failed: the project is
            // opened again from what was saved.
            delete source;
            source = openRecord(saved);
            QVERIFY(source);
        } else {
            source->parameterByName(QStringLiteral("Reload"))->onChangeParameter();
        }
        // Until the sketch is loaded there is no parameter of that name and the lookup gives null,
        // which is what the wait tests.
        QTRY_VERIFY_WITH_TIMEOUT(source->parameterByName(QStringLiteral("Level")), 15000);
        QCOMPARE(source->parameterByName(QStringLiteral("Level"))->toDouble(), 7.5);
        QCOMPARE(source->parameterByName(QStringLiteral("Bright Light"))->toBool(), true);
        const QHash<QString, QVariant> asTheSketchHasThem{{QStringLiteral("Level"), 7.5},
                                                          {QStringLiteral("Bright Light"), true}};
        // Once the sketch has been loaded, the five values it does not declare drop out of the
        // save. This may follow the appearance of the parameters a little later, hence the waiting
        // comparison.
        QTRY_COMPARE(storedValues(source), asTheSketchHasThem);
        // From now on the save follows the parameter; a leftover waiting value would still give
        // 7.5.
        source->parameterByName(QStringLiteral("Level"))->setValue(4.0);
        QCOMPARE(storedValues(source).value(QStringLiteral("Level")).toDouble(), 4.0);
        delete source;
        errors->hide();
    }

    // A second hub in the process (a project file read beside the editor's,
    // a second editor) makes a sketch source of its own, which hands the
    // render thread over to it, and then goes while the first hub's sketch
    // plays on: the thread comes back to the first hub, renders under its
    // render lock and counts in its counters. Hubs come and go many times
    // while frames are drawn: each must be let go before its members are.
    void aSecondHubGoneWhileASketchPlays()
    {
        const QString path = sketch(QStringLiteral("hubs.qml"), SpinningSketch);
        QMLEditorSource2 *playing = running(path);
        QVERIFY(playing);
        int frames = 0;
        QObject counter;
        connect(playing, &QMLEditorSource2::frameUpdated, &counter, [&] { ++frames; });
        QTRY_VERIFY_WITH_TIMEOUT(frames > 2, 15000);
        for (int round = 0; round < 20; ++round) {
            {
                // The factory is declared after the hub and so is destroyed before it, taking its
                // source along while the hub is still whole.
                WorkContext hub;
                hub.setGuiSuspended(false);
                SourcesFactory factory(&hub);
                QVERIFY(qobject_cast<QMLEditorSource2 *>(factory.createSource(11, path, QString(), {})));
                QCOMPARE(QMLRenderThread::instance()->workContext(), &hub);
                // The factory deletes its source, then the hub goes.
            }
            // Asked directly after the block, without a wait: the thread must have left the second
            // hub by the time its destructor is done. Then a further frame shows that the first
            // sketch really goes on and is not merely attached again.
            QCOMPARE(QMLRenderThread::instance()->workContext(), m_context.get());
            const int before = frames;
            QTRY_VERIFY_WITH_TIMEOUT(frames > before, 15000);
        }
        // The passes count in the first hub's counter again.
        PerformanceCounter &passes = m_context->counter(WorkContext::QmlRender);
        const std::uint32_t counted = passes.count();
        const int before = frames;
        QTRY_VERIFY_WITH_TIMEOUT(frames > before + 2 && passes.count() > counted, 15000);
        delete playing;
    }

    void failedSourceDoesNothing()
    {
        // A source is made even though its file does not exist, so that a project keeps its place
        // for it. It keeps the bare file name as its path, and neither start() nor
        // createGLResources() has an effect on it.
        QMLEditorSource2 *source = make(QStringLiteral("/nowhere/missing.qml"));
        QVERIFY(source->isFailed());
        QCOMPARE(source->qmlPath(), QStringLiteral("missing.qml"));
        QVERIFY(!source->isLoaded());
        source->start(ActionReason::Control);
        QVERIFY(!source->autoPausePending());
        source->createGLResources(nullptr);
        QVERIFY(!source->isGLReady());
        // Its instance waits for creation until the source goes, then leaves.
        const int waiting = QMLRenderThread::instance()->queuedForCreation();
        QVERIFY(waiting >= 1);
        delete source;
        QTRY_COMPARE(QMLRenderThread::instance()->queuedForCreation(), waiting - 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included at the end,
// where the class is already complete.
KORBO_TEST_GUI_MAIN(TstSketchSource)
#include "tst_sketchsource.moc"
