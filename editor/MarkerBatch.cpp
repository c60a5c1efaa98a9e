#include "editor/MarkerBatch.h"

#include "render/KorboOpenGLFunctions.h"

#include <QDebug>
#include <QHash>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QPair>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The colour as the painter's programs take it: premultiplied by its alpha.
void premultiplied(const QColor &colour, float *rgba)
{
    const float a = float(colour.alphaF());
    rgba[0] = float(colour.redF()) * a;
    rgba[1] = float(colour.greenF()) * a;
    rgba[2] = float(colour.blueF()) * a;
    rgba[3] = a;
}

constexpr double MaxChordErrorPx = 0.05;
constexpr double TwoPi = 6.283185307179586;

// Cosine and sine of the angles 2 pi i / n, i = 0 .. n - 1, for a circle of n
// segments: a pass draws hundreds of circles of a handful of sizes, and the
// same numbers come out of the table as out of the calls. GUI thread only.
const std::vector<std::pair<double, double>> &unitCircle(int n)
{
    static std::vector<std::vector<std::pair<double, double>>> tables;
    if (int(tables.size()) <= n)
        tables.resize(n + 1);
    std::vector<std::pair<double, double>> &table = tables[n];
    if (table.empty()) {
        table.resize(n);
        for (int i = 0; i < n; ++i) {
            const double t = TwoPi * i / n;
            table[i] = {std::cos(t), std::sin(t)};
        }
    }
    return table;
}

// The coverage program. The circle's centre and radii go to window pixels
// in the vertex stage (the marker's numbers come as the first texture
// coordinate); a fragment keeps those of its pixel's samples that lie on the
// circle (a disc: inner radius 0). A shape without a circle has an outer
// radius beyond any sample, so it keeps every sample the rasteriser gave it.
// The fragment stage is built for one target's sample positions, written
// out as constants: a software rasteriser runs it for every pixel the
// shapes touch, and a loop or a branch there costs more than the tests.
const char *const CoverageVertexSource = R"(#version 130
uniform vec4 viewport;
flat out vec2 centre;
flat out vec2 radii;
void main()
{
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
    vec4 c = gl_ModelViewProjectionMatrix * vec4(gl_MultiTexCoord0.xy, 0.0, 1.0);
    centre = (c.xy / c.w * 0.5 + 0.5) * viewport.zw + viewport.xy;
    vec2 unit = (gl_ModelViewProjectionMatrix * vec4(1.0, 0.0, 0.0, 0.0)).xy * 0.5 * viewport.zw / c.w;
    radii = gl_MultiTexCoord0.zw * length(unit);
}
)";
const char *const CoverageFragmentHead = R"(#version 130
#extension GL_ARB_sample_shading : require
flat in vec2 centre;
flat in vec2 radii;
int on(vec2 d, float outer, float inner, int bit)
{
    float dd = dot(d, d);
    return dd <= outer && dd >= inner ? bit : 0;
}
void main()
{
    vec2 pixel = floor(gl_FragCoord.xy) - centre;
    float outer = radii.x * radii.x;
    float inner = radii.y * radii.y;
    int mask = 0;
)";
const char *const CoverageFragmentTail = R"(    if (mask == 0)
        discard;
    gl_SampleMask[0] = mask;
    gl_FragColor = gl_Color;
}
)";

// The outer radius of a shape without a circle.
constexpr float NoCircle = 1e18f;
constexpr int MaxCoverageSamples = 16;

// The coverage program of one share group for one sample count, built on
// first use.
struct CoverageProgram
{
    // Deleted with its share group's last context, never at exit (when no
    // context of the group may be left to free it in).
    QOpenGLShaderProgram *program = nullptr;
    int viewport = -1;
};

bool coverageAllowed = true;

using CoverageKey = QPair<QOpenGLContextGroup *, int>;

QHash<CoverageKey, CoverageProgram> &coveragePrograms()
{
    static QHash<CoverageKey, CoverageProgram> programs;
    return programs;
}

// The samples of a pixel of the bound draw target: 0 where it has none
// (then one, in the pixel's middle).
int targetSamples(QOpenGLFunctions *f)
{
    GLint buffers = 0;
    GLint samples = 0;
    f->glGetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
    f->glGetIntegerv(GL_SAMPLES, &samples);
    return buffers > 0 ? samples : 0;
}

// The program for the bound draw target in the current context, null where
// it cannot be built (its program is null then).
CoverageProgram *coverageProgram()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!coverageAllowed || !context)
        return nullptr;
    const int samples = targetSamples(context->functions());
    if (samples > MaxCoverageSamples)
        return nullptr;
    QOpenGLContextGroup *group = context->shareGroup();
    auto &programs = coveragePrograms();
    const CoverageKey key(group, samples);
    auto found = programs.find(key);
    if (found == programs.end()) {
        found = programs.insert(key, CoverageProgram());
        QObject::connect(group, &QObject::destroyed, [key] { delete coveragePrograms().take(key).program; });
        // The sample positions of this target (x right, y up within the
        // pixel); the same for every target of this count.
        QVector<GLfloat> positions{0.5f, 0.5f};
        auto getMultisamplefv =
            reinterpret_cast<PFNGLGETMULTISAMPLEFVPROC>(context->getProcAddress("glGetMultisamplefv"));
        if (samples > 0) {
            positions.fill(-1.0f, 2 * samples);
            for (int i = 0; getMultisamplefv && i < samples; ++i)
                getMultisamplefv(GL_SAMPLE_POSITION, GLuint(i), positions.data() + 2 * i);
        }
        QString fragment = QString::fromLatin1(CoverageFragmentHead);
        bool known = true;
        for (int i = 0; i < positions.size() / 2; ++i) {
            const GLfloat x = positions[2 * i];
            const GLfloat y = positions[2 * i + 1];
            known = known && x >= 0 && x <= 1 && y >= 0 && y <= 1;
            fragment += QStringLiteral("    mask |= on(pixel + vec2(%1, %2), outer, inner, %3);\n")
                            .arg(double(x), 0, 'g', 9)
                            .arg(double(y), 0, 'g', 9)
                            .arg(1 << i);
        }
        fragment += QLatin1String(CoverageFragmentTail);
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (!known || !program->addShaderFromSourceCode(QOpenGLShader::Vertex, CoverageVertexSource)
            || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link()) {
            qDebug() << "marker coverage program not built, circles drawn as chords:" << program->log();
        } else {
            found->viewport = program->uniformLocation("viewport");
            found->program = program.release();
        }
    }
    return found->program ? &found.value() : nullptr;
}

// The coverage program of the bound draw target bound, with its viewport.
bool bindCoverageProgram(KorboOpenGLFunctions *f)
{
    CoverageProgram *c = coverageProgram();
    if (!c || !c->program->bind())
        return false;
    GLint viewport[4] = {0, 0, 0, 0};
    f->glGetIntegerv(GL_VIEWPORT, viewport);
    c->program->setUniformValue(c->viewport, GLfloat(viewport[0]), GLfloat(viewport[1]), GLfloat(viewport[2]),
                                GLfloat(viewport[3]));
    return true;
}

} // namespace

bool MarkerBatch::coverageProgramWorks()
{
    return coverageProgram() != nullptr;
}

void MarkerBatch::allowCoverageProgram(bool allowed)
{
    coverageAllowed = allowed;
}

MarkerBatch::MarkerBatch(KorboOpenGLFunctions *gl, std::function<void()> beginNative, std::function<void()> endNative)
    : m_gl(gl)
    , m_beginNative(std::move(beginNative))
    , m_endNative(std::move(endNative))
{
    Storage &s = spare();
    m_vertices.swap(s.vertices);
    m_kept.swap(s.kept);
    m_rounds.swap(s.rounds);
    m_squares = m_gl && coverageProgram();
}

MarkerBatch::~MarkerBatch()
{
    toPainter();
    Storage &s = spare();
    m_kept.clear();
    m_vertices.swap(s.vertices);
    m_kept.swap(s.kept);
    m_rounds.swap(s.rounds);
}

MarkerBatch::Storage &MarkerBatch::spare()
{
    static Storage storage;
    return storage;
}

int MarkerBatch::circleSegments(double radius)
{
    if (!(radius > MaxChordErrorPx))
        return 8;
    // A chord of angle t lies r (1 - cos(t / 2)) inside the circle.
    const double step = 2 * std::acos(1 - MaxChordErrorPx / radius);
    return std::clamp(int(std::ceil(TwoPi / step)), 8, 512);
}

bool MarkerBatch::shows(double left, double top, double right, double bottom) const
{
    if (m_shown.isNull())
        return true;
    // A pixel to spare on every side: a marker's edge never decides here.
    return right >= m_shown.left() - 1 && left <= m_shown.right() + 1 && bottom >= m_shown.top() - 1 &&
           top <= m_shown.bottom() + 1;
}

void MarkerBatch::add(const QPointF &p, const float *rgba)
{
    m_vertices.append(Vertex{float(p.x()), float(p.y()), rgba[0], rgba[1], rgba[2], rgba[3], 0, 0, NoCircle, 0});
}

void MarkerBatch::addCoveredSquare(const QPointF &centre, double outer, double inner, const float *rgba)
{
    // Only samples inside the triangles can be kept: the square holds the
    // circle with a quarter pixel to spare for rounding. A whole square, not
    // a band around the ring: the rasteriser shades the blocks wholly inside
    // it without testing edges, cheaper than the blocks along more edges.
    constexpr double Margin = 0.25;
    const float x = float(centre.x());
    const float y = float(centre.y());
    const float left = float(centre.x() - outer - Margin);
    const float right = float(centre.x() + outer + Margin);
    const float top = float(centre.y() - outer - Margin);
    const float bottom = float(centre.y() + outer + Margin);
    const float o = float(outer);
    const float i = float(inner);
    const Vertex corners[4] = {{left, top, rgba[0], rgba[1], rgba[2], rgba[3], x, y, o, i},
                               {right, top, rgba[0], rgba[1], rgba[2], rgba[3], x, y, o, i},
                               {right, bottom, rgba[0], rgba[1], rgba[2], rgba[3], x, y, o, i},
                               {left, bottom, rgba[0], rgba[1], rgba[2], rgba[3], x, y, o, i}};
    for (int k : {0, 1, 2, 0, 2, 3})
        m_vertices.append(corners[k]);
}

void MarkerBatch::addConvexPolygon(const QPointF *points, int count, const QColor &colour)
{
    if (count < 3 || colour.alpha() == 0)
        return;
    double left = points[0].x();
    double right = left;
    double top = points[0].y();
    double bottom = top;
    for (int i = 1; i < count; ++i) {
        left = std::min(left, points[i].x());
        right = std::max(right, points[i].x());
        top = std::min(top, points[i].y());
        bottom = std::max(bottom, points[i].y());
    }
    if (!shows(left, top, right, bottom))
        return;
    float rgba[4];
    premultiplied(colour, rgba);
    for (int i = 1; i + 1 < count; ++i) {
        add(points[0], rgba);
        add(points[i], rgba);
        add(points[i + 1], rgba);
    }
}

void MarkerBatch::addSquareCapLine(const QPointF &from, const QPointF &to, double width, const QColor &colour)
{
    if (!(width > 0) || from == to)
        return;
    // Computed in floats as the painter's stroker computes it.
    const float half = float(width) / 2;
    const float x1 = float(from.x());
    const float y1 = float(from.y());
    const float x2 = float(to.x());
    const float y2 = float(to.y());
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    float along = 0;
    if (dx == 0)
        along = half / std::abs(dy);
    else if (dy == 0)
        along = half / std::abs(dx);
    else
        along = half / std::sqrt(dx * dx + dy * dy);
    // (nx, ny): half the width across the line; the caps reach as far along it.
    const float nx = -dy * along;
    const float ny = dx * along;
    const float sx = x1 - ny;
    const float sy = y1 + nx;
    const float ex = x2 + ny;
    const float ey = y2 - nx;
    const QPointF band[4] = {QPointF(sx + nx, sy + ny), QPointF(ex + nx, ey + ny), QPointF(ex - nx, ey - ny),
                             QPointF(sx - nx, sy - ny)};
    addConvexPolygon(band, 4, colour);
}

void MarkerBatch::beginRound(const QPointF &centre, double radius, double width, const QColor &colour)
{
    m_inRound = false;
    if (colour.alpha() != 255)
        return;
    // Only a shape made from the very same numbers covers the same samples.
    for (Round &r : m_rounds) {
        if (!r.dropped && r.x == centre.x() && r.y == centre.y() && r.radius == radius && r.width == width) {
            r.dropped = true;
            m_droppedVertices += r.count;
        }
    }
    m_rounds.append(Round{centre.x(), centre.y(), radius, width, m_vertices.size(), 0, false});
    m_inRound = true;
}

void MarkerBatch::endRound()
{
    if (m_inRound)
        m_rounds.last().count = m_vertices.size() - m_rounds.last().first;
    m_inRound = false;
}

void MarkerBatch::addDisc(const QPointF &centre, double radius, const QColor &colour)
{
    if (!(radius > 0) || colour.alpha() == 0)
        return;
    if (!shows(centre.x() - radius, centre.y() - radius, centre.x() + radius, centre.y() + radius))
        return;
    beginRound(centre, radius, 0, colour);
    float rgba[4];
    premultiplied(colour, rgba);
    if (m_squares) {
        addCoveredSquare(centre, radius, 0, rgba);
        endRound();
        return;
    }
    const int n = circleSegments(radius);
    const auto &circle = unitCircle(n);
    QPointF previous(centre.x() + radius, centre.y());
    for (int i = 1; i <= n; ++i) {
        const QPointF next = i == n ? QPointF(centre.x() + radius, centre.y())
                                    : QPointF(centre.x() + radius * circle[i].first,
                                              centre.y() + radius * circle[i].second);
        add(centre, rgba);
        add(previous, rgba);
        add(next, rgba);
        previous = next;
    }
    endRound();
}

void MarkerBatch::addRing(const QPointF &centre, double radius, double width, const QColor &colour)
{
    if (!(width > 0) || colour.alpha() == 0)
        return;
    const double outer = radius + width / 2;
    const double inner = std::max(0.0, radius - width / 2);
    if (inner <= 0) {
        addDisc(centre, outer, colour);
        return;
    }
    if (!shows(centre.x() - outer, centre.y() - outer, centre.x() + outer, centre.y() + outer))
        return;
    beginRound(centre, radius, width, colour);
    float rgba[4];
    premultiplied(colour, rgba);
    if (m_squares) {
        addCoveredSquare(centre, outer, inner, rgba);
        endRound();
        return;
    }
    const int n = circleSegments(outer);
    const auto &circle = unitCircle(n);
    QPointF outerPrevious(centre.x() + outer, centre.y());
    QPointF innerPrevious(centre.x() + inner, centre.y());
    for (int i = 1; i <= n; ++i) {
        // Angle 0 again at the end (table entry 0: cos 0, sin 0).
        const double c = circle[i == n ? 0 : i].first;
        const double s = circle[i == n ? 0 : i].second;
        const QPointF outerNext(centre.x() + outer * c, centre.y() + outer * s);
        const QPointF innerNext(centre.x() + inner * c, centre.y() + inner * s);
        add(outerPrevious, rgba);
        add(innerPrevious, rgba);
        add(outerNext, rgba);
        add(outerNext, rgba);
        add(innerPrevious, rgba);
        add(innerNext, rgba);
        outerPrevious = outerNext;
        innerPrevious = innerNext;
    }
    endRound();
}

void MarkerBatch::appendKept(int from, int to)
{
    if (to <= from)
        return;
    const int at = m_kept.size();
    m_kept.resize(at + (to - from));
    std::copy(m_vertices.constBegin() + from, m_vertices.constBegin() + to, m_kept.begin() + at);
}

void MarkerBatch::drawPending()
{
    if (m_vertices.isEmpty())
        return;
    if (!m_native) {
        m_beginNative();
        m_native = true;
    }
    const QVector<Vertex> *vertices = &m_vertices;
    if (m_droppedVertices > 0) {
        // The covered markers left out, the others in their order.
        m_kept.clear();
        m_kept.reserve(m_vertices.size() - m_droppedVertices);
        int from = 0;
        for (const Round &r : std::as_const(m_rounds)) {
            if (!r.dropped)
                continue;
            appendKept(from, r.first);
            from = r.first + r.count;
        }
        appendKept(from, m_vertices.size());
        vertices = &m_kept;
    }
    KorboOpenGLFunctions *f = m_gl;
    if (f && !vertices->isEmpty()) {
        f->glDisable(GL_TEXTURE_2D);
        f->glEnable(GL_BLEND);
        f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        f->glEnable(GL_MULTISAMPLE);
        f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glEnableClientState(GL_VERTEX_ARRAY);
        f->glEnableClientState(GL_COLOR_ARRAY);
        f->glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &vertices->constData()->x);
        f->glColorPointer(4, GL_FLOAT, sizeof(Vertex), &vertices->constData()->r);
        const bool covering = m_squares && bindCoverageProgram(f);
        if (covering) {
            f->glClientActiveTexture(GL_TEXTURE0);
            f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            f->glTexCoordPointer(4, GL_FLOAT, sizeof(Vertex), &vertices->constData()->cx);
        }
        f->glDrawArrays(GL_TRIANGLES, 0, vertices->size());
        if (covering) {
            f->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            f->glUseProgram(0);
        }
        f->glDisableClientState(GL_COLOR_ARRAY);
        f->glDisableClientState(GL_VERTEX_ARRAY);
        f->glPopClientAttrib();
        // The colour array leaves the current colour undefined.
        f->glColor4f(1, 1, 1, 1);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    m_vertices.clear();
    m_rounds.clear();
    m_droppedVertices = 0;
}

void MarkerBatch::toGL()
{
    drawPending();
    if (!m_native) {
        m_beginNative();
        m_native = true;
    }
}

void MarkerBatch::toPainter()
{
    drawPending();
    if (m_native) {
        m_endNative();
        m_native = false;
    }
}
