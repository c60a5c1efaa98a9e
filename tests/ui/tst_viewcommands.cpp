// The View, Edit and Settings switches, the option commands, the output
// settings dialog and the window's own control addresses, in the real main
// window under Xvfb: keys and menu entries, OSC datagrams built here and sent
// to the window's port, and the effect read back from the project, the
// canvas and the settings.
#include "ui/MainWindow.h"

#include "app/Logging.h"
#include "app/SettingsStore.h"
#include "app/StartParameters.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperatedItem.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "network/KorboNetworkController.h"
#include "ui/OutputSettingsDialog.h"
#include "widgets/ButtonWidget.h"
#include "widgets/HelpLabel.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/KeyFocus.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>

#include <functional>
#include <memory>

namespace {

// An OSC string: the text, a zero and zeros up to a multiple of four.
QByteArray oscString(const QByteArray &text)
{
    // The size of a QByteArray leaves out its hidden terminator, so the zero is appended by hand
    // and counts towards the padding. ",i" grows from 2 to 3 bytes and is padded to 4; a text of
    // 16 bytes becomes 17 and then 20, so there is always at least one zero at the end.
    QByteArray out = text;
    out.append('\0');
    while (out.size() % 4)
        out.append('\0');
    return out;
}

QByteArray oscInt(qint32 value)
{
    // OSC numbers are big-endian whatever the machine uses. 3 is sent as the bytes 0, 0, 0, 3, and
    // -1 as four bytes of 255.
    QByteArray bytes(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

// One message: no argument, one int32 ("i") or one string ("s").
QByteArray oscMessage(const QByteArray &address, const QVariant &argument = QVariant())
{
    QByteArray out = oscString(address);
    // An invalid variant stands for "no argument". The type tag string is still sent, as a lone
    // comma padded to 4 bytes: "/korbo/debugmode" takes 20 bytes and the whole datagram 24.
    if (!argument.isValid())
        return out + oscString(",");
    if (argument.type() == QVariant::String)
        return out + oscString(",s") + oscString(argument.toString().toUtf8());
    // Everything that is not a QString ends up here and goes through toInt(), so a variant that
    // cannot be converted would be sent as 0. Text for the "s" form has to be passed as a QString,
    // not as a QByteArray.
    return out + oscString(",i") + oscInt(argument.toInt());
}

// Counts the queued calls that reach the canvas: every repaint request of
// WorkContext::updateCanvas is one.
class CallCounter : public QObject
{
public:
    int calls = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A MetaCall event is how Qt delivers a queued invocation to its receiver. Direct calls
        // and ordinary paint or input events do not add to the count.
        if (event->type() == QEvent::MetaCall)
            ++calls;
        // False passes the event on, so the canvas still carries out the call that was counted.
        return false;
    }
};

// Runs act on the next modal dialog of type D once it is shown.
template<typename D>
void whenShown(std::function<void(D *)> act)
{
    // This has to be called before the dialog is opened. A modal dialog blocks the code that opens
    // it, but its own event loop keeps timers running, so the poll every 20 ms finds the dialog
    // from inside that loop. The lambda holds its own copy of act; whatever act captures by
    // reference must live until it has run.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // With no modal widget, or one of another type, the cast gives null and the timer simply
        // tries again 20 ms later.
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // The timer is stopped before act runs: act may click and let events through, and another
        // timeout would run it a second time. It is deleted later because this code is running
        // inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// A Qt message handler is a plain function and can carry no state, so the handler to forward to
// and the list to fill are kept in globals.
QtMessageHandler previousHandler = nullptr;
// Null means that nothing is being recorded. While set, it points to a list local to a test, so it
// must be cleared before that list goes out of scope.
QStringList *debugLines = nullptr;

void captureDebug(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (debugLines && type == QtDebugMsg)
        debugLines->append(message);
    // Messages are passed on after being recorded, so the test's normal log output is not lost
    // while the capture is installed.
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// All slots share one main window, started in initTestCase, so state carries over from one slot to
// the next. Slots that edit the project begin with fresh(), and several put options back at their
// end. The effect of a key or menu entry can be read at once, while a datagram is handled only
// when the event loop runs and needs a QTRY wait or sync().
class TstViewCommands : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
    CallCounter m_calls;
    // The port is written to the settings before the window starts and is where send() aims its
    // datagrams.
    quint16 m_port = 0;
    QUdpSocket m_sender;

    Project *project() { return m_editor->project(); }
    MainWindow *window() { return m_editor->window; }
    Ui::MainWindow &ui() { return m_editor->ui(); }
    Canvas *canvas() { return window()->canvas(); }
    HistoryStack *history() { return ProjectHistory::stackOf(project()); }
    // The name is looked up on each call. After an undo or redo this is preferable to a pointer
    // taken earlier, as it finds whatever item the project holds by then.
    MapPrimitive *named(const QString &name) { return project()->primitiveByName(name); }

    // Gives the project one item per name, in that order, with the first one current. Show mode is
    // switched off first, and the window reads the project's states last, once options, items and
    // current item are in place.
    void fresh(const QStringList &names)
    {
        project()->setOption(Project::LiveMode, false);
        project()->newDefault();
        // newDefault() has to leave at least one item, because value(0) of an empty list would be
        // a null pointer here.
        project()->orderedPrimitives().value(0)->setName(names.value(0));
        // The default item has already taken the first name, so the loop starts at 1: {"A", "B",
        // "C"} adds two quads and gives three items.
        for (int i = 1; i < names.size(); ++i) {
            Area *slice = project()->newQuadArea();
            slice->setName(names.at(i));
            project()->addPrimitive(slice);
        }
        project()->setCurrentPrimitive(named(names.value(0)));
        window()->fetchProjectStates();
    }

    // The state now in the history is the one an undo comes back to; what
    // follows is a command of its own, as the press or key that gives it
    // begins one in the program (the fixture's edits come through no hand).
    void settle()
    {
        // The order matters: the edits made so far are captured as a state first, and only then is
        // the boundary set behind them. The check for pending work makes sure that none of the
        // fixture's edits can slip into the undo step of the command under test.
        project()->captureHistoryState();
        project()->markHistoryBoundary();
        QVERIFY(!history()->hasPending());
    }


    void keys(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Shortcuts are matched only in the active window, so the window is activated before each
        // key. A QVERIFY in a helper returns from the helper alone: the test is marked as failed,
        // but the calling slot goes on.
        QVERIFY(activateWindow(window()));
        QTest::keyClick(window(), Qt::Key(key), modifiers);
    }

    // The queued calls that reach the canvas from now until the event loop
    // has run dry. The window's activity timer is held meanwhile: it repaints
    // a canvas that has not drawn for a third of a second, which on a busy
    // machine may fall into any count and is no answer to the command.
    void startCounting()
    {
        window()->activityTimer()->stop();
        // Calls queued by earlier steps are delivered before the counter is set to zero; otherwise
        // they would be counted as an answer to the command that follows.
        QCoreApplication::processEvents();
        QTest::qWait(20);
        m_calls.calls = 0;
    }
    int counted()
    {
        // The second pass picks up what the first one has set off. The total is read after both.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // start() without an argument resumes with the timer's previous interval. Each
        // startCounting() therefore needs its counted(), or the activity timer stays stopped for
        // the tests that follow.
        window()->activityTimer()->start();
        return m_calls.calls;
    }

    void send(const QByteArray &address, const QVariant &argument = QVariant())
    {
        // This returns before the window has seen the datagram. Callers wait for the effect with a
        // QTRY macro or, where no effect is expected, call sync() before they check.
        m_sender.writeDatagram(oscMessage(address, argument), QHostAddress::LocalHost, m_port);
    }

    // Messages run in arrival order: once a later message has acted, every
    // earlier one has run.
    void sync()
    {
        // The switch is a toggle, so it is sent twice: the first change proves that everything
        // sent before has run, the second puts the grid back. With the grid off it goes on and
        // then off, and the caller finds the option as it was.
        const bool grid = project()->option(Project::ShowGrid);
        send("/korbo/view/showgrid");
        QTRY_VERIFY_WITH_TIMEOUT(project()->option(Project::ShowGrid) != grid, 5000);
        send("/korbo/view/showgrid");
        QTRY_VERIFY_WITH_TIMEOUT(project()->option(Project::ShowGrid) == grid, 5000);
    }

    QMap<QString, QString> storedParameters()
    {
        // The parameters are read back from the settings store and not from the context, so a test
        // sees what has really been written.
        return StartParameters::read(SettingsStore::instance()->value(QStringLiteral("parameters")).toByteArray());
    }

private slots:
    void initTestCase()
    {
        // This comes before the application and the first use of SettingsStore, and is released
        // last in cleanupTestCase.
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        registerProcessorPrototypes();
        ProjectHistory::install();
        // Qt can carry an argument type through a queued connection, or record it in a signal spy,
        // only once the type is registered.
        qRegisterMetaType<QVector<Element *>>();
        m_port = freeUdpPort();
        // The port must be in the settings before start(). The comparison further down confirms
        // that the window's input port really uses it.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), m_port);
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
        QVERIFY(history());
        QCOMPARE(m_editor->context.oscInputPort()->port(), m_port);
        canvas()->installEventFilter(&m_calls);
    }

    void cleanupTestCase()
    {
        // The filter is taken off while the canvas still exists, so the events of the teardown no
        // longer pass through the counter.
        if (canvas())
            canvas()->removeEventFilter(&m_calls);
        // Released in the reverse order of creation: the window first, then the message box
        // answerer that was there before it, then the environment both ran in.
        m_editor.reset();
        m_boxes.reset();
        m_xdg.reset();
    }

    // ------------------------------------------------------------ view flags

    void drawingSwitchesByTheirKeys()
    {
        fresh({"A"});
        const struct
        {
            Qt::Key key;
            QAction *action;
            Project::Option flag;
        } table[] = {
            {Qt::Key_K, ui().actionContrast_edge_mode, Project::HighlightSlices},
            {Qt::Key_C, ui().actionShow_mouse_cursor, Project::ShowMouse},
            {Qt::Key_V, ui().actionShow_vertices, Project::ShowVertices},
            {Qt::Key_G, ui().actionShow_grid, Project::ShowGrid},
            {Qt::Key_H, ui().actionShowInfo, Project::ShowInfo},
            {Qt::Key_W, ui().actionShowLabels, Project::ShowLabels},
            {Qt::Key_F, ui().actionShowSliceContent, Project::ShowSliceContent},
        };
        for (const auto &row : table) {
            const bool before = row.action->isChecked();
            // The flag is first set to the action's checked state, so one toggle must move both
            // the same way. With the action unchecked, the first key makes both true and the
            // second makes the flag false again.
            project()->setOption(row.flag, before);
            startCounting();
            keys(row.key);
            // The option has already changed when keys() returns. Only the repaint is queued,
            // which is why the count is taken after these checks.
            QVERIFY2(project()->option(row.flag) == !before, qPrintable(row.action->objectName()));
            QCOMPARE(row.action->isChecked(), !before);
            QVERIFY2(counted() >= 1, qPrintable(row.action->objectName()));
            keys(row.key);
            QCOMPARE(project()->option(row.flag), before);
        }

        // Show mode: announced once per change, repainted every time.
        QSignalSpy live(project(), &Project::liveModeChanged);
        startCounting();
        keys(Qt::Key_B, Qt::ControlModifier);
        QVERIFY(project()->option(Project::LiveMode));
        QCOMPARE(live.count(), 1);
        QCOMPARE(counted(), 1);
        keys(Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!project()->option(Project::LiveMode));
        QCOMPARE(live.count(), 2);

        // Solo edit by Ctrl+E; the guides from their menu entries.
        keys(Qt::Key_E, Qt::ControlModifier);
        QVERIFY(project()->option(Project::SoloEdit));
        keys(Qt::Key_E, Qt::ControlModifier);
        QVERIFY(!project()->option(Project::SoloEdit));
        const QPair<QAction *, Project::Option> guides[] = {{ui().actionGuide1_2, Project::GuideHalves},
                                                            {ui().actionGuide1_3, Project::GuideThirds},
                                                            {ui().actionGuide1_4, Project::GuideQuarters}};
        for (const auto &guide : guides) {
            startCounting();
            guide.first->trigger();
            // The project is compared with the action and not with a fixed value, so the test does
            // not depend on how the guides were set before. The second trigger puts each guide
            // back.
            QCOMPARE(project()->option(guide.second), guide.first->isChecked());
            QVERIFY(counted() >= 1);
            guide.first->trigger();
            QCOMPARE(project()->option(guide.second), guide.first->isChecked());
        }
    }

    void patternsSignalOnChangeButAlwaysRepaint()
    {
        fresh({"A"});
        QAction *patterns[] = {ui().actionPattern_0, ui().actionPattern_1, ui().actionPattern_2};
        // Pattern 0 is chosen before the spy exists, so this change is not counted and the first
        // Ctrl+2 is certain to be a change.
        patterns[0]->trigger();
        QCOMPARE(project()->adjustmentPattern(), 0);
        QSignalSpy changed(project(), &Project::adjPatternChanged);
        startCounting();
        keys(Qt::Key_2, Qt::ControlModifier);
        // The first repaint call is delivered before the second key, so each press is answered on
        // its own. The step from 0 to 2 signals once and the repeated 2 not at all, giving one
        // signal but two repaints.
        QCoreApplication::processEvents();
        keys(Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(project()->adjustmentPattern(), 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(counted(), 2);
        keys(Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(project()->adjustmentPattern(), 0);
        QCOMPARE(changed.count(), 2);
    }

    void editingSwitchesAskForNoRepaint()
    {
        fresh({"A"});
        for (QAction *action : {ui().actionSync_IO_edit, ui().actionAllow_to_drag_outside}) {
            startCounting();
            // Both switches are expected to be off here: this one trigger turns each on, as
            // checked after the loop, and the second trigger below turns it off again.
            action->trigger();
            QCOMPARE(counted(), 0);
        }
        QVERIFY(project()->syncIOEdit());
        QVERIFY(project()->option(Project::AllowOutside));
        ui().actionSync_IO_edit->trigger();
        ui().actionAllow_to_drag_outside->trigger();
        QVERIFY(!project()->syncIOEdit());
        QVERIFY(!project()->option(Project::AllowOutside));

        // The slot is called by name through the meta-object. invokeMethod() returns false if no
        // slot or invokable method matches the name and argument, so a renamed slot fails the test
        // here, where a direct call would fail to compile.
        QVERIFY(QMetaObject::invokeMethod(window(), "readonlyChecked", Q_ARG(bool, true)));
        QVERIFY(project()->readOnly());
        QVERIFY(QMetaObject::invokeMethod(window(), "readonlyChecked", Q_ARG(bool, false)));
        QVERIFY(!project()->readOnly());

        // setChecked() emits toggled but not triggered, unlike the trigger() calls above, so the
        // canvas has to follow the toggled signal. The test leaves the aspect lock on.
        ui().actionLock_aspect_ration->setChecked(false);
        QVERIFY(!canvas()->keepAspect());
        ui().actionLock_aspect_ration->setChecked(true);
        QVERIFY(canvas()->keepAspect());
    }

    // "+" scales the view by 1.3 about the canvas centre, "-" by 1 / 1.3.
    void zoomAboutTheCentre()
    {
        fresh({"A"});
        keys(Qt::Key_N);
        // The halves are integer divisions, so an odd width of 801 gives 400 and the point may lie
        // half a pixel off the true centre. The check after zooming allows for that by accepting a
        // shift of less than one pixel.
        const QPointF centreView(canvas()->glCanvas()->width() / 2, canvas()->glCanvas()->height() / 2);
        const QPointF centreMap = canvas()->viewToMap(centreView);
        const double scale = canvas()->viewScale().x();
        keys(Qt::Key_Plus);
        QVERIFY(qAbs(canvas()->viewScale().x() - scale * 1.3) < 1e-6 * scale);
        const QPointF still = canvas()->mapToView(centreMap);
        QVERIFY(qAbs(still.x() - centreView.x()) < 1.0 && qAbs(still.y() - centreView.y()) < 1.0);
        keys(Qt::Key_Minus);
        QVERIFY(qAbs(canvas()->viewScale().x() - scale) < 1e-6 * scale);
        // From a scale of 1 the view goes to 1.3, and the N key must bring back 1 in one step. The
        // tolerances are relative to the scale, so they hold at any canvas size.
        keys(Qt::Key_Plus);
        keys(Qt::Key_N);
        QVERIFY(qAbs(canvas()->viewScale().x() - scale) < 1e-6 * scale);
    }

    // ------------------------------------------------------ option commands

    void flipsOfFourAndThreeCornerSlices()
    {
        fresh({"Q", "L"});
        Area *triangle = project()->newTriangleArea();
        triangle->setName(QStringLiteral("T"));
        project()->addPrimitive(triangle);
        MapPrimitive *quad = named("Q");
        MapPrimitive *locked = named("L");
        // All four corners differ in both x and y, so every exchange of two corners shows up in
        // the comparisons.
        const QPolygonF quadStart({QPointF(0.1, 0.2), QPointF(0.8, 0.1), QPointF(0.9, 0.7), QPointF(0.2, 0.9)});
        quad->setInputCorners(quadStart);
        locked->setInputCorners(quadStart);
        locked->setLocked(true);
        triangle->setInputCornerPoints(QPointF(0, 0), QPointF(1, 0), QPointF(0.5, 1));
        const QPolygonF lockedStart = locked->inputPolygon();
        project()->setCurrentPrimitive(quad);
        // The locked item is selected too. That it keeps its corners is then due to its lock and
        // not to its being left out of the selection.
        for (MapPrimitive *item : project()->primitivesById())
            item->setSelected(true);
        window()->applyLockState(false);
        settle();
        const int states = history()->count();

        keys(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        // The horizontal flip exchanges corners 0 and 1 and corners 2 and 3, so corner 0 is now
        // (0.8, 0.1). The points stay where they are and only change places. mid() limits the
        // comparison to the slice's real corners.
        QCOMPARE(quad->inputPolygon().mid(0, 4),
                 QPolygonF({quadStart[1], quadStart[0], quadStart[3], quadStart[2]}));
        // For the triangle the two base corners change places, and the third, (0.5, 1), stays.
        QCOMPARE(triangle->inputPolygon().mid(0, 3), QPolygonF({QPointF(1, 0), QPointF(0, 0), QPointF(0.5, 1)}));
        QCOMPARE(locked->inputPolygon(), lockedStart);
        // One undo state for the whole command.
        QTRY_COMPARE_WITH_TIMEOUT(history()->count(), states + 1, 5000);
        // Whatever of it is still to come (a queued demand, an edit only a
        // deferred notice announces, a state waiting) is taken now.
        project()->settleHistory();
        QCOMPARE(history()->count(), states + 1);
        // The flip is its own inverse, so a second one has to give back the starting corners
        // exactly.
        keys(Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(quad->inputPolygon().mid(0, 4), quadStart);
        QCOMPARE(triangle->inputPolygon().mid(0, 3), QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(0.5, 1)}));

        keys(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        // The vertical flip exchanges corners 0 and 3 and corners 1 and 2, so corner 0 becomes
        // (0.2, 0.9).
        QCOMPARE(quad->inputPolygon().mid(0, 4),
                 QPolygonF({quadStart[3], quadStart[2], quadStart[1], quadStart[0]}));
        // A triangle has no upper and lower pair to exchange, so here the y values themselves are
        // mirrored: 0 becomes 1 and 1 becomes 0, while each x stays.
        QCOMPARE(triangle->inputPolygon().mid(0, 3), QPolygonF({QPointF(0, 1), QPointF(1, 1), QPointF(0.5, 0)}));
        QCOMPARE(locked->inputPolygon(), lockedStart);
        keys(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(quad->inputPolygon().mid(0, 4), quadStart);
        QCOMPARE(triangle->inputPolygon().mid(0, 3), QPolygonF({QPointF(0, 0), QPointF(1, 0), QPointF(0.5, 1)}));
    }

    void autoStartOptionsReachTheSettings()
    {
        fresh({"A"});
        project()->initUntitled();
        window()->fetchProjectStates();
        // The entry is removed from the running context and the stored parameters from the
        // settings, so finding them again further down proves that the command wrote them.
        m_editor->context.startParameters().remove(QStringLiteral("AUTOLOAD"));
        SettingsStore::instance()->remove(QStringLiteral("parameters"));
        // A project without a file of its own: nothing to load, the settings
        // are written all the same.
        ui().actionSetAutoLoading->setChecked(false);
        // trigger() flips a checkable action before it emits triggered. Having been unchecked
        // first, the action is certain to be switched on by this call, whatever earlier tests
        // left.
        ui().actionSetAutoLoading->trigger();
        QVERIFY(SettingsStore::instance()->contains(QStringLiteral("parameters")));
        QVERIFY(!storedParameters().contains(QStringLiteral("AUTOLOAD")));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stage.k2v"));
        QFile file(path);
        QVERIFY(project()->saveToDevice(&file, true));
        QVERIFY(!project()->untitled());
        window()->fetchProjectStates();
        ui().actionSetAutoLoading->setChecked(false);
        ui().actionSetAutoLoading->trigger();
        // From here the entry follows the action: on stores the project's file name, off removes
        // it, on stores it again. The separate reset action must then remove it as well.
        QCOMPARE(storedParameters().value(QStringLiteral("AUTOLOAD")), project()->loadedFileName());
        QVERIFY(project()->loadedFileName().endsWith(QStringLiteral("stage.k2v")));
        ui().actionSetAutoLoading->trigger();
        QVERIFY(!storedParameters().contains(QStringLiteral("AUTOLOAD")));
        ui().actionSetAutoLoading->trigger();
        QVERIFY(storedParameters().contains(QStringLiteral("AUTOLOAD")));
        ui().actionResetAutoLoad->trigger();
        QVERIFY(!storedParameters().contains(QStringLiteral("AUTOLOAD")));

        ui().actionStartMedia->setChecked(false);
        ui().actionStartMedia->trigger();
        // Unlike AUTOLOAD, this entry is not removed when switched off but stored as "0".
        QCOMPARE(storedParameters().value(QStringLiteral("AUTOSTART")), QStringLiteral("1"));
        ui().actionStartMedia->trigger();
        QCOMPARE(storedParameters().value(QStringLiteral("AUTOSTART")), QStringLiteral("0"));
        // The project goes back to being untitled before the temporary directory that holds its
        // file is deleted at the end of the slot.
        project()->initUntitled();
    }

    void outputSizeAndNetworkReactions()
    {
        fresh({"A"});
        QStringList lines;
        debugLines = &lines;
        previousHandler = qInstallMessageHandler(captureDebug);
        startCounting();
        project()->setTargetSize(QSize(800, 600));
        QCOMPARE(lines.count(QStringLiteral("initOutputQuickPositioning")), 0); // queued
        const int calls = counted();
        // The handler is put back before the checks below, since a failing check leaves the slot
        // at once and the handler would go on writing to a list that no longer exists.
        qInstallMessageHandler(previousHandler);
        debugLines = nullptr;
        QCOMPARE(lines.count(QStringLiteral("initOutputQuickPositioning")), 1);
        QVERIFY(calls >= 1);

        auto *label = window()->findChild<HelpLabel *>(QStringLiteral("helpSnapshots"));
        QVERIFY(label);
        KorboNetworkController *network = KorboNetworkController::instance();
        QVERIFY(!network->isEnabled());
        // The placeholder makes the update visible: the label may already read SNAPSHOTS, and the
        // wait below would then pass without any refresh.
        label->setHelpText(QStringLiteral("X"));
        // The signal is sent with the network still off, so the label has to ask for the current
        // state instead of assuming that a change means "on".
        emit network->networkChanged();
        QTRY_COMPARE(label->helpText(), QStringLiteral("SNAPSHOTS"));
        network->setEnabled(true);
        QTRY_COMPARE_WITH_TIMEOUT(label->helpText(), QStringLiteral("NET CLIENTS"), 10000);
        network->setEnabled(false);
        QTRY_COMPARE_WITH_TIMEOUT(label->helpText(), QStringLiteral("SNAPSHOTS"), 10000);
    }

    // ------------------------------------------------ output settings dialog

    void outputSettingsFromTheStatusBar()
    {
        fresh({"A"});
        project()->setTargetSize(QSize(1024, 768));
        QCOMPARE(OutputSettingsForm::presets().size(), 18);
        // The separator is the multiplication sign U+00D7, not the letter x. The escape takes
        // exactly four hex digits, so the 1050 after it is plain text.
        QCOMPARE(OutputSettingsForm::presets().at(10), QString::fromUtf8("1690\u00d71050"));

        bool seen = false;
        whenShown<OutputSettingsForm>([&](OutputSettingsForm *form) {
            seen = true;
            QCOMPARE(form->spinBoxWidth->value(), 1024);
            QCOMPARE(form->spinBoxHeight->value(), 768);
            QVERIFY(form->labelResolutions->text().contains(QString::fromUtf8("<a href='1920\u00d71080'")));
            // Stands for a click on the link: the signal carries the link's target, which the
            // dialog splits into width and height.
            emit form->labelResolutions->linkActivated(QString::fromUtf8("1920\u00d71080"));
            QCOMPARE(form->spinBoxWidth->value(), 1920);
            QCOMPARE(form->spinBoxHeight->value(), 1080);
            form->spinBoxWM->setValue(3);
            form->spinBoxHM->setValue(1);
            QTest::mouseClick(form->pushButtonSave, Qt::LeftButton);
        });
        // The click opens the dialog, and the function armed above works it from inside the
        // dialog's event loop. The flag seen guards against a dialog that never came up, where
        // none of the checks in the lambda would have run.
        QTest::mouseClick(window()->outputButton(), Qt::LeftButton);
        QTRY_VERIFY(seen);
        // The saved size is the single size times the two multipliers: 1920 × 3 = 5760 wide and
        // 1080 × 1 = 1080 high.
        QCOMPARE(project()->targetSize(), QSize(5760, 1080));

        // A link, a click on always-on-top, then Cancel: the size stays, the
        // flag keeps its new state.
        const bool onTop = project()->option(Project::AlwaysOnTop);
        QSignalSpy topChanged(project(), &Project::alwaysTopChanged);
        seen = false;
        whenShown<OutputSettingsForm>([&](OutputSettingsForm *form) {
            seen = true;
            emit form->labelResolutions->linkActivated(QString::fromUtf8("640\u00d7480"));
            QCOMPARE(form->spinBoxWidth->value(), 640);
            QCOMPARE(form->checkBoxAlwayTop->isChecked(), onTop);
            // The check box acts on the project at once and does not wait for Save, so Cancel does
            // not take it back. The width typed in by the link is dropped.
            QTest::mouseClick(form->checkBoxAlwayTop, Qt::LeftButton);
            QTest::mouseClick(form->pushButtonCancel, Qt::LeftButton);
        });
        ui().actionOutSettings->trigger();
        QTRY_VERIFY(seen);
        QCOMPARE(project()->targetSize(), QSize(5760, 1080));
        QCOMPARE(project()->option(Project::AlwaysOnTop), !onTop);
        QCOMPARE(topChanged.count(), 1);
        project()->setOption(Project::AlwaysOnTop, onTop);

        // An agent's project only shows its size.
        m_editor->context.setAgentKey(QStringLiteral("agent-1"));
        {
            // The form is built after the agent key is set and is never shown, so its disabled
            // state must come from the constructor. The inner block destroys it before the key is
            // changed again.
            OutputSettingsForm form(&m_editor->context, window());
            QVERIFY(!form.pushButtonSave->isEnabled());
            QVERIFY(!form.checkBoxAlwayTop->isEnabled());
            QVERIFY(!form.labelResolutions->isEnabled());
            QVERIFY(form.spinBoxWidth->isReadOnly() && form.spinBoxHeight->isReadOnly());
            QCOMPARE(form.spinBoxWidth->value(), 5760);
        }
        m_editor->context.setAgentKey(QString());
        project()->setTargetSize(QSize(1024, 768));
    }

    // ------------------------------------------------------ control addresses

    void addressesAreRegisteredWithTheirValues()
    {
        const QStringList addresses = {
            "/korbo/system/restartserver", "/korbo/system/shutdownserver", "/korbo/system/exit",
            "/korbo/canvas/showlabel", "/korbo/canvas/showslicecontent", "/korbo/canvas/resetzoom",
            "/korbo/canvas/zoomin", "/korbo/canvas/zoomout", "/korbo/view/highlight", "/korbo/view/showmouse",
            "/korbo/view/showvertices", "/korbo/view/showgrid", "/korbo/view/showinfo",
            "/korbo/project/elementcurrent/lock", "/korbo/project/elementcurrent/hide", "/korbo/view/showmode",
            "/korbo/view/pattern", "/korbo/project/select", "/korbo/project/selectnext",
            "/korbo/project/selectprevious", "/korbo/project/undo", "/korbo/project/redo", "/korbo/debugmode",
            "/korbo/media/startall", "/korbo/media/stopall"};
        for (const QString &address : addresses)
            QVERIFY2(window()->operatedItem(address), qPrintable(address));
        // Of the three system commands only restarting and shutting down the server count as power
        // control; leaving the program does not.
        QVERIFY(window()->operatedItem("/korbo/system/exit")->isPowerControl() == false);
        QVERIFY(window()->operatedItem("/korbo/system/restartserver")->isPowerControl());
        QVERIFY(window()->operatedItem("/korbo/system/shutdownserver")->isPowerControl());
        for (const char *valued : {"/korbo/view/highlight", "/korbo/view/showmouse", "/korbo/view/showvertices",
                                   "/korbo/view/showgrid", "/korbo/view/showinfo", "/korbo/view/showmode",
                                   "/korbo/view/pattern", "/korbo/project/select"})
            QVERIFY2(window()->operatedItem(valued)->hasGetter(), valued);
        QVERIFY(!window()->operatedItem("/korbo/canvas/showlabel")->hasGetter());
    }

    void viewAddressesOverOsc()
    {
        fresh({"A"});
        const struct
        {
            const char *address;
            Project::Option flag;
            // True for addresses whose item can also report its value; only for those are the
            // value and the change notice checked.
            bool valued;
        } table[] = {
            {"/korbo/canvas/showlabel", Project::ShowLabels, false},
            {"/korbo/canvas/showslicecontent", Project::ShowSliceContent, false},
            {"/korbo/view/highlight", Project::HighlightSlices, true},
            {"/korbo/view/showmouse", Project::ShowMouse, true},
            {"/korbo/view/showvertices", Project::ShowVertices, true},
            {"/korbo/view/showgrid", Project::ShowGrid, true},
            {"/korbo/view/showinfo", Project::ShowInfo, true},
            {"/korbo/view/showmode", Project::LiveMode, true},
        };
        for (const auto &row : table) {
            OperatedItem *item = window()->operatedItem(QLatin1String(row.address));
            // Each row gets a new spy, and its count is read before the second message, so exactly
            // one notice belongs to the first toggle.
            QSignalSpy changing(item, &OperatedItem::changing);
            const bool before = project()->option(row.flag);
            send(row.address);
            QTRY_VERIFY2_WITH_TIMEOUT(project()->option(row.flag) != before, row.address, 5000);
            if (row.valued) {
                QCOMPARE(item->value(QLatin1String(row.address)), QVariant(!before));
                QCOMPARE(changing.count(), 1);
            }
            send(row.address);
            QTRY_VERIFY_WITH_TIMEOUT(project()->option(row.flag) == before, 5000);
        }

        // Zoom addresses act on the canvas.
        canvas()->zoomNormal();
        const double scale = canvas()->viewScale().x();
        send("/korbo/canvas/zoomin");
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(canvas()->viewScale().x() - scale * 1.3) < 1e-6 * scale, 5000);
        send("/korbo/canvas/zoomout");
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(canvas()->viewScale().x() - scale) < 1e-6 * scale, 5000);
        send("/korbo/canvas/zoomin");
        send("/korbo/canvas/resetzoom");
        // Waiting for the scale would prove nothing here, as it already has the expected value
        // before the zoom in has run. sync() makes sure that both messages have been handled.
        sync();
        QVERIFY(qAbs(canvas()->viewScale().x() - scale) < 1e-6 * scale);
    }

    void patternAddress()
    {
        fresh({"A"});
        OperatedItem *item = window()->operatedItem("/korbo/view/pattern");
        QSignalSpy changing(item, &OperatedItem::changing);
        send("/korbo/view/pattern", 3);
        QTRY_COMPARE_WITH_TIMEOUT(project()->adjustmentPattern(), 3, 5000);
        QCOMPARE(item->value("/korbo/view/pattern"), QVariant(3u));
        QCOMPARE(changing.count(), 1);
        // Out of range or no number: nothing.
        send("/korbo/view/pattern", 7);
        send("/korbo/view/pattern", -1);
        send("/korbo/view/pattern");
        // Ignored messages leave no trace to wait for, so sync() shows that all three have been
        // handled. Its own grid messages concern another item and add nothing to this spy.
        sync();
        QCOMPARE(project()->adjustmentPattern(), 3);
        QCOMPARE(changing.count(), 1);
        send("/korbo/view/pattern", 0);
        QTRY_COMPARE_WITH_TIMEOUT(project()->adjustmentPattern(), 0, 5000);
        QCOMPARE(changing.count(), 2);
    }

    void selectionAddresses()
    {
        fresh({"A", "B", "C"});
        // The addresses count positions in this ordered list from 0, so the argument 2 means C.
        const QList<MapPrimitive *> order = project()->orderedPrimitives();
        OperatedItem *select = window()->operatedItem("/korbo/project/select");
        QSignalSpy changing(select, &OperatedItem::changing);

        send("/korbo/project/select", 2);
        QTRY_COMPARE_WITH_TIMEOUT(project()->currentPrimitive(), order.at(2), 5000);
        QCOMPARE(select->value("/korbo/project/select"), QVariant(2));
        QVERIFY(changing.count() >= 1);

        // Past the end: the current item stays, the notice fires.
        changing.clear();
        send("/korbo/project/select", 10);
        QTRY_VERIFY_WITH_TIMEOUT(changing.count() >= 1, 5000);
        QCOMPARE(project()->currentPrimitive(), order.at(2));

        // Text that is no number selects index 0.
        send("/korbo/project/select", QStringLiteral("abc"));
        QTRY_COMPARE_WITH_TIMEOUT(project()->currentPrimitive(), order.at(0), 5000);

        // Next and previous wrap at either end.
        send("/korbo/project/selectprevious");
        // With three items, previous leads from index 0 to 2, next from 2 to 0, and another next
        // to 1. B is therefore the current item for the lock and hide checks below.
        QTRY_COMPARE_WITH_TIMEOUT(project()->currentPrimitive(), order.at(2), 5000);
        send("/korbo/project/selectnext");
        QTRY_COMPARE_WITH_TIMEOUT(project()->currentPrimitive(), order.at(0), 5000);
        send("/korbo/project/selectnext");
        QTRY_COMPARE_WITH_TIMEOUT(project()->currentPrimitive(), order.at(1), 5000);

        // The current item's lock and hide.
        MapPrimitive *current = project()->currentPrimitive();
        send("/korbo/project/elementcurrent/hide");
        QTRY_VERIFY_WITH_TIMEOUT(current->hideInRender(), 5000);
        send("/korbo/project/elementcurrent/hide");
        QTRY_VERIFY_WITH_TIMEOUT(!current->hideInRender(), 5000);
        send("/korbo/project/elementcurrent/lock");
        QTRY_VERIFY_WITH_TIMEOUT(current->isLocked(), 5000);
        send("/korbo/project/elementcurrent/lock");
        QTRY_VERIFY_WITH_TIMEOUT(!current->isLocked(), 5000);

        // Without a current item the value is 0 and the steps change nothing.
        project()->setCurrentPrimitive(nullptr);
        QCOMPARE(select->value("/korbo/project/select"), QVariant(0));
        send("/korbo/project/selectnext");
        sync();
        QVERIFY(!project()->currentPrimitive());
    }

    void undoAndRedoAreIgnoredInShowMode()
    {
        fresh({"A"});
        MapPrimitive *item = named("A");
        // Hiding the item must be an undo step of its own; otherwise the undo below could also
        // take back the fixture's edits and the item itself.
        settle();
        send("/korbo/project/elementcurrent/hide");
        QTRY_VERIFY_WITH_TIMEOUT(item->hideInRender(), 5000);

        project()->setOption(Project::LiveMode, true);
        send("/korbo/project/undo");
        // An ignored undo shows no effect, so the check waits until sync() has proved that the
        // message was handled. The same undo sent with show mode off must then work, which shows
        // that there was a step to undo.
        sync();
        QVERIFY(named("A")->hideInRender());

        project()->setOption(Project::LiveMode, false);
        send("/korbo/project/undo");
        QTRY_VERIFY_WITH_TIMEOUT(!named("A")->hideInRender(), 5000);

        project()->setOption(Project::LiveMode, true);
        send("/korbo/project/redo");
        // Redo is checked the same way: ignored in show mode, with the undone step kept, so that
        // the next redo can still hide the item.
        sync();
        QVERIFY(!named("A")->hideInRender());
        project()->setOption(Project::LiveMode, false);
        send("/korbo/project/redo");
        QTRY_VERIFY_WITH_TIMEOUT(named("A")->hideInRender(), 5000);
    }

    void debugModeAddress()
    {
        // The variable is removed first, so that finding "5" in it is the work of the command and
        // not of the environment the test was started in.
        qunsetenv("QTAV_LOG_LEVEL");
        // The second round shows that the address switches debug mode on and does not toggle it.
        // The status message is cleared each time, so the text found belongs to the message just
        // sent.
        for (int round = 0; round < 2; ++round) {
            window()->statusBar()->clearMessage();
            send("/korbo/debugmode");
            QTRY_COMPARE_WITH_TIMEOUT(window()->statusBar()->currentMessage(),
                                      QStringLiteral("Debug mode loggins is ON"), 5000);
            QVERIFY(Logging::instance()->debugMode());
            QCOMPARE(qgetenv("QTAV_LOG_LEVEL"), QByteArray("5"));
        }
        // The message goes after 3000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(window()->statusBar()->currentMessage().isEmpty(), 6000);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included here, after the class.
KORBO_TEST_GUI_MAIN(TstViewCommands)
#include "tst_viewcommands.moc"
