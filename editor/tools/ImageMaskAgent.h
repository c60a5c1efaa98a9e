#pragma once

#include "editor/tools/IToolAgent.h"

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QTransform>

class ImageMaskTool;
class MapPrimitive;
class MaskBase;
class ToolsController;
class WorkContext;

// One listed image mask: where it sits in its owner's list, its frame and
// handles on the shown map, and its placement when the button went down.
struct ImageMaskEntry
{
    QPointer<MapPrimitive> owner;
    int maskIndex = 0;
    // The mask the entry was made for; a mask at maskIndex that is another one
    // (or none) makes the entry stale, and stale entries are never acted on.
    QPointer<MaskBase> mask;
    // Handle k is the image of (0.5, 0.5), (1, 0), (1, 0.5), (0.5, 0), (0, 1).
    QPointF handles[5];
    // The images of (0, 1), (1, 1), (1, 0), (0, 0).
    QPointF corners[4];
    QTransform pressTransform;
    QPointF pressMove;
    QPointF pressScale;
    double pressRotate = 0.0;
};

// The image mask tool's canvas side: a frame and four handles on every image
// mask of the shown map; the inside moves a mask, three handles scale it and
// the fourth rotates it about its centre; the arrow keys nudge the current
// mask by 3 view pixels. Masks change through their placement Parameters.
//
// Entries hold their owners as QPointer and check the owner's list at every
// use, so a load, undo or snapshot switch between a move and a press leaves
// nothing dangling. GUI thread only.
class ImageMaskAgent : public IToolAgent
{
public:
    enum HitPart { MovePart = 0, CornerPart = 1, SidePart = 2, TopBottomPart = 3, RotatePart = 4 };
    // Manhattan distance in view pixels within which a handle is hit.
    static constexpr double HandleReach = 13.0;
    static constexpr double ArrowStepPixels = 3.0;
    static constexpr int PointingHandCursor = 13;

    ImageMaskAgent(ToolsController *controller, ImageMaskTool *tool);
    ~ImageMaskAgent() override;

    void paintTopLayer(QPainter *painter) override;
    void keyPress(QKeyEvent *event, bool *handled) override;
    // Takes the release of an arrow whose press moved a mask, so the canvas
    // does not end a point nudge (and ask for an undo state) it never began.
    void keyRelease(QKeyEvent *event, bool *handled) override;
    void mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;
    void mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled) override;
    void mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled) override;

    // The image masks of the shown map: the current primitive's in solo edit,
    // else those of every primitive in list order. `current` is kept.
    void rebuildEntries();
    void computeHandles();
    // The mask of the current entry while it is still in its owner's list.
    MaskBase *currentMask() const;
    MapPrimitive *currentOwner() const;
    // Makes the entry current and enables the reset and fit buttons for it.
    void setCurrentEntry(int index);
    // A map switch: no hit, the entries rebuilt, the first one current.
    void reset();
    // Drops the entries, their connections and the pointer state.
    void clear();

    const QList<ImageMaskEntry> &entries() const { return m_entries; }
    int current() const { return m_current; }
    bool hit() const { return m_hit; }
    int hitEntry() const { return m_hitEntry; }
    int hitPart() const { return m_hitPart; }
    // The entry's mask when it is still at its place in its owner's list.
    static MaskBase *maskOf(const ImageMaskEntry &entry);
    // Whether the entry's owner is a four-corner slice with "Rectangle input"
    // on and the input map is shown: the fit button works only then.
    bool canFit(const ImageMaskEntry &entry) const;
    double editedMapAspect() const;

private:
    void addEntries(MapPrimitive *primitive);
    void snapshotEntry(int index, MaskBase *mask);
    // After a placement change: the owner's geometry, the frames, the canvas.
    void refreshAfterChange(MapPrimitive *owner);
    void disconnectMasks();

    ToolsController *m_controller;
    WorkContext *m_context;
    ImageMaskTool *m_tool;
    QPointF m_pressPos;
    QList<ImageMaskEntry> m_entries;
    bool m_hit = false;
    int m_hitEntry = 0;
    int m_hitPart = 0;
    int m_current = -1;
    // The arrows whose presses moved a mask and whose releases are still due.
    QList<int> m_takenArrows;

    QList<QMetaObject::Connection> m_maskConnections;
    bool m_penMade = false;
    QPen m_selectedPen;
    QPen m_otherPen;
    QImage m_handleIcons[5];
};
