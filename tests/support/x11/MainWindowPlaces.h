#pragma once

#include <QPoint>
#include <QSize>

// Places in the real program's main window (its top-left at 0, 0) once the
// tests have given it WindowSize: the buttons a hand reaches for.
namespace MainWindowPlaces {

const QSize WindowSize(1280, 800);
const QPoint ProjectMenuTitle(34, 22);
const QPoint SliceModeButton(58, 147);
const QPoint MaskModeButton(175, 147);
// Slice mode: Select, Transform / Split, Bezier / Warp, Blend.
// Mask mode: Select, New / Image, Transform / Split, Bezier.
const QPoint SelectButton(58, 209); // both modes
const QPoint TransformButton(176, 209);
const QPoint VectorMaskButton(176, 209);
const QPoint AreaBezierButton(176, 257);
const QPoint ImageMaskButton(58, 257);
const QPoint WarpButton(58, 305);
const QPoint BlendButton(176, 305);
const QPoint MaskBezierButton(176, 305);
// The tool's settings bar: its second button (the Warp tool's "point" mode).
const QPoint SecondSettingsButton(491, 85);

} // namespace MainWindowPlaces
