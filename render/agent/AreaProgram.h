#pragma once

#include "model/AreaRenderBlock.h"

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <cstring>

// The area program ("renderArea") as the program's renderers and the host
// plug-in both drive it: its uniform locations, its fixed texture units and
// the uniforms one slice's render parameters give. Templates over the program
// class, since the program uses Qt's shader class and the plug-in (Qt Core
// only) its own; both offer uniformLocation(const char *) and the
// setUniformValue overloads for one int, one float and four floats.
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
    int outMaskShift = -1;
    int inMaskShift = -1;
};

namespace AreaProgram {

// A weight that is not a number counts as 0.
inline float clamp01(float v)
{
    if (!(v == v))
        return 0.0f;
    return qBound(0.0f, v, 1.0f);
}

// The switches the program takes from one block, packed as a key for a copy
// of the program with them compiled in: layer combination (bits 0-2), output
// mask mode (bits 3-4), input mask mode (bits 5-6), output and input overlay
// (bits 7, 8), and (bit 9) all three gammas exactly 1. -1 for a layer count
// no copy is made for.
inline int variantKey(const AreaRenderBlock &data, bool smoothMasks)
{
    const int count = data.layerCount;
    if (count > 4)
        return -1;
    int use = count > 0 ? count : 0;
    if (count == 3 && data.mixOrder)
        use = 7;
    const int maskMode = smoothMasks ? 2 : 1;
    const int outMask = data.outMaskTexture ? maskMode : 0;
    const int inMask = data.inMaskTexture ? maskMode : 0;
    const bool unitGamma = data.gammaR * data.gamma == 1.0f && data.gammaG * data.gamma == 1.0f
                           && data.gammaB * data.gamma == 1.0f;
    return use | outMask << 3 | inMask << 5 | (data.outOverlayTexture ? 1 : 0) << 7
           | (data.inOverlayTexture ? 1 : 0) << 8 | (unitGamma ? 1 : 0) << 9;
}

// The fragment source of the copy for `key`: the generic source with the
// switches defined right after its #version line. Empty when the source does
// not start with one.
inline QByteArray variantFragmentSource(const QByteArray &generic, int key)
{
    const int afterVersion = generic.indexOf('\n') + 1;
    if (afterVersion <= 0 || !generic.startsWith("#version"))
        return QByteArray();
    QByteArray fragment = generic;
    const QByteArray defines = QByteArray("#define FIXED_TEXTURE_USE ") + QByteArray::number(key & 7)
                               + "\n#define FIXED_OUT_MASK " + QByteArray::number(key >> 3 & 3)
                               + "\n#define FIXED_IN_MASK " + QByteArray::number(key >> 5 & 3)
                               + "\n#define FIXED_OUT_OVERLAY " + QByteArray::number(key >> 7 & 1)
                               + "\n#define FIXED_IN_OVERLAY " + QByteArray::number(key >> 8 & 1) + "\n"
                               + (key >> 9 & 1 ? "#define FIXED_UNIT_GAMMA\n" : "");
    fragment.insert(afterVersion, defines);
    return fragment;
}

// With the program bound: resolves every location and binds the samplers to
// their units (layers 0..3, then the two masks and the two overlays).
template <class Program>
void resolve(Program *p, AreaLocations &l)
{
    for (int k = 0; k < 4; ++k) {
        l.inputTexture[k] = p->uniformLocation(("inputTexture" + QByteArray::number(k + 1)).constData());
        l.inputOpacity[k] = p->uniformLocation(("inputOpacity" + QByteArray::number(k + 1)).constData());
    }
    l.inputMix12 = p->uniformLocation("inputMix12");
    l.inputMix23 = p->uniformLocation("inputMix23");
    l.inputMix34 = p->uniformLocation("inputMix34");
    l.inTextureUse = p->uniformLocation("inTextureUse");
    l.inTextureInvert = p->uniformLocation("inTextureInvert");
    l.fillColor = p->uniformLocation("fillColor");
    l.outMaskTexture = p->uniformLocation("outMaskTexture");
    l.inMaskTexture = p->uniformLocation("inMaskTexture");
    l.hasOutMask = p->uniformLocation("hasOutMask");
    l.hasInMask = p->uniformLocation("hasInMask");
    l.outOverlayTexture = p->uniformLocation("outOverlayTexture");
    l.inOverlayTexture = p->uniformLocation("inOverlayTexture");
    l.hasOutOverlay = p->uniformLocation("hasOutOverlay");
    l.hasInOverlay = p->uniformLocation("hasInOverlay");
    l.widthInput = p->uniformLocation("_widthInput");
    l.heightInput = p->uniformLocation("_heightInput");
    l.inputRealWidth = p->uniformLocation("_inputRealWidth");
    l.inputRealHeight = p->uniformLocation("_inputRealHeight");
    l.gammaR = p->uniformLocation("_gammaR");
    l.gammaG = p->uniformLocation("_gammaG");
    l.gammaB = p->uniformLocation("_gammaB");
    l.contrast = p->uniformLocation("_contrast");
    l.bright = p->uniformLocation("_bright");
    l.blackL = p->uniformLocation("_blackL");
    l.whiteL = p->uniformLocation("_whiteL");
    l.saturation = p->uniformLocation("_saturation");
    l.opacity = p->uniformLocation("_opacity");
    l.outMaskShift = p->uniformLocation("outMaskShift");
    l.inMaskShift = p->uniformLocation("inMaskShift");
    for (int k = 0; k < 4; ++k)
        p->setUniformValue(l.inputTexture[k], int(k));
    p->setUniformValue(l.outMaskTexture, int(AreaLocations::OutMaskUnit));
    p->setUniformValue(l.inMaskTexture, int(AreaLocations::InMaskUnit));
    p->setUniformValue(l.outOverlayTexture, int(AreaLocations::OutOverlayUnit));
    p->setUniformValue(l.inOverlayTexture, int(AreaLocations::InOverlayUnit));
}

// With the program bound: every uniform of one slice but the textures, which
// the caller binds. size: the renderer's size (the supersampled masks' step);
// smoothMasks: masks are read as the average of four samples.
template <class Program>
void setUniforms(Program *p, const AreaLocations &l, const AreaRenderBlock &data, const QSize &size,
                 bool smoothMasks)
{
    const int count = data.layerCount;
    if (count > 0) {
        float invert[4] = {0, 0, 0, 0};
        for (int k = 0; k < qMin(count, 4); ++k) {
            p->setUniformValue(l.inputOpacity[k], clamp01(data.layers[k].opacity));
            invert[k] = float(data.layers[k].flipped & 0xFF);
        }
        int use = count;
        if (count >= 2)
            p->setUniformValue(l.inputMix12, clamp01(data.layers[1].mix));
        if (count >= 3)
            p->setUniformValue(l.inputMix23, clamp01(data.layers[2].mix));
        if (count >= 4)
            p->setUniformValue(l.inputMix34, clamp01(data.layers[3].mix));
        if (count == 3 && data.mixOrder)
            use = 7;
        p->setUniformValue(l.inTextureUse, int(use));
        p->setUniformValue(l.inTextureInvert, invert[0], invert[1], invert[2], invert[3]);
    } else {
        p->setUniformValue(l.inTextureUse, int(0));
        p->setUniformValue(l.inTextureInvert, 0.0f, 0.0f, 0.0f, 0.0f);
        unsigned char bgra[4];
        std::memcpy(bgra, &data.fillColor, 4); // stored as the bytes B, G, R, A
        p->setUniformValue(l.fillColor, bgra[2] / 255.0f, bgra[1] / 255.0f, bgra[0] / 255.0f, bgra[3] / 255.0f);
    }

    const int maskMode = smoothMasks ? 2 : 1;
    p->setUniformValue(l.hasOutMask, data.outMaskTexture ? maskMode : int(0));
    p->setUniformValue(l.hasInMask, data.inMaskTexture ? maskMode : int(0));
    p->setUniformValue(l.hasOutOverlay, int(data.outOverlayTexture ? 1 : 0));
    p->setUniformValue(l.hasInOverlay, int(data.inOverlayTexture ? 1 : 0));

    p->setUniformValue(l.inputRealWidth, float(data.inputRealWidth));
    p->setUniformValue(l.inputRealHeight, float(data.inputRealHeight));
    p->setUniformValue(l.widthInput, float(size.width()));
    p->setUniformValue(l.heightInput, float(size.height()));

    p->setUniformValue(l.gammaR, data.gammaR * data.gamma);
    p->setUniformValue(l.gammaG, data.gammaG * data.gamma);
    p->setUniformValue(l.gammaB, data.gammaB * data.gamma);
    p->setUniformValue(l.saturation, data.saturation);
    p->setUniformValue(l.opacity, data.opacity);
    p->setUniformValue(l.contrast, data.contrast);
    p->setUniformValue(l.bright, data.bright);
    p->setUniformValue(l.whiteL, data.whiteLevel);
    p->setUniformValue(l.blackL, data.blackLevel);
}

} // namespace AreaProgram
