#pragma once

#include "control/keys/KeyAssignment.h"

#include <QByteArray>
#include <QList>

// The key map the program ships with ("Load Factory map", and the map used
// when neither the project nor the application settings hold one): 52
// bindings of the mixer, canvas, view, project and media addresses.
QList<KeyAssignment> factoryKeyAssignments();
// The same as a "KEYSMAP" blob.
QByteArray factoryKeysMap();
