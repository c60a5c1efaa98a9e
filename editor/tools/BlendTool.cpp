/*
 * Sets how wide a slice blends at each edge, by dragging round handles on the canvas or by
 * entering percentages. The agent rebuilds its handles at each top-layer paint; hovering picks
 * one, and the drag distance becomes the width in the slice's BlendProcessor. With linking on, the
 * touching edge of a neighbouring slice gets the same width. The tool's Parameters mirror the
 * current slice: bindCurrentSlice copies the widths into them, and the m_binding flag keeps that
 * copy from being written back. Edits of the three curve values are copied to the selected slices.
 */
#include "editor/tools/BlendTool.h"

#include "editor/Canvas.h"
#include "editor/tools/EditModeBits.h"
#include "editor/tools/ToolsController.h"

#include "app/COLORS.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BlendProcessor.h"
#include "model/Parameter.h"
#include "model/PrimitiveMesh.h"
#include "model/ProcessorRegistry.h"
#include "model/Project.h"

#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <cmath>

namespace {

const char *const ProcessorId = "BLENDPROC";
// In view pixels, so it depends on the zoom: a gap of 4 map units is too wide at scale 1 but
// counts as touching at scale 0.5, where it measures 2 pixels.
constexpr double NeighbourTolerance = 3.0;
// Compared with |dx| + |dy|, so the hit area is a diamond inside the drawn circle: 6 across and 5
// down (11) hits, while 8 and 8 (16) misses although it lies in the circle.
constexpr double HoverDistance = 12.0;
constexpr double HandleRadius = 12.0;
constexpr int PointingHandCursor = 13;

double manhattan(const QPointF &a, const QPointF &b)
{
    return std::fabs(a.x() - b.x()) + std::fabs(a.y() - b.y());
}

// Distance to the segment, not to the endless line. For a = (0, 0) and b = (10, 0), the point (5,
// 3) gives t = 0.5 and distance 3; the point (14, 3) gives t = 1.4, held to 1, and so distance 5
// from b.
double blendDistanceToEdge(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // A segment of no length would divide by zero; with t = 0 the result is the distance to a.
    double t = len2 > 0.0 ? QPointF::dotProduct(p - a, ab) / len2 : 0.0;
    t = qBound(0.0, t, 1.0);
    const QPointF q = a + ab * t;
    return std::hypot(p.x() - q.x(), p.y() - q.y());
}

bool isSlice(const Element *e)
{
    return e && e->hasFlags(Element::SliceFlag);
}

// Keeps each slice once in the list that goes to elementsChanging, and passes over null.
void addChanged(QVector<Element *> &changed, Area *slice)
{
    if (slice && !changed.contains(slice))
        changed.append(slice);
}

} // namespace

// ------------------------------------------------------------------ agent

BlendAgent::BlendAgent(BlendTool *tool)
    : m_tool(tool)
{
}

void BlendAgent::clearState()
{
    // 0 means no handle is hovered, 1 a handle that sets its own slice only, 2 a linked handle
    // that also sets the neighbour.
    m_state = 0;
    m_handleSlice = nullptr;
    m_neighbourSlice = nullptr;
    m_hoveredIndex = -1;
    m_handles.clear();
}

// Makes handles for the current slice alone, in view pixels. Edges are numbered 0 top, 1 right, 2
// bottom, 3 left. The input map takes them from the input polygon, the output map from the mesh,
// so that there they lie on the warped edge as it is drawn.
void BlendAgent::rebuildHandles()
{
    m_handles.clear();
    Area *slice = m_tool->currentSlice();
    Canvas *canvas = m_tool->controller ? m_tool->controller->canvas() : nullptr;
    Project *project = m_tool->controller ? m_tool->controller->project() : nullptr;
    if (!slice || !canvas || !project || slice->isHiddenInEditor())
        return;
    const bool triangle = slice->cornerCount() == 3;
    auto X = [canvas](const QPointF &p) { return canvas->mapToView(p); };

    auto add = [&](int edge, const QPointF &centre, const QLineF &line) {
        BlendHandle h;
        h.centre = centre;
        h.edge = edge;
        h.edgeLine = line;
        h.slice = slice;
        findNeighbour(h, NeighbourTolerance);
        m_handles.append(h);
    };

    if (project->inputMode()) {
        QPolygonF p = slice->absoluteInputPolygon();
        if (p.size() < 3)
            return;
        // Doubling the last point keeps the four-edge numbering: the points become p0 p1 p2 p2,
        // edge 2 shrinks to nothing and is skipped below, and the closing edge from p2 to p0 gets
        // number 3.
        if (triangle)
            p.append(p.at(2));
        if (p.size() < 4)
            return;
        // Repeating the first points lets edge 3 read its end at index 4 without wrapping round.
        p.append(p.at(0));
        p.append(p.at(1));
        for (int i = 0; i < 4; ++i) {
            if (triangle && i == 2)
                continue;
            const QPointF a = p.at(i);
            const QPointF b = p.at(i + 1);
            add(i, X((a + b) / 2.0), QLineF(X(a), X(b)));
        }
        return;
    }

    const int n = slice->subdivisions() + 1;
    const int s = PrimitiveMesh::stride;
    // The arrow's line needs a node on either side of the middle one, so fewer than three nodes a
    // side give no handles; more than the stride would run past a grid row.
    if (n < 3 || n > s)
        return;
    const PrimitiveMesh &mesh = slice->mesh();
    auto G = [&](int r, int c) { return X(mesh.grid[r * s + c]); };
    const int h = n / 2;
    // With n = 5 the middle index is 2: the top handle sits at row 4, column 2, and its line runs
    // from column 1 to column 3. The four lines go round the slice in one direction, which
    // drawEdgeArrow relies on to turn its arrows inward.
    add(0, G(n - 1, h), QLineF(G(n - 1, h - 1), G(n - 1, h + 1)));
    add(1, G(h, n - 1), QLineF(G(h + 1, n - 1), G(h - 1, n - 1)));
    if (!triangle)
        add(2, G(0, h), QLineF(G(0, h + 1), G(0, h - 1)));
    add(3, G(h, 0), QLineF(G(h - 1, 0), G(h + 1, 0)));
}

// Looks for a slice whose edge touches the middle of this handle's edge. Input polygons are
// compared in both modes, so on the output map too the neighbours are those that adjoin on the
// input. The first slice in project order that is near enough wins, even if a later one is nearer.
void BlendAgent::findNeighbour(BlendHandle &handle, double tolerance) const
{
    handle.linked = false;
    handle.neighbour = nullptr;
    handle.neighbourEdge = 0;
    Area *slice = handle.slice;
    Canvas *canvas = m_tool->controller ? m_tool->controller->canvas() : nullptr;
    Project *project = m_tool->controller ? m_tool->controller->project() : nullptr;
    if (!slice || !canvas || !project)
        return;
    const QPolygonF own = slice->absoluteInputPolygon();
    const int count = own.size();
    if (count < 2)
        return;
    // A three-corner slice's edge 3 is its polygon's edge 2.
    int i = handle.edge;
    if (slice->cornerCount() == 3 && i == 3)
        i = 2;
    if (i >= count)
        return;
    // Measured in view pixels to match the tolerance. The modulo closes the polygon: the last edge
    // runs back to point 0.
    const QPointF probe = canvas->mapToView((own.at(i) + own.at((i + 1) % count)) / 2.0);
    const bool inputMode = project->inputMode();
    Area *current = m_tool->currentSlice();

    const QList<Area *> slices = project->areas();
    for (Area *other : slices) {
        if (other == slice || !isSlice(other) || other->isHiddenInEditor())
            continue;
        // On the input map slices of different sources may overlap without belonging together, so
        // the source has to match the current slice's.
        if (inputMode && (!current || other->source() != current->source()))
            continue;
        const QPolygonF q = other->absoluteInputPolygon();
        const int m = q.size();
        if (m < 2)
            continue;
        int best = -1;
        // Starts as the limit and then serves as the running minimum: edges at 2.0 and 0.5 pixels
        // give the second, while an edge at exactly 3.0 does not count.
        double bestDistance = tolerance;
        for (int k = 0; k < m; ++k) {
            const double d = blendDistanceToEdge(probe, canvas->mapToView(q.at(k)), canvas->mapToView(q.at((k + 1) % m)));
            if (d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        if (best >= 0) {
            handle.linked = true;
            handle.neighbour = other;
            // The polygon edge of a three-corner slice that closes it is its edge 3.
            handle.neighbourEdge = (other->cornerCount() == 3 && best == 2) ? 3 : best;
            return;
        }
    }
}

// Settles here what a following drag will do: press, drag and release read the state, slice and
// edge found by the last move and do not search again. The handles tested are those of the last
// paint.
void BlendAgent::mouseMove(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    m_state = 0;
    m_hoveredIndex = -1;
    m_handleSlice = nullptr;
    m_neighbourSlice = nullptr;
    Canvas *canvas = m_tool->controller ? m_tool->controller->canvas() : nullptr;
    if (!canvas)
        return;
    const QPointF view = canvas->mapToView(pos);
    for (int i = 0; i < m_handles.size(); ++i) {
        const BlendHandle &h = m_handles.at(i);
        // Handles of a locked slice are still drawn but cannot be picked up.
        if (!h.slice || h.slice->isLocked())
            continue;
        if (manhattan(h.centre, view) >= HoverDistance)
            continue;
        m_handleSlice = h.slice;
        m_handleEdge = h.edge;
        // Needs both a neighbour found and the link switch on; otherwise the drag sets this slice
        // alone.
        if (h.linked && h.neighbour && m_tool->isLinkOn()) {
            m_state = 2;
            m_neighbourSlice = h.neighbour;
            m_neighbourEdge = h.neighbourEdge;
        } else {
            m_state = 1;
        }
        m_hoveredIndex = i;
        break;
    }
    if (m_state != 0) {
        if (handled)
            *handled = true;
        canvas->setCursorShape(PointingHandCursor);
    }
    // Asked for on a miss as well, so that a handle the pointer has just left loses its highlight.
    if (m_tool->workContext)
        m_tool->workContext->updateCanvas();
}

void BlendAgent::mousePress(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    if (m_state == 0 || !m_handleSlice)
        return;
    if (handled)
        *handled = true;
    // The width is measured from this point, so the slice's former width plays no part in the
    // drag.
    m_pressPos = pos;
}

void BlendAgent::mouseDrag(QPointF offset, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    if (m_state == 0 || !m_handleSlice)
        return;
    if (handled)
        *handled = true;
    dragTo(m_pressPos + offset);
}

// Applies the drag once more with the final position, so that a quick movement whose last drag
// event lagged behind still ends where the button was let go.
void BlendAgent::mouseRelease(QPointF pos, Qt::MouseButtons buttons, bool *handled)
{
    Q_UNUSED(buttons)
    if (m_state == 0 || !m_handleSlice)
        return;
    if (handled)
        *handled = true;
    dragTo(pos);
}

// Turns the pointer's way since the press into a width. Both points go into the slice's unit
// square first, so the result is a share of the slice: from (0.5, 1.0) to (0.5, 0.8) gives 0.2. It
// is a length, so the direction does not matter and it cannot be negative.
void BlendAgent::dragTo(const QPointF &current)
{
    Area *slice = m_tool->currentSlice();
    Project *project = m_tool->controller ? m_tool->controller->project() : nullptr;
    if (!slice || !project)
        return;
    const bool inputMap = project->inputMode();
    const QPointF a = slice->fromAreaOnMap(current, inputMap);
    const QPointF b = slice->fromAreaOnMap(m_pressPos, inputMap);
    // The whole displacement in the slice's unit square, so that the top
    // and bottom handles follow the pointer up and down as the side ones
    // follow it across.
    const double distance = std::hypot(a.x() - b.x(), a.y() - b.y());
    // Infinity or NaN from the mapping must not get into the stored width.
    if (!std::isfinite(distance))
        return;
    applyDragWidth(distance);
}

void BlendAgent::applyDragWidth(double distance)
{
    Area *slice = m_handleSlice;
    if (!slice)
        return;
    double width = distance;
    // A linked drag counts double, and both slices get the same value: a distance of 0.1 writes
    // 0.2 to either side.
    if (m_state == 2)
        width *= 2.0;
    QVector<Element *> changed;
    BlendProcessor *proc = BlendTool::blendProcessorOf(slice);
    if (!proc)
        return;
    proc->width(m_handleEdge)->setDoubleValue(width);
    slice->invalidateGeometry();
    addChanged(changed, slice);
    if (m_state == 2 && m_neighbourSlice) {
        proc->autoOverlap(m_handleEdge)->setBoolValue(true);
        Area *neighbour = m_neighbourSlice;
        if (BlendProcessor *np = BlendTool::blendProcessorOf(neighbour)) {
            np->width(m_neighbourEdge)->setDoubleValue(width);
            np->autoOverlap(m_neighbourEdge)->setBoolValue(true);
        }
        neighbour->invalidateGeometry();
        addChanged(changed, neighbour);
    } else {
        // An edge dragged on its own leaves automatic overlap; the slice on the other side is not
        // touched.
        proc->autoOverlap(m_handleEdge)->setBoolValue(false);
    }
    // Shows the new width in the tool's parameters at once; the binding flag set inside keeps this
    // from coming back as an edit.
    m_tool->bindCurrentSlice();
    if (WorkContext *w = m_tool->workContext) {
        // Raised before the notification, so that whatever runs inside it finds the flag already
        // set.
        w->blendChanged() = true;
        w->elementsChanging(changed);
        w->updateCanvas();
    }
}

// The handles are rebuilt here, before the other checks, so they follow the slice and the zoom
// from one paint to the next. The hovered handle is remembered by its position in the list, which
// may have become shorter, hence the range check.
void BlendAgent::paintTopLayer(QPainter *painter)
{
    rebuildHandles();
    if (m_hoveredIndex >= m_handles.size())
        m_hoveredIndex = -1;
    Canvas *canvas = m_tool->controller ? m_tool->controller->canvas() : nullptr;
    Project *project = m_tool->controller ? m_tool->controller->project() : nullptr;
    if (!painter || !canvas || !project)
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    // Handles and zones are drawn in view pixels, so the painter's own transform has to go.
    painter->resetTransform();

    const COLORS *colors = COLORS::instance();
    Area *current = m_tool->currentSlice();
    // On the input map the blend zones of the slices that share the current slice's source are
    // hatched under the handles, so that zones facing each other can be compared.
    if (project->inputMode() && current) {
        painter->setBrush(QBrush(colors->selected(), Qt::Dense6Pattern));
        const QList<Area *> slices = project->areas();
        for (Area *slice : slices) {
            if (!isSlice(slice) || slice->source() != current->source() || slice->isHiddenInEditor())
                continue;
            for (const QPolygonF &zone : slice->inputBlendZones()) {
                if (zone.isEmpty())
                    continue;
                QPolygonF view;
                view.reserve(zone.size());
                for (const QPointF &p : zone)
                    view.append(canvas->mapToView(p));
                painter->drawPolygon(view, Qt::OddEvenFill);
            }
        }
    }

    QColor penColour = colors->activepoint();
    penColour.setAlpha(128);
    for (int i = 0; i < m_handles.size(); ++i) {
        const BlendHandle &h = m_handles.at(i);
        painter->setBrush(QBrush(i == m_hoveredIndex ? colors->selected() : colors->activepoint(), Qt::SolidPattern));
        painter->setPen(QPen(QBrush(penColour), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawEllipse(h.centre, HandleRadius, HandleRadius);
        drawEdgeArrow(painter, h.edgeLine, 20.0, h.linked);
    }
    painter->restore();
}

// Builds an arrow along the x axis around the origin and then moves it onto the edge. For s = 20
// the shaft is 5 thick and runs from -10 to 3.3, and the head from there to 10, 7.5 to either
// side. A linked edge gets a short shaft from 0 and the same shape again turned by 180 degrees,
// which makes a double arrow.
void BlendAgent::drawEdgeArrow(QPainter *painter, const QLineF &line, double s, bool linked)
{
    const double c = s * 0.25;
    QPainterPath path;
    if (linked)
        path.addRect(QRectF(0.0, -c / 2.0, s / 6.0, c));
    else
        path.addRect(QRectF(-s / 2.0, -c / 2.0, 4.0 * s / 6.0, c));
    QPolygonF triangle({QPointF(s / 6.0, -1.5 * c), QPointF(s / 2.0, 0.0), QPointF(s / 6.0, 1.5 * c)});
    path.addPolygon(triangle);
    path.closeSubpath();
    painter->save();
    painter->translate(line.center());
    // QLineF angles count anticlockwise and painter rotation clockwise. A top edge running left to
    // right has angle 0, so the arrow turns by 90 degrees and points down into the slice; a left
    // edge running upward has angle 90 and keeps the arrow pointing right.
    painter->rotate(90.0 - line.angle());
    painter->setPen(Qt::NoPen);
    painter->setBrush(QBrush(COLORS::instance()->uiText(), Qt::SolidPattern));
    painter->drawPath(path);
    if (linked) {
        painter->rotate(180.0);
        painter->drawPath(path);
    }
    painter->restore();
}

// ------------------------------------------------------------------ tool

BlendTool::BlendTool()
    : BaseTool(QStringLiteral("Blend"), QStringLiteral("BLEND"), QImage(QStringLiteral(":/img/images/blend_btn_icon.png")))
{
    // Made here and not in setController: the agent holds the tool and reads the controller
    // through it at each call, so it does not depend on which controller is set.
    m_agent = new BlendAgent(this);
    m_pattern = new Parameter(QStringLiteral("Adjusting pattern"), Parameter::TYPE_BOOL, true, false,
                              [this](const QVariant &v) { setAdjustingPattern(v.toBool()); });
    m_pattern->setDefaultValue(false);
    // The switch has an empty callback because nothing happens at the moment it changes: mouseMove
    // and setEdgeWidth ask isLinkOn when they need it.
    m_link = new Parameter(QStringLiteral("Link to neighbouring"), Parameter::TYPE_BOOL, true, false,
                           [](const QVariant &) {});
    m_link->setDefaultValue(false);
    m_link->setGroupCaption(QStringLiteral("Blend adj."));
    m_link->setStartsGroup(true);
    const char *names[4] = {"Top", "Right", "Bottom", "Left"};
    for (int i = 0; i < 4; ++i) {
        // The parameter holds whole percent and the processor a fraction, so an entry of 25
        // becomes 0.25. While bindCurrentSlice fills the values in, nothing is written back.
        m_edges[i] = new Parameter(QString::fromLatin1(names[i]), Parameter::TYPE_INT, true, 0, [this, i](const QVariant &v) {
            if (!m_binding)
                setEdgeWidth(i, v.toInt() / 100.0);
        });
        m_edges[i]->setDefaultValue(0);
        m_edges[i]->setMaximum(100);
    }
    m_edges[0]->setGroupCaption(QStringLiteral("Blend edges"));
    m_edges[0]->setStartsGroup(true);
    connect(m_link, &Parameter::valueChange, this, &BaseTool::parameterValueChange);
    connect(m_pattern, &Parameter::valueChange, this, &BaseTool::parameterValueChange);
}

BlendTool::~BlendTool()
{
    // The connections go first, before the agent and the Parameters they may lead to are deleted.
    disconnectShapes();
    for (const QMetaObject::Connection &c : m_projectConnections)
        disconnect(c);
    delete m_agent;
    m_agent = nullptr;
    delete m_pattern;
    delete m_link;
    for (Parameter *&p : m_edges) {
        delete p;
        p = nullptr;
    }
}

IToolAgent *BlendTool::agent()
{
    return m_agent;
}

int BlendTool::modeMask()
{
    return EditModeBits::InputSlice | EditModeBits::OutputSlice;
}

bool BlendTool::isUsableFor(MapPrimitive *primitive)
{
    return primitive && primitive->hasFlags(Element::SliceFlag);
}

bool BlendTool::isLinkOn() const
{
    return m_link && m_link->value().toBool();
}

// Null when the current primitive is not an Area or is an Area without the slice flag; callers
// take null as nothing to do.
Area *BlendTool::currentSlice() const
{
    Project *project = controller ? controller->project() : nullptr;
    auto *slice = project ? qobject_cast<Area *>(project->currentPrimitive()) : nullptr;
    return isSlice(slice) ? slice : nullptr;
}

// Adds a processor to a slice that has none, so even a call meant for reading changes the slice.
// For a slice that is not null the result is not null either.
BlendProcessor *BlendTool::blendProcessorOf(Area *slice)
{
    if (!slice)
        return nullptr;
    const QString id = QString::fromLatin1(ProcessorId);
    if (auto *p = qobject_cast<BlendProcessor *>(slice->processors().processor(id)))
        return p;
    auto *made = qobject_cast<BlendProcessor *>(createProcessorByName(id));
    if (!made)
        made = new BlendProcessor;
    slice->processors().addProcessor(made);
    return made;
}

// Starts without hover state and with the current slice's values, then follows the project. The
// connections are kept in a list so that deactivate can cut them.
void BlendTool::activate()
{
    BaseTool::activate();
    m_agent->clearState();
    bindCurrentSlice();
    if (Project *project = controller ? controller->project() : nullptr) {
        m_projectConnections << connect(project, &Project::currentPrimitiveChanged, this, &BlendTool::currentAreaChanged);
        m_projectConnections << connect(project, &Project::targetSizeChanged, this, &BlendTool::currentAreaChanged);
    }
}

void BlendTool::deactivate()
{
    for (const QMetaObject::Connection &c : m_projectConnections)
        disconnect(c);
    m_projectConnections.clear();
    // The slices the hover state names may go with the next load or undo.
    m_agent->clearState();
    BaseTool::deactivate();
}

QList<Parameter *> BlendTool::parameters()
{
    QList<Parameter *> list = BaseTool::parameters();
    list << m_edges[0] << m_edges[1] << m_edges[2] << m_edges[3] << m_link << m_pattern;
    if (Area *slice = currentSlice())
        list << slice->blendCenterOffsetParameter() << slice->blendGammaParameter() << slice->blendCurvatureParameter();
    // A slice may lack one of the three curve parameters; the view must not get a null entry.
    list.removeAll(nullptr);
    // Applies the present switch to every slice again.
    m_pattern->onChangeParameter();
    return list;
}

void BlendTool::disconnectShapes()
{
    for (const QMetaObject::Connection &c : m_shapeConnections)
        disconnect(c);
    m_shapeConnections.clear();
}

// Copies the current slice's widths into the four edge parameters and connects its curve
// parameters. Without a current slice it returns early and leaves the former values and
// connections as they were.
void BlendTool::bindCurrentSlice()
{
    Area *slice = currentSlice();
    if (!slice)
        return;
    // The edge callbacks skip setEdgeWidth while this is set. Otherwise a width of 0.333, shown as
    // 33, would be stored again as 0.33, and an unlinked edge would lose its automatic overlap.
    m_binding = true;
    // Looks before calling blendProcessorOf, which would add a processor; merely selecting a slice
    // must not change it. Without one the widths show as 0.
    BlendProcessor *proc = slice->processors().processor(QString::fromLatin1(ProcessorId))
                               ? blendProcessorOf(slice)
                               : nullptr;
    for (int i = 0; i < 4; ++i) {
        const double w = proc ? proc->width(i)->value().toDouble() : 0.0;
        m_edges[i]->setIntValue(int(std::lround(w * 100.0)));
    }
    // One connection per slot at a time: a rebind replaces the last ones.
    disconnectShapes();
    if (Parameter *p = slice->blendGammaParameter())
        m_shapeConnections << connect(p, &Parameter::valueChange, this, &BlendTool::blendingGammaChangeSlot);
    if (Parameter *p = slice->blendCenterOffsetParameter())
        m_shapeConnections << connect(p, &Parameter::valueChange, this, &BlendTool::blendingCorrectionChangeSlot);
    if (Parameter *p = slice->blendCurvatureParameter())
        m_shapeConnections << connect(p, &Parameter::valueChange, this, &BlendTool::blendingCurvatureChangeSlot);
    m_binding = false;
}

// Disconnects on its own first because bindCurrentSlice returns early without a slice, which would
// leave the former slice's parameters connected.
void BlendTool::currentAreaChanged()
{
    disconnectShapes();
    bindCurrentSlice();
}

void BlendTool::blendingGammaChangeSlot()
{
    copyShapeValue(0);
}

void BlendTool::blendingCorrectionChangeSlot()
{
    copyShapeValue(1);
}

void BlendTool::blendingCurvatureChangeSlot()
{
    copyShapeValue(2);
}

// Copies the edited value to the selected slices; 0 stands for gamma, 1 for the centre offset and
// 2 for the curvature. It finds the edited Parameter through sender(), so it works only when
// reached from a signal; a direct call gets null and does nothing.
void BlendTool::copyShapeValue(int which)
{
    auto *source = qobject_cast<Parameter *>(sender());
    Canvas *canvas = controller ? controller->canvas() : nullptr;
    if (!source || !canvas)
        return;
    const QVariant value = source->value();
    float EdgeBlendCurves::*field = which == 0 ? &EdgeBlendCurves::gamma
                                   : which == 1 ? &EdgeBlendCurves::corr
                                                : &EdgeBlendCurves::curvature;
    const QSet<MapPrimitive *> selected = canvas->selectedPrimitives(true);
    for (MapPrimitive *primitive : selected) {
        auto *slice = qobject_cast<Area *>(primitive);
        if (!isSlice(slice))
            continue;
        Parameter *target = which == 0   ? slice->blendGammaParameter()
                            : which == 1 ? slice->blendCenterOffsetParameter()
                                         : slice->blendCurvatureParameter();
        if (!target)
            continue;
        if (target != source) {
            // With its signals on, a target connected to these slots would start another round of
            // copying.
            const bool was = target->blockSignals(true);
            target->setValue(value);
            target->blockSignals(was);
        }
        // Runs for the edited slice too when it is selected: its Parameter already has the value,
        // but the blend curve has to be given it separately.
        slice->setBlendCurveValue(field, float(value.toDouble()));
        slice->invalidateGeometry();
    }
}

// Takes the width as a fraction and stores it as it is, also for a linked edge: 20 entered for the
// top writes 0.2 to both slices, without the doubling of a drag.
void BlendTool::setEdgeWidth(int edge, double width)
{
    Area *slice = currentSlice();
    if (!slice || edge < 0 || edge > 3)
        return;
    BlendProcessor *proc = blendProcessorOf(slice);
    if (!proc)
        return;
    QVector<Element *> changed;
    proc->width(edge)->setDoubleValue(width);
    // Cleared first and set again below only when a linked neighbour is found, so an edge without
    // one ends up with automatic overlap off even while the link switch is on.
    proc->autoOverlap(edge)->setBoolValue(false);
    slice->invalidateGeometry();
    addChanged(changed, slice);
    if (isLinkOn()) {
        // The neighbours come from the agent's handles of the last paint. If the slice was chosen
        // after that paint no handle matches it, and its own edge alone is set.
        for (const BlendHandle &h : m_agent->handles()) {
            if (h.slice != slice || h.edge != edge || !h.linked || !h.neighbour)
                continue;
            proc->autoOverlap(edge)->setBoolValue(true);
            Area *neighbour = h.neighbour;
            if (BlendProcessor *np = blendProcessorOf(neighbour)) {
                np->width(h.neighbourEdge)->setDoubleValue(width);
                np->autoOverlap(h.neighbourEdge)->setBoolValue(true);
            }
            neighbour->invalidateGeometry();
            addChanged(changed, neighbour);
            break;
        }
    }
    if (workContext) {
        workContext->blendChanged() = true;
        workContext->elementsChanging(changed);
        workContext->updateCanvas();
    }
}

// Goes through all slices of the project, not just the selected ones. The flag is kept in the
// slice, so one added later lacks it until this runs again, as parameters() makes it do.
void BlendTool::setAdjustingPattern(bool on)
{
    Project *project = controller ? controller->project() : nullptr;
    if (!project)
        return;
    const QList<Area *> slices = project->areas();
    for (Area *slice : slices) {
        if (slice)
            slice->setBlendPatternFlag(on);
    }
    if (workContext) {
        workContext->blendChanged() = true;
        workContext->updateCanvas();
    }
}
