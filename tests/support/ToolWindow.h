#pragma once

#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "editor/tools/ToolsController.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/BezierBasis.h"
#include "model/HistoryStack.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/WarpOperationFactory.h"
#include "render/VSyncBasedClockController.h"
#include "ui/MainWindow.h"
#include "widgets/ButtonWidget.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/HandMouse.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/ProgressWait.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QLineF>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

// The real main window with its tools, for the tool tests, and the hand that
// drives them: the mouse at map points of the canvas, through the window, as
// the window system delivers it (HandMouse). A test class derives from it next to
// QObject, starts it in initTestCase and closes it in cleanupTestCase.
//
// A drag is what a hand makes: the pointer comes to the start, the button
// goes down, the pointer moves in several steps 40 ms apart (the canvas
// drops moves closer together than 30 ms) and the button comes up.
class ToolWindow
{
public:
    static constexpr int MoveGapMs = HandMouse::MoveGapMs;
    static constexpr int DragSteps = HandMouse::DragSteps;

    // What the program's start-up does before its window is made, a message
    // box answerer and temporary settings folders, then the window, shown
    // and started. Hooks a test installs before the window is made go
    // before this call.
    bool startWindow()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        BezierBasis::initBezierBasisTable();
        registerProcessorPrototypes();
        registerWarpOperations();
        ProjectHistory::install();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_editor = std::make_unique<EditorWindow>();
        if (!m_editor->start() || !ProgressWait::waitForWindowExposed(window()))
            return false;
        tools = m_editor->context.toolsController();
        canvas = window()->canvas();
        project = window()->project();
        if (!tools || !canvas || !project)
            return false;
        // The start-up load pauses the output loop until its sources are
        // loaded; the first frames after it may still change the project.
        // A test's first state is taken once they are drawn and announced.
        if (!ProgressWait::waitFor([this] { return window()->isStarted(); }, 30000))
            return false;
        if (!waitForOutputFrames(3))
            return false;
        waitForHistory();
        return true;
    }
    // The output loop has drawn this many more frames (at once without a loop).
    static bool waitForOutputFrames(int frames)
    {
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        if (!loop)
            return true;
        const quint64 drawn = loop->renderedFrames();
        return ProgressWait::waitFor([&] { return loop->renderedFrames() >= drawn + quint64(frames); }, 30000);
    }
    // The window goes first, then the answerer, then the settings folders.
    void closeWindow()
    {
        m_editor.reset();
        m_boxes.reset();
        m_xdg.reset();
        tools = nullptr;
        canvas = nullptr;
        project = nullptr;
    }

    MainWindow *window() const { return m_editor->window; }
    WorkContext &context() const { return m_editor->context; }
    MessageBoxAnswerer &boxes() const { return *m_boxes; }

    // --- buttons
    ButtonWidget *toolButton(const char *id) const
    {
        return window()->findChild<ButtonWidget *>(QStringLiteral("tool_") + QLatin1String(id));
    }
    // A button of the settings bar as it is now (those of earlier switch-ons
    // may still wait for their deletion).
    ButtonWidget *settingsButton(const char *name) const
    {
        QHBoxLayout *bar = tools->settingsBar();
        for (int i = 0; i < bar->count(); ++i) {
            QWidget *w = bar->itemAt(i)->widget();
            if (w && w->objectName() == QLatin1String(name))
                return qobject_cast<ButtonWidget *>(w);
        }
        return nullptr;
    }
    // A click on a button, after the boundary its press makes in the program
    // (the window's event filter that marks one is not in this window): the
    // command it starts is a step of its own, however fast the machine.
    void click(ButtonWidget *button)
    {
        QVERIFY(button);
        project->markHistoryBoundary();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // --- the canvas under the pointer
    // A canvas pixel as a position in the window.
    QPoint atView(const QPoint &view) const { return canvas->glCanvas()->mapTo(window(), view); }
    // A map point as a position in the window.
    QPoint at(const QPointF &map) const { return atView(canvas->mapToView(map).toPoint()); }
    // The map point the canvas reports for the pixel that at() picks.
    QPointF seen(const QPointF &map) const { return canvas->viewToMap(QPointF(canvas->mapToView(map).toPoint())); }

    void mouseAt(QTest::MouseAction action, const QPoint &window, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        HandMouse::at(this->window(), action, window, Qt::MouseButton(int(buttons)), mods, MoveGapMs);
    }
    void move(const QPointF &map, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouseAt(QTest::MouseMove, at(map), buttons, mods);
    }
    void press(const QPointF &map, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        move(map, Qt::NoButton, mods);
        mouseAt(QTest::MousePress, at(map), button, mods);
    }
    void release(const QPointF &map, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        mouseAt(QTest::MouseRelease, at(map), button, mods);
    }
    void clickAt(const QPointF &map, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        press(map, Qt::LeftButton, mods);
        release(map, Qt::LeftButton, mods);
    }
    void doubleClickAt(const QPointF &map, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        move(map, Qt::NoButton, mods);
        mouseAt(QTest::MouseDClick, at(map), Qt::LeftButton, mods);
    }
    // A drag between two window positions: the pointer comes from a few
    // pixels aside (a move to where it already is reaches nobody), rests on
    // the start, the button goes down, `steps` moves reach the end and the
    // button comes up there.
    void dragWindow(const QPoint &from, const QPoint &to, Qt::KeyboardModifiers mods = Qt::NoModifier,
                    int steps = DragSteps)
    {
        mouseAt(QTest::MouseMove, from + QPoint(3, 0), Qt::NoButton, mods);
        mouseAt(QTest::MouseMove, from, Qt::NoButton, mods);
        mouseAt(QTest::MousePress, from, Qt::LeftButton, mods);
        for (int i = 1; i <= steps; ++i)
            mouseAt(QTest::MouseMove, from + (to - from) * i / steps, Qt::LeftButton, mods);
        mouseAt(QTest::MouseRelease, to, Qt::LeftButton, mods);
        QCoreApplication::processEvents();
    }
    // A drag between two map points; the line the canvas saw, between the
    // pixels the pointer went down and came up at.
    QLineF drag(const QPointF &from, const QPointF &to, Qt::KeyboardModifiers mods = Qt::NoModifier,
                int steps = DragSteps)
    {
        dragWindow(at(from), at(to), mods, steps);
        return QLineF(seen(from), seen(to));
    }
    // One canvas pass: what the agents compute while painting is current.
    // A busy machine may take far longer for the pass than a quiet one: the
    // wait follows the machine's load (ProgressWait).
    void paint()
    {
        QSignalSpy painted(canvas, &Canvas::endPaint);
        canvas->glCanvas()->update();
        QVERIFY2(ProgressWait::waitFor([&] { return !painted.isEmpty(); }, 10000), "no canvas pass came");
    }

    // --- items
    // The item becomes the current one, alone selected.
    void makeCurrent(MapPrimitive *item)
    {
        project->setCurrentPrimitive(item);
        project->selectCurrentOnly();
        emit project->currentPrimitiveChanged();
    }
    // A new four-corner slice with these output corners (and these input
    // corners, when given); the current item stays current. The add is one
    // edit and one undo step, as the program's own add commands make it:
    // a new command begins (the boundary a click on a command makes), and
    // the slice is whole before it joins the project, whose add takes the
    // state. Corners set after the add would be a second edit, a step of its
    // own: an undo would take back only the corners and leave the slice.
    Area *addSlice(const QPolygonF &outputCorners, const QPolygonF &inputCorners = QPolygonF())
    {
        MapPrimitive *current = project->currentPrimitive();
        project->markHistoryBoundary();
        Area *slice = project->newQuadArea();
        slice->setOutputCorners(outputCorners);
        if (!inputCorners.isEmpty())
            slice->setInputCorners(inputCorners);
        project->addPrimitive(slice);
        slice->invalidateGeometry();
        slice->updateGeometry();
        if (current)
            makeCurrent(current);
        return slice;
    }

    // --- the items of a gesture going under it
    // The rows of a test of the three ways: an undo, a delete, a load.
    static void itemsGoRows()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("undo") << QStringLiteral("undo");
        QTest::newRow("delete") << QStringLiteral("delete");
        QTest::newRow("load") << QStringLiteral("load");
    }
    // The project as it is now, saved in the folder; the file's path.
    QString saveProject(const QTemporaryDir &dir)
    {
        const QString path = dir.filePath(QStringLiteral("saved.kbo"));
        QFile out(path);
        return project->saveToDevice(&out, false) ? path : QString();
    }
    // Every change announced (the work context defers the announcements a
    // moment) and every state asked for stored. The ids of items gone
    // meanwhile (a row's slices deleted right after an edit) stay in the
    // list until a later change, unannounced: nothing waits on them.
    void waitForHistory()
    {
        const auto nothingToAnnounce = [this] {
            const QList<int> ids = context().pendingElementIds();
            return std::none_of(ids.cbegin(), ids.cend(), [this](int id) { return project && project->elementById(id); });
        };
        QTRY_VERIFY(nothingToAnnounce());
        QCoreApplication::processEvents();
        project->settleHistory();
    }
    // The project as it is now becomes the newest undo state. The canvas
    // and the output draw first: what their passes still write into the
    // items they show belongs to this state, not to the next gesture.
    void settleState()
    {
        paint();
        QVERIFY(waitForOutputFrames(2));
        waitForHistory();
        HistoryStack::demandState();
        waitForHistory();
    }
    // An undo through the Edit menu's action, a delete of the item (as a
    // remote command makes it, whatever the mouse does), or a load of the
    // file, which the window ends by handing over to Select.
    void makeItemsGo(const QString &event, MapPrimitive *item, const QString &file)
    {
        if (event == QLatin1String("undo")) {
            window()->form()->actionUndo->trigger();
        } else if (event == QLatin1String("delete")) {
            project->deletePrimitives({item->id()});
        } else {
            QVERIFY(project->loadFromFile(file, false));
            QTRY_VERIFY(!project->busy());
            QTRY_COMPARE(tools->currentTool(), tools->moveTool());
        }
        QCoreApplication::processEvents();
    }

    ToolsController *tools = nullptr;
    Canvas *canvas = nullptr;
    Project *project = nullptr;

protected:
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
};
