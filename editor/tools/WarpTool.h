#pragma once

#include "editor/tools/BaseTool.h"

#include <QPolygonF>
#include <QRect>

class Area;
class BaseWarpAgent;
class WarpMatrixParameter;
class WarpOperation;
class WarpProcessor;
struct OverlayGfxItem;

// The Warp tool: bends the output mesh of the current slice locally with
// point, line and rectangle warp operations. Four agents (select and move,
// add point, add line, add rectangle), one per mode; the "Smoothness"
// parameter; the current operation and handle; the cell rectangle (mesh node
// indices, inclusive) that bounds the current operation, with its outline;
// and the marks it puts over the outputs. Output map, slice mode.
//
// The current operation is an index into the current slice's list, not a
// reference: it is range-checked wherever it is used, since it outlives a
// change of slice, a load, an undo or a snapshot switch. GUI thread only.
class WarpTool : public BaseTool
{
    Q_OBJECT
public:
    static constexpr int WholeOperation = 2147483647;

    WarpTool();
    ~WarpTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<QWidget *> settingsWidgets() override;
    QList<Parameter *> parameters() override;

    // The project's current element when it is a slice, else null.
    Area *currentSlice() const;
    // The warp processor of the current slice; null without a current slice
    // or when the slice has none. Looking never adds one.
    WarpProcessor *warpProcessor() const;
    // Its operation list; null when there is no warp processor.
    WarpMatrixParameter *matrix() const;
    // The operation list to add a warping element to: the slice's warp
    // processor is added to its chain here when it has none, by the edit
    // that places the element, so that it comes and goes with that edit's
    // step of the history. Null without a current slice.
    WarpMatrixParameter *matrixForNewOperation() const;
    int operationCount() const;
    WarpOperation *operationAt(int index) const;
    WarpOperation *currentOperation() const;
    int currentIndex() const { return m_current; }
    int currentHandle() const { return m_currentHandle; }
    void setCurrent(int operation, int handle);
    // Empty stands for the whole mesh.
    void setCellRect(const QRect &rect);
    QRect cellRect() const { return m_cellRect; }
    QPolygonF outline() const { return m_outline; }
    // Nodes per side of the current slice's mesh (0 without one); cells per
    // side is one less.
    int meshSize() const;
    // The map position of a mesh node of the current slice.
    QPointF nodePosition(const QPoint &node) const;
    void updateOverlay();
    int mode() const { return m_mode; }
    Parameter *smoothness() const { return m_smoothness; }
    BaseWarpAgent *activeAgent() const;
    BaseWarpAgent *agentOfMode(int mode) const;
    // The outline of a normalised cell rectangle as node positions: the top
    // row left to right - 1, the right column top to bottom - 1, the bottom
    // row right down to left + 1, the left column bottom up to top.
    static QVector<QPoint> outlineNodes(const QRect &rect);
    // The rectangle between the same two corner nodes with left <= right and
    // top <= bottom (QRect::normalized shifts swapped edges by one).
    static QRect ordered(const QRect &rect);

    void applySmoothness(double value);

public slots:
    void normalToggle(bool state);
    void pointToggle(bool state);
    void lineToggle(bool state);
    void rectToggle(bool state);
    void resetToggle(bool state);
    void areasChanged();
    void removeCurrent();

private:
    void switchMode(int mode);
    void installOverlay(const QList<OverlayGfxItem> &items);

    BaseWarpAgent *m_agents[4] = {nullptr, nullptr, nullptr, nullptr};
    Parameter *m_smoothness = nullptr;
    int m_mode = 0;
    QRect m_cellRect;
    QPolygonF m_outline;
    int m_current = -1;
    int m_currentHandle = 0;
    QList<QMetaObject::Connection> m_connections;
};
