// The input map shows the current slice's picture inside its frame, upright,
// as the output shows it, for every source kind that runs here: a colour, an
// image, a movie decoded by FFmpeg (its frames stored top row first) and one
// played by Qt Multimedia (bottom row first), a sketch, decks of an image and
// of an FFmpeg movie, and mixers of those decks. Each picture's top half
// differs from its bottom half; the canvas's pixels a quarter in from the
// frame's top and bottom edges show those halves, and the pixels eight view
// pixels outside each edge show neither.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"

#include "model/Area.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "sources/DeckSource.h"
#include "sources/MixerSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QFile>
#include <QMediaPlayer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using ColourTest = std::function<bool(const QColor &)>;

bool red(const QColor &c) { return c.red() > 190 && c.green() < 80 && c.blue() < 80; }
bool blue(const QColor &c) { return c.blue() > 190 && c.red() < 80 && c.green() < 80; }
int spread(const QColor &c)
{
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
}
// A movie's bottom half (MediaGenerator): a strong colour.
bool colourful(const QColor &c) { return spread(c) > 60; }
// Its top half at the first frames: black bars.
bool dark(const QColor &c) { return spread(c) < 30 && std::max({c.red(), c.green(), c.blue()}) < 60; }

QString describe(const QColor &c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

class TstInputMapPictures : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_image, m_movie, m_sketch;
    bool m_systemMovies = false;

    SourcesFactory *factory() const { return context().sourcesFactory(); }
    Area *slice() const { return project->areas().value(0); }

    // The canvas as its next pass draws it.
    QImage grab()
    {
        paint();
        return canvas->glCanvas()->grabFramebuffer();
    }
    QColor at(const QImage &image, const QPointF &map) const
    {
        const QPoint p = canvas->mapToView(map).toPoint();
        return image.rect().contains(p) ? QColor(image.pixel(p)) : QColor();
    }

    AreaSource *make(const QString &kind)
    {
        if (kind == QLatin1String("colour")) {
            AreaSource *colour = factory()->createAndLoadSource(SourceKinds::Color, QString(), QString(), {});
            if (!colour)
                return nullptr;
            // Pure red: hue 0, full saturation, half lightness.
            for (Parameter *p : colour->parameters()) {
                if (p->name() == QLatin1String("Saturation"))
                    p->setDoubleValue(1.0);
                else if (p->name() == QLatin1String("Brightness"))
                    p->setDoubleValue(0.5);
            }
            return colour;
        }
        if (kind == QLatin1String("image"))
            return factory()->createAndLoadSource(SourceKinds::Image, m_image, QString(), {});
        if (kind == QLatin1String("FFmpeg movie"))
            return factory()->createAndLoadSource(SourceKinds::FFmpegMovie, m_movie, QString(), {});
        if (kind == QLatin1String("system movie"))
            return factory()->createAndLoadSource(SourceKinds::SystemMovie, m_movie, QString(), {});
        if (kind == QLatin1String("sketch"))
            return factory()->createAndLoadSource(SourceKinds::QmlSketch, m_sketch, QString(), {});
        const bool ofMovie = kind.endsWith(QLatin1String("movie"));
        auto *deck = qobject_cast<DeckSource *>(factory()->createSource(SourceKinds::Deck, QStringLiteral("DECK"), QString()));
        if (!deck)
            return nullptr;
        deck->addSource(ofMovie ? factory()->createAndLoadSource(SourceKinds::FFmpegMovie, m_movie, QString(), {})
                                : factory()->createAndLoadSource(SourceKinds::Image, m_image, QString(), {}));
        deck->selectItem(0, ActionReason::Network);
        if (kind.startsWith(QLatin1String("deck")))
            return deck;
        auto *mixer = qobject_cast<MixerSource *>(factory()->createSource(SourceKinds::Mixer, QString(), QString()));
        if (!mixer)
            return nullptr;
        auto *other = qobject_cast<DeckSource *>(factory()->createSource(SourceKinds::Deck, QStringLiteral("DECK"), QString()));
        mixer->setDecks(deck, other);
        return mixer;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Top half red, bottom half blue.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(220, 30, 30));
        for (int y = 24; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                picture.setPixel(x, y, qRgb(30, 30, 220));
        m_image = m_dir.filePath(QStringLiteral("halves.png"));
        QVERIFY(picture.save(m_image));
        MediaGenerator::Options clip;
        clip.audio = false;
        clip.frames = 2;
        clip.videoEncoder = QStringLiteral("mjpeg");
        m_movie = m_dir.filePath(QStringLiteral("clip.mkv"));
        QString error;
        QVERIFY2(MediaGenerator::write(m_movie, clip, &error), qPrintable(error));
        m_sketch = m_dir.filePath(QStringLiteral("halves.qml"));
        QFile sketch(m_sketch);
        QVERIFY(sketch.open(QIODevice::WriteOnly));
        sketch.write("import QtQuick 2.0\n"
                     "Rectangle {\n"
                     "    color: \"#1e1edc\"\n"
                     "    Rectangle { anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right;\n"
                     "                height: parent.height / 2; color: \"#dc1e1e\" }\n"
                     "}\n");
        sketch.close();
        {
            QMediaPlayer probe;
            m_systemMovies = probe.service() != nullptr;
        }
        QVERIFY(startWindow());
        project->setOption(Project::ShowLabels, false);
        project->setOption(Project::ShowSliceContent, true);
        makeCurrent(slice());
        tools->toolBar()->inputToggle(true);
        QVERIFY(project->inputMode());
        canvas->fitRect(QRectF(0, 0, 1, 1), 20);
    }
    void cleanupTestCase()
    {
        if (slice())
            slice()->setSource(nullptr);
        closeWindow();
    }

    void pictureInsideItsFrame_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"colour", "image", "FFmpeg movie", "system movie", "sketch", "deck of an image",
                                 "deck of an FFmpeg movie", "mixer of an image", "mixer of an FFmpeg movie"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void pictureInsideItsFrame()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("system movie") && !m_systemMovies)
            QSKIP("Qt Multimedia has no media service here (libqt5multimedia5-plugins)");
        AreaSource *source = make(kind);
        QVERIFY(source);
        slice()->setSource(source);
        makeCurrent(slice());

        const bool movie = kind.endsWith(QLatin1String("movie"));
        const bool solid = kind == QLatin1String("colour");
        const ColourTest top = movie ? ColourTest(dark) : ColourTest(red);
        const ColourTest bottom = movie ? ColourTest(colourful) : solid ? ColourTest(red) : ColourTest(blue);
        // What only the picture shows, to look for outside the frame.
        const ColourTest picture = [&](const QColor &c) { return movie ? colourful(c) : red(c) || blue(c); };

        // A quarter in from the top and bottom edges, left and right of the middle.
        const QPointF insideTop[] = {{0.3, 0.75}, {0.45, 0.8}};
        const QPointF insideBottom[] = {{0.3, 0.25}, {0.7, 0.2}};
        QImage image;
        const bool shown = ProgressWait::waitFor(
            [&] {
                image = grab();
                return std::all_of(std::begin(insideBottom), std::end(insideBottom),
                                   [&](const QPointF &p) { return bottom(at(image, p)); });
            },
            20000);
        QVERIFY2(shown, qPrintable(QStringLiteral("%1 (flipped: %2): inside the frame's bottom %3, %4")
                                       .arg(source->caption())
                                       .arg(source->isVFlipped())
                                       .arg(describe(at(image, insideBottom[0])), describe(at(image, insideBottom[1])))));
        for (const QPointF &p : insideTop)
            QVERIFY2(top(at(image, p)), qPrintable(QStringLiteral("inside the frame's top at (%1, %2): %3")
                                                       .arg(p.x())
                                                       .arg(p.y())
                                                       .arg(describe(at(image, p)))));
        // Eight view pixels outside each edge (past the frame's outline),
        // along it. Over the top edge's left end the source's caption sits
        // in its label.
        const QColor label(169, 51, 38);
        const auto isLabel = [&](const QColor &c) {
            return std::abs(c.red() - label.red()) + std::abs(c.green() - label.green()) + std::abs(c.blue() - label.blue()) < 12;
        };
        const double dx = 8.0 / canvas->viewScale().x();
        const double dy = 8.0 / -canvas->viewScale().y();
        for (double t : {0.3, 0.6, 0.85}) {
            const QPointF outside[] = {{t, -dy}, {t, 1 + dy}, {-dx, t}, {1 + dx, t}};
            for (const QPointF &p : outside)
                QVERIFY2(!picture(at(image, p)) || (p.y() > 1 && isLabel(at(image, p))), qPrintable(QStringLiteral("outside the frame at (%1, %2): %3")
                                                                .arg(p.x())
                                                                .arg(p.y())
                                                                .arg(describe(at(image, p)))));
        }
        // Further below the frame, where a picture a frame's height away lay.
        const QColor below = at(image, QPointF(0.5, -0.1));
        QVERIFY2(!picture(below), qPrintable(describe(below)));
        slice()->setSource(nullptr);
    }
};

KORBO_TEST_GUI_MAIN(TstInputMapPictures)
#include "tst_inputmappictures.moc"
