#pragma once

#include "model/AreaRenderBlock.h"
#include "model/EdgeBlendCurves.h"
#include "model/MapPrimitive.h"
#include "model/MaskBufferInfo.h"
#include "model/PolygonRecord.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPolygonF>
#include <QSize>

#include <array>

class AreaSource;
class Parameter;
class PerspectiveCorrector;
class SelectorParameter;
class SourceHost;
class VectorMask;

// A slice: the project item that shows one media source on the output. It
// adds to the primitive's geometry a counted reference to its source (the
// factory's default source when it has none of its own), vector masks on
// both maps with their tessellated vertices and GL buffers, the colour and
// edge-blend parameters, and the packed records the renderers and the agent
// scene read (render block, mask buffer info, blend curves).
//
// Threads: the GUI thread constructs, edits, restores and destroys slices.
// The output loop calls updateSourceLayers() once a frame under the
// WorkContext's render lock, and reads the polygons, zones, buffers and the
// frame copies of the packed records under the same lock. The packed records
// themselves are written by parameter callbacks without the render lock, so
// they are guarded by m_blockMutex; other threads read them through the
// *Copy() accessors or the frame copies.
class Area : public MapPrimitive
{
    Q_OBJECT

public:
    // Versions from here on carry the element record and the 44-byte header.
    static constexpr quint32 currentHeaderVersion = 0x20200;
    // Versions below this one carry the image masks in the slice record.
    static constexpr quint32 imageMasksInPrimitiveVersion = 0x20100;
    // Versions below this one use the 168-byte header with the corners.
    static constexpr quint32 oldestLayoutVersion = 0x20003;
    // Mask counts from a file above this are refused (no slice holds so many).
    static constexpr int maxMasksPerSide = 4096;

    // A new slice of 3 or 4 corners, named "Slice %1".
    Area(WorkContext *context, int cornerCount);
    // A slice read from a project or snapshot stream of format `version`.
    // A refused or broken record leaves the stream failed; the caller
    // discards the slice.
    Area(WorkContext *context, QDataStream &stream, quint32 version);
    // A copy for the split tool: same geometry, masks, source and values,
    // no GL buffers of its own.
    Area(const Area &other);
    ~Area() override;

    // The process-wide counter of slice names: the number the next new slice
    // gets, and its reset to 1 for a new project.
    static int nextSliceNumber();
    static void resetSliceCounter();

    // --- source
    // null: the default source. Takes one reference on a real source and
    // gives back the previous one; announces the change.
    void setSource(AreaSource *source);
    AreaSource *source() const { return m_source; }
    // The source is the factory's shared default source (or there is none).
    bool showsDefaultSource() const;
    bool sourceVFlipped() const;
    // The reference written into the slice record: 0 for the default source.
    quint32 sourceReference() const;

    // --- per-frame and appearance work
    // Render thread (under the render lock) and the end of updateAppearance.
    void updateSourceLayers();
    void updateOpacity();
    // Switches the perspective corrector on or off (its "ByPass" the other way).
    void setPerspectiveEnabled(bool enabled);

    // --- identity and project values
    int sliceNumber() const { return m_sliceNumber; }
    void setSliceNumber(int number) { m_sliceNumber = number; }
    QSize targetSize() const { return m_targetSize; }
    // The project copies its target size into every slice; the image masks'
    // placement follows it.
    void setTargetSize(const QSize &size);
    // The last updateGeometry() rebuilt the geometry (the agent scene sends it).
    bool geometryChanged() const { return m_geometryChanged; }
    PerspectiveCorrector *perspective() const { return m_perspective; }

    // --- vector masks (owned). Editors add and remove masks through these
    // and then call changed(false); the slice owns every listed mask.
    const QList<VectorMask *> &outputMasks() const { return m_outputMasks; }
    const QList<VectorMask *> &inputMasks() const { return m_inputMasks; }
    const QList<VectorMask *> &masks(int side) const { return side == 1 ? m_inputMasks : m_outputMasks; }
    // Appends at the end of the mask's own side (or at index when valid) and
    // makes this slice its owner.
    void addMask(VectorMask *mask, int index = -1);
    // Takes the mask out of its list without deleting it; false when absent.
    bool takeMask(VectorMask *mask);
    const QList<PolygonRecord> &outputMaskPolygons() const { return m_outputMaskPolygons; }
    const QList<PolygonRecord> &inputMaskPolygons() const { return m_inputMaskPolygons; }
    const QByteArray &outputMaskVertices() const { return m_outputMaskVertices; }
    const QByteArray &inputMaskVertices() const { return m_inputMaskVertices; }
    unsigned int outputMaskBuffer() const { return m_outputMaskBuffer; }
    unsigned int inputMaskBuffer() const { return m_inputMaskBuffer; }

    // --- edge-blend zones, edges top, right, bottom, left (filled by the
    // blend processor in the geometry update)
    const std::array<QPolygonF, 4> &inputBlendZones() const { return m_inputBlendZones; }
    const std::array<QPolygonF, 4> &outputBlendZones() const { return m_outputBlendZones; }

    // --- packed records. The copies are taken under the block mutex (any
    // thread). The frame records are the copies that updateSourceLayers
    // took last: stable for the renderers while they hold the render lock.
    AreaRenderBlock renderBlockCopy() const;
    MaskBufferInfo maskBufferInfoCopy() const;
    EdgeBlendCurves blendCurvesCopy() const;
    const AreaRenderBlock *frameRenderBlock() const { return &m_frameBlock; }
    const MaskBufferInfo *frameMaskBufferInfo() const { return &m_frameMaskInfo; }
    const EdgeBlendCurves *frameBlendCurves() const { return &m_frameBlendCurves; }
    // The blend tool's "Adjusting pattern" switch in the blend curves.
    void setBlendPatternFlag(bool on);
    // One blend shape value (gamma, corr or curvature) of the blend curves,
    // for a copy whose Parameter was set with its signals blocked.
    void setBlendCurveValue(float EdgeBlendCurves::*field, float value) { setCurveValue(field, value); }

    // --- the fifteen parameters (owned)
    SelectorParameter *meshQualityParameter() const { return m_meshQuality; }
    Parameter *rectangleInputParameter() const { return m_rectangleInputParameter; }
    Parameter *opacityParameter() const { return m_opacity; }
    Parameter *gammaParameter() const { return m_gamma; }
    Parameter *redGammaParameter() const { return m_redGamma; }
    Parameter *greenGammaParameter() const { return m_greenGamma; }
    Parameter *blueGammaParameter() const { return m_blueGamma; }
    Parameter *saturationParameter() const { return m_saturation; }
    Parameter *contrastParameter() const { return m_contrast; }
    Parameter *brightParameter() const { return m_bright; }
    Parameter *whiteLevelParameter() const { return m_whiteLevel; }
    Parameter *blackLevelParameter() const { return m_blackLevel; }
    Parameter *blendGammaParameter() const { return m_blendGamma; }
    Parameter *blendCenterOffsetParameter() const { return m_blendCenterOffset; }
    Parameter *blendCurvatureParameter() const { return m_blendCurvature; }
    // "Opacity" through "Black level", in the colour tool's order.
    QList<Parameter *> colourParameters() const;
    // The blend "Gamma", "Center offset", "Curvature\Power".
    QList<Parameter *> blendParameters() const;

    // --- overrides
    bool sharesCurrentSource() const override;
    QList<Parameter *> *parameters() override;
    void store(QDataStream &stream) override;
    // primitiveRead: the element and primitive parts were read already.
    // A broken or refused record fails the stream; the slice keeps what was
    // read up to there.
    bool restore(QDataStream &stream, quint32 version, bool primitiveRead) override;
    void setQuality(bool silent) override;
    bool updateGeometry() override;
    bool updateAppearance() override;
    MeshBufferInfo *meshBufferInfo() override;

public slots:
    void removeSource();
    void invalidateAppearanceSlot();
    void hideInRenderChangeSlot();
    // The source loaded, started, stopped or failed: a source that finished
    // loading after this slice's appearance update, and so was never set up
    // for drawing, is set up at the next one.
    void sourceStateChanged();

private:
    void setUpSlice(bool takeName, bool addPerspective);
    void createParameters();
    void resetRenderBlock();
    AreaSource *defaultSource() const;
    SourceHost *sourceHost() const;
    // The registered source a record refers to by its hash; null for 0, an
    // unknown reference or no host (the slice then shows the default source).
    AreaSource *sourceByReference(quint32 reference) const;
    void connectSource();
    void disconnectSource();
    void onMeshQualityChanged(const QVariant &value);
    void onRectangleInputChanged(const QVariant &value);
    // Stores a float of the render block under the block mutex, then marks
    // the appearance changed.
    void setBlockValue(float AreaRenderBlock::*field, float value);
    void setCurveValue(float EdgeBlendCurves::*field, float value);
    void refreshFrameRecords();
    void findPerspective();
    void deleteMasks();
    void rebuildMaskPolygons();
    void rebuildMaskBuffers();
    void uploadMaskBuffer(const QByteArray &bytes, unsigned int &buffer);
    bool readOldestRecord(QDataStream &stream, quint32 version);
    bool readMasks(QDataStream &stream, quint32 version, int count, int side, QList<VectorMask *> &out);

    int m_sliceNumber = -1;
    QList<VectorMask *> m_outputMasks;
    QList<VectorMask *> m_inputMasks;
    QSize m_targetSize{0, 0};
    bool m_geometryChanged = false;
    AreaSource *m_source = nullptr; // never null while a source host exists
    PerspectiveCorrector *m_perspective = nullptr; // owned by the chain
    QList<PolygonRecord> m_outputMaskPolygons;
    QList<PolygonRecord> m_inputMaskPolygons;
    std::array<QPolygonF, 4> m_inputBlendZones;
    std::array<QPolygonF, 4> m_outputBlendZones;
    QByteArray m_outputMaskVertices;
    QByteArray m_inputMaskVertices;
    unsigned int m_outputMaskBuffer = 0;
    unsigned int m_inputMaskBuffer = 0;

    // Guarded by m_blockMutex: written by the GUI thread (parameter
    // callbacks, appearance updates) and by updateSourceLayers.
    mutable QMutex m_blockMutex;
    AreaRenderBlock m_renderBlock;
    MaskBufferInfo m_maskBufferInfo;
    EdgeBlendCurves m_blendCurves;
    // Copies for the renderers; written by updateSourceLayers, read under
    // the render lock.
    AreaRenderBlock m_frameBlock;
    MaskBufferInfo m_frameMaskInfo;
    EdgeBlendCurves m_frameBlendCurves;

    SelectorParameter *m_meshQuality = nullptr;
    Parameter *m_rectangleInputParameter = nullptr;
    Parameter *m_opacity = nullptr;
    Parameter *m_gamma = nullptr;
    Parameter *m_redGamma = nullptr;
    Parameter *m_greenGamma = nullptr;
    Parameter *m_blueGamma = nullptr;
    Parameter *m_saturation = nullptr;
    Parameter *m_contrast = nullptr;
    Parameter *m_bright = nullptr;
    Parameter *m_whiteLevel = nullptr;
    Parameter *m_blackLevel = nullptr;
    Parameter *m_blendGamma = nullptr;
    Parameter *m_blendCenterOffset = nullptr;
    Parameter *m_blendCurvature = nullptr;
    QList<Parameter *> m_parameterList;
};
