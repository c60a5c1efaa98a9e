#include "platform/FbxScene.h"

namespace {

bool validAxis(int axis) { return axis >= 0 && axis <= 2; }
bool validSign(int sign) { return sign == 1 || sign == -1; }

} // namespace

double FbxScene::Camera::number(const char *name, double fallback) const
{
    const auto it = numbers.constFind(name);
    return it == numbers.cend() || it->isEmpty() ? fallback : it->first();
}

SceneVector FbxScene::Camera::vector(const char *name, const SceneVector &fallback) const
{
    const auto it = numbers.constFind(name);
    if (it == numbers.cend() || it->size() < 3)
        return fallback;
    return {it->at(0), it->at(1), it->at(2)};
}

bool FbxScene::Axes::isOpenGL() const
{
    return up == 1 && upSign == 1 && front == 2 && frontSign == 1 && coord == 0 && coordSign == 1;
}

SceneMatrix FbxScene::Axes::toOpenGL() const
{
    if (!validAxis(up) || !validAxis(front) || !validAxis(coord) || up == front || up == coord
        || front == coord || !validSign(upSign) || !validSign(frontSign) || !validSign(coordSign))
        return SceneMatrix();
    // Rows of the result are the file's right, up and front axes: a signed
    // permutation, so its inverse is its transpose.
    SceneMatrix m;
    for (int c = 0; c < 3; ++c) {
        m.at(0, c) = c == coord ? coordSign : 0;
        m.at(1, c) = c == up ? upSign : 0;
        m.at(2, c) = c == front ? frontSign : 0;
    }
    return m;
}

FbxScene::FbxScene() = default;
FbxScene::~FbxScene() = default;

void FbxScene::clear()
{
    m_readerIsFbx = false;
    m_readerIsCollada = false;
    m_axes = Axes();
    m_unitScale = 1.0;
    m_defaultCamera.clear();
    m_conversion = SceneMatrix();
    m_nodes.clear();
    m_meshes.clear();
    m_cameras.clear();
    m_textures.clear();
}

void FbxScene::convert(const SceneMatrix &m)
{
    m_conversion = m * m_conversion;
    for (Camera &camera : m_cameras) {
        auto moveVector = [&](const char *name, bool direction) {
            auto it = camera.numbers.find(name);
            if (it == camera.numbers.end() || it->size() < 3)
                return;
            const SceneVector v{it->at(0), it->at(1), it->at(2)};
            const SceneVector moved = direction ? m.mapDirection(v) : m.map(v);
            *it = {moved[0], moved[1], moved[2]};
        };
        // An FBX camera's points are in the scene's space; another format's
        // eye point is in its node's own space and moves with the node.
        if (m_readerIsFbx) {
            moveVector("Position", false);
            moveVector("UpVector", true);
        }
        moveVector("InterestPosition", false);
    }
}

int FbxScene::findNode(const QByteArray &name) const
{
    for (int i = 0; i < m_nodes.size(); ++i) {
        if (m_nodes.at(i).name == name)
            return i;
    }
    return -1;
}

SceneMatrix FbxScene::chain(int node) const
{
    SceneMatrix m;
    // Parents always come before their children in m_nodes, so the walk up
    // ends; the count bound is a second guard.
    for (int n = node, steps = 0; n >= 0 && steps <= m_nodes.size(); n = m_nodes.at(n).parent, ++steps)
        m = m_nodes.at(n).local * m;
    return m_conversion * m;
}

SceneMatrix FbxScene::globalTransform(int node) const
{
    if (node < 0 || node >= m_nodes.size())
        return SceneMatrix();
    return chain(node) * m_nodes.at(node).cameraFrame;
}

bool FbxScene::looksLikeFbx(const QByteArray &path, const QByteArray &head)
{
    if (head.startsWith("Kaydara FBX Binary"))
        return true;
    if (path.toLower().endsWith(".fbx"))
        return true;
    return head.startsWith("; FBX");
}
