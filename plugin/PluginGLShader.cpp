/*
 * Builds one GLSL program from a vertex and a fragment source and passes uniform values to it
 * through a function table of its own. Sources come from files or straight from the caller, and
 * both ways end in build, which compiles, links and collects the logs. The link status kept there
 * decides what isLinked answers. The uniform setters act on the program in use, so bind comes
 * before them.
 */
#include "plugin/PluginGLShader.h"

#include <QDebug>
#include <QFile>

#include <vector>

PluginGLShader::PluginGLShader()
{
    GLFunctionTable::load(&m_gl, true);
}

PluginGLShader::~PluginGLShader()
{
    // Only the two delete entry points matter here, so a table that lacks others still frees its
    // objects.
    if (!m_gl.glDeleteShader || !m_gl.glDeleteProgram)
        return;
    if (m_fragmentShader)
        m_gl.glDeleteShader(m_fragmentShader);
    if (m_vertexShader)
        m_gl.glDeleteShader(m_vertexShader);
    if (m_program)
        m_gl.glDeleteProgram(m_program);
}

bool PluginGLShader::loadFromFiles(const QString &vertexPath, const QString &fragmentPath)
{
    QFile vertex(vertexPath);
    if (!vertex.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open file:" << vertexPath;
        return false;
    }
    m_vertexSource = vertex.readAll();
    QFile fragment(fragmentPath);
    if (!fragment.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug() << "Can't open file:" << fragmentPath;
        return false;
    }
    m_fragmentSource = fragment.readAll();
    return build(m_vertexSource, m_fragmentSource);
}

bool PluginGLShader::build(const QByteArray &vertexSource, const QByteArray &fragmentSource)
{
    m_log.clear();
    m_vertexSource = vertexSource;
    m_fragmentSource = fragmentSource;
    // With an incomplete table no OpenGL call is made; the log names the first missing entry point
    // and the status reads as not linked.
    if (!m_gl.isComplete()) {
        m_log = QStringLiteral("OpenGL entry point %1 is missing\n").arg(QLatin1String(m_gl.firstMissing()));
        m_linkStatus = 0;
        return false;
    }
    // The program and shader names are made by the first build and kept, so a later build compiles
    // into the same objects.
    if (!m_program) {
        m_program = m_gl.glCreateProgram();
        if (!m_vertexShader)
            m_vertexShader = m_gl.glCreateShader(GL_VERTEX_SHADER);
        if (!m_fragmentShader)
            m_fragmentShader = m_gl.glCreateShader(GL_FRAGMENT_SHADER);
    }
    auto compile = [&](GLuint shader, const QByteArray &source) {
        // An empty source counts as a failed stage and leaves nothing in the log.
        if (!shader || !m_program || source.isEmpty())
            return false;
        const GLchar *text = source.constData();
        const GLint length = GLint(source.size());
        m_gl.glShaderSource(shader, 1, &text, &length);
        m_gl.glCompileShader(shader);
        GLint status = 0;
        m_gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status == 1) {
            m_gl.glAttachShader(m_program, shader);
            return true;
        }
        appendShaderLog(shader);
        return false;
    };
    // Both stages are compiled before either result is tested, so one log shows the errors of
    // both.
    const bool fragmentOk = compile(m_fragmentShader, m_fragmentSource);
    const bool vertexOk = compile(m_vertexShader, m_vertexSource);
    if (fragmentOk && vertexOk) {
        m_gl.glLinkProgram(m_program);
        // The link log is taken whatever the outcome, so warnings of a good link are kept too.
        appendProgramLog();
        m_gl.glGetProgramiv(m_program, GL_LINK_STATUS, &m_linkStatus);
    } else {
        m_linkStatus = 0;
    }
    return m_linkStatus != 0;
}

void PluginGLShader::appendShaderLog(GLuint shader)
{
    appendLog(shader, m_gl.glGetShaderiv, m_gl.glGetShaderInfoLog);
}

void PluginGLShader::appendProgramLog()
{
    appendLog(m_program, m_gl.glGetProgramiv, m_gl.glGetProgramInfoLog);
}

template <typename GetIv, typename GetLog>
void PluginGLShader::appendLog(GLuint object, GetIv getIv, GetLog getLog)
{
    GLint length = 0;
    getIv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the closing null, so 0 means that there is no log.
    if (length < 1)
        return;
    std::vector<GLchar> buffer(maxLogBytes);
    GLsizei written = 0;
    getLog(object, maxLogBytes, &written, buffer.data());
    m_log += QString::fromLatin1(buffer.data(), qBound(0, int(written), maxLogBytes)) + QLatin1Char('\n');
}

bool PluginGLShader::isLinked() const
{
    return m_program && m_vertexShader && m_fragmentShader && m_linkStatus == 1;
}

bool PluginGLShader::bind()
{
    if (!m_program || !m_gl.glUseProgram)
        return false;
    m_gl.glUseProgram(m_program);
    return true;
}

void PluginGLShader::release()
{
    if (m_gl.glUseProgram)
        m_gl.glUseProgram(0);
}

int PluginGLShader::uniformLocation(const char *name)
{
    // Without a program the answer is -1, the value OpenGL gives for an unknown name; the setters
    // skip negative locations.
    if (!m_program || !m_gl.glGetUniformLocation)
        return -1;
    return m_gl.glGetUniformLocation(m_program, name);
}

void PluginGLShader::setUniformValue(int location, GLint value)
{
    if (location >= 0)
        m_gl.glUniform1i(location, value);
}

void PluginGLShader::setUniformValue(int location, GLfloat value)
{
    if (location >= 0)
        m_gl.glUniform1f(location, value);
}

void PluginGLShader::setUniformValue(int location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    if (location >= 0)
        m_gl.glUniform4f(location, x, y, z, w);
}

void PluginGLShader::setUniformMatrix4(int location, const GLfloat *matrix)
{
    // GL_FALSE means no transposing: the 16 floats are read column by column.
    if (location >= 0)
        m_gl.glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}
