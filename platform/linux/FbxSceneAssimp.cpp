/*
 * Reads a scene through Assimp and copies it into FbxScene's own lists of meshes, nodes, cameras
 * and textures, filling in FBX details from the file's records. load() drives it: importFile()
 * checks the file, gathers those records and lets Assimp read it, and the take steps then copy the
 * result. Nodes must come before cameras, because each camera is matched to a node by name and
 * placed with that node's transform. The two reader flags set during import decide whether cameras
 * and settings come from the FBX records or from Assimp.
 */
#include "platform/ColladaCameras.h"
#include "platform/FbxRecords.h"
#include "platform/FbxScene.h"

#include <QFile>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/commonMetaData.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>

namespace {

// Larger FBX and Collada files are refused before this layer reads them
// into memory.
constexpr qint64 MaxFbxFileBytes = qint64(1) << 30;
// 180 divided by pi; Assimp gives camera angles in radians, while the camera numbers here hold
// degrees.
constexpr double DegreesPerRadian = 57.29577951308232;
// The oldest FBX version Assimp reads (FBX 2011).
constexpr quint32 OldestFbxVersion = 7100;

SceneMatrix fromAssimp(const aiMatrix4x4 &a)
{
    SceneMatrix m;
    // Indexing an aiMatrix4x4 gives a pointer to the four floats of that row, so the copy keeps
    // row and column as they are and nothing is transposed.
    const float *rows[4] = {a[0], a[1], a[2], a[3]};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m.at(r, c) = rows[r][c];
    }
    return m;
}

SceneVector fromAssimp(const aiVector3D &v) { return {v.x, v.y, v.z}; }

// The order of the arguments sets the sign: X cross Y gives +Z, Y cross X gives -Z.
SceneVector cross(const SceneVector &a, const SceneVector &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A vector of length zero comes back unchanged instead of being divided by zero; cameraFrameOf()
// relies on this to recognise a camera without a usable direction.
SceneVector normalised(const SceneVector &v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return l > 0 ? SceneVector{v[0] / l, v[1] / l, v[2] / l} : v;
}

// The frame that turns an Assimp camera (looking along mLookAt, mUp up, in
// its node's space) into an FBX one (looking along +X, +Y up).
SceneMatrix cameraFrameOf(const aiCamera &camera)
{
    const SceneVector forward = normalised(fromAssimp(camera.mLookAt));
    SceneVector up = normalised(fromAssimp(camera.mUp));
    // The file's up vector need not be at a right angle to the view, so up is rebuilt from side
    // and forward. Looking along (0,0,1) with up (0,1,0) gives side (-1,0,0), and side cross
    // forward gives up (0,1,0) again. Both factors are unit vectors at right angles, so the new up
    // needs no scaling.
    const SceneVector side = normalised(cross(forward, up));
    up = cross(side, forward);
    SceneMatrix m;
    for (int r = 0; r < 3; ++r) {
        m.at(r, 0) = forward[r];
        m.at(r, 1) = up[r];
        m.at(r, 2) = side[r];
    }
    // Side is zero when the look or up vector is zero or the two are aligned. The columns filled
    // above would then flatten space, so a default matrix is returned in their place.
    if (side == SceneVector{0, 0, 0})
        return SceneMatrix();
    return m;
}

// What an FBX camera holds when neither the object nor the file's camera
// template names a value.
void setFbxCameraDefaults(FbxScene::Camera &camera)
{
    // Must run before the file's values are stored, since it overwrites what is there. Position
    // and InterestPosition are deliberately not set: takeCameras() tests whether they are absent
    // to decide if it has to derive them.
    camera.setNumber("CameraProjectionType", 0);
    camera.setNumber("ApertureMode", 2);
    camera.setNumber("FieldOfView", 25.114999771118164);
    camera.setNumber("FieldOfViewX", 40);
    camera.setNumber("FieldOfViewY", 40);
    camera.setNumber("FocalLength", 34.89327621672628);
    camera.setNumber("FilmWidth", 0.816);
    camera.setNumber("FilmHeight", 0.612);
    camera.setNumber("FilmSqueezeRatio", 1);
    camera.setNumber("PixelAspectRatio", 1);
    camera.setNumber("FilmOffsetX", 0);
    camera.setNumber("FilmOffsetY", 0);
    camera.setNumber("Roll", 0);
    camera.setNumber("NearPlane", 10);
    camera.setNumber("FarPlane", 4000);
    camera.setNumber("GateFit", 0);
    camera.setNumber("AspectRatioMode", 0);
    camera.setNumber("FilmFormatIndex", 0);
    camera.numbers["UpVector"] = {0, 1, 0};
}

// A camera of another format, in FBX terms: a horizontal field of view over
// a film gate of the camera's aspect.
void setCameraFromAssimp(FbxScene::Camera &camera, const aiCamera &source)
{
    setFbxCameraDefaults(camera);
    const bool orthographic = source.mOrthographicWidth > 0;
    camera.setNumber("CameraProjectionType", orthographic ? 1 : 0);
    camera.setNumber("ApertureMode", 1);
    camera.setNumber("FieldOfView", double(source.mHorizontalFOV) * DegreesPerRadian);
    camera.setNumber("FieldOfViewX", double(source.mHorizontalFOV) * DegreesPerRadian);
    // The gate keeps its default width of 0.816 and only the height follows the aspect: an aspect
    // of 2 gives 0.408. An aspect of 0 means the file gave none, and the default height of 0.612
    // stays, which is 4:3.
    if (source.mAspect > 0)
        camera.setNumber("FilmHeight", 0.816 / double(source.mAspect));
    camera.setNumber("NearPlane", source.mClipPlaneNear);
    camera.setNumber("FarPlane", source.mClipPlaneFar);
}

} // namespace

// On failure the scene is left cleared and false is returned; errorText may be null, and is
// written only on failure.
bool FbxScene::load(const QByteArray &path, const Options &options, QString *errorText)
{
    clear();
    QString reason;
    FbxRecords::SceneExtras extras;
    // The importer owns the aiScene that importFile() returns, so it has to live here until the
    // last take step has copied what it needs.
    Assimp::Importer importer;
    QSet<QByteArray> orthographicNodes;
    const aiScene *scene = importFile(path, options, importer, extras, orthographicNodes, &reason);
    if (!scene) {
        clear();
        if (errorText)
            *errorText = reason;
        return false;
    }
    takeMeshes(*scene);
    takeNodes(*scene);
    takeCameras(*scene, extras, orthographicNodes);
    takeSettings(*scene, extras);
    return true;
}

// Import: the FBX records Assimp does not report, then Assimp's scene, then
// for Collada the orthographic cameras Assimp reads as perspective ones.
const aiScene *FbxScene::importFile(const QByteArray &path, const Options &options, Assimp::Importer &importer,
                                    FbxRecords::SceneExtras &extras, QSet<QByteArray> &orthographicNodes,
                                    QString *reason)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("Unable to open file \"%1\".").arg(QString::fromLocal8Bit(path));
        return nullptr;
    }
    // Peeking leaves the read position at the start, so that readAll() below still returns the
    // whole file.
    const QByteArray head = file.peek(64);
    const bool fbxBytes = looksLikeFbx(path, head);
    if (fbxBytes) {
        if (file.size() > MaxFbxFileBytes) {
            *reason = QStringLiteral("The file is larger than %1 bytes.").arg(MaxFbxFileBytes);
            return nullptr;
        }
        const QByteArray bytes = file.readAll();
        // readAll() reports an error only by returning fewer bytes, so the length is compared
        // before the records are parsed.
        if (bytes.size() != file.size()) {
            *reason = QStringLiteral("The file could not be read whole.");
            return nullptr;
        }
        QString recordError;
        if (!FbxRecords::readSceneExtras(bytes, extras, &recordError)) {
            *reason = QStringLiteral("FBX records: %1").arg(recordError);
            return nullptr;
        }
        // Assimp reads FBX 7.1 (2011) and later; its own refusal of older
        // files names fewer versions than it reads.
        if (extras.fbxVersion > 0 && extras.fbxVersion < OldestFbxVersion) {
            *reason = QStringLiteral("FBX %1.%2 files are not read, only FBX 7.1 (2011) and later.")
                          .arg(extras.fbxVersion / 1000)
                          .arg(extras.fbxVersion / 100 % 10);
            // Version 6100 gives 6100 / 1000 = 6 and 6100 / 100 % 10 = 1, shown as FBX 6.1. A
            // version of 0 is not refused here but left to Assimp.
            return nullptr;
        }
    }
    file.close();

    // With pivots preserved, Assimp splits an FBX node into a chain of helper nodes with names of
    // their own. Turned off, each model stays one node with its full local transform, which the
    // lookups by name in takeCameras() depend on.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // GenNormals only fills in normals for meshes that have none. Without the triangulate option,
    // polygons keep the number of corners they have in the file.
    unsigned flags = aiProcess_GenNormals | aiProcess_ValidateDataStructure;
    if (options.triangulate)
        flags |= aiProcess_Triangulate;
    const aiScene *scene = importer.ReadFile(path.constData(), flags);
    if (!scene || !scene->mRootNode) {
        *reason = QString::fromUtf8(importer.GetErrorString());
        return nullptr;
    }

    QByteArray format;
    aiString formatText;
    if (scene->mMetaData && scene->mMetaData->Get(AI_METADATA_SOURCE_FORMAT, formatText))
        format = QByteArray(formatText.C_Str()).toLower();
    // Both conditions are needed: extras is filled only when the bytes looked like FBX, and the
    // later steps read it whenever this flag is set.
    m_readerIsFbx = format.contains("fbx") && fbxBytes;
    m_readerIsCollada = format.contains("collada");
    if (m_readerIsCollada) {
        QFile document(QString::fromLocal8Bit(path));
        if (!document.open(QIODevice::ReadOnly) || document.size() > MaxFbxFileBytes) {
            *reason = QStringLiteral("The Collada document could not be read again.");
            return nullptr;
        }
        if (!ColladaCameras::orthographicNodes(document.readAll(), orthographicNodes, reason))
            return nullptr;
    }
    return scene;
}

// Meshes, in Assimp's order (a node's mesh indices refer to it).
void FbxScene::takeMeshes(const aiScene &scene)
{
    m_meshes.reserve(int(scene.mNumMeshes));
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        const aiMesh *source = scene.mMeshes[i];
        Mesh mesh;
        mesh.points.reserve(int(source->mNumVertices));
        for (unsigned v = 0; v < source->mNumVertices; ++v)
            mesh.points.append(fromAssimp(source->mVertices[v]));
        if (source->HasNormals()) {
            mesh.normals.reserve(int(source->mNumVertices));
            for (unsigned v = 0; v < source->mNumVertices; ++v)
                mesh.normals.append(fromAssimp(source->mNormals[v]));
        }
        // Any channel sets this flag, though only channel 0 is copied below, so a mesh can have
        // the flag set and still have no uvs.
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c)
            mesh.anyUvChannel = mesh.anyUvChannel || source->HasTextureCoords(c);
        if (source->HasTextureCoords(0)) {
            mesh.uvs.reserve(int(source->mNumVertices));
            for (unsigned v = 0; v < source->mNumVertices; ++v)
                mesh.uvs.append({source->mTextureCoords[0][v].x, source->mTextureCoords[0][v].y});
        }
        mesh.polygons.reserve(int(source->mNumFaces));
        for (unsigned f = 0; f < source->mNumFaces; ++f) {
            const aiFace &face = source->mFaces[f];
            QVector<int> polygon;
            polygon.reserve(int(face.mNumIndices));
            bool valid = true;
            // One index out of range drops the whole face, so every index in a kept polygon refers
            // to an existing point. Polygon numbers can therefore differ from Assimp's face
            // numbers.
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                valid = valid && face.mIndices[k] < source->mNumVertices;
                polygon.append(int(face.mIndices[k]));
            }
            if (valid)
                mesh.polygons.append(polygon);
        }
        // Appended even if no polygon was kept: leaving a mesh out would shift the indices that
        // takeNodes() stores.
        m_meshes.append(mesh);
    }
}

// Nodes, parents before children, children in their stored order.
void FbxScene::takeNodes(const aiScene &scene)
{
    struct Pending
    {
        const aiNode *node;
        int parent;
    };
    QVector<Pending> stack{{scene.mRootNode, -1}};
    while (!stack.isEmpty()) {
        const Pending p = stack.takeLast();
        // The position this node gets when it is appended below; nothing else may be appended to
        // m_nodes in between.
        const int index = m_nodes.size();
        Node node;
        node.name = QByteArray(p.node->mName.C_Str());
        node.parent = p.parent;
        node.local = fromAssimp(p.node->mTransformation);
        QVector<unsigned> materials;
        for (unsigned k = 0; k < p.node->mNumMeshes; ++k) {
            const unsigned m = p.node->mMeshes[k];
            if (m >= scene.mNumMeshes)
                continue;
            node.meshes.append(int(m));
            const unsigned material = scene.mMeshes[m]->mMaterialIndex;
            // Counts distinct materials, since Assimp splits a mesh by material and several parts
            // may share one: parts with materials 0, 0 and 1 count as 2.
            if (material < scene.mNumMaterials && !materials.contains(material)) {
                aiString name;
                scene.mMaterials[material]->Get(AI_MATKEY_NAME, name);
                // The material Assimp makes for meshes the file gave none.
                if (QByteArray(name.C_Str()) != AI_DEFAULT_MATERIAL_NAME)
                    materials.append(material);
            }
        }
        node.materialCount = materials.size();
        if (p.parent >= 0)
            m_nodes[p.parent].children.append(index);
        m_nodes.append(node);
        // Pushed last to first because the stack hands out the newest entry: for children A and B,
        // A is taken first, then all below A, then B. The parent is already in m_nodes by then, so
        // its index is valid when the children are linked to it.
        for (unsigned c = p.node->mNumChildren; c-- > 0;)
            stack.append({p.node->mChildren[c], index});
    }
}

// Cameras, each on the node of its name.
void FbxScene::takeCameras(const aiScene &scene, const FbxRecords::SceneExtras &extras,
                           const QSet<QByteArray> &orthographicNodes)
{
    for (unsigned i = 0; i < scene.mNumCameras; ++i) {
        const aiCamera *source = scene.mCameras[i];
        const int node = findNode(QByteArray(source->mName.C_Str()));
        // A camera without a node of its name is dropped, and if several share a name the first
        // one keeps the node.
        if (node < 0 || m_nodes.at(node).camera >= 0)
            continue;
        Camera camera;
        camera.node = node;
        m_nodes[node].cameraFrame = cameraFrameOf(*source);
        const SceneMatrix global = globalTransform(node);
        const auto attribute = extras.cameras.constFind(m_nodes.at(node).name);
        if (m_readerIsFbx && attribute != extras.cameras.cend()) {
            setFbxCameraDefaults(camera);
            // Values from the file replace the defaults; a property without numbers is skipped, so
            // its default survives.
            for (auto it = attribute->properties.cbegin(); it != attribute->properties.cend(); ++it) {
                if (!it->numbers.isEmpty())
                    camera.numbers.insert(it.key(), it->numbers);
            }
            if (!attribute->targetModel.isEmpty())
                m_nodes[node].target = findNode(attribute->targetModel);
            // A camera that names no eye point sees from its node.
            if (!camera.numbers.contains("Position")) {
                const SceneVector t = global.translationPart();
                camera.numbers["Position"] = {t[0], t[1], t[2]};
            }
        } else {
            setCameraFromAssimp(camera, *source);
            // Has to follow setCameraFromAssimp(), which has just written the projection type from
            // Assimp's perspective reading.
            if (orthographicNodes.contains(m_nodes.at(node).name))
                camera.setNumber("CameraProjectionType", 1);
            const SceneVector local = fromAssimp(source->mPosition);
            // The eye is in the node's own (camera-framed) space here: the
            // frame is a rotation, so its inverse is its transpose.
            const SceneMatrix frame = m_nodes.at(node).cameraFrame;
            // Each component is the dot product of the position with one column of the frame. With
            // forward (0,0,1) in column 0, a position of (0,0,5) becomes (5,0,0), five units along
            // the view.
            SceneVector eye{0, 0, 0};
            for (int r = 0; r < 3; ++r)
                eye[r] = frame.at(0, r) * local[0] + frame.at(1, r) * local[1] + frame.at(2, r) * local[2];
            camera.numbers["Position"] = {eye[0], eye[1], eye[2]};
        }
        // Without a stated interest point, one is placed a single unit along +X, the viewing axis.
        // Cameras set from Assimp's data always get theirs here.
        if (!camera.numbers.contains("InterestPosition")) {
            const SceneVector ahead = global.map({1, 0, 0});
            camera.numbers["InterestPosition"] = {ahead[0], ahead[1], ahead[2]};
        }
        // The size before the append is the new camera's index; storing it also marks the node as
        // taken for later cameras of the same name.
        m_nodes[node].camera = m_cameras.size();
        m_cameras.append(camera);
    }
}

// Axes, unit, default camera and texture files: from the FBX records, or
// what Assimp reports for other formats.
void FbxScene::takeSettings(const aiScene &scene, const FbxRecords::SceneExtras &extras)
{
    if (m_readerIsFbx) {
        const FbxRecords::Properties &g = extras.globalSettings;
        // A setting that is missing or has no numbers takes the fallback. Axes count from 0 for X,
        // so a file without any axis settings is read as Y up, Z front.
        auto integer = [&](const char *name, int fallback) {
            const auto it = g.constFind(name);
            return it == g.cend() || it->numbers.isEmpty() ? fallback : int(it->numbers.first());
        };
        m_axes.up = integer("UpAxis", 1);
        m_axes.upSign = integer("UpAxisSign", 1);
        m_axes.front = integer("FrontAxis", 2);
        m_axes.frontSign = integer("FrontAxisSign", 1);
        m_axes.coord = integer("CoordAxis", 0);
        m_axes.coordSign = integer("CoordAxisSign", 1);
        const auto unit = g.constFind("UnitScaleFactor");
        // A unit that is zero, negative or not finite is ignored, and m_unitScale keeps the value
        // it had.
        if (unit != g.cend() && !unit->numbers.isEmpty() && std::isfinite(unit->numbers.first())
            && unit->numbers.first() > 0)
            m_unitScale = unit->numbers.first();
        m_defaultCamera = g.value("DefaultCamera").text;
        for (const FbxRecords::TextureFile &t : extras.textures)
            m_textures.append({t.fileName, t.relativeFileName, -1});
    } else {
        // The scale is in centimetres per unit, as in FBX, and Assimp brings Collada scenes to
        // metres.
        if (m_readerIsCollada)
            m_unitScale = 100.0;
        // Shared by all materials and texture types, so a path used several times is listed once,
        // where it is first met.
        QVector<QByteArray> seen;
        for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
            const aiMaterial *material = scene.mMaterials[i];
            // Starts after aiTextureType_NONE and includes the upper bound, which is itself the
            // last texture type.
            for (int type = aiTextureType_DIFFUSE; type <= AI_TEXTURE_TYPE_MAX; ++type) {
                const unsigned count = material->GetTextureCount(aiTextureType(type));
                for (unsigned k = 0; k < count; ++k) {
                    aiString texturePath;
                    if (material->GetTexture(aiTextureType(type), k, &texturePath) != AI_SUCCESS)
                        continue;
                    const QByteArray name(texturePath.C_Str());
                    // "*N" names a texture embedded in the file: no file.
                    if (name.isEmpty() || name.startsWith('*') || seen.contains(name))
                        continue;
                    seen.append(name);
                    m_textures.append({name, name, -1});
                }
            }
        }
    }
}
