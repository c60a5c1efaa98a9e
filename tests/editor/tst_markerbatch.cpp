// The canvas's marker batch on a real 4x multisampled target (llvmpipe under
// Xvfb): a batch draws the same picture as its markers each drawn on its own,
// also where it leaves out markers that later ones cover.
#include "editor/MarkerBatch.h"

#include "render/KorboOpenGLFunctions.h"
#include "tests/support/GlTestContext.h"
#include "tests/support/TestMain.h"

#include <QOpenGLFramebufferObject>

#include <functional>
#include <memory>

namespace {

const QSize viewSize(96, 64);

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

    // The markers drawn into a cleared multisampled view, in one batch or in
    // a batch each, resolved and read back.
    QImage draw(const QVector<Marker> &markers, bool oneBatch, const QRectF &shown = QRectF(),
                int *vertices = nullptr)
    {
        m_view->bind();
        m_f.glViewport(0, 0, viewSize.width(), viewSize.height());
        m_f.glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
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
        QOpenGLFramebufferObject::blitFramebuffer(&resolved, m_view.get());
        return resolved.toImage(false);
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
};

KORBO_TEST_GL_MAIN(TstMarkerBatch)
#include "tst_markerbatch.moc"
