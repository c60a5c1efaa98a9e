#pragma once

#include "editor/tools/BaseTool.h"
#include "editor/tools/IToolAgent.h"
#include "editor/tools/SplitGeometry.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QVector>

class Area;
class Canvas;
class MapPrimitive;
class Project;
class VectorMask;

// Cuts slices along a dragged line. In slice edit mode each slice crossed
// from edge to edge becomes two or three slices on both maps, its masks dealt
// to the pieces; in mask edit mode the current slice's masks are cut in two.
class SplitAgent : public IToolAgent
{
public:
    explicit SplitAgent(ToolsController *controller);
    ~SplitAgent() override;

    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    bool isActive() const { return m_active; }
    // Drops the line being dragged: the slices it would cut are deleted or
    // replaced (an undo, a load) or the tool goes off. The rest of that drag
    // is still taken, so that the canvas does not move points with it.
    void abandon();
    QLineF line() const { return QLineF(m_start, m_end); }

    // The area of a polygon (closed first when it is not); 0 below two points.
    static double polygonArea(QPolygonF polygon);

private:
    Project *project() const;
    Canvas *canvas() const;
    void applyShift();
    void splitSlices();
    // Every slice the running cut made pieces of is still in the project.
    bool cutStillWhole(const QPointer<Project> &p) const;
    void splitSlice(Area *slice, const QLineF &line, bool inputMap);
    // The cut of one slice on one map; premade holds the pieces made when
    // the other map was cut first, null at the top level.
    void cutSlice(Area *slice, const QList<Area *> *premade, bool inputMap, const QLineF &line);
    // The outline's edges on a map: corner pairs on the input map, the mesh
    // boundary on the output map.
    static QVector<QPolygonF> edgesOf(Area *slice, bool inputMap);
    // A "Rectangle input" slice is not cut; the first of a drag says why.
    bool refusesRectangleInput(Area *slice);
    // Five corners written cyclically from a three- or four-corner outline.
    static bool cyclicCorners(const QPolygonF &corners, int cornerCount, QPointF *out);
    // Corners, masks and updates of the slice and its pieces on the map being cut.
    void placePieces(Area *slice, const QList<Area *> &pieces, const SplitGeometry::Pieces &corners,
                     SplitGeometry::Case which, bool inputMap, const QLineF &line);
    void splitMasks(Area *source, Area *receiver, Area *snapshot, const QLineF &line, bool inputMap);
    void splitCurrentMasks();
    void warnProcessorsActive(Area *slice);

    ToolsController *m_controller;
    bool m_active = false;
    // A drag whose line was dropped, until its release.
    bool m_abandoned = false;
    bool m_shiftHeld = false;
    QPointF m_start;
    QPointF m_end;
    bool m_rectangleInputWarned = false;
    // Slices made by the running cut; handed to the project when it ends,
    // deleted if the cut is abandoned.
    QList<Area *> m_newSlices;
    // The slices the pieces in m_newSlices were cut from.
    QList<QPointer<Area>> m_cutSlices;
};

class SplitTool : public BaseTool
{
    Q_OBJECT
public:
    SplitTool();
    ~SplitTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    // Every project change deactivates the current tool (and activates it
    // again when it still applies): a line dragged over slices that went
    // is dropped.
    void deactivate() override;

    // The splitting-not-available message was shown in this run.
    static bool processorWarningShown;

private:
    SplitAgent *m_agent = nullptr;
};
