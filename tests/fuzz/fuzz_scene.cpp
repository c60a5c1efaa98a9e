// fuzz links: render
// One scene message as the host plug-in receives it; a message that passes
// is walked the way a renderer reads its blobs.

#include "render/agent/SceneMessage.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray message = FuzzSupport::bytes(data, size);
    ParsedScene scene;
    QString error;
    if (!parseSceneMessage(message, &scene, &error))
        return 0;
    // Touch the last byte of every range a renderer uploads: out of bounds
    // here is what the sanitizer must never see.
    volatile char sink = 0;
    auto touch = [&](qint64 blob, qint64 bytes) {
        if (bytes > 0)
            sink = sink + message.at(int(scene.blobs[int(blob)].offset + bytes - 1));
    };
    for (const ParsedScene::Area &area : scene.areas) {
        touch(area.record.shaderData.mesh.vertexBuffer, area.record.shaderData.mesh.vertexBytes);
        if (area.record.maskPolygons.outputBytes >= 0)
            touch(area.record.maskPolygons.outputBuffer, area.record.maskPolygons.outputBytes);
        if (area.record.maskPolygons.inputBytes >= 0)
            touch(area.record.maskPolygons.inputBuffer, area.record.maskPolygons.inputBytes);
        // A scene that passed holds the whole pattern, so this cannot overflow.
        if (area.record.patternBlob != 0)
            touch(area.record.patternBlob, qint64(scene.header.rendererWidth) * scene.header.rendererHeight * 4);
        // Only image masks (kind 1) upload pixels from their blob; the
        // renderers skip every other kind.
        for (const MaskShaderData &mask : area.masks)
            if (mask.kind == 1)
                touch(mask.texture, qint64(mask.width) * mask.height);
    }
    return 0;
}
