/*
 * Builds the GL state that all renderers draw with and hands it out through static getters. The
 * first initializeGL() creates the function table, then the programs with their uniform locations,
 * then the three grid-line buffers, which are made through that table. Later renderers find the
 * shared flag set and only mark themselves ready. A program that fails to link is logged but kept,
 * so drawing code has to test both the pointer and isLinked().
 */
#include "render/BaseRender.h"

#include "app/LogCategory.h"
#include "render/BaseRenderShared.h"
#include "render/GLShader.h"
#include "model/MeshIndices.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex s_setUpMutex;

GLShader *buildProgram(const char *name, const char *failureLine)
{
    auto *program = new GLShader;
    const QString base = QStringLiteral(":/GLSL/") + QLatin1String(name);
    program->buildFromFiles(base + ".vert", base + ".frag");
    if (!program->isLinked())
        qCDebug(lcMsg).noquote() << failureLine << program->log();
    return program;
}

void setUpAreaProgram(BaseRenderShared &s)
{
    s.area = buildProgram("renderArea", "Area shader link is failed:");
    // A program that did not link cannot be bound (nor released): it stays
    // unresolved and the drawing calls skip it.
    if (!s.area->isLinked())
        return;
    s.area->bind();
    AreaProgram::resolve(s.area, s.areaLoc);
    s.area->release();
}

void buildGridLineBuffer(BaseRenderShared &s, int level, int cells, int step)
{
    KorboOpenGLFunctions *f = s.gl;
    if (s.gridBuffer[level])
        f->glDeleteBuffers(1, &s.gridBuffer[level]);
    const QVector<quint32> indices = BaseRender::gridLineIndices(cells, step);
    const int points = cells + 1;
    f->glGenBuffers(1, &s.gridBuffer[level]);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s.gridBuffer[level]);
    // Room for two indices per lattice point: 4 cells a side give 5 x 5 x 2 = 50 indices, 200
    // bytes. The real list then fills the front and must not be longer, or glBufferSubData fails;
    // gridCount holds its true length, so an unused tail is not drawn.
    f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(points) * points * 2 * sizeof(quint32), nullptr,
                    GL_STREAM_DRAW);
    f->glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(indices.size()) * sizeof(quint32),
                       indices.constData());
    s.gridCount[level] = indices.size();
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace

BaseRenderShared &BaseRenderShared::instance()
{
    static BaseRenderShared shared;
    return shared;
}

BaseRender::BaseRender(QObject *parent)
    : QObject(parent)
{
}

BaseRender::~BaseRender() = default;

void BaseRender::initializeGL()
{
    // Comes before the shared check, so that a renderer initialised after the first becomes ready
    // too.
    m_glReady = true;
    BaseRenderShared &s = BaseRenderShared::instance();
    // Held until the set-up ends: a second renderer on another thread waits here until the
    // programs and buffers exist.
    QMutexLocker lock(&s_setUpMutex);
    if (s.setUp)
        return;
    s.gl = new KorboOpenGLFunctions;
    s.gl->initializeFunctions();
    // Set before the programs so that a failing step never runs the set-up twice.
    s.setUp = true;

    setUpAreaProgram(s);

    s.imageMask = buildProgram("renderImgMask", "Image mask shader link is failed:");
    s.mask = buildProgram("renderMask", "Mask shader link is failed:");
    s.blend = buildProgram("renderBlend", "Blending shader link is failed:");
    s.resolveMaskLocations();

    for (int level = 0; level < 3; ++level)
        buildGridLineBuffer(s, level, MeshIndices::cellsOfLevel(level), MeshIndices::gridLineStep(level));
}

KorboOpenGLFunctions *BaseRender::gl()
{
    return BaseRenderShared::instance().gl;
}

bool BaseRender::isSharedSetUp()
{
    // setUp turns true early in initializeGL(); taking the lock keeps a caller from seeing it
    // before the rest is built.
    QMutexLocker lock(&s_setUpMutex);
    return BaseRenderShared::instance().setUp;
}

GLShader *BaseRender::areaProgram()
{
    return BaseRenderShared::instance().area;
}

GLShader *BaseRender::imageMaskProgram()
{
    return BaseRenderShared::instance().imageMask;
}

GLShader *BaseRender::maskProgram()
{
    return BaseRenderShared::instance().mask;
}

GLShader *BaseRender::blendProgram()
{
    return BaseRenderShared::instance().blend;
}

QVector<quint32> BaseRender::gridLineIndices(int cells, int step)
{
    const std::vector<quint32> lines = MeshIndices::gridLines(cells, step);
    return QVector<quint32>(lines.begin(), lines.end());
}

GLuint BaseRender::gridLineBuffer(int level)
{
    // Buffer 0 stands for no such level, and renderMeshGrid() draws nothing for it.
    if (level < 0 || level > 2)
        return 0;
    return BaseRenderShared::instance().gridBuffer[level];
}

int BaseRender::gridLineIndexCount(int level)
{
    if (level < 0 || level > 2)
        return 0;
    return BaseRenderShared::instance().gridCount[level];
}
