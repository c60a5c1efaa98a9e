#pragma once

#include <QString>
#include <QtGlobal>

class QDataStream;
class WarpOperation;

// The kinds of warp operation by their stored class name ("PointWarpOperation",
// "LineWarpOperation", "RectWarpOperation"), all registered in this one place.
namespace WarpOperationFactory {

bool isKnown(const QString &className);

// The operation read from the stream by the kind's constructor; null, with a
// log line naming the class, for a name no kind answers to (nothing of the
// stream is consumed then).
WarpOperation *createFromStream(const QString &className, QDataStream &stream, quint32 version);

} // namespace WarpOperationFactory
