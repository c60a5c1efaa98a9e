#pragma once

#include "render/AreaShaderData.h"
#include "render/GLFramebuffer.h"

#include <QColor>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSize>
#include <QVector>

#include <memory>

// What the compositor reads of the project, through a narrow view so that it
// does not depend on the project classes: the project (or an adapter over it)
// implements RenderScene and hands out one RenderSlice per slice per frame.
// Everything is read on the render thread under the render lock.

// One side (input or output) of an element's composed-mask cache. The element
// owns it; the compositor creates and replaces the framebuffer at its mask size
// and sets `valid`; the element clears `valid` whenever its masks of that side
// change. `noCache` makes the compositor redraw the mask every frame.
struct MaskCache
{
    std::unique_ptr<GLFramebuffer> framebuffer;
    bool valid = false;
    bool noCache = false;
    // Changes with every composition into the framebuffer (unique among all
    // caches), so that a copy of the mask knows when it is stale.
    quint64 generation = 0;
};

// The enclosing group of a slice, as far as its image masks go.
struct RenderGroup
{
    QVector<const MaskShaderData *> inputImageMasks;
    QVector<const MaskShaderData *> outputImageMasks;
    MaskCache *inputCache = nullptr;
    MaskCache *outputCache = nullptr;
};

struct RenderSlice
{
    int id = -1;
    bool meshValid = true;      // false: a grid point is out of range or not a number
    bool sourceVFlipped = false;
    const AreaShaderData *block = nullptr;
    const MaskPolygonBuffers *maskBuffers = nullptr;
    const EdgeBlendCurves *blendCurves = nullptr;
    BlendQuads blendQuads;      // edge-blend quads in the slice's input space
    BlendQuads guideQuads;      // edge-blend guide quads
    bool hasInputVectorMasks = false;
    bool hasOutputVectorMasks = false;
    QVector<const MaskShaderData *> inputImageMasks;
    QVector<const MaskShaderData *> outputImageMasks;
    MaskCache *inputCache = nullptr;
    MaskCache *outputCache = nullptr;
    RenderGroup *group = nullptr; // null without a parent group
    // Where the slice's mesh lies on the output, in unit coordinates with y up
    // (the bounding box of its vertex positions). Output-side masks matter only
    // there, so masks composed anew every frame are drawn only there; null:
    // not known, the whole target is composed.
    QRectF outputBounds;
    // Where the slice reads its input-side masks: the bounding box of its
    // mesh's input coordinates (unit, y up, before the source's flip); input
    // masks composed anew every frame are drawn only there. Null: not known.
    QRectF inputBounds;
};

// The project's current element, for the editor overlay.
struct RenderCurrent
{
    int id = -1;               // -1: none
    bool isPrimitive = false;  // a slice or a group
    bool isSlice = false;
    bool locked = false;
    bool renderable = false;   // mesh valid and edge geometry built
    QPolygonF outputPolygon;   // absolute output polygon in unit coordinates
    MeshBufferInfo mesh;       // slices only
};

// A tool's mark on the overlay: kind 1 filled ellipse, 3 line, 4 rectangle.
struct RenderOverlayMark
{
    int kind = 0;
    QPointF first;
    QPointF second;
    QColor colour;
};

struct RenderSceneState
{
    QSize targetSize;
    bool live = false;
    bool inputMode = false;
    int patternNumber = 0;     // 0 none, 1..4
    bool highlightSlice = false;
    bool showMouse = false;
    bool showVertices = false;
    bool showGrid = false;
    bool canvasShown = false;  // the editor canvas is on screen
    QPointF mousePosition;     // normalised output coordinates
};

class RenderScene : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~RenderScene() override = default;

    virtual RenderSceneState state() const = 0;
    // Slices in display order (first drawn lowest), groups descended.
    virtual QVector<RenderSlice> slices() const = 0;
    virtual RenderCurrent currentElement() const = 0;
    virtual QVector<RenderOverlayMark> overlayMarks() const = 0;
    // Up to ten hovered points of the canvas: (element id, point index).
    virtual QVector<QPair<int, int>> hoverMarks() const = 0;
    // The compositor's context is going away (current on this thread):
    // GL objects the scene keeps for it are released now.
    virtual void releaseGL() {}

signals:
    void targetSizeChanged();
};
