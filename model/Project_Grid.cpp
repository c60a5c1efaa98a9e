// Replacing the project's content by a rectangular grid of slices or by a
// radial grid of sectors and rings (the main window's grid commands).
#include "model/Project.h"

#include "app/EditQuestion.h"
#include "control/ControlWorkQueue.h"
#include "app/LogCategory.h"
#include "model/Area.h"
#include "model/Parameter.h"

#include <QMutexLocker>
#include <QtMath>

namespace {

// The grid dialogs offer at most this many slices; a larger grid would only
// come from a caller's fault and would stall the editor.
constexpr int MaxGridSlices = 1024;

// Sets the corner k (0 left top, 1 right top, 2 right bottom, 3 left bottom)
// on both sides through the corner editors, as an operator's edit would.
void setCorner(MapPrimitive *slice, int k, const QPointF &point)
{
    for (const QList<Parameter *> *side : { &slice->inputCornerParameters(), &slice->outputCornerParameters() }) {
        if (2 * k + 1 >= side->size())
            continue;
        side->at(2 * k)->setDoubleValue(point.x());
        side->at(2 * k + 1)->setDoubleValue(point.y());
    }
}

bool gridAccepted(const char *what, int a, int b)
{
    if (a >= 1 && b >= 1 && qint64(a) * b <= MaxGridSlices)
        return true;
    qCWarning(lcMsg).noquote() << QStringLiteral("Project::%1: a grid of %2 x %3 is refused (1 to %4 slices)")
                                      .arg(QLatin1String(what))
                                      .arg(a)
                                      .arg(b)
                                      .arg(MaxGridSlices);
    return false;
}

} // namespace

void Project::generateGrid(int columns, int rows, int quality)
{
    qCDebug(lcMsg).noquote() << QStringLiteral("Project::generateGrid: %1, %2").arg(columns).arg(rows);
    // No cell at all would leave a project without any item, which nothing
    // else allows: such a grid is refused and the project stays as it is.
    if (!gridAccepted("generateGrid", columns, rows))
        return;
    if (EditQuestion::refusesReplacing(QStringLiteral("New")))
        return;
    ControlWorkQueue::projectReplacing();
    EditQuestion::projectReplaced();
    ControlWorkQueue::projectReplaced();

    m_busy = true;
    clear();
    // Single precision, as the stored corner values have always been made.
    const float w = 1.0f / float(columns);
    const float h = 1.0f / float(rows);
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            Area *slice = newQuadArea();
            slice->setQualityLevel(qBound(0, quality, MapPrimitive::maxQuality));
            slice->setQuality(true);
            slice->setName(QStringLiteral("Cell %1x%2").arg(c + 1).arg(r + 1));
            const float left = float(c) * w;
            const float right = float(c) * w + w;
            const float bottom = float(r) * h;
            const float top = float(r) * h + h;
            setCorner(slice, 0, QPointF(double(left), double(top)));
            setCorner(slice, 1, QPointF(double(right), double(top)));
            setCorner(slice, 2, QPointF(double(right), double(bottom)));
            setCorner(slice, 3, QPointF(double(left), double(bottom)));
            slice->setOrder(100 + 10 * k++);
            QMutexLocker lock(renderLock());
            insertItemLocked(slice);
        }
    }
    finishGeneratedGrid();
}

void Project::generateRadialGrid(int sectors, int rings)
{
    qCDebug(lcMsg).noquote() << QStringLiteral("Project::generateRadialGrid: %1, %2").arg(sectors).arg(rings);
    if (!gridAccepted("generateRadialGrid", sectors, rings))
        return;
    if (EditQuestion::refusesReplacing(QStringLiteral("New")))
        return;
    ControlWorkQueue::projectReplacing();
    EditQuestion::projectReplaced();
    ControlWorkQueue::projectReplaced();

    m_busy = true;
    clear();
    const double a = 360.0 / sectors;
    const double d = 0.5 / rings;
    // Centred on (0.5, 0.5), outer radius 0.5; angles in degrees, y of the
    // map grows upwards, so a positive angle turns clockwise on the map.
    auto point = [](double radius, double degrees) {
        const double phi = qDegreesToRadians(degrees);
        return QPointF(0.5 + radius * qCos(phi), 0.5 - radius * qSin(phi));
    };
    int k = 0;
    for (int n = 0; n < rings; ++n) {
        const double inner = n * d;
        const double outer = (n + 1) * d;
        double previous = 90.0;
        for (int s = 1; s <= sectors; ++s) {
            const double theta = s * a + 90.0;
            // The innermost ring's sectors meet in the centre: triangles.
            Area *slice = n == 0 ? newTriangleArea() : newQuadArea();
            slice->setQualityLevel(0);
            slice->setQuality(true);
            slice->setName(QStringLiteral("Sector %1x%2").arg(n + 1).arg(s));
            setCorner(slice, 0, point(outer, theta));
            setCorner(slice, 1, point(outer, previous));
            setCorner(slice, 2, point(inner, previous));
            if (n > 0)
                setCorner(slice, 3, point(inner, theta));
            previous = theta;
            slice->setOrder(100 + 10 * k++);
            QMutexLocker lock(renderLock());
            insertItemLocked(slice);
        }
    }
    finishGeneratedGrid();
}

void Project::finishGeneratedGrid()
{
    m_manyPrimitives = m_primitives.size() > ManyPrimitivesThreshold;
    reorder();
    m_current = m_displayOrder.isEmpty() ? nullptr : m_displayOrder.first();
    selectCurrentOnly();
    // Caption "new", a new project id, properties reset, snapshots back to
    // "Base"; no history state while busy, and the undo history is kept.
    initUntitled();
    emit newProjectLoaded();
    emit projectChanged();
    m_busy = false;
}
