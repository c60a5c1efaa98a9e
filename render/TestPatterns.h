#pragma once

#include <QImage>

// The projector set-up images, painted with QPainter: four adjustment
// patterns that replace every slice's media while the operator shows one, and
// the blend adjusting pattern laid over each edge-blend zone. Each adjustment
// pattern keeps its last image and hands back a copy when asked again for the
// same size (the cache is keyed by size only). Safe to call from the render
// loop and the GUI thread.
class TestPatterns
{
public:
    // Checkerboard with coloured markers, labels and the product name; the
    // multiplier scales the cells (setting "PATTERN_MULT").
    static void paintPattern1(QImage &image, int multiplier);
    // Nested rectangles, centre lines and a ring grid.
    static void paintPattern2(QImage &image);
    // Checkerboard with gradient and colour strips: pattern 3 is the vertical
    // variant, pattern 4 the horizontal one; each has its own cache.
    static void paintPattern34(QImage &image, bool vertical);
    // The blend zone's pattern (length x depth pixels), painted with the origin
    // at the bottom-left and y up. Not cached.
    static void paintBlendAdjustingPattern(QImage &image, bool phase, bool layout);

    // How many adjustment-pattern images were painted (not served from the
    // cache) since the process started; for diagnostics.
    static int paintedCount();
};
