#include "model/EdgeBlendCurves.h"

#include <cstring>

// A new record blends no edge and has the slice's default curve values.
EdgeBlendCurves::EdgeBlendCurves()
{
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    gamma = 2.0f;
    corr = 0.5f;
    curvature = 2.0f;
}
