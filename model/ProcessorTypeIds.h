#pragma once

// Keys of the processors in a chain and in the registry; also the names
// written into project files, spelled exactly so.
namespace ProcessorTypeIds {
inline constexpr char perspectiveCorrector[] = "PERSPCORR";
inline constexpr char splineEdges[] = "BEZIERROCESSOR";
inline constexpr char warp[] = "WARPRROCESSOR";
inline constexpr char blend[] = "BLENDPROC";
} // namespace ProcessorTypeIds
