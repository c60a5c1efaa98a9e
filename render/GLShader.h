#pragma once

#include "render/KorboOpenGLFunctions.h"

#include <QByteArray>
#include <QOpenGLShaderProgram>
#include <QString>

// A GLSL program that carries its own function table and builds itself from a
// vertex and a fragment source, given as text or read from files (resource
// paths under ":/GLSL/" or file-system paths). Owned by whoever creates it.
class GLShader : public QOpenGLShaderProgram, public KorboOpenGLFunctions
{
public:
    // A context must be current.
    GLShader();

    // Compiles the vertex source, then the fragment source, then links; stops at
    // the first step that fails. Nothing is logged: the caller logs log().
    bool buildFromSources(const QByteArray &vertexSource, const QByteArray &fragmentSource);
    // Reads both files whole (vertex first; a vertex file that cannot be opened
    // leaves the fragment file untouched) and builds from their texts.
    bool buildFromFiles(const QString &vertexPath, const QString &fragmentPath);

    QByteArray vertexSource() const { return m_vertexSource; }
    QByteArray fragmentSource() const { return m_fragmentSource; }

private:
    QByteArray m_vertexSource;
    QByteArray m_fragmentSource;
};
