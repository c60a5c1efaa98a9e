#pragma once

#include "model/Computer.h"
#include "model/Element.h"
#include "model/MeshBufferInfo.h"
#include "model/PolygonRecord.h"
#include "model/PrimitiveMesh.h"

#include <QByteArray>
#include <QList>
#include <QPolygonF>
#include <QSize>

#include <array>
#include <memory>
#include <vector>

class MaskBase;
class Parameter;
class QOpenGLFramebufferObject;
class QOpenGLFunctions_2_1;

// The geometry of every slice and group: a shape of three or four corners
// that takes a region of its source (the input polygon) and lays it onto the
// output surface (the output polygon), with a mesh of up to 65 x 65 points
// between them that the processor chain may bend.
//
// Both polygons are in unit coordinates (x 0 left .. 1 right, y 0 bottom .. 1
// top); corners run 0 left top, 1 right top, 2 right bottom, 3 left bottom.
// A member of a group has its polygons in the group's unit square.
//
// Polygons, mesh and buffers are changed in the GUI thread while the
// WorkContext's render lock is held; the output loop reads them under it.
class MapPrimitive : public Element
{
    Q_OBJECT

public:
    static constexpr int maxQuality = 2;
    // Format version with which copied image masks are written and read back.
    static constexpr quint32 currentFormatVersion = 131840;

    MapPrimitive(WorkContext *context, int cornerCount);
    // Reads an item of format version `version`. A refused or broken record
    // leaves the stream in a failed state; the caller discards the item.
    MapPrimitive(WorkContext *context, QDataStream &stream, quint32 version);
    MapPrimitive(const MapPrimitive &other);
    ~MapPrimitive() override;

    // Element overrides.
    bool isRenderable() const override;
    void store(QDataStream &stream) override;
    // elementRecordRead: the element record was read already (stream
    // constructor); otherwise it is read here without taking identity. A
    // record with a corner count other than 3 or 4, a quality outside 0..2 or
    // polygons that do not match the corner count is refused with a log line;
    // a refused or broken record changes nothing and fails the stream.
    bool restore(QDataStream &stream, quint32 version, bool elementRecordRead) override;
    bool sharesCurrentSource() const override;
    bool isMeshValid() const override;
    void setIconValid(bool valid) override;

    // Operations added for primitives.
    virtual void setQuality(bool silent);
    virtual bool isInputMaskable() const;
    virtual bool isOutputMaskable() const;
    virtual bool updateGeometry();
    virtual bool updateAppearance();
    virtual void changed(bool appearanceOnly);
    virtual MeshBufferInfo *meshBufferInfo();

    // Level 0..2 (n = 4, 16, 64). Out-of-range levels are refused with a log
    // line. Call setQuality() afterwards to apply and announce it.
    bool setQualityLevel(int level);
    int quality() const { return m_quality; }
    // Sets the level, pulled into 0..2, and applies it with its notice.
    void applyQuality(int level);
    static int subdivisions(int level);
    int subdivisions() const { return subdivisions(m_quality); }

    int cornerCount() const { return m_cornerCount; }
    // 3 or 4; other counts are refused with a log line.
    bool setCornerCount(int count);
    bool rectangleInput() const { return m_rectangleInput; }
    void setRectangleInput(bool on) { m_rectangleInput = on; }
    bool clockwise() const { return m_clockwise; }
    void setClockwise(bool on) { m_clockwise = on; }
    bool meshInvalid() const { return m_meshInvalid; }
    // Set by the chain when a processor leaves unusable points in the grid.
    void markMeshInvalid() { m_meshInvalid = true; }

    const QPolygonF &inputPolygon() const { return m_inputPolygon; }
    const QPolygonF &outputPolygon() const { return m_outputPolygon; }
    // Replace a polygon as stored (record readers); corner editors stay as they are.
    void setInputPolygon(const QPolygonF &polygon) { m_inputPolygon = polygon; }
    void setOutputPolygon(const QPolygonF &polygon) { m_outputPolygon = polygon; }

    // Corner editors. They are made from the polygons on first use (a project
    // of many slices is read, reordered and drawn without asking for any of
    // them); rebuildCornerParameters() drops them, to be made again.
    void rebuildCornerParameters();
    const QList<Parameter *> &inputCornerParameters() const
    {
        makeCornerParameters();
        return m_inputCornerParameters;
    }
    const QList<Parameter *> &outputCornerParameters() const
    {
        makeCornerParameters();
        return m_outputCornerParameters;
    }
    // Whether the corner editors exist now (asking for them makes them).
    bool cornerParametersMade() const { return m_cornerParametersMade; }
    void setInputCornerValue(int k, double value);
    void setOutputCornerValue(int k, double value);
    void setInputCorners(const QPolygonF &corners);
    void setOutputCorners(const QPolygonF &corners);
    void setInputCornerPoints(const QPointF &p0, const QPointF &p1, const QPointF &p2,
                              const QPointF &p3 = QPointF());
    void setOutputCornerPoints(const QPointF &p0, const QPointF &p1, const QPointF &p2,
                               const QPointF &p3 = QPointF());
    bool setInputPoints(const QPointF *points, int count);
    bool setOutputPoints(const QPointF *points, int count);
    void setCornerParameterRanges(const QSize &target);
    void clampCornerParameters(bool input);
    void rotateCorners(int direction);

    // Mapping between the unit square and a quad.
    static QPointF toArea(const QPointF &uv, const QPolygonF &quad);
    static QPointF fromArea(const QPointF &p, const QPolygonF &quad, bool clockwise);
    QPointF fromArea(const QPointF &p, const QPolygonF &quad) const;
    QPolygonF absoluteInputPolygon() const;
    QPolygonF absoluteOutputPolygon() const;
    void mapToAbsolute(QPolygonF &points, bool inputMap) const;
    QPointF mapFromUnitSquare(const QPointF &uv, bool inputMap) const;
    QPointF fromAreaOnMap(const QPointF &p, bool inputMap) const;
    void setTextureQuad(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3);
    QPolygonF editorPolygon(bool inputMap) const;

    // Mesh and buffers.
    void updateOrientation(const QPolygonF &output);
    void buildEdges(const QPolygonF &closedOutput);
    void buildGrid();
    void buildVertexData(bool flip);
    void buildVertexBuffer(MeshBufferInfo &info, bool flip);
    void updateGLVertexBuffer(const char *data, int size);
    // The mesh is made on first use: at its largest size it takes some 70 KB,
    // which a project of many slices would otherwise clear for every slice it
    // reads, long before a frame needs any of them.
    PrimitiveMesh &mesh() const
    {
        if (!m_mesh)
            m_mesh = std::make_unique<PrimitiveMesh>();
        return *m_mesh;
    }
    const PolygonRecord &outline() const { return m_outline; }
    const QByteArray &vertexData() const { return m_vertexData; }
    unsigned int vertexBuffer() const { return m_vertexBuffer; }

    // Image masks (owned). The type filter 0 takes every mask, 1 image masks.
    const QList<MaskBase *> &imageMasks() const { return m_imageMasks; }
    // Takes ownership, makes this item the mask's owner and appends it.
    void addImageMask(MaskBase *mask);
    // Takes the mask at a valid index out of the list; the caller deletes it.
    MaskBase *removeImageMask(int index);
    QList<MaskBase *> inputImageMasks(int type = 0) const;
    QList<MaskBase *> outputImageMasks(int type = 0) const;
    bool hasInputImageMasks() const;
    bool hasOutputImageMasks() const;
    int imageMaskCount() const { return m_imageMasks.size(); }
    // Refreshes every mask's shader record; the placement depends on the
    // project's target size, so the project calls it when that changes.
    void refreshImageMasks();
    // Mask counts from a file above this are refused.
    static constexpr int maxImageMasks = 4096;

    Computer &processors() { return m_processors; }
    const Computer &processors() const { return m_processors; }

    // Mask cache state per side (0 output, 1 input); the renderer makes, sizes
    // and draws the framebuffers.
    QOpenGLFramebufferObject *maskFramebuffer(int side) const { return m_maskFramebuffer[side & 1]; }
    void setMaskFramebuffer(int side, QOpenGLFramebufferObject *fbo);
    bool maskFramebufferValid(int side) const { return m_maskFramebufferValid[side & 1]; }
    void setMaskFramebufferValid(int side, bool valid) { m_maskFramebufferValid[side & 1] = valid; }
    bool redrawMasks(int side) const { return m_redrawMasks[side & 1]; }
    void setRedrawMasks(int side, bool redraw) { m_redrawMasks[side & 1] = redraw; }

    // Shared index buffers, one per quality level: one triangle strip over the
    // grid with two repeated indices between rows, 2n^2 + 4n - 2 indices.
    static void initMeshIndexBuffers(QOpenGLFunctions_2_1 *functions);
    static bool glReady();
    // The functions handed to initMeshIndexBuffers; null before (or in tests
    // without GL). Used with the canvas context current.
    static QOpenGLFunctions_2_1 *glFunctions();
    static const std::vector<quint32> &meshIndices(int level);
    static int indexCount(int level);
    static unsigned int indexBuffer(int level);

signals:
    void qualityChanged();

protected:
    // A rebuilt mesh leaves the stored icon stale; whoever shows icons is
    // told when one that was shown goes stale.
    void staleIcon();
    // The image-mask part of the record: a count, then per mask its type and
    // record. The readers replace the list only when every record was read;
    // a broken record fails the stream and leaves the list as it was.
    void storeImageMasks(QDataStream &stream) const;
    bool restoreImageMasks(QDataStream &stream, quint32 version, int count);
    // The reader of older slice records: outputCount output-side, then
    // inputCount input-side image-mask records, without type words.
    bool restoreSidedImageMasks(QDataStream &stream, quint32 version, int outputCount, int inputCount);
    void replaceImageMasks(const QList<MaskBase *> &masks);
    bool readOlderRecord(QDataStream &stream, quint32 version);

    void applyCornerRule(bool inputSide, int k, double value);
    void makeCornerParameters() const;
    void applyCornerParameterRanges();
    void deleteCornerParameters();
    void releaseGL();

    int m_quality = 1;
    bool m_meshInvalid = false;
    int m_cornerCount = 4;
    bool m_rectangleInput = false;
    QPolygonF m_inputPolygon;
    QPolygonF m_outputPolygon;
    PolygonRecord m_outline;
    mutable std::unique_ptr<PrimitiveMesh> m_mesh; // see mesh()
    // See inputCornerParameters(). The range of the last
    // setCornerParameterRanges() reaches editors made after it, until the
    // next rebuild.
    mutable QList<Parameter *> m_inputCornerParameters;
    mutable QList<Parameter *> m_outputCornerParameters;
    mutable bool m_cornerParametersMade = false;
    bool m_cornerRangeSet = false;
    QSize m_cornerRange;
    Computer m_processors;
    bool m_clockwise = true;
    std::array<QOpenGLFramebufferObject *, 2> m_maskFramebuffer{{nullptr, nullptr}};
    std::array<bool, 2> m_maskFramebufferValid{{false, false}};
    std::array<bool, 2> m_redrawMasks{{true, true}};
    QByteArray m_vertexData;
    unsigned int m_vertexBuffer = 0;
    QList<MaskBase *> m_imageMasks;
};
