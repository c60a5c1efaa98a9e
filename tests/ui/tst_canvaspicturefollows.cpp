// The canvas shows every slice's picture inside its outline while the hand
// edits the slices: the real main window opens a project of six slices of
// one picture (four coloured quarters), two of them with an output vector
// mask (one inverted), three with an image mask of discs, two in a group,
// masks composed every pass or kept; a whole slice is dragged by its
// centre, corners are dragged, arrows are tapped and held down (repeated by
// the X server itself), input corners are dragged on the input map, mask
// nodes in mask editing, the group by a corner or its centre, edits are
// undone and redone: in a fixed order, and in seeded random ones. After each
// step the canvas's pixels, as the pass the step asked for left them, are
// checked against the slices' corners and masks at that pass: inside every
// slice the quarter of the picture its input corners put there (dark where a
// mask cuts), three pixels outside its edges no picture; and the next pass,
// with nothing changed, leaves the same pixels. A nudge moves by a view
// pixel per press the window got (eight with Shift).
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/ImageMask.h"
#include "model/VectorMask.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include "tests/support/InputArrival.h"
#include "tests/support/SliceGridProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/x11/KeyFocus.h"
#include "tests/support/x11/XDesktop.h"

#include <QApplication>
#include <QImage>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

namespace {

constexpr int Columns = 3;
constexpr int Rows = 2;
// The output masks. Vector masks, each a rectangle in its slice's unit
// square: slice 1's cuts its left part, slice 3's (inverted) keeps only its
// middle. One image mask for slices 0, 4 and 5: white discs on black,
// stretched over the map, keep the picture where they lie.
constexpr int VectorMasked = 1;
constexpr int ImageMasked = 4;
struct VectorCut
{
    int slice;
    QRectF figure;
    bool inverted;
};
const VectorCut vectorCuts[] = {{VectorMasked, QRectF(0.0, 0.0, 0.35, 1.0), false},
                                {3, QRectF(0.25, 0.2, 0.5, 0.6), true}};
const int imageMasked[] = {0, ImageMasked, 5};
// Map coordinates (y up): slice 4's cell's middle, a part of slice 0 and of
// slice 5.
const QPointF discCentres[] = {QPointF(0.5, 0.75), QPointF(0.12, 0.3), QPointF(0.86, 0.7)};
constexpr double discRadius = 0.12;
// Slices 4 and 5, the right two of the top row, are in a group over the
// whole map (corners top left, top right, bottom right, bottom left, y up):
// their corners are the same in the group's square and on the map.
const int grouped[] = {ImageMasked, 5};
const QPolygonF groupCorners({QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)});

enum Kind { Dark, Red, Green, Blue, Yellow, Other };

const char *kindName(int k)
{
    static const char *const names[] = {"dark", "red", "green", "blue", "yellow", "other"};
    return names[k];
}

// A shown pixel for a failure's message: its kind and its colour.
QString pixelText(int kind, QRgb px)
{
    return QStringLiteral("%1 (%2, %3, %4)")
        .arg(QLatin1String(kindName(kind)))
        .arg(qRed(px))
        .arg(qGreen(px))
        .arg(qBlue(px));
}

// The picture's quarters: red top left, green top right, blue bottom left,
// yellow bottom right.
const QColor quarterColour[4] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 0)};
const Kind quarterKind[4] = {Red, Green, Blue, Yellow};

// What a pixel shows: near black, one of the picture's colours (as bright
// as the canvas shows a slice, current or not), or something else (outlines,
// markers, labels, the half-dark veil over a mask's cut).
Kind kindOf(QRgb p)
{
    const int r = qRed(p);
    const int g = qGreen(p);
    const int b = qBlue(p);
    const int m = std::max({r, g, b});
    if (m < 48)
        return Dark;
    if (m < 160)
        return Other;
    const auto high = [m](int c) { return c >= m * 0.8; };
    const auto low = [m](int c) { return c <= m * 0.3; };
    if (high(r) && low(g) && low(b))
        return Red;
    if (high(g) && low(r) && low(b))
        return Green;
    if (high(b) && low(r) && low(g))
        return Blue;
    if (high(r) && high(g) && low(b))
        return Yellow;
    return Other;
}

bool isPicture(int k)
{
    return k == Red || k == Green || k == Blue || k == Yellow;
}

// A point of a four-corner polygon (corners top left, top right, bottom
// right, bottom left, y up) at s across and t up, as the slice's mesh lays
// its grid between the edges.
QPointF along(const QPolygonF &q, double s, double t)
{
    const QPointF left = q[3] + (q[0] - q[3]) * t;
    const QPointF right = q[2] + (q[1] - q[2]) * t;
    return left + (right - left) * s;
}

double fromSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF d = b - a;
    const double len2 = QPointF::dotProduct(d, d);
    const double u = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
    const QPointF c = a + d * u;
    return std::hypot(p.x() - c.x(), p.y() - c.y());
}

double fromOutline(const QPointF &p, const QPolygonF &polygon)
{
    double nearest = 1e9;
    for (int k = 0; k < polygon.size(); ++k)
        nearest = std::min(nearest, fromSegment(p, polygon[k], polygon[(k + 1) % polygon.size()]));
    return nearest;
}

// What the canvas shows now: its multisampled view as its last pass left it,
// resolved as showing it resolves it, top row first. Read without painting
// again (grabbing would paint): a pass that drew the wrong picture is seen.
QImage viewPixels(QOpenGLWidget *widget)
{
    if (!widget || !widget->isValid())
        return QImage();
    widget->makeCurrent();
    const QSize size = widget->size() * widget->devicePixelRatioF();
    QOpenGLFramebufferObject resolved(size);
    QOpenGLExtraFunctions *f = widget->context()->extraFunctions();
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, widget->defaultFramebufferObject());
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved.handle());
    f->glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
    f->glBindFramebuffer(GL_FRAMEBUFFER, resolved.handle());
    QImage image(size, QImage::Format_RGBA8888);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    f->glBindFramebuffer(GL_FRAMEBUFFER, widget->defaultFramebufferObject());
    widget->doneCurrent();
    return image.mirrored();
}

QPointF centreOf(const QPolygonF &q)
{
    return (q[0] + q[1] + q[2] + q[3]) / 4;
}

// Around the centre of a slice in the view: its handle, a disc of half the
// way to the nearest edge (80 pixels at most), and its name label.
double handleRadius(const QPolygonF &view)
{
    const double disc = std::min(80.0, fromOutline(centreOf(view), view) / 2);
    return std::max(62.0, disc + 6);
}

// The key of an arrow's keysym name, as the window gets it.
int arrowKey(const char *arrow)
{
    const QByteArray a(arrow);
    return a == "Right" ? Qt::Key_Right : a == "Left" ? Qt::Key_Left : a == "Up" ? Qt::Key_Up : Qt::Key_Down;
}

} // namespace

class TstCanvasPictureFollows : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_file;
    QString m_picture;
    QString m_disc;
    XDesktop m_desk;
    // The keys the window got: the proof that a key sent through the X
    // server has been handled.
    SeenKeys m_keys;

    // The slices' corners and masks and the map at the canvas's last pass.
    struct Cut
    {
        QPolygonF figure; // the slice's unit square
        bool inverted = false;
    };
    struct PassState
    {
        QVector<QPolygonF> output;
        QVector<QPolygonF> input;
        QVector<QVector<Cut>> cuts;
        QVector<bool> imageMasked;
        QVector<QPointF> nodes; // of the vector masks, on the output map
        // With an item of a group current, the view outside the group is
        // hatched: the group's corners then, on the shown map.
        QPolygonF shownGroup;
        QPolygonF group; // its outline, corners and handle, on the shown map
        bool inputMap = false;
        bool animating = false;
        int passes = 0;
    };
    PassState m_pass;
    QMetaObject::Connection m_passWatch;

    QList<Area *> slices() const { return project->areas(false); }
    Area *slice(int i) const { return slices().value(i); }
    MapPrimitive *group() const
    {
        for (MapPrimitive *item : project->orderedPrimitives(false))
            if (qobject_cast<GroupPrimitives *>(item))
                return item;
        return nullptr;
    }

    // The window has the X server's keyboard focus, the canvas Qt's.
    bool keysToCanvas() { return keysTo(m_desk, window(), canvas); }

    // The window anew with the mask cache on or off (read as the program
    // starts), over the project file.
    // The project opened, the window active, the whole map in view, and the
    // first pass checked.
    void openShown(bool cached)
    {
        startWith(cached);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(activateWindow(window()));
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        checkStep(QStringLiteral("opened"));
    }
    void startWith(bool cached)
    {
        if (m_editor) {
            QObject::disconnect(m_passWatch);
            closeWindow();
        }
        SettingsStore::instance()->setValue(QStringLiteral("MASKCACHE"), cached);
        QVERIFY(startWindow());
        QVERIFY(project->loadFromFile(m_file, false));
        QTRY_VERIFY_WITH_TIMEOUT(!project->busy(), 30000);
        QCOMPARE(slices().size(), Columns * Rows);
        m_passWatch = connect(canvas, &Canvas::endPaint, this, [this] {
            PassState s;
            for (Area *a : slices()) {
                s.output << a->absoluteOutputPolygon();
                s.input << a->absoluteInputPolygon();
                QVector<Cut> cuts;
                for (const VectorMask *mask : a->outputMasks()) {
                    Cut cut;
                    for (const VectorFigureNode &node : mask->nodes) {
                        cut.figure << node.point;
                        s.nodes << along(s.output.last(), node.point.x(), node.point.y());
                    }
                    cut.inverted = mask->invert.toBool();
                    cuts << cut;
                }
                s.cuts << cuts;
                s.imageMasked << (a->imageMaskCount() > 0);
            }
            s.inputMap = project->inputMode();
            const auto shownPolygon = [&s](const MapPrimitive *item) {
                return s.inputMap ? item->absoluteInputPolygon() : item->absoluteOutputPolygon();
            };
            if (const MapPrimitive *g = group())
                s.group = shownPolygon(g);
            const MapPrimitive *current = project->currentPrimitive();
            if (current && current->parentGroup())
                s.shownGroup = shownPolygon(current->parentGroup());
            s.animating = canvas->isAnimating();
            s.passes = m_pass.passes + 1;
            m_pass = s;
        });
    }

    // The project file: the grid, every slice showing the picture, the masks.
    void writeProject()
    {
        m_file = m_dir.filePath(QStringLiteral("picture.kbo"));
        QVERIFY(writeSliceGridProject(m_file, Columns, Rows));
        QVERIFY(project->loadFromFile(m_file, false));
        QTRY_VERIFY_WITH_TIMEOUT(!project->busy(), 30000);
        QCOMPARE(slices().size(), Columns * Rows);
        AreaSource *source = context().sourcesFactory()->createAndLoadSource(SourceKinds::Image, m_picture, QString(), {});
        QVERIFY(source);
        canvas->glCanvas()->makeCurrent();
        {
            QMutexLocker lock(context().renderLock());
            for (Area *a : slices())
                a->setSource(source);
            for (const VectorCut &cut : vectorCuts) {
                auto *mask = new VectorMask(slice(cut.slice), VectorMask::OutputSide);
                const QRectF &r = cut.figure;
                for (const QPointF &p : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()}) {
                    VectorFigureNode node;
                    node.point = p;
                    mask->appendNode(node);
                }
                mask->invert.setBoolValue(cut.inverted);
                slice(cut.slice)->addMask(mask);
            }
            for (int i : imageMasked) {
                auto *image = new ImageMask(&context(), m_disc);
                image->setFill(true);
                image->setInputSide(false);
                slice(i)->addImageMask(image);
                slice(i)->refreshImageMasks();
            }
        }
        QList<int> members;
        for (int i : grouped)
            members << slice(i)->id();
        auto *group = new GroupPrimitives(&context());
        group->setOutputCorners(groupCorners);
        project->addPrimitive(group);
        for (int id : std::as_const(members))
            project->dropInside(group->id(), id, {id});
        for (int id : std::as_const(members))
            QCOMPARE(project->primitiveById(id)->parentGroup(), group);
        project->setOption(Project::ShowSliceContent, true);
        for (Area *a : slices())
            a->invalidateGeometry();
        QFile out(m_file);
        QVERIFY(project->saveToDevice(&out, false));
    }

    // The pixels the next pass leaves, and the slices' corners at it.
    QImage nextPass()
    {
        const int before = m_pass.passes;
        if (!ProgressWait::waitFor([&] { return m_pass.passes > before && !m_pass.animating; }, 20000)) {
            // The step asked for no pass of its own: one now.
            canvas->glCanvas()->update();
            if (!ProgressWait::waitFor([&] { return m_pass.passes > before && !m_pass.animating; }, 20000))
                return QImage();
        }
        return viewPixels(canvas->glCanvas());
    }

    // What the canvas must show at a view point inside slice i (at s across,
    // t up): the picture's quarter at the same place of the input corners,
    // dark where a mask cuts; -1 where the point is too near a border to tell.
    int expectedInside(int i, double s, double t, const PassState &state) const
    {
        bool cut = false;
        for (const Cut &c : state.cuts.at(i)) {
            if (fromOutline(QPointF(s, t), c.figure) < 0.04)
                return -1;
            cut = cut || (c.figure.containsPoint(QPointF(s, t), Qt::OddEvenFill) != c.inverted);
        }
        if (state.imageMasked.at(i)) {
            const QPointF m = along(state.output.at(i), s, t);
            double nearest = 1e9;
            for (const QPointF &c : discCentres)
                nearest = std::min(nearest, std::hypot(m.x() - c.x(), m.y() - c.y()));
            if (std::abs(nearest - discRadius) < 0.015)
                return -1;
            cut = cut || nearest > discRadius;
        }
        if (cut)
            return Dark;
        const QPointF uv = along(state.input.at(i), s, t);
        if (std::abs(uv.x() - 0.5) < 0.04 || std::abs(uv.y() - 0.5) < 0.04 || uv.x() < 0.02 || uv.x() > 0.98
            || uv.y() < 0.02 || uv.y() > 0.98)
            return -1;
        const int quarter = (uv.y() > 0.5 ? 0 : 2) + (uv.x() > 0.5 ? 1 : 0);
        return quarterKind[quarter];
    }

    // The output map as the pass left it: inside every slice its picture,
    // outside every slice none. Markers (corners, the centre's label) and
    // the outlines' pixels are left out.
    void checkOutputMap(const QImage &shown, const PassState &state, const QString &step)
    {
        QVERIFY2(!shown.isNull(), qPrintable(step + ": no canvas pass"));
        QVERIFY2(!state.inputMap, qPrintable(step));
        QVector<QPolygonF> view;
        QVector<QPointF> corners;
        for (const QPolygonF &q : state.output) {
            QPolygonF v;
            for (const QPointF &p : q)
                v << canvas->mapToView(p);
            view << v;
            corners += v.toList().toVector();
        }
        const auto nearEdge = [&](const QPointF &p, double px) {
            for (const QPolygonF &v : view)
                for (int k = 0; k < v.size(); ++k)
                    if (fromSegment(p, v[k], v[(k + 1) % v.size()]) < px)
                        return true;
            return false;
        };
        QPolygonF shownGroup;
        for (const QPointF &p : state.shownGroup)
            shownGroup << canvas->mapToView(p);
        QPolygonF groupView;
        for (const QPointF &p : state.group)
            groupView << canvas->mapToView(p);
        const auto nearMarker = [&](const QPointF &p) {
            if (!shownGroup.isEmpty() && !shownGroup.containsPoint(p, Qt::OddEvenFill))
                return true;
            if (!groupView.isEmpty()) {
                if (fromOutline(p, groupView) < 4 || QLineF(p, centreOf(groupView)).length() < handleRadius(groupView))
                    return true;
                for (const QPointF &c : groupView)
                    if (QLineF(p, c).length() < 48)
                        return true;
            }
            for (const QPointF &c : std::as_const(corners))
                if (QLineF(p, c).length() < 48) // a selected point glows around it
                    return true;
            for (const QPointF &node : state.nodes)
                if (QLineF(p, canvas->mapToView(node)).length() < 48)
                    return true;
            for (const QPolygonF &v : view) {
                if (QLineF(p, (v[0] + v[1] + v[2] + v[3]) / 4).length() < handleRadius(v))
                    return true;
            }
            return false;
        };
        const QRect bounds = shown.rect().adjusted(2, 2, -2, -2);
        int checked = 0;
        for (int i = 0; i < view.size(); ++i) {
            // Inside, up to a few pixels from the edges.
            for (int a = 0; a <= 20; ++a) {
                for (int b = 0; b <= 20; ++b) {
                    const double s = 0.01 + 0.049 * a;
                    const double t = 0.01 + 0.049 * b;
                    const QPointF p = along(view.at(i), s, t);
                    if (!bounds.contains(p.toPoint()) || nearEdge(p, 4) || nearMarker(p))
                        continue;
                    // Where another slice lies over this one, or under it.
                    bool shared = false;
                    for (int j = 0; j < view.size(); ++j)
                        shared = shared || (j != i && view.at(j).containsPoint(p, Qt::OddEvenFill));
                    if (shared)
                        continue;
                    const int expected = expectedInside(i, s, t, state);
                    if (expected < 0)
                        continue;
                    const int seen = kindOf(shown.pixel(p.toPoint()));
                    ++checked;
                    if (seen != expected) {
                        const QRgb px = shown.pixel(p.toPoint());
                        QFAIL(qPrintable(QStringLiteral("%1: slice %2 at %3, %4 of it (view %5, %6) shows %7, "
                                                        "%8 expected")
                                             .arg(step)
                                             .arg(i)
                                             .arg(s)
                                             .arg(t)
                                             .arg(p.x())
                                             .arg(p.y())
                                             .arg(pixelText(seen, px), kindName(expected))));
                    }
                }
            }
            // Three pixels either side of every edge: no picture outside,
            // inside what the slice shows there.
            const QPolygonF &v = view.at(i);
            const QPointF centre = (v[0] + v[1] + v[2] + v[3]) / 4;
            // The corners' places in the slice's unit square (s across, t up).
            const QPointF unit[4] = {QPointF(0, 1), QPointF(1, 1), QPointF(1, 0), QPointF(0, 0)};
            for (int k = 0; k < 4; ++k) {
                for (int n = 1; n < 8; ++n) {
                    const double u = n / 8.0;
                    const QPointF e = v[k] + (v[(k + 1) % 4] - v[k]) * u;
                    const QPointF d = v[(k + 1) % 4] - v[k];
                    QPointF normal(-d.y(), d.x());
                    normal /= std::hypot(normal.x(), normal.y());
                    if (QPointF::dotProduct(normal, e - centre) < 0)
                        normal = -normal;
                    for (const int side : {1, -1}) {
                        const QPointF p = e + normal * (3 * side);
                        if (!bounds.contains(p.toPoint()) || nearMarker(p))
                            continue;
                        bool nearOther = false;
                        for (int j = 0; j < view.size(); ++j)
                            nearOther = nearOther
                                        || (j != i
                                            && (view.at(j).containsPoint(p, Qt::OddEvenFill)
                                                || fromOutline(p, view.at(j)) < 6));
                        if (nearOther)
                            continue;
                        const QRgb px = shown.pixel(p.toPoint());
                        const int seen = kindOf(px);
                        if (side > 0) {
                            ++checked;
                            QVERIFY2(!isPicture(seen),
                                     qPrintable(QStringLiteral("%1: %2 just outside slice %3's edge %4 (view %5, %6)")
                                                    .arg(step, pixelText(seen, px))
                                                    .arg(i)
                                                    .arg(k)
                                                    .arg(p.x())
                                                    .arg(p.y())));
                            continue;
                        }
                        const QPointF at = unit[k] + (unit[(k + 1) % 4] - unit[k]) * u;
                        const QPointF in = at + (QPointF(0.5, 0.5) - at) * 0.03;
                        const int expected = expectedInside(i, in.x(), in.y(), state);
                        if (expected < 0)
                            continue;
                        ++checked;
                        QVERIFY2(seen == expected,
                                 qPrintable(QStringLiteral("%1: %2 just inside slice %3's edge %4 (view %5, %6), "
                                                           "%7 expected")
                                                .arg(step, pixelText(seen, px))
                                                .arg(i)
                                                .arg(k)
                                                .arg(p.x())
                                                .arg(p.y())
                                                .arg(kindName(expected))));
                    }
                }
            }
        }
        QVERIFY2(checked > 600, qPrintable(QStringLiteral("%1: only %2 pixels checked").arg(step).arg(checked)));
    }

    // The input map: the picture over the map's unit square, outlines of the
    // slices' input corners; every quarter shows its colour away from the
    // outlines and markers.
    void checkInputMap(const QImage &shown, const PassState &state, const QString &step)
    {
        QVERIFY2(!shown.isNull(), qPrintable(step + ": no canvas pass"));
        QVERIFY2(state.inputMap, qPrintable(step));
        int checked = 0;
        for (int a = 1; a < 20; ++a) {
            for (int b = 1; b < 20; ++b) {
                const QPointF m(a / 20.0, b / 20.0);
                if (std::abs(m.x() - 0.5) < 0.04 || std::abs(m.y() - 0.5) < 0.04)
                    continue;
                const QPointF p = canvas->mapToView(m);
                bool near = !state.shownGroup.isEmpty() && !state.shownGroup.containsPoint(m, Qt::OddEvenFill);
                QVector<QPolygonF> outlined = state.input;
                if (!state.group.isEmpty())
                    outlined << state.group;
                for (const QPolygonF &q : std::as_const(outlined)) {
                    for (int k = 0; k < q.size(); ++k) {
                        const QPointF c = canvas->mapToView(q[k]);
                        near = near || QLineF(p, c).length() < 48
                               || fromSegment(p, c, canvas->mapToView(q[(k + 1) % q.size()])) < 4;
                    }
                    QPolygonF v;
                    for (const QPointF &c : q)
                        v << canvas->mapToView(c);
                    near = near || QLineF(p, (v[0] + v[1] + v[2] + v[3]) / 4).length() < handleRadius(v);
                }
                // The source's caption along the frame's top edge.
                near = near || (m.y() > 0.85 && m.x() < 0.4);
                if (near || !shown.rect().contains(p.toPoint()))
                    continue;
                const int expected = quarterKind[(m.y() > 0.5 ? 0 : 2) + (m.x() > 0.5 ? 1 : 0)];
                const int seen = kindOf(shown.pixel(p.toPoint()));
                ++checked;
                QVERIFY2(seen == expected, qPrintable(QStringLiteral("%1: the input map at %2, %3 shows %4, %5 "
                                                                     "expected")
                                                          .arg(step)
                                                          .arg(m.x())
                                                          .arg(m.y())
                                                          .arg(kindName(seen), kindName(expected))));
            }
        }
        QVERIFY2(checked > 100, qPrintable(QStringLiteral("%1: only %2 points checked").arg(step).arg(checked)));
    }

    // After a step: the pass it asked for, checked, and a pass more with
    // nothing changed leaves the same pixels.
    void checkStep(const QString &step)
    {
        const QImage shown = nextPass();
        const PassState state = m_pass;
        if (state.inputMap)
            checkInputMap(shown, state, step);
        else
            checkOutputMap(shown, state, step);
        if (QTest::currentTestFailed())
            return;
        canvas->glCanvas()->update();
        const QImage again = nextPass();
        QVERIFY2(!again.isNull(), qPrintable(step));
        QVERIFY2(m_pass.output == state.output && m_pass.input == state.input, qPrintable(step + ": corners moved"));
        int differ = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixel(x, y) != again.pixel(x, y)) {
                    if (!differ)
                        first = QPoint(x, y);
                    ++differ;
                }
        QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1: the next pass changed %2 pixels, the first at %3, %4")
                                             .arg(step)
                                             .arg(differ)
                                             .arg(first.x())
                                             .arg(first.y())));
    }

    // Corner k of slice i on the shown map, and its centre on the output
    // map, in window pixels.
    QPoint cornerAt(int i, int k, bool inputMap) const
    {
        const QPolygonF q = inputMap ? slice(i)->absoluteInputPolygon() : slice(i)->absoluteOutputPolygon();
        return at(q.at(k));
    }
    QPoint centreAt(int i) const
    {
        const QPolygonF q = slice(i)->absoluteOutputPolygon();
        return at((q[0] + q[1] + q[2] + q[3]) / 4);
    }
    // The map moved a view pixel along x.
    double pixel() const { return 1.0 / (canvas->mapToView(QPointF(1, 0)).x() - canvas->mapToView(QPointF(0, 0)).x()); }

    // The map switched with its key, the switch's animation over.
    void switchMap(bool input)
    {
        QVERIFY(keysToCanvas());
        m_desk.key(input ? "i" : "o");
        QTRY_VERIFY_WITH_TIMEOUT(project->inputMode() == input, 10000);
        QVERIFY(ProgressWait::waitFor([this] { return !canvas->isAnimating(); }, 20000));
        // The whole map in view, its corners within reach.
        canvas->fitRect(QRectF(0, 0, 1, 1), 10);
    }

    // Taps of an arrow with Shift on the current slice's selected points,
    // sent together as a quick hand sends them; done once the window has
    // had every tap, the last release among them, and the nudge is
    // committed. The nudge is uncommitted only while an arrow is down:
    // before the keys arrive it is committed as well.
    void taps(const char *arrow, int count)
    {
        QVERIFY(keysToCanvas());
        const int before = m_keys.releases(arrowKey(arrow));
        for (int k = 0; k < count; ++k)
            m_desk.key(arrow, {QStringLiteral("shift")}, k == count - 1);
        QVERIFY2(ProgressWait::waitFor([&] { return m_keys.releases(arrowKey(arrow)) >= before + count; }, 20000),
                 qPrintable(QStringLiteral("the window got %1 of %2 taps of %3")
                                .arg(m_keys.releases(arrowKey(arrow)) - before)
                                .arg(count)
                                .arg(QLatin1String(arrow))));
        QVERIFY(ProgressWait::waitFor([this] { return canvas->nudgeOffset().isNull(); }, 20000));
    }
    // A key with modifiers, done once the window has had its release, which
    // comes after the press (a shortcut's press goes to its action, not to
    // the window).
    void keyArrived(const char *keysym, int key, const QStringList &modifiers)
    {
        QVERIFY(keysToCanvas());
        const int before = m_keys.releases(key);
        m_desk.key(keysym, modifiers);
        QVERIFY2(ProgressWait::waitFor([&] { return m_keys.releases(key) > before; }, 20000),
                 qPrintable(QStringLiteral("the window did not get %1").arg(QLatin1String(keysym))));
    }
    // Corner k of slice i has moved by this many view pixels since it lay at map.
    void compareShift(int i, int k, const QPointF &map, const QPointF &expected)
    {
        QVERIFY(ProgressWait::waitFor([this] { return canvas->nudgeOffset().isNull(); }, 20000));
        const QPointF shift = canvas->mapToView(slice(i)->absoluteOutputPolygon().at(k)) - canvas->mapToView(map);
        QVERIFY2(std::abs(shift.x() - expected.x()) < 0.01 && std::abs(shift.y() - expected.y()) < 0.01,
                 qPrintable(QStringLiteral("slice %1's corner %2 moved by %3, %4 view pixels, %5, %6 expected")
                                .arg(i)
                                .arg(k)
                                .arg(shift.x())
                                .arg(shift.y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    // An arrow held down, repeated by the server, until the slice's first
    // corner moved this many pixels; checked while it is down, and after.
    void hold(const char *arrow, int i, int pixels, const QString &step)
    {
        QVERIFY(keysToCanvas());
        QVERIFY(m_desk.setAutoRepeat(true));
        const QPointF startView = canvas->mapToView(slice(i)->absoluteOutputPolygon().at(0));
        // In view pixels.
        const auto moved = [&] {
            const QPointF now = canvas->mapToView(slice(i)->absoluteOutputPolygon().at(0)) - startView;
            return std::hypot(now.x(), now.y());
        };
        m_desk.watchKeyPresses();
        const int seenBefore = m_keys.presses(arrowKey(arrow));
        m_desk.holdKey(arrow, true);
        const bool repeated = ProgressWait::waitFor([&] { return moved() >= pixels / 2.0; }, 20000);
        // Held: the burst's pass, its corners moved from the cached ones.
        const QImage held = repeated ? nextPass() : QImage();
        const PassState state = m_pass;
        const bool more = repeated && ProgressWait::waitFor([&] { return moved() >= pixels; }, 20000);
        m_desk.holdKey(arrow, false);
        m_desk.setAutoRepeat(false);
        // Every press the server sent the window, its repeats among them,
        // went out before the key came up.
        const int presses = m_desk.keyPressesSeen(arrow);
        m_desk.stopWatchingKeyPresses();
        QVERIFY2(repeated && more, qPrintable(QStringLiteral("%1: moved %2 pixels").arg(step).arg(moved())));
        // The window has had every press, and the burst ended with the
        // release that follows them.
        QVERIFY2(ProgressWait::waitFor([&] { return m_keys.presses(arrowKey(arrow)) - seenBefore >= presses; }, 20000),
                 qPrintable(QStringLiteral("%1: the window got %2 of the %3 presses the server sent")
                                .arg(step)
                                .arg(m_keys.presses(arrowKey(arrow)) - seenBefore)
                                .arg(presses)));
        QVERIFY(ProgressWait::waitFor([this] { return canvas->nudgeOffset().isNull(); }, 20000));
        // A view pixel for every press the window got.
        const QPointF shift = canvas->mapToView(slice(i)->absoluteOutputPolygon().at(0)) - startView;
        QVERIFY2(std::abs(std::hypot(shift.x(), shift.y()) - presses) < 0.01,
                 qPrintable(QStringLiteral("%1: %2 presses moved the corner by %3, %4 view pixels")
                                .arg(step)
                                .arg(presses)
                                .arg(shift.x())
                                .arg(shift.y())));
        checkOutputMap(held, state, step + QStringLiteral(" (held)"));
        if (QTest::currentTestFailed())
            return;
        checkStep(step + QStringLiteral(" (let go)"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath(QStringLiteral("quarters.png"));
        QImage picture(64, 64, QImage::Format_RGB32);
        {
            QPainter painter(&picture);
            for (int q = 0; q < 4; ++q)
                painter.fillRect(QRect((q % 2) * 32, (q / 2) * 32, 32, 32), quarterColour[q]);
        }
        QVERIFY(picture.save(m_picture));
        // White where the mask keeps the picture, over the map (top row at y 1).
        m_disc = m_dir.filePath(QStringLiteral("disc.png"));
        QImage disc(400, 400, QImage::Format_RGB32);
        disc.fill(Qt::black);
        {
            QPainter painter(&disc);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            for (const QPointF &c : discCentres)
                painter.drawEllipse(QPointF(c.x() * 400, (1 - c.y()) * 400), discRadius * 400, discRadius * 400);
        }
        QVERIFY(disc.save(m_disc));
        QVERIFY(startWindow());
        QVERIFY2(m_desk.isOpen(), "no X display with the XTEST extension");
        writeProject();
    }
    void cleanupTestCase()
    {
        QObject::disconnect(m_passWatch);
        closeWindow();
    }

    void pictureFollowsTheHand_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("masks composed every pass") << false;
        QTest::newRow("masks kept") << true;
    }
    void pictureFollowsTheHand()
    {
        QFETCH(bool, cached);
        openShown(cached);
        if (QTest::currentTestFailed())
            return;

        const double px = pixel();
        struct Step
        {
            QString name;
            std::function<void()> act;
        };
        const QList<Step> steps{
            {QStringLiteral("slice 0 dragged by its centre"),
             [&] {
                 makeCurrent(slice(0));
                 dragWindow(centreAt(0), centreAt(0) + QPoint(28, -18));
             }},
            {QStringLiteral("the vector-masked slice dragged by its centre (another slice current)"),
             [&] { dragWindow(centreAt(VectorMasked), centreAt(VectorMasked) + QPoint(-24, 20)); }},
            {QStringLiteral("a corner of the image-masked slice dragged"),
             [&] {
                 makeCurrent(slice(ImageMasked));
                 dragWindow(cornerAt(ImageMasked, 1, false), cornerAt(ImageMasked, 1, false) + QPoint(30, 22));
             }},
            {QStringLiteral("the image-masked slice dragged by its centre"),
             [&] { dragWindow(centreAt(ImageMasked), centreAt(ImageMasked) + QPoint(-26, -16)); }},
            {QStringLiteral("taps on a corner of the vector-masked slice"),
             [&] {
                 makeCurrent(slice(VectorMasked));
                 const QPointF corner = slice(VectorMasked)->absoluteOutputPolygon().at(3);
                 clickAt(corner);
                 taps("Right", 3);
                 compareShift(VectorMasked, 3, corner, QPointF(24, 0));
             }},
            {QStringLiteral("taps on the whole image-masked slice"),
             [&] {
                 makeCurrent(slice(ImageMasked));
                 const QPolygonF q = slice(ImageMasked)->absoluteOutputPolygon();
                 clickAt((q[0] + q[1] + q[2] + q[3]) / 4);
                 taps("Left", 3);
                 taps("Down", 2);
                 for (int k = 0; k < 4; ++k)
                     compareShift(ImageMasked, k, q.at(k), QPointF(-24, 16));
             }},
        };
        for (const Step &step : steps) {
            step.act();
            if (QTest::currentTestFailed())
                return;
            checkStep(step.name);
            if (QTest::currentTestFailed())
                return;
        }

        // An arrow held on the whole vector-masked slice, then on a corner
        // of slice 2.
        makeCurrent(slice(VectorMasked));
        {
            const QPolygonF q = slice(VectorMasked)->absoluteOutputPolygon();
            clickAt((q[0] + q[1] + q[2] + q[3]) / 4);
        }
        hold("Down", VectorMasked, 16, QStringLiteral("an arrow held on the vector-masked slice"));
        if (QTest::currentTestFailed())
            return;
        makeCurrent(slice(2));
        clickAt(slice(2)->absoluteOutputPolygon().at(0));
        hold("Left", 2, 16, QStringLiteral("an arrow held on a corner of slice 2"));
        if (QTest::currentTestFailed())
            return;

        // The input map: slice 0's input corner dragged in; back on the
        // output map its picture is the part its input corners take now.
        switchMap(true);
        checkStep(QStringLiteral("input map shown"));
        if (QTest::currentTestFailed())
            return;
        makeCurrent(slice(0));
        dragWindow(cornerAt(0, 1, true), cornerAt(0, 1, true) + QPoint(-90, 70));
        checkStep(QStringLiteral("an input corner of slice 0 dragged"));
        if (QTest::currentTestFailed())
            return;
        makeCurrent(slice(ImageMasked));
        dragWindow(cornerAt(ImageMasked, 3, true), cornerAt(ImageMasked, 3, true) + QPoint(80, 60));
        checkStep(QStringLiteral("an input corner of the image-masked slice dragged"));
        if (QTest::currentTestFailed())
            return;
        switchMap(false);
        checkStep(QStringLiteral("output map shown after input edits"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(std::abs(slice(0)->absoluteInputPolygon().at(1).x() - 1) > 20 * px,
                 "the input corner did not move");
        // And a move on the output map after them.
        makeCurrent(slice(0));
        dragWindow(centreAt(0), centreAt(0) + QPoint(-20, 24));
        checkStep(QStringLiteral("slice 0 dragged after its input edit"));
    }

    // Seeded runs of the same edits in random order, with undo and redo
    // and mask nodes dragged in mask editing between them.
    void pictureFollowsRandomEdits_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("cached");
        QTest::newRow("seed 7, masks composed every pass") << 7u << false;
        QTest::newRow("seed 19, masks kept") << 19u << true;
        QTest::newRow("seed 31, masks kept") << 31u << true;
    }
    void pictureFollowsRandomEdits()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, cached);
        openShown(cached);
        if (QTest::currentTestFailed())
            return;

        QRandomGenerator random(seed);
        const auto pick = [&random](int n) { return int(random.bounded(n)); };
        const auto offset = [&pick](int most) { return QPoint(pick(2 * most + 1) - most, pick(2 * most + 1) - most); };
        // The arrows that move slice i towards the middle of the map (away
        // from the edges, where its corners would stop).
        const auto inwards = [&](int i, bool across) -> const char * {
            const QPointF c = centreOf(slice(i)->absoluteOutputPolygon());
            return across ? (c.x() < 0.5 ? "Right" : "Left") : (c.y() < 0.5 ? "Up" : "Down");
        };
        const auto arrowShift = [](const char *arrow, double px) {
            const QByteArray a(arrow);
            return a == "Right" ? QPointF(px, 0) : a == "Left" ? QPointF(-px, 0) : a == "Up" ? QPointF(0, -px) : QPointF(0, px);
        };
        constexpr int Events = 18;
        for (int event = 0; event < Events; ++event) {
            const int i = pick(Columns * Rows);
            QString what;
            switch (pick(9)) {
            case 0:
                if (pick(2))
                    makeCurrent(slice(i));
                dragWindow(centreAt(i), centreAt(i) + offset(30));
                what = QStringLiteral("slice %1 dragged by its centre").arg(i);
                break;
            case 1: {
                const int k = pick(4);
                makeCurrent(slice(i));
                dragWindow(cornerAt(i, k, false), cornerAt(i, k, false) + offset(35));
                what = QStringLiteral("corner %1 of slice %2 dragged").arg(k).arg(i);
                break;
            }
            case 2: {
                // A corner, or the whole slice by its centre, tapped inwards.
                makeCurrent(slice(i));
                const QPolygonF q = slice(i)->absoluteOutputPolygon();
                const int k = pick(5);
                clickAt(k < 4 ? q.at(k) : centreOf(q));
                const char *arrow = inwards(i, pick(2));
                const int count = 1 + pick(3);
                taps(arrow, count);
                compareShift(i, k < 4 ? k : 0, q.at(k < 4 ? k : 0), arrowShift(arrow, 8.0 * count));
                what = QStringLiteral("%1 taps %2 on %3 of slice %4")
                           .arg(count)
                           .arg(QLatin1String(arrow), k < 4 ? QStringLiteral("corner %1").arg(k) : QStringLiteral("all"))
                           .arg(i);
                break;
            }
            case 3:
                makeCurrent(slice(i));
                clickAt(centreOf(slice(i)->absoluteOutputPolygon()));
                what = QStringLiteral("an arrow held on slice %1").arg(i);
                hold(inwards(i, pick(2)), i, 6 + pick(10), what);
                break;
            case 4: {
                // The slice without masks keeps the whole picture: no part
                // of it is cut on the input map.
                int whole = 0;
                while (slice(whole)->imageMaskCount() > 0 || !slice(whole)->outputMasks().isEmpty())
                    ++whole;
                const int j = i == whole ? (whole + 1) % (Columns * Rows) : i;
                const int k = pick(4);
                switchMap(true);
                if (QTest::currentTestFailed())
                    return;
                makeCurrent(slice(j));
                const QPointF corner = slice(j)->absoluteInputPolygon().at(k);
                const QPoint in(corner.x() < 0.5 ? 1 : -1, corner.y() < 0.5 ? -1 : 1);
                dragWindow(cornerAt(j, k, true), cornerAt(j, k, true) + in * (20 + pick(60)));
                checkStep(QStringLiteral("event %1: input corner %2 of slice %3 dragged").arg(event).arg(k).arg(j));
                if (QTest::currentTestFailed())
                    return;
                switchMap(false);
                what = QStringLiteral("the output map shown again after an input edit");
                break;
            }
            case 5: {
                // A node of a vector mask dragged in mask editing.
                QList<Area *> withCuts;
                for (Area *a : slices())
                    if (!a->outputMasks().isEmpty())
                        withCuts << a;
                QCOMPARE(withCuts.size(), 2);
                Area *masked = withCuts.at(pick(2));
                const int n = pick(masked->outputMasks().first()->nodes.size());
                const QPointF node = masked->outputMasks().first()->nodes.at(n).point;
                QVERIFY(keysToCanvas());
                m_desk.key("m");
                QTRY_VERIFY_WITH_TIMEOUT(project->editMode() == 1, 10000);
                makeCurrent(masked);
                const QPoint from = at(along(masked->absoluteOutputPolygon(), node.x(), node.y()));
                dragWindow(from, from + offset(25));
                checkStep(QStringLiteral("event %1: node %2 of slice %3's mask dragged").arg(event).arg(n).arg(slices().indexOf(masked)));
                if (QTest::currentTestFailed())
                    return;
                QVERIFY(keysToCanvas());
                m_desk.key("s");
                QTRY_VERIFY_WITH_TIMEOUT(project->editMode() == 0, 10000);
                what = QStringLiteral("slice editing again after a mask edit");
                break;
            }
            case 6: {
                // The group by a corner (inwards) or by its centre: its
                // slices follow.
                MapPrimitive *g = group();
                QVERIFY(g);
                makeCurrent(g);
                const QPolygonF q = g->absoluteOutputPolygon();
                const int k = pick(5);
                if (k < 4) {
                    const QPoint in(q.at(k).x() < 0.5 ? 1 : -1, q.at(k).y() < 0.5 ? -1 : 1);
                    dragWindow(at(q.at(k)), at(q.at(k)) + in * (10 + pick(30)));
                    what = QStringLiteral("corner %1 of the group dragged").arg(k);
                } else {
                    dragWindow(at(centreOf(q)), at(centreOf(q)) + QPoint(-pick(25), pick(41) - 20));
                    what = QStringLiteral("the group dragged by its centre");
                }
                break;
            }
            case 7:
                keyArrived("z", Qt::Key_Z, {QStringLiteral("ctrl")});
                what = QStringLiteral("undo");
                break;
            default:
                keyArrived("z", Qt::Key_Z, {QStringLiteral("ctrl"), QStringLiteral("shift")});
                what = QStringLiteral("redo");
                break;
            }
            if (QTest::currentTestFailed())
                return;
            checkStep(QStringLiteral("event %1: %2").arg(event).arg(what));
            if (QTest::currentTestFailed())
                return;
        }
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    korboUseProgramSurfaceFormat();
    QApplication app(argc, argv);
    TstCanvasPictureFollows tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_canvaspicturefollows.moc"
