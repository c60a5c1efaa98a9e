#pragma once

#include "plugin/GLFunctionTable.h"

#include <QByteArray>
#include <QString>

// A GLSL program of the plug-in, built through its own function table (the
// plug-in has no Qt shader class). Not a QObject. Used on the thread whose
// context made it.
class PluginGLShader
{
public:
    // Info logs are read into a buffer of this size; longer ones are cut.
    static constexpr int maxLogBytes = 65536;

    // A context must be current: loads the table.
    PluginGLShader();
    ~PluginGLShader();
    PluginGLShader(const PluginGLShader &) = delete;
    PluginGLShader &operator=(const PluginGLShader &) = delete;

    // Reads both files whole as text (vertex first), then builds. A file that
    // cannot be opened logs "Can't open file:" with its path and builds nothing.
    bool loadFromFiles(const QString &vertexPath, const QString &fragmentPath);
    // Compiles both stages and links when both compiled; compile and link logs
    // are collected in log().
    bool build(const QByteArray &vertexSource, const QByteArray &fragmentSource);

    bool isLinked() const;
    // The sources of the last build.
    QByteArray vertexSource() const { return m_vertexSource; }
    QByteArray fragmentSource() const { return m_fragmentSource; }
    QString log() const { return m_log; }
    GLuint programId() const { return m_program; }

    bool bind();
    void release();
    int uniformLocation(const char *name);
    void setUniformValue(int location, GLint value);
    void setUniformValue(int location, GLfloat value);
    void setUniformValue(int location, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
    void setUniformMatrix4(int location, const GLfloat *matrix);

private:
    void appendShaderLog(GLuint shader);
    void appendProgramLog();
    // Info logs longer than maxLogBytes are cut.
    template <typename GetIv, typename GetLog>
    void appendLog(GLuint object, GetIv getIv, GetLog getLog);

    GLFunctionTable m_gl;
    QByteArray m_vertexSource;
    QByteArray m_fragmentSource;
    GLuint m_program = 0;
    GLuint m_vertexShader = 0;
    GLuint m_fragmentShader = 0;
    GLint m_linkStatus = 0;
    QString m_log;
};
