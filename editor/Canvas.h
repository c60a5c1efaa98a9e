#pragma once

#include <memory>

#include "editor/CanvasPointCache.h"
#include "editor/OutlineOverdraw.h"
#include "render/AreaShaderData.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <array>

class Area;
class CanvasPassRest;
class AreaSource;
class BaseRender;
class Element;
class GLCanvas;
class GLFramebuffer;
class KorboOpenGLFunctions;
class MapPrimitive;
class MarkerBatch;
class MasterRender;
class Project;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class CanvasMediaDrop;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QOpenGLShaderProgram;
class QOpenGLTexture;
class QPainter;
class WorkContext;

// The mapping editor's view of the project's input or output map. The unit
// square is the frame of the shown map; a map point p and a view point v
// (GLCanvas pixels) are related per axis by v = p * scale + offset, with a
// negative y scale so that map y grows upwards.
//
// The Canvas is a plain widget holding a 24-pixel zoom bar and the GLCanvas
// that draws; the GLCanvas lets mouse events through to the Canvas. It keeps
// a point cache of every primitive of the shown map with the point selection
// (caches[0]; [1] and [2] are the snapshots of the map-switch animation).
// State changes only invalidate the cache; the next paint pass rebuilds it.
//
// GUI thread only. The output compositor reads the hover marks through a
// copy handed to its scene (publishHoverMarks).
class Canvas : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ZoomBarHeight = 24;
    static constexpr int DefaultMarginPx = 22;
    static constexpr int ResizeSettleMs = 150;
    static constexpr int AnimationTickMs = 30;
    static constexpr int AnimationLengthMs = 300;
    static constexpr double ZoomStep = 1.3;
    // Custom event type through which guided elements announce themselves.
    static constexpr int GuideElementEventType = 2243;

    Canvas(WorkContext *workContext, QWidget *parent = nullptr);
    ~Canvas() override;

    GLCanvas *glCanvas() const { return m_glCanvas; }
    WorkContext *workContext() const { return m_workContext; }
    Project *project() const { return m_project; }
    QWidget *zoomBar() const { return m_zoomBar; }

    // --- view
    QPointF viewScale() const { return m_viewScale; }
    QPointF viewOffset() const { return m_viewOffset; }
    QPointF mapToView(const QPointF &map) const;
    QPointF viewToMap(const QPointF &view) const;
    QRectF workZone() const { return m_workZone; }
    bool keepAspect() const { return m_keepAspect; }
    void setKeepAspect(bool on) { m_keepAspect = on; }
    // Fits a map rectangle (read downwards: top t, height h covers map y from
    // 1 - t - h to 1 - t) into the GLCanvas; marginPercent -1 means 22 pixels.
    void fitRect(const QRectF &rect, int marginPercent);
    double mapAspect() const;
    void enforceMapAspect();
    void recentreAfterResize();
    void rebuildZoomBar();
    void setBackgroundImage(const QString &path);
    QOpenGLTexture *backgroundTexture() const { return m_backgroundTexture; }
    QRectF primitiveRect(MapPrimitive *primitive) const;
    // Scales the view by 1.3^steps (or by steps when rawFactor) about the
    // pointer or the widget centre.
    void zoom(double steps, bool atMouse, bool rawFactor);
    void zoomNormal();
    void setCursorShape(int shape);
    int cursorShape() const { return m_cursorShape; }
    QPointF mousePos() const { return m_mousePos; }
    void setMousePos(const QPointF &map)
    {
        m_mousePos = map;
        m_pointerPos = map;
    }
    QPointF pressPos() const { return m_pressPos; }
    bool isSnapped() const { return m_snapped; }
    bool lockX() const { return m_lockX; }
    bool lockY() const { return m_lockY; }
    QPointF nudgeOffset() const { return m_nudgeOffset; }
    // Where another machine's operator points (a network master's pointer,
    // in output map coordinates): drawn as a marker over the output map and
    // handed to the output overlay as its pointer. Cleared by
    // clearCursorPoint() and when another project is loaded.
    void setCursorPoint(const QPointF &outputPoint);
    void clearCursorPoint();
    bool hasCursorPoint() const { return m_hasCursorPoint; }
    QPointF cursorPoint() const { return m_cursorPoint; }
    // The marker's colour and its radius in view pixels.
    static QColor cursorMarkColor();
    static constexpr int CursorMarkRadiusPx = 9;
    // Scales the current primitive about its centroid by (1 + k) (Page Up/Down).
    void scaleCurrentPrimitive(double k);

    // --- flags
    bool isAnimating() const { return m_animating; }
    bool animateMapSwitch() const { return m_animateMapSwitch; }
    void setAnimateMapSwitch(bool on) { m_animateMapSwitch = on; }
    bool isCacheInvalid() const { return m_cacheInvalid; }
    bool selectionLocked() const { return m_selectionLocked; }
    void setSelectionLocked(bool on) { m_selectionLocked = on; }
    bool slicePointsPickable() const { return m_slicePointsPickable; }
    void setSlicePointsPickable(bool on) { m_slicePointsPickable = on; }
    // Off while a tool draws its own marks for the points.
    bool showPointMarkers() const { return m_showPointMarkers; }
    void setShowPointMarkers(bool on) { m_showPointMarkers = on; }
    int pointKindMask() const { return m_pointKindMask; }
    int shownGroupId() const { return m_shownGroupId; }
    bool firstPaintPending() const { return m_firstPaintPending; }
    // Outline segments the last pass left out because a slice drawn later
    // drew them again.
    int outlineSegmentsLeftOut() const { return m_outlineOverdraw.hiddenCount(); }

    // --- point cache and selection (Canvas_Points.cpp)
    CanvasPointCache &cache(int i = 0) { return m_caches[i]; }
    const CanvasPointCache &cache(int i = 0) const { return m_caches[i]; }
    void rebuildCache(bool inputMap);
    void notifySelection();
    bool isEntryFullySelected(int i) const;
    void selectAllPoints();
    void syncPointSelection(const QList<Element *> &elements);
    int currentEntryIndex() const;
    CanvasPrimitive *currentPrimitiveEntry() const;
    // The current primitive's corners on the shown map (absolute map
    // coordinates) as the canvas draws them: with the pending offsets of a
    // drag in progress where the primitive is editable on that map, else its
    // own polygon. False when the canvas has no entry for it.
    bool currentCornersShown(QVector<QPointF> *corners) const;
    int entryIndexOfId(int id) const;
    CanvasPointRef currentPointRef() const;
    void resetCurrentPoint();
    void startMapSwitchAnimation();
    // The selected points, or the current point alone when none is selected.
    QList<CanvasPointRef> selectedPoints() const;
    void updateAllHandles();

    // --- services for tools and input (Canvas_Services.cpp)
    static constexpr double CornerHitPx = 16.0;
    static constexpr double EdgeHitPx = 12.0;
    static constexpr double MaskOutlineHitPx = 12.0;
    // Recomputes the hover list at mousePos.
    void hitTest();
    // hitTest, for the tools: the number of points now under the pointer.
    int updateHoveredPoints();
    // After a tool added, removed or reshaped masks: the shown cache is
    // rebuilt from the project with the hover list emptied and the current
    // point at point 0 of entry 0 (the selection records are kept).
    void resetPointCache();
    // Node nodeIndex of mask maskIndex (shown map) of the slice becomes the
    // current point; nothing when the slice or the node is not cached.
    void setCurrentMaskPoint(const MapPrimitive *slice, int nodeIndex, int maskIndex);
    // Slice-mode test of one entry; false when its centre handle was hit.
    bool hitTestPrimitive(CanvasPrimitive *entry);
    // mousePos lies less than 12 view pixels from the segment (map ends).
    bool nearSegment(const QPointF &start, const QPointF &end) const;
    // Even-odd test against the polygon of the first n points, half-open in y.
    static bool pointInCornerPolygon(const QPointF *points, int n, const QPointF &p);
    // The closed polygon's edge nearest to p when nearer than maxDistance.
    static bool nearestPolygonEdge(const QPolygonF &polygon, const QPointF &p, double maxDistance, int *edge);
    void polygonToView(QPolygonF &polygon) const;
    void selectPointsInPolygon(const QPolygonF &polygon);
    void selectPointsInRect(const QRectF &rect);
    void selectCurrentPrimitivePoints();
    void selectCurrentMaskPoints();
    void clearSelection();
    // With anyPoint every primitive with a selected point, else only those
    // whose corners are all selected.
    QSet<MapPrimitive *> selectedPrimitives(bool anyPoint) const;
    void movePoints(const QList<CanvasPointIndex> &points, const QPointF &offset, bool currentOnly);
    void moveSelection(const QPointF &offset, bool currentOnly);
    void commitPointEdits(const QList<CanvasPointIndex> &points);
    void primitivesEdited(const QVector<MapPrimitive *> &primitives);
    void primitiveEdited(MapPrimitive *primitive);
    // Pushes projection, model-view and texture matrices so that native GL
    // inside the block draws in the painter's coordinates; endNativePainting
    // pops them.
    void beginNativePainting(QPainter *painter);
    void endNativePainting(QPainter *painter);

    // Hands the shown cache's hover marks to the output compositor's scene.
    void publishHoverMarks(const CanvasPointCache &from);

    // --- GL (Canvas_GL.cpp)
    QOpenGLContext *glContext() const { return m_glContext; }
    KorboOpenGLFunctions *glFunctions() const { return m_glFunctions; }
    BaseRender *baseRender() const { return m_baseRender; }
    QOpenGLFramebufferObject *blendingFBO() const { return m_blendingFBO; }
    // Run by the GLCanvas's paintGL with its context current.
    void renderPass();
    // The show-mode pass: the notice alone, the slices drawn only for an agent.
    void renderShowModePass();
    // The editing pass: work zone, slices, masks, points, guides and tool layers.
    void renderEditPass();
    // The painter in view coordinates, with the canvas context current.
    void applyView(QPainter *painter);
    // On the input map: the current slice's source picture and its caption.
    void drawCurrentSource(QPainter *painter, AreaSource *source);
    // The points of every shown primitive, the current one's on top.
    void drawPointMarkers(QPainter *painter, CanvasPrimitive *currentEntry);
    void initGL();
    void initFBO();
    void drawWorkZone(QPainter *painter);
    void drawShownGroupShade(QPainter *painter, CanvasPrimitive *group);
    void drawGuides(QPainter *painter);
    void drawCursorMark(QPainter *painter);

    // --- primitive and point drawing (Canvas_Draw.cpp)
    void drawArea(CanvasPrimitive *entry);
    // Whether drawArea draws this entry's slice outline in this pass.
    bool drawsSliceOutline(const CanvasPrimitive *entry) const;
    // Sorts out the outline segments that a slice drawn later in `order`
    // draws again (output map, multisampled view), before the slices are
    // drawn in that order.
    void prepareOutlineOverdraw(const QVector<CanvasPrimitive *> &order);
    // The half-dark veil over the parts of a slice its vector masks of the
    // shown side cut, inside that slice only.
    void drawMaskVeil(Area *slice, const MaskPolygonBuffers &masks, bool inputSide);
    // On the input map: the shown picture cut by the slices that take it,
    // each with its input-side mask as the compositor composes it; a part
    // of the picture shows cut only where no slice takes it uncut.
    void cutInputMapPicture(MasterRender *compositor);
    // The mapping from the view's viewport to the map's unit square under
    // the current matrices, for the area program's output-mask reads.
    void placeOutputMasks(MasterRender *compositor);
    // The masks that the shown map shows of the slices of these entries,
    // composed before any of them is drawn (as many as the compositor's
    // targets hold, packed side by side so that consecutive slices read one
    // texture), into m_passMasks.
    void composeMasksAhead(MasterRender *compositor, const QVector<CanvasPrimitive *> &entries);
    // The compositor that composes slice masks in this canvas's context
    // (the WorkContext's canvas renderer); null without one.
    MasterRender *maskCompositor() const;
    // How far outside a slice's edge (mask pixels) this view reads its
    // masks: half a view pixel, which may span many mask pixels when the
    // map is shown small.
    int maskViewMargin(const MasterRender *compositor) const;
    // An entry's markers go into the pass's batch; what the batch cannot hold
    // (a selected corner's glow, the corner pictures) is drawn by the painter
    // in its turn.
    void drawPrimitivePoints(QPainter *painter, MarkerBatch &markers, CanvasPrimitive *entry);
    void drawCornerPoint(QPainter *painter, MarkerBatch &markers, CanvasPrimitive *entry, int corner,
                         const QColor &colour, bool filled);
    void drawPointsFast(CanvasPrimitive *entry);

signals:
    void areasChanged(QVector<MapPrimitive *> changed);
    void areaSelect(int primId);
    void focusChanged();
    void selectionChanged();
    void beginPaint();
    void endPaint();
    void preparePaint();
    void paintDownLayer(QPainter *painter);
    void paintTopLayer(QPainter *painter);
    void mouseMoveEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *taken);
    void mouseDragEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *taken);
    void mousePressEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *taken);
    void mouseDblPressEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *taken);
    void mouseReleaseEventTopLayer(QPointF pos, Qt::MouseButtons button, bool *taken);
    void mouseWheelEventTopLayer(int value, Qt::MouseButtons button, bool *taken);
    void keyPressEventTopLayer(QKeyEvent *event, bool *taken);
    void keyReleaseEventTopLayer(QKeyEvent *event, bool *taken);
    void initializeOpenGLContext(QOpenGLContext *context);
    void movedWorkZone();

public slots:
    void refresh();
    // The repaint request (WorkContext::updateCanvas queues it): the output
    // follows every canvas repaint; a hidden canvas renders the agent frame.
    void update();
    void invalidateCache();
    void historyRestored();
    void areasCountChanged();
    void hiddenRender();

private slots:
    void elementDeleting(int id);
    void animationTimerTick();
    void inputModeChanged(bool inputMode);
    void editModeChanged(bool areaMode);
    void currentAreaChanged();
    void targetSizeChanged();

protected:
    // Mouse, wheel and gestures (Canvas_Input.cpp).
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    // Keys (Canvas_Keys.cpp). Losing the focus or being hidden ends what
    // held keys started, as their releases would.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void enterEvent(QEvent *event) override;
    // Media files dropped onto the canvas become sources of the selected slices.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Stores a new offset when it moved by more than 1e-12 and announces it.
    void setViewOffset(const QPointF &offset);
    void invalidateUnlessAnimating();
    void clearSelectionAndNotify();
    void setCanvasShown(bool shown);
    void publishMousePosition();
    // Input helpers (Canvas_Input.cpp, Canvas_Keys.cpp).
    QPointF eventMapPos(const QPointF &canvasPos) const;
    // One drag step to mousePos from the press point: the tools first, then the canvas.
    void dragToMousePos(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void dragStep(QPointF delta, bool ctrl, bool alt);
    // A move the throttle let through: hover, or a drag step with the left
    // button held.
    void handleMove(QMouseEvent *event);
    // What lies under the pointer at a map position (the buttons held
    // before any press there): offered to the tools as a move, then the
    // canvas's own hover and cursor when no tool takes it.
    void hoverAt(const QPointF &map, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // The hover at the pointer's newest position when moves were dropped
    // since the last one handled, and no button is held.
    void catchUpHover(Qt::KeyboardModifiers modifiers);
    // Ends the undo gesture of the last press; edited: ask for its state.
    void closeGesture(bool edited);
    void pressInMaskMode();
    void panBy(const QPointF &viewDelta);
    void nudge(const QKeyEvent *event, bool heldBefore);
    // Commits the burst's nudge when its last arrow is no longer held.
    void endNudgeBurst();
    // The burst goes on from where its points now are: what it moved so far
    // is committed and its total starts again at zero (the points it moves
    // change, or the point cache is made anew from the primitives).
    void restartNudgeBurst();
    // Forgets the held arrows and axis-lock keys, ending a burst.
    void releaseHeldKeys();
    void stepCurrentPoint(int direction);
    void synthesizeModifierMove(const QKeyEvent *event);
    void requestRepaint();
    // Draws the label of an entry in its centre handle (Canvas_Draw.cpp).
    void drawLabel(MarkerBatch &markers, CanvasPrimitive *entry);
    bool entryShownOnThisMap(const CanvasPrimitive *entry) const;
    bool entryIsCurrent(const CanvasPrimitive *entry) const;
    void validateCurrentPoint();

    GLCanvas *m_glCanvas = nullptr;
    QOpenGLContext *m_glContext = nullptr;
    KorboOpenGLFunctions *m_glFunctions = nullptr; // owned
    QTimer m_resizeTimer;
    // Spaces out passes that take long (CanvasPassRest).
    CanvasPassRest *m_passRest = nullptr;
    QRect m_lastWidgetRect;
    QWidget *m_zoomBar = nullptr;
    std::array<QImage, 4> m_cornerImages;
    Project *m_project = nullptr;
    WorkContext *m_workContext = nullptr;
    std::unique_ptr<CanvasMediaDrop> m_mediaDrop;
    BaseRender *m_baseRender = nullptr;              // owned
    QOpenGLFramebufferObject *m_blendingFBO = nullptr; // owned
    // The input map's cut of the picture at the target size (red: the most
    // open mask of the slices that take a part, green: a slice takes it) and
    // the program that makes and applies it; the target is remade only when
    // its size changes.
    std::unique_ptr<GLFramebuffer> m_inputMapCutFBO;
    std::unique_ptr<QOpenGLShaderProgram> m_inputMapCutProgram;
    // The slices' veils (drawMaskVeil), kept from one pass to the next: per
    // slice and side (id * 2 + side) what the veil is made of and its range
    // in one vertex buffer, laid out again when a veil changes or comes.
    // GUI thread only (the canvas's passes).
    struct KeptVeil
    {
        QPolygonF outline;
        QVector<QPolygonF> figures;
        QVector<quint8> inverted;
        QByteArray quads;
        int first = 0; // vertices
        int count = 0;
    };
    QHash<qint64, KeptVeil> m_keptVeils;
    QOpenGLBuffer m_veilBuffer{QOpenGLBuffer::VertexBuffer};
    QPointer<QOpenGLContextGroup> m_veilBufferGroup;
    bool m_veilBufferStale = true;
    // The compositor of the pass under way (null outside a pass, while
    // animating or without one): every mask the pass shows comes from it.
    MasterRender *m_passCompositor = nullptr;
    // The masks of the next few slices to draw, composed together before
    // they are drawn (by slice id).
    struct SliceMaskTextures
    {
        unsigned input = 0;
        unsigned output = 0;
        // Where each mask lies in its texture, moved from where it lies
        // alone (unit square of the mask texture).
        QPointF inputOffset;
        QPointF outputOffset;
    };
    QHash<int, SliceMaskTextures> m_passMasks;
    int m_shownGroupId = -1;
    bool m_firstPaintPending = true;
    bool m_liveTextDirty = true;
    QPen m_guidePen;
    bool m_selectionLocked = false;
    std::array<CanvasPointCache, 3> m_caches;
    bool m_cacheInvalid = true;
    int m_pointKindMask = 1;
    bool m_animating = false;
    bool m_animateMapSwitch = false;
    QTimer *m_animationTimer = nullptr;
    int m_animationStep = 0;
    QPointF m_viewScale{1.0, -1.0};
    bool m_keepAspect = true;
    QPointF m_viewOffset{0.0, 0.0};
    QRectF m_workZone;
    bool m_slicePointsPickable = true;
    bool m_showPointMarkers = true;
    // This pass cleared the view black and fills the background around the
    // work zone (renderEditPass, drawWorkZone).
    bool m_zoneCleared = false;
    // Mesh indices of slice content drawn since the last flush in this pass.
    int m_unflushedIndices = 0;
    // The outline segments that a later slice of the pass draws again, and
    // the place in the pass's drawing order of the entry being drawn (-1
    // outside the pass's loop over the slices). GUI thread.
    OutlineOverdraw m_outlineOverdraw;
    int m_passDrawIndex = -1;
    static constexpr int FlushEveryIndices = 16384;
    QOpenGLTexture *m_backgroundTexture = nullptr; // owned

    // Input state.
    QPointF m_mousePos;
    QPointF m_pressPos;
    bool m_dragAllowed = false;
    bool m_dragged = false;
    // A press opened an undo gesture that its release closes (whoever took
    // the press), and a tool took that press.
    bool m_gestureOpen = false;
    bool m_pressTaken = false;
    bool m_snapped = false;
    QPointF m_snapAnchor;
    bool m_lockX = false;
    bool m_lockY = false;
    QElapsedTimer m_moveClock;
    // Where the last move the window system gave put the pointer (map), and
    // whether the throttle dropped a move since the hover was last taken.
    QPointF m_pointerPos;
    bool m_hoverStale = false;
    int m_cursorShape = 0;
    QPointF m_cursorPoint;
    bool m_hasCursorPoint = false;

    // Keyboard state: arrows held without Ctrl, and the nudge of the burst.
    struct HeldArrows
    {
        bool up = false;
        bool down = false;
        bool left = false;
        bool right = false;
        bool any() const { return up || down || left || right; }
    };
    HeldArrows m_heldArrows;
    QPointF m_nudgeOffset;
    // The points the burst's total was last applied to.
    QList<CanvasPointIndex> m_nudgeSelection;
};
