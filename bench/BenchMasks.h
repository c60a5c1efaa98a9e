#pragma once

#include "model/Area.h"
#include "model/ImageMask.h"
#include "model/VectorMask.h"

#include <QImage>
#include <QPainter>
#include <QString>

// The masks the canvas benches put on every slice, so that their figures
// stay comparable with one another.

// The bitmap mask's picture: a white disc on black, stretched over the map.
inline bool writeDiscMaskPicture(const QString &file)
{
    QImage picture(256, 256, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(128, 128), 100, 100);
    painter.end();
    return picture.save(file);
}

// A vector mask of a diamond inside the slice (unit coordinates of its
// polygon) on that side.
inline void addDiamondMask(Area *slice, bool inputSide)
{
    auto *mask = new VectorMask(slice, inputSide ? VectorMask::InputSide : VectorMask::OutputSide);
    for (const QPointF &p : {QPointF(0.5, 0.1), QPointF(0.9, 0.5), QPointF(0.5, 0.9), QPointF(0.1, 0.5)}) {
        VectorFigureNode node;
        node.point = p;
        mask->appendNode(node);
    }
    slice->addMask(mask);
    slice->changed(false);
}

// A bitmap mask of the picture in `file` (writeDiscMaskPicture) on that side.
inline void addDiscMask(WorkContext *context, Area *slice, bool inputSide, const QString &file)
{
    auto *mask = new ImageMask(context, file);
    mask->setFill(true);
    mask->setInputSide(inputSide);
    slice->addImageMask(mask);
    slice->refreshImageMasks();
    slice->changed(false);
}
