#pragma once

#include <QOpenGLFunctions_2_1>
#include <qopenglext.h>

// The one OpenGL function table of the program: the 2.1 compatibility
// functions plus the entry points the renderers need beyond them (framebuffer
// objects, blits, multisample storage, separate blend factors, sync objects).
// Resolved once by name from the current context and then used with every
// context of the shared group.
class KorboOpenGLFunctions : public QOpenGLFunctions_2_1
{
public:
    KorboOpenGLFunctions() = default;
    ~KorboOpenGLFunctions() override = default;

    // With a context current: initialises the 2.1 base for it and resolves the
    // extra entry points by their core names. Returns the base's result. A name
    // the driver does not export stays null and is logged once.
    bool initializeFunctions();

    // The largest sample count the driver allows for multisampled storage
    // (GL_MAX_SAMPLES), 0 when multisampling is not available. Needs a current
    // context.
    int maxSamples();
    // A sample count the driver accepts: the requested one clamped to maxSamples().
    int clampSamples(int requested);

    PFNGLBINDFRAMEBUFFERPROC glBindFramebuffer = nullptr;
    PFNGLBINDRENDERBUFFERPROC glBindRenderbuffer = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC glCheckFramebufferStatus = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC glDeleteFramebuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC glDeleteRenderbuffers = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC glFramebufferRenderbuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE1DPROC glFramebufferTexture1D = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC glFramebufferTexture2D = nullptr;
    PFNGLFRAMEBUFFERTEXTURE3DPROC glFramebufferTexture3D = nullptr;
    PFNGLGENFRAMEBUFFERSPROC glGenFramebuffers = nullptr;
    PFNGLGENRENDERBUFFERSPROC glGenRenderbuffers = nullptr;
    PFNGLGENERATEMIPMAPPROC glGenerateMipmap = nullptr;
    PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC glGetFramebufferAttachmentParameteriv = nullptr;
    PFNGLGETRENDERBUFFERPARAMETERIVPROC glGetRenderbufferParameteriv = nullptr;
    PFNGLISFRAMEBUFFERPROC glIsFramebuffer = nullptr;
    PFNGLISRENDERBUFFERPROC glIsRenderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC glRenderbufferStorage = nullptr;
    PFNGLBLITFRAMEBUFFERPROC glBlitFramebuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC glRenderbufferStorageMultisample = nullptr;
    PFNGLBLENDFUNCSEPARATEPROC glBlendFuncSeparate = nullptr;
    PFNGLFENCESYNCPROC glFenceSync = nullptr;
    PFNGLISSYNCPROC glIsSync = nullptr;
    PFNGLDELETESYNCPROC glDeleteSync = nullptr;
    PFNGLCLIENTWAITSYNCPROC glClientWaitSync = nullptr;
    PFNGLWAITSYNCPROC glWaitSync = nullptr;
};
