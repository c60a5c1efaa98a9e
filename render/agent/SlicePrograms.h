#pragma once

#include "render/agent/AreaProgram.h"

#include <QHash>

// The four programs that draw a slice and its masks, as the program's
// renderers and the host plug-in both hold them: the area program with its
// copies, the image-mask, vector-mask and edge-blend programs, their uniform
// locations, and the grid-line index buffers of the three mesh levels. A
// template over the program class for the same reason as AreaProgram: the
// program uses Qt's shader class, the plug-in (Qt Core only) its own.
template <class Program>
struct SlicePrograms
{
    struct ImageMaskLocations
    {
        int maskTransform = -1;
        int inputTexture = -1;
        int contrast = -1;
        int threshold = -1;
        int bright = -1;
    };
    struct MaskLocations
    {
        int smooth = -1;
        int alphaMode = -1;
    };
    struct BlendLocations
    {
        int gamma = -1;
        int corr = -1;
        int curvature = -1;
    };
    // A copy of the area program with a block's switches compiled in, keyed
    // by AreaProgram::variantKey; a copy that does not build maps to `area`.
    struct AreaVariant
    {
        Program *program = nullptr;
        AreaLocations loc;
    };

    Program *area = nullptr;
    Program *imageMask = nullptr;
    Program *mask = nullptr;
    Program *blend = nullptr;
    AreaLocations areaLoc;
    QHash<int, AreaVariant> areaVariants;
    ImageMaskLocations imageMaskLoc;
    MaskLocations maskLoc;
    BlendLocations blendLoc;
    unsigned gridBuffer[3] = {0, 0, 0};
    int gridCount[3] = {0, 0, 0};

    // The copy of the area program for `key`, made on first use: `make`
    // builds a program from a vertex and a fragment source and answers null
    // (having said why) when it does not build; the generic program then
    // stands for that key. Needs the area program linked and a current
    // context of its share group; the caller serialises calls.
    template <class Make>
    const AreaVariant &areaVariantFor(int key, Make make)
    {
        auto it = areaVariants.constFind(key);
        if (it != areaVariants.constEnd())
            return *it;
        AreaVariant variant;
        variant.program = area;
        variant.loc = areaLoc;
        const QByteArray fragment = AreaProgram::variantFragmentSource(area->fragmentSource(), key);
        if (!fragment.isEmpty()) {
            if (Program *program = make(area->vertexSource(), fragment)) {
                program->bind();
                AreaProgram::resolve(program, variant.loc);
                program->release();
                variant.program = program;
            }
        }
        return *areaVariants.insert(key, variant);
    }

    // Reads the uniform locations of the image-mask, vector-mask and
    // edge-blend programs, once they are built (a program that did not link
    // answers -1 for each).
    void resolveMaskLocations()
    {
        imageMaskLoc.maskTransform = imageMask->uniformLocation("maskTransform");
        imageMaskLoc.inputTexture = imageMask->uniformLocation("inputTexture");
        imageMaskLoc.contrast = imageMask->uniformLocation("contrast");
        imageMaskLoc.threshold = imageMask->uniformLocation("threshold");
        imageMaskLoc.bright = imageMask->uniformLocation("bright");

        maskLoc.smooth = mask->uniformLocation("_smooth");
        maskLoc.alphaMode = mask->uniformLocation("_alphaMode");

        blendLoc.gamma = blend->uniformLocation("_gamma");
        blendLoc.corr = blend->uniformLocation("_corr");
        blendLoc.curvature = blend->uniformLocation("_curvature");
    }

    // With the edge-blend program bound: the three curve values of the ramps.
    template <class Curves>
    void setBlendUniforms(const Curves &curves)
    {
        blend->setUniformValue(blendLoc.gamma, curves.gamma);
        blend->setUniformValue(blendLoc.corr, curves.corr);
        blend->setUniformValue(blendLoc.curvature, curves.curvature);
    }

    // With the image-mask program bound: sampler unit 0 and the mask's tone
    // values; the transform is the caller's (the two shader classes set
    // matrices differently).
    template <class Mask>
    void setImageMaskUniforms(const Mask &m)
    {
        imageMask->setUniformValue(imageMaskLoc.inputTexture, int(0));
        imageMask->setUniformValue(imageMaskLoc.contrast, m.contrast);
        imageMask->setUniformValue(imageMaskLoc.threshold, m.threshold);
        imageMask->setUniformValue(imageMaskLoc.bright, m.bright);
    }
};
