// Undo then redo of one drag gives back exactly what the drag left, with
// every editing tool of the real main window: the tool's own drag, and the
// canvas's own point drag with the tool switched on (what a tool does at a
// release it does not take is part of the step as well). The drag is a
// hand's: the pointer comes, the button goes down, moves 20 to 50 ms apart,
// the release a little further on; the canvas and the output draw as they
// do for a user. Then the project is saved (A), Ctrl+Z (the saved bytes are
// those from before the drag), Ctrl+Shift+Z, saved again (C): C must be A
// byte for byte.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/AreaBezierTool.h"
#include "editor/tools/BlendTool.h"
#include "editor/tools/ImageMaskAgent.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/MaskBezierAgent.h"
#include "editor/tools/MaskBezierTool.h"
#include "editor/tools/ToolsController.h"
#include "editor/tools/TransformAgent.h"
#include "editor/tools/TransformTool.h"
#include "editor/tools/WarpTool.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BlendProcessor.h"
#include "model/HistoryStack.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"
#include "model/PointWarpOperation.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/SplineEdgeFx.h"
#include "model/VectorMask.h"
#include "model/WarpHandle.h"
#include "model/WarpMatrixParameter.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int DragMoves = 6;

QPolygonF mapSquare(double x0, double y0, double w)
{
    return QPolygonF({QPointF(x0, y0 + w), QPointF(x0 + w, y0 + w), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

// The first byte where two files differ, for the failure message.
QByteArray firstDifference(const QByteArray &a, const QByteArray &b)
{
    const int n = qMin(a.size(), b.size());
    int i = 0;
    while (i < n && a.at(i) == b.at(i))
        ++i;
    return QStringLiteral("sizes %1 and %2, first difference at byte %3")
        .arg(a.size())
        .arg(b.size())
        .arg(i)
        .toLatin1();
}

// The file with the header's next element id zeroed. The file begins with
// its tag (a QDataStream string: a big-endian byte count, then UTF-16), the
// format version (4 bytes), then the fixed header as a block (a big-endian
// length, 28, then 28 little-endian bytes: its own size, 28, the next
// element id, ...).
QByteArray withoutIdCounter(QByteArray file)
{
    if (file.size() < 4)
        return file;
    const int tagBytes = int((uchar(file[0]) << 24) | (uchar(file[1]) << 16) | (uchar(file[2]) << 8) | uchar(file[3]));
    const int header = 4 + tagBytes + 4 + 4;
    if (tagBytes < 0 || file.size() < header + 8 || file.mid(header - 4, 8) != QByteArray("\0\0\0\x1c\x1c\0\0\0", 8))
        return QByteArray("no header where the format puts it");
    file.replace(header + 4, 4, QByteArray(4, '\0'));
    return file;
}

} // namespace

class TstGestureRedoBytes : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    Area *a = nullptr; // current, (0.1, 0.3)-(0.5, 0.7)
    Area *b = nullptr; // its right-hand neighbour, (0.5, 0.3)-(0.9, 0.7)

    template <class T>
    T *tool(const char *id) const
    {
        return static_cast<T *>(tools->toolById(QLatin1String(id)));
    }
    void click(ButtonWidget *button)
    {
        ToolWindow::click(button);
        QCoreApplication::processEvents();
    }
    QPoint win(const QPointF &view) const { return atView(view.toPoint()); }
    QPointF view(const QPointF &map) const { return canvas->mapToView(map); }

    // The project as a save writes it now, once the canvas and the output
    // have drawn it and every state asked for is stored, as it is when a
    // user reaches for the save.
    QByteArray savedNow(const QString &name)
    {
        paint();
        if (!waitForOutputFrames(2))
            return QByteArray();
        waitForHistory();
        paint();
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (!project->saveToDevice(&out, false))
            return QByteArray();
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // A hand's drag: the pointer comes to the start, the button goes down,
    // moves 20 to 50 ms apart, and the button comes up one step further than
    // the last move, where the pointer went meanwhile (a move the canvas's
    // throttle drops is caught up by the release in just this way).
    void handDrag(const QPoint &from, const QPoint &to)
    {
        mouseAt(QTest::MouseMove, from + QPoint(3, 0), Qt::NoButton);
        mouseAt(QTest::MouseMove, from, Qt::NoButton);
        mouseAt(QTest::MousePress, from, Qt::LeftButton);
        for (int i = 1; i <= DragMoves; ++i)
            HandMouse::at(window(), QTest::MouseMove, from + (to - from) * i / (DragMoves + 1), Qt::LeftButton,
                          Qt::NoModifier, 20 + (i * 10) % 40);
        HandMouse::at(window(), QTest::MouseRelease, to, Qt::LeftButton, Qt::NoModifier, 30);
        QCoreApplication::processEvents();
    }
    void keys(int key, Qt::KeyboardModifiers mods)
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        QTest::keyClick(window()->windowHandle(), Qt::Key(key), mods);
        QTRY_VERIFY(!project->busy());
        QCoreApplication::processEvents();
    }

    // Output map, slice mode, the Select tool; two side-by-side slices, the
    // left one current; no masks, warps or blends.
    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
        project->setOption(Project::SoloEdit, false);
        while (project->areas().size() > 2)
            project->deletePrimitive(project->areas().last());
        while (project->areas().size() < 2)
            project->addPrimitive(project->newQuadArea());
        a = project->areas().value(0);
        b = project->areas().value(1);
        QVERIFY(a && b);
        for (Area *s : {a, b}) {
            s->setLocked(false);
            s->setHideInEditor(false);
            s->setCornerCount(4);
            for (VectorMask *mask : s->masks(0) + s->masks(1)) {
                s->takeMask(mask);
                delete mask;
            }
            while (s->imageMaskCount() > 0)
                delete s->removeImageMask(0);
            if (BlendProcessor *blend = BlendTool::blendProcessorOf(s)) {
                for (int e = 0; e < 4; ++e) {
                    blend->width(e)->setDoubleValue(0.0);
                    blend->autoOverlap(e)->setBoolValue(false);
                }
            }
            if (SplineEdgeFx *fx = AreaBezierTool::splineOf(s)) {
                for (int k = 0; k < 4; ++k)
                    fx->touched(k)->setBoolValue(false);
            }
        }
        a->setOutputCorners(mapSquare(0.1, 0.3, 0.4));
        b->setOutputCorners(mapSquare(0.5, 0.3, 0.4));
        for (Area *s : {a, b}) {
            s->invalidateGeometry();
            s->updateGeometry();
        }
        makeCurrent(a);
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        canvas->clearSelection();
        QCoreApplication::processEvents();
    }

    // A vector mask of four nodes on the current slice, the second one curved.
    VectorMask *addMask()
    {
        tools->toolBar()->modeToggle(false);
        auto *mask = new VectorMask(a, VectorMask::OutputSide);
        for (const QPointF &u : {QPointF(0.1, 0.9), QPointF(0.9, 0.9), QPointF(0.9, 0.1), QPointF(0.1, 0.1)}) {
            VectorFigureNode node;
            node.point = node.handleIn = node.handleOut = u;
            mask->appendNode(node);
        }
        mask->setNodeType(1, 2);
        a->addMask(mask);
        a->invalidateGeometry();
        a->updateGeometry();
        canvas->resetPointCache();
        return mask;
    }

    // Switches the row's tool on and returns where its drag runs, in view
    // pixels. "X: corner" is the canvas's own drag of the current slice's
    // top-left corner with tool X on.
    QPair<QPointF, QPointF> prepare(const QString &row)
    {
        const QPointF corner = view(QPointF(0.1, 0.7));
        const QPair<QPointF, QPointF> cornerDrag{corner, corner + QPointF(30, -20)};
        if (row.endsWith(QLatin1String(": corner"))) {
            const QString id = row.section(QLatin1Char(':'), 0, 0);
            if (id != QLatin1String("SELECT"))
                click(toolButton(id.toLatin1().constData()));
            if (tools->currentTool() != tools->toolById(id))
                return {};
            paint();
            return cornerDrag;
        }
        if (row == QLatin1String("MASKNEW: node")) {
            VectorMask *mask = addMask();
            click(toolButton("MASKNEW"));
            canvas->refresh();
            paint();
            const QPointF node = view(a->mapFromUnitSquare(mask->nodes[2].point, false));
            return {node, node + QPointF(-25, 20)};
        }
        if (row.startsWith(QLatin1String("TRANSFORM"))) {
            click(toolButton("TRANSFORM"));
            TransformAgent *agent = tool<TransformTool>("TRANSFORM")->transformAgent();
            agent->recomputeBounds();
            if (row.endsWith(QLatin1String("move"))) {
                const QPointF inside = agent->bounds().center() + QPointF(20, 30);
                return {inside, inside + QPointF(40, -25)};
            }
            if (row.endsWith(QLatin1String("scale"))) {
                const QPointF edge = agent->handleRect(1).center();
                return {edge, edge + QPointF(30, 0)};
            }
            const QPointF turn = agent->handleRect(5).center();
            return {turn, turn + QPointF(-70, -30)};
        }
        if (row == QLatin1String("WARP: handle")) {
            click(toolButton("WARP"));
            auto *warp = tool<WarpTool>("WARP");
            while (warp->matrix() && !warp->matrix()->operations().isEmpty())
                warp->matrix()->removeOperation(0);
            click(settingsButton("warp_point"));
            auto *op = new PointWarpOperation;
            for (WarpHandle *h : op->handles())
                h->from = h->to = QPointF(0.5, 0.5);
            warp->matrixForNewOperation()->operations().append(op);
            a->invalidateGeometry();
            a->updateGeometry();
            paint();
            const QPointF handle = view(a->mapFromUnitSquare(QPointF(0.5, 0.5), false));
            return {handle, handle + QPointF(35, -25)};
        }
        if (row == QLatin1String("AREABEZIER: handle")) {
            click(toolButton("AREABEZIER"));
            paint();
            paint();
            SplineEdgeFx *fx = AreaBezierTool::splineOf(a);
            if (!fx)
                return {};
            // Corner 0's first handle, a third of the way along the top edge.
            const QPointF handle = QPointF(0.1, 0.7)
                                   + QPointF(fx->handleOffset(0)->value().toDouble(),
                                             fx->handleOffset(1)->value().toDouble());
            return {view(handle), view(handle) + QPointF(20, 30)};
        }
        if (row == QLatin1String("BEZIER: handle")) {
            VectorMask *mask = addMask();
            click(toolButton("BEZIER"));
            canvas->refresh();
            paint();
            if (tool<MaskBezierTool>("BEZIER")->bezierAgent()->handles().size() != 2)
                return {};
            const QPointF handle = view(a->mapFromUnitSquare(mask->nodes[1].handleIn, false));
            return {handle, handle + QPointF(-25, -25)};
        }
        if (row == QLatin1String("IMAGEMASK: move")) {
            tools->toolBar()->modeToggle(false);
            const QString picture = m_dir.filePath(QStringLiteral("mask.png"));
            QImage image(64, 32, QImage::Format_ARGB32);
            image.fill(Qt::white);
            if (!image.save(picture))
                return {};
            auto *mask = new ImageMask(&m_editor->context, picture);
            a->addImageMask(mask);
            click(toolButton("IMAGEMASK"));
            mask->scaleXParameter()->setDoubleValue(0.4);
            mask->scaleYParameter()->setDoubleValue(0.4);
            mask->updateShaderData();
            tool<ImageMaskTool>("IMAGEMASK")->imageMaskAgent()->rebuildEntries();
            const QPointF inside = view(mask->transform(canvas->mapAspect()).map(QPointF(0.4, 0.6)));
            return {inside, inside + QPointF(30, 20)};
        }
        if (row == QLatin1String("BLEND: edge")) {
            click(toolButton("BLEND"));
            auto *blend = tool<BlendTool>("BLEND");
            blend->linkParameter()->setBoolValue(false);
            blend->patternParameter()->setBoolValue(false);
            paint();
            const QPointF edge = view(QPointF(0.5, 0.5));
            return {edge, edge + QPointF(-30, 0)};
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startWindow());
    }
    void init() { reset(); }
    void cleanupTestCase()
    {
        click(toolButton("SELECT"));
        closeWindow();
    }

    // "first": fresh slices, and the drag comes right after the tool is
    // switched on, before the history has taken a state of what the switch
    // did (a quick hand on a busy program).
    void redoGivesBackTheBytesOfTheGesture_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("first");
        for (const char *row : {"SELECT: corner", "COLOR: corner", "AREABEZIER: corner",
                                "BLEND: corner", "SPLIT: corner", "TRANSFORM move", "TRANSFORM scale",
                                "TRANSFORM rotate", "WARP: handle", "AREABEZIER: handle", "BLEND: edge",
                                "MASKNEW: node", "BEZIER: handle", "IMAGEMASK: move"}) {
            QTest::newRow(row) << QString::fromLatin1(row) << false;
            QTest::addRow("%s, first", row) << QString::fromLatin1(row) << true;
        }
    }
    void redoGivesBackTheBytesOfTheGesture()
    {
        QFETCH(QString, row);
        QFETCH(bool, first);
        if (first) {
            // Slices the tool has never seen: nothing a tool added to them
            // for an earlier row (the Bezier tool's spline processor).
            QList<int> old;
            for (Area *s : project->areas())
                old << s->id();
            for (int i = 0; i < 2; ++i)
                project->addPrimitive(project->newQuadArea());
            project->deletePrimitives(old);
            reset();
            QVERIFY(!AreaBezierTool::splineOf(a) && !AreaBezierTool::splineOf(b));
            settleState();
        }
        const QPair<QPointF, QPointF> path = prepare(row);
        QVERIFY2(!path.first.isNull() && path.first != path.second, "the tool offers nothing to drag");
        QByteArray before;
        if (!first) {
            // What switching the tool on did, before the drag.
            settleState();
            before = savedNow(QStringLiteral("before.kbo"));
            QVERIFY(!before.isEmpty());
        }

        handDrag(win(path.first), win(path.second));
        const QByteArray after = savedNow(QStringLiteral("after.kbo"));
        QVERIFY(!after.isEmpty());

        if (first) {
            // The undo may go back to before the tool was switched on. The
            // canvas draws what the undo left (and the tool adds there what
            // it needs to show it), then something asks for a state (a key's
            // or a click's end, a panel): nothing was edited, so the redo
            // stays.
            keys(Qt::Key_Z, Qt::ControlModifier);
            const QByteArray undone = savedNow(QStringLiteral("undone.kbo"));
            QVERIFY2(withoutIdCounter(undone) != withoutIdCounter(after), "the undo left the drag, or it changed nothing");
            HistoryStack::demandState();
            waitForHistory();
            keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            const QByteArray redone = savedNow(QStringLiteral("redone.kbo"));
            QVERIFY2(redone == after, firstDifference(redone, after).constData());
            return;
        }
        QVERIFY2(withoutIdCounter(after) != withoutIdCounter(before), "the drag changed nothing");

        keys(Qt::Key_Z, Qt::ControlModifier);
        // An undo keeps the counter of element ids (an id once given is
        // never given again): a tool that made items of its own during the
        // drag leaves it higher.
        const QByteArray undone = savedNow(QStringLiteral("undone.kbo"));
        QVERIFY2(withoutIdCounter(undone) == withoutIdCounter(before),
                 firstDifference(withoutIdCounter(undone), withoutIdCounter(before)).constData());

        keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        const QByteArray redone = savedNow(QStringLiteral("redone.kbo"));
        QVERIFY2(redone == after, firstDifference(redone, after).constData());
    }
};

KORBO_TEST_GUI_MAIN(TstGestureRedoBytes)
#include "tst_gestureredobytes.moc"
