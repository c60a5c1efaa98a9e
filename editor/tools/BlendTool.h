#pragma once

#include "editor/tools/BaseTool.h"
#include "editor/tools/IToolAgent.h"

#include <QLineF>
#include <QList>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>

class Area;
class BlendProcessor;
class BlendTool;
class QPainterPath;

// One edge of the current slice as the blend agent shows it: the circle in
// the middle of the edge (view pixels), the edge's direction there, and the
// touching edge of a neighbouring slice when one was found.
struct BlendHandle
{
    QPointF centre;
    int edge = 0;
    QLineF edgeLine;
    QPointer<Area> slice;
    bool linked = false;
    QPointer<Area> neighbour;
    int neighbourEdge = 0;
};

// The Blend tool's canvas agent: a handle per edge of the current slice,
// dragged to set that edge's blend width (and the neighbour's, when linked);
// on the input map it also shades the blend zones of the slices sharing the
// current slice's source. Slices are held as QPointer, so the hover state
// never outlives a replacement of the project's items. GUI thread only.
class BlendAgent : public IToolAgent
{
public:
    explicit BlendAgent(BlendTool *tool);

    void paintTopLayer(QPainter *painter) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    // The handles of the current slice, rebuilt from the slice as it is now.
    void rebuildHandles();
    // Looks for the edge of another slice that touches the handle's edge
    // (input geometry, view pixels within tolerance) and fills the handle's
    // link fields.
    void findNeighbour(BlendHandle &handle, double tolerance) const;
    // Drops the hover and press state.
    void clearState();

    const QList<BlendHandle> &handles() const { return m_handles; }
    int state() const { return m_state; }
    int hoveredIndex() const { return m_hoveredIndex; }

    static void drawEdgeArrow(QPainter *painter, const QLineF &line, double size, bool linked);

private:
    void applyDragWidth(double distance);
    void dragTo(const QPointF &current);

    BlendTool *m_tool;
    int m_state = 0;
    QPointer<Area> m_handleSlice;
    QPointer<Area> m_neighbourSlice;
    int m_handleEdge = 0;
    int m_neighbourEdge = 0;
    QPointF m_pressPos;
    QList<BlendHandle> m_handles;
    int m_hoveredIndex = -1;
};

// The Blend tool: edge blend widths of slices, typed in "Top".."Left" or
// dragged on the canvas, optionally linked to the touching edge of a
// neighbouring slice; the blend shape of the current slice copied to every
// slice with a selected point; the adjusting pattern switched on every slice.
// Both maps, slice mode.
class BlendTool : public BaseTool
{
    Q_OBJECT
public:
    BlendTool();
    ~BlendTool() override;

    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<Parameter *> parameters() override;

    // The project's current element when it is a slice, else null.
    Area *currentSlice() const;
    // The slice's "BLENDPROC" processor, added to its chain on first need.
    static BlendProcessor *blendProcessorOf(Area *slice);
    // Copies the current slice's widths into the edge parameters and
    // connects its blend shape Parameters to the copying slots.
    void bindCurrentSlice();
    // A typed width (0..1) for an edge of the current slice.
    void setEdgeWidth(int edge, double width);
    void setAdjustingPattern(bool on);

    BlendAgent *blendAgent() const { return m_agent; }
    Parameter *edgeParameter(int edge) const { return edge >= 0 && edge < 4 ? m_edges[edge] : nullptr; }
    Parameter *linkParameter() const { return m_link; }
    Parameter *patternParameter() const { return m_pattern; }
    bool isLinkOn() const;

public slots:
    void currentAreaChanged();
    void blendingGammaChangeSlot();
    void blendingCorrectionChangeSlot();
    void blendingCurvatureChangeSlot();

private:
    void copyShapeValue(int which);
    void disconnectShapes();

    BlendAgent *m_agent = nullptr;
    Parameter *m_pattern = nullptr;
    Parameter *m_link = nullptr;
    Parameter *m_edges[4] = {nullptr, nullptr, nullptr, nullptr};
    bool m_binding = false;
    QList<QMetaObject::Connection> m_projectConnections;
    QList<QMetaObject::Connection> m_shapeConnections;
};
