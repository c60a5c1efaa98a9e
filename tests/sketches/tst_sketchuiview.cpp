// The sketch UI view on a real sketch rendered by the render thread: the
// frame drawn the right way up, and mouse, hover and keys reaching the sketch
// at the quick window's scale; nothing passes while the GUI is suspended.
#include "app/WorkContext.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/QMLUIViewWidget.h"
#include "sketches/ResSelectorParameter.h"
#include "sketches/SketchSourceKind.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Top half red, bottom half blue; presses, moves and keys written into the
// root's properties.
const QByteArray sketchText =
    "import QtQuick 2.0\n"
    "Item {\n"
    "  id: root\n"
    "  property real px: -1\n"
    "  property real py: -1\n"
    "  property real hx: -1\n"
    "  property int key: 0\n"
    "  Rectangle { width: parent.width; height: parent.height / 2; color: \"red\" }\n"
    "  Rectangle { y: parent.height / 2; width: parent.width; height: parent.height / 2; color: \"blue\" }\n"
    "  MouseArea {\n"
    "    anchors.fill: parent\n"
    "    hoverEnabled: true\n"
    "    onPressed: { root.px = mouse.x; root.py = mouse.y }\n"
    "    onPositionChanged: root.hx = mouse.x\n"
    "  }\n"
    "  Item { focus: true; Keys.onPressed: root.key = event.key }\n"
    "}\n";

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TstSketchUiView : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempXdg> m_xdg;
    QByteArray m_oldHome;
    QTemporaryDir m_dir;
    std::unique_ptr<GlTestContext> m_gl;
    std::unique_ptr<WorkContext> m_context;
    std::unique_ptr<SourcesFactory> m_factory;
    QMLEditorSource2 *m_source = nullptr;

    QVariant root(const char *name) { return m_source->instance()->rootItem()->property(name); }

private slots:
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
        m_factory->targetSize = [] { return QSize(1920, 1080); };
        QVERIFY(QMLRenderThread::instance(m_context.get()));

        const QString path = m_dir.filePath(QStringLiteral("ui.qml"));
        QVERIFY(writeFile(path, sketchText));
        m_source = qobject_cast<QMLEditorSource2 *>(m_factory->createAndLoadSource(11, path, QString(), {}));
        QVERIFY(m_source);
        m_source->resolutionParameter()->setValue(3); // 320 x 240
        m_source->createGLResources(nullptr);
        m_source->start(ActionReason::Control);
        QVERIFY(QTest::qWaitFor([&] { return m_source->instance() && m_source->instance()->isLoaded(); }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(m_source->quickWindow()->size(), QSize(320, 240), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_source->renderSize(), QSize(320, 240), 10000);
    }
    void cleanupTestCase()
    {
        delete m_source;
        m_factory.reset();
        QMLRenderThread::shutdown();
        m_context.reset();
        m_gl.reset();
        qputenv("HOME", m_oldHome);
        m_xdg.reset();
    }

    void drawsAndForwardsAtTheWindowsScale()
    {
        QWidget holder;
        auto *view = new QMLUIViewWidget(m_source, &holder);
        QCOMPARE(view->sizeHint(), QSize(320, 240));
        QVERIFY(view->hasHeightForWidth());
        QCOMPARE(view->heightForWidth(160), 120);
        view->setGeometry(0, 0, 160, 120);
        holder.resize(200, 160);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));

        // The frame the right way up: red on top, blue below. The output loop
        // brings new frames to the front; here the test does.
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_gl->makeCurrent();
                m_source->beginMasterRender();
                const QImage image = view->grabFramebuffer();
                return image.pixelColor(80, 20) == QColor(Qt::red) && image.pixelColor(80, 100) == QColor(Qt::blue);
            },
            15000));

        // Half the quick window's size: (50, 20) here is (100, 40) there.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 20));
        QTRY_COMPARE(root("px").toDouble(), 100.0);
        QCOMPARE(root("py").toDouble(), 40.0);
        QCOMPARE(m_source->quickWindow()->position(), holder.mapToGlobal(QPoint(0, 0)));

        // A move with no button down reaches the sketch's hover handling. It
        // is also handed to the view itself: the real pointer of the display
        // other tests share may lie over another window.
        QTest::mouseMove(view, QPoint(30, 30));
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 30), QPointF(view->mapToGlobal(QPoint(30, 30))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTRY_COMPARE(root("hx").toDouble(), 60.0);

        QTest::keyClick(view, Qt::Key_A);
        QTRY_COMPARE(root("key").toInt(), int(Qt::Key_A));

        // While the GUI is suspended nothing reaches the sketch.
        m_context->setGuiSuspended(true);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(view, Qt::Key_B);
        QTest::qWait(100);
        QCOMPARE(root("px").toDouble(), 100.0);
        QCOMPARE(root("key").toInt(), int(Qt::Key_A));
        m_context->setGuiSuspended(false);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(root("px").toDouble(), 20.0);
    }
};

KORBO_TEST_GUI_MAIN(TstSketchUiView)
#include "tst_sketchuiview.moc"
