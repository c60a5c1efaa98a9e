#pragma once

#include <cstdint>

// One corner of a scene polygon as the scene loader delivers it to the 3D
// import: where it is in its mesh, and where two cameras see it.
struct SceneVertex
{
    double x = 0, y = 0, z = 0;    // the mesh's own coordinates, untransformed
    double nx = 0, ny = 0, nz = 0; // normal direction in the output camera's eye space (not normalised)
    double u = 0, v = 0;           // first UV set, or 0, 0
    double outX = 0, outY = 0, outZ = 0; // normalised device coordinates through the output camera
    double inX = 0, inY = 0;       // normalised device coordinates through the input camera
};

// A triangle or quad of the scene: only the first vertexCount vertices are
// filled.
struct SceneFace
{
    int32_t vertexCount = 0;
    SceneVertex vertices[4];
    int32_t hasUV = 0;       // 1 when every vertex got UV coordinates from the mesh
    int32_t hasNormals = 0;  // 1 when the mesh has normals
    int32_t textureIndex = -1; // 0 (the scene's first texture file) or -1
    double meanDepth = 0;    // mean of the vertices' output z
};
