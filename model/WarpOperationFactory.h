#pragma once

class QObject;

// Registers the kinds of warp operation with the object factory under their
// class names ("PointWarpOperation", "LineWarpOperation", "RectWarpOperation"),
// the names written before each stored operation. All kinds are registered
// here, in one place; repeated calls do nothing more.
void registerWarpOperations();
