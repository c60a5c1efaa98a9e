// The canvas's marker batch on a real 4x multisampled target (llvmpipe under
// Xvfb): a batch draws the same picture as its markers each drawn on its own,
// also where it leaves out markers that later ones cover, and a ring or disc
// covers the samples that lie on its circle.
#include "editor/MarkerBatch.h"

#include "render/KorboOpenGLFunctions.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

const QSize viewSize(96, 64);

// Whether a point lies on a ring (inner radius 0: a disc): 1 surely, 0
// surely not, -1 within a rounding's reach of an edge, where either is right.
// The circles may be cut into chords within a twentieth of a pixel.
int onRing(QPointF p, QPointF centre, double outer, double inner)
{
    const double margin = 0.06;
    const double d = std::hypot(p.x() - centre.x(), p.y() - centre.y());
    if (d > outer + margin || (inner > 0 && d < inner - margin))
        return 0;
    if (d < outer - margin && (inner <= 0 || d > inner + margin))
        return 1;
    return -1;
}

// The same for the half-plane left of the line through a and b (as one walks
// from a to b, y down).
int leftOf(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double side = (ab.x() * (p.y() - a.y()) - ab.y() * (p.x() - a.x())) / std::hypot(ab.x(), ab.y());
    return side < -0.01 ? 1 : side > 0.01 ? 0 : -1;
}

// One marker, added to a batch.
using Marker = std::function<void(MarkerBatch &)>;

} // namespace

Q_DECLARE_METATYPE(Marker)

class TstMarkerBatch : public QObject
{
    Q_OBJECT
    GlTestContext m_gl;
    KorboOpenGLFunctions m_f;
    std::unique_ptr<QOpenGLFramebufferObject> m_view;
    // The same without multisampling, drawn into instead while set.
    std::unique_ptr<QOpenGLFramebufferObject> m_singleView;
    bool m_single = false;
    QOpenGLFramebufferObject *view() const { return m_single ? m_singleView.get() : m_view.get(); }

    // The markers drawn into a cleared multisampled view, in one batch or in
    // a batch each, resolved and read back.
    QImage draw(const QVector<Marker> &markers, bool oneBatch, const QRectF &shown = QRectF(),
                int *vertices = nullptr, const QColor &background = QColor::fromRgbF(0.1, 0.2, 0.3))
    {
        view()->bind();
        m_f.glViewport(0, 0, viewSize.width(), viewSize.height());
        m_f.glClearColor(GLfloat(background.redF()), GLfloat(background.greenF()), GLfloat(background.blueF()), 1.0f);
        m_f.glClear(GL_COLOR_BUFFER_BIT);
        m_f.glMatrixMode(GL_PROJECTION);
        m_f.glLoadIdentity();
        m_f.glOrtho(0, viewSize.width(), viewSize.height(), 0, -1, 1);
        m_f.glMatrixMode(GL_MODELVIEW);
        m_f.glLoadIdentity();
        const auto nothing = [] {};
        if (oneBatch) {
            MarkerBatch batch(&m_f, nothing, nothing);
            batch.setShownRect(shown);
            for (const Marker &m : markers)
                m(batch);
            if (vertices)
                *vertices = batch.vertexCount();
        } else {
            for (const Marker &m : markers) {
                MarkerBatch batch(&m_f, nothing, nothing);
                m(batch);
            }
        }
        m_f.glFinish();
        QOpenGLFramebufferObject resolved(viewSize);
        QOpenGLFramebufferObject::blitFramebuffer(&resolved, view());
        return resolved.toImage(false);
    }

    // The positions of the view's samples within a pixel (x right, y up);
    // without multisampling the pixel's middle.
    QVector<QPointF> samplePositions()
    {
        auto getMultisamplefv = reinterpret_cast<PFNGLGETMULTISAMPLEFVPROC>(
            QOpenGLContext::currentContext()->getProcAddress("glGetMultisamplefv"));
        if (!getMultisamplefv)
            return {};
        view()->bind();
        GLint samples = 0;
        m_f.glGetIntegerv(GL_SAMPLES, &samples);
        if (samples == 0)
            return {QPointF(0.5, 0.5)};
        QVector<QPointF> positions;
        for (int i = 0; i < samples; ++i) {
            GLfloat at[2] = {0, 0};
            getMultisamplefv(GL_SAMPLE_POSITION, GLuint(i), at);
            positions << QPointF(at[0], at[1]);
        }
        return positions;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_gl.isValid());
        QVERIFY(m_gl.makeCurrent());
        QVERIFY(m_f.initializeFunctions());
        QOpenGLFramebufferObjectFormat format;
        format.setSamples(4);
        m_view = std::make_unique<QOpenGLFramebufferObject>(viewSize, format);
        QVERIFY(m_view->isValid());
        m_singleView = std::make_unique<QOpenGLFramebufferObject>(viewSize);
        QVERIFY(m_singleView->isValid());
    }

    void oneBatchDrawsAsMarkersOnTheirOwn_data()
    {
        QTest::addColumn<QVector<Marker>>("markers");
        QTest::addColumn<bool>("firstCovered");
        const QPointF at(40.3, 30.6);
        const QColor green(36, 138, 63);
        const QColor red(169, 51, 38);
        const QColor half(120, 120, 120, 128);
        auto ring = [](QPointF c, double r, double w, QColor colour) {
            return Marker([=](MarkerBatch &b) { b.addRing(c, r, w, colour); });
        };
        auto disc = [](QPointF c, double r, QColor colour) {
            return Marker([=](MarkerBatch &b) { b.addDisc(c, r, colour); });
        };
        auto line = [](QPointF from, QPointF to, QColor colour) {
            return Marker([=](MarkerBatch &b) { b.addSquareCapLine(from, to, 1, colour); });
        };
        // A marker of the same shape in an opaque colour covers the first.
        QTest::newRow("opaque ring under an opaque ring") << QVector<Marker>{ring(at, 15, 2, green), ring(at, 15, 2, red)}
                                                          << true;
        QTest::newRow("opaque disc under an opaque disc") << QVector<Marker>{disc(at, 14, red), disc(at, 14, green)}
                                                          << true;
        QTest::newRow("a line between the two rings")
            << QVector<Marker>{ring(at, 15, 2, green), line(QPointF(5, 31), QPointF(90, 29), half), ring(at, 15, 2, red)}
            << true;
        // These cover nothing: every marker shows.
        QTest::newRow("translucent ring twice") << QVector<Marker>{ring(at, 15, 2, half), ring(at, 15, 2, half)}
                                                << false;
        QTest::newRow("opaque ring under a translucent one") << QVector<Marker>{ring(at, 15, 2, green), ring(at, 15, 2, half)}
                                                             << false;
        QTest::newRow("another radius") << QVector<Marker>{ring(at, 15, 2, green), ring(at, 12, 2, red)} << false;
        QTest::newRow("another width") << QVector<Marker>{ring(at, 15, 3, green), ring(at, 15, 2, red)} << false;
        QTest::newRow("a pixel's fraction away")
            << QVector<Marker>{ring(at, 15, 2, green), ring(at + QPointF(0.3, 0), 15, 2, red)} << false;
        QTest::newRow("a ring on a disc of its radius")
            << QVector<Marker>{disc(at, 15, green), ring(at, 15, 2, red)} << false;
    }
    void oneBatchDrawsAsMarkersOnTheirOwn()
    {
        QFETCH(QVector<Marker>, markers);
        QFETCH(bool, firstCovered);
        const QImage alone = draw(markers, false);
        QCOMPARE(draw(markers, true), alone);
        // Without the first marker the picture is the same only where it is
        // covered: the cases that cover nothing do show every marker.
        QCOMPARE(draw(markers.mid(1), false) == alone, firstCovered);
    }

    void markersOutsideTheViewLeftOut()
    {
        const QColor green(36, 138, 63);
        const QColor half(120, 120, 120, 128);
        const QRectF view(0, 0, viewSize.width(), viewSize.height());
        const QVector<Marker> markers{
            // Wholly outside: left out.
            [&](MarkerBatch &b) { b.addRing(QPointF(-20, 30), 15, 2, green); },
            [&](MarkerBatch &b) { b.addDisc(QPointF(48, -16), 14, green); },
            [&](MarkerBatch &b) { b.addSquareCapLine(QPointF(-30, -5), QPointF(120, -5), 3, half); },
            // Partly inside: drawn.
            [&](MarkerBatch &b) { b.addRing(QPointF(-10.5, 30), 15, 2, green); },
            [&](MarkerBatch &b) { b.addDisc(QPointF(100.2, 70.1), 14, half); },
            [&](MarkerBatch &b) { b.addSquareCapLine(QPointF(-50, -50), QPointF(200, 10), 1, half); },
            [&](MarkerBatch &b) { b.addRing(QPointF(48, 64 + 16.5), 15, 2, green); },
        };
        int all = 0;
        int kept = 0;
        const QImage every = draw(markers, true, QRectF(), &all);
        QCOMPARE(draw(markers, true, view, &kept), every);
        QVERIFY2(kept < all, qPrintable(QStringLiteral("%1 of %2 vertices").arg(kept).arg(all)));
        // Only the three markers wholly outside are gone.
        int inside = 0;
        draw(markers.mid(3), true, QRectF(), &inside);
        QCOMPARE(kept, inside);
    }

    // An opaque white ring or disc over an opaque red triangle whose edge
    // crosses it, on black, against the circle and the triangle computed at
    // each of the view's sample positions: the resolved pixel's green is the
    // ring's share of the samples, its red that of the ring and the triangle
    // together. A wrong radius or width moves whole rows of edge pixels; a
    // mask from the pixel's middle or from wrong positions leaves the edge
    // pixels' shares wrong; a mask whose bits name the wrong samples puts
    // the ring's samples where the triangle's are. Without multisampling the
    // one sample is the pixel's middle.
    void ringCoversTheSamplesOnItsCircle_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("chords");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("width"); // 0: a disc of that radius
        const struct
        {
            const char *name;
            QPointF centre;
            double radius;
            double width;
        } cases[] = {
            {"corner ring", QPointF(40.3, 30.6), 15, 2},
            {"node ring", QPointF(20.55, 17.2), 8, 2},
            {"wide ring", QPointF(62.81, 33.37), 10, 3},
            {"ring wider than its radius", QPointF(70.4, 50.9), 1, 3},
            {"disc", QPointF(48.7, 33.45), 14, 0},
            {"small disc", QPointF(10.2, 50.7), 1.5, 0},
        };
        for (bool chords : {false, true}) {
            for (const auto &c : cases) {
                QTest::addRow("%s, %s", chords ? "chords" : "coverage", c.name)
                    << false << chords << c.centre << c.radius << c.width;
            }
        }
        for (int i : {0, 4}) {
            QTest::addRow("one sample, %s", cases[i].name)
                << true << false << cases[i].centre << cases[i].radius << cases[i].width;
        }
    }
    void ringCoversTheSamplesOnItsCircle()
    {
        QFETCH(bool, single);
        QFETCH(bool, chords);
        QFETCH(QPointF, centre);
        QFETCH(double, radius);
        QFETCH(double, width);
        // The driver builds the program: a failure to is a fault, not a
        // fallback to pass on.
        m_single = single;
        const auto multisampled = qScopeGuard([this] { m_single = false; });
        view()->bind();
        QVERIFY(MarkerBatch::coverageProgramWorks());
        const QVector<QPointF> positions = samplePositions();
        const int n = positions.size();
        QCOMPARE(n, single ? 1 : 4);

        const QPointF a(3.3, 61.7);
        const QPointF b(91.1, 2.9);
        const QPointF c(3.1, 2.2);
        const Marker triangle = [&](MarkerBatch &batch) {
            const QPointF points[3] = {a, b, c};
            batch.addConvexPolygon(points, 3, Qt::red);
        };
        const Marker ring = [&](MarkerBatch &batch) {
            if (width > 0)
                batch.addRing(centre, radius, width, Qt::white);
            else
                batch.addDisc(centre, radius, Qt::white);
        };
        MarkerBatch::allowCoverageProgram(!chords);
        const QImage image = draw({triangle, ring}, true, QRectF(), nullptr, Qt::black);
        MarkerBatch::allowCoverageProgram(true);

        const double outer = width > 0 ? radius + width / 2 : radius;
        const double inner = width > 0 ? radius - width / 2 : 0;
        int wrong = 0;
        int edgePixels = 0;
        QString first;
        for (int y = 0; y < viewSize.height(); ++y) {
            for (int x = 0; x < viewSize.width(); ++x) {
                // Shares of the samples, fewest and most: the ring's, and the
                // ring's and the triangle's together.
                int ringLeast = 0;
                int ringMost = 0;
                int bothLeast = 0;
                int bothMost = 0;
                for (const QPointF &s : positions) {
                    // The view's y runs down, the sample's up.
                    const QPointF p(x + s.x(), y + 1 - s.y());
                    const int r = onRing(p, centre, outer, inner);
                    const int t = leftOf(p, a, b) == 1 && leftOf(p, b, c) == 1 && leftOf(p, c, a) == 1 ? 1
                                  : leftOf(p, a, b) == 0 || leftOf(p, b, c) == 0 || leftOf(p, c, a) == 0 ? 0
                                                                                                         : -1;
                    ringLeast += r == 1;
                    ringMost += r != 0;
                    bothLeast += r == 1 || t == 1;
                    bothMost += r != 0 || t != 0;
                }
                if (ringMost > 0 && ringLeast < n)
                    ++edgePixels;
                // The image is as GL reads it, bottom row first.
                const QRgb pixel = image.pixel(x, viewSize.height() - 1 - y);
                const auto within = [n](int value, int least, int most) {
                    return value >= least * 255 / n - 1 && value <= (most * 255 + n - 1) / n + 1;
                };
                if (!within(qGreen(pixel), ringLeast, ringMost) || !within(qRed(pixel), bothLeast, bothMost)) {
                    if (wrong++ == 0) {
                        first = QStringLiteral("(%1, %2): red %3 green %4, expected ring %5-%6, both %7-%8 of %9")
                                    .arg(x)
                                    .arg(y)
                                    .arg(qRed(pixel))
                                    .arg(qGreen(pixel))
                                    .arg(ringLeast)
                                    .arg(ringMost)
                                    .arg(bothLeast)
                                    .arg(bothMost)
                                    .arg(n);
                    }
                }
            }
        }
        QVERIFY(edgePixels > 0);
        QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 pixels wrong, first %2").arg(wrong).arg(first)));
    }
};

KORBO_TEST_GL_MAIN(TstMarkerBatch)
#include "tst_markerbatch.moc"
