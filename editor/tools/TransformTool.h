#pragma once

#include "editor/tools/BaseTool.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>

class SelectorParameter;
class TransformAgent;

// The Transform tool: a frame around the selected points (slice and group
// corners, vector mask nodes, and the spline-edge handles tied to them) with
// handles that scale and rotate every point about a movable anchor, and an
// inside that moves them. Switching it on with fewer than two points selected
// selects the current mask's nodes (mask mode) or the current primitive's
// corners (slice mode); the point selection stays locked while it is on.
class TransformTool : public BaseTool
{
    Q_OBJECT

public:
    enum AnchorCase {
        CustomAnchor = 0,
        CenterAnchor,
        TopLeftAnchor,
        TopRightAnchor,
        BottomRightAnchor,
        BottomLeftAnchor,
        TopCenterAnchor,
        BottomCenterAnchor,
        LeftCenterAnchor,
        RightCenterAnchor
    };

    TransformTool();
    ~TransformTool() override;

    void setController(ToolsController *controller) override;
    IToolAgent *agent() override;
    int modeMask() override;
    bool isUsableFor(MapPrimitive *primitive) override;
    void activate() override;
    void deactivate() override;
    QList<Parameter *> parameters() override;

    TransformAgent *transformAgent() const { return m_agent.get(); }
    SelectorParameter *anchorSelector() const { return m_anchorSelector; }

    // Moves the anchor to the named place of the frame; Custom changes nothing.
    void anchorPositionChanged(int anchorCase);
    // The press of a drag takes the reinitialisation on element changes away
    // (the drag's own changes would rebuild the frame); the release gives it back.
    void connectElementsChanged(bool on);

public slots:
    void changeCurPrim();
    void reinitBound();

private:
    void selectDefaultPoints();

    std::unique_ptr<TransformAgent> m_agent;
    SelectorParameter *m_anchorSelector = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QMetaObject::Connection m_elementsConnection;
};
