// The sketch UI view on a real sketch rendered by the render thread, with the
// program's output loop bringing each frame to the ring's front: the frame
// drawn the right way up, each click's result shown without anything else
// repainting the view, and mouse, hover and keys reaching the sketch at the
// quick window's scale; nothing passes while the GUI is suspended.
#include "app/WorkContext.h"
#include "sketches/QMLEditorSource2.h"
#include "sketches/QMLInstance.h"
#include "sketches/QMLRenderThread.h"
#include "sketches/QMLUIViewWidget.h"
#include "sketches/ResSelectorParameter.h"
#include "sketches/SketchSourceKind.h"
#include "sources/SourcesFactory.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/RunningOutputLoop.h"
#include "tests/support/ShownPixels.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Top half red, bottom half blue; each click turns the top half from red to
// lime or back. Presses, moves and keys written into the root's properties.
// Nothing moves by itself: a frame is rendered only when something changed.
const QByteArray sketchText =
    "import QtQuick 2.0\n"
    "Item {\n"
    "  id: root\n"
    "  property real px: -1\n"
    "  property real py: -1\n"
    "  property real hx: -1\n"
    "  property int key: 0\n"
    "  property bool lit: false\n"
    "  Rectangle { width: parent.width; height: parent.height / 2; color: root.lit ? \"lime\" : \"red\" }\n"
    "  Rectangle { y: parent.height / 2; width: parent.width; height: parent.height / 2; color: \"blue\" }\n"
    "  MouseArea {\n"
    "    anchors.fill: parent\n"
    "    hoverEnabled: true\n"
    "    onPressed: { root.px = mouse.x; root.py = mouse.y }\n"
    "    onClicked: root.lit = !root.lit\n"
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
    std::unique_ptr<RunningOutputLoop> m_output;
    QMLEditorSource2 *m_source = nullptr;
    bool m_lit = false; // the top half's colour after the clicks so far

    QVariant root(const char *name) { return m_source->instance()->rootItem()->property(name); }
    // Whether the view shows, as its last paint left it, the top half in
    // the colour the clicks so far give it and the bottom half blue.
    static bool shows(QMLUIViewWidget *view, const QColor &top)
    {
        const QImage image = shownPixels(view);
        return !image.isNull() && image.pixelColor(image.width() / 2, image.height() / 4) == top
            && image.pixelColor(image.width() / 2, image.height() * 3 / 4) == QColor(Qt::blue);
    }
    QColor top() const { return m_lit ? QColor(Qt::green) : QColor(Qt::red); }
    void click(QMLUIViewWidget *view, const QPoint &at)
    {
        QTest::mouseClick(view, Qt::LeftButton, {}, at);
        m_lit = !m_lit;
    }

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
        m_output = std::make_unique<RunningOutputLoop>(m_context.get(), m_gl->context());
        QVERIFY(m_output->waitRunning());
        QVERIFY(QMLRenderThread::instance(m_context.get()));

        const QString path = m_dir.filePath(QStringLiteral("ui.qml"));
        QVERIFY(writeFile(path, sketchText));
        m_source = qobject_cast<QMLEditorSource2 *>(m_factory->createAndLoadSource(11, path, QString(), {}));
        QVERIFY(m_source);
        m_source->resolutionParameter()->setValue(3); // 320 x 240
        m_source->createGLResources(nullptr);
        m_source->start(ActionReason::Control);
        QVERIFY(ProgressWait::waitFor([&] { return m_source->instance() && m_source->instance()->isLoaded(); }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(m_source->quickWindow()->size(), QSize(320, 240), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_source->renderSize(), QSize(320, 240), 10000);
    }
    void cleanupTestCase()
    {
        delete m_source;
        m_output.reset();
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
        QVERIFY(ProgressWait::waitForWindowExposed(&holder));

        // The frame the right way up: red on top, blue below.
        QTRY_VERIFY_WITH_TIMEOUT(shows(view, top()), 15000);

        // Half the quick window's size: (50, 20) here is (100, 40) there.
        click(view, QPoint(50, 20));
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

        // While the GUI is suspended nothing reaches the sketch. The view
        // hands events on as it gets them: what was not there when the
        // click returned never arrives.
        m_context->setGuiSuspended(true);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::keyClick(view, Qt::Key_B);
        QCOMPARE(root("px").toDouble(), 100.0);
        QCOMPARE(root("key").toInt(), int(Qt::Key_A));
        m_context->setGuiSuspended(false);
        click(view, QPoint(10, 10));
        QTRY_COMPARE(root("px").toDouble(), 20.0);
        QTRY_VERIFY_WITH_TIMEOUT(shows(view, top()), 15000);
    }

    // Each click's result is on show once the sketch has rendered it and the
    // output loop has brought it to the front, with nothing else (a pointer
    // over the view, a grab) repainting the view.
    void eachClickIsShown()
    {
        QWidget holder;
        auto *view = new QMLUIViewWidget(m_source, &holder);
        view->setGeometry(0, 0, 160, 120);
        holder.resize(200, 160);
        holder.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&holder));
        QTRY_VERIFY_WITH_TIMEOUT(shows(view, top()), 15000);
        for (int i = 0; i < 8; ++i) {
            click(view, QPoint(40 + 10 * i, 30));
            QVERIFY2(runEventLoopUntil([&] { return shows(view, top()); }, 10000),
                     qPrintable(QStringLiteral("click %1: the view shows %2 on top, the sketch %3")
                                    .arg(i + 1)
                                    .arg(shownPixels(view).pixelColor(80, 30).name(),
                                         root("lit").toBool() ? QStringLiteral("lime") : QStringLiteral("red"))));
        }
    }
};

KORBO_TEST_GUI_MAIN(TstSketchUiView)
#include "tst_sketchuiview.moc"
