#pragma once

#include "model/MaskShaderData.h"
#include "render/agent/SceneRecords.h"

#include <QByteArray>
#include <QHash>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QVector>

#include <array>
#include <functional>

// What the scene message needs of one slice, gathered by the agent destination
// from the slice and its MasterRender; kept free of model classes so that the
// plug-in side can share this code.
struct SceneSlice
{
    struct ImageMask
    {
        MaskShaderData data;
        QByteArray image; // one byte a pixel, width x height
    };

    int gridPoints = 0;
    bool geometryChanged = false;
    bool isCurrent = false;
    QVector<QPointF> inputPolygon; // 3 or 4 corners, absolute
    AreaRenderBlock shaderData;
    MaskBufferInfo maskPolygons;
    EdgeBlendCurves edgeBlend;
    QByteArray vertexData;
    QByteArray outputMaskQuads; // sent when maskPolygons.outputBytes >= 0
    QByteArray inputMaskQuads;  // sent when maskPolygons.inputBytes >= 0
    std::array<QVector<QPointF>, 4> blendPolygons;
    QVector<ImageMask> imageMasks;
    quint64 patternKey = 0; // 0: no adjusting pattern
};

// Writes one scene message: header, slice records each followed by its image
// mask headers, then the shared blobs. Slices with equal pattern keys share one
// read-back pattern blob.
class SceneMessageWriter
{
public:
    SceneMessageWriter();

    void setTargetSize(QSize size);
    void setRendererSize(QSize size);
    void setFlags(int flags) { m_header.flags = flags; }
    void setCursor(QPointF mapPos);
    void setChanges(bool blendChanged, bool orderChanged);
    void setVertexPoints(const QVector<QPointF> &corners);

    // readBackPattern is called at most once per distinct non-zero key.
    void addSlice(const SceneSlice &slice, const std::function<QByteArray(quint64)> &readBackPattern);

    QByteArray finish();

private:
    int addBlob(const QByteArray &data);

    Scene::Header m_header;
    QByteArray m_records;
    QVector<QByteArray> m_blobs;
    QHash<quint64, int> m_patternBlobs;
};

// The reading side (the plug-in): checks every size and index against the
// message before it is used, and refuses the whole message otherwise, so the
// previous scene stays on screen.
struct ParsedScene
{
    struct Span
    {
        int offset = 0;
        int size = 0;
    };
    struct Area
    {
        Scene::AreaRecord record;
        // The first 108 bytes of each mask header (image-mask fields)...
        QVector<MaskShaderData> masks;
        // ...and each whole header as it stands in the message: a depth-sensor
        // mask (kind 2) is longer, a kind the reader does not know is skipped.
        QVector<Span> maskRecords;
    };

    Scene::Header header;
    QVector<Area> areas;
    QVector<Span> blobs; // into the message
};

bool parseSceneMessage(const QByteArray &message, ParsedScene *scene, QString *error);

// Checks every blob reference of a parsed scene against the blobs: each index
// names a blob, the mesh level is one the renderer has an index buffer for,
// and each blob holds at least the bytes a renderer uploads from it (vertex
// bytes, output and input mask quad bytes, image mask width x height, and the
// renderer's width x height x 4 of a pattern). parseSceneMessage runs it; a
// reader that takes the records in another way runs it before any upload.
bool checkSceneBlobs(const ParsedScene &scene, QString *error);
