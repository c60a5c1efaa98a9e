// One drag with each tool of the real program is one undo step. The
// Korbo2Vuze executable runs on an X display of the test's own and opens a
// project the test wrote; the test then works as a user does, through that
// X server only: the edit-mode and tool buttons, the project list, and for
// each row a drag on the canvas (a press, moves 40 ms apart with a rest
// halfway, a release).
// The program saves (Ctrl+S) before the drag, after it, after Ctrl+Z and
// after Ctrl+Shift+Z, and each file is opened with the project's own
// reader: one Undo must give back exactly the state before the drag (a drag
// stored as several steps would stop at a state in between), and Redo the
// state after it. A save is itself where a step ends, so each drag is also
// made with Ctrl+Z pressed the moment the button comes up, before anything
// else could store the drag's state: the file saved after that Undo must be
// the one of before the drag, and after Redo the drag must be back.
#include "editor/tools/BlendTool.h"
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/Computer.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"
#include "model/ProcessorRegistry.h"
#include "model/Project.h"
#include "model/SplineEdgeFx.h"
#include "model/VectorMask.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/MainWindowPlaces.h"
#include "tests/support/x11/ProgramDesktop.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

using namespace MainWindowPlaces;

// The slices of the prepared project, in the project's order; the list
// shows the last made first. A backdrop covers the whole output, so that its
// checker shows where the output is on the canvas.
const QStringList SliceNames = {QStringLiteral("Backdrop"), QStringLiteral("Framed"), QStringLiteral("Curved"),
                                QStringLiteral("Masked"), QStringLiteral("Left"), QStringLiteral("Right")};
// Output rectangles (x, y, width, height; y up) of the slices above.
const QRectF SliceRects[] = {{0, 0, 1, 1},          {0.15, 0.6, 0.3, 0.3},   {0.55, 0.6, 0.3, 0.3},
                             {0.15, 0.1, 0.3, 0.3}, {0.55, 0.1, 0.15, 0.3}, {0.7, 0.1, 0.15, 0.3}};
// The Curved slice's right top corner has its A handle here, off the corner.
const QPointF CurveHandleOffset(-0.1, -0.08);
// The Masked slice's mask: a square in the slice's unit square, its second
// node a bezier node whose incoming handle is at MaskHandle.
const QPointF MaskNodes[] = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};
const QPointF MaskHandle(0.6, 0.45);

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().left(12));
}

// The saved project, with what the tools edit in it as text.
struct ProjectReader : SavedProject
{
    // Everything a tool edits, slice by slice, one line each of parts
    // joined by " | ": the name, the corners on both maps, each processor's
    // stored values (warps, blends, bezier edges) as a hash, the vector
    // masks' nodes and the image masks' Parameters.
    QStringList contents() const
    {
        QStringList lines;
        for (Area *a : project->areas()) {
            QStringList parts{a->name()};
            QStringList corners{QStringLiteral("corners")};
            for (Parameter *p : a->outputCornerParameters() + a->inputCornerParameters())
                corners << QString::number(p->toDouble(), 'g', 12);
            parts << corners.join(QLatin1Char(' '));
            for (Processor *p : a->processors().ordered()) {
                QByteArray bytes;
                QDataStream stream(&bytes, QIODevice::WriteOnly);
                for (Parameter *q : p->parameters())
                    q->save(stream);
                parts << p->metaObject()->className() + QStringLiteral(" ") + hex(bytes);
            }
            for (int side = 0; side < 2; ++side)
                for (VectorMask *m : a->masks(side))
                    for (const VectorFigureNode &n : m->nodes)
                        parts << QStringLiteral("node %1 %2 %3 %4 %5 %6 %7")
                                     .arg(n.type)
                                     .arg(n.point.x())
                                     .arg(n.point.y())
                                     .arg(n.handleIn.x())
                                     .arg(n.handleIn.y())
                                     .arg(n.handleOut.x())
                                     .arg(n.handleOut.y());
            for (MaskBase *m : a->imageMasks()) {
                QStringList values{QStringLiteral("image")};
                for (Parameter *p : m->parameters()
                                        + QList<Parameter *>{m->moveXParameter(), m->moveYParameter(),
                                                             m->scaleXParameter(), m->scaleYParameter(),
                                                             m->rotateParameter()})
                    values << p->name() + QStringLiteral("=") + p->toString();
                parts << values.join(QLatin1Char(' '));
            }
            lines << parts.join(QStringLiteral(" | "));
        }
        return lines;
    }
    // The parts of a slice's line that begin with prefix.
    QString contentsPart(const QString &name, const QString &prefix) const
    {
        for (const QString &line : contents()) {
            const QStringList parts = line.split(QStringLiteral(" | "));
            if (parts.value(0) != name)
                continue;
            QStringList found;
            for (const QString &part : parts)
                if (part.startsWith(prefix))
                    found << part;
            return found.join(QStringLiteral(" | "));
        }
        return QString();
    }
};

} // namespace

class TstProgramToolDrags : public QObject, public ProgramDesktop
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_projectFile, m_savedFile;
    // The files saved before and after the last row's drag.
    std::unique_ptr<ProjectReader> m_before, m_after;
    bool m_vectorToolOn = false; // mask mode, the Masked slice and the Vector tool picked

public:
    TstProgramToolDrags() : ProgramDesktop(WindowSize, QStringLiteral("programtooldrags")) {}

private:
    // A click on a slice's row in the project list makes it current; the row turns red.
    bool selectSlice(const QString &name) { return selectListRow(SliceNames.size() - 1 - SliceNames.indexOf(name)); }

    // --- the saved file

    // Ctrl+S, which writes the project back to the file it was loaded
    // from, then that file in the project's reader.
    std::unique_ptr<ProjectReader> saveAndRead()
    {
        if (!saveWithKeys(m_savedFile))
            return nullptr;
        return readSaved<ProjectReader>(m_savedFile);
    }

    // The opacity of the named slice as the backup of the unsaved changes
    // beside the file holds it (a save takes that backup away); empty when
    // there is none.
    QString opacityInBackup(const QString &name)
    {
        const QFileInfo saved(m_savedFile);
        const QString backup = saved.dir().filePath(QLatin1Char('.') + saved.fileName() + QStringLiteral(".autosave"));
        if (!QFile::exists(backup))
            return QString();
        const auto reader = readSaved<ProjectReader>(backup);
        if (!reader)
            return QString();
        for (Area *a : reader->project->areas())
            if (a->name() == name)
                return QString::number(a->opacityParameter()->value().toDouble(), 'g', 9);
        return QString();
    }

    // A save before a drag, with the output's place on the screen measured
    // again around it: the same before and after the save, which the
    // program makes only once it has handled every event before it (a
    // window resize or a view change of a busy program shows late).
    std::unique_ptr<ProjectReader> saveWithSettledView()
    {
        return ProgramDesktop::saveWithSettledView([this] { return saveAndRead(); });
    }

    // The project the program opens: the slices above, each with the bezier
    // edges and blend its tools would otherwise add, the mask and the image
    // mask.
    bool writeProject()
    {
        const QString picture = m_dir.filePath(QStringLiteral("mask.png"));
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::white);
        if (!image.save(picture))
            return false;
        ProjectReader maker;
        Project &project = *maker.project;
        for (int i = 0; i < SliceNames.size(); ++i) {
            Area *slice = placeSlice(project, i, SliceNames[i], SliceRects[i]);
            if (!slice)
                return false;
            auto *spline = qobject_cast<SplineEdgeFx *>(createProcessorByName(QStringLiteral("BEZIERROCESSOR")));
            if (!spline || !BlendTool::blendProcessorOf(slice))
                return false;
            slice->processors().addProcessor(spline);
            if (SliceNames[i] == QLatin1String("Curved")) {
                spline->handleOffset(4)->setDoubleValue(CurveHandleOffset.x());
                spline->handleOffset(5)->setDoubleValue(CurveHandleOffset.y());
                spline->touched(1)->setBoolValue(true);
                slice->addImageMask(new ImageMask(&maker.context, picture));
            }
            if (SliceNames[i] == QLatin1String("Masked")) {
                auto *mask = new VectorMask(slice, VectorMask::OutputSide);
                for (const QPointF &p : MaskNodes) {
                    VectorFigureNode node;
                    node.point = node.handleIn = node.handleOut = p;
                    mask->appendNode(node);
                }
                mask->setNodeType(1, VectorFigureNode::Bezier);
                mask->nodes[1].handleIn = MaskHandle;
                slice->addMask(mask);
            }
            slice->invalidateGeometry();
            slice->updateGeometry();
        }
        QFile out(m_projectFile);
        return project.saveToDevice(&out, false);
    }

    // --- one drag, saved before and after, undone and redone

    // The slices whose lines differ between two files' contents, each as
    // the one file, the other and (when given) the file after the drag have
    // it: a test's message is cut short, so only what differs is shown.
    static QString differences(const QStringList &got, const QStringList &wanted, const ProjectReader *after)
    {
        QString text;
        const QStringList afterLines = after ? after->contents() : QStringList();
        for (int i = 0; i < qMax(got.size(), wanted.size()); ++i) {
            if (got.value(i) == wanted.value(i))
                continue;
            text += "  got:    " + got.value(i) + "\n  wanted: " + wanted.value(i) + "\n";
            if (after)
                text += "  after the drag: " + afterLines.value(i) + "\n";
        }
        return text;
    }

    // Saves, lets drag() make its drag, saves, Ctrl+Z, saves, Ctrl+Shift+Z,
    // saves. The drag must change what the tool edits (the parts of the
    // slice's contents that begin with `edited`); the file after the undo
    // must hold what the file before the drag held, and the file after the
    // redo what the file after the drag held. With atOnce, Ctrl+Z follows
    // the drag's release at once (no save between them), and the file
    // after the redo stands for the one after the drag.
    void checkOneStep(const QString &changedSlice, const QString &edited,
                      const std::function<void(ProjectReader &)> &drag, bool atOnce = false)
    {
        m_before = saveWithSettledView();
        auto &before = m_before;
        QVERIFY2(before, qPrintable("no save, or the output did not hold still on the canvas" + screenshot()));
        drag(*before);
        if (QTest::currentTestFailed())
            return;
        if (!atOnce) {
            m_after = saveAndRead();
            QVERIFY2(m_after, "Save (Ctrl+S) did not write the project file");
            checkChanged(changedSlice, edited, *m_after);
        }

        m_desk.key("z", {QStringLiteral("ctrl")});
        auto undone = saveAndRead();
        QVERIFY2(undone, "Save (Ctrl+S) did not write the project file");
        QVERIFY2(undone->contents() == before->contents(),
                 qPrintable("after one Undo, where the file differs from the one of before the drag:\n"
                            + differences(undone->contents(), before->contents(), m_after && !atOnce ? m_after.get() : nullptr)));

        m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        auto redone = saveAndRead();
        QVERIFY2(redone, "Save (Ctrl+S) did not write the project file");
        if (atOnce) {
            checkChanged(changedSlice, edited, *redone);
            m_after = std::move(redone);
            return;
        }
        QVERIFY2(redone->contents() == m_after->contents(),
                 qPrintable("after Redo, where the file differs from the one of after the drag:\n"
                            + differences(redone->contents(), m_after->contents(), nullptr)));
    }
    // The drag changed what the tool edits: the file holds another value
    // there than the file saved before it. (A warp processor may come with
    // the drag's press.)
    void checkChanged(const QString &changedSlice, const QString &edited, const ProjectReader &after)
    {
        const QString was = m_before->contentsPart(changedSlice, edited);
        const QString now = after.contentsPart(changedSlice, edited);
        QVERIFY2(!now.isEmpty() && now != was,
                 qPrintable("the drag did not change " + changedSlice + "'s " + edited + ": " + was + screenshot()));
    }
    // Each drag twice: saved before the undo, and undone at once.
    static void timingRows()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("saved before the undo") << false;
        QTest::newRow("undone at once") << true;
    }
    // The Transform frame around the Framed slice's corners, as the tool
    // draws it from the file's corners.
    QRect frameOf(ProjectReader &reader)
    {
        Area *slice = reader.slice(QStringLiteral("Framed"));
        return slice ? onCanvas(slice->outputPolygon()) : QRect();
    }

private slots:
    void initTestCase()
    {
        checkProgramAndDisplay();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_dir.isValid());
        BezierBasis::initBezierBasisTable();
        installProjectKinds();
        m_projectFile = m_dir.filePath(QStringLiteral("prepared.kbo"));
        // Ctrl+S writes the project back to the file it was loaded from.
        m_savedFile = m_projectFile;
        QVERIFY(writeProject());
        startProgram({m_projectFile}, QStringLiteral("Project loaded: %1 items").arg(SliceNames.size()));
        if (QTest::currentTestFailed())
            return;
        fitOutputOnCanvas();
    }
    void cleanupTestCase()
    {
        if (m_program)
            QVERIFY(m_program->stop());
    }

    // The Select tool drags the Framed slice's right top corner inwards.
    void canvasCornerDrag_data() { timingRows(); }
    void canvasCornerDrag()
    {
        QFETCH(bool, atOnce);
        checkOneStep(QStringLiteral("Framed"), QStringLiteral("corners"), [&](ProjectReader &reader) {
            Area *slice = reader.slice(QStringLiteral("Framed"));
            QVERIFY(slice);
            const QPointF corner = slice->outputPolygon().value(1); // the right top corner
            handDrag(onCanvas(corner), onCanvas(corner + QPointF(-0.04, -0.05)));
        }, atOnce);
    }

    // The Transform tool on the Framed slice: the inside moves it, the right
    // edge's handle scales it, a rotation handle turns it.
    void transformDrags_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<bool>("busy");
        for (const char *part : {"move", "scale", "rotate"})
            QTest::addRow("%s", part) << QString::fromLatin1(part) << false << false;
        for (const char *part : {"move", "scale", "rotate"})
            QTest::addRow("%s, undone at once", part) << QString::fromLatin1(part) << true << false;
        QTest::newRow("rotate, undone at once, every processor busy") << QStringLiteral("rotate") << true << true;
    }
    void transformDrags()
    {
        QFETCH(QString, part);
        QFETCH(bool, atOnce);
        QFETCH(bool, busy);
        if (part == QLatin1String("move") && !atOnce) {
            QVERIFY2(selectSlice(QStringLiteral("Framed")), qPrintable("Framed not selected" + screenshot()));
            QVERIFY2(clickInMain(TransformButton), qPrintable("no click on the button" + screenshot()));
        }
        // Every processor busy: the program's timers and queued calls run
        // late, as on a loaded machine.
        std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
        checkOneStep(QStringLiteral("Framed"), QStringLiteral("corners"), [&](ProjectReader &reader) {
            const QRect frame = frameOf(reader);
            QVERIFY(frame.width() > 60 && frame.height() > 60);
            QPoint from, by;
            if (part == QLatin1String("move")) {
                from = frame.center() + QPoint(20, 20); // off the anchor in the middle
                by = QPoint(30, -20);
            } else if (part == QLatin1String("scale")) {
                from = QPoint(frame.right() + 12, frame.center().y()); // the right edge's handle
                by = QPoint(25, 0);
            } else {
                // A rotation handle, 36 pixels beyond a corner of the frame,
                // that shows on the canvas (earlier rows may have brought
                // the frame near the canvas' edge, where the handles beyond
                // it are not drawn), dragged across its corner's diagonal.
                const QPoint corners[] = {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()};
                const QPoint beyond[] = {{-36, -36}, {36, -36}, {-36, 36}, {36, 36}};
                for (int k = 0; k < 4 && from.isNull(); ++k) {
                    if (m_output.adjusted(14, 14, -14, -14).contains(corners[k] + beyond[k])) {
                        from = corners[k] + beyond[k];
                        by = QPoint(-beyond[k].y(), beyond[k].x()) * 4 / 3;
                    }
                }
                QVERIFY2(!from.isNull(), qPrintable("no rotation handle on the canvas" + screenshot()));
            }
            handDrag(from, from + by);
        }, atOnce);
        // The rows undone at once come after the rotation, where the frame
        // the tool draws is no longer the box around the corners: they check
        // the step only.
        if (QTest::currentTestFailed() || atOnce)
            return;
        // The handle the row meant was the one dragged: the frame moved
        // whole, widened only across, or turned without changing its size
        // (on the screen, where the output is 4:3).
        QPolygonF was, now;
        for (const QPointF &p : m_before->slice(QStringLiteral("Framed"))->outputPolygon())
            was << QPointF(p.x() * m_output.width(), p.y() * m_output.height());
        for (const QPointF &p : m_after->slice(QStringLiteral("Framed"))->outputPolygon())
            now << QPointF(p.x() * m_output.width(), p.y() * m_output.height());
        QCOMPARE(now.size(), 4);
        if (part == QLatin1String("move")) {
            const QPointF shift = now[0] - was[0];
            for (int k = 1; k < 4; ++k)
                QVERIFY(QLineF(now[k] - was[k], shift).length() < 0.01);
            QVERIFY(QLineF(QPointF(), shift).length() > 5);
        } else if (part == QLatin1String("scale")) {
            for (int k = 0; k < 4; ++k)
                QVERIFY(std::abs(now[k].y() - was[k].y()) < 0.01);
            QVERIFY2(now.boundingRect().width() > was.boundingRect().width() + 5,
                     qPrintable(QStringLiteral("%1 to %2").arg(was.boundingRect().width()).arg(now.boundingRect().width())));
        } else {
            const double turn = QLineF(was[0], was[1]).angleTo(QLineF(now[0], now[1]));
            QVERIFY2(std::min(turn, 360 - turn) > 5, qPrintable(QString::number(turn)));
            for (int k = 0; k < 4; ++k) {
                const double a = QLineF(was[k], was[(k + 1) % 4]).length(), b = QLineF(now[k], now[(k + 1) % 4]).length();
                QVERIFY2(std::abs(a - b) < 0.01 * a, qPrintable(QStringLiteral("edge %1: %2 to %3").arg(k).arg(a).arg(b)));
            }
        }
    }

    // The Warp tool in point mode: the press on the current slice adds a
    // handle and the drag moves it.
    void warpHandleDrag_data() { timingRows(); }
    void warpHandleDrag()
    {
        QFETCH(bool, atOnce);
        if (!atOnce) {
            QVERIFY2(clickInMain(WarpButton), qPrintable("no click on the button" + screenshot()));
            QVERIFY2(clickInMain(SecondSettingsButton), qPrintable("no click on the button" + screenshot()));
        }
        checkOneStep(QStringLiteral("Framed"), QStringLiteral("WarpProcessor"), [&](ProjectReader &reader) {
            // A new handle each time, away from those placed before.
            const QPoint from = frameOf(reader).center() + (atOnce ? QPoint(-20, -15) : QPoint(10, 10));
            handDrag(from, from + QPoint(25, 15));
        }, atOnce);
    }

    // The Bezier tool: the Curved slice's handle beside its right top corner.
    void areaBezierHandleDrag_data() { timingRows(); }
    void areaBezierHandleDrag()
    {
        QFETCH(bool, atOnce);
        if (!atOnce)
            QVERIFY2(clickInMain(AreaBezierButton), qPrintable("no click on the button" + screenshot()));
        checkOneStep(QStringLiteral("Curved"), QStringLiteral("SplineEdgeFx"), [&](ProjectReader &reader) {
            Area *slice = reader.slice(QStringLiteral("Curved"));
            SplineEdgeFx *spline = nullptr;
            for (Processor *p : slice ? slice->processors().ordered() : QList<Processor *>())
                if (auto *fx = qobject_cast<SplineEdgeFx *>(p))
                    spline = fx;
            QVERIFY(spline);
            // Where the handle is now (the row before may have left it elsewhere).
            const QPointF offset(spline->handleOffset(4)->toDouble(), spline->handleOffset(5)->toDouble());
            const QPoint from = onCanvas(slice->outputPolygon().value(1) + offset);
            handDrag(from, from + QPoint(-20, 15));
        }, atOnce);
    }

    // Mask mode, the Bezier tool: the mask's bezier handle.
    void maskBezierPointDrag_data() { timingRows(); }
    void maskBezierPointDrag()
    {
        QFETCH(bool, atOnce);
        if (!atOnce) {
            QVERIFY2(clickInMain(MaskModeButton), qPrintable("no click on the button" + screenshot()));
            QVERIFY2(clickInMain(MaskBezierButton), qPrintable("no click on the button" + screenshot()));
        }
        checkOneStep(QStringLiteral("Masked"), QStringLiteral("node"), [&](ProjectReader &reader) {
            Area *slice = reader.slice(QStringLiteral("Masked"));
            QVERIFY(slice && !slice->outputMasks().isEmpty());
            const QPoint from = onCanvas(slice->mapFromUnitSquare(slice->outputMasks().first()->nodes[1].handleIn, false));
            handDrag(from, from + QPoint(-15, -20));
        }, atOnce);
    }

    // Mask mode, the Image tool: the image mask moved by its middle.
    void imageMaskDrag_data() { timingRows(); }
    void imageMaskDrag()
    {
        QFETCH(bool, atOnce);
        if (!atOnce)
            QVERIFY2(clickInMain(ImageMaskButton), qPrintable("no click on the button" + screenshot()));
        checkOneStep(QStringLiteral("Curved"), QStringLiteral("image"), [&](ProjectReader &reader) {
            Area *slice = reader.slice(QStringLiteral("Curved"));
            QVERIFY(slice && !slice->imageMasks().isEmpty());
            const QTransform placed = slice->imageMasks().first()->transform(4.0 / 3.0);
            const QPoint from = onCanvas(placed.map(QPointF(0.5, 0.5)));
            handDrag(from, from + QPoint(30, 20));
        }, atOnce);
    }

    // Slice mode, the Blend tool: the Left slice's right edge, shared with
    // the Right slice, softened from its middle.
    void blendEdgeDrag_data() { timingRows(); }
    void blendEdgeDrag()
    {
        QFETCH(bool, atOnce);
        if (!atOnce) {
            QVERIFY2(clickInMain(SliceModeButton), qPrintable("no click on the button" + screenshot()));
            QVERIFY2(selectSlice(QStringLiteral("Left")), qPrintable("Left not selected" + screenshot()));
            QVERIFY2(clickInMain(BlendButton), qPrintable("no click on the button" + screenshot()));
        }
        checkOneStep(QStringLiteral("Left"), QStringLiteral("BlendProcessor"), [&](ProjectReader &) {
            // The width follows the pointer's travel from the press: a longer
            // drag than the row before, so that the width changes again.
            const QPointF middle(0.7, 0.25);
            handDrag(onCanvas(middle), onCanvas(middle - QPointF(atOnce ? 0.07 : 0.04, 0)));
        }, atOnce);
    }
    // Mask mode, the Vector tool: add mode on (its button clicked, or Shift
    // held), no point, one point or a whole figure entered, an OSC value of
    // a slice's opacity, add mode off, Ctrl+Z. The value is a step of its
    // own: one point holds a gesture open while the value comes and ends
    // too short for a mask, and one Ctrl+Z takes the value back; a figure
    // finished after the value is the newest step, and the second Ctrl+Z
    // takes the value back alone. Ctrl+Shift+Z makes them again.
    void aValueWhileVectorAddIsOnIsOneStep_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("byShift");
        QTest::addColumn<QString>("target"); // the slice whose opacity the desk sets
        QTest::addColumn<QString>("value");
        QTest::newRow("add on, value, add off") << 0 << false << QStringLiteral("Backdrop") << QStringLiteral("0.5");
        QTest::newRow("again, another value") << 0 << false << QStringLiteral("Backdrop") << QStringLiteral("0.25");
        QTest::newRow("a point placed, value, add off") << 1 << false << QStringLiteral("Backdrop") << QStringLiteral("0.75");
        QTest::newRow("again, a point placed") << 1 << false << QStringLiteral("Backdrop") << QStringLiteral("0.375");
        QTest::newRow("the current slice's own value") << 0 << false << QStringLiteral("Masked") << QStringLiteral("0.6171875");
        QTest::newRow("Shift held, a point, the current slice's value")
            << 1 << true << QStringLiteral("Masked") << QStringLiteral("0.3125");
        QTest::newRow("a figure of three points, value, add off")
            << 3 << false << QStringLiteral("Masked") << QStringLiteral("0.4375");
        QTest::newRow("Shift held, a figure of three points") << 3 << true << QStringLiteral("Backdrop") << QStringLiteral("0.5625");
    }
    void aValueWhileVectorAddIsOnIsOneStep()
    {
        QFETCH(int, points);
        QFETCH(bool, byShift);
        QFETCH(QString, target);
        QFETCH(QString, value);
        if (!m_vectorToolOn) {
            QVERIFY2(clickInMain(MaskModeButton), qPrintable("no click on the button" + screenshot()));
            QVERIFY2(selectSlice(QStringLiteral("Masked")), qPrintable("Masked not selected" + screenshot()));
            QVERIFY2(clickInMain(VectorMaskButton), qPrintable("no click on the button" + screenshot()));
            m_vectorToolOn = true;
        }
        auto before = saveWithSettledView();
        QVERIFY2(before, qPrintable("no save, or the output did not hold still on the canvas" + screenshot()));
        // Every slice's opacity, in the project's order.
        auto opacities = [](ProjectReader &reader) {
            QStringList values;
            for (Area *a : reader.project->areas())
                values << QString::number(a->opacityParameter()->value().toDouble(), 'g', 9);
            return values.join(QLatin1Char(' '));
        };
        const QString was = opacities(*before);
        QVERIFY2(!was.contains(value), qPrintable(was));
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();

        if (byShift) {
            m_desk.hold(QStringLiteral("shift"), true);
            QTest::qWait(150);
        } else {
            QVERIFY2(clickInMain(SecondSettingsButton), qPrintable("no click on the button" + screenshot()));
            QTest::qWait(interval + 100);
        }
        // Inside the Masked slice, around its mask and away from its nodes.
        const QPointF spots[] = {{0.17, 0.12}, {0.43, 0.12}, {0.43, 0.38}};
        for (int i = 0; i < points; ++i) {
            const QPoint at = onCanvas(spots[i]);
            m_desk.moveTo(at + QPoint(4, 0));
            QTest::qWait(60);
            m_desk.click(at);
            QTest::qWait(interval + 100);
        }
        const int number = SliceNames.indexOf(target) + 1; // the addresses number the slices in the project's order
        QVERIFY(sendOsc({QStringLiteral("/korbo/project/slice%1/opacity").arg(number), QStringLiteral("f"), value}));
        // The value comes by another way than the hand's clicks and keys,
        // and a busy program may run it after the add is off: the add goes
        // off once the value is in the project, which the backup of the
        // unsaved change (written as the value runs) shows.
        QVERIFY2(waitForProgram([&] { return opacityInBackup(target) == value; }),
                 qPrintable(QStringLiteral("the value did not arrive: the backup has %1").arg(opacityInBackup(target))
                            + screenshot()));
        if (byShift)
            m_desk.hold(QStringLiteral("shift"), false);
        else
            QVERIFY2(clickInMain(SecondSettingsButton), qPrintable("no click on the button" + screenshot()));
        QTest::qWait(interval + 100);

        auto made = saveAndRead();
        QVERIFY2(made, "Save (Ctrl+S) did not write the project file");
        const QString withValue = opacities(*made);
        QVERIFY2(withValue != was && withValue.contains(value), qPrintable("the value did not arrive: " + withValue));
        const bool figure = points >= 3;
        QVERIFY2((made->contents() != before->contents()) == figure,
                 qPrintable(figure ? QStringLiteral("the figure was not added") + screenshot()
                                   : "the masks changed:\n" + differences(made->contents(), before->contents(), nullptr)));

        // With a figure finished after the value, the figure goes first.
        m_desk.key("z", {QStringLiteral("ctrl")});
        auto undone = saveAndRead();
        QVERIFY2(undone, "Save (Ctrl+S) did not write the project file");
        QVERIFY2(undone->contents() == before->contents(),
                 qPrintable("after one Undo, where the file differs from the one of before:\n"
                            + differences(undone->contents(), before->contents(), nullptr)));
        QVERIFY2(opacities(*undone) == (figure ? withValue : was),
                 qPrintable("after one Undo the opacities are " + opacities(*undone) + ", before " + was));
        if (figure) {
            m_desk.key("z", {QStringLiteral("ctrl")});
            auto second = saveAndRead();
            QVERIFY2(second && opacities(*second) == was && second->contents() == before->contents(),
                     "the second Undo did not take the value back alone");
            m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        }

        m_desk.key("z", {QStringLiteral("ctrl"), QStringLiteral("shift")});
        auto redone = saveAndRead();
        QVERIFY2(redone, "Save (Ctrl+S) did not write the project file");
        QVERIFY2(opacities(*redone) == withValue,
                 qPrintable("after Redo the opacities are " + opacities(*redone) + ", before " + was));
        QVERIFY2(redone->contents() == made->contents(),
                 qPrintable("after Redo, where the file differs from the one with the value:\n"
                            + differences(redone->contents(), made->contents(), nullptr)));
        // Undo after the Redo takes back the newest step again.
        m_desk.key("z", {QStringLiteral("ctrl")});
        auto again = saveAndRead();
        QVERIFY2(again && again->contents() == before->contents() && opacities(*again) == (figure ? withValue : was),
                 "Undo after the Redo did not take the newest step back");
    }
};

KORBO_TEST_GUI_MAIN(TstProgramToolDrags)
#include "tst_programtooldrags.moc"
