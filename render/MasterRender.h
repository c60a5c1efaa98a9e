#pragma once

#include "render/BaseRender.h"
#include "render/RenderScene.h"

#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QSizeF>

#include <memory>
#include <vector>

class QOpenGLContext;
class QSurface;

// Composites every slice of a scene into one output target once per frame:
// per slice the input-space and output-space masks in single-channel
// framebuffers, the optional blend adjusting pattern, then the slice through
// the area program; then the editor overlay on top. Runs on the thread that
// owns its context (the output loop with the render lock held, or the GUI
// thread for the canvas); it has no lock of its own.
class MasterRender : public BaseRender
{
    Q_OBJECT
public:
    // How initializeGL's surface makes the context current later.
    enum ContextKind {
        ContextWithSurface = 0, // a QOpenGLContext with a QWindow or QOffscreenSurface
        OpenGLWindow = 1,       // a QOpenGLWindow
        OpenGLWidget = 2,       // a QOpenGLWidget
    };

    explicit MasterRender(RenderScene *scene, QObject *parent = nullptr);
    ~MasterRender() override;

    // Nothing without a context. Else, with it current: the shared set-up,
    // the scene's target size, the framebuffers and the white texture.
    void initializeGL(QOpenGLContext *context, ContextKind kind, QObject *surface);
    bool isGLInitialised() const { return m_glInitialised; }

    // Re-decides mask supersampling ("MSAA") and rebuilds the framebuffers;
    // nothing before GL initialisation or when the size is unchanged.
    void resize(const QSize &size);
    // One frame into the target framebuffer (0: the default one) of that size.
    void render(const QSize &targetSize, GLuint targetFramebuffer);

    // Renders the slice's adjusting pattern into the pattern framebuffer and
    // returns its key; 0 when nothing was rendered.
    quint32 blendPatternKey(const RenderSlice &slice, const QSizeF &relativeSize);
    // The pattern framebuffer as width x height x 4 bytes, RGBA, bottom row first.
    QByteArray readBackPattern();
    // The texture of the scene's adjustment pattern (1..4) at that size; 0 for none.
    GLuint patternTexture(const QSize &size);

    // For a caller that draws the scene's slices itself in this renderer's
    // context (the editor canvas), so that its slices are cut as the frame
    // cuts them: beginSliceMasks reads the scene's slices, sliceMask composes
    // one side's mask of one of them (by id) exactly as a frame does and
    // returns its texture (unit square, y up; 0 when the slice has no mask
    // of that side), valid until the next call; endSliceMasks lets the
    // slices go. Between the calls the scene must not change. The caller's
    // GL state (framebuffer, viewport, matrices, blending) is left as it was.
    // `targetIndex` (0 .. SliceMaskTargets - 1) picks one of several shared
    // targets of the side, so that a caller may compose the masks of a few
    // slices before it draws them: a mask stays valid until the next call
    // with the same side and index.
    // `viewMargin` (mask pixels) widens every part: a caller that draws
    // smaller than the masks reads them up to half its own pixel outside a
    // slice's edge.
    // `shift` (mask pixels) moves the slice's part in the target from where
    // it lies alone, so that a caller may pack the parts of many slices into
    // one target and read them all from one texture (a software rasteriser
    // ends its batch of queued drawing whenever the draws it holds read many
    // different textures). The mask lies moved only when `moved` comes back
    // true; else (a mask kept in a cache of its own, a part not known) it
    // lies where it lies alone.
    static constexpr int SliceMaskTargets = 4;
    void beginSliceMasks(int viewMargin = 0);
    GLuint sliceMask(int sliceId, bool inputSide, int targetIndex = 0, const QPoint &shift = QPoint(),
                     bool *moved = nullptr);
    // True when the slice's mask of that side is kept whole in a cache of
    // its own that is up to date (sliceMask would draw nothing).
    bool sliceMaskCached(int sliceId, bool inputSide) const;
    // True when the slice's mask of that side is kept whole in a cache of
    // its own, up to date or not (sliceMask composes it there when not).
    bool sliceMaskKept(int sliceId, bool inputSide) const;
    // The kept masks of these slices (sliceMaskKept; those out of date
    // composed into their caches first) copied texel for texel into
    // the gathered target `index` of that side, each part moved by its
    // `shift` (mask pixels) from where it lies alone, as sliceMask moves a
    // composed part: a caller drawing many slices packs their parts side by
    // side and reads one texture for all of them (a software rasteriser ends
    // its batch of queued drawing whenever the textures one batch reads
    // change often or pass a size limit, and at every read of a texture
    // drawn since). The parts, moved, must not meet; a part not known
    // (null) is the whole target and cannot be moved. The target is kept
    // between calls, and a part is drawn again only when its slice, its
    // place or its kept mask changed. 0 on failure.
    // `index`: 0 .. GatheredTargets - 1.
    static constexpr int GatheredTargets = 8;
    struct GatherPlace
    {
        int sliceId = 0;
        QPoint shift;
    };
    GLuint gatherCachedMasks(const QVector<GatherPlace> &places, bool inputSide, int index);
    // How many kept masks gatherCachedMasks has copied into its targets so
    // far: with nothing changed, a pass copies none.
    quint64 gatheredCopies() const { return m_gatheredCopies; }
    // True when sliceMask would compose a mask of that side for the slice.
    bool sliceHasMask(int sliceId, bool inputSide) const;
    // The part of a shared target that sliceMask may draw in for the slice
    // (mask pixels): masks whose parts do not meet may share a target. Null:
    // the whole target.
    QRect sliceMaskPart(int sliceId, bool inputSide) const;
    // Where the slice lies on the output (unit square, y up), the only part
    // of its output mask its draw reads; null when not known.
    QRectF sliceOutputBounds(int sliceId) const;
    void endSliceMasks();

    float supersamplingFactor() const { return m_factor; }
    // The "MSAA" setting applied to a size: 0 supersamples while the larger side
    // is under 1909 pixels, 1 always, any other value never.
    static bool maskSupersampling(const QSize &size, int msaaSetting);
    // Mask framebuffers of this size (scaled by the supersampling factor).
    QSize maskSize() const;
    GLuint inMaskTexture() const;
    GLuint outMaskTexture() const;
    GLuint whiteTexture() const { return m_whiteTexture; }

public slots:
    void onTargetSizeChanged();

private:
    bool makeContextCurrent();
    void initFrameBuffers();
    void deleteFrameBuffers();
    void setUnitProjection(const QSize &size, bool flipped = false);
    void renderSlices(const RenderSceneState &state, const QSize &targetSize, GLuint targetFramebuffer);
    // True when the cache holds a mask composed for a target like this one
    // and can be read here as it is.
    static bool cacheReady(const MaskCache &cache, const GLFramebuffer &target);
    // True when the slice, or its group, has masks of that side to compose.
    static bool hasMaskWork(const RenderSlice &slice, bool inputSide);
    // The slice's mask of that side; `target` is the shared target a mask
    // without a cache of its own is composed in (null: the side's own), its
    // part moved by `shift` (target pixels) from where it lies alone.
    GLuint composeMask(const RenderSlice &slice, bool inputSide, GLFramebuffer *target = nullptr,
                       const QPoint &shift = QPoint());
    // One side's mask being composed: the shared target and, when known, the
    // part of it the slice reads.
    struct MaskPass
    {
        bool inputSide = false;
        GLFramebuffer *target = nullptr;
        QRect scissor; // in the target
        QPoint shift;  // of the part in the target from where it lies alone
    };
    // Where a part of the mask (the group's, the slice's own) was composed:
    // not at all, in the shared target, or in a cache of its own.
    enum class MaskPlace { Nowhere, InTarget, InOwn };
    struct MaskPart
    {
        MaskPlace at = MaskPlace::Nowhere;
        GLFramebuffer *framebuffer = nullptr;
    };
    // The group's image masks of the pass's side, kept in the group's cache
    // when it has one.
    MaskPart composeGroupMasks(const RenderSlice &slice, const MaskPass &pass);
    // The slice's blends, vector masks and image masks; the shared target is
    // cleared first unless the group's part is already there.
    MaskPart composeOwnMasks(const RenderSlice &slice, const MaskPass &pass, MaskPlace groupAt, bool hasBlends,
                             bool hasVectorMasks);
    // The two parts multiplied together; the texture that holds the result.
    GLuint combineMasks(const MaskPass &pass, const MaskPart &group, const MaskPart &own);
    // Binds the shared target, limited to the slice's part when known, the
    // viewport moved by the pass's shift.
    bool bindMaskTarget(const MaskPass &pass);
    // A cache framebuffer made ready to compose in, scissoring off.
    void prepareMaskCache(MaskCache &cache, const MaskPass &pass);
    void drawImageMasks(const QVector<const MaskShaderData *> &masks);
    // The part of the shared output mask target the slice reads (its output
    // bounds in mask pixels with a margin for filtered reads); null when the
    // bounds are not known.
    QRect outputMaskRect(const RenderSlice &slice) const;
    // The part of the shared mask target of that side the slice reads: its
    // output bounds, or its input bounds in the mask's orientation, in mask
    // pixels with a margin; null when not known.
    QRect maskRect(const RenderSlice &slice, bool inputSide) const;
    // True when the slice's mask of that side is composed anew in a shared
    // target: no group masks and no cache of its own.
    static bool masksInSharedTarget(const RenderSlice &slice, bool inputSide);
    // The shared mask target `index` of that side in a frame (0:
    // _inMaskFrameBuffer or _outMaskFrameBuffer), made on first use; null when
    // it cannot be made.
    GLFramebuffer *maskTarget(bool inputSide, int index);

    // An edge-blend ramp composed alone (cleared to one, the ramps multiplied
    // in), kept by everything its pixels depend on, so that a slice whose
    // input mask is only its blends, and which has no mask cache of its own,
    // reads the kept ramp instead of composing it every frame.
    struct BlendRamp
    {
        QByteArray key;
        std::unique_ptr<GLFramebuffer> framebuffer;
        quint64 lastUse = 0;
        quint64 readByRun = 0; // the run of waiting slices that reads it
    };
    // The pixels of a target of that size whose centres lie inside the
    // bounds (unit square, y up): a slice drawn into the target reaches no
    // other. Not known for bounds not known. In a multisampled target: the
    // pixels whose squares the bounds touch.
    struct PixelSpan
    {
        bool known = false;
        int x0 = 0;
        int x1 = -1;
        int y0 = 0;
        int y1 = -1;
    };
    static PixelSpan pixelSpan(const QRectF &bounds, const QSize &target, bool multisampled = false);
    // The order to draw a run of slices in (indices into `draws`): grouped
    // by the masks they read, each moved ahead only past slices it shares no
    // pixel with, so that the target ends up the same as drawn in order
    // (blending one slice over another depends on their order only where
    // they meet). A software rasteriser copies its whole drawing state at
    // each change of the textures its draws read, and soon ends its batch.
    static QVector<int> drawOrder(const QVector<AreaShaderData> &draws, const QVector<PixelSpan> &spans);
    // True when the slice's input mask is its edge blends alone and would be
    // composed anew every frame (no cache of its own, no other input masks).
    static bool blendsAlone(const RenderSlice &slice);
    // The kept ramp of the slice, composed now when missing; null when every
    // kept ramp is read by slices still waiting to be drawn and no more may
    // be kept. Leaves the mask viewport and the unit projection as they were.
    BlendRamp *blendRamp(const RenderSlice &slice);
    GLuint renderAdjustingPattern(const RenderSceneState &state, const RenderSlice &slice,
                                  const QSizeF &relativeSize, quint32 *key);
    GLuint renderOverlay(const RenderSceneState &state);
    void drawPointMarker(float x, float y, float rx, float ry, bool fired);
    void prepareCache(MaskCache &cache, const GLFramebuffer &like);
    void ensureMarkerTextures();

    QPointer<RenderScene> m_scene;
    bool m_glInitialised = false;
    QPointer<QOpenGLContext> m_context;
    ContextKind m_kind = ContextWithSurface;
    QPointer<QObject> m_surface;
    float m_factor = 2.0f;
    std::unique_ptr<GLFramebuffer> m_patternFrameBuffer;
    std::unique_ptr<GLFramebuffer> m_overlayFrameBuffer;
    std::unique_ptr<GLFramebuffer> m_inMaskFrameBuffer;
    std::unique_ptr<GLFramebuffer> m_outMaskFrameBuffer;
    // Further mask targets, so that several slices' uncached masks can be
    // composed before the slices are drawn.
    std::vector<std::unique_ptr<GLFramebuffer>> m_extraInMasks;
    std::vector<std::unique_ptr<GLFramebuffer>> m_extraOutMasks;
    std::vector<BlendRamp> m_blendRamps;
    quint64 m_rampUses = 0;
    quint64 m_waitingRun = 1; // counts the runs of waiting slices drawn
    // The scene's slices between beginSliceMasks and endSliceMasks, and
    // where each id is among them.
    QVector<RenderSlice> m_passSlices;
    QHash<int, int> m_passIndex;
    // Extra margin of the parts a slice's masks are composed in, between
    // beginSliceMasks and endSliceMasks (mask pixels); 0 for a frame.
    int m_partMargin = 0;
    // The gathered targets and what each holds: per side and index, the
    // slices' cache textures, compositions, parts and places.
    struct GatheredMask
    {
        GLuint texture = 0;
        quint64 generation = 0;
        QRect part; // where the mask lies alone
        QPoint shift;
        bool operator==(const GatheredMask &o) const
        {
            return texture == o.texture && generation == o.generation && part == o.part && shift == o.shift;
        }
    };
    std::unique_ptr<GLFramebuffer> m_gathered[2][GatheredTargets];
    QVector<GatheredMask> m_gatheredContent[2][GatheredTargets];
    quint64 m_gatheredCopies = 0;
    GLuint m_patternTexture = 0;
    int m_patternShown = 0;
    GLuint m_whiteTexture = 0;
};
