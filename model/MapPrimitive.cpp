/*
 * Base behaviour of a mapped quad or triangle: its input and output polygons, image masks, quality
 * level and icon state. Polygon corners are held in the parent group's unit square;
 * absolutePolygonOf carries them up through the groups with toArea, and fromArea is the way back
 * for one quad. Changes mark geometry or appearance as stale and then tell the host. Listed masks
 * belong to the primitive, and adding or removing one invalidates the mask framebuffers of both
 * sides.
 */
#include "model/MapPrimitive.h"

#include "app/LogCategory.h"
#include "model/ElementHost.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"

#include <QOpenGLFramebufferObject>
#include <QSet>

#include <cmath>

namespace {

// A three-corner polygon is treated as the quad whose fourth corner completes
// the parallelogram: corner 3 = corner 0 + corner 2 - corner 1.
bool completeQuad(const QPolygonF &quad, QPointF out[4])
{
    if (quad.size() < 3)
        return false;
    out[0] = quad[0];
    out[1] = quad[1];
    out[2] = quad[2];
    out[3] = quad.size() >= 4 ? quad[3] : quad[0] + quad[2] - quad[1];
    return true;
}

// Groups nest only a few levels; the cap stops a damaged tree with a cycle.
constexpr int maxGroupDepth = 64;

} // namespace

MapPrimitive::MapPrimitive(WorkContext *context, int cornerCount) : Element(context)
{
    if (cornerCount != 3 && cornerCount != 4) {
        qCWarning(lcMsg).noquote()
            << QStringLiteral("MapPrimitive::MapPrimitive - corner count %1 refused, using 4").arg(cornerCount);
        cornerCount = 4;
    }
    m_cornerCount = cornerCount;
    if (cornerCount == 3) {
        // Corner order matters to toArea: corner 3 is the origin of the unit square, u runs from
        // it towards corner 2 and v towards corner 0. For this triangle completeQuad makes corner
        // 3 (-0.5, 0).
        m_inputPolygon = QPolygonF({{0, 1}, {1, 1}, {0.5, 0}});
    } else {
        m_inputPolygon = QPolygonF({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    }
    m_outputPolygon = m_inputPolygon;
    m_flags |= MapPrimitiveFlag;
    const bool redraw = host()->noMaskCache();
    m_redrawMasks = {{redraw, redraw}};
    m_processors.setPrimitive(this);
    rebuildCornerParameters();
}

// The mesh and the mask framebuffers are not copied; processors are cloned and masks are rebuilt
// as new objects.
MapPrimitive::MapPrimitive(const MapPrimitive &other)
    : Element(other),
      m_quality(other.m_quality),
      m_cornerCount(other.m_cornerCount),
      m_rectangleInput(other.m_rectangleInput),
      m_inputPolygon(other.m_inputPolygon),
      m_outputPolygon(other.m_outputPolygon),
      m_outline(other.m_outline),
      m_clockwise(other.m_clockwise)
{
    const bool redraw = host()->noMaskCache();
    m_redrawMasks = {{redraw, redraw}};
    m_processors.setPrimitive(this);
    for (Processor *p : other.m_processors.ordered()) {
        if (Processor *copy = p->clone())
            m_processors.addProcessor(copy);
    }
    // Masks are duplicated through their records, as a copy-paste would.
    QByteArray masks;
    {
        QDataStream out(&masks, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        other.storeImageMasks(out);
    }
    // Reader and writer must use the same stream version. The count is taken off first because
    // restoreImageMasks expects it as an argument.
    QDataStream in(masks);
    in.setVersion(QDataStream::Qt_5_9);
    qint32 count = 0;
    in >> count;
    restoreImageMasks(in, currentFormatVersion, count);
    rebuildCornerParameters();
}

MapPrimitive::~MapPrimitive()
{
    m_processors.clear();
    deleteCornerParameters();
    qDeleteAll(m_imageMasks);
    m_imageMasks.clear();
    releaseGL();
}

void MapPrimitive::addImageMask(MaskBase *mask)
{
    // Listing a mask twice would make the destructor delete it twice.
    if (!mask || m_imageMasks.contains(mask))
        return;
    mask->setOwner(this);
    m_imageMasks.append(mask);
    m_maskFramebufferValid = {{false, false}};
}

// The mask leaves the primitive's ownership: the destructor deletes what is still listed, so the
// caller has to look after the result. An index out of range gives null and changes nothing.
MaskBase *MapPrimitive::removeImageMask(int index)
{
    if (index < 0 || index >= m_imageMasks.size())
        return nullptr;
    MaskBase *mask = m_imageMasks.takeAt(index);
    m_maskFramebufferValid = {{false, false}};
    const bool redraw = host()->noMaskCache();
    m_redrawMasks = {{redraw, redraw}};
    return mask;
}

// Type 0 matches any kind of mask.
QList<MaskBase *> MapPrimitive::inputImageMasks(int type) const
{
    QList<MaskBase *> out;
    for (MaskBase *mask : m_imageMasks) {
        if (mask->isInputSide() && (type == 0 || mask->maskType() == type))
            out.append(mask);
    }
    return out;
}

QList<MaskBase *> MapPrimitive::outputImageMasks(int type) const
{
    QList<MaskBase *> out;
    for (MaskBase *mask : m_imageMasks) {
        if (!mask->isInputSide() && (type == 0 || mask->maskType() == type))
            out.append(mask);
    }
    return out;
}

bool MapPrimitive::hasInputImageMasks() const
{
    return !inputImageMasks().isEmpty();
}

bool MapPrimitive::hasOutputImageMasks() const
{
    return !outputImageMasks().isEmpty();
}

void MapPrimitive::refreshImageMasks()
{
    for (MaskBase *mask : std::as_const(m_imageMasks))
        mask->updateShaderData();
}

bool MapPrimitive::isRenderable() const
{
    return m_mesh && m_mesh->built && !m_meshInvalid;
}

bool MapPrimitive::sharesCurrentSource() const
{
    return false;
}

bool MapPrimitive::isMeshValid() const
{
    return !m_meshInvalid;
}

void MapPrimitive::setIconValid(bool valid)
{
    Element::setIconValid(valid);
    if (valid)
        return;
    // Walks the linked primitives breadth first. The seen set ends the walk when links form a
    // loop, and it starts with this item, whose icon is already marked.
    QSet<const Element *> seen{this};
    QList<MapPrimitive *> pending = linkedPrimitives();
    while (!pending.isEmpty()) {
        MapPrimitive *item = pending.takeFirst();
        if (seen.contains(item))
            continue;
        seen.insert(item);
        // The qualified call sets just that item's own state; this class's version would start
        // another walk from there.
        item->Element::setIconValid(false);
        pending += item->linkedPrimitives();
    }
}

void MapPrimitive::staleIcon()
{
    // Read before the flag is cleared, so the host hears of a valid icon going stale and not of
    // repeated calls.
    const bool wasValid = iconValid();
    setIconValid(false);
    if (wasValid)
        host()->iconInvalidated();
}

// Stores no level: setQualityLevel does that and has to come first, as in applyQuality.
void MapPrimitive::setQuality(bool silent)
{
    changed(false);
    if (!silent)
        emit qualityChanged();
}

bool MapPrimitive::setQualityLevel(int level)
{
    if (level < 0 || level > maxQuality) {
        qCWarning(lcMsg).noquote()
            << QStringLiteral("MapPrimitive::setQuality - quality %1 refused (0..2)").arg(level);
        return false;
    }
    m_quality = level;
    return true;
}

void MapPrimitive::applyQuality(int level)
{
    setQualityLevel(qBound(0, level, maxQuality));
    setQuality(false);
}

// Each step up multiplies by four, and a level outside 0..2 counts as 1.
int MapPrimitive::subdivisions(int level)
{
    switch (level) {
    case 0:
        return 4;
    case 2:
        return 64;
    default:
        return 16;
    }
}

bool MapPrimitive::isInputMaskable() const
{
    return true;
}

bool MapPrimitive::isOutputMaskable() const
{
    return true;
}

bool MapPrimitive::updateAppearance()
{
    return true;
}

void MapPrimitive::changed(bool appearanceOnly)
{
    if (appearanceOnly)
        invalidateAppearance();
    else
        invalidateGeometry();
    // Comes after the invalidation, so a host that reacts at once finds the item already marked.
    host()->primitiveChanged(m_id);
}

MeshBufferInfo *MapPrimitive::meshBufferInfo()
{
    return nullptr;
}

QPointF MapPrimitive::toArea(const QPointF &uv, const QPolygonF &quad)
{
    QPointF q[4];
    if (!completeQuad(quad, q))
        return uv;
    // Single precision, as the renderers compute the same points.
    const float u = float(uv.x());
    const float v = float(uv.y());
    struct P {
        float x, y;
    };
    auto pt = [](const QPointF &p) { return P{float(p.x()), float(p.y())}; };
    const P p0 = pt(q[0]), p1 = pt(q[1]), p2 = pt(q[2]), p3 = pt(q[3]);
    // k and t sit at u on the edges 3-2 and 0-1, f and r at v on the edges 3-0 and 2-1; the result
    // is where the lines k-t and f-r cross. In the unit quad, (0.25, 0.5) gives k = (0.25, 0), f =
    // (0, 0.5), den = 1 and s = -0.5, hence (0.25, 0.5) again.
    const P k{p3.x + (p2.x - p3.x) * u, p3.y + (p2.y - p3.y) * u};
    const P t{p0.x + (p1.x - p0.x) * u, p0.y + (p1.y - p0.y) * u};
    const P f{p3.x + (p0.x - p3.x) * v, p3.y + (p0.y - p3.y) * v};
    const P r{p2.x + (p1.x - p2.x) * v, p2.y + (p1.y - p2.y) * v};
    const P d1{k.x - t.x, k.y - t.y};
    const P d2{f.x - r.x, f.y - r.y};
    // A line shrunk to a point has no direction to intersect with, so the point itself is the
    // answer, as when corners 2 and 3 coincide and v is 0.
    if (std::fabs(d2.x) < 1e-6f && std::fabs(d2.y) < 1e-6f)
        return QPointF(f.x, f.y);
    if (std::fabs(d1.x) < 1e-6f && std::fabs(d1.y) < 1e-6f)
        return QPointF(k.x, k.y);
    const float den = d2.x * d1.y - d2.y * d1.x;
    if (std::fabs(den) < 1e-6f)
        return QPointF(k.x, k.y);
    const float s = ((k.x - f.x) * d2.y - (k.y - f.y) * d2.x) / den;
    return QPointF(k.x + s * d1.x, k.y + s * d1.y);
}

QPointF MapPrimitive::fromArea(const QPointF &p, const QPolygonF &quad, bool clockwise)
{
    QPointF q[4];
    if (!completeQuad(quad, q))
        return p;
    const double x0 = q[0].x(), y0 = q[0].y(), x1 = q[1].x(), y1 = q[1].y();
    const double x2 = q[2].x(), y2 = q[2].y(), x3 = q[3].x(), y3 = q[3].y();
    const double px = p.x(), py = p.y();
    // gx and gy measure how far the quad is from a parallelogram. Both are zero for one, including
    // a completed triangle (up to rounding), which makes a and a2 zero and leaves linear equations
    // for v and u.
    const double gx = x1 - x0 + x3 - x2;
    const double gy = y1 - y0 + y3 - y2;

    double v;
    const double a = (y3 - y0) * gx - (x3 - x0) * gy;
    const double b = (x2 - x3) * (y3 - y0) + (py - y3) * gx - (y2 - y3) * (x3 - x0) - (px - x3) * gy;
    const double c = (x2 - x3) * (py - y3) - (px - x3) * (y2 - y3);
    if (std::fabs(a) >= 1e-6) {
        // Some points have no real solution; a negative discriminant is taken as 0 so that no NaN
        // comes out. Of the two roots the winding picks one, with opposite signs for v and u.
        const double s = std::sqrt(std::max(0.0, b * b - 4 * a * c));
        v = clockwise ? (-s - b) / (2 * a) : (s - b) / (2 * a);
    } else if (std::fabs(b) < 1e-6) {
        v = 0;
        qDebug() << "Area::fromArea: Warning ty! A==0 and B==0";
    } else {
        v = -c / b;
    }

    double u;
    const double a2 = (y3 - y2) * gx - (x3 - x2) * gy;
    const double b2 = (x0 - x3) * (y3 - y2) + (py - y3) * gx - (y0 - y3) * (x3 - x2) - (px - x3) * gy;
    const double c2 = (x0 - x3) * (py - y3) - (px - x3) * (y0 - y3);
    if (std::fabs(a2) >= 1e-6) {
        const double s = std::sqrt(std::max(0.0, b2 * b2 - 4 * a2 * c2));
        u = clockwise ? (s - b2) / (2 * a2) : (-s - b2) / (2 * a2);
    } else if (std::fabs(b2) < 1e-6) {
        u = 0;
        qDebug() << "Area::fromArea: Warning tx! A==0 and B==0";
    } else {
        u = -c2 / b2;
    }
    return QPointF(u, v);
}

QPointF MapPrimitive::fromArea(const QPointF &p, const QPolygonF &quad) const
{
    return fromArea(p, quad, m_clockwise);
}

namespace {

QPolygonF absolutePolygonOf(const MapPrimitive *item, bool inputMap, int depth)
{
    QPolygonF own = inputMap ? item->inputPolygon() : item->outputPolygon();
    const MapPrimitive *parent = item->parentGroup();
    if (!parent || parent == item || !parent->hasFlags(Element::MapPrimitiveFlag) || depth >= maxGroupDepth)
        return own;
    // The parent is resolved up to the top first, then the own corners are placed in it. If the
    // parent covers the right half, x from 0.5 to 1, a corner at x = 0.5 lands at 0.75.
    const QPolygonF parentQuad = absolutePolygonOf(parent, inputMap, depth + 1);
    for (QPointF &p : own)
        p = MapPrimitive::toArea(p, parentQuad);
    return own;
}

} // namespace

QPolygonF MapPrimitive::absoluteInputPolygon() const
{
    return absolutePolygonOf(this, true, 0);
}

QPolygonF MapPrimitive::absoluteOutputPolygon() const
{
    return absolutePolygonOf(this, false, 0);
}

void MapPrimitive::mapToAbsolute(QPolygonF &points, bool inputMap) const
{
    const QPolygonF quad = inputMap ? absoluteInputPolygon() : absoluteOutputPolygon();
    for (QPointF &p : points)
        p = toArea(p, quad);
}

QPointF MapPrimitive::mapFromUnitSquare(const QPointF &uv, bool inputMap) const
{
    return toArea(uv, inputMap ? absoluteInputPolygon() : absoluteOutputPolygon());
}

QPointF MapPrimitive::fromAreaOnMap(const QPointF &p, bool inputMap) const
{
    return fromArea(p, inputMap ? absoluteInputPolygon() : absoluteOutputPolygon());
}

void MapPrimitive::setTextureQuad(const QPointF &p0, const QPointF &p1, const QPointF &p2, const QPointF &p3)
{
    // The corners arrive in the item's unit square and are stored in absolute input coordinates as
    // of this call; a later polygon change does not alter the stored quad by itself.
    const QPolygonF quad = absoluteInputPolygon();
    mesh().textureQuad = QPolygonF({toArea(p0, quad), toArea(p1, quad), toArea(p2, quad), toArea(p3, quad)});
}

QPolygonF MapPrimitive::editorPolygon(bool inputMap) const
{
    return inputMap ? absoluteInputPolygon() : m_outline.polygon;
}

void MapPrimitive::setMaskFramebuffer(int side, QOpenGLFramebufferObject *fbo)
{
    // The slot owns its framebuffer: the old one is deleted unless the same object is passed
    // again, and null just empties the slot. The bitwise and keeps the index at 0 or 1.
    QOpenGLFramebufferObject *&slot = m_maskFramebuffer[side & 1];
    if (slot != fbo)
        delete slot;
    slot = fbo;
}
