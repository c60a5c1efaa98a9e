/*
 * Maps a meta type id to at most one argument kind; the four integer ids share Integer. Toggle is
 * never returned, so a caller must choose it by other means.
 */
#include "control/ControlArgKind.h"

#include <QMetaType>

QList<ControlArgKind> controlArgKindsFor(int metaType)
{
    switch (metaType) {
    case QMetaType::Bool:
        return {ControlArgKind::Bool};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return {ControlArgKind::Integer};
    case QMetaType::Double:
        return {ControlArgKind::Double};
    case QMetaType::Float:
        return {ControlArgKind::Float};
    case QMetaType::QString:
        return {ControlArgKind::String};
    default:
        return {};
    }
}
