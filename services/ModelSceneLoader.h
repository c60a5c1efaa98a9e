#pragma once

#include "platform/SceneMatrix.h"
#include "services/SceneFace.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

class FbxScene;

// Reads a 3D scene file (FBX, Collada and the other formats of the FBX
// layer) for the 3D import: brings it to Y up, right-handed centimetres in
// triangles with one material per mesh, lists its cameras and texture files,
// and turns every polygon into a SceneFace as an output and an input camera
// see it. The camera matrices are computed here with the formulas OpenGL 2.1
// and GLU use (glTranslated, gluPerspective, glOrtho, gluLookAt), so no
// OpenGL context is needed.
//
// Calling order: loadFile once, cameraCount and cameraName, then as often as
// needed setCameras, setViewport, buildFaces, faceCount and face, and
// textureFileName for faces with a texture index. Every index and buffer is
// checked: a bad one gives -1 and writes nothing past the buffer. Load errors
// and missing texture files are reported on the standard output.
//
// GUI thread only; a plain class owned by the import that made it.
class ModelSceneLoader
{
public:
    // The field's 1023 bytes plus terminator: longer paths are refused.
    static constexpr int MaxPathBytes = 1023;

    ModelSceneLoader();
    ~ModelSceneLoader();
    ModelSceneLoader(const ModelSceneLoader &) = delete;
    ModelSceneLoader &operator=(const ModelSceneLoader &) = delete;

    // 0, or -1 after printing "Error returned: %s\n\n".
    int loadFile(const char *path);
    // Why the last loadFile gave -1, as the operator may read it; empty
    // after a load that worked.
    QString errorText() const { return m_errorText; }
    int cameraCount() const;
    // Copies the name of camera node index with its terminator; -1 when the
    // index is out of range or the name does not fit in size bytes.
    int cameraName(int index, char *buffer, int size) const;
    // A negative index selects no camera. The input camera is set first, so
    // a bad output index leaves the new input camera in place.
    int setCameras(int inputIndex, int outputIndex);
    int setViewport(float x, float y, float width, float height);
    int buildFaces();
    int faceCount() const;
    int face(int index, SceneFace &out) const;
    int textureFileName(int index, char *buffer, int size) const;

    // Whether the FBX reader read the file.
    bool sourceIsFbx() const { return m_sourceIsFbx; }
    int textureCount() const { return m_texturePaths.size(); }
    // The camera nodes' cameras chosen now (-1: none), by camera node index.
    int inputCameraIndex() const;
    int outputCameraIndex() const;
    // The matrices of the last buildFaces (column-major, as OpenGL returns them).
    const SceneMatrix &outputProjection() const { return m_outputProjection; }
    const SceneMatrix &outputView() const { return m_outputView; }
    const SceneMatrix &inputProjection() const { return m_inputProjection; }
    const SceneMatrix &inputView() const { return m_inputView; }

    // Off only to see the file's own polygons (quads and larger); the import
    // keeps the default. Takes effect at loadFile.
    void setTriangulate(bool on) { m_triangulate = on; }

private:
    void collectCameras(int node);
    int pickDefaultCamera() const;
    bool isProducerCamera(int camera) const;
    void loadTextures();
    void walkNode(int node);
    void meshTriangles(int node, const SceneMatrix &meshTransform);
    void setupCamera(int camera, SceneMatrix &projection, SceneMatrix &view, int width, int height);

    QByteArray m_filePath;
    std::unique_ptr<FbxScene> m_scene;
    bool m_loaded = false;
    QString m_errorText;
    int m_inputCamera = -1;  // the layer's camera index, or -1
    int m_outputCamera = -1;
    SceneMatrix m_outputProjection;
    SceneMatrix m_outputView;
    SceneMatrix m_inputProjection;
    SceneMatrix m_inputView;
    bool m_sourceIsFbx = false;
    bool m_triangulate = true;
    float m_viewportX = 0;
    float m_viewportY = 0;
    float m_viewportWidth = 1;
    float m_viewportHeight = 1;
    QVector<SceneFace> m_faces;
    QVector<QByteArray> m_texturePaths;
    QVector<int> m_cameraNodes;
};
