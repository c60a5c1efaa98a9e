#include "model/WarpOperationFactory.h"

#include "app/LogCategory.h"
#include "model/LineWarpOperation.h"
#include "model/PointWarpOperation.h"
#include "model/RectWarpOperation.h"

#include <QDataStream>

namespace {

using Creator = WarpOperation *(*)(QDataStream &, quint32);

template <typename Kind>
WarpOperation *createKind(QDataStream &stream, quint32 version)
{
    return new Kind(stream, version);
}

struct Kind
{
    const char *className;
    Creator create;
};

const Kind kinds[] = {
    {"PointWarpOperation", &createKind<PointWarpOperation>},
    {"LineWarpOperation", &createKind<LineWarpOperation>},
    {"RectWarpOperation", &createKind<RectWarpOperation>},
};

const Kind *findKind(const QString &className)
{
    for (const Kind &kind : kinds) {
        if (className == QLatin1String(kind.className))
            return &kind;
    }
    return nullptr;
}

} // namespace

namespace WarpOperationFactory {

bool isKnown(const QString &className)
{
    return findKind(className) != nullptr;
}

WarpOperation *createFromStream(const QString &className, QDataStream &stream, quint32 version)
{
    const Kind *kind = findKind(className);
    if (!kind) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Class not found: no warp operation named \"%1\"")
                                          .arg(className.left(64));
        return nullptr;
    }
    return kind->create(stream, version);
}

} // namespace WarpOperationFactory
