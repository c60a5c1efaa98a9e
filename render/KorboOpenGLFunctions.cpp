/*
 * Fills the function table from the current context and answers how many samples multisampled
 * storage may have. The base class is set up first, then each extra pointer is looked up by name,
 * and the names that come back null are gathered into a single warning. The sample queries rely on
 * that table, so initializeFunctions() has to run before them.
 */
#include "render/KorboOpenGLFunctions.h"

#include "app/LogCategory.h"

#include <QOpenGLContext>
#include <QStringList>

namespace {

// Fn is deduced from the member passed in, so the cast takes that member's exact signature. The
// entry is overwritten even when the lookup gives null, so a repeated run keeps no pointer from an
// earlier one.
template <typename Fn>
void resolve(QOpenGLContext *context, Fn &entry, const char *name, QStringList &missing)
{
    entry = reinterpret_cast<Fn>(context->getProcAddress(name));
    if (!entry)
        missing << QString::fromLatin1(name);
}

} // namespace

bool KorboOpenGLFunctions::initializeFunctions()
{
    const bool ok = initializeOpenGLFunctions();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // Lookup needs a context; without one the extra pointers stay as they were, null on a first
    // run.
    if (!context)
        return ok;

    QStringList missing;
    resolve(context, glBindFramebuffer, "glBindFramebuffer", missing);
    resolve(context, glBindRenderbuffer, "glBindRenderbuffer", missing);
    resolve(context, glCheckFramebufferStatus, "glCheckFramebufferStatus", missing);
    resolve(context, glDeleteFramebuffers, "glDeleteFramebuffers", missing);
    resolve(context, glDeleteRenderbuffers, "glDeleteRenderbuffers", missing);
    resolve(context, glFramebufferRenderbuffer, "glFramebufferRenderbuffer", missing);
    resolve(context, glFramebufferTexture1D, "glFramebufferTexture1D", missing);
    resolve(context, glFramebufferTexture2D, "glFramebufferTexture2D", missing);
    resolve(context, glFramebufferTexture3D, "glFramebufferTexture3D", missing);
    resolve(context, glGenFramebuffers, "glGenFramebuffers", missing);
    resolve(context, glGenRenderbuffers, "glGenRenderbuffers", missing);
    resolve(context, glGenerateMipmap, "glGenerateMipmap", missing);
    resolve(context, glGetFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameteriv", missing);
    resolve(context, glGetRenderbufferParameteriv, "glGetRenderbufferParameteriv", missing);
    resolve(context, glIsFramebuffer, "glIsFramebuffer", missing);
    resolve(context, glIsRenderbuffer, "glIsRenderbuffer", missing);
    resolve(context, glRenderbufferStorage, "glRenderbufferStorage", missing);
    resolve(context, glBlitFramebuffer, "glBlitFramebuffer", missing);
    resolve(context, glRenderbufferStorageMultisample, "glRenderbufferStorageMultisample", missing);
    // This member hides the base class's method of the same name, so callers go through the
    // pointer resolved here.
    resolve(context, glBlendFuncSeparate, "glBlendFuncSeparate", missing);
    resolve(context, glFenceSync, "glFenceSync", missing);
    resolve(context, glIsSync, "glIsSync", missing);
    resolve(context, glDeleteSync, "glDeleteSync", missing);
    resolve(context, glClientWaitSync, "glClientWaitSync", missing);
    resolve(context, glWaitSync, "glWaitSync", missing);

    // The renderers call these without checking, so a driver that lacks one is
    // worth one line in the log before anything crashes.
    if (!missing.isEmpty())
        qCWarning(lcMsg) << "OpenGL entry points not exported by the driver:" << missing.join(", ");
    // Missing extra names do not change this result: true can still come with null pointers.
    return ok;
}

int KorboOpenGLFunctions::maxSamples()
{
    if (!glRenderbufferStorageMultisample)
        return 0;
    // A failed query leaves the variable untouched, so it starts at 0.
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    // Drain the error a driver without multisampling raises for the query.
    while (glGetError() != GL_NO_ERROR) {
    }
    return samples > 0 ? samples : 0;
}

int KorboOpenGLFunctions::clampSamples(int requested)
{
    // Zero or less means no multisampling and is answered without touching GL.
    if (requested <= 0)
        return 0;
    // With a limit of 4, a request for 8 gives 4 and one for 2 stays 2; with a limit of 0 both
    // give 0.
    return qMin(requested, maxSamples());
}
