#pragma once

#include "render/KorboOpenGLFunctions.h"
#include "render/agent/SlicePrograms.h"

#include <QMutex>

class GLShader;

// The state every BaseRender shares, created once by the first initializeGL
// and kept until the process ends. Used only on threads holding a context of
// the share group; the set-up itself is serialised by BaseRender.
struct BaseRenderShared : SlicePrograms<GLShader>
{
    static BaseRenderShared &instance();

    bool setUp = false;
    KorboOpenGLFunctions *gl = nullptr;
    // Guards areaVariants: copies are made on first use (see
    // BaseRender::renderAreaWithShader) by whichever renderer's thread needs
    // one first.
    QMutex areaVariantMutex;
};
