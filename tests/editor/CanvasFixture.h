#pragma once

#include "editor/Canvas.h"
#include "editor/GLCanvas.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/Project.h"

#include "tests/support/ProjectFixture.h"
#include "tests/support/ProgressWait.h"

#include <QImage>
#include <QLayout>
#include <QSignalSpy>
#include <QtTest/QtTest>

inline bool nearPoint(const QPointF &a, const QPointF &b, double eps = 1e-9)
{
    return qAbs(a.x() - b.x()) <= eps && qAbs(a.y() - b.y()) <= eps;
}

// A square in map coordinates with its corners in the primitives' order:
// left top, right top, right bottom, left bottom (y up).
inline QPolygonF mapSquare(double x0, double y0, double side)
{
    return QPolygonF({QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0), QPointF(x0, y0)});
}

// A canvas inside a plain top-level window, its drawing child sized w x h.
struct CanvasFixture
{
    explicit CanvasFixture(int w = 800, int h = 600)
    {
        fixture.context.setGuiSuspended(false);
        canvas = new Canvas(&fixture.context, &window);
        fixture.context.setCanvas(canvas);
        window.resize(w, h + Canvas::ZoomBarHeight);
        canvas->setGeometry(0, 0, w, h + Canvas::ZoomBarHeight);
        // Lay the hidden canvas out now: the drawing child gets w x h.
        canvas->layout()->invalidate();
        canvas->layout()->activate();
    }
    ~CanvasFixture() { delete canvas; }

    Project &project() { return *fixture.project; }
    Area *slice(int i) { return fixture.project->areas().value(i); }
    // A new slice (it becomes current) with its output corners.
    Area *addSlice(const QPolygonF &output)
    {
        Area *a = fixture.project->newQuadArea();
        fixture.project->addPrimitive(a);
        a->setOutputCorners(output);
        a->invalidateGeometry();
        return a;
    }
    void makeCurrent(MapPrimitive *p)
    {
        fixture.project->setCurrentPrimitive(p);
        fixture.project->selectCurrentOnly();
        emit fixture.project->currentPrimitiveChanged();
    }
    void rebuild() { canvas->rebuildCache(fixture.project->inputMode()); }
    CanvasPointCache &cache() { return canvas->cache(); }
    int entryOf(const MapPrimitive *p) const { return canvas->entryIndexOfId(p->id()); }
    // The view position of a map point; canvas positions add the zoom bar.
    QPointF view(const QPointF &map) const { return canvas->mapToView(map); }
    QPointF canvasPos(const QPointF &viewPos) const { return viewPos + QPointF(canvas->glCanvas()->pos()); }

    // Shows the window and waits for the first pass (GL set-up included).
    bool showAndPaint()
    {
        window.show();
        if (!ProgressWait::waitForWindowExposed(&window))
            return false;
        return ProgressWait::waitFor([this] { return !canvas->firstPaintPending(); }, 30000);
    }
    // Requests a pass and waits until one has ended; the frame it drew.
    QImage paintAndGrab()
    {
        QSignalSpy painted(canvas, &Canvas::endPaint);
        canvas->glCanvas()->update();
        if (!ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 30000))
            return QImage();
        return canvas->glCanvas()->grabFramebuffer();
    }

    ProjectFixture fixture;
    QWidget window;
    Canvas *canvas = nullptr;
};
