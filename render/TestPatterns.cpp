/*
 * Paints test pictures: checkerboards, grids, circles, colour strips and a two-phase checkerboard.
 * The first four patterns go through caches guarded by one mutex: a stored picture of the
 * requested size is converted to the caller's format, otherwise the painter fills the image and a
 * copy is stored. Those painters work on a 32-bit scratch image and convert the result at the end,
 * so the caller's size and format are kept. The blend pattern is drawn straight into the caller's
 * image on every call.
 */
#include "render/TestPatterns.h"

#include <QFont>
#include <QFontMetrics>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>

#include <atomic>

namespace {

QMutex s_cacheMutex;
QImage s_pattern1;
QImage s_pattern2;
QImage s_pattern3;
QImage s_pattern4;
// Atomic because it is raised while the cache mutex is released.
std::atomic<int> s_painted{0};

const QColor white(255, 255, 255);
const QColor black(0, 0, 0);

// Exclusive-or raster operations also flip alpha; the patterns are opaque.
void makeOpaque(QImage &image)
{
    if (!image.hasAlphaChannel())
        return;
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xFF000000u;
    }
}

// Serves the cached image when its size matches, else paints and caches.
template <typename Paint>
void cached(QImage &cache, QImage &image, Paint paint)
{
    QMutexLocker lock(&s_cacheMutex);
    if (!cache.isNull() && cache.size() == image.size()) {
        image = cache.convertToFormat(image.format());
        return;
    }
    // Painting runs unlocked so that a slow paint does not hold up callers of other patterns. Two
    // threads that miss at once both paint, and the later one's copy stays in the cache.
    lock.unlock();
    paint(image);
    ++s_painted;
    lock.relock();
    cache = image.copy();
}

QImage paintable(const QImage &image)
{
    // Raster operations need a 32-bit format.
    return QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
}

// Draws a checkerboard with a cell corner at the centre, then markers, lines, labels and the
// caption on top. For 1920x1080 and multiplier 1, u is 1080 / 64 = 16 and a cell c is 64 pixels. A
// shorter side under 64 makes both zero; the loops would then never advance, so the image is left
// black.
void paintPattern1Into(QImage &out, int multiplier)
{
    QImage image = paintable(out);
    const int W = image.width();
    const int H = image.height();
    const int u = multiplier * (qMin(W, H) / 64);
    const int c = 4 * u;
    image.fill(black);
    if (c <= 0) {
        out = image.convertToFormat(out.format());
        return;
    }
    const int X = W / 2;
    const int Y = H / 2;
    {
        QPainter p(&image);
        for (int y = Y; y < H; y += 2 * c)
            p.fillRect(0, y, W, c, white);
        for (int y = Y - 2 * c; y + c > 0; y -= 2 * c)
            p.fillRect(0, y, W, c, white);
        // The white rows are drawn already; inverting every second column leaves a cell white
        // where its row and column numbers, counted from the centre, add up to an even number.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        for (int x = X + c; x < W; x += 2 * c)
            p.fillRect(x, 0, c, H, white);
        for (int x = X - c; x + c > 0; x -= 2 * c)
            p.fillRect(x, 0, c, H, white);
    }
    // The scope above has closed its painter first, since the pixels are now written directly and
    // a second painter follows.
    makeOpaque(image);

    QPainter p(&image);
    auto marker = [&](int x, int y, const QColor &colour) {
        p.fillRect(x, y, 2 * u, 2 * u, colour);
        p.fillRect(x + 2 * u, y + 2 * u, 2 * u, 2 * u, colour);
    };
    const int d = (W / c) / 4;
    const int e = (H / c) / 4;
    // Keeps these markers on white cells by making column plus row even. For 1920x1080, d is 7 and
    // e is 4, so m becomes 8 and d2 stays 7: red lands in column 8, row 4 and cyan in column 7,
    // row -5.
    const bool odd = (d + e) % 2 != 0;
    const int m = odd ? d + 1 : d;
    const int d2 = odd ? d : d - 1;
    marker(X + m * c, Y + e * c, Qt::red);
    marker(X - m * c, Y + e * c, Qt::yellow);
    marker(X - (m + 1) * c, Y - (e + 1) * c, Qt::blue);
    marker(X + d2 * c, Y - (e + 1) * c, Qt::cyan);
    const int n = (W / c) / 8;
    const int i = (n + (H / c) / 2) % 2 != 0 ? n + 1 : n;
    marker(X - i * c, Y, Qt::green);
    marker(X + i * c, Y, Qt::magenta);
    p.fillRect(X + 3 * i * c, Y, c, c, Qt::green);
    p.fillRect(X - 3 * i * c, Y, c, c, Qt::magenta);

    QPen line(black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setPen(line);
    if (H / (2 * u) > 2) {
        for (int y = Y + 2 * u; y < H; y += c)
            p.drawLine(0, y, W, y);
        for (int y = Y - 2 * u; y >= 0; y -= c)
            p.drawLine(0, y, W, y);
    }
    if (W / (2 * u) > 2) {
        for (int x = X + 2 * u; x < W; x += c)
            p.drawLine(x, 0, x, H);
        for (int x = X - 2 * u; x >= 0; x -= c)
            p.drawLine(x, 0, x, H);
    }

    if (c - 14 > 0) {
        QFont labelFont = p.font();
        labelFont.setPixelSize(c - 14);
        p.setFont(labelFont);
        p.setPen(white);
        int rowDigitStart = 0;
        for (int r = -H / (8 * u); r <= H / (8 * u) + 1; ++r) {
            int letter = 0;
            int digit = rowDigitStart;
            for (int q = -W / (8 * u); q <= W / (8 * u) - 1; ++q) {
                // The text baseline lies just above the lower edge of cell row r - 1, so an even r
                // + q picks the black cells for the white text. This is also why r runs one past
                // the half count.
                if ((r + q) % 2 != 0)
                    continue;
                QString text;
                if (r % 2 != 0) {
                    text = QString::number(digit % 10);
                    digit = (digit + 1) % 10;
                } else {
                    text = QChar('A' + letter);
                    letter = (letter + 1) % 26;
                }
                p.drawText(QPoint(X + q * c + c / 8, Y + r * c - c / 6), text);
            }
            rowDigitStart = (rowDigitStart + 2) % 10;
        }
    }

    QFont nameFont = p.font();
    nameFont.setPixelSize(qMax(1, 12 * u));
    p.setFont(nameFont);
    const QRect tight = QFontMetrics(nameFont).tightBoundingRect(QStringLiteral("KORBO."));
    QList<QPoint> centres;
    // Whole-number division: the caption is doubled only from 4:1 up, so 3840x1080 gives 3 and
    // keeps one.
    if (W / H > 3)
        centres << QPoint(W / 4, Y) << QPoint(W - W / 4, Y);
    else
        centres << QPoint(X, Y);
    for (const QPoint &centre : centres) {
        QRect r(QPoint(0, 0), tight.size());
        r.moveCenter(centre);
        p.fillRect(r.adjusted(-u, -u, u, u), black);
        p.setPen(white);
        p.drawText(r.bottomLeft(), QStringLiteral("KORBO"));
    }
    p.end();
    out = image.convertToFormat(out.format());
}

void paintPattern2Into(QImage &out)
{
    QImage image = paintable(out);
    const int W = image.width();
    const int H = image.height();
    image.fill(black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QFont font = p.font();
    int size = qMax(1, H);
    QRect tight;
    // Shrinks the font by a tenth, at least one pixel, until the word fits both ways: 1080, 972,
    // 875 and so on. Size 1 ends the loop even if the word still does not fit.
    for (;;) {
        font.setPixelSize(size);
        tight = QFontMetrics(font).tightBoundingRect(QStringLiteral("KORBO"));
        if ((tight.width() <= W && tight.height() <= H) || size <= 1)
            break;
        size -= qMax(1, size / 10);
    }
    p.setFont(font);
    p.setPen(QColor(128, 128, 128));
    p.drawText(QPoint(W / 2 - tight.width() / 2, H / 2 + tight.height() / 2), QStringLiteral("KORBO"));

    const double insets[3] = {1.0 / 3.0, 1.0 / 4.0, 1.0 / 6.0};
    for (double f : insets) {
        const double l = W * f;
        const double t = H * f;
        const double r = W - W * f;
        const double b = H - H * f;
        const double cx = W / 2;
        const double cy = H / 2;
        // Draws one corner of a rectangle, from the middle of one side round to the middle of the
        // next, so that each corner can have its own colour.
        auto quarter = [&](QPointF a, QPointF corner, QPointF z, const QColor &colour) {
            p.setPen(QPen(colour, 12));
            p.drawPolyline(QPolygonF({a, corner, z}));
        };
        quarter({l, cy}, {l, t}, {cx, t}, QColor(200, 0, 0));
        quarter({cx, t}, {r, t}, {r, cy}, QColor(200, 0, 200));
        quarter({r, cy}, {r, b}, {cx, b}, QColor(0, 0, 200));
        quarter({cx, b}, {l, b}, {l, cy}, QColor(0, 200, 0));
    }
    p.setPen(QPen(QColor(200, 200, 0), 12));
    p.drawLine(0, H / 2, W - 1, H / 2);
    p.setPen(QPen(QColor(0, 200, 200), 12));
    p.drawLine(W / 2, 0, W / 2, H - 1);

    const int s = (qMin(W, H) / 64) * 4;
    if (s > 0) {
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i <= H / (2 * s); ++i) {
            p.setPen(QPen(white, 2));
            p.drawLine(0, H / 2 + i * s, W, H / 2 + i * s);
            p.drawLine(0, H / 2 - i * s, W, H / 2 - i * s);
            if (i % 2 != 0) {
                const double radius = s / 2.0 + i * s;
                p.setPen(QPen(QColor(255, 255, 0), 2));
                p.drawEllipse(QPointF(0, H / 2), radius, radius);
                p.drawEllipse(QPointF(W - 1, H / 2), radius, radius);
            }
        }
        for (int i = 0; i <= W / (2 * s); ++i) {
            p.setPen(QPen(white, 2));
            p.drawLine(W / 2 + i * s, 0, W / 2 + i * s, H);
            p.drawLine(W / 2 - i * s, 0, W / 2 - i * s, H);
            // The limit on i keeps these circles short of the centre line: at 1920x1080 the
            // largest odd i is 7, giving a radius of 480 against 540.
            if (i % 2 != 0 && i < H / (2 * s)) {
                const double radius = s / 2.0 + i * s;
                p.setPen(QPen(QColor(255, 0, 255), 2));
                p.drawEllipse(QPointF(W / 2, 0), radius, radius);
                p.drawEllipse(QPointF(W / 2, H - 1), radius, radius);
            }
        }
    }
    p.end();
    out = image.convertToFormat(out.format());
}

// Both orientations share this painter: vertical runs the strips from top to bottom, otherwise
// they run from left to right. The unit g is a sixteenth of the shorter side, 67 for 1080; under
// 16 pixels it is zero and the image stays black.
void paintPattern34Into(QImage &out, bool vertical)
{
    QImage image = paintable(out);
    const int W = image.width();
    const int H = image.height();
    const int g = qMin(W, H) / 16;
    image.fill(black);
    if (g <= 0) {
        out = image.convertToFormat(out.format());
        return;
    }
    const int X = W / 2;
    const int Y = H / 2;
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Starts one cell further out, so that cells cut by the edge are filled too: for X = 960
        // and g = 67 the first column is -15, at x = -45.
        const int q0 = -(X / g) - 1;
        const int r0 = -(Y / g) - 1;
        for (int r = r0; Y + r * g < H; ++r) {
            for (int q = q0; X + q * g < W; ++q) {
                if ((q + r) % 2 != 0)
                    p.fillRect(X + q * g, Y + r * g, g, g, white);
            }
        }
        // Strips about the centre line: gradients beside it, then colour pairs.
        auto strip = [&](int offset, const QColor &colour) {
            if (vertical)
                p.fillRect(X + offset, 0, g, H, colour);
            else
                p.fillRect(0, Y + offset, W, g, colour);
        };
        QLinearGradient down = vertical ? QLinearGradient(0, 0, 0, H) : QLinearGradient(0, 0, W, 0);
        down.setColorAt(0, black);
        down.setColorAt(1, white);
        QLinearGradient up = down;
        up.setColorAt(0, white);
        up.setColorAt(1, black);
        if (vertical) {
            p.fillRect(X - g, 0, g, H, down);
            p.fillRect(X, 0, g, H, up);
        } else {
            p.fillRect(0, Y - g, W, g, down);
            p.fillRect(0, Y, W, g, up);
        }
        // The strips fill eight widths, from -4g to 4g, with the gradients in the middle two; each
        // colour appears once on either side, five widths apart.
        strip(-4 * g, QColor(128, 0, 0));
        strip(g, QColor(128, 0, 0));
        strip(-3 * g, QColor(0, 128, 0));
        strip(2 * g, QColor(0, 128, 0));
        strip(-2 * g, QColor(0, 0, 128));
        strip(3 * g, QColor(0, 0, 128));

        // Inverting keeps the outlines visible on black and white cells alike. The alpha it
        // disturbs is restored by makeOpaque() after this painter is closed.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setBrush(Qt::NoBrush);
        const int R = qMin(W, H) / 4;
        QList<QPoint> centres;
        centres << QPoint(X, Y);
        if (vertical)
            centres << QPoint(X, H / 3) << QPoint(X, 2 * H / 3);
        else
            centres << QPoint(W / 3, Y) << QPoint(2 * W / 3, Y);
        p.setPen(QPen(white, 4));
        for (const QPoint &centre : centres)
            p.drawEllipse(centre, R, R);
        p.setPen(QPen(white, 1, Qt::DashLine));
        for (const QPoint &centre : centres) {
            if (vertical)
                p.drawLine(0, centre.y(), W, centre.y());
            else
                p.drawLine(centre.x(), 0, centre.x(), H);
        }
        p.setPen(QPen(white, 4));
        p.drawEllipse(QPoint(X, Y), 2 * R, 2 * R);
    }
    makeOpaque(image);
    out = image.convertToFormat(out.format());
}

QFont blendLabelFont()
{
    // Built on the first call, because a QFont needs the GUI application to exist; 30 pixels fits
    // the 36-pixel cells.
    static const QFont font = [] {
        QFont f(QStringLiteral("Geostar Fill"));
        f.setPixelSize(30);
        return f;
    }();
    return font;
}

} // namespace

void TestPatterns::paintPattern1(QImage &image, int multiplier)
{
    cached(s_pattern1, image, [multiplier](QImage &i) { paintPattern1Into(i, multiplier); });
}

void TestPatterns::paintPattern2(QImage &image)
{
    cached(s_pattern2, image, [](QImage &i) { paintPattern2Into(i); });
}

void TestPatterns::paintPattern34(QImage &image, bool vertical)
{
    // Each orientation has its own cache, since the size alone could not tell the two apart.
    cached(vertical ? s_pattern3 : s_pattern4, image, [vertical](QImage &i) { paintPattern34Into(i, vertical); });
}

int TestPatterns::paintedCount()
{
    return s_painted.load();
}

// phase swaps black and white and selects the other disc quarters and frame colour, so the
// checkerboards of two images with opposite phase complement each other. layout puts the labels in
// a vertical column, otherwise in a horizontal row. Cells are 36 pixels wide, with one centred on
// the image centre.
void TestPatterns::paintBlendAdjustingPattern(QImage &image, bool phase, bool layout)
{
    const int W = image.width();
    const int H = image.height();
    image.fill(black);
    if (W <= 0 || H <= 0)
        return;
    const int X = W / 2;
    const int Y = H / 2;
    const int cell = 36;
    QPainter p(&image);
    // Origin at the bottom-left, y up.
    p.translate(0, H);
    p.scale(1, -1);

    // f and b are distances from the centre, so mirrored cells share a colour. f = 36 with b = 0
    // sums to 1: black, or white with phase set.
    auto isWhite = [phase](int f, int b) { return (((f / 36) + (b / 36)) % 2 == 0) != phase; };
    auto cellRect = [](int x, int y) { return QRect(x - 18, y - 18, 36, 36); };
    // One quadrant is walked and mirrored into the others. The extra cell in the bounds covers
    // those cut by the edge, and the zero tests skip mirror images that would coincide.
    for (int b = 0; b < Y + cell; b += cell) {
        for (int f = 0; f < X + cell; f += cell) {
            if (!isWhite(f, b))
                continue;
            p.fillRect(cellRect(X + f, Y + b), white);
            if (f != 0)
                p.fillRect(cellRect(X - f, Y + b), white);
            if (b != 0)
                p.fillRect(cellRect(X + f, Y - b), white);
            if (f != 0 && b != 0)
                p.fillRect(cellRect(X - f, Y - b), white);
        }
    }

    p.setFont(blendLabelFont());
    auto label = [&](int x, int y, int f, int b, const QString &text) {
        p.save();
        p.setPen(isWhite(f, b) ? black : white);
        // Text upright in the y-up space.
        p.translate(x, y);
        p.scale(1, -1);
        p.drawText(QRect(-18, -18, 36, 36), Qt::AlignCenter, text);
        p.restore();
    };
    const QString word = QStringLiteral("KORBO2");
    int letter = 0;
    if (layout) {
        int rowIndex = 0;
        for (int b = cell; b < Y + cell; b += cell, ++rowIndex) {
            // The lower half runs one step behind: 1, 2, 3 above the centre and 0, 1, 2 below it.
            // At the tenth cell the counter is 0 and the limit keeps the lower digit at 0 as well.
            const int counter = (b / cell) % 10;
            label(X, Y + b, 0, b, QString::number(counter));
            label(X, Y - b, 0, b, QString::number(qMax(0, counter - 1)));
            label(X - cell, Y + b, cell, b, QString(word.at(letter % word.size())));
            if (rowIndex > 0)
                label(X - cell, Y - b, cell, b, QString(word.at((letter + word.size() - 1) % word.size())));
            ++letter;
        }
    } else {
        int columnIndex = 0;
        for (int f = cell; f < X + cell; f += cell, ++columnIndex) {
            const int counter = (f / cell) % 10;
            label(X - f, Y, f, 0, QString::number(qMax(0, counter - 1)));
            label(X + f, Y, f, 0, QString::number(counter));
            label(X + f, Y - cell, f, cell, QString(word.at(letter % word.size())));
            if (columnIndex > 0)
                label(X - f, Y - cell, f, cell, QString(word.at((letter + word.size() - 1) % word.size())));
            ++letter;
        }
    }

    p.setRenderHint(QPainter::Antialiasing);
    auto markerAt = [&](QPoint centre, const QColor &colour) {
        const QRect square(centre.x() - 36, centre.y() - 36, 72, 72);
        p.fillRect(square, black);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const QRect disc = square.adjusted(6, 6, -6, -6);
        // Pie angles are in sixteenths of a degree. Each phase fills two opposite quarters and the
        // other phase the remaining two, so both together make a full disc.
        const int first = phase ? 0 : 90;
        p.drawPie(disc, first * 16, 90 * 16);
        p.drawPie(disc, (first + 180) * 16, 90 * 16);
        p.setBrush(Qt::NoBrush);
    };
    markerAt(QPoint(X, Y), white);
    if (layout) {
        markerAt(QPoint(X, H / 8), Qt::cyan);
        markerAt(QPoint(X, H - H / 8), Qt::yellow);
    } else {
        markerAt(QPoint(W / 8, Y), Qt::cyan);
        markerAt(QPoint(W - W / 8, Y), Qt::yellow);
    }
    // One-pixel strips rather than a pen: under the y-up transform a pen line
    // on the border would fall just outside the image.
    p.setRenderHint(QPainter::Antialiasing, false);
    // The two frame colours add up to white channel by channel: 0 + 255, 127 + 128, 255 + 0.
    const QColor frame = phase ? QColor(0, 127, 255) : QColor(255, 128, 0);
    p.fillRect(0, 0, W, 1, frame);
    p.fillRect(0, H - 1, W, 1, frame);
    p.fillRect(0, 0, 1, H, frame);
    p.fillRect(W - 1, 0, 1, H, frame);
}
