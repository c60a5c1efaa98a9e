// The sketch API types of "korbo.support": SourceProperty bound to a real
// sketch source rendered by the render thread, the OSC items on real loopback
// UDP sockets, and Line painted and rendered.
#include "app/WorkContext.h"
#include "control/OSCBundle.h"
#include "control/OSCMessage.h"
#include "control/OSCPort.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "sketches/Line.h"
#include "sketches/OSCMsg.h"
#include "sketches/OSCReciever.h"
#include "sketches/OSCSender.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/ResSelectorParameter.h"
#include "sketches/SketchSourceKind.h"
#include "sketches/SketchValues.h"
#include "sketches/SourceProperty.h"
#include "sources/SourcesFactory.h"
#include "tests/support/TexturePixel.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QImage>
#include <algorithm>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest/QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// A short write also counts as failure; running() then returns null before it makes a source.
bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Builds an OSC string by hand: at least one zero byte, then more up to a multiple of 4. "x" takes
// 4 bytes, while "/a/b", already 4 long, takes 8.
QByteArray padded(const QByteArray &text)
{
    QByteArray b = text + '\0';
    while (b.size() % 4)
        b += '\0';
    return b;
}

// OSC integers go out with the high byte first: 5 becomes 00 00 00 05.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, reinterpret_cast<uchar *>(b.data()));
    return b;
}

// Collects received messages in the test's thread (queued from the reader).
struct Inbox : QObject {
    QList<OSCMsg> messages;
    void listen(OSCReciever *r)
    {
        // With the inbox as context object, the lambda runs in the inbox's thread and the
        // connection ends with the inbox. Messages from a reader thread therefore arrive only
        // while the test runs its event loop, so a test must wait with processing, not sleep.
        connect(r, &OSCReciever::recieveMessage, this, [this](const OSCMsg &m) { messages << m; });
    }
};

// Input for the receiver tests, built with the program's own encoder. The sender test instead
// compares with bytes put together by padded() and be32(), so an error in the encoder cannot hide
// itself there.
QByteArray datagram(const QString &address, const QVariantList &args)
{
    OSCMessage m(address, args);
    return m.toByteArray();
}

// Sends /ping until the receiver got one (its reader binds asynchronously),
// then /mark, and waits until that is the last message taken: the datagrams
// of a port are read and handed on in the order they were sent, so no /ping
// is left on its way after it.
bool waitForListener(quint16 port, Inbox &inbox)
{
    QUdpSocket out;
    const bool listening = ProgressWait::waitFor(
        [&] {
            out.writeDatagram(datagram(QStringLiteral("/ping"), {}), QHostAddress::LocalHost, port);
            // Does more than space out the pings: it runs the event loop, without which no queued
            // message would reach the inbox.
            QTest::qWait(20);
            return !inbox.messages.isEmpty();
        },
        10000);
    if (!listening)
        return false;
    out.writeDatagram(datagram(QStringLiteral("/mark"), {}), QHostAddress::LocalHost, port);
    // last() needs a filled list, which the first wait has made sure of. The caller must not clear
    // the inbox before this returns.
    return ProgressWait::waitFor([&] { return inbox.messages.last().command() == QLatin1String("/mark"); }, 10000);
}

} // namespace

// The GL context, work context, factory and render thread are made once and shared by all test
// functions. Each function gets its own sketch from running() and deletes it, so no source
// outlives the factory and render thread that cleanupTestCase() takes down.
class TstSketchApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    // The HOME from before the test, put back in cleanupTestCase().
    QByteArray m_oldHome;
    QTemporaryDir m_dir;
    std::unique_ptr<GlTestContext> m_gl;
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<SourcesFactory> m_factory;
    // Counted up before each use, so the files are s1.qml, s2.qml and so on, and no sketch
    // overwrites the file of another.
    int m_sketchNumber = 0;

    // A sketch rendering at 320 x 240 from a file of its own, loaded;
    // madeHook sees the source as soon as it exists.
    QMLEditorSource2 *running(const QByteArray &qml, const std::function<void(QMLEditorSource2 *)> &madeHook = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("s%1.qml").arg(++m_sketchNumber));
        if (!writeFile(path, qml))
            return nullptr;
        // The cast also turns a null result into null, so one check covers a failed load and a
        // source of another type.
        auto *source = qobject_cast<QMLEditorSource2 *>(m_factory->createAndLoadSource(11, path, QString(), {}));
        if (!source)
            return nullptr;
        // Has to come before start(): a spy attached here also counts the sketch's first load,
        // which one attached to the returned source would miss.
        if (madeHook)
            madeHook(source);
        source->resolutionParameter()->setValue(3);
        source->createGLResources(nullptr);
        source->start(ActionReason::Control);
        // Loading goes on after start() has returned, and the instance may not exist yet, so both
        // are polled for up to 15 seconds. On a timeout the source is deleted here and the caller
        // gets null; on success the caller owns the source.
        if (!ProgressWait::waitFor([&] { return source->instance() && source->instance()->isLoaded(); }, 15000)) {
            delete source;
            return nullptr;
        }
        return source;
    }
    // Call this only on a loaded sketch, since it goes through the instance's root item. The tests
    // index the list in the order the items are declared in the QML.
    static QList<SourceProperty *> items(QMLEditorSource2 *source)
    {
        QQuickItem *root = source->instance()->rootItem();
        QList<SourceProperty *> list = root->findChildren<SourceProperty *>();
        // findChildren() looks below the root only, so a sketch whose root is itself a
        // SourceProperty needs this step. It goes first, as it is the outermost item.
        if (auto *self = qobject_cast<SourceProperty *>(root))
            list.prepend(self);
        return list;
    }
    // The GL context has to be current before the texture is read. For a frame of 320 x 240 the
    // pixel is (160, 120).
    QColor centrePixel(QMLEditorSource2 *source)
    {
        m_gl->makeCurrent();
        source->beginMasterRender();
        const QSize size = source->frameSize();
        return texturePixel(source->currentTexture(), QPoint(size.width() / 2, size.height() / 2));
    }
    // Frames come from the render thread some time after a value changes, so the pixel is polled.
    // The comparison is exact: use plain, opaque colours that cover the centre, as a blended edge
    // would never match.
    bool centreBecomes(QMLEditorSource2 *source, const QColor &expected)
    {
        return ProgressWait::waitFor([&] { return centrePixel(source) == expected; }, 15000);
    }

private slots:
    // The order matters. HOME points to the temporary folder before the contexts and the factory
    // exist, the sketch kind is installed before a source is asked for, and the work context has
    // its GL context before the render thread is first requested.
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", m_xdg->root().toLocal8Bit());
        installSketchSourceKind();
        m_gl = std::make_unique<GlTestContext>();
        QVERIFY(m_gl->isValid());
        m_context = std::make_unique<WorkContext>();
        m_context->setGuiSuspended(false);
        m_context->setCanvasGLContext(m_gl->context());
        m_factory = std::make_unique<SourcesFactory>(m_context.get());
        // The factory gets the target size through this callback, so no real canvas is needed.
        m_factory->targetSize = [] { return QSize(1920, 1080); };
        QVERIFY(QMLRenderThread::instance(m_context.get()));
    }
    // Takes things down against the order of their making: the factory first, then the render
    // thread, then the work context that both were given, and last the GL context. HOME is
    // restored before the temporary folder goes.
    void cleanupTestCase()
    {
        m_factory.reset();
        QMLRenderThread::shutdown();
        m_context.reset();
        m_gl.reset();
        qputenv("HOME", m_oldHome);
        m_xdg.reset();
    }

    // --- SourceProperty

    void propertyBinding_data()
    {
        QTest::addColumn<QByteArray>("items");
        // How many parameters the sketch itself creates: fewer than its items when they share one,
        // and 0 when an item binds to a fixed parameter.
        QTest::addColumn<int>("sketchParameters");
        QTest::addColumn<QString>("boundName"); // the parameter the first item is bound to
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("maximum"); // invalid: not checked
        QTest::addColumn<QVariant>("minimum");
        QTest::addColumn<QString>("osc");
        QTest::addColumn<bool>("visible");
        // One value per item in order of declaration; the length of the list is also the expected
        // number of items.
        QTest::addColumn<QVariantList>("itemValues");
        // Without an oscName the name is used in lower case, with the space and the slash left
        // out: "Speed Max/Min" becomes "speedmaxmin".
        QTest::newRow("Real, OSC name from the name")
            << QByteArray("SourceProperty { name: \"Speed Max/Min\"; value: 0.25; valueMin: -1; valueMax: 2 }") << 1
            << "Speed Max/Min" << int(Parameter::TYPE_DOUBLE) << QVariant(0.25) << QVariant(2) << QVariant(-1)
            << "speedmaxmin" << true << QVariantList{0.25};
        // A given oscName is taken as it is, with its capitals and its slash.
        QTest::newRow("Number, OSC name as given")
            << QByteArray("SourceProperty { valuetype: SourceProperty.Number; name: \"Count\"; oscName: \"My/Count\";"
                          " value: 3; valueMax: 10 }")
            << 1 << "Count" << int(Parameter::TYPE_INT) << QVariant(3) << QVariant(10) << QVariant(0.0) << "My/Count"
            << true << QVariantList{3};
        // The row sets no range, so the limits of 1 and 0 are the defaults. Hiding the parameter
        // changes only its visibility; it is still made and bound.
        QTest::newRow("Boolean, hidden")
            << QByteArray("SourceProperty { valuetype: SourceProperty.Boolean; name: \"On\"; value: true;"
                          " showInKorbo: false }")
            << 1 << "On" << int(Parameter::TYPE_BOOL) << QVariant(true) << QVariant(1.0) << QVariant(0.0) << "on"
            << false << QVariantList{true};
        // The item's valueMax of 5 has no effect on a string parameter.
        QTest::newRow("String, maximum 64536")
            << QByteArray("SourceProperty { valuetype: SourceProperty.String; name: \"Title\"; value: \"hi\";"
                          " valueMax: 5 }")
            << 1 << "Title" << int(Parameter::TYPE_STRING) << QVariant("hi") << QVariant(64536) << QVariant(0.0)
            << "title" << true << QVariantList{"hi"};
        // A button has no range worth checking, so both limits are left invalid and the test skips
        // them.
        QTest::newRow("Button")
            << QByteArray("SourceProperty { valuetype: SourceProperty.Button; name: \"Go\" }") << 1 << "Go"
            << int(Parameter::TYPE_TRIGGER) << QVariant(0.0) << QVariant() << QVariant() << "go" << true
            << QVariantList{0.0};
        // The two sides hold different types: the parameter an ARGB number, 0xFFFF0000 for opaque
        // red, and the item a QColor.
        QTest::newRow("Color from a name")
            << QByteArray("SourceProperty { valuetype: SourceProperty.Color; name: \"Tint\"; value: \"red\" }") << 1
            << "Tint" << int(Parameter::TYPE_COLOR) << QVariant(0xFFFF0000u) << QVariant() << QVariant() << "tint"
            << true << QVariantList{QColor(255, 0, 0)};
        // The value is an index into valuesList, counted from 0, so 1 stands for "b".
        QTest::newRow("Selector")
            << QByteArray("SourceProperty { valuetype: SourceProperty.Selector; name: \"Mode\";"
                          " valuesList: [\"a\", \"b\", \"c\"]; value: 1 }")
            << 1 << "Mode" << int(Parameter::TYPE_SELECTOR) << QVariant(1) << QVariant() << QVariant() << "mode"
            << true << QVariantList{1};
        // "Gain" and "gain" give the same OSC name, so the second item joins the first one's
        // parameter. Its own 0.1 is dropped, and both items read 0.7.
        QTest::newRow("two items share one parameter")
            << QByteArray("SourceProperty { name: \"Gain\"; value: 0.7 }\n"
                          "SourceProperty { name: \"gain\"; value: 0.1 }")
            << 1 << "Gain" << int(Parameter::TYPE_DOUBLE) << QVariant(0.7) << QVariant(1.0) << QVariant(0.0)
            << "gain" << true << QVariantList{0.7, 0.7};
        // "UIShow" gives the OSC name "uishow", which the fixed parameter "UI window/Editor"
        // already has. The item binds to that one, and the sketch adds none of its own.
        QTest::newRow("uishow binds the fixed parameter")
            << QByteArray("SourceProperty { valuetype: SourceProperty.Button; name: \"UIShow\" }") << 0
            << "UI window/Editor" << int(Parameter::TYPE_TRIGGER) << QVariant() << QVariant() << QVariant()
            << "uishow" << true << QVariantList{0.0};
    }
    void propertyBinding()
    {
        QFETCH(QByteArray, items);
        QFETCH(int, sketchParameters);
        QFETCH(QString, boundName);
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QVariant, maximum);
        QFETCH(QVariant, minimum);
        QFETCH(QString, osc);
        QFETCH(bool, visible);
        QFETCH(QVariantList, itemValues);
        QMLEditorSource2 *source =
            running("import QtQuick 2.0\nimport korbo.support 1.0\nItem {\n" + items + "\n}\n");
        QVERIFY(source);
        QCOMPARE(source->sketchParameters().size(), sketchParameters);
        const QList<SourceProperty *> list = this->items(source);
        QCOMPARE(list.size(), itemValues.size());
        Parameter *p = list.first()->boundParameter();
        QVERIFY(p);
        // Compares pointers: the item has to hold the source's own parameter, not an equal copy.
        QCOMPARE(p, source->parameterByName(boundName));
        QCOMPARE(p->type(), type);
        // An invalid QVariant in a row means "not checked", here and for the two limits.
        if (value.isValid())
            QCOMPARE(p->value(), value);
        // Limits may be stored as whole or real numbers, depending on the type, so they are
        // compared as doubles.
        if (maximum.isValid())
            QCOMPARE(p->maximum().toDouble(), maximum.toDouble());
        if (minimum.isValid())
            QCOMPARE(p->minimum().toDouble(), minimum.toDouble());
        QCOMPARE(p->oscName(), osc);
        QCOMPARE(p->isVisible(), visible);
        for (int i = 0; i < list.size(); ++i) {
            // Checks the sharing: each item in the row has to point to the same parameter and show
            // its value, whatever it declared itself.
            QCOMPARE(list.at(i)->boundParameter(), p);
            QCOMPARE(list.at(i)->value(), itemValues.at(i));
        }
        if (sketchParameters)
            QCOMPARE(source->parameters().at(8)->groupCaption(), QStringLiteral("QML parameters"));
        if (type == Parameter::TYPE_SELECTOR)
            QCOMPARE(static_cast<SelectorParameter *>(p)->cases(), (QStringList{"a", "b", "c"}));
        // Unloading deletes what the items made and leaves the fixed ones.
        source->unload();
        // From here on p may point to a deleted parameter, so the remaining checks go through the
        // source.
        QCOMPARE(source->sketchParameters().size(), 0);
        QVERIFY(source->parameterByName(QStringLiteral("UI window/Editor")));
        delete source;
    }

    void unknownTypeMakesNoParameter()
    {
        // Has to be registered before the sketch loads, since the warning comes while the item
        // binds. QtTest also fails the function if the message never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unknow sourceproperty type: 9$")));
        QMLEditorSource2 *source =
            running("import QtQuick 2.0\nimport korbo.support 1.0\n"
                    "Item { id: root; property int nine: 9; SourceProperty { valuetype: root.nine } }\n");
        QVERIFY(source);
        QCOMPARE(source->sketchParameters().size(), 0);
        // The item itself is still created, just without a parameter, so code using
        // boundParameter() has to allow for null.
        QVERIFY(!items(source).first()->boundParameter());
        delete source;
    }

    void valuesFlowBothWays()
    {
        QMLEditorSource2 *source = running(
            "import QtQuick 2.0\nimport korbo.support 1.0\n"
            "Rectangle { id: root; width: 320; height: 240; property int presses: 0\n"
            "  color: level.value > 0.5 ? \"lime\" : \"red\"\n"
            "  SourceProperty { id: level; name: \"Level\"; value: 0.2 }\n"
            "  SourceProperty { id: tint; valuetype: SourceProperty.Color; name: \"Tint\"; value: \"blue\" }\n"
            "  SourceProperty { valuetype: SourceProperty.Button; name: \"Press\"; onValueChanged: root.presses++ }\n"
            "  SourceProperty { valuetype: SourceProperty.Selector; name: \"Mode\"; valuesList: [\"a\", \"b\"] }\n"
            "  function writeLevel(v) { level.value = v }\n"
            "  function writeTint(v) { tint.value = v }\n"
            "}\n");
        QVERIFY(source);
        QQuickItem *root = source->instance()->rootItem();
        // The level starts at 0.2, not above 0.5, so the rectangle is red. This also shows that a
        // frame has been rendered before values change.
        QVERIFY(centreBecomes(source, QColor(255, 0, 0)));
        // The parameter drives the picture.
        Parameter *level = source->parameterByName(QStringLiteral("Level"));
        level->setValue(0.9);
        // The item follows within the setValue() call and is checked without waiting; only the
        // picture needs the poll below.
        QCOMPARE(items(source).at(0)->value(), QVariant(0.9));
        QVERIFY(centreBecomes(source, QColor(0, 255, 0)));
        // QML writes reach the parameter.
        QMetaObject::invokeMethod(root, "writeLevel", Q_ARG(QVariant, QVariant(0.3)));
        // The way back is immediate as well. 0.3 is below the threshold of 0.5, so the picture
        // returns to red.
        QCOMPARE(level->value(), QVariant(0.3));
        QVERIFY(centreBecomes(source, QColor(255, 0, 0)));
        // A colour written from QML is held as its ARGB number; one from the
        // parameter reaches the item as a colour.
        Parameter *tint = source->parameterByName(QStringLiteral("Tint"));
        QCOMPARE(tint->value(), QVariant(0xFF0000FFu));
        QMetaObject::invokeMethod(root, "writeTint", Q_ARG(QVariant, QVariant(QColor(0, 255, 0))));
        QCOMPARE(tint->toUInt(), 0xFF00FF00u);
        // Alpha is the top byte: 0x80FF0000 is red at alpha 0x80. The check below fails if the way
        // to the item drops the alpha.
        tint->setValue(0x80FF0000u);
        QColor half(255, 0, 0);
        half.setAlpha(0x80);
        QCOMPARE(items(source).at(1)->value(), QVariant(half));
        // Every press counts; binding did not.
        QCOMPARE(root->property("presses").toInt(), 0);
        // The parameter's value does not change between the two calls, yet each has to raise
        // valueChanged on the item. A filter for equal values would lose presses.
        Parameter *press = source->parameterByName(QStringLiteral("Press"));
        press->onChangeParameter();
        press->onChangeParameter();
        QCOMPARE(root->property("presses").toInt(), 2);
        // A new case list replaces the selector's cases.
        auto *mode = static_cast<SelectorParameter *>(source->parameterByName(QStringLiteral("Mode")));
        // Index 3 is the selector, the fourth SourceProperty in the sketch. The same parameter
        // object has to take the new cases, as mode is not looked up again.
        items(source).at(3)->setValuesList(QStringList{"x", "y", "z"});
        QCOMPARE(mode->cases(), (QStringList{"x", "y", "z"}));
        delete source;
    }

    void lateItemsAndSharedLifetimes()
    {
        QMLEditorSource2 *source = running(
            "import QtQuick 2.0\nimport korbo.support 1.0\n"
            "Item { id: root; property bool late: false; property bool second: true\n"
            "  SourceProperty { name: \"Gain\"; value: 0.4 }\n"
            "  Loader { active: root.second; sourceComponent: SourceProperty { name: \"Gain\" } }\n"
            "  Loader { active: root.late; sourceComponent: SourceProperty { name: \"Late\"; value: 0.1 } }\n"
            "  Loader { active: root.late; sourceComponent: SourceProperty { valuetype: SourceProperty.Button;"
            " oscName: \"uishow\" } }\n"
            "}\n");
        QVERIFY(source);
        QQuickItem *root = source->instance()->rootItem();
        QCOMPARE(source->sketchParameters().size(), 1);
        // A QPointer turns null when its object is deleted, which is how the last line of this
        // test sees the parameter go.
        QPointer<Parameter> gain = source->parameterByName(QStringLiteral("Gain"));
        // Two items, one parameter: the count of users decides how long the parameter lives.
        QCOMPARE(SourceProperty::usersOf(gain), 2);
        // The second item goes: the parameter stays for the first.
        root->setProperty("second", false);
        // A Loader deletes its item later, from the event loop, so the count falls only after a
        // wait.
        QTRY_COMPARE(SourceProperty::usersOf(gain), 1);
        QVERIFY(gain);
        QCOMPARE(source->sketchParameters(), QList<Parameter *>{gain.data()});
        // A preset loaded before the item exists gives it its value.
        QByteArray preset;
        {
            // The stream has its own scope, so it is finished with the byte array before that is
            // read below.
            QDataStream out(&preset, QIODevice::WriteOnly);
            SketchValues::write(out, {{QStringLiteral("Late"), 0.8}, {QStringLiteral("Gain"), 0.5}});
        }
        QDataStream in(preset);
        // The two names take different ways: "Gain" exists and takes 0.5 at once, while the 0.8
        // for "Late" is kept until an item of that name turns up.
        QVERIFY(source->loadPreset(in));
        QCOMPARE(gain->toDouble(), 0.5);
        QTest::qWait(20); // the departure's own announcement goes first
        QSignalSpy announced(source, &AreaSource::parametersChanged);
        root->setProperty("late", true);
        // Two loaders become active together. One makes "Late", the other binds to the fixed
        // "uishow" and adds nothing, so the count goes from 1 to 2.
        QTRY_COMPARE(source->sketchParameters().size(), 2);
        // Items that join after the load are announced, once.
        QTRY_COMPARE(announced.count(), 1);
        Parameter *late = source->parameterByName(QStringLiteral("Late"));
        // The kept preset value wins over the 0.1 that the sketch declares.
        QCOMPARE(late->toDouble(), 0.8);
        // The three are "Gain", "Late" and the button; the second "Gain" item has already gone.
        QTRY_COMPARE(root->findChildren<SourceProperty *>().size(), 3);
        // An item on a fixed parameter leaves it in place when it goes.
        Parameter *uiShow = source->parameterByName(QStringLiteral("UI window/Editor"));
        root->setProperty("late", false);
        QTRY_COMPARE(source->sketchParameters().size(), 1);
        // Same pointer as before: the fixed parameter was neither deleted nor made anew, though
        // its last item has gone.
        QCOMPARE(source->parameterByName(QStringLiteral("UI window/Editor")), uiShow);
        QCOMPARE(uiShow->oscName(), QStringLiteral("uishow"));
        // Deleting the source takes the last item's parameter with it.
        delete source;
        QVERIFY(!gain);
    }

    void itemOnAFixedActionDoesNotFireIt()
    {
        // An item whose OSC name is that of "Reload" follows that parameter;
        // binding must not run the reload (which would bind it again, and
        // again).
        std::unique_ptr<QSignalSpy> loads;
        QMLEditorSource2 *source =
            running("import QtQuick 2.0\nimport korbo.support 1.0\nItem { SourceProperty { name: \"Reload\" } }\n",
                    [&](QMLEditorSource2 *made) { loads = std::make_unique<QSignalSpy>(made, &QMLEditorSource2::qmlLoaded); });
        QVERIFY(source);
        // A reload run by the binding is queued to the instance while the
        // sketch loads: a call queued there after the load comes after it,
        // and that reload's load, which loads a local file at once, would
        // have been announced by then.
        bool passed = false;
        // Events queued to one object are handled in the order they were posted. Once this lambda
        // has run, a reload queued to the instance earlier has run too, so the count below is
        // final.
        QMetaObject::invokeMethod(source->instance(), [&] { passed = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(passed);
        QCOMPARE(loads->count(), 1);
        QCOMPARE(items(source).first()->boundParameter(), source->parameterByName(QStringLiteral("Reload")));
        delete source;
    }

    void supportObject()
    {
        QMLEditorSource2 *source = running(
            "import QtQuick 2.0\nimport korbo.support 1.0\n"
            "Item { property string out: Korbo.ContentForKorbo; property string ui: Korbo.ContentForKorboUI;"
            " property real ratio: Korbo.pixelRatio; property int size: doc.fontSize\n"
            "  DocumentHandler { id: doc } }\n");
        QVERIFY(source);
        // The properties copy what the sketch sees of Korbo and DocumentHandler, so plain property
        // reads are enough here. The 14 is the handler's font size without a document.
        QQuickItem *root = source->instance()->rootItem();
        QCOMPARE(root->property("out").toString(), QStringLiteral("CONTENT_FOR_KORBO_OUT"));
        QCOMPARE(root->property("ui").toString(), QStringLiteral("CONTENT_FOR_KORBO_UI"));
        QCOMPARE(root->property("ratio").toDouble(), qApp->devicePixelRatio());
        QCOMPARE(root->property("size").toInt(), 14);
        delete source;
    }

    // --- OSC

    void oscMsgFields_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QStringList>("split");
        QTest::addColumn<int>("count");
        QTest::addColumn<QVariantList>("params");
        // Only the first four arguments have a getter of their own; the count still says 6.
        QTest::newRow("six arguments") << "/a/b/c" << QVariantList{1, 2.5, "x", true, 5, 6}
                                       << QStringList{"a", "b", "c"} << 6 << QVariantList{1, 2.5, "x", true};
        // Getters beyond the last argument return an invalid QVariant.
        QTest::newRow("two") << "/x/y" << QVariantList{7, "s"} << QStringList{"x", "y"} << 2
                             << QVariantList{7, "s", QVariant(), QVariant()};
        // Empty parts are dropped, so an address made only of slashes splits into nothing, not
        // into empty strings.
        QTest::newRow("only slashes") << "///" << QVariantList{} << QStringList{} << 0
                                      << QVariantList{QVariant(), QVariant(), QVariant(), QVariant()};
    }
    void oscMsgFields()
    {
        QFETCH(QString, address);
        QFETCH(QVariantList, args);
        QFETCH(QStringList, split);
        QFETCH(int, count);
        QFETCH(QVariantList, params);
        const OSCMsg m(address, args);
        QCOMPARE(m.command(), address);
        QCOMPARE(m.commandSplitted(), split);
        QCOMPARE(m.paramsCount(), count);
        QCOMPARE((QVariantList{m.param1(), m.param2(), m.param3(), m.param4()}), params);
        // A new command has to split the address again and leave the arguments alone; the split
        // must not stay at that of the old address.
        OSCMsg copy = m;
        copy.setCommand(QStringLiteral("/p/q"));
        QCOMPARE(copy.commandSplitted(), (QStringList{"p", "q"}));
        QCOMPARE(copy.paramsCount(), count);
        QCOMPARE(OSCMsg().paramsCount(), 0);
    }

    void receiverGetsABundleInOrder()
    {
        const quint16 port = freeUdpPort();
        OSCReciever receiver;
        QVERIFY(receiver.ownPort()); // the default port, 7556, is not the main input
        QCOMPARE(receiver.port(), 7556);
        receiver.setPort(port);
        QVERIFY(receiver.ownPort());
        Inbox inbox;
        inbox.listen(&receiver);
        QVERIFY(waitForListener(port, inbox));
        // Drops the pings and the mark, so the counts and indexes below start at 0.
        inbox.messages.clear();
        OSCBundle bundle;
        bundle.addPacket(new OSCMessage(QStringLiteral("/one"), {1}));
        bundle.addPacket(new OSCMessage(QStringLiteral("/two"), {2, QStringLiteral("b")}));
        bundle.addPacket(new OSCMessage(QStringLiteral("/three/x"), {}));
        QUdpSocket out;
        out.writeDatagram(bundle.toByteArray(), QHostAddress::LocalHost, port);
        // The bundle travels as one datagram but arrives as three separate messages, in the order
        // they were added.
        QTRY_COMPARE(inbox.messages.size(), 3);
        QCOMPARE(inbox.messages.at(0).command(), QStringLiteral("/one"));
        QCOMPARE(inbox.messages.at(0).param1(), QVariant(1));
        QCOMPARE(inbox.messages.at(1).command(), QStringLiteral("/two"));
        QCOMPARE(inbox.messages.at(1).param2(), QVariant(QStringLiteral("b")));
        QCOMPARE(inbox.messages.at(2).commandSplitted(), (QStringList{"three", "x"}));
        // Suspended, the item's own port reads and drops what comes (the
        // port's dropping is tested with the port); resumed, datagrams
        // arrive again.
        receiver.suspend();
        QVERIFY(receiver.ownPort()->isSuspended());
        receiver.resume();
        QVERIFY(!receiver.ownPort()->isSuspended());
        out.writeDatagram(datagram(QStringLiteral("/again"), {}), QHostAddress::LocalHost, port);
        // Four means the three from the bundle and this one. The list is not cleared in between,
        // so a stray message would show up here.
        QTRY_COMPARE(inbox.messages.size(), 4);
        QCOMPARE(inbox.messages.at(3).command(), QStringLiteral("/again"));
        // Ports outside 1..65535 are refused.
        receiver.setPort(70000);
        receiver.setPort(0);
        // A refused port leaves the old one in use; it is not replaced by a default or a nearest
        // value.
        QCOMPARE(receiver.port(), int(port));
    }

    void receiverSharesTheMainInput()
    {
        const quint16 port = freeUdpPort();
        OSCPort main(QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHost), port);
        main.start();
        main.setSuspended(false);
        m_context->setOscInputPort(&main);
        // A failing QVERIFY returns early, so the reset cannot simply stand at the end. Being
        // declared after main, the guard runs before main is destroyed, and the context is not
        // left with a dangling pointer.
        auto forget = qScopeGuard([this] { m_context->setOscInputPort(nullptr); });
        {
            OSCReciever receiver;
            receiver.setPort(port);
            // The port number equals that of the main input, so the receiver listens there and
            // opens no socket of its own.
            QVERIFY(!receiver.ownPort());
            Inbox inbox;
            inbox.listen(&receiver);
            QVERIFY(waitForListener(port, inbox));
            // Moved to a port of its own, it no longer hears the main input.
            receiver.setPort(freeUdpPort());
            QVERIFY(receiver.ownPort());
            inbox.messages.clear();
            // A receiver still on the main input is offered each datagram in
            // the same pass that would have reached the moved one.
            OSCReciever witness;
            witness.setPort(port);
            QVERIFY(!witness.ownPort());
            Inbox seen;
            seen.listen(&witness);
            QUdpSocket out;
            out.writeDatagram(datagram(QStringLiteral("/main"), {}), QHostAddress::LocalHost, port);
            // Once the witness has the message, the moved receiver has had its chance too. Waiting
            // for a set time instead would prove nothing on a slow machine.
            QTRY_VERIFY_WITH_TIMEOUT(std::any_of(seen.messages.cbegin(), seen.messages.cend(),
                                                 [](const OSCMsg &m) { return m.command() == QLatin1String("/main"); }),
                                     10000);
            // Delivers whatever is still queued for the inbox; without this a wrongly sent message
            // could go unnoticed.
            QCoreApplication::processEvents();
            QCOMPARE(inbox.messages.size(), 0);
        }
        // Items made and deleted while datagrams keep arriving on the shared
        // port never see a message after they went.
        QUdpSocket out;
        const QByteArray d = datagram(QStringLiteral("/flood"), {1, 2, 3});
        int received = 0;
        // Forty rounds with 20 datagrams before and 20 after the first arrival, since a clash
        // between deletion and delivery depends on timing.
        for (int i = 0; i < 40; ++i) {
            auto *receiver = new OSCReciever;
            receiver->setPort(port);
            // Queued to the item itself: what is pending when it goes is dropped.
            connect(receiver, &OSCReciever::recieveMessage, receiver, [&] { ++received; });
            for (int k = 0; k < 20; ++k)
                out.writeDatagram(d, QHostAddress::LocalHost, port);
            // Messages flow to this item before it goes, with more pending.
            const int before = received;
            QVERIFY(ProgressWait::waitFor([&] { return received > before; }, 10000));
            for (int k = 0; k < 20; ++k)
                out.writeDatagram(d, QHostAddress::LocalHost, port);
            delete receiver;
        }
        QVERIFY(received > 0);
    }

    void senderSendsBothArgumentTypes()
    {
        QUdpSocket in;
        // Port 0 lets the system choose a free port, which localPort() then tells the sender.
        QVERIFY(in.bind(QHostAddress(QHostAddress::LocalHost), 0));
        OSCSender sender;
        QCOMPARE(sender.port(), 7555);
        QCOMPARE(sender.address(), QStringLiteral("127.0.0.1"));
        QVERIFY(sender.oscPort());
        sender.setPort(in.localPort());
        sender.sendP2(QStringLiteral("/a/b"), 5, QStringLiteral("x"));
        QVERIFY(ProgressWait::waitFor([&] { return in.hasPendingDatagrams(); }, 5000));
        // The buffer is sized from the pending datagram, so the comparison covers its whole
        // length.
        QByteArray got(int(in.pendingDatagramSize()), '\0');
        in.readDatagram(got.data(), got.size());
        // Twenty bytes: 8 for the address, 4 for the type tags ",is" (a whole number, then a
        // string), 4 for the number and 4 for "x".
        QCOMPARE(got, padded("/a/b") + padded(",is") + be32(5) + padded("x"));
        // Refused ports leave the destination alone.
        QPointer<OSCPort> before = sender.oscPort();
        sender.setPort(-1);
        sender.setPort(65536);
        QCOMPARE(sender.port(), int(in.localPort()));
        // Compares the port object, not just the number: a refused value must not even rebuild it.
        QCOMPARE(sender.oscPort(), before);
        // An empty address keeps the port.
        sender.setAddress(QString());
        QCOMPARE(sender.oscPort(), before);
        sender.setAddress(QStringLiteral("127.0.0.1"));
        // The address was empty just before, so this is a change although the text is the default
        // again. It replaces the port object, and the old one is deleted at once; a pointer from
        // oscPort() must not be kept over such a change.
        QVERIFY(!before);
        // Bundling: messages arrive inside one bundle.
        sender.setBundle(true);
        QVERIFY(sender.oscPort()->isBundling());
        // 33 is 1000 / 30 cut to whole milliseconds, the interval for 30 bundles a second.
        QCOMPARE(sender.oscPort()->sendIntervalMs(), 33);
        // Both messages are sent before the wait, within one interval, and the first datagram has
        // to hold them both.
        sender.send(QStringLiteral("/b1"));
        sender.sendP1(QStringLiteral("/b2"), 1);
        QVERIFY(ProgressWait::waitFor([&] { return in.hasPendingDatagrams(); }, 5000));
        got.resize(int(in.pendingDatagramSize()));
        in.readDatagram(got.data(), got.size());
        QVERIFY(got.startsWith(padded("#bundle")));
        QVERIFY(got.contains(padded("/b1")) && got.contains(padded("/b2")));
        // A frequency change sets the interval of the same port at once.
        OSCPort *bundling = sender.oscPort();
        sender.setFrequency(10.0);
        // Unlike a new address, a new frequency keeps the port object and changes its interval in
        // place: 1000 / 10 = 100.
        QCOMPARE(sender.oscPort(), bundling);
        QCOMPARE(bundling->sendIntervalMs(), 100);
    }

    void sendIntervals_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("ms");
        QTest::newRow("30") << 30.0 << 33;
        // 1000 / 7 is 142.86, and the fraction is cut off, not rounded.
        QTest::newRow("7") << 7.0 << 142;
        QTest::newRow("1000") << 1000.0 << 1;
        // 1000 / 5000 would come to 0 whole milliseconds; the interval stops at 1.
        QTest::newRow("above 1000") << 5000.0 << 1;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1;
        // Zero, negative values and NaN give no usable interval, so they fall back to the 33 of 30
        // a second.
        QTest::newRow("zero") << 0.0 << 33;
        QTest::newRow("negative") << -4.0 << 33;
        QTest::newRow("NaN") << std::nan("") << 33;
        // 1000 / 1e-9 is 1e12, more than an int holds, so the result is limited to the maximum
        // before it is converted.
        QTest::newRow("tiny") << 1e-9 << int(OSCSender::MaxIntervalMs);
    }
    void sendIntervals()
    {
        QFETCH(double, frequency);
        QFETCH(int, ms);
        // Checks the calculation on its own first, then that a bundling sender passes the same
        // number on to its port.
        QCOMPARE(OSCSender::intervalMs(frequency), ms);
        OSCSender sender;
        sender.setBundle(true);
        sender.setFrequency(frequency);
        QCOMPARE(sender.oscPort()->sendIntervalMs(), ms);
    }

    // --- Line

    void lineGeometry_data()
    {
        QTest::addColumn<QList<int>>("ends"); // x1, y1, x2, y2, pen width
        QTest::addColumn<QRect>("item");
        QTest::addColumn<QPoint>("on");  // a pixel on the line, item coordinates
        QTest::addColumn<QPoint>("off"); // a pixel off the line
        // Half the pen is added on each side: x and y are 10 - 2 = 8, the width is 10 + 4 = 14 and
        // the height 30 + 4 = 34. The middle of the line, (15, 25), is (7, 17) in item
        // coordinates.
        QTest::newRow("down right, pen 4") << QList<int>{10, 10, 20, 40, 4} << QRect(8, 8, 14, 34) << QPoint(7, 17)
                                           << QPoint(12, 2);
        // With the ends swapped, the item and its pixels have to be the same as in the row above.
        QTest::newRow("reversed") << QList<int>{20, 40, 10, 10, 4} << QRect(8, 8, 14, 34) << QPoint(7, 17)
                                  << QPoint(12, 2);
        // Half of 5 is cut to 2, so the item starts at -2 and 3, while its size still takes in the
        // full pen: 30 + 5 and 0 + 5.
        QTest::newRow("odd pen") << QList<int>{0, 5, 30, 5, 5} << QRect(-2, 3, 35, 5) << QPoint(16, 2)
                                 << QPoint(16, 4 + 5);
        // The smaller coordinate is the more negative one: -10 - 1 = -11 and -20 - 1 = -21, with a
        // size of 6 + 2 by 0 + 2.
        QTest::newRow("negative coordinates") << QList<int>{-10, -20, -4, -20, 2} << QRect(-11, -21, 8, 2)
                                              << QPoint(4, 1) << QPoint(4, 3);
    }
    void lineGeometry()
    {
        QFETCH(QList<int>, ends);
        QFETCH(QRect, item);
        QFETCH(QPoint, on);
        QFETCH(QPoint, off);
        Line line;
        QCOMPARE((QList<int>{line.x1(), line.y1(), line.x2(), line.y2(), line.penWidth()}), (QList<int>{0, 0, 0, 0, 0}));
        QVERIFY(!line.color().isValid());
        QSignalSpy y2(&line, &Line::y2Changed);
        // The geometry depends on all five values, which arrive one at a time, so each setter has
        // to bring the item up to date.
        line.setPenWidth(ends[4]);
        line.setX1(ends[0]);
        line.setY1(ends[1]);
        line.setX2(ends[2]);
        line.setY2(ends[3]);
        line.setY2(ends[3]);
        // Setting the same value again is silent. A row with y2 = 0 would give no signal at all,
        // since 0 is the initial value.
        QCOMPARE(y2.count(), ends[3] ? 1 : 0);
        line.setColor(Qt::red);
        QCOMPARE(QRectF(line.x(), line.y(), line.width(), line.height()), QRectF(item));
        // Two pixels more each way than the item, so that paint beyond its right or bottom edge
        // lands in the image and can be seen.
        QImage image(item.size() + QSize(2, 2), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The painter has to be finished before the pixels are read, hence the inner scope.
            QPainter painter(&image);
            line.paint(&painter);
        }
        // Pure red is expected, so the chosen pixel has to lie fully under the pen and not on a
        // smoothed edge.
        QCOMPARE(image.pixelColor(on), QColor(255, 0, 0));
        // The "odd pen" row names (16, 9), but its image is 37 x 7; such a point is skipped, as
        // there is no pixel to read.
        if (image.rect().contains(off))
            QCOMPARE(image.pixelColor(off).alpha(), 0);
    }

    void lineRenderedInASketch()
    {
        QMLEditorSource2 *source = running(
            "import QtQuick 2.0\nimport korbo.support 1.0\n"
            "Rectangle { width: 320; height: 240; color: \"black\"\n"
            "  Line { x1: 0; y1: 120; x2: 320; y2: 120; penWidth: 20; color: \"lime\" } }\n");
        QVERIFY(source);
        // A pen of 20 around y = 120 covers 110 to 130 and so the centre (160, 120). The
        // background is black, so green can come only from the line.
        QVERIFY(centreBecomes(source, QColor(0, 255, 0)));
        delete source;
    }
};

KORBO_TEST_GUI_MAIN(TstSketchApi)
#include "tst_sketchapi.moc"
