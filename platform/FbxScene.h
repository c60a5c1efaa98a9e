#pragma once

#include "platform/SceneMatrix.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

struct aiScene;
namespace Assimp {
class Importer;
}
namespace FbxRecords {
struct SceneExtras;
}

// Stands in for the FBX SDK's importer and scene: Assimp reads the file (FBX
// text and binary, Collada, OBJ and its other formats), triangulates it when
// asked, gives each mesh one material and generates missing normals; this
// layer keeps the node tree, meshes, cameras and texture files it reports.
// For FBX files the camera attributes, the global settings (axes, unit,
// default camera), camera targets and texture file names come from the
// file's own records (FbxRecords), because Assimp reports neither aperture
// modes nor film, offsets or roll, and reports every field of view as
// horizontal.
//
// Collada orthographic cameras, which Assimp 5.2 reads as perspective ones,
// are found in the document itself (ColladaCameras).
//
// Not here: animation (every transform is the static one), poses, producer
// cameras (a name of one finds nothing: only FBX 6 files, which Assimp does
// not read, keep them), lights, skins, writing files.
// Assimp folds an FBX node's geometric offset into the node, so the offset
// reported here is the identity. Axes and units are left as the file has them
// (Collada comes in Y up and in metres, as Assimp leaves it); convert() is how
// the caller changes them.
class FbxScene
{
public:
    // A camera is stood in the FBX way: it looks along its node's +X with
    // +Y up. Cameras of other formats get that frame from their node.
    struct Camera
    {
        int node = -1;
        // "Properties70"-style numeric values by name (one number, or the
        // three of a vector).
        QHash<QByteArray, QVector<double>> numbers;
        double number(const char *name, double fallback = 0) const;
        SceneVector vector(const char *name, const SceneVector &fallback) const;
        void setNumber(const char *name, double value) { numbers[name] = {value}; }
    };

    struct Node
    {
        QByteArray name;
        int parent = -1;
        QVector<int> children;
        SceneMatrix local;
        // Applied after the node's own transform for the node alone, not its
        // children: turns a non-FBX camera's view axes into the FBX ones.
        SceneMatrix cameraFrame;
        QVector<int> meshes;
        int camera = -1;
        int target = -1;       // the node a camera looks at, or -1
        int materialCount = 0; // materials the file gives the node's meshes
    };

    struct Mesh
    {
        QVector<SceneVector> points;
        QVector<QVector<int>> polygons; // indices into points
        QVector<SceneVector> normals;   // per point, or empty
        QVector<std::array<double, 2>> uvs; // first UV set, per point, or empty
        bool anyUvChannel = false;
    };

    struct Texture
    {
        QByteArray fileName;         // as stored ("FileName")
        QByteArray relativeFileName; // "RelativeFilename"
        int userData = -1;           // free for the caller; -1 when unset
    };

    // The file's axis system as FBX states it (axis 0 = X, 1 = Y, 2 = Z).
    struct Axes
    {
        int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
        // Y up, +Z front, +X right: OpenGL's right-handed frame.
        bool isOpenGL() const;
        // Maps this frame's right, up and front onto X, Y and Z; the
        // identity when the axes are not a valid frame.
        SceneMatrix toOpenGL() const;
    };

    struct Options
    {
        bool triangulate = true;
    };

    FbxScene();
    ~FbxScene();
    FbxScene(const FbxScene &) = delete;
    FbxScene &operator=(const FbxScene &) = delete;

    // Reads the file (format found from its bytes and name). False with
    // errorText set when it cannot be read; the scene is then empty.
    bool load(const QByteArray &path, const Options &options, QString *errorText);

    bool readerIsFbx() const { return m_readerIsFbx; }
    Axes axes() const { return m_axes; }
    // Centimetres per scene unit: FBX "UnitScaleFactor", 100 for Collada
    // (which Assimp brings to metres), else 1.
    double unitScaleFactor() const { return m_unitScale; }
    QByteArray defaultCameraName() const { return m_defaultCamera; }
    void setDefaultCameraName(const QByteArray &name) { m_defaultCamera = name; }

    // Puts m before the whole scene (after the root's own transform is
    // applied): axis and unit conversions. The world-space camera points
    // (FBX "Position", "InterestPosition", "UpVector" as a direction) move
    // with it.
    void convert(const SceneMatrix &m);

    int rootNode() const { return m_nodes.isEmpty() ? -1 : 0; }
    int nodeCount() const { return m_nodes.size(); }
    const Node &node(int index) const { return m_nodes.at(index); }
    int findNode(const QByteArray &name) const;
    SceneMatrix globalTransform(int node) const;
    SceneMatrix geometricOffset(int) const { return SceneMatrix(); }

    int meshCount() const { return m_meshes.size(); }
    const Mesh &mesh(int index) const { return m_meshes.at(index); }

    int cameraCount() const { return m_cameras.size(); }
    Camera &camera(int index) { return m_cameras[index]; }
    const Camera &camera(int index) const { return m_cameras.at(index); }

    QVector<Texture> &textures() { return m_textures; }
    const QVector<Texture> &textures() const { return m_textures; }

    // Whether the bytes look like an FBX file (binary magic or a text one).
    static bool looksLikeFbx(const QByteArray &path, const QByteArray &head);

private:
    SceneMatrix chain(int node) const;
    void clear();

    // The steps of load, in their order; importFile fails with reason set.
    const aiScene *importFile(const QByteArray &path, const Options &options, Assimp::Importer &importer,
                              FbxRecords::SceneExtras &extras, QSet<QByteArray> &orthographicNodes,
                              QString *reason);
    void takeMeshes(const aiScene &scene);
    void takeNodes(const aiScene &scene);
    void takeCameras(const aiScene &scene, const FbxRecords::SceneExtras &extras,
                     const QSet<QByteArray> &orthographicNodes);
    void takeSettings(const aiScene &scene, const FbxRecords::SceneExtras &extras);

    bool m_readerIsFbx = false;
    bool m_readerIsCollada = false;
    Axes m_axes;
    double m_unitScale = 1.0;
    QByteArray m_defaultCamera;
    SceneMatrix m_conversion;
    QVector<Node> m_nodes;
    QVector<Mesh> m_meshes;
    QVector<Camera> m_cameras;
    QVector<Texture> m_textures;
};
