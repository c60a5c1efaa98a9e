#pragma once

#include "render/RenderScene.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>

#include <array>
#include <unordered_map>

class Area;
class Project;

// The compositor's view of a real Project: its state and view flags, its
// slices in display order with their frame records, its current item and the
// tools' overlay marks. What only the editor canvas knows (whether it is on
// screen, the mouse, the hovered points) is handed in by the canvas.
//
// Threads: the object lives in the GUI thread; state(), slices(),
// currentElement(), overlayMarks() and hoverMarks() are called by a
// compositor with the WorkContext's render lock held, under which the
// project's items and their frame records stay put. One scene serves one
// compositor: the mask caches it keeps belong to that compositor's context.
class ProjectRenderScene : public RenderScene
{
    Q_OBJECT
public:
    explicit ProjectRenderScene(Project *project, QObject *parent = nullptr);
    ~ProjectRenderScene() override;

    Project *project() const;

    // GUI thread: what the editor canvas shows.
    void setCanvasShown(bool shown);
    void setMousePosition(const QPointF &normalised);
    void setHoverMarks(const QVector<QPair<int, int>> &marks);

    RenderSceneState state() const override;
    QVector<RenderSlice> slices() const override;
    RenderCurrent currentElement() const override;
    QVector<RenderOverlayMark> overlayMarks() const override;
    QVector<QPair<int, int>> hoverMarks() const override;
    void releaseGL() override;

    // The composed-mask caches this scene keeps (tests and statistics).
    int cachedSliceCount() const;

private:
    // One side's cache and the inputs it was composed from: the cache is
    // reused only while they stay the same, whichever compositor or editor
    // changed the slice in between.
    struct SideCache
    {
        MaskCache cache;
        uint inputs = 0;
    };
    // GL buffers this scene made in its compositor's context for a slice
    // whose own were never built (no editor canvas has drawn it), and the
    // frame records pointing at them.
    struct OwnBuffers
    {
        unsigned vertex = 0;
        unsigned outputMask = 0;
        unsigned inputMask = 0;
        // What each buffer was last filled from (shared, not copied).
        QByteArray uploadedVertices;
        QByteArray uploadedOutputMask;
        QByteArray uploadedInputMask;
        AreaShaderData block;
        MaskPolygonBuffers masks;
    };
    struct SliceCaches
    {
        SideCache input;
        SideCache output;
        OwnBuffers own;
        // The vertex bytes the bounds below were taken from (a shared copy:
        // the slice detaches its array when it rebuilds it).
        QByteArray boundsVertices;
        QRectF bounds;
        QRectF inputBounds;
    };
    // A group with image masks: what its members hand the compositor.
    struct GroupCaches
    {
        SideCache input;
        SideCache output;
        RenderGroup group;
    };

    RenderSlice sliceOf(Area *area) const;
    // The slice's parent group when it has image masks, else null.
    RenderGroup *groupOf(Area *area) const;
    void fillMissingBuffers(Area *area, RenderSlice &slice, OwnBuffers &own) const;
    void deleteOwnBuffers(OwnBuffers &own) const;

    QPointer<Project> m_project;

    // Render thread, under the render lock; framebuffers go with the scene
    // or when their slice has left the project (on the render thread then).
    mutable std::unordered_map<int, SliceCaches> m_caches;
    // Render thread, likewise; by group id. Entries keep their addresses
    // while others come and go, so the RenderGroup pointers stay valid.
    mutable std::unordered_map<int, GroupCaches> m_groupCaches;
    // Render thread: the mesh index buffers made here, one per quality level.
    mutable std::array<unsigned, 3> m_indexBuffers{{0, 0, 0}};

    mutable QMutex m_canvasMutex; // guards the canvas fields
    bool m_canvasShown = false;
    QPointF m_mouse;
    QVector<QPair<int, int>> m_hover;
};
