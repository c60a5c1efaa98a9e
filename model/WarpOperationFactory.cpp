#include "model/WarpOperationFactory.h"

#include "app/ObjectFactory.h"
#include "model/LineWarpOperation.h"
#include "model/PointWarpOperation.h"
#include "model/RectWarpOperation.h"

void registerWarpOperations()
{
    // Called from the GUI thread (project loading) or start-up, before other
    // threads could create operations.
    static const bool registered = [] {
        ObjectFactory *factory = ObjectFactory::instance();
        for (const QMetaObject *meta : {&PointWarpOperation::staticMetaObject,
                                        &LineWarpOperation::staticMetaObject,
                                        &RectWarpOperation::staticMetaObject})
            factory->registerClass(QString::fromLatin1(meta->className()), *meta);
        return true;
    }();
    Q_UNUSED(registered)
}
