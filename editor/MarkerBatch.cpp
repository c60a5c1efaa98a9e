#include "editor/MarkerBatch.h"

#include "render/KorboOpenGLFunctions.h"

#include <algorithm>
#include <cmath>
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

} // namespace

MarkerBatch::MarkerBatch(KorboOpenGLFunctions *gl, std::function<void()> beginNative, std::function<void()> endNative)
    : m_gl(gl)
    , m_beginNative(std::move(beginNative))
    , m_endNative(std::move(endNative))
{
    Storage &s = spare();
    m_vertices.swap(s.vertices);
    m_kept.swap(s.kept);
    m_rounds.swap(s.rounds);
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
    m_vertices.append(Vertex{float(p.x()), float(p.y()), rgba[0], rgba[1], rgba[2], rgba[3]});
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
        f->glDrawArrays(GL_TRIANGLES, 0, vertices->size());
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
