/*
 * The folder and path-pair accessors hand out references to function-local statics, so what one
 * caller writes the others read.
 */
#include "app/AppGlobals.h"

namespace AppGlobals {

QString &applicationFolder()
{
    static QString folder;
    return folder;
}

QString &pluginFolder()
{
    static QString folder;
    return folder;
}

QList<QPair<QString, QString>> &mediaPathReplacements()
{
    static QList<QPair<QString, QString>> replacements;
    return replacements;
}

QDateTime epochDateTime()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
}

} // namespace AppGlobals
