/*
 * Keeps the type and name of each entry once, in two lists that are expanded wherever something
 * has to happen for each entry. Here they become the members of GLFunctionTable; in load they
 * become the lookups, with the same name serving as member and as the text to search for. A new
 * line in a list therefore yields both, and the choice of list decides whether the EXT name may be
 * tried. A table is made, loaded with the context current, checked with isComplete and only then
 * drawn with.
 */
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// The plug-in's OpenGL entry points above version 1.1, resolved by name through
// the platform's proc-address call with the caller's context current (version
// 1.1 comes straight from the system library). The plug-in links no Qt GUI
// module, so it has no Qt function wrappers to lean on.
//
// Filled once by the thread that makes it, then only read. A name the driver
// does not know stays null; callers check isComplete() (the entry points the
// plug-in draws with) before they draw, so a null entry is never called.

// The framebuffer group: looked up by the EXT name first, then the core name.
#define KORBO_GL_FRAMEBUFFER_ENTRIES(X)                                                     \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                          \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                        \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                            \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                    \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                  \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                          \
    X(PFNGLFRAMEBUFFERTEXTURE1DPROC, glFramebufferTexture1D)                                \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                \
    X(PFNGLFRAMEBUFFERTEXTURE3DPROC, glFramebufferTexture3D)                                \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                          \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                        \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                            \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)  \
    X(PFNGLGETRENDERBUFFERPARAMETERIVPROC, glGetRenderbufferParameteriv)                    \
    X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer)                                              \
    X(PFNGLISRENDERBUFFERPROC, glIsRenderbuffer)                                            \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                  \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                          \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample)

// Every other entry, by its fixed name.
#define KORBO_GL_FIXED_ENTRIES(X)                                                           \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                      \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                      \
    X(PFNGLISSYNCPROC, glIsSync)                                                            \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                    \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                                            \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                        \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                              \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                    \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                              \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                              \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                              \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                              \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                                                \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                        \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                                                  \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                          \
    X(PFNGLGETACTIVEATTRIBPROC, glGetActiveAttrib)                                          \
    X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform)                                        \
    X(PFNGLGETATTACHEDSHADERSPROC, glGetAttachedShaders)                                    \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)                                      \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                      \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                        \
    X(PFNGLGETSHADERSOURCEPROC, glGetShaderSource)                                          \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                  \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                    \
    X(PFNGLGETUNIFORMFVPROC, glGetUniformfv)                                                \
    X(PFNGLGETUNIFORMIVPROC, glGetUniformiv)                                                \
    X(PFNGLGETVERTEXATTRIBPOINTERVPROC, glGetVertexAttribPointerv)                          \
    X(PFNGLGETVERTEXATTRIBDVPROC, glGetVertexAttribdv)                                      \
    X(PFNGLGETVERTEXATTRIBFVPROC, glGetVertexAttribfv)                                      \
    X(PFNGLGETVERTEXATTRIBIVPROC, glGetVertexAttribiv)                                      \
    X(PFNGLISPROGRAMPROC, glIsProgram)                                                      \
    X(PFNGLISSHADERPROC, glIsShader)                                                        \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                  \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                \
    X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate)                                  \
    X(PFNGLSTENCILMASKSEPARATEPROC, glStencilMaskSeparate)                                  \
    X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate)                                      \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                      \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv)                                                    \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                      \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                                    \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                      \
    X(PFNGLUNIFORM2FVPROC, glUniform2fv)                                                    \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                      \
    X(PFNGLUNIFORM2IVPROC, glUniform2iv)                                                    \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                      \
    X(PFNGLUNIFORM3FVPROC, glUniform3fv)                                                    \
    X(PFNGLUNIFORM3IPROC, glUniform3i)                                                      \
    X(PFNGLUNIFORM3IVPROC, glUniform3iv)                                                    \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                      \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                    \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                      \
    X(PFNGLUNIFORM4IVPROC, glUniform4iv)                                                    \
    X(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv)                                        \
    X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                                        \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                        \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                    \
    X(PFNGLVALIDATEPROGRAMPROC, glValidateProgram)                                          \
    X(PFNGLVERTEXATTRIB1DPROC, glVertexAttrib1d)                                            \
    X(PFNGLVERTEXATTRIB1DVPROC, glVertexAttrib1dv)                                          \
    X(PFNGLVERTEXATTRIB1FPROC, glVertexAttrib1f)                                            \
    X(PFNGLVERTEXATTRIB1FVPROC, glVertexAttrib1fv)                                          \
    X(PFNGLVERTEXATTRIB1SPROC, glVertexAttrib1s)                                            \
    X(PFNGLVERTEXATTRIB1SVPROC, glVertexAttrib1sv)                                          \
    X(PFNGLVERTEXATTRIB2DPROC, glVertexAttrib2d)                                            \
    X(PFNGLVERTEXATTRIB2DVPROC, glVertexAttrib2dv)                                          \
    X(PFNGLVERTEXATTRIB2FPROC, glVertexAttrib2f)                                            \
    X(PFNGLVERTEXATTRIB2FVPROC, glVertexAttrib2fv)                                          \
    X(PFNGLVERTEXATTRIB2SPROC, glVertexAttrib2s)                                            \
    X(PFNGLVERTEXATTRIB2SVPROC, glVertexAttrib2sv)                                          \
    X(PFNGLVERTEXATTRIB3DPROC, glVertexAttrib3d)                                            \
    X(PFNGLVERTEXATTRIB3DVPROC, glVertexAttrib3dv)                                          \
    X(PFNGLVERTEXATTRIB3FPROC, glVertexAttrib3f)                                            \
    X(PFNGLVERTEXATTRIB3FVPROC, glVertexAttrib3fv)                                          \
    X(PFNGLVERTEXATTRIB3SPROC, glVertexAttrib3s)                                            \
    X(PFNGLVERTEXATTRIB3SVPROC, glVertexAttrib3sv)                                          \
    X(PFNGLVERTEXATTRIB4NBVPROC, glVertexAttrib4Nbv)                                        \
    X(PFNGLVERTEXATTRIB4NIVPROC, glVertexAttrib4Niv)                                        \
    X(PFNGLVERTEXATTRIB4NSVPROC, glVertexAttrib4Nsv)                                        \
    X(PFNGLVERTEXATTRIB4NUBPROC, glVertexAttrib4Nub)                                        \
    X(PFNGLVERTEXATTRIB4NUBVPROC, glVertexAttrib4Nubv)                                      \
    X(PFNGLVERTEXATTRIB4NUIVPROC, glVertexAttrib4Nuiv)                                      \
    X(PFNGLVERTEXATTRIB4NUSVPROC, glVertexAttrib4Nusv)                                      \
    X(PFNGLVERTEXATTRIB4BVPROC, glVertexAttrib4bv)                                          \
    X(PFNGLVERTEXATTRIB4DPROC, glVertexAttrib4d)                                            \
    X(PFNGLVERTEXATTRIB4DVPROC, glVertexAttrib4dv)                                          \
    X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f)                                            \
    X(PFNGLVERTEXATTRIB4FVPROC, glVertexAttrib4fv)                                          \
    X(PFNGLVERTEXATTRIB4IVPROC, glVertexAttrib4iv)                                          \
    X(PFNGLVERTEXATTRIB4SPROC, glVertexAttrib4s)                                            \
    X(PFNGLVERTEXATTRIB4SVPROC, glVertexAttrib4sv)                                          \
    X(PFNGLVERTEXATTRIB4UBVPROC, glVertexAttrib4ubv)                                        \
    X(PFNGLVERTEXATTRIB4UIVPROC, glVertexAttrib4uiv)                                        \
    X(PFNGLVERTEXATTRIB4USVPROC, glVertexAttrib4usv)                                        \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                  \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                    \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                    \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                              \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                    \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                                                      \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                                  \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)

// Holds one pointer per listed entry, so a call is written f->glBindFramebuffer(...), while OpenGL
// 1.1 functions such as glClear are called directly. Inside the member functions a bare name like
// glUseProgram means the member, which is what firstMissing tests. A complete table may still hold
// null entries: glFenceSync, glBlitFramebuffer and glGenerateMipmap, for example, are resolved and
// logged but not checked. Code that begins to use such an entry must test it itself or add it to
// firstMissing.
struct GLFunctionTable
{
    // The OpenGL version the table stands for, set by whoever makes it.
    int majorVersion = 2;
    // load neither asks the driver for the version nor changes these two fields, and isComplete
    // does not read them. A table whose maker leaves them alone therefore stands for version 2.1,
    // whatever the context really offers.
    int minorVersion = 1;

// Turns X(PFNGLUSEPROGRAMPROC, glUseProgram) into the member "PFNGLUSEPROGRAMPROC glUseProgram =
// nullptr;". The semicolon comes from this macro, as the lists put nothing between their entries.
// The null start value matters: a table that was never loaded fails the check, with
// glBindFramebuffer as its first missing name, instead of holding random addresses.
#define KORBO_GL_MEMBER(type, name) type name = nullptr;
    // Both lists land in one struct, so a name may stand in only one of them and only once; a
    // repeat would not compile. Their order is free, since each entry is found by its name and not
    // by its place. The framebuffer members have the core pointer types even when the EXT function
    // was found, which works because both forms take the same arguments. Only the helper macro is
    // undefined afterwards: the lists must stay defined for load, which expands them again.
    KORBO_GL_FRAMEBUFFER_ENTRIES(KORBO_GL_MEMBER)
    KORBO_GL_FIXED_ENTRIES(KORBO_GL_MEMBER)
#undef KORBO_GL_MEMBER

    // Resolves every entry with a context current. ext: the framebuffer group
    // by its EXT names first (the core name when the driver lacks the EXT one);
    // without it, by the core names only. Missing names are logged once each.
    static void load(GLFunctionTable *table, bool ext);

    // Whether every entry that the plug-in's drawing and uploads call resolved.
    bool isComplete() const;
    // The names among those that did not resolve, for the log.
    const char *firstMissing() const;
};
