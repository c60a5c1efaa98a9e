// Project > Export... in the real main window: the wizard answered through
// its own buttons, the file named through the file-dialog hook, and the
// written SVG (parsed as XML here) or PNG (its pixels) read back.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "editor/CanvasPointCache.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/VectorMask.h"
#include "services/ExportSVGWizard.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDomDocument>
#include <QImage>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Corners in the primitives' order: left top, right top, right bottom, left
// bottom (map y up).
QPolygonF square(double x0, double y0, double side)
{
    // (x0, y0) is the left bottom corner in map space, so square(0.25, 0.25, 0.5) starts at (0.25,
    // 0.75) and ends at (0.25, 0.25).
    return QPolygonF({QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0), QPointF(x0, y0)});
}

// Stores the corners twice, as the mask's own points and as its figure nodes, in the same order.
// The callers still have to pass the result to addMask() and then call changed(false).
VectorMask *squareMask(Area *slice, double x0, double y0, double side)
{
    auto *mask = new VectorMask(slice, VectorMask::OutputSide);
    for (const QPointF &p : square(x0, y0, side)) {
        mask->append(p);
        VectorFigureNode node;
        node.point = p;
        // Both handles sit on the node itself, which keeps the edges straight; selectedMasks()
        // counts on this when it expects exactly four polygon points.
        node.handleIn = p;
        node.handleOut = p;
        mask->nodes.append(node);
    }
    return mask;
}

struct Svg
{
    // A shared handle to the element, so its attributes can still be read after the local document
    // in parseSvg() is gone.
    QDomElement root;
    QList<QPolygonF> polygons; // every drawn shape, in document order
    QString title, description;
};

// Returns false when the file can't be opened, isn't well-formed XML, or holds a path with another
// pen or an odd token. Polygons are appended and may be partly filled on failure, so pass a new
// Svg and check the result before using it.
bool parseSvg(const QString &path, Svg &svg)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return false;
    svg.root = doc.documentElement();
    svg.title = svg.root.firstChildElement("title").text();
    svg.description = svg.root.firstChildElement("desc").text();
    // The generator writes each polygon as a path of straight segments:
    // "M x,y L x,y ... Z"; a pen that is not cosmetic black is refused.
    const QDomNodeList list = doc.elementsByTagName("path");
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement path = list.at(i).toElement();
        if (path.attribute("vector-effect") != QLatin1String("non-scaling-stroke"))
            return false;
        // The stroke colour is looked up on the element around the path, while vector-effect is on
        // the path itself.
        if (path.parentNode().toElement().attribute("stroke") != QLatin1String("#000000"))
            return false;
        QPolygonF polygon;
        const QStringList tokens = path.attribute("d").split(' ', Qt::SkipEmptyParts);
        for (QString token : tokens) {
            // The closing command carries no coordinates, so it adds no point to the polygon.
            if (token == QLatin1String("Z"))
                continue;
            // The command letter is joined to its x value: "M0,1079" becomes "0,1079" and then the
            // point (0, 1079).
            if (token.startsWith('M') || token.startsWith('L'))
                token.remove(0, 1);
            const QStringList xy = token.split(',');
            if (xy.size() != 2)
                return false;
            polygon << QPointF(xy[0].toDouble(), xy[1].toDouble());
        }
        svg.polygons << polygon;
    }
    // The loop above collects only path elements. A shape written as polygon or polyline would be
    // missing from the count, so a file containing one is refused.
    return doc.elementsByTagName("polygon").isEmpty() && doc.elementsByTagName("polyline").isEmpty();
}

// Looks for p anywhere in the polygon, so neither the starting corner nor the direction matters.
// The tolerance applies to x and y separately; an empty polygon gives false.
bool hasPoint(const QPolygonF &polygon, const QPointF &p, double eps = 0.01)
{
    for (const QPointF &q : polygon)
        if (qAbs(q.x() - p.x()) <= eps && qAbs(q.y() - p.y()) <= eps)
            return true;
    return false;
}

} // namespace

// One main window serves all the tests, so project content is renewed through fresh() and anything
// else a test changes, such as the edit mode, stays for the next one.
class TstExportOutlines : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
    // The hook that was in place before initTestCase(), put back at the end.
    FileDialogExecHook m_previousDialogs;
    // Shared by all tests, which therefore use different file names; otherwise a file left by an
    // earlier export could be read as the new result.
    QTemporaryDir m_dir;
    // The answer to the next save dialog; an empty name means the dialog is cancelled.
    QString m_fileToChoose;
    // Titles and suffixes pile up over the whole run, so tests look at last() or at the growth in
    // size. The filters are replaced and describe only the latest dialog.
    QStringList m_dialogTitles;
    QStringList m_dialogFilters;
    QStringList m_dialogSuffixes;
    bool m_wizardSeen = false;

    Project *project() { return m_editor->project(); }
    Canvas *canvas() { return m_editor->window->canvas(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Project > Export... with the wizard set by inWizard, then Finish (or
    // Cancel when finish is false); the save dialog gets file.
    void exportTo(const QString &file, std::function<void(ExportSVGWizard *)> inWizard, bool finish = true)
    {
        m_fileToChoose = file;
        m_wizardSeen = false;
        // The trigger below returns only after the modal wizard has closed, so the answer has to
        // come from a timer that fires inside the wizard's own event loop and is started
        // beforehand.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *wizard = qobject_cast<ExportSVGWizard *>(QApplication::activeModalWidget());
            // Ticks that come before the wizard is on screen, or while another modal widget is
            // active, do nothing and leave the timer running.
            if (!wizard || !wizard->isVisible())
                return;
            // Stopped before the click, because what follows Finish may run further event loops
            // and another tick could answer the same wizard twice.
            poll.stop();
            m_wizardSeen = true;
            // Options are set before the button is pressed. With a null inWizard the wizard keeps
            // its defaults, which svgOfAllSlices() expects to be all slices as SVG.
            if (inWizard)
                inWizard(wizard);
            wizard->button(finish ? QWizard::FinishButton : QWizard::CancelButton)->click();
        });
        poll.start();
        m_editor->ui().actionImgExport->trigger();
        // Needed when no wizard appeared: the timer is still running then, and m_wizardSeen stays
        // false for the caller to check.
        poll.stop();
    }

    // A new 1920 x 1080 project whose one slice has these output corners.
    Area *fresh(const QPolygonF &corners)
    {
        project()->newDefault();
        // The fixed size gives the numbers the tests expect: output coordinates 0 to 1 map to 0 to
        // 1919 in x and 0 to 1079 in y.
        project()->setTargetSize(QSize(1920, 1080));
        auto *slice = qobject_cast<Area *>(project()->orderedPrimitives().value(0));
        slice->setOutputCorners(corners);
        return slice;
    }

    bool geometryReady(Area *slice, int masks = 0)
    {
        // Waits up to 5000 ms for the slice's outline and for exactly the given number of mask
        // polygons. Call it after changing geometry and before exporting, inside QVERIFY so that a
        // timeout ends the test.
        return ProgressWait::waitFor([&] {
            return !slice->editorPolygon(false).isEmpty() && slice->outputMaskPolygons().size() == masks;
        }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        ProjectHistory::install();
        // Stored before the window is built, so that the window starts with a free port already in
        // the settings.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        // Stands in for running the dialog: it records how the dialog was set up and returns the
        // code a user's choice would give. It captures this, so it must be removed before the test
        // object goes away.
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            m_dialogTitles << dialog.windowTitle();
            m_dialogFilters = dialog.nameFilters();
            m_dialogSuffixes << dialog.defaultSuffix();
            if (m_fileToChoose.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_fileToChoose);
            return int(QDialog::Accepted);
        });
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
    }

    void cleanupTestCase()
    {
        // The window goes first, while the dialog hook, the message box answerer and the temporary
        // settings it was started with are still in place.
        m_editor.reset();
        setFileDialogExecHook(m_previousDialogs);
        m_boxes.reset();
        m_xdg.reset();
    }

    // "All" as SVG: the output's size, view box, title and description, and
    // every slice's outline mapped to output pixels, y down.
    void svgOfAllSlices()
    {
        Area *whole = fresh(square(0, 0, 1));
        Area *quarter = project()->newQuadArea();
        project()->addPrimitive(quarter);
        quarter->setOutputCorners(square(0.5, 0.0, 0.5)); // left top (0.5, 0.5)
        QVERIFY(geometryReady(whole));
        QVERIFY(geometryReady(quarter));

        const QString file = path("all.svg");
        exportTo(file, nullptr);
        QVERIFY(m_wizardSeen);
        QCOMPARE(m_dialogTitles.last(), QStringLiteral("Save SVG file"));
        QCOMPARE(m_dialogFilters, QStringList{"SVG files(*.svg *xml);"});
        QCOMPARE(m_dialogSuffixes.last(), QStringLiteral("svg"));
        Svg svg;
        QVERIFY(parseSvg(file, svg));
        QCOMPARE(svg.root.attribute("viewBox"), QStringLiteral("0 0 1920 1080"));
        // The size in millimetres at the generator's 72 dots per inch.
        QVERIFY(svg.root.attribute("width").endsWith("mm"));
        // chopped(2) drops the "mm". 1920 dots give about 677.33 mm and 1080 give 381 mm.
        QVERIFY(qAbs(svg.root.attribute("width").chopped(2).toDouble() - 1920 * 25.4 / 72) < 0.01);
        QVERIFY(qAbs(svg.root.attribute("height").chopped(2).toDouble() - 1080 * 25.4 / 72) < 0.01);
        QCOMPARE(svg.title, QStringLiteral("SVG export from KORBO 2"));
        QCOMPARE(svg.description, QStringLiteral("An SVG created by the Saffrell KORBO 2"));
        QCOMPARE(svg.polygons.size(), 2);
        const QPolygonF &first = svg.polygons[0];
        // Mapping is x * 1919 and (1 - y) * 1079, so map corner (0, 0) lands at (0, 1079) and (1,
        // 1) at (1919, 0).
        QVERIFY(hasPoint(first, {0, 1079}));
        QVERIFY(hasPoint(first, {1919, 0}));
        QVERIFY(hasPoint(first, {0, 0}));
        QVERIFY(hasPoint(first, {1919, 1079}));
        // The quarter's left top (0.5, 0.5) becomes (959.5, 539.5). It was added second, so it is
        // the second polygon in the file.
        QVERIFY(hasPoint(svg.polygons[1], {959.5, 539.5}));
        QVERIFY(hasPoint(svg.polygons[1], {1919, 1079}));
    }

    // PNG: transparent where nothing is drawn, a mask filled black, an
    // inverted mask drawn as the outline minus the mask.
    void pngMasks_data()
    {
        QTest::addColumn<bool>("inverted");
        QTest::newRow("mask") << false;
        QTest::newRow("inverted mask") << true;
    }
    void pngMasks()
    {
        QFETCH(bool, inverted);
        // The slice spans 0.25 to 0.75 and the mask 0.4 to 0.6 on both axes; the sample points
        // below are chosen well away from these edges.
        Area *slice = fresh(square(0.25, 0.25, 0.5));
        VectorMask *mask = squareMask(slice, 0.4, 0.4, 0.2);
        mask->invert.setValue(inverted);
        slice->addMask(mask);
        slice->changed(false);
        QVERIFY(geometryReady(slice, 1));
        QCOMPARE(bool(slice->outputMaskPolygons().at(0).inverted), inverted);

        const QString file = path(inverted ? "inverted.png" : "plain.png");
        exportTo(file, [](ExportSVGWizard *wizard) {
            wizard->form()->pngRadio->setChecked(true);
            wizard->form()->contourCheck->setChecked(false);
        });
        QCOMPARE(m_dialogTitles.last(), QStringLiteral("Save PNG file"));
        QCOMPARE(m_dialogFilters, QStringList{"PNG files ( *.png )"});
        QCOMPARE(m_dialogSuffixes.last(), QStringLiteral("png"));
        // A file that is missing or unreadable gives a null image, which the size comparison
        // catches before any pixel is read.
        QImage image(file);
        QCOMPARE(image.size(), QSize(1920, 1080));
        // Takes map coordinates with y up and flips them to image rows: (0.3, 0.3) reads pixel
        // (575, 755).
        auto alphaAt = [&image](double x, double y) { return qAlpha(image.pixel(int(1919 * x), int(1079 * (1 - y)))); };
        auto rgbAt = [&image](double x, double y) { return image.pixel(int(1919 * x), int(1079 * (1 - y))) & 0xffffff; };
        QCOMPARE(alphaAt(0.1, 0.1), 0);   // outside the slice
        QCOMPARE(alphaAt(0.9, 0.5), 0);
        QCOMPARE(alphaAt(0.5, 0.5), inverted ? 0 : 255); // inside the mask
        QCOMPARE(alphaAt(0.3, 0.3), inverted ? 255 : 0); // in the slice, off the mask
        // A transparent pixel could also have zero colour, so black is checked only at the point
        // just shown to be opaque.
        QCOMPARE(rgbAt(inverted ? 0.3 : 0.5, inverted ? 0.3 : 0.5), 0u);
    }

    // "Current": a slice draws its outline; a group draws nothing, but the
    // file is written.
    void currentElement()
    {
        Area *slice = fresh(square(0, 0, 1));
        QVERIFY(geometryReady(slice));
        project()->setCurrentPrimitive(slice);
        auto current = [](ExportSVGWizard *wizard) { wizard->form()->currentRadio->setChecked(true); };
        exportTo(path("current.svg"), current);
        Svg svg;
        QVERIFY(parseSvg(path("current.svg"), svg));
        QCOMPARE(svg.polygons.size(), 1);

        auto *group = new GroupPrimitives(&m_editor->context);
        project()->addPrimitive(group);
        project()->setCurrentPrimitive(group);
        exportTo(path("group.svg"), current);
        Svg empty;
        // Parsing must succeed, which tells an empty drawing from a file that was never written.
        QVERIFY(parseSvg(path("group.svg"), empty));
        QCOMPARE(empty.root.attribute("viewBox"), QStringLiteral("0 0 1920 1080"));
        QCOMPARE(empty.polygons.size(), 0);
    }

    // "Selected": a four-corner slice with all its corners selected is drawn,
    // a three-corner one is not.
    void selectedCorners_data()
    {
        QTest::addColumn<int>("corners");
        QTest::addColumn<int>("drawn");
        QTest::newRow("four corners") << 4 << 1;
        QTest::newRow("three corners") << 3 << 0;
    }
    void selectedCorners()
    {
        QFETCH(int, corners);
        QFETCH(int, drawn);
        // The slice from fresh() stays in the project unselected; a count of 1 rather than 2 shows
        // that it is left out.
        fresh(square(0, 0, 0.4));
        Area *slice = corners == 4 ? project()->newQuadArea() : project()->newTriangleArea();
        project()->addPrimitive(slice);
        QVERIFY(geometryReady(slice));
        project()->setCurrentPrimitive(slice);
        project()->selectCurrentOnly();
        canvas()->refresh();
        // The canvas rebuilds its point cache after refresh(), and the points are selected only
        // once that cache is valid.
        QTRY_VERIFY(!canvas()->isCacheInvalid());
        canvas()->selectCurrentPrimitivePoints();
        // Confirms that all corners really are selected, so the triangle's empty result comes from
        // its shape and not from a partial selection.
        QCOMPARE(canvas()->selectedPoints().size(), corners);
        const QString file = path(QStringLiteral("selected%1.svg").arg(corners));
        exportTo(file, [](ExportSVGWizard *wizard) { wizard->form()->selectedRadio->setChecked(true); });
        Svg svg;
        QVERIFY(parseSvg(file, svg));
        QCOMPARE(svg.polygons.size(), drawn);
    }

    // "Selected" with every point of a mask selected draws all masks of its
    // slice, once for each fully selected mask; no outline in this step.
    void selectedMasks()
    {
        Area *slice = fresh(square(0, 0, 1));
        slice->addMask(squareMask(slice, 0.1, 0.1, 0.2));
        slice->addMask(squareMask(slice, 0.6, 0.6, 0.2));
        slice->changed(false);
        QVERIFY(geometryReady(slice, 2));
        project()->setCurrentPrimitive(slice);
        project()->selectCurrentOnly();
        // Switched before the refresh, so the cache that is waited for belongs to this mode, in
        // which mask points are selected.
        project()->setEditMode(1);
        canvas()->refresh();
        QTRY_VERIFY(!canvas()->isCacheInvalid());
        canvas()->resetCurrentPoint();
        canvas()->selectAllPoints();
        // Counts selected points by mask index; refs with a negative group are skipped.
        auto perMask = [this] {
            QMap<int, int> counts;
            for (const CanvasPointRef &ref : canvas()->selectedPoints())
                if (ref.group >= 0)
                    ++counts[ref.group];
            return counts;
        };
        // A straight four-node mask polygonises to its four nodes.
        QCOMPARE(slice->outputMaskPolygons().at(0).polygon.size(), 4);
        QCOMPARE(perMask(), (QMap<int, int>{{0, 4}, {1, 4}}));
        auto selected = [](ExportSVGWizard *wizard) { wizard->form()->selectedRadio->setChecked(true); };
        exportTo(path("masks.svg"), selected);
        Svg both;
        QVERIFY(parseSvg(path("masks.svg"), both));
        // Two fully selected masks, with both masks drawn for each: 2 * 2 = 4.
        QCOMPARE(both.polygons.size(), 4);

        // Narrows the selection to mask 0, so the two masks are drawn once: 1 * 2 = 2.
        canvas()->selectCurrentMaskPoints();
        QCOMPARE(perMask(), (QMap<int, int>{{0, 4}}));
        exportTo(path("mask.svg"), selected);
        Svg one;
        QVERIFY(parseSvg(path("mask.svg"), one));
        QCOMPARE(one.polygons.size(), 2);
        // The first mask's square, mapped to output pixels.
        QVERIFY(hasPoint(one.polygons[0], {1919 * 0.1, 1079 * 0.9}));
        // The window is shared, so the edit mode and current point are put back for the test that
        // follows.
        project()->setEditMode(0);
        canvas()->resetCurrentPoint();
    }

    // Cancelling the wizard asks for no file; cancelling the save dialog
    // writes none; a file that cannot be written is reported.
    void cancelledAndUnwritable()
    {
        Area *slice = fresh(square(0, 0, 1));
        QVERIFY(geometryReady(slice));
        // Earlier tests have already added titles and message boxes, so this test compares against
        // counts taken just before the step.
        const int dialogs = m_dialogTitles.size();
        exportTo(path("cancelled.svg"), nullptr, false);
        QVERIFY(m_wizardSeen);
        QCOMPARE(m_dialogTitles.size(), dialogs);
        QVERIFY(!QFile::exists(path("cancelled.svg")));

        // The empty name makes the hook reject the dialog: one more title is recorded, but there
        // is no file to write.
        exportTo(QString(), nullptr);
        QCOMPARE(m_dialogTitles.size(), dialogs + 1);

        const int boxes = m_boxes->count();
        // The folder is never created, so opening the file for writing fails; the message has to
        // name this path.
        const QString blocked = path("no-such-folder/out.svg");
        exportTo(blocked, nullptr);
        QCOMPARE(m_boxes->count(), boxes + 1);
        QVERIFY(m_boxes->last().text.contains(blocked));
        // The PNG branch has to report the same failure with a message box of its own.
        exportTo(path("no-such-folder/out.png"),
                 [](ExportSVGWizard *wizard) { wizard->form()->pngRadio->setChecked(true); });
        QCOMPARE(m_boxes->count(), boxes + 2);
        QVERIFY(!QFile::exists(blocked));
    }
};

KORBO_TEST_GL_MAIN(TstExportOutlines)
#include "tst_exportoutlines.moc"
