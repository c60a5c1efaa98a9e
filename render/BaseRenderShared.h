#pragma once

#include "render/KorboOpenGLFunctions.h"

class GLShader;

// Uniform locations of the area program.
struct AreaLocations
{
    enum Units { OutMaskUnit = 4, InMaskUnit = 5, OutOverlayUnit = 6, InOverlayUnit = 7 };

    int inputTexture[4] = {-1, -1, -1, -1};
    int inputOpacity[4] = {-1, -1, -1, -1};
    int inputMix12 = -1;
    int inputMix23 = -1;
    int inputMix34 = -1;
    int inTextureUse = -1;
    int inTextureInvert = -1;
    int fillColor = -1;
    int outMaskTexture = -1;
    int inMaskTexture = -1;
    int hasOutMask = -1;
    int hasInMask = -1;
    int outOverlayTexture = -1;
    int inOverlayTexture = -1;
    int hasOutOverlay = -1;
    int hasInOverlay = -1;
    int widthInput = -1;
    int heightInput = -1;
    int inputRealWidth = -1;
    int inputRealHeight = -1;
    int gammaR = -1;
    int gammaG = -1;
    int gammaB = -1;
    int contrast = -1;
    int bright = -1;
    int blackL = -1;
    int whiteL = -1;
    int saturation = -1;
    int opacity = -1;
};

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
