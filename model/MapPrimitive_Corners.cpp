/*
 * Holds the corner points of a shape and the editors that show them. One edited coordinate arrives
 * in applyCornerRule, which writes the polygon, carries the value to a partner corner or to the
 * other side where the rectangle and sync settings ask for it, refreshes the editors concerned and
 * then announces the change. The bulk setters either pass normalized values through the editors or
 * write a polygon directly. Editors are tied to corners by index, so setCornerCount drops them and
 * the next use makes new ones.
 */
#include "model/MapPrimitive.h"

#include "app/LogCategory.h"
#include "model/ElementHost.h"
#include "model/Parameter.h"

namespace {

// Literals: every slice names its sixteen corner editors with them, and a
// literal costs no allocation per name.
const QString cornerNames[8] = {QStringLiteral("Left top X"),     QStringLiteral("Left top Y"),
                                QStringLiteral("Right top X"),    QStringLiteral("Right top Y"),
                                QStringLiteral("Right bottom X"), QStringLiteral("Right bottom Y"),
                                QStringLiteral("Left bottom X"),  QStringLiteral("Left bottom Y")};

// The corner that shares a coordinate with corner c in an axis-aligned quad:
// x is shared by 0 and 3, 1 and 2; y by 0 and 1, 2 and 3.
int partnerCorner(int corner, int axis)
{
    static const int xPartner[4] = {3, 2, 1, 0};
    static const int yPartner[4] = {1, 0, 3, 2};
    return axis == 0 ? xPartner[corner] : yPartner[corner];
}

// A corner outside the polygon is ignored, so callers need not check for a polygon that is shorter
// than the corner count.
void setCoordinate(QPolygonF &polygon, int corner, int axis, double value)
{
    if (corner < 0 || corner >= polygon.size())
        return;
    if (axis == 0)
        polygon[corner].setX(value);
    else
        polygon[corner].setY(value);
}

bool validCornerCount(int count, const char *where)
{
    if (count == 3 || count == 4)
        return true;
    qCWarning(lcMsg).noquote() << QStringLiteral("%1 - corner count %2 refused (3 or 4)")
                                      .arg(QLatin1String(where))
                                      .arg(count);
    return false;
}

} // namespace

// Pointers taken from either list earlier dangle after this. Clearing the flag is what lets
// makeCornerParameters() fill the lists again.
void MapPrimitive::deleteCornerParameters()
{
    qDeleteAll(m_outputCornerParameters);
    m_outputCornerParameters.clear();
    qDeleteAll(m_inputCornerParameters);
    m_inputCornerParameters.clear();
    m_cornerParametersMade = false;
}

void MapPrimitive::rebuildCornerParameters()
{
    deleteCornerParameters();
    // The range is forgotten too: editors made after a rebuild get none until
    // setCornerParameterRanges() is called again.
    m_cornerRangeSet = false;
}

void MapPrimitive::makeCornerParameters() const
{
    if (m_cornerParametersMade)
        return;
    // Set before the lists are filled, so a nested call returns at once instead of appending a
    // second set.
    m_cornerParametersMade = true;
    // The editors drive this item's polygons through their callbacks.
    auto *self = const_cast<MapPrimitive *>(this);
    // Two editors per corner, x then y: six for a triangle, eight for a quad, which is also the
    // number of names.
    const int count = qMin(m_cornerCount * 2, 8);
    for (int side = 0; side < 2; ++side) {
        const bool input = side == 0;
        const QPolygonF &polygon = input ? m_inputPolygon : m_outputPolygon;
        QList<Parameter *> &list = input ? m_inputCornerParameters : m_outputCornerParameters;
        list.reserve(count);
        for (int k = 0; k < count; ++k) {
            const int corner = k / 2;
            // Stays 0 for a corner the polygon does not have, so both lists get the same length
            // and index k means the same corner in each.
            double value = 0.0;
            if (corner < polygon.size())
                value = (k % 2) ? polygon[corner].y() : polygon[corner].x();
            // Captures the item as a raw pointer, so an editor must not be used after its item is
            // gone.
            auto callback = [self, input, k](const QVariant &v) {
                if (input)
                    self->setInputCornerValue(k, v.toDouble());
                else
                    self->setOutputCornerValue(k, v.toDouble());
            };
            list.append(new Parameter(cornerNames[k], Parameter::TYPE_DOUBLE, true, value, callback));
        }
    }
    if (m_cornerRangeSet)
        self->applyCornerParameterRanges();
}

void MapPrimitive::setInputCornerValue(int k, double value)
{
    applyCornerRule(true, k, value);
}

void MapPrimitive::setOutputCornerValue(int k, double value)
{
    applyCornerRule(false, k, value);
}

// Index k packs corner and axis as 2 * corner + axis: k = 5 is corner 2, y. With a rectangular
// input its partner is corner 3, so editor 7 receives the same value. Editors are reached through
// the lists themselves, so an edit does not create editors that nobody has asked for.
void MapPrimitive::applyCornerRule(bool inputSide, int k, double value)
{
    // Integer division turns k = -1 into corner 0, which is why the test below checks k itself for
    // a negative value.
    const int corner = k / 2;
    const int axis = k % 2;
    // A corner editor may outlive a restore that dropped its corner.
    if (k < 0 || corner >= m_cornerCount)
        return;
    auto setParameter = [](const QList<Parameter *> &list, int index, double v) {
        if (index >= 0 && index < list.size())
            list[index]->setValue(v);
    };

    if (inputSide) {
        setCoordinate(m_inputPolygon, corner, axis, value);
        const bool rectangle = m_rectangleInput && m_cornerCount == 4;
        // Only a quad can be kept axis-aligned; a triangle ignores the rectangle setting.
        const int partner = rectangle ? partnerCorner(corner, axis) : -1;
        if (rectangle) {
            setCoordinate(m_inputPolygon, partner, axis, value);
            setParameter(m_inputCornerParameters, 2 * partner + axis, value);
        }
        // With sync on, the output takes the same coordinate value, not the same offset, and
        // follows the partner corner as well.
        if (host()->syncIOEdit()) {
            setCoordinate(m_outputPolygon, corner, axis, value);
            if (rectangle) {
                setCoordinate(m_outputPolygon, partner, axis, value);
                setParameter(m_outputCornerParameters, 2 * partner + axis, value);
            }
            setParameter(m_outputCornerParameters, k, value);
        }
    } else {
        setCoordinate(m_outputPolygon, corner, axis, value);
        if (host()->syncIOEdit()) {
            setCoordinate(m_inputPolygon, corner, axis, value);
            setParameter(m_inputCornerParameters, k, value);
        }
    }
    // The orientation belongs to the output corners as they now stand: an
    // undo state or a save taken before the next geometry update (a panel's
    // click stores its step at once) must hold the one the canvas will show,
    // or the state taken after the repaint differs in it alone and becomes a
    // second step that changes nothing visible.
    updateOrientation(m_outputPolygon);
    changed(false);
}

// Takes normalized values and hands them to the editors rather than to the polygon, hence the
// editors must exist first. Surplus points are ignored, and missing ones leave their corners
// alone.
void MapPrimitive::setInputCorners(const QPolygonF &corners)
{
    makeCornerParameters();
    for (int j = 0; j < m_cornerCount && j < corners.size(); ++j) {
        if (2 * j + 1 >= m_inputCornerParameters.size())
            break;
        m_inputCornerParameters[2 * j]->setNormalizedValue(corners[j].x());
        m_inputCornerParameters[2 * j + 1]->setNormalizedValue(corners[j].y());
    }
}

void MapPrimitive::setOutputCorners(const QPolygonF &corners)
{
    makeCornerParameters();
    for (int j = 0; j < m_cornerCount && j < corners.size(); ++j) {
        if (2 * j + 1 >= m_outputCornerParameters.size())
            break;
        m_outputCornerParameters[2 * j]->setNormalizedValue(corners[j].x());
        m_outputCornerParameters[2 * j + 1]->setNormalizedValue(corners[j].y());
    }
}

void MapPrimitive::setInputCornerPoints(const QPointF &p0, const QPointF &p1, const QPointF &p2,
                                        const QPointF &p3)
{
    // Four points are passed on in every case. A triangle drops p3, but a quad uses it, so leaving
    // it out there sends corner 3 to the normalized origin.
    setInputCorners(QPolygonF({p0, p1, p2, p3}));
}

void MapPrimitive::setOutputCornerPoints(const QPointF &p0, const QPointF &p1, const QPointF &p2,
                                         const QPointF &p3)
{
    setOutputCorners(QPolygonF({p0, p1, p2, p3}));
}

// Writes the polygon without the editors. The corner count follows the points, while the output
// polygon, existing editors and the geometry state stay as they are. Refused input changes
// nothing.
bool MapPrimitive::setInputPoints(const QPointF *points, int count)
{
    if (!points || !validCornerCount(count, "MapPrimitive::setInputPoints"))
        return false;
    m_inputPolygon = QPolygonF(count);
    for (int i = 0; i < count; ++i)
        m_inputPolygon[i] = points[i];
    m_cornerCount = count;
    return true;
}

bool MapPrimitive::setOutputPoints(const QPointF *points, int count)
{
    if (!points || !validCornerCount(count, "MapPrimitive::setOutputPoints"))
        return false;
    m_outputPolygon = QPolygonF(count);
    for (int i = 0; i < count; ++i)
        m_outputPolygon[i] = points[i];
    m_cornerCount = count;
    return true;
}

// Remembers the size as well as applying it, because the editors may not exist yet;
// makeCornerParameters() then applies it to the ones it makes.
void MapPrimitive::setCornerParameterRanges(const QSize &target)
{
    m_cornerRange = target;
    m_cornerRangeSet = true;
    applyCornerParameterRanges();
    invalidateGeometry();
}

void MapPrimitive::applyCornerParameterRanges()
{
    for (int i = 0; i < m_inputCornerParameters.size(); ++i) {
        // The axis is read from the last letter of the name. For a 1920 x 1080 target, editor 4
        // (Right bottom X) gets 1 to 1920 and editor 5 (Right bottom Y) gets 1 to 1080.
        const bool isX = cornerNames[i % 8].endsWith(QLatin1Char('X'));
        const int maximum = isX ? m_cornerRange.width() : m_cornerRange.height();
        // value(i) yields null past the end of the output list, which the test below skips.
        for (Parameter *p : {m_inputCornerParameters[i], m_outputCornerParameters.value(i)}) {
            if (!p)
                continue;
            p->setNormalized(true);
            p->setMinimum(1);
            p->setMaximum(maximum);
        }
    }
}

void MapPrimitive::clampCornerParameters(bool input)
{
    makeCornerParameters();
    // A copy, so the loop's iterators stay valid even if the member list changes while editors are
    // clamped.
    const QList<Parameter *> list = input ? m_inputCornerParameters : m_outputCornerParameters;
    for (Parameter *p : list)
        p->clampToRange();
    invalidateGeometry();
}

bool MapPrimitive::setCornerCount(int count)
{
    if (!validCornerCount(count, "MapPrimitive::setCornerCount"))
        return false;
    if (count == m_cornerCount)
        return true;
    m_cornerCount = count;
    // Going from 3 to 4 adds a corner at (0, 0); going from 4 to 3 drops the left bottom one.
    m_inputPolygon.resize(count);
    m_outputPolygon.resize(count);
    rebuildCornerParameters();
    return true;
}

// Turns the output corners only, so the source region appears turned on the output. Corners A B C
// D become D A B C for a negative direction and B C D A for any other, zero included.
void MapPrimitive::rotateCorners(int direction)
{
    if (m_outputPolygon.size() > 1) {
        if (direction < 0) {
            const QPointF last = m_outputPolygon.takeLast();
            m_outputPolygon.prepend(last);
        } else {
            const QPointF first = m_outputPolygon.takeFirst();
            m_outputPolygon.append(first);
        }
        // Corner editors made before the turn would still show, and on the
        // next edit write back, the old corners.
        if (m_cornerParametersMade) {
            for (int k = 0; k < m_outputCornerParameters.size(); ++k) {
                const int corner = k / 2;
                if (corner >= m_outputPolygon.size())
                    break;
                Parameter *p = m_outputCornerParameters[k];
                // The polygon already holds the turned corners, so the editor only has to catch
                // up; the signal is emitted by hand to tell its listeners.
                p->setValueQuiet((k % 2) ? m_outputPolygon[corner].y() : m_outputPolygon[corner].x());
                emit p->valueChange();
            }
        }
    }
    invalidateGeometry();
}
