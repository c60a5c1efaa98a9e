#pragma once

#include "editor/tools/IToolAgent.h"
#include "editor/tools/MaskNodeRef.h"

#include <QList>
#include <QPointF>

class Canvas;
class MaskBezierTool;
class Project;
class ToolsController;

// One drawn handle of a curve node: which node it belongs to (looked up at
// each use, never a reference into the node list), whether it is the node's
// second handle (towards the next node), and where handle and node were in
// view pixels when the list was built.
struct BezierHandle
{
    MaskNodeRef node;
    bool second = false;
    QPointF handleView;
    QPointF nodeView;
};

// The canvas side of the mask bezier tool: the handles of every curve node of
// the visible slices' masks on the shown map, rebuilt before each paint (and
// at each pointer move, so the hover never reads a stale list), drawn as
// discs on lines from their node; a press on a hovered handle and a drag move
// it, the opposite handle of a smooth node following on the other side at
// its old distance. A handle of a locked slice is taken but not moved.
class MaskBezierAgent : public IToolAgent
{
public:
    // View pixels.
    static constexpr double HoverPx = 8.0;
    static constexpr double HandleRadiusPx = 8.0;
    static constexpr double HoveredRadiusPx = 12.0;
    static constexpr double LineGapPx = 8.0;

    MaskBezierAgent(ToolsController *controller, MaskBezierTool *tool);

    void prepare() override;
    void paintTopLayer(QPainter *painter) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    const QList<BezierHandle> &handles() const { return m_handles; }
    int hovered() const { return m_hovered; }
    void rebuildHandles();

private:
    Canvas *canvas() const;
    const BezierHandle *hoveredHandle() const;

    ToolsController *m_controller;
    MaskBezierTool *m_tool;
    QList<BezierHandle> m_handles;
    int m_hovered = -1;
    QPointF m_startPos; // map units
};
