// The Bitmap tool in the real main window in mask mode, driven with QTest on
// its settings buttons and the canvas: adding a picture chosen in the file
// dialog (answered through the dialog hook), the frame and handle drags,
// the arrow nudges, deleting, resetting and fitting to a rectangular slice,
// masks of the other map, and entries gone stale under the pointer.
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/ImageMaskAgent.h"
#include "editor/tools/ImageMaskTool.h"
#include "editor/tools/ToolsController.h"

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/ImageMask.h"
#include "model/MaskShaderData.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ParametersView.h"
#include "widgets/ToolsPanelWidget.h"
#include "render/AreaDestination.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "sources/ColorGenSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"

#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMutex>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// Corners run top-left, top-right, bottom-right, bottom-left with map y pointing up, and (x0, y0)
// is the bottom-left one. mapSquare(0.3, 0.3, 0.4) gives (0.3, 0.7), (0.7, 0.7), (0.7, 0.3), (0.3,
// 0.3). The fitting test relies on the same order when it compares entry corners 0 and 2.
QPolygonF mapSquare(double x0, double y0, double side)
{
    return QPolygonF({QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0), QPointF(x0, y0)});
}

// The sum of both absolute coordinates, so one comparison against a tolerance bounds the error in
// x and in y together.
double manhattan(const QPointF &p)
{
    return std::abs(p.x()) + std::abs(p.y());
}

// An output destination that copies the output window's framebuffer (top
// row first) on the render thread, after the loop composed the frame.
class FrameCopy : public AreaDestination
{
public:
    FrameCopy(WorkContext *context, ScreenWindow2 *window)
        : AreaDestination(Agent, context)
        , m_window(window)
    {
    }
    // Reads into a local image first and takes the mutex just to store it, so image() on the
    // test's thread does not wait for the read-back from the graphics card.
    void renderFrame() override
    {
        QOpenGLFramebufferObject *fbo = m_window->outputFramebuffer();
        // With no framebuffer the previous copy is kept; before the first copied frame image()
        // therefore returns a null QImage, which the polling test checks for.
        if (!fbo)
            return;
        fbo->bind();
        QImage image(fbo->size(), QImage::Format_RGBA8888);
        QOpenGLFunctions *f = QOpenGLContext::currentContext()->functions();
        // RGBA8888 rows are width * 4 bytes, a multiple of 4, so with this alignment OpenGL's rows
        // match the scan lines of the QImage and the read can go straight into its bits.
        f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        f->glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        fbo->release();
        QMutexLocker lock(&m_mutex);
        // glReadPixels delivers the bottom row first; mirrored() flips the image vertically so
        // that row 0 is the top one, as pixel lookups in a QImage expect.
        m_image = image.mirrored();
    }
    // The returned QImage shares its pixels with m_image, but renderFrame() fills a new image each
    // time and then replaces m_image, so a copy handed out earlier does not change under the
    // caller.
    QImage image() const
    {
        QMutexLocker lock(&m_mutex);
        return m_image;
    }

private:
    // Borrowed, not deleted here; the window has to outlive the time this destination stays in the
    // context's list.
    ScreenWindow2 *m_window;
    // Mutable because image() is const and still has to lock against the render thread.
    mutable QMutex m_mutex;
    QImage m_image;
};

// Compares channel by channel and ignores alpha. With the default tolerance 230 matches 224 to
// 236, and a single channel outside its range makes the colours differ.
bool nearColour(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

// QObject stays the first base because moc requires it. One window serves all the tests, and
// reset() runs before each of them to bring slice, masks, map and mode back to a known state, so a
// test may leave the map or the mode switched.
class TstToolImageMask : public QObject, public ToolWindow
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Path of the 64 x 32 white picture that initTestCase() writes into m_dir once; addMask()
    // answers the dialog with it.
    QString m_picture;
    FileDialogExecHook m_previousDialogs;
    // The file the next dialog answers with; empty cancels it.
    QString m_answer;
    // Grows by one title per dialog over the whole run, so a test that counts dialogs clears it
    // first. The filters and the file mode below hold the last dialog's values alone.
    QStringList m_captions;
    QStringList m_filters;
    int m_fileModes = -1;
    // Fetched again from the project by reset(). An undo or a load makes the items anew, so after
    // one the pointer must not be used until the next reset().
    Area *slice = nullptr;

    // Looked up at each call and cast without a check, so it needs the window to be started and
    // the tool to be registered under this id.
    ImageMaskTool *tool() const { return static_cast<ImageMaskTool *>(tools->toolById(QStringLiteral("IMAGEMASK"))); }
    ImageMaskAgent *agent() const { return tool()->imageMaskAgent(); }
    // Adds a mask the way a user does: the click opens the dialog, the hook answers it with
    // m_answer, and the new mask is expected last in the slice's list when the click returns.
    // Gives nullptr unless the count rose by exactly one, so callers verify the result before
    // using it.
    MaskBase *addMask()
    {
        const int before = slice->imageMaskCount();
        m_answer = m_picture;
        click(settingsButton("addImage"));
        // Emptied again at once, so that a dialog opened later by accident is cancelled instead of
        // adding another mask.
        m_answer.clear();
        if (slice->imageMaskCount() != before + 1)
            return nullptr;
        return slice->imageMasks().last();
    }
    static double value(Parameter *p) { return p->toDouble(); }
    // Sets the two scales and leaves move and rotation as they are. The record and the agent's
    // entries are refreshed afterwards, since hit tests and handle positions read from the entries
    // must match the new scales.
    void place(MaskBase *mask, double sx, double sy)
    {
        mask->scaleXParameter()->setDoubleValue(sx);
        mask->scaleYParameter()->setDoubleValue(sy);
        mask->updateShaderData();
        agent()->rebuildEntries();
    }
    // The record the renderers read holds the mask's placement as it is now
    // (an output-side mask is placed for the target's aspect).
    bool recordFollows(MaskBase *mask) const
    {
        // The aspect here is the target's, while onMap() uses the canvas's map aspect. Elements 0
        // and 1 are the image of the x axis and 12 and 13 the translation, as in a column-major 4
        // x 4 matrix; the image of the y axis is not compared.
        const QSize target = project->targetSize();
        // The cast keeps the division from being an integer one: 1920 by 1080 must give 1.78, not
        // 1.
        const QTransform t = mask->transform(double(target.width()) / target.height());
        const MaskShaderData d = mask->shaderDataCopy();
        return std::abs(d.transform[0] - t.m11()) < 1e-4 && std::abs(d.transform[1] - t.m12()) < 1e-4
               && std::abs(d.transform[12] - t.dx()) < 1e-4 && std::abs(d.transform[13] - t.dy()) < 1e-4;
    }
    // The mask's own square point (u, v) on the map as the mask now lies.
    QPointF onMap(MaskBase *mask, double u, double v) const
    {
        // The transform is read at each call. A point computed before an edit keeps the old
        // placement, so tests take the start and end of a drag first and ask again afterwards to
        // see where the mask went.
        return mask->transform(canvas->mapAspect()).map(QPointF(u, v));
    }

    // Output map, mask mode, the Bitmap tool, the slice current and without
    // masks, the map fitted.
    void reset()
    {
        // Map and mode come before the click on the tool further down, because the Bitmap button
        // is hidden in slice mode.
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(false);
        slice = qobject_cast<Area *>(project->areas().value(0));
        QVERIFY(slice);
        // Walks all primitives and not just the slices, as groups carry masks too.
        // removeImageMask() takes the mask off its item and leaves it to the caller, hence the
        // delete.
        for (MapPrimitive *p : project->orderedPrimitives(false)) {
            while (p->imageMaskCount() > 0)
                delete p->removeImageMask(0);
        }
        slice->setLocked(false);
        project->setCurrentPrimitive(slice);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
        slice->setOutputCorners(mapSquare(0.3, 0.3, 0.4));
        slice->setInputCorners(mapSquare(0.3, 0.3, 0.4));
        // Off by default, which keeps the fit-to-slice button disabled; tests of that button
        // switch it on themselves.
        slice->rectangleInputParameter()->setBoolValue(false);
        slice->invalidateGeometry();
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        click(toolButton("IMAGEMASK"));
        QCoreApplication::processEvents();
        // Fails early if the click did not select the tool; the tests go on to use the agent and
        // its settings buttons on that assumption.
        QCOMPARE(tools->currentTool(), tool());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_picture = m_dir.filePath(QStringLiteral("mask.png"));
        // Unequal sides, so a swapped width and height would show where the test of adding
        // compares the image size.
        QImage picture(64, 32, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(m_picture));
        // Replaces the running of file dialogs, so no test waits for a user. The lambda records
        // what the dialog was set up with, then either rejects it or selects the prepared file and
        // accepts it, as if the user had chosen it.
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            m_captions << dialog.windowTitle();
            m_filters = dialog.nameFilters();
            m_fileModes = int(dialog.fileMode());
            if (m_answer.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_answer);
            return int(QDialog::Accepted);
        });
        QVERIFY(startWindow());
    }
    void init() { reset(); }
    void cleanupTestCase()
    {
        // The hook's lambda captures this object, so the earlier hook is put back before the
        // object goes away.
        setFileDialogExecHook(m_previousDialogs);
        closeWindow();
    }

    // Follows the button through the modes: shown for masks on either map and hidden for slices.
    // Then checks the order of the settings bar and which of its buttons are enabled while no mask
    // exists.
    void theButtonAndItsSettingsBar()
    {
        ButtonWidget *b = toolButton("IMAGEMASK");
        QVERIFY(b && b->isVisible() && b->isChecked());
        QCOMPARE(b->text(), QStringLiteral("Bitmap"));
        QCOMPARE(b->statusTip(), QStringLiteral("Tool for adding and editing bitmap masks."));
        // Slice mode hides it; the Select tool takes over.
        tools->toolBar()->modeToggle(true);
        QVERIFY(!b->isVisible());
        QCOMPARE(tools->currentTool(), tools->moveTool());
        // The input map in mask mode shows it too.
        tools->toolBar()->inputToggle(true);
        tools->toolBar()->modeToggle(false);
        QVERIFY(b->isVisible());
        click(b);
        QCOMPARE(tools->currentTool(), tool());

        QHBoxLayout *bar = tools->settingsBar();
        QStringList names;
        // A layout item without a widget is a spacer and is listed as "gap", so the comparison
        // below covers the position of the space as well as the order of the buttons.
        for (int i = 0; i < bar->count(); ++i)
            names << (bar->itemAt(i)->widget() ? bar->itemAt(i)->widget()->objectName() : QStringLiteral("gap"));
        QCOMPARE(names, (QStringList{"addImage", "delImage", "gap", "fitImage", "fitImage2"}));
        QCOMPARE(bar->itemAt(2)->spacerItem()->sizeHint().width(), 4);
        QVERIFY(settingsButton("addImage")->isEnabled());
        // Delete stays enabled without any mask, unlike the two fit buttons; pressing it then has
        // to do nothing, which the deleting test checks.
        QVERIFY(settingsButton("delImage")->isEnabled());
        QVERIFY(!settingsButton("fitImage")->isEnabled());
        QVERIFY(!settingsButton("fitImage2")->isEnabled());
        QCOMPARE(settingsButton("fitImage2")->statusTip(),
                 QStringLiteral("Mask fit to the current slice (slice should be rectangular). It is actual for the "
                                "input map only."));
        QCOMPARE(settingsButton("addImage")->size(), QSize(46, 46));
    }

    void aCancelledDialogChangesNothing()
    {
        HistoryStack *history = ProjectHistory::stackOf(project);
        QVERIFY(history);
        // Each emission is one request to record an undo state, so the count tells whether an
        // action made a step in the history.
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        m_captions.clear();
        m_answer.clear();
        click(settingsButton("addImage"));
        // Comparing the whole list also proves that exactly one dialog was opened.
        QCOMPARE(m_captions, QStringList{QStringLiteral("Open image file...")});
        QCOMPARE(m_filters, (QStringList{"Images files (*.jpg *.png *.bmp *.jpeg *.gif *.tif *.tiff *.webp *.svg "
                                         "*.ico *.tga *.wbmp)",
                                         "All files(*.*)"}));
        QCOMPARE(m_fileModes, int(QFileDialog::ExistingFile));
        QCOMPARE(slice->imageMaskCount(), 0);
        QVERIFY(agent()->entries().isEmpty());
        QCOMPARE(agent()->current(), -1);
        QCOMPARE(demands.count(), 0);
    }

    void addingListsTheMaskAndMakesItCurrent_data()
    {
        QTest::addColumn<bool>("inputMap");
        QTest::addColumn<bool>("rectangleInput");
        QTest::addColumn<bool>("fitEnabled");
        // The three rows show that both conditions are needed for fitImage2: the output map with
        // rectangle input on leaves it disabled, so does the input map with a free slice, and just
        // the two together enable it.
        QTest::newRow("output map") << false << true << false;
        QTest::newRow("input map, free slice") << true << false << false;
        QTest::newRow("input map, rectangle input") << true << true << true;
    }
    void addingListsTheMaskAndMakesItCurrent()
    {
        QFETCH(bool, inputMap);
        QFETCH(bool, rectangleInput);
        QFETCH(bool, fitEnabled);
        tools->toolBar()->inputToggle(inputMap);
        slice->rectangleInputParameter()->setBoolValue(rectangleInput);
        QCOMPARE(tools->currentTool(), tool());
        HistoryStack *history = ProjectHistory::stackOf(project);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        MaskBase *mask = addMask();
        QVERIFY(mask);
        QVERIFY(qobject_cast<ImageMask *>(mask));
        QCOMPARE(qobject_cast<ImageMask *>(mask)->image().size(), QSize(64, 32));
        // A mask belongs to the map that was showing when it was added; that side decides below on
        // which map it gets an entry.
        QCOMPARE(mask->isInputSide(), inputMap);
        QCOMPARE(demands.count(), 1);
        QCOMPARE(agent()->entries().size(), 1);
        QCOMPARE(agent()->current(), 0);
        QCOMPARE(agent()->currentMask(), mask);
        QVERIFY(settingsButton("fitImage")->isEnabled());
        QCOMPARE(settingsButton("fitImage2")->isEnabled(), fitEnabled);
        // The tool's parameter view ends with the mask's own list.
        const QList<Parameter *> shown = tools->toolParametersView()->parameters();
        const QList<Parameter *> own = mask->parameters();
        QVERIFY(!own.isEmpty());
        // Compares just the tail, because the tool's own parameters come first. If 10 are shown
        // and the mask has 7, mid(3) yields those last 7.
        QCOMPARE(shown.mid(shown.size() - own.size()), own);
        // The other map lists no entry for it.
        tools->toolBar()->inputToggle(!inputMap);
        QCOMPARE(tools->currentTool(), tool());
        QVERIFY(agent()->entries().isEmpty());
        QCOMPARE(agent()->current(), -1);
        QVERIFY(!settingsButton("fitImage")->isEnabled());
        // Returning to the mask's own map must list it again and make it current without any
        // click.
        tools->toolBar()->inputToggle(inputMap);
        QCOMPARE(agent()->entries().size(), 1);
        QCOMPARE(agent()->current(), 0);
    }

    void theFrameIsDrawnInTheSelectedColour()
    {
        MaskBase *mask = addMask();
        QVERIFY(mask);
        // At half size the frame lies well inside the fitted view, so its edge is not lost at the
        // border of the canvas.
        place(mask, 0.5, 0.5);
        canvas->glCanvas()->update();
        QImage shot = canvas->glCanvas()->grabFramebuffer();
        QVERIFY(!shot.isNull());
        // Half way along the frame's bottom edge (away from the handle icons).
        const QPointF a = canvas->mapToView(onMap(mask, 0.25, 0));
        // The grabbed image is in device pixels and mapToView() gives widget coordinates; on a
        // display scaled by 2 the ratio is 2.
        const qreal ratio = shot.width() / qreal(canvas->glCanvas()->width());
        const QColor selected = UiColors::color(UiColor::Selected);
        bool found = false;
        // Looks at five rows around the computed one, as rounding can put a thin line a pixel off.
        // The margin of 30 per channel allows for blending of the line with what lies beneath.
        for (int dy = -2; dy <= 2 && !found; ++dy) {
            const QColor c = shot.pixelColor(int(a.x() * ratio), int((a.y() + dy) * ratio));
            found = std::abs(c.red() - selected.red()) < 30 && std::abs(c.green() - selected.green()) < 30
                    && std::abs(c.blue() - selected.blue()) < 30;
        }
        QVERIFY(found);
    }

    void dragsChangeThePlacement_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QPointF>("from"); // the mask's own square
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<double>("scaleX");
        QTest::addColumn<double>("scaleY");
        QTest::addColumn<double>("rotate");
        // From a mask at scale 0.4: the pointer taken to centre + k * (handle - centre).
        QTest::newRow("inside moves") << 0 << false << QPointF(0.3, 0.6) << QPointF(0.45, 0.5) << 0.4 << 0.4 << 0.0;
        // Handle (1, 0) is (0.5, -0.5) from the centre and the target is (0.75, -0.625) from it.
        // The factors are 1.5 and 1.25, which turn 0.4 into 0.6 across and 0.5 along the other
        // axis.
        QTest::newRow("corner scales both") << 1 << false << QPointF(1, 0) << QPointF(1.25, -0.125) << 0.6 << 0.5
                                            << 0.0;
        // The distance from the centre grows from 0.5 to 0.75, a factor of 1.5, and affects x
        // alone: 0.4 becomes 0.6.
        QTest::newRow("side scales x") << 2 << false << QPointF(1, 0.5) << QPointF(1.25, 0.5) << 0.6 << 0.4 << 0.0;
        QTest::newRow("top scales y") << 3 << false << QPointF(0.5, 0) << QPointF(0.5, -0.25) << 0.4 << 0.6 << 0.0;
        // The distance doubles from 0.5 to 1.0. With the aspect locked the factor applies to both
        // scales, so a side handle takes 0.4 to 0.8 on x and on y.
        QTest::newRow("side with the lock") << 2 << true << QPointF(1, 0.5) << QPointF(1.5, 0.5) << 0.8 << 0.8
                                            << 0.0;
        // The target is left empty because the test computes it: a quarter turn has to be made in
        // map coordinates, not in the mask's square, which the aspect may stretch.
        QTest::newRow("rotate") << 4 << false << QPointF(0, 1) << QPointF() << 0.4 << 0.4 << 90.0;
    }
    void dragsChangeThePlacement()
    {
        QFETCH(int, part);
        QFETCH(bool, lock);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(double, scaleX);
        QFETCH(double, scaleY);
        QFETCH(double, rotate);
        MaskBase *mask = addMask();
        QVERIFY(mask);
        mask->lockAspectParameter()->setBoolValue(lock);
        place(mask, 0.4, 0.4);
        // Both ends are computed from the placement before the drag; once the mask has moved the
        // same square points would lie elsewhere.
        const QPointF start = onMap(mask, from.x(), from.y());
        QPointF end = onMap(mask, to.x(), to.y());
        if (part == 4) {
            // A quarter turn anticlockwise (map y up) about the centre.
            const QPointF z = onMap(mask, 0.5, 0.5);
            const QPointF r = start - z;
            // Turning an offset (x, y) into (-y, x) is 90 degrees anticlockwise when y points up:
            // (1, 0) goes to (0, 1).
            end = z + QPointF(-r.y(), r.x());
        }
        // The part is decided while hovering, so the pointer is moved there first and the hit is
        // checked before the button goes down.
        move(start);
        QVERIFY(agent()->hit());
        QCOMPARE(agent()->hitPart(), part);
        HistoryStack *history = ProjectHistory::stackOf(project);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        const auto seen = drag(start, end);
        QVERIFY(demands.count() >= 1);
        // The line the canvas really saw, which differs a little from the one asked for because
        // the mouse works in whole pixels. The move is therefore held to 1e-6 against this line,
        // but to 0.01 against the requested one.
        const QPointF d = seen.p2() - seen.p1();
        if (part == 0) {
            QVERIFY2(std::abs(value(mask->moveXParameter()) - d.x()) < 1e-6, qPrintable(QString::number(d.x())));
            QVERIFY(std::abs(value(mask->moveYParameter()) - d.y()) < 1e-6);
            QVERIFY(std::abs(d.x() - (end - start).x()) < 0.01);
        } else {
            // Scaling and rotating work about the centre, so the mask must not shift.
            QVERIFY(std::abs(value(mask->moveXParameter())) < 1e-9);
        }
        // Scales and angle are compared with the ideal pointer path, so the tolerance has to cover
        // the rounding of the pointer to pixels.
        QVERIFY2(std::abs(value(mask->scaleXParameter()) - scaleX) < 0.02,
                 qPrintable(QString::number(value(mask->scaleXParameter()))));
        QVERIFY2(std::abs(value(mask->scaleYParameter()) - scaleY) < 0.02,
                 qPrintable(QString::number(value(mask->scaleYParameter()))));
        QVERIFY2(std::abs(value(mask->rotateParameter()) - rotate) < 1.0,
                 qPrintable(QString::number(value(mask->rotateParameter()))));
        // The frame and the renderers' record followed the mask.
        QVERIFY(manhattan(agent()->entries().at(0).handles[1] - onMap(mask, 1, 0)) < 1e-9);
        QVERIFY(recordFollows(mask));
    }

    void aPanelEditMovesTheFrame()
    {
        MaskBase *mask = addMask();
        QVERIFY(mask);
        const QPointF before = agent()->entries().at(0).handles[0];
        // As the parameter view writes it.
        mask->moveXParameter()->setDoubleValue(0.125);
        QVERIFY(manhattan(agent()->entries().at(0).handles[0] - before - QPointF(0.125, 0)) < 1e-9);
        QVERIFY(recordFollows(mask));
        mask->lockAspectParameter()->setBoolValue(true);
        mask->scaleXParameter()->setDoubleValue(0.5);
        // Under the lock a change of scale x may alter y too. Comparing with the mask's own
        // transform tests that the frame agrees with the result, whatever the second scale became.
        QVERIFY(manhattan(agent()->entries().at(0).handles[1] - onMap(mask, 1, 0)) < 1e-9);
        QVERIFY(recordFollows(mask));
    }

    void handlesOfEarlierEntriesWinAndOnlyTheInsideMakesCurrent()
    {
        // The order of adding is the order of the entries: small is entry 0 and large is entry 1,
        // the current one. Large keeps scale 1 and so surrounds small.
        MaskBase *small = addMask();
        MaskBase *large = addMask();
        QVERIFY(small && large);
        place(small, 0.3, 0.3);
        QCOMPARE(agent()->current(), 1);
        // Handle 1 of entry 0 lies inside entry 1's frame: the handle wins.
        const QPointF handle = onMap(small, 1, 0);
        move(handle);
        QVERIFY(agent()->hit());
        QCOMPARE(agent()->hitEntry(), 0);
        QCOMPARE(agent()->hitPart(), 1);
        // A press on it drags entry 0 but leaves entry 1 current.
        drag(handle, onMap(small, 1.25, -0.25));
        QCOMPARE(agent()->current(), 1);
        QVERIFY(value(small->scaleXParameter()) > 0.35);
        QVERIFY(std::abs(value(large->scaleXParameter()) - 1.0) < 1e-9);
        // A press inside entry 0's frame makes it current.
        const QPointF inside = onMap(small, 0.3, 0.7);
        move(inside);
        QCOMPARE(agent()->hitEntry(), 0);
        QCOMPARE(agent()->hitPart(), 0);
        press(inside);
        release(inside);
        QCOMPARE(agent()->current(), 0);
        QCOMPARE(agent()->currentMask(), small);
        // Outside entry 0, inside entry 1.
        const QPointF corner = onMap(large, 0.1, 0.9);
        move(corner);
        QCOMPARE(agent()->hitEntry(), 1);
        QCOMPARE(agent()->hitPart(), 0);
        press(corner);
        release(corner);
        QCOMPARE(agent()->current(), 1);
    }

    // The second row repeats the test zoomed in: the step is fixed in view pixels, so on the map
    // it has to shrink as the zoom grows.
    void arrowsMoveThreeViewPixels_data()
    {
        QTest::addColumn<double>("zoomSteps");
        QTest::newRow("fitted") << 0.0;
        QTest::newRow("zoomed in") << 2.0;
    }
    void arrowsMoveThreeViewPixels()
    {
        QFETCH(double, zoomSteps);
        MaskBase *mask = addMask();
        QVERIFY(mask);
        place(mask, 0.3, 0.3);
        if (zoomSteps != 0.0)
            canvas->zoom(zoomSteps, false, false);
        HistoryStack *history = ProjectHistory::stackOf(project);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        // Measured in the view and not on the map, because that is where the step has a constant
        // size.
        const QPointF start = canvas->mapToView(agent()->entries().at(0).handles[0]);
        canvas->setFocus();
        QTest::keyClick(canvas, Qt::Key_Right);
        QTest::keyClick(canvas, Qt::Key_Right);
        QTest::keyClick(canvas, Qt::Key_Up);
        const QPointF after = canvas->mapToView(agent()->entries().at(0).handles[0]);
        // Two steps right make 6 pixels. One step up makes -3, as view y grows downwards while map
        // y grows upwards.
        QVERIFY2(std::abs(after.x() - start.x() - 6.0) < 1e-6, qPrintable(QString::number(after.x() - start.x())));
        QVERIFY2(std::abs(after.y() - start.y() + 3.0) < 1e-6, qPrintable(QString::number(after.y() - start.y())));
        QTest::keyClick(canvas, Qt::Key_Left);
        QTest::keyClick(canvas, Qt::Key_Down);
        const QPointF back = canvas->mapToView(agent()->entries().at(0).handles[0]);
        // One step left leaves 6 - 3 = 3 pixels, and one step down cancels the step up.
        QVERIFY(std::abs(back.x() - start.x() - 3.0) < 1e-6);
        QVERIFY(std::abs(back.y() - start.y()) < 1e-6);
        QVERIFY(recordFollows(mask));
        // Nudges ask for no undo state while the keys are pressed, in contrast to a drag with the
        // mouse.
        QCOMPARE(demands.count(), 0);
    }

    void fitAndResetOnARectangularSlice()
    {
        tools->toolBar()->inputToggle(true);
        slice->rectangleInputParameter()->setBoolValue(true);
        // A square from (0.2, 0.4) to (0.6, 0.8), set off from the middle of the map on both axes
        // so that the fit has to both move and scale the mask.
        slice->setInputCorners(QPolygonF({QPointF(0.2, 0.8), QPointF(0.6, 0.8), QPointF(0.6, 0.4), QPointF(0.2, 0.4)}));
        slice->invalidateGeometry();
        MaskBase *mask = addMask();
        QVERIFY(mask);
        QVERIFY(!mask->fill());
        QVERIFY(settingsButton("fitImage2")->isEnabled());
        HistoryStack *history = ProjectHistory::stackOf(project);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        click(settingsButton("fitImage2"));
        QVERIFY(mask->fill());
        // The move is counted from the middle of the map. The slice's centre (0.4, 0.6) minus
        // (0.5, 0.5) gives (-0.1, 0.1), and its side of 0.4 becomes both scales.
        QVERIFY(std::abs(value(mask->moveXParameter()) + 0.1) < 1e-9);
        QVERIFY(std::abs(value(mask->moveYParameter()) - 0.1) < 1e-9);
        QVERIFY(std::abs(value(mask->scaleXParameter()) - 0.4) < 1e-9);
        QVERIFY(std::abs(value(mask->scaleYParameter()) - 0.4) < 1e-9);
        QCOMPARE(value(mask->rotateParameter()), 0.0);
        // The frame covers the slice's input rectangle.
        const ImageMaskEntry &e = agent()->entries().at(0);
        QVERIFY2(manhattan(e.corners[0] - QPointF(0.2, 0.8)) < 1e-6,
                 qPrintable(QStringLiteral("%1 %2").arg(e.corners[0].x()).arg(e.corners[0].y())));
        QVERIFY(manhattan(e.corners[2] - QPointF(0.6, 0.4)) < 1e-6);
        QVERIFY(recordFollows(mask));

        // An extra rotation on top of the fitted placement, so the reset has a changed value to
        // clear in every parameter.
        mask->rotateParameter()->setDoubleValue(30.0);
        click(settingsButton("fitImage"));
        QVERIFY(!mask->fill());
        QCOMPARE(value(mask->moveXParameter()), 0.0);
        QCOMPARE(value(mask->moveYParameter()), 0.0);
        QCOMPARE(value(mask->scaleXParameter()), 1.0);
        QCOMPARE(value(mask->scaleYParameter()), 1.0);
        QCOMPARE(value(mask->rotateParameter()), 0.0);
        QVERIFY(recordFollows(mask));
        // Each click flips the fill: the fit turned it on, the first click turned it off, this one
        // turns it on and the next one off again. None of these clicks asks for an undo state.
        click(settingsButton("fitImage"));
        QVERIFY(mask->fill());
        click(settingsButton("fitImage"));
        QVERIFY(!mask->fill());
        QCOMPARE(demands.count(), 0);
    }

    void deletingEntryZeroLeavesNoneCurrent()
    {
        tools->toolBar()->inputToggle(true);
        slice->rectangleInputParameter()->setBoolValue(true);
        MaskBase *mask = addMask();
        QVERIFY(mask);
        // A QPointer becomes null when its object is destroyed, so this shows that the mask was
        // deleted and not merely taken off the slice.
        QPointer<MaskBase> gone(mask);
        QVERIFY(settingsButton("fitImage")->isEnabled());
        QVERIFY(settingsButton("fitImage2")->isEnabled());
        HistoryStack *history = ProjectHistory::stackOf(project);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        click(settingsButton("delImage"));
        QCOMPARE(slice->imageMaskCount(), 0);
        QVERIFY(gone.isNull());
        QCOMPARE(agent()->current(), -1);
        QVERIFY(agent()->entries().isEmpty());
        QVERIFY(!settingsButton("fitImage")->isEnabled());
        QVERIFY(!settingsButton("fitImage2")->isEnabled());
        QVERIFY(settingsButton("delImage")->isEnabled());
        QCOMPARE(demands.count(), 1);
        // Nothing current: delete, reset and fit do nothing.
        click(settingsButton("delImage"));
        // Still 1, the state demanded by the real deletion: a click with no current mask must not
        // leave an empty step in the history.
        QCOMPARE(demands.count(), 1);
    }

    void groupsTakeMasksAndSoloEditListsTheCurrentItemOnly()
    {
        MaskBase *onSlice = addMask();
        QVERIFY(onSlice);
        auto *group = new GroupPrimitives(&m_editor->context);
        project->addPrimitive(group);
        project->setCurrentPrimitive(group);
        emit project->currentPrimitiveChanged();
        QCoreApplication::processEvents();
        QCOMPARE(tools->currentTool(), tool());
        QVERIFY(toolButton("IMAGEMASK")->isEnabled());
        // addMask() is not used because it counts the masks of the slice, and this one goes to the
        // group, the current item.
        m_answer = m_picture;
        click(settingsButton("addImage"));
        m_answer.clear();
        QCOMPARE(group->imageMaskCount(), 1);
        MaskBase *onGroup = group->imageMasks().first();
        QCOMPARE(agent()->entries().size(), 2);
        // Both masks are listed while solo edit is off, and the one just added is last and
        // current.
        QCOMPARE(agent()->currentMask(), agent()->entries().last().mask.data());

        project->setOption(Project::SoloEdit, true);
        // After the option changes the test rebuilds the entries itself. Further down the change
        // of the current item has to be enough to do it.
        agent()->rebuildEntries();
        QCOMPARE(agent()->entries().size(), 1);
        QCOMPARE(agent()->entries().first().mask.data(), onGroup);
        project->setCurrentPrimitive(slice);
        emit project->currentPrimitiveChanged();
        QCOMPARE(agent()->entries().size(), 1);
        QCOMPARE(agent()->entries().first().mask.data(), onSlice);
        // Switched off again because reset() does not touch the option, and later tests expect
        // entries from every item.
        project->setOption(Project::SoloEdit, false);
        project->deletePrimitive(group);
        // As the main window's delete command does, the canvas lets go of it.
        canvas->rebuildCache(false);
        QCoreApplication::processEvents();
    }

    // The dialog is given a valid picture, so a missing mask can be due to the missing current
    // item alone and not to a cancelled choice.
    void withoutACurrentItemNoMaskIsMade()
    {
        project->setCurrentPrimitive(nullptr);
        emit project->currentPrimitiveChanged();
        HistoryStack *history = ProjectHistory::stackOf(project);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);
        m_answer = m_picture;
        click(settingsButton("addImage"));
        m_answer.clear();
        for (MapPrimitive *p : project->orderedPrimitives(false))
            QCOMPARE(p->imageMaskCount(), 0);
        QVERIFY(agent()->entries().isEmpty());
        QCOMPARE(demands.count(), 0);
    }

    void aScalePressOnTheCentreLineKeepsTheFactor_data()
    {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<QPointF>("pressAt"); // the mask's own square
        // At (1, 0.5) the press is level with the centre, so its y distance is 0 and no ratio can
        // be formed from it: y has to keep 0.3 while x changes. At (0.5, 0) the roles are swapped,
        // and at the centre itself both distances are 0.
        QTest::newRow("corner, press on the horizontal centre line") << false << QPointF(1, 0.5);
        QTest::newRow("corner, press on the vertical centre line") << false << QPointF(0.5, 0);
        QTest::newRow("locked, press on the centre") << true << QPointF(0.5, 0.5);
    }
    void aScalePressOnTheCentreLineKeepsTheFactor()
    {
        QFETCH(bool, lock);
        QFETCH(QPointF, pressAt);
        MaskBase *mask = addMask();
        QVERIFY(mask);
        mask->lockAspectParameter()->setBoolValue(lock);
        place(mask, 0.4, 0.3);
        bool handled = false;
        // The agent is called directly instead of through the canvas, so that the hover can pick
        // corner part 1 while the press lands somewhere else.
        agent()->mouseMove(onMap(mask, 1, 0), Qt::NoButton, &handled);
        QVERIFY(handled);
        QCOMPARE(agent()->hitPart(), 1);
        handled = false;
        agent()->mousePress(onMap(mask, pressAt.x(), pressAt.y()), Qt::LeftButton, &handled);
        QVERIFY(handled);
        agent()->mouseDrag(QPointF(0.05, 0.05), Qt::LeftButton, &handled);
        const double sx = value(mask->scaleXParameter());
        const double sy = value(mask->scaleYParameter());
        // A division by the zero distance would end up here as infinity or NaN.
        QVERIFY(std::isfinite(sx) && std::isfinite(sy));
        if (lock) {
            QVERIFY(std::abs(sx - 0.4) < 1e-9);
        } else if (pressAt.y() == 0.5) {
            QVERIFY(std::abs(sy - 0.3) < 1e-9);
            QVERIFY(std::abs(sx - 0.4) > 1e-3); // the other axis still follows
        } else {
            QVERIFY(std::abs(sx - 0.4) < 1e-9);
            QVERIFY(std::abs(sy - 0.3) > 1e-3);
        }
        // Ends the drag so that the next test does not start with one in progress.
        agent()->mouseRelease(QPointF(), Qt::LeftButton, &handled);
    }

    void anEntryRemovedUnderThePointerIsNotPressed()
    {
        MaskBase *mask = addMask();
        QVERIFY(mask);
        place(mask, 0.4, 0.4);
        const QPointF inside = onMap(mask, 0.4, 0.6);
        bool handled = false;
        agent()->mouseMove(inside, Qt::NoButton, &handled);
        QVERIFY(handled && agent()->hit());
        // The mask goes (as an undo would take it) before the press.
        delete slice->removeImageMask(0);
        handled = false;
        // The press has to notice the missing mask, drop the hit and report the event as not
        // handled; the drag that follows must not be taken either.
        agent()->mousePress(inside, Qt::LeftButton, &handled);
        QVERIFY(!handled);
        QVERIFY(!agent()->hit());
        agent()->mouseDrag(QPointF(0.1, 0.1), Qt::LeftButton, &handled);
        QVERIFY(!handled);
        QVERIFY(!agent()->currentMask());
        // Keys and the buttons find nothing to act on either.
        QTest::keyClick(canvas, Qt::Key_Right);
        click(settingsButton("fitImage"));
        click(settingsButton("delImage"));
        // Painting skips the stale entry.
        canvas->glCanvas()->grabFramebuffer();
    }

    // A mask being dragged when the items are replaced (an undo, a load) or
    // its slice is deleted: the rest of the drag moves no mask of the items
    // there now, nor pans the view.
    void aDragWhoseMaskGoesMovesNoMore_data()
    {
        itemsGoRows();
    }
    void aDragWhoseMaskGoesMovesNoMore()
    {
        QFETCH(QString, event);
        // A second slice, clear of the first, so that the project still holds an item when the
        // dragged mask's slice is deleted.
        addSlice(mapSquare(0.75, 0.05, 0.2));
        MaskBase *mask = addMask();
        QVERIFY(mask);
        place(mask, 0.4, 0.4);
        settleState();
        QTemporaryDir dir;
        const QString file = saveProject(dir);
        QVERIFY(!file.isEmpty());
        // An edit for the undo to take back.
        mask->moveXParameter()->setDoubleValue(0.02);
        mask->updateShaderData();
        agent()->rebuildEntries();
        settleState();

        const QPointF from = onMap(mask, 0.5, 0.5);
        // Approaches from slightly beside the point, so that a pointer already resting there still
        // produces a move and with it a fresh hover.
        move(from + QPointF(0.01, 0.0));
        move(from);
        QVERIFY(agent()->hit());
        mouseAt(QTest::MousePress, at(from), Qt::LeftButton);
        move(from + QPointF(0.02, 0.02), Qt::LeftButton);
        makeItemsGo(event, slice, file);
        // Reads the masks from the project anew at each call, because the slice and the mask known
        // from before may have been destroyed by the event.
        auto placements = [this] {
            QList<QVector<double>> list;
            for (MapPrimitive *p : project->orderedPrimitives(false)) {
                for (MaskBase *m : p->imageMasks())
                    list << QVector<double>{value(m->moveXParameter()), value(m->moveYParameter()),
                                            value(m->scaleXParameter()), value(m->scaleYParameter()),
                                            value(m->rotateParameter())};
            }
            return list;
        };
        // Taken after the items were replaced or deleted, so the comparison covers just what the
        // rest of the drag does to those present now.
        const QList<QVector<double>> before = placements();
        const QPointF offset = canvas->viewOffset();
        move(from + QPointF(0.05, 0.05), Qt::LeftButton);
        move(from + QPointF(0.08, 0.08), Qt::LeftButton);
        mouseAt(QTest::MouseRelease, at(from + QPointF(0.08, 0.08)), Qt::LeftButton);
        QCoreApplication::processEvents();
        // A drag that no tool takes could fall through to panning the view, so the offset is
        // checked along with the masks.
        QCOMPARE(canvas->viewOffset(), offset);
        QCOMPARE(placements(), before);
        while (project->areas().size() > 1)
            project->deletePrimitive(project->areas().last());
    }

    void anUndoRebuildsTheEntries()
    {
        HistoryStack *history = ProjectHistory::stackOf(project);
        QVERIFY(history);
        project->captureHistoryState();
        // The state without the mask has to be recorded before the mask is added; otherwise the
        // undo would have no such state to return to. The wait after adding does the same for the
        // state with the mask.
        QTRY_VERIFY_WITH_TIMEOUT(!history->hasPending(), 5000);
        MaskBase *mask = addMask();
        QVERIFY(mask);
        QCOMPARE(agent()->entries().size(), 1);
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!history->hasPending(), 5000);
        window()->form()->actionUndo->trigger();
        QCoreApplication::processEvents();
        // Every item was made anew: no mask, and no entry points at the old ones.
        for (MapPrimitive *p : project->orderedPrimitives(false))
            QCOMPARE(p->imageMaskCount(), 0);
        // Either outcome is fine directly after the undo: the entries are already empty, or they
        // remain but lead to no mask. Selecting the tool again must then leave them empty.
        QVERIFY(agent()->entries().isEmpty() || !agent()->currentMask());
        click(toolButton("IMAGEMASK"));
        QVERIFY(agent()->entries().isEmpty());
        canvas->glCanvas()->grabFramebuffer();
    }

    // The case on the program: a bitmap mask (a white disc on black,
    // stretched over the map) added with the tool to the current slice A,
    // drawn last; slice B beside it lies under the mask's black. The output
    // cuts A only, and so does the canvas: B shows on both, A is cut outside
    // the disc on both.
    void aMaskCutsItsOwnSliceOnTheCanvasAsOnTheOutput()
    {
        SourcesFactory *factory = context().sourcesFactory();
        QVERIFY(factory);
        // No saturation and a brightness of 0.9 give an even grey of about 230 out of 255, far
        // from both thresholds used below. Returns nullptr if the factory made another kind of
        // source, which the caller checks.
        auto grey = [factory]() -> AreaSource * {
            AreaSource *source = factory->createSource(SourceKinds::Color, QStringLiteral("COLORGEN"), QString());
            auto *colour = qobject_cast<ColorGenSource *>(source);
            if (colour) {
                colour->parameter(QStringLiteral("Saturation"))->setDoubleValue(0.0);
                colour->parameter(QStringLiteral("Brightness"))->setDoubleValue(0.9);
            }
            return colour;
        };
        const bool labels = project->option(Project::ShowLabels);
        const bool mouse = project->option(Project::ShowMouse);
        const bool vertices = project->option(Project::ShowVertices);
        // Nothing of the editor's marks over the places read.
        project->setOption(Project::ShowLabels, false);
        project->setOption(Project::ShowMouse, false);
        project->setOption(Project::ShowVertices, false);
        Area *other = project->newQuadArea();
        project->addPrimitive(other);
        // A failing QVERIFY returns from the function at once, so the options and the extra slice
        // are restored by a guard and not by code at the end.
        const auto restore = qScopeGuard([&] {
            project->setOption(Project::ShowLabels, labels);
            project->setOption(Project::ShowMouse, mouse);
            project->setOption(Project::ShowVertices, vertices);
            if (project->areas().contains(other))
                project->deletePrimitive(other);
        });
        // A covers 0.1 to 0.45 and B 0.55 to 0.9 across, both 0.3 to 0.65 up. The gap between them
        // keeps the places read for one slice away from the other.
        slice->setOutputCorners(mapSquare(0.1, 0.3, 0.35));
        other->setOutputCorners(mapSquare(0.55, 0.3, 0.35));
        for (Area *a : {slice, other}) {
            AreaSource *source = grey();
            QVERIFY(source);
            a->setSource(source);
            a->invalidateGeometry();
        }
        project->setCurrentPrimitive(slice);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();

        // The disc is centred in A (0.275, 0.475), radius 0.08 of the map.
        const QString disc = m_dir.filePath(QStringLiteral("disc.png"));
        {
            QImage picture(400, 400, QImage::Format_RGB32);
            picture.fill(Qt::black);
            QPainter painter(&picture);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            // The picture's y runs down and the map's runs up, hence 1 - 0.475. The centre falls
            // on pixel (110, 210) and the radius is 32 pixels.
            painter.drawEllipse(QPointF(0.275 * 400, (1 - 0.475) * 400), 0.08 * 400, 0.08 * 400);
            painter.end();
            QVERIFY(picture.save(disc));
        }
        m_answer = disc;
        click(settingsButton("addImage"));
        m_answer.clear();
        QCOMPARE(slice->imageMaskCount(), 1);
        MaskBase *mask = slice->imageMasks().last();
        // Filling stretches the picture over the whole map, which makes its coordinates equal to
        // the map's and puts the disc at A's centre. The button toggles, so it is clicked just
        // when the fill is off.
        if (!mask->fill())
            click(settingsButton("fitImage"));
        QVERIFY(mask->fill());

        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        QVERIFY(loop && loop->window());
        FrameCopy copy(&context(), loop->window());
        {
            // The render thread uses the list of destinations, so it is changed under the render
            // lock, here and when the copy is removed.
            QMutexLocker lock(context().renderLock());
            context().outputDestinations().append(&copy);
        }
        // Declared after the copy and therefore run before the copy is destroyed, also when a
        // check fails; the render thread must not be left with a pointer to a dead object on this
        // stack.
        const auto unhook = qScopeGuard([this, &copy] {
            QMutexLocker lock(context().renderLock());
            context().outputDestinations().removeAll(&copy);
        });

        const QPointF aInDisc(0.275, 0.475);
        // Still inside A but 0.125 from the disc's centre on each axis, about 0.18 in all against
        // a radius of 0.08, so the mask's black has to cut it.
        const QPointF aOutside(0.15, 0.6);
        const QPointF bPlaces[] = {QPointF(0.725, 0.475), QPointF(0.62, 0.38)};
        auto onOutput = [](const QImage &image, const QPointF &map) {
            // Map y points up and image rows run down, so y is flipped. In an image 600 high, map
            // y 0.475 reads row 315.
            return image.pixelColor(int(map.x() * image.width()), int((1 - map.y()) * image.height()));
        };
        // The output once it shows the mask: A cut outside the disc, B whole.
        QImage output;
        // Frames are made on another thread, and the first ones may predate the mask or the
        // sources. Each round asks for a frame and looks at the latest copy until A is dark
        // outside the disc and bright inside it, or the time runs out.
        const bool shown = ProgressWait::waitFor(
            [&] {
                loop->requestFrame();
                output = copy.image();
                return !output.isNull() && onOutput(output, aOutside).value() < 10
                       && onOutput(output, aInDisc).value() > 150;
            },
            20000);
        QVERIFY2(shown, qPrintable(output.isNull() ? QStringLiteral("no frame")
                                                   : onOutput(output, aOutside).name() + " "
                                                         + onOutput(output, aInDisc).name()));
        // Read from the same frame that satisfied the wait. Both places lie under the mask's
        // black, so a mask that reached beyond its own slice would darken them.
        for (const QPointF &b : bPlaces)
            QVERIFY2(onOutput(output, b).value() > 150, qPrintable(onOutput(output, b).name()));

        // The canvas at the same places: what the output shows.
        canvas->glCanvas()->update();
        const QImage shot = canvas->glCanvas()->grabFramebuffer();
        QVERIFY(!shot.isNull());
        const qreal ratio = shot.width() / qreal(canvas->glCanvas()->width());
        auto onCanvas = [&](const QPointF &map) {
            // Converts a map point to widget coordinates and then to device pixels. No flip is
            // needed, as mapToView() already gives y running downwards.
            const QPointF v = canvas->mapToView(map) * ratio;
            return shot.pixelColor(int(v.x()), int(v.y()));
        };
        // Two places in A and two in B cover the cut and the uncut case for the slice with the
        // mask and the uncut case for the one without it.
        for (const QPointF &p : {aInDisc, aOutside, bPlaces[0], bPlaces[1]}) {
            QVERIFY2(nearColour(onCanvas(p), onOutput(output, p)),
                     qPrintable(QStringLiteral("at %1, %2: %3 on the canvas, %4 on the output")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(onCanvas(p).name(), onOutput(output, p).name())));
        }
    }
};

KORBO_TEST_GUI_MAIN(TstToolImageMask)
#include "tst_toolimagemask.moc"
