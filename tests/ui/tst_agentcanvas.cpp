// The scene an agent-mode window sends to the plug-in follows its real
// canvas: the pointer moved on the canvas arrives in the header's cursor
// fields, and a corner being dragged arrives in its vertex points before the
// button is let go.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "render/agent/AgentDestination.h"
#include "tests/support/AgentsTableWriter.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QtTest/QtTest>

#include <cstring>

namespace {

// Header fields of the scene message, read at their byte offsets.
struct SceneHeaderFields
{
    float cursorX = 0;
    float cursorY = 0;
    qint32 flags = 0;
    QPointF vertexPoints[4];
};

SceneHeaderFields headerOf(const QByteArray &message)
{
    SceneHeaderFields h;
    if (message.size() < 128)
        return h;
    const char *d = message.constData();
    std::memcpy(&h.cursorX, d + 32, 4);
    std::memcpy(&h.cursorY, d + 36, 4);
    std::memcpy(&h.flags, d + 56, 4);
    for (int i = 0; i < 4; ++i) {
        double xy[2];
        std::memcpy(xy, d + 60 + 16 * i, 16);
        h.vertexPoints[i] = QPointF(xy[0], xy[1]);
    }
    return h;
}

constexpr qint32 FlagShowMouse = 0x08;
constexpr qint32 FlagShowVertices = 0x20;

} // namespace

class TstAgentCanvas : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

    static Canvas *canvasOf(EditorWindow &w) { return qobject_cast<Canvas *>(w.context.canvas()); }

    static void mouse(Canvas *canvas, QEvent::Type type, const QPointF &view, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (type == QEvent::MouseMove)
            QTest::qWait(40); // closer moves are dropped
        QMouseEvent event(type, view + QPointF(canvas->glCanvas()->pos()), button, buttons, modifiers);
        QApplication::sendEvent(canvas, &event);
    }

    // Within a view pixel of the expected map point.
    static bool nearInView(Canvas *canvas, const QPointF &map, const QPointF &expected)
    {
        const QPointF d = canvas->mapToView(map) - canvas->mapToView(expected);
        return std::abs(d.x()) <= 1.0 && std::abs(d.y()) <= 1.0;
    }

private slots:
    void initTestCase() { initEditorApplication(); }

    void pointerAndCornerDragReachTheScene()
    {
        const QString key = AgentsTableWriter::uniqueKey("agcanvas");
        AgentsTableWriter table(key);
        table.set(0, 7, AgentsTableWriter::sized("Main", 1280, 720));

        EditorWindow w(key);
        QVERIFY(w.start());
        AgentDestination *destination = w.window->agentDestination();
        QVERIFY(destination);
        // The window's agents controller binds the agent: from then on there
        // is a scene to describe.
        QTRY_VERIFY_WITH_TIMEOUT(!destination->buildScene().isEmpty(), 30000);

        Project *project = w.project();
        project->setOption(Project::ShowMouse, true);
        project->setOption(Project::ShowVertices, true);
        MapPrimitive *slice = project->currentPrimitive();
        QVERIFY(slice);
        Canvas *canvas = canvasOf(w);
        QVERIFY(canvas);
        canvas->refresh();
        QTRY_VERIFY(!canvas->isCacheInvalid());

        // A pointer moved over the canvas, no button held.
        const QPointF pointed(0.3, 0.65);
        mouse(canvas, QEvent::MouseMove, canvas->mapToView(pointed), Qt::NoButton, Qt::NoButton);
        SceneHeaderFields h = headerOf(destination->buildScene());
        QVERIFY(h.flags & FlagShowMouse);
        QVERIFY2(nearInView(canvas, QPointF(h.cursorX, h.cursorY), pointed),
                 qPrintable(QStringLiteral("cursor %1, %2").arg(h.cursorX).arg(h.cursorY)));

        // A corner pressed and dragged toward the slice's middle, still held;
        // Alt keeps it off the snapping targets, so it stays under the pointer.
        const QPolygonF before = slice->absoluteOutputPolygon();
        QVERIFY(before.size() >= 4);
        const QPointF corner = before.at(0);
        QPointF middle;
        for (int i = 0; i < 4; ++i)
            middle += before.at(i) / 4.0;
        const QPointF from = canvas->mapToView(corner);
        QPointF step = canvas->mapToView(middle) - from;
        step *= 6.0 / std::hypot(step.x(), step.y()); // 6 view pixels a move
        mouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
        for (int i = 1; i <= 4; ++i)
            mouse(canvas, QEvent::MouseMove, from + step * i, Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
        const QPointF held = canvas->viewToMap(from + step * 4);

        h = headerOf(destination->buildScene());
        QVERIFY(h.flags & FlagShowVertices);
        QVERIFY2(nearInView(canvas, h.vertexPoints[0], held),
                 qPrintable(QStringLiteral("corner %1, %2; the pointer holds %3, %4")
                                .arg(h.vertexPoints[0].x())
                                .arg(h.vertexPoints[0].y())
                                .arg(held.x())
                                .arg(held.y())));
        for (int i = 1; i < 4; ++i)
            QVERIFY(nearInView(canvas, h.vertexPoints[i], before.at(i)));
        QVERIFY(nearInView(canvas, QPointF(h.cursorX, h.cursorY), held));

        mouse(canvas, QEvent::MouseButtonRelease, from + step * 4, Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    }
};

KORBO_TEST_GUI_MAIN(TstAgentCanvas)
#include "tst_agentcanvas.moc"
