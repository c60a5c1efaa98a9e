#pragma once

#include "model/AreaRenderBlock.h"
#include "model/EdgeBlendCurves.h"
#include "model/MaskBufferInfo.h"
#include "model/MaskShaderData.h"
#include "model/MeshBufferInfo.h"

#include <QPolygonF>

#include <array>

// The renderers' names for the slice records the model keeps. They are the
// same packed structs (one layout, shared with the agent scene), so a slice's
// block is drawn without conversion.
using AreaShaderData = AreaRenderBlock;
using AreaShaderInput = SourceLayer;
using MaskPolygonBuffers = MaskBufferInfo;

// A slice's four edge-blend quads (or guide quads), edges 0 to 3; an edge
// without blending has no points, and only the first four points are used.
using BlendQuads = std::array<QPolygonF, 4>;
