/*
 * Fills a GLFunctionTable by looking up each listed name and reports which needed entry is still
 * null. load expands the header's two lists into one resolve call per entry, and isComplete rests
 * on firstMissing, so the check and the logged name cannot disagree.
 */
#include "plugin/GLFunctionTable.h"

#include "platform/GLProcAddress.h"

#include <QByteArray>
#include <QDebug>

namespace {

template <typename T>
void resolve(T *entry, const char *name, bool ext)
{
    PlatformGL::Function f = nullptr;
    if (ext)
        f = PlatformGL::procAddress((QByteArray(name) + "EXT").constData());
    // Reached when EXT names are not wanted or the driver lacks one: glBindFramebufferEXT is tried
    // first, then glBindFramebuffer.
    if (!f)
        f = PlatformGL::procAddress(name);
    *entry = reinterpret_cast<T>(f);
    if (!f)
        qDebug() << "OpenGL entry point is not available:" << name;
}

} // namespace

void GLFunctionTable::load(GLFunctionTable *table, bool ext)
{
    if (!table)
        return;
#define KORBO_GL_RESOLVE_FB(type, name) resolve(&table->name, #name, ext);
// The fixed group passes false whatever the caller asked, so its names never get the suffix.
#define KORBO_GL_RESOLVE(type, name) resolve(&table->name, #name, false);
    KORBO_GL_FRAMEBUFFER_ENTRIES(KORBO_GL_RESOLVE_FB)
    KORBO_GL_FIXED_ENTRIES(KORBO_GL_RESOLVE)
#undef KORBO_GL_RESOLVE
#undef KORBO_GL_RESOLVE_FB
}

// Tests only the entries listed here, in this order, and stops at the first null. Code that starts
// to call another entry needs a line here too.
const char *GLFunctionTable::firstMissing() const
{
#define KORBO_GL_CHECK(name)                                                                       \
    if (!name)                                                                                     \
        return #name;
    KORBO_GL_CHECK(glBindFramebuffer)
    KORBO_GL_CHECK(glDeleteFramebuffers)
    KORBO_GL_CHECK(glGenFramebuffers)
    KORBO_GL_CHECK(glFramebufferTexture2D)
    KORBO_GL_CHECK(glBlendFuncSeparate)
    KORBO_GL_CHECK(glActiveTexture)
    KORBO_GL_CHECK(glAttachShader)
    KORBO_GL_CHECK(glCompileShader)
    KORBO_GL_CHECK(glCreateProgram)
    KORBO_GL_CHECK(glCreateShader)
    KORBO_GL_CHECK(glDeleteProgram)
    KORBO_GL_CHECK(glDeleteShader)
    KORBO_GL_CHECK(glGetProgramInfoLog)
    KORBO_GL_CHECK(glGetProgramiv)
    KORBO_GL_CHECK(glGetShaderInfoLog)
    KORBO_GL_CHECK(glGetShaderiv)
    KORBO_GL_CHECK(glGetUniformLocation)
    KORBO_GL_CHECK(glLinkProgram)
    KORBO_GL_CHECK(glShaderSource)
    KORBO_GL_CHECK(glUniform1f)
    KORBO_GL_CHECK(glUniform1i)
    KORBO_GL_CHECK(glUniform4f)
    KORBO_GL_CHECK(glUniform4i)
    KORBO_GL_CHECK(glUniformMatrix4fv)
    KORBO_GL_CHECK(glUseProgram)
    KORBO_GL_CHECK(glBindBuffer)
    KORBO_GL_CHECK(glGenBuffers)
    KORBO_GL_CHECK(glDeleteBuffers)
    KORBO_GL_CHECK(glBufferData)
    KORBO_GL_CHECK(glMapBuffer)
    KORBO_GL_CHECK(glUnmapBuffer)
#undef KORBO_GL_CHECK
    return nullptr;
}

bool GLFunctionTable::isComplete() const
{
    return firstMissing() == nullptr;
}
