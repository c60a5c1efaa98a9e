/*
 * Reads a scene through the FBX layer and projects its triangles and quads through two cameras
 * into a flat list of faces. loadFile brings the scene to one axis system and unit, collects the
 * camera nodes and resolves the texture files. After that a caller picks cameras and a viewport
 * and calls buildFaces, which computes a projection and a view for each camera and walks the node
 * tree to fill m_faces; a later change of camera or viewport shows only after another buildFaces.
 * Callers count cameras by their place in m_cameraNodes, while m_inputCamera and m_outputCamera
 * hold the scene's own camera indices.
 */
#include "services/ModelSceneLoader.h"

#include "app/LogCategory.h"
#include "platform/FbxScene.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double RadiansPerDegree = 0.017453292519943295;
constexpr double DegreesPerRadian = 57.29577951308232;
// GLU's own value of pi (gluPerspective).
constexpr double GluPi = 3.14159265358979323846;
// Half the extent of the orthographic box along the viewport's shorter side, before the pixel
// ratio.
constexpr double OrthographicScale = 178.0;
constexpr int GateFitStretch = 5;

const char *const ProducerCameraNames[] = {"Producer Perspective", "Producer Top", "Producer Bottom",
                                           "Producer Front", "Producer Back", "Producer Right",
                                           "Producer Left"};

// The loader's messages go to the standard output, not the log.
void printOut(const QByteArray &text)
{
    // Written as plain bytes, so a percent sign in a path is not taken for a format, and flushed
    // so the message does not wait in a buffer.
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

SceneVector sub(const SceneVector &a, const SceneVector &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
SceneVector add(const SceneVector &a, const SceneVector &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
SceneVector scaled(const SceneVector &a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double length(const SceneVector &a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
SceneVector cross(const SceneVector &a, const SceneVector &b)
{
    // Right-handed: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1). The order of the arguments decides
    // the sign, which lookAt and setupCamera rely on.
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector stays zero.
SceneVector normalised(const SceneVector &a)
{
    const double l = length(a);
    return l == 0 ? a : scaled(a, 1.0 / l);
}

// gluPerspective: leaves the matrix as it is for a degenerate frustum.
SceneMatrix perspective(double fovY, double aspect, double zNear, double zFar)
{
    const double radians = fovY / 2 * GluPi / 180;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    if (deltaZ == 0 || sine == 0 || aspect == 0)
        return SceneMatrix();
    // The cotangent of half the angle: at 90 degrees it is 1, so a point as high as it is far away
    // lands on the top edge.
    const double cotangent = std::cos(radians) / sine;
    SceneMatrix m;
    m.at(0, 0) = cotangent / aspect;
    m.at(1, 1) = cotangent;
    // Depth runs from -1 at the near plane to 1 at the far plane. With planes at 10 and 1000, a
    // point at z = -10 gets 10.202 - 20.202 = -10, and dividing by its distance of 10 gives -1. A
    // smaller depth is therefore a nearer one.
    m.at(2, 2) = -(zFar + zNear) / deltaZ;
    m.at(3, 2) = -1;
    m.at(2, 3) = -2 * zNear * zFar / deltaZ;
    m.at(3, 3) = 0;
    return m;
}

// glOrtho: a degenerate box is an error there and changes nothing.
SceneMatrix orthographic(double left, double right, double bottom, double top, double zNear, double zFar)
{
    if (left == right || bottom == top || zNear == zFar)
        return SceneMatrix();
    SceneMatrix m;
    // Scales and shifts the box to -1..1: with left -200 and right 200, x = 200 becomes 200 * 2 /
    // 400 = 1.
    m.at(0, 0) = 2 / (right - left);
    m.at(1, 1) = 2 / (top - bottom);
    m.at(2, 2) = -2 / (zFar - zNear);
    m.at(0, 3) = -(right + left) / (right - left);
    m.at(1, 3) = -(top + bottom) / (top - bottom);
    m.at(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return m;
}

// gluLookAt on an identity model-view matrix.
SceneMatrix lookAt(const SceneVector &eye, const SceneVector &centre, const SceneVector &upIn)
{
    const SceneVector forward = normalised(sub(centre, eye));
    const SceneVector side = normalised(cross(forward, upIn));
    // Needs no normalising, as side and forward are perpendicular unit vectors. If the eye and the
    // centre coincide, or upIn runs along the view, side is zero and so is this.
    const SceneVector up = cross(side, forward);
    SceneMatrix m;
    for (int c = 0; c < 3; ++c) {
        m.at(0, c) = side[c];
        m.at(1, c) = up[c];
        // The camera looks along its own -z, hence the minus sign.
        m.at(2, c) = -forward[c];
    }
    // The translation acts first and moves the eye to the origin; the rotation then turns the
    // world around it.
    return m * SceneMatrix::translation(-eye[0], -eye[1], -eye[2]);
}

int viewportInteger(float value)
{
    // Written as a negated comparison so that NaN also ends as 0, along with zero and negative
    // sizes.
    if (!(value > 0))
        return 0;
    // Converting a float beyond the int range is undefined, so it is caught before the cast. Other
    // values lose their fraction: 639.9 becomes 639.
    if (value >= float(INT_MAX))
        return INT_MAX;
    return int(value);
}

bool fileExists(const QByteArray &path)
{
    if (path.isEmpty())
        return false;
    const QString name = QFile::decodeName(path);
    if (!QFileInfo(name).isFile())
        return false;
    // A file that exists but cannot be opened counts as missing, so loadTextures goes on to its
    // next candidate.
    QFile file(name);
    return file.open(QIODevice::ReadOnly);
}

bool isAbsolute(const QByteArray &path)
{
    // A colon anywhere in the path counts, which covers drive letters: "C:\maps\a.png" is
    // absolute, "maps/a.png" is not. The test is the same on every platform, because a scene may
    // carry paths from another one.
    return path.contains(':') || path.startsWith("\\\\") || path.startsWith("//") || path.startsWith('/');
}

// Separators unified to '/', "." and ".." segments resolved.
QByteArray cleanPath(const QByteArray &path)
{
    QByteArray unified = path;
    unified.replace('\\', '/');
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(unified)));
}

QByteArray joinPath(const QByteArray &folder, const QByteArray &name)
{
    // An absolute name replaces the folder. Otherwise "/work/scene" with "..\tex\a.png" gives
    // "/work/tex/a.png".
    if (isAbsolute(name))
        return cleanPath(name);
    QByteArray joined = folder;
    if (!joined.endsWith('/') && !joined.endsWith('\\'))
        joined += '/';
    return cleanPath(joined + name);
}

int copyOut(const QByteArray &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    // The terminator needs a byte too: 1023 bytes fit a buffer of 1024, 1024 do not. A text that
    // is too long is refused, not cut, and leaves an empty string.
    if (text.size() >= size) {
        buffer[0] = '\0';
        return -1;
    }
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return 0;
}

} // namespace

ModelSceneLoader::ModelSceneLoader()
    : m_scene(std::make_unique<FbxScene>())
{
}

ModelSceneLoader::~ModelSceneLoader() = default;

int ModelSceneLoader::loadFile(const char *path)
{
    const QByteArray file = path ? QByteArray(path) : QByteArray();
    m_errorText.clear();
    // This test comes before the state is reset, so a path that is too long leaves the scene
    // loaded earlier usable.
    if (file.size() > MaxPathBytes) {
        m_errorText = QStringLiteral("The file path is longer than 1023 bytes.");
        printOut("Error returned: " + m_errorText.toLocal8Bit() + "\n\n");
        return -1;
    }
    m_filePath = file;
    // Stays false until the last step, so after a failed load buildFaces yields no faces.
    m_loaded = false;
    m_cameraNodes.clear();
    m_texturePaths.clear();
    m_faces.clear();
    m_inputCamera = m_outputCamera = -1;

    FbxScene::Options options;
    options.triangulate = m_triangulate;
    QString error;
    if (!m_scene->load(file, options, &error)) {
        m_errorText = error;
        printOut("Error returned: " + error.toLocal8Bit() + "\n\n");
        return -1;
    }
    m_sourceIsFbx = m_scene->readerIsFbx();

    // Y up, front +Z, right-handed; then centimetres.
    const FbxScene::Axes axes = m_scene->axes();
    if (!axes.isOpenGL())
        m_scene->convert(axes.toOpenGL());
    // The factor scales the scene into centimetres: with 100, a scene in metres, a point at 1.5
    // moves to 150.
    const double unit = m_scene->unitScaleFactor();
    if (unit != 1.0)
        m_scene->convert(SceneMatrix::scaling(unit, unit, unit));

    if (m_scene->rootNode() >= 0)
        collectCameras(m_scene->rootNode());

    int defaultCamera = -1;
    // With camera nodes in the scene, the first one found serves both as input and as output until
    // setCameras is called.
    if (!m_cameraNodes.isEmpty()) {
        m_scene->setDefaultCameraName(m_scene->node(m_cameraNodes.first()).name);
        defaultCamera = m_scene->node(m_cameraNodes.first()).camera;
    } else {
        defaultCamera = pickDefaultCamera();
    }
    // These are the scene's camera indices, not places in m_cameraNodes.
    m_inputCamera = m_outputCamera = defaultCamera;

    loadTextures();
    m_loaded = true;
    return 0;
}

void ModelSceneLoader::collectCameras(int root)
{
    // Depth first, parents before children, children in their stored order.
    QVector<int> stack{root};
    while (!stack.isEmpty()) {
        const int n = stack.takeLast();
        const FbxScene::Node &node = m_scene->node(n);
        if (node.camera >= 0)
            m_cameraNodes.append(n);
        // Pushed last to first, so the first child is popped first and its whole subtree comes
        // before the second child. This order fixes the camera numbers that callers use.
        for (int c = node.children.size(); c-- > 0;)
            stack.append(node.children.at(c));
    }
}

int ModelSceneLoader::pickDefaultCamera() const
{
    const QByteArray name = m_scene->defaultCameraName();
    for (const char *producer : ProducerCameraNames) {
        // Only FBX 6 files keep the producer cameras (in their global camera
        // settings), and the FBX layer reads FBX 7.1 and later: a scene that
        // names one as its default has no camera to give.
        if (name == producer)
            return -1;
    }
    const int node = m_scene->findNode(name);
    // The named node may exist without carrying a camera; its camera index is then negative, which
    // also means none.
    return node >= 0 ? m_scene->node(node).camera : -1;
}

// Every camera the FBX layer reports stands on a node of the scene; none is
// one of the global producer cameras (see pickDefaultCamera).
bool ModelSceneLoader::isProducerCamera(int) const
{
    return false;
}

void ModelSceneLoader::loadTextures()
{
    m_texturePaths.clear();

    // The scene path may be relative; it is completed with the working directory so that the
    // texture candidates below get a full folder.
    QByteArray absolute = m_filePath;
    if (!isAbsolute(absolute)) {
        QByteArray cwd = QFile::encodeName(QDir::currentPath());
        if (!cwd.endsWith('/') && !cwd.endsWith('\\'))
            cwd += '/';
        absolute = cwd + absolute;
    }
    absolute = cleanPath(absolute);
    int cut = absolute.lastIndexOf('/');
    if (cut < 0)
        cut = absolute.lastIndexOf('\\');
    // The folder is kept without its trailing slash: "/work/a.fbx" gives "/work". For "/a.fbx" it
    // is empty, and joinPath adds the slash back.
    const QByteArray baseFolder = cut < 0 ? QByteArray() : absolute.left(cut);

    for (FbxScene::Texture &texture : m_scene->textures()) {
        // A texture's userData is its place in m_texturePaths; one that already has a place is not
        // searched again.
        if (texture.userData >= 0)
            continue;
        // Three places are tried and the first readable file wins: the stored path, the relative
        // path from the scene's folder, then the bare file name in that folder. For /work/a.fbx
        // and a stored "D:\art\wall.png", the last try is /work/wall.png.
        QByteArray found;
        if (fileExists(texture.fileName)) {
            found = texture.fileName;
        } else {
            const QByteArray second = texture.relativeFileName.isEmpty()
                ? QByteArray() : joinPath(baseFolder, texture.relativeFileName);
            if (fileExists(second)) {
                found = second;
            } else {
                // Both separators are looked for, whichever system wrote the path. Without one the
                // index is -1, and mid(0) keeps the whole name.
                int slash = qMax(texture.fileName.lastIndexOf('\\'), texture.fileName.lastIndexOf('/'));
                const QByteArray bare = texture.fileName.mid(slash + 1);
                const QByteArray third = bare.isEmpty() ? QByteArray() : joinPath(baseFolder, bare);
                if (fileExists(third))
                    found = third;
            }
        }
        // A missing texture does not fail the load; it gets no place in the list and its userData
        // stays negative.
        if (found.isEmpty()) {
            printOut("Failed to load texture file: " + texture.fileName + "\n");
            continue;
        }
        // The size before the append is the index of the new entry: the first texture found gets
        // 0.
        texture.userData = m_texturePaths.size();
        m_texturePaths.append(found);
    }
}

int ModelSceneLoader::cameraCount() const
{
    return m_cameraNodes.size();
}

int ModelSceneLoader::cameraName(int index, char *buffer, int size) const
{
    if (index < 0 || index >= m_cameraNodes.size()) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return -1;
    }
    return copyOut(m_scene->node(m_cameraNodes.at(index)).name, buffer, size);
}

int ModelSceneLoader::setCameras(int inputIndex, int outputIndex)
{
    // Turns a place in m_cameraNodes into the scene's camera index. A negative place means no
    // camera and succeeds; a place past the end fails and leaves the member as it was.
    auto cameraOf = [&](int index, int &out) {
        if (index < 0) {
            out = -1;
            return true;
        }
        if (index >= m_cameraNodes.size())
            return false;
        const int camera = m_scene->node(m_cameraNodes.at(index)).camera;
        if (camera < 0)
            return false;
        out = camera;
        return true;
    };
    if (!cameraOf(inputIndex, m_inputCamera))
        return -1;
    // The input camera has already been changed when this one fails.
    if (!cameraOf(outputIndex, m_outputCamera))
        return -1;
    return 0;
}

int ModelSceneLoader::inputCameraIndex() const
{
    // The reverse of setCameras: finds the place in the list whose node carries the current
    // camera. It gives -1 when no camera is set or when no listed node carries it.
    for (int i = 0; i < m_cameraNodes.size(); ++i) {
        if (m_inputCamera >= 0 && m_scene->node(m_cameraNodes.at(i)).camera == m_inputCamera)
            return i;
    }
    return -1;
}

int ModelSceneLoader::outputCameraIndex() const
{
    for (int i = 0; i < m_cameraNodes.size(); ++i) {
        if (m_outputCamera >= 0 && m_scene->node(m_cameraNodes.at(i)).camera == m_outputCamera)
            return i;
    }
    return -1;
}

int ModelSceneLoader::setViewport(float x, float y, float width, float height)
{
    m_viewportX = x;
    m_viewportY = y;
    m_viewportWidth = width;
    m_viewportHeight = height;
    return 0;
}

int ModelSceneLoader::buildFaces()
{
    // Cleared before the test for a loaded scene, so no faces of an earlier build are left over.
    m_faces.clear();
    if (!m_loaded)
        return 0;
    const int width = viewportInteger(m_viewportWidth);
    const int height = viewportInteger(m_viewportHeight);
    // Both cameras are set up before the walk, as meshTriangles uses their matrices for each
    // corner.
    setupCamera(m_outputCamera, m_outputProjection, m_outputView, width, height);
    setupCamera(m_inputCamera, m_inputProjection, m_inputView, width, height);
    if (m_scene->rootNode() >= 0)
        walkNode(m_scene->rootNode());
    return 0;
}

int ModelSceneLoader::faceCount() const
{
    return m_faces.size();
}

int ModelSceneLoader::face(int index, SceneFace &out) const
{
    if (index < 0 || index >= m_faces.size())
        return -1;
    // The caller gets a copy, which stays valid after the next buildFaces.
    out = m_faces.at(index);
    return 0;
}

int ModelSceneLoader::textureFileName(int index, char *buffer, int size) const
{
    if (index < 0 || index >= m_texturePaths.size()) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return -1;
    }
    return copyOut(m_texturePaths.at(index), buffer, size);
}

void ModelSceneLoader::walkNode(int root)
{
    // Parents before children, children in order (the global transform of
    // each node comes from the scene, so no parent transform is carried).
    QVector<int> stack{root};
    while (!stack.isEmpty()) {
        const int n = stack.takeLast();
        const FbxScene::Node &node = m_scene->node(n);
        if (!node.meshes.isEmpty()) {
            // The geometric offset acts first and belongs to this node's meshes alone. Children
            // take their own global transform, so the offset is not passed down to them.
            const SceneMatrix meshTransform = m_scene->globalTransform(n) * m_scene->geometricOffset(n);
            meshTriangles(n, meshTransform);
        }
        for (int c = node.children.size(); c-- > 0;)
            stack.append(node.children.at(c));
    }
}

void ModelSceneLoader::meshTriangles(int nodeIndex, const SceneMatrix &meshTransform)
{
    const FbxScene::Node &node = m_scene->node(nodeIndex);
    // The index is decided per node, not per material: a node with a material gets the first
    // resolved texture, and -1 stands for none.
    const int textureIndex = node.materialCount > 0 && !m_texturePaths.isEmpty() ? 0 : -1;
    // With one camera for both sides the input corners are copied from the output instead of
    // projected a second time.
    const bool sameCamera = m_inputCamera == m_outputCamera;

    for (int meshIndex : node.meshes) {
        const FbxScene::Mesh &mesh = m_scene->mesh(meshIndex);
        if (mesh.points.isEmpty())
            continue;
        const bool hasNormals = !mesh.normals.isEmpty();
        const bool hasUvSet = !mesh.uvs.isEmpty();
        for (const QVector<int> &polygon : mesh.polygons) {
            const int n = polygon.size();
            if (n != 3 && n != 4)
                printOut(QByteArray("Unsupported non triangle face."));
            qCDebug(lcMsg) << "lVerticeCount:" << n;
            // A face holds four corners at most; the import handles only
            // triangles and quads, so anything else is left out.
            if (n != 3 && n != 4)
                continue;

            SceneFace face;
            face.vertexCount = n;
            bool hasUV = mesh.anyUvChannel;
            double depthSum = 0;
            for (int j = 0; j < n; ++j) {
                // One index serves points, UVs and normals alike, so these lists must run in
                // parallel wherever they are not empty.
                const int pointIndex = polygon.at(j);
                const SceneVector p = mesh.points.at(pointIndex);
                const SceneVector world = meshTransform.map(p);
                const SceneVector eye = m_outputView.map(world);
                const SceneVector out = m_outputProjection.map(eye);
                SceneVertex &v = face.vertices[j];
                v.x = p[0];
                v.y = p[1];
                v.z = p[2];
                v.outX = out[0];
                v.outY = out[1];
                v.outZ = out[2];
                if (hasUV && hasUvSet) {
                    v.u = mesh.uvs.at(pointIndex)[0];
                    v.v = mesh.uvs.at(pointIndex)[1];
                } else {
                    // Without a UV set the flag drops at the first corner, so the face is reported
                    // as having no UVs and its corners hold zeros.
                    hasUV = false;
                    v.u = v.v = 0;
                }
                if (hasNormals) {
                    // The normal is the difference of two mapped points, so translations cancel
                    // out and it ends in the output camera's space. With no rotation, a point at z
                    // = -5 and a normal of (0, 0, 1) give a tip at -4 and so nz = 1, towards the
                    // camera. Its length is not normalised.
                    const SceneVector tip = m_outputView.map(meshTransform.map(add(p, mesh.normals.at(pointIndex))));
                    const SceneVector normal = sub(tip, eye);
                    v.nx = normal[0];
                    v.ny = normal[1];
                    v.nz = normal[2];
                }
                if (sameCamera) {
                    v.inX = v.outX;
                    v.inY = v.outY;
                } else {
                    const SceneVector in = m_inputProjection.map(m_inputView.map(world));
                    v.inX = in[0];
                    v.inY = in[1];
                }
                depthSum += v.outZ;
            }
            face.hasUV = hasUV ? 1 : 0;
            face.hasNormals = hasNormals ? 1 : 0;
            face.textureIndex = textureIndex;
            // The mean over the corners is the key for sorting faces by depth: 0.2, 0.4 and 0.6
            // give 0.4.
            face.meanDepth = depthSum / n;
            m_faces.append(face);
        }
    }
}

void ModelSceneLoader::setupCamera(int cameraIndex, SceneMatrix &projection, SceneMatrix &view, int width,
                                   int height)
{
    // With no camera chosen, both matrices keep the values they had.
    if (cameraIndex < 0 || cameraIndex >= m_scene->cameraCount())
        return;
    FbxScene::Camera &camera = m_scene->camera(cameraIndex);
    // Stretch: the projection fills the viewport with the whole film gate.
    camera.setNumber("GateFit", GateFitStretch);

    const int node = camera.node;
    SceneVector eye = camera.vector("Position", {0, 0, 1});
    SceneVector centre{0, 0, 0};
    SceneVector up = camera.vector("UpVector", {0, 1, 0});
    const SceneVector interest = camera.vector("InterestPosition", {0, 0, 0});
    const double filmOffsetX = camera.number("FilmOffsetX");
    const double filmOffsetY = camera.number("FilmOffsetY");

    double zScale = 1;
    if (node >= 0) {
        const SceneMatrix global = m_scene->globalTransform(node);
        // The clipping planes are scaled by the node's z scale, so that they follow a scaled
        // scene: a near plane of 10 under a scale of 2.54 becomes 25.4.
        zScale = global.scalePart()[2];
        // The stored position is mapped through the node only for a scene that did not come from
        // the FBX reader; otherwise it is used as it stands.
        if (!m_sourceIsFbx)
            eye = global.map(eye);
        const int target = m_scene->node(node).target;
        // A target node decides where the camera looks; the up vector then stays the camera's own.
        if (target >= 0) {
            centre = m_scene->globalTransform(target).translationPart();
        } else if (isProducerCamera(cameraIndex)) {
            centre = interest;
        } else {
            // An FBX camera looks along its local X axis.
            const SceneMatrix rotation = global.rotationPart();
            // Only the direction to the centre counts, because lookAt normalises it; the distance
            // to the interest point just places the centre at its depth.
            const double distance = length(sub(interest, global.translationPart()));
            centre = add(scaled(rotation.mapDirection({1, 0, 0}), distance), eye);
            up = rotation.mapDirection({0, 1, 0});
        }
    } else {
        centre = interest;
    }

    // The up vector may lean towards the view direction. Two cross products make it perpendicular,
    // which the roll below needs.
    const SceneVector forward = normalised(sub(centre, eye));
    const SceneVector right = normalised(cross(forward, up));
    up = normalised(cross(right, forward));
    const double roll = camera.number("Roll") * RadiansPerDegree;
    // Turns up towards right by the roll angle: at 0 degrees it is unchanged, at 90 it equals
    // right.
    up = add(scaled(up, std::cos(roll)), scaled(right, std::sin(roll)));

    const double zNear = camera.number("NearPlane") * zScale;
    const double zFar = camera.number("FarPlane") * zScale;

    if (int(camera.number("CameraProjectionType")) == 0) {
        qCDebug(lcMsg) << "------------------------------------";
        qCDebug(lcMsg) << "GetApertureFormat:" << camera.number("FilmFormatIndex");
        qCDebug(lcMsg) << "ApertureMode:" << camera.number("ApertureMode");
        qCDebug(lcMsg) << "AspectRatioMode:" << camera.number("AspectRatioMode");
        qCDebug(lcMsg) << "ApertureWidth:" << camera.number("FilmWidth");
        qCDebug(lcMsg) << "ApertureHeight:" << camera.number("FilmHeight");
        qCDebug(lcMsg) << "PixelRatio:" << camera.number("PixelAspectRatio");
        qCDebug(lcMsg) << "SqueezeRatio:" << camera.number("FilmSqueezeRatio");
        qCDebug(lcMsg) << "GateFit:" << camera.number("GateFit");

        const double filmHeight = camera.number("FilmHeight");
        const double squeeze = camera.number("FilmSqueezeRatio");
        // The squeeze widens the film before the ratio is taken: 0.8 by 0.6 gives 1.333, and with
        // a squeeze of 2 it gives 2.667.
        const double filmWidth = camera.number("FilmWidth") * squeeze;
        const double apertureRatio = filmWidth / filmHeight;
        qCDebug(lcMsg) << "Before fitting ApertureRatio:" << apertureRatio;
        // The viewport's ratio is only logged. The gate is stretched over the viewport, so the
        // film's ratio replaces it on the next assignment.
        double aspect = double(width) / double(height);
        qCDebug(lcMsg) << "Before fitting AspectRatio:" << aspect;
        aspect = apertureRatio;
        qCDebug(lcMsg) << "After fitting ApertureRatio:" << apertureRatio;
        qCDebug(lcMsg) << "After fitting AspectRatio:" << aspect;

        double fovX = 0;
        double fovY = 0;
        const int mode = int(camera.number("ApertureMode"));
        // The tangents of the half angles relate as the film's sides do: 90 degrees across at a
        // ratio of 2 gives 2 * atan(1 / 2), about 53.13 degrees.
        auto verticalFrom = [&](double horizontal) {
            return 2 * std::atan(std::tan(horizontal * RadiansPerDegree * 0.5) / apertureRatio) * DegreesPerRadian;
        };
        // The mode says which angle the camera stores: both, the horizontal one, the vertical one,
        // or none, in which case the focal length gives it. Another mode leaves both at 0, and
        // perspective then returns its unchanged matrix.
        switch (mode) {
        case 0:
            fovX = camera.number("FieldOfViewX");
            fovY = camera.number("FieldOfViewY");
            break;
        case 1:
            fovX = camera.number("FieldOfView");
            fovY = verticalFrom(fovX);
            break;
        case 2:
            fovY = camera.number("FieldOfView");
            fovX = 2 * std::atan(std::tan(fovY * RadiansPerDegree * 0.5) * apertureRatio) * DegreesPerRadian;
            break;
        case 3: {
            const double focal = camera.number("FocalLength");
            // The film width is in inches and the focal length in millimetres, hence 25.4. A width
            // of 1 with a focal length of 12.7 gives 2 * atan(1) = 90 degrees. A focal length of 0
            // would divide by zero.
            fovX = focal == 0
                ? 0
                : 2 * std::atan(camera.number("FilmWidth") * 25.4 * squeeze / (2 * focal)) * DegreesPerRadian;
            qCDebug(lcMsg) << "FocalLength::" << focal;
            fovY = verticalFrom(fovX);
            break;
        }
        default:
            break;
        }
        qCDebug(lcMsg) << "Camera - lFieldOfViewX:" << fovX;
        qCDebug(lcMsg) << "Camera - lFieldOfViewY:" << fovY;

        // The film offset shifts the finished picture, so it stands left of the projection. The
        // picture is 2 units wide: an offset of 0.1 on a film 1.0 wide moves it by 0.2.
        projection = SceneMatrix::translation(2 * filmOffsetX / filmWidth, 2 * filmOffsetY / filmHeight, 0)
                   * perspective(fovY, aspect, zNear, zFar);
    } else {
        const double pixelRatio = camera.number("PixelAspectRatio");
        double left, right, bottom, top;
        if (width <= 0 || height <= 0) {
            left = right = bottom = top = 0; // no viewport: glOrtho would refuse the box
        } else if (width < height) {
            // In a tall viewport the width is fixed and the height grows: 300 by 600 gives a top
            // of 178 * 600 / 300 = 356. The constant is a double, so the division keeps its
            // fraction.
            left = -OrthographicScale * pixelRatio;
            right = OrthographicScale * pixelRatio;
            bottom = -OrthographicScale * height / width;
            top = OrthographicScale * height / width;
        } else {
            // In this branch the pixel ratio counts with its whole part: 1.5 acts as 1, and 800 by
            // 400 then gives a right edge of 356. A ratio that is not finite counts as 0, which
            // makes an empty box that orthographic answers with its unchanged matrix.
            const double ratioWhole = std::trunc(pixelRatio);
            const double scaledWidth = double(width) * (std::isfinite(ratioWhole) ? ratioWhole : 0);
            left = -OrthographicScale * scaledWidth / height;
            right = OrthographicScale * scaledWidth / height;
            bottom = -OrthographicScale;
            top = OrthographicScale;
        }
        projection = orthographic(left, right, bottom, top, zNear, zFar);
    }
    // Shared by both kinds of projection, and built with the up vector after the roll.
    view = lookAt(eye, centre, up);
}
