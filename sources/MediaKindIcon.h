#pragma once

#include <QImage>
#include <QString>

// The preview icon of a source kind that shows no decoded picture (sound,
// capture devices): the image resource when the build has it, else a plain
// drawn tile with the kind's short label, so that the preview is never empty.
QImage mediaKindIcon(const QString &resource, const QString &label);
