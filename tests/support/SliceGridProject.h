#pragma once

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"

#include <QSaveFile>
#include <QString>

// Writes a project file of columns x rows four-corner slices, each over its own
// cell of the output (a small gap between cells), with the options a new
// project has (output overlay, vertices, labels and mouse shown) and no output
// destination. The mesh index buffers are made first when nothing made them.
inline bool writeSliceGridProject(const QString &path, int columns, int rows)
{
    if (!MapPrimitive::glReady())
        MapPrimitive::initMeshIndexBuffers(nullptr);
    WorkContext context;
    Project project(&context);
    project.newDefault();
    const QList<Area *> first = project.areas(false);
    const double w = 1.0 / columns;
    const double h = 1.0 / rows;
    const double gap = 0.1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            Area *slice = nullptr;
            if (row == 0 && column == 0 && !first.isEmpty()) {
                slice = first.first();
            } else {
                slice = project.newQuadArea();
                project.addPrimitive(slice);
            }
            const double left = column * w + gap * w;
            const double right = (column + 1) * w - gap * w;
            const double bottom = row * h + gap * h;
            const double top = (row + 1) * h - gap * h;
            // The default slice's order: top-left, top-right, bottom-right, bottom-left (y up).
            slice->setOutputCornerPoints({left, top}, {right, top}, {right, bottom}, {left, bottom});
        }
    }
    if (project.areas(false).size() != columns * rows)
        return false;
    QSaveFile out(path);
    return project.saveToDevice(&out, false);
}
