#pragma once

#include "editor/tools/BaseTool.h"
#include "editor/tools/IToolAgent.h"

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QPolygonF>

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
    QLineF line() const { return QLineF(m_start, m_end); }

    // The area of a polygon (closed first when it is not); 0 below two points.
    static double polygonArea(QPolygonF polygon);

private:
    Project *project() const;
    Canvas *canvas() const;
    void applyShift();
    void splitSlices();
    void splitSlice(Area *slice, const QLineF &line, bool inputMap);
    void cutSlice(Area *slice, const QList<Area *> *premade, bool inputMap, const QLineF &line);
    void splitMasks(Area *source, Area *receiver, Area *snapshot, const QLineF &line, bool inputMap);
    void splitCurrentMasks();
    void warnProcessorsActive(Area *slice);

    ToolsController *m_controller;
    bool m_active = false;
    bool m_shiftHeld = false;
    QPointF m_start;
    QPointF m_end;
    bool m_rectangleInputWarned = false;
    // Slices made by the running cut; handed to the project when it ends,
    // deleted if the cut is abandoned.
    QList<Area *> m_newSlices;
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

    // The splitting-not-available message was shown in this run.
    static bool processorWarningShown;

private:
    SplitAgent *m_agent = nullptr;
};
