/*
 * Compiles and links a vertex and a fragment shader from memory or from files, stopping at the
 * first step that fails. The file route only loads the text and then joins the source route.
 */
#include "render/GLShader.h"

#include "app/LogCategory.h"

#include <QFile>

namespace {

bool readWhole(const QString &path, QByteArray &into)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcMsg) << "Can't open file:" << path;
        return false;
    }
    into = file.readAll();
    return true;
}

} // namespace

GLShader::GLShader()
    : QOpenGLShaderProgram(nullptr)
{
    initializeFunctions();
}

bool GLShader::buildFromSources(const QByteArray &vertexSource, const QByteArray &fragmentSource)
{
    // Stored before compiling, so the sources remain available even when the build fails.
    m_vertexSource = vertexSource;
    m_fragmentSource = fragmentSource;
    if (!addShaderFromSourceCode(QOpenGLShader::Vertex, vertexSource))
        return false;
    if (!addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource))
        return false;
    return link();
}

bool GLShader::buildFromFiles(const QString &vertexPath, const QString &fragmentPath)
{
    if (!readWhole(vertexPath, m_vertexSource))
        return false;
    // If this read fails, the vertex source has already been replaced but nothing has been
    // compiled.
    if (!readWhole(fragmentPath, m_fragmentSource))
        return false;
    return buildFromSources(m_vertexSource, m_fragmentSource);
}
