#pragma once

#include <QString>

// The per-user sketch folder "Korbo QML sketches" in the user's Documents,
// created when missing. Empty when the Documents location is unknown or the
// folder cannot be made.
QString qmlSketchesFolder();
