#pragma once

#include "render/KorboOpenGLFunctions.h"
#include "render/agent/AreaProgram.h"

#include <QHash>
#include <QMutex>

class GLShader;

// The state every BaseRender shares, created once by the first initializeGL
// and kept until the process ends. Used only on threads holding a context of
// the share group; the set-up itself is serialised by BaseRender.
struct BaseRenderShared
{
    static BaseRenderShared &instance();

    bool setUp = false;
    KorboOpenGLFunctions *gl = nullptr;
    GLShader *area = nullptr;
    GLShader *imageMask = nullptr;
    GLShader *mask = nullptr;
    GLShader *blend = nullptr;
    AreaLocations areaLoc;
    // Copies of the area program with its layer, mask and overlay switches
    // fixed, made on first use (see BaseRender::renderAreaWithShader); keyed
    // by the switches. A copy that does not build maps to the program above.
    struct AreaVariant
    {
        GLShader *program = nullptr;
        AreaLocations loc;
    };
    QHash<int, AreaVariant> areaVariants;
    QMutex areaVariantMutex;
    struct
    {
        int maskTransform = -1;
        int inputTexture = -1;
        int contrast = -1;
        int threshold = -1;
        int bright = -1;
    } imageMaskLoc;
    struct
    {
        int smooth = -1;
        int alphaMode = -1;
    } maskLoc;
    struct
    {
        int gamma = -1;
        int corr = -1;
        int curvature = -1;
    } blendLoc;
    GLuint gridBuffer[3] = {0, 0, 0};
    int gridCount[3] = {0, 0, 0};
};
