#pragma once

#include <QList>
#include <QMetaType>
#include <QtGlobal>

// What one argument of an operated item is, for the control panel and the key
// and MIDI editors.
enum class ControlArgKind : qint32 {
    Integer = 0,
    Float = 1,
    Double = 2,
    Bool = 3,
    // An integer switch: 0 off, 1 on, -1 flips the state.
    Toggle = 4,
    String = 5,
};

Q_DECLARE_METATYPE(ControlArgKind)

// The kind list of a value type (a QMetaType id); empty for other types.
QList<ControlArgKind> controlArgKindsFor(int metaType);
