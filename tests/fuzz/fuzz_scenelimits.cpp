// fuzz links: plugin_core
// A scene message as the host plug-in takes it in: parsed, then held against
// the limits the plug-in checks before it builds anything (mesh levels and
// index counts, vertex, mask and overlay sizes, mask counts, the driver's
// largest texture). For a scene that passes, every byte that the build
// uploads and that a draw of its index strip or of its wireframe reads must
// lie inside the message: out of bounds here is what the sanitizer must never
// see.

#include "model/MeshIndices.h"
#include "plugin/RenderData.h"
#include "plugin/SceneMaskRecord.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

namespace {

// A small limit makes the texture checks reachable with small inputs.
constexpr int maxTextureSize = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray message = FuzzSupport::bytes(data, size);
    ParsedScene scene;
    QString error;
    if (!parseSceneMessage(message, &scene, &error) || !RenderData::checkScene(scene, maxTextureSize, &error))
        return 0;

    volatile char sink = 0;
    auto touch = [&](qint64 blob, qint64 bytes) {
        if (bytes > 0)
            sink = sink + message.at(int(scene.blobs[int(blob)].offset + bytes - 1));
    };
    const Scene::Header &h = scene.header;
    for (const ParsedScene::Area &area : scene.areas) {
        const MeshBufferInfo &mesh = area.record.shaderData.mesh;
        touch(mesh.vertexBuffer, mesh.vertexBytes);
        // The draw walks the first indexCount entries of the level's strip;
        // each names a 16-byte point that the upload must hold.
        const std::vector<quint32> strip = MeshIndices::strip(MeshIndices::cellsOfLevel(int(mesh.indexBuffer)));
        for (int i = 0; i < mesh.indexCount; ++i) {
            if ((qint64(strip.at(size_t(i))) + 1) * 16 > mesh.vertexBytes)
                std::abort();
        }
        // With the grid shown, the wireframe of the current slice walks the
        // level's grid lines over the same points, whatever the index count.
        if ((h.flags & Scene::FlagShowGrid) && (area.record.isCurrent & 1)) {
            const int level = int(mesh.qualityLevel);
            const std::vector<quint32> lines =
                MeshIndices::gridLines(MeshIndices::cellsOfLevel(level), MeshIndices::gridLineStep(level));
            for (quint32 index : lines) {
                if ((qint64(index) + 1) * 16 > mesh.vertexBytes)
                    std::abort();
            }
        }
        const MaskBufferInfo &m = area.record.maskPolygons;
        if (m.outputBytes > 0)
            touch(m.outputBuffer, m.outputBytes);
        if (m.inputBytes > 0)
            touch(m.inputBuffer, m.inputBytes);
        if (area.record.patternBlob != 0) {
            if (h.rendererWidth > maxTextureSize || h.rendererHeight > maxTextureSize)
                std::abort();
            touch(area.record.patternBlob, qint64(h.rendererWidth) * h.rendererHeight * 4);
        }
        if (area.maskRecords.size() > RenderData::maxMasksPerArea)
            std::abort();
        for (const MaskShaderData &mask : area.masks) {
            // Only image and depth masks carry an image to upload.
            if (mask.kind != SceneMaskRecord::ImageMask && mask.kind != SceneMaskRecord::DepthMask)
                continue;
            if (mask.width > maxTextureSize || mask.height > maxTextureSize)
                std::abort();
            touch(mask.texture, qint64(mask.width) * mask.height);
        }
    }
    return 0;
}
