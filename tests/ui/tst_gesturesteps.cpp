// One gesture, one undo step, for what is not a press and release on the
// canvas: a key held down with its auto-repeat; wheel notches on a
// parameter slider; a drag whose release a popup takes; a held key whose
// window loses the focus; Ctrl+Shift+Z with the vector mask tool. The real
// main window gets its input as the window system hands it over (key,
// wheel and mouse events through its window, OSC datagrams through its UDP
// port), quietly and with every processor busy. Each case checks the
// number of new steps and that Undo gives back exactly the values before
// the gesture, in the saved file where a slider set them.
//
// A held key's repeat, a release and a press of one time stamp, may reach
// the program apart, the press after the end of the step the release was
// taken for: the case hands the key's events over with their time stamps
// and the key's X key code, which the display has up.
//
// The display is shared with other test programs that may take the focus
// at any moment, which ends a gesture as it should: a case holds the
// display's focus lock (FocusHold) while it runs, and one whose window
// lost the focus it did not take away itself is tried again.
#include "editor/Canvas.h"
#include "widgets/ParametersView.h"
#include "widgets/Slider.h"
#include "editor/tools/ToolsController.h"

#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "control/OSCPort.h"
#include "ui/MainWindowForm.h"
#include "widgets/ButtonWidget.h"
#include "widgets/ToolsPanelWidget.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/FocusHold.h"
#include "tests/support/SavedProject.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"
#include "tests/support/x11/KeyFocus.h"

#include <QApplication>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest/qtestspontaneevent.h>
#include <qpa/qwindowsysteminterface.h>

#include <cstring>
#include <memory>

namespace {

QPolygonF mapSquare(double x0, double y0, double w)
{
    return QPolygonF({QPointF(x0, y0 + w), QPointF(x0 + w, y0 + w), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

using OscDatagram::oscMessage;

QVector<double> valuesOf(const QList<Parameter *> &parameters)
{
    QVector<double> values;
    for (const Parameter *p : parameters)
        values.append(p->normalizedValue());
    return values;
}

// How often a window or the program lost the focus while this lives.
class Deactivations : public QObject
{
public:
    explicit Deactivations(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    ~Deactivations() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowDeactivate && watched == m_window)
            ++m_count;
        else if (event->type() == QEvent::ApplicationStateChange && watched == qApp
                 && QGuiApplication::applicationState() != Qt::ApplicationActive)
            ++m_count;
        return false;
    }

private:
    QPointer<QWidget> m_window;
    int m_count = 0;
};

constexpr int Attempts = 10;

// After an attempt another program disturbed: a while for it to finish
// what it needed the focus for.
void backOff()
{
    QTest::qWait(int(QRandomGenerator::global()->bounded(200, 1500)));
}

} // namespace

class TstGestureSteps : public QObject, public ToolWindow
{
    Q_OBJECT
    Area *a = nullptr; // current, (0.1, 0.3)-(0.5, 0.7)
    Area *b = nullptr;
    QUdpSocket m_sender;
    quint16 m_port = 0;
    QTemporaryDir m_dir;
    int m_saves = 0;

    HistoryStack *history() const { return ProjectHistory::stackOf(project); }
    Ui::MainWindow &ui() { return m_editor->ui(); }
    QWindow *handle() const { return window()->windowHandle(); }

    bool anyNoticePending() const
    {
        for (int id : m_editor->context.pendingElementIds())
            if (project->primitiveById(id))
                return true;
        return false;
    }
    // Every state asked for answered and stored.
    void settle()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!anyNoticePending() && !history()->hasPending(), 10000);
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!anyNoticePending() && !history()->hasPending(), 10000);
    }
    // The project as it is now is the newest state, and nothing is pending:
    // the history's current point (a redo branch left by the case before
    // is cut by the first new step).
    int baseState()
    {
        settle();
        HistoryStack::demandState();
        settle();
        return history()->currentPoint();
    }
    // The steps stored since the base, none of them to redo.
    int stepsSince(int base) const
    {
        const int point = history()->currentPoint();
        return point + 1 == history()->count() ? point - base : -1;
    }

    // --- the hand
    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        qt_handleKeyEvent(handle(), type, k, mods, QString(), repeat);
        QCoreApplication::processEvents();
    }
    // The Right arrow as the X server hands it over: its key code and the
    // server's time stamp; repeat: Qt marked it as the auto-repeat's.
    void rightKeyAt(QEvent::Type type, ulong time, bool repeat)
    {
        // The key code of Right on the display's keyboard; nothing holds it.
        constexpr quint32 RightKeyCode = 114;
        QWindowSystemInterface::handleExtendedKeyEvent(handle(), time, type, Qt::Key_Right, Qt::NoModifier,
                                                       RightKeyCode, 0, 0, QString(), repeat);
        QCoreApplication::processEvents();
    }
    // Ctrl+Z, Ctrl+Shift+Z: each modifier goes down first, up last.
    void chord(int k, Qt::KeyboardModifiers mods)
    {
        Qt::KeyboardModifiers held;
        if (mods & Qt::ControlModifier) {
            key(QEvent::KeyPress, Qt::Key_Control, held);
            held |= Qt::ControlModifier;
        }
        if (mods & Qt::ShiftModifier) {
            key(QEvent::KeyPress, Qt::Key_Shift, held);
            held |= Qt::ShiftModifier;
        }
        key(QEvent::KeyPress, k, held);
        QTest::qWait(30);
        key(QEvent::KeyRelease, k, held);
        if (mods & Qt::ShiftModifier) {
            key(QEvent::KeyRelease, Qt::Key_Shift, held);
            held &= ~Qt::ShiftModifier;
        }
        if (mods & Qt::ControlModifier)
            key(QEvent::KeyRelease, Qt::Key_Control, held);
    }
    // The hand comes to a control a moment after the last edit, not within
    // the history's fold of it.
    static void handReaches() { QTest::qWait(int(HistoryStack::FoldIntervalMs) + 90); }
    // Wheel notches over a widget, each as the window system hands one to
    // the window under the pointer, gapMs apart.
    void wheel(QWidget *over, int notches, int gapMs)
    {
        for (int i = 0; i < qAbs(notches); ++i) {
            const QPoint pos = over->mapTo(window(), over->rect().center());
            QWheelEvent notch(QPointF(pos), QPointF(window()->mapToGlobal(pos)), QPoint(),
                              QPoint(0, notches < 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false, Qt::MouseEventNotSynthesized);
            QSpontaneKeyEvent::setSpontaneous(&notch);
            qApp->notify(handle(), &notch);
            QTest::qWait(gapMs);
        }
    }
    // The slider of a parameter in the tool's settings tab, shown (the tab
    // is filled again a moment after the current item changes).
    Slider *sliderOf(Parameter *parameter)
    {
        QTabWidget *tabs = window()->settingsTabs();
        tabs->setCurrentIndex(2);
        auto *scroll = qobject_cast<QScrollArea *>(tabs->widget(2));
        if (!scroll)
            return nullptr;
        Slider *found = nullptr;
        (void)ProgressWait::waitFor(
            [&] {
                for (Slider *s : scroll->findChildren<Slider *>()) {
                    if (s->parameter() == parameter && s->isVisible())
                        found = s;
                }
                return found != nullptr;
            },
            10000);
        if (found) {
            scroll->ensureWidgetVisible(found);
            QCoreApplication::processEvents();
        }
        return found;
    }
    // The current slice's opacity and contrast as the saved file holds them.
    QVector<double> savedLevels()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved-%1.kbo").arg(++m_saves));
        QFile out(path);
        if (!project->saveToDevice(&out, false))
            return {};
        out.close();
        const auto reader = SavedProject::read(path);
        const Area *slice = reader ? reader->slice(A()->name()) : nullptr;
        if (!slice)
            return {};
        return {slice->opacityParameter()->realValue(), slice->contrastParameter()->realValue()};
    }
    QVector<double> levels() const
    {
        return {A()->opacityParameter()->realValue(), A()->contrastParameter()->realValue()};
    }
    static bool near(const QVector<double> &a, const QVector<double> &b)
    {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (qAbs(a[i] - b[i]) > 1e-5)
                return false;
        return true;
    }
    static QByteArray text(const QVector<double> &v)
    {
        QByteArray out;
        for (double x : v)
            out += QByteArray::number(x) + ' ';
        return out;
    }
    // The saved file after Ctrl+Z or Ctrl+Shift+Z holds the levels expected.
    void stepAndCompare(bool forward, const QVector<double> &expected)
    {
        QVERIFY(activateWindow(window()));
        chord(Qt::Key_Z, forward ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::ControlModifier);
        QTRY_VERIFY2(near(levels(), expected), text(levels()) + "!= " + text(expected));
        const QVector<double> saved = savedLevels();
        QVERIFY2(near(saved, expected), "the file holds " + text(saved) + "instead of " + text(expected));
    }

    void send(const QByteArray &address, const QVariant &value = QVariant())
    {
        m_sender.writeDatagram(oscMessage(address, value), QHostAddress::LocalHost, m_port);
    }

    static void loadRows()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("quiet") << false;
        QTest::newRow("busy") << true;
    }
    // The slices as they are now (an undo or redo makes them anew).
    Area *A() const { return project->areas().value(0); }
    QVector<double> corners() const { return valuesOf(A()->outputCornerParameters()); }
    double opacity() const { return A()->opacityParameter()->normalizedValue(); }

    void reset()
    {
        tools->toolBar()->inputToggle(false);
        tools->toolBar()->modeToggle(true);
        click(toolButton("SELECT"));
        QCoreApplication::processEvents();
        project->setOption(Project::SoloEdit, false);
        while (project->areas().size() > 2)
            project->deletePrimitive(project->areas().last());
        while (project->areas().size() < 2)
            project->addPrimitive(project->newQuadArea());
        a = project->areas().value(0);
        b = project->areas().value(1);
        QVERIFY(a && b);
        a->setOutputCorners(mapSquare(0.1, 0.3, 0.4));
        b->setOutputCorners(mapSquare(0.5, 0.3, 0.4));
        for (Area *s : {a, b}) {
            s->setLocked(false);
            s->setHideInEditor(false);
            s->invalidateGeometry();
            s->updateGeometry();
        }
        makeCurrent(a);
        canvas->fitRect(QRectF(0, 0, 1, 1), -1);
        canvas->rebuildCache(false);
        canvas->clearSelection();
        QVERIFY(activateWindow(window()));
        QCoreApplication::processEvents();
    }

    // Activates the window and gives the canvas the focus. Other test programs
    // on the same X server may take the activation back at any moment, so
    // the window asks again until it has it.
    bool focusCanvas()
    {
        QWidget *top = canvas->window();
        return ProgressWait::waitFor(
            [&] {
                if (!top->isActiveWindow()) {
                    top->activateWindow();
                    return false;
                }
                canvas->setFocus(Qt::OtherFocusReason);
                return canvas->hasFocus();
            },
            30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startWindow());
        QVERIFY(context().oscInputPort());
        m_port = context().oscInputPort()->port();
        QVERIFY(m_port != 0);
    }
    void init() { reset(); }
    void cleanupTestCase() { closeWindow(); }

    // An arrow key held on a corner: the press, the auto-repeat of about a
    // second, the release. One step; Undo puts the corner back.
    void aHeldKeyIsOneStep_data() { loadRows(); }
    void aHeldKeyIsOneStep()
    {
        QFETCH(bool, busy);
        // The corner becomes the canvas's current point.
        clickAt(QPointF(0.1, 0.7));
        int states = 0;
        QVector<double> before;
        QVector<double> after;
        for (int attempt = 1;; ++attempt) {
            const FocusHold hold;
            QVERIFY(focusCanvas());
            const Deactivations lost(window());
            states = baseState();
            before = corners();
            {
                std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
                key(QEvent::KeyPress, Qt::Key_Right);
                QTest::qWait(500); // the keyboard's delay before it repeats
                for (int i = 0; i < 16; ++i) {
                    key(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, true);
                    key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, true);
                    QTest::qWait(33);
                }
                key(QEvent::KeyRelease, Qt::Key_Right);
                settle();
                after = corners();
            }
            if (lost.count() == 0)
                break;
            QVERIFY2(attempt < Attempts, "another program took the focus during every attempt");
            backOff();
        }
        QVERIFY2(after != before, "the key moved nothing");
        QCOMPARE(stepsSince(states), 1);
        ui().actionUndo->trigger();
        QTRY_COMPARE(corners(), before);
        ui().actionRedo->trigger();
        QTRY_COMPARE(corners(), after);
    }

    // The last repeat of a held arrow reaches the program apart: its release
    // alone, when the hand has already let go (the server has the key up,
    // so it is taken for the hand's release and ends the step), then its
    // press, of the same time stamp, once the step has ended, then the
    // hand's release. The press's nudge is part of the hold: one step.
    void aRepeatsPressAfterTheEndOfTheStepStaysInIt()
    {
        clickAt(QPointF(0.1, 0.7));
        static ulong time = 500000000;
        int states = 0;
        QVector<double> before;
        QVector<double> atTheRepeatsRelease;
        QVector<double> after;
        for (int attempt = 1;; ++attempt) {
            const FocusHold hold;
            QVERIFY(focusCanvas());
            const Deactivations lost(window());
            states = baseState();
            before = corners();
            time += 10000;
            rightKeyAt(QEvent::KeyPress, time, false);
            QTest::qWait(100);
            for (int i = 0; i < 4; ++i) {
                time += 33;
                rightKeyAt(QEvent::KeyRelease, time, true);
                rightKeyAt(QEvent::KeyPress, time, true);
                QTest::qWait(33);
            }
            time += 33;
            rightKeyAt(QEvent::KeyRelease, time, false);
            // The end of the step queued at that release runs first.
            QTRY_VERIFY_WITH_TIMEOUT(!history()->stepOpen(), 10000);
            atTheRepeatsRelease = corners();
            rightKeyAt(QEvent::KeyPress, time, false);
            QTest::qWait(33);
            rightKeyAt(QEvent::KeyRelease, time + 20, false);
            settle();
            after = corners();
            if (lost.count() == 0)
                break;
            QVERIFY2(attempt < Attempts, "another program took the focus during every attempt");
            backOff();
        }
        QVERIFY2(atTheRepeatsRelease != before && after != atTheRepeatsRelease, "the key moved nothing");
        QCOMPARE(stepsSince(states), 1);
        ui().actionUndo->trigger();
        QTRY_COMPARE(corners(), before);
        ui().actionRedo->trigger();
        QTRY_COMPARE(corners(), after);
    }

    // A key held on a corner while the window loses the focus (another
    // window of the program takes it) and gets it back with the key still
    // held: the hold ends where the focus went, and what the key does after
    // the focus came back is a step of its own.
    void aHeldKeyEndsWhenTheWindowLosesTheFocus_data() { loadRows(); }
    void aHeldKeyEndsWhenTheWindowLosesTheFocus()
    {
        QFETCH(bool, busy);
        QWidget other;
        other.setWindowTitle(QStringLiteral("Another window"));
        other.resize(200, 100);
        other.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&other));
        clickAt(QPointF(0.1, 0.7));
        int states = 0;
        QVector<double> before;
        QVector<double> middle;
        QVector<double> after;
        auto repeats = [this](int count) {
            for (int i = 0; i < count; ++i) {
                key(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, true);
                key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, true);
                QTest::qWait(33);
            }
        };
        for (int attempt = 1;; ++attempt) {
            const FocusHold hold;
            QVERIFY(focusCanvas());
            const Deactivations lost(window());
            states = baseState();
            before = corners();
            {
                std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
                key(QEvent::KeyPress, Qt::Key_Right);
                QTest::qWait(500);
                repeats(8);
                QVERIFY(ProgressWait::waitFor(
                    [&] {
                        if (QApplication::activeWindow() == &other)
                            return true;
                        other.activateWindow();
                        return false;
                    },
                    30000));
                settle();
                middle = corners();
                QVERIFY(focusCanvas());
                repeats(8);
                key(QEvent::KeyRelease, Qt::Key_Right);
                settle();
                after = corners();
            }
            // The window lost the focus once, to the other window.
            if (lost.count() == 1)
                break;
            QVERIFY2(attempt < Attempts, "another program took the focus during every attempt");
            backOff();
        }
        QVERIFY2(middle != before && after != middle, "the key moved nothing");
        QCOMPARE(stepsSince(states), 2);
        ui().actionUndo->trigger();
        QTRY_COMPARE(corners(), middle);
        ui().actionUndo->trigger();
        QTRY_COMPARE(corners(), before);
        ui().actionRedo->trigger();
        QTRY_COMPARE(corners(), middle);
        ui().actionRedo->trigger();
        QTRY_COMPARE(corners(), after);
    }

    // Five wheel notches 60 ms apart on the opacity slider: one step, and
    // the saved file after Ctrl+Z holds the opacity before the first notch,
    // after Ctrl+Shift+Z the one after the last.
    void wheelNotchesOnASliderAreOneStep_data() { loadRows(); }
    void wheelNotchesOnASliderAreOneStep()
    {
        QFETCH(bool, busy);
        // The Color tool shows the slice's levels.
        int states = 0;
        QVector<double> before;
        QVector<double> after;
        for (int attempt = 1;; ++attempt) {
            const FocusHold hold;
            // A click on the tool's button (a press: nothing before it is
            // part of the gesture), then the levels of the start.
            click(toolButton("COLOR"));
            A()->opacityParameter()->setDoubleValue(1.0);
            Slider *slider = sliderOf(A()->opacityParameter());
            QVERIFY(slider);
            QVERIFY(activateWindow(window()));
            const Deactivations lost(window());
            states = baseState();
            before = levels();
            {
                std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
                handReaches();
                wheel(slider, -5, 60);
                settle();
                after = levels();
            }
            if (lost.count() == 0)
                break;
            QVERIFY2(attempt < Attempts, "another program took the focus during every attempt");
            backOff();
        }
        QVERIFY2(after[0] < before[0] - 0.3, "the wheel did not lower the opacity: " + text(after));
        QCOMPARE(stepsSince(states), 1);
        stepAndCompare(false, before);
        if (QTest::currentTestFailed())
            return;
        stepAndCompare(true, after);
    }

    // Two wheel gestures, on the opacity and then the contrast slider, 150 ms
    // apart: two steps cut exactly between the sliders.
    void wheelGesturesOnTwoSlidersAreTwoSteps_data() { loadRows(); }
    void wheelGesturesOnTwoSlidersAreTwoSteps()
    {
        QFETCH(bool, busy);
        int states = 0;
        QVector<double> before;
        QVector<double> middle;
        QVector<double> after;
        for (int attempt = 1;; ++attempt) {
            const FocusHold hold;
            click(toolButton("COLOR"));
            A()->opacityParameter()->setDoubleValue(1.0);
            A()->contrastParameter()->setDoubleValue(0.5);
            Slider *opacity = sliderOf(A()->opacityParameter());
            Slider *contrast = sliderOf(A()->contrastParameter());
            QVERIFY(opacity && contrast);
            QVERIFY2(opacity->visibleRegion().contains(opacity->rect().center())
                         && contrast->visibleRegion().contains(contrast->rect().center()),
                     "both sliders must show at once");
            QVERIFY(activateWindow(window()));
            const Deactivations lost(window());
            states = baseState();
            before = levels();
            {
                std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
                handReaches();
                wheel(opacity, -5, 60);
                QTest::qWait(150 - 60);
                middle = levels();
                wheel(contrast, 3, 60);
                settle();
                after = levels();
            }
            if (lost.count() == 0)
                break;
            QVERIFY2(attempt < Attempts, "another program took the focus during every attempt");
            backOff();
        }
        QVERIFY2(middle[0] < before[0] - 0.3 && middle[1] == before[1], "the first gesture: " + text(middle));
        QVERIFY2(after[0] == middle[0] && after[1] > middle[1] + 0.2, "the second gesture: " + text(after));
        QCOMPARE(stepsSince(states), 2);
        const QVector<QPair<bool, QVector<double>>> walk{{false, middle}, {false, before}, {true, middle}, {true, after}};
        for (const auto &step : walk) {
            stepAndCompare(step.first, step.second);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A drag whose release a menu takes: the drag is one step and the
    // history takes the next edit at once as a step of its own; Ctrl+Z
    // undoes that edit, then the drag.
    void aDragWhoseReleaseAPopupTakesIsOneStep_data() { loadRows(); }
    void aDragWhoseReleaseAPopupTakesIsOneStep()
    {
        QFETCH(bool, busy);
        A()->opacityParameter()->setNormalizedValue(1.0);
        int states = 0;
        QVector<double> before;
        QVector<double> dragged;
        for (int attempt = 1;; ++attempt) {
            const FocusHold hold;
            QVERIFY(activateWindow(window()));
            const Deactivations lost(window());
            states = baseState();
            before = corners();
            {
                std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
                const QPoint from = at(QPointF(0.1, 0.7));
                const QPoint to = from + QPoint(40, -30);
                mouseAt(QTest::MouseMove, from + QPoint(3, 0), Qt::NoButton);
                mouseAt(QTest::MouseMove, from, Qt::NoButton);
                mouseAt(QTest::MousePress, from, Qt::LeftButton);
                for (int i = 1; i <= 4; ++i)
                    mouseAt(QTest::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
                // A menu opens under the held button and takes its release.
                QMenu *menu = ui().menuEdit;
                menu->popup(window()->mapToGlobal(to + QPoint(200, 0)));
                QTRY_VERIFY(menu->isVisible());
                mouseAt(QTest::MouseRelease, to, Qt::LeftButton);
                menu->hide();
                QTRY_VERIFY(!menu->isVisible());
                dragged = corners();
                // An edit that no pointer move over the canvas follows.
                send("/korbo/project/slice1/opacity", 0.5);
                QTRY_VERIFY(qAbs(opacity() - 0.5) < 1e-6);
                settle();
            }
            if (lost.count() == 0)
                break;
            // Back to where the attempt began.
            reset();
            A()->opacityParameter()->setNormalizedValue(1.0);
            QVERIFY2(attempt < Attempts, "another program took the focus during every attempt");
            backOff();
        }
        QVERIFY2(dragged != before, "the drag moved nothing");
        QTRY_COMPARE(stepsSince(states), 2);
        QVERIFY(activateWindow(window()));
        chord(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(opacity(), 1.0);
        QCOMPARE(corners(), dragged);
        chord(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(corners(), before);
        QCOMPARE(opacity(), 1.0);
    }

    // A drag on the canvas whose window loses the focus to another window
    // before the release (which the window gets later, the pointer being
    // still its own): the drag is one step, ended where the focus went, and
    // the history takes an edit made meanwhile as a step of its own. A drag
    // that moves on after the focus went, resting on the way longer than
    // the history's fold and timer take, is one more step up to its
    // release.
    void aDragWhoseWindowLosesTheFocusIsOneStep_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("quiet") << false << false;
        QTest::newRow("busy") << true << false;
        QTest::newRow("moves on, quiet") << false << true;
        QTest::newRow("moves on, busy") << true << true;
    }
    void aDragWhoseWindowLosesTheFocusIsOneStep()
    {
        QFETCH(bool, busy);
        QFETCH(bool, movesOn);
        QWidget other;
        other.setWindowTitle(QStringLiteral("Another window"));
        other.resize(200, 100);
        other.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&other));
        int states = 0;
        QVector<double> before;
        QVector<double> dragged;
        QVector<double> released;
        for (int attempt = 1;; ++attempt) {
            const FocusHold hold;
            reset();
            A()->opacityParameter()->setNormalizedValue(1.0);
            QVERIFY(focusCanvas());
            const Deactivations lost(window());
            states = baseState();
            before = corners();
            {
                std::unique_ptr<BusyProcessors> load(busy ? new BusyProcessors : nullptr);
                const QPoint from = at(QPointF(0.1, 0.7));
                const QPoint to = from + QPoint(40, -30);
                mouseAt(QTest::MouseMove, from + QPoint(3, 0), Qt::NoButton);
                mouseAt(QTest::MouseMove, from, Qt::NoButton);
                mouseAt(QTest::MousePress, from, Qt::LeftButton);
                for (int i = 1; i <= 4; ++i)
                    mouseAt(QTest::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
                QVERIFY(ProgressWait::waitFor(
                    [&] {
                        if (QApplication::activeWindow() == &other)
                            return true;
                        other.activateWindow();
                        return false;
                    },
                    30000));
                dragged = corners();
                // An edit while the button is still held and no move follows.
                if (!movesOn) {
                    send("/korbo/project/slice1/opacity", 0.5);
                    QTRY_VERIFY(qAbs(opacity() - 0.5) < 1e-6);
                }
                settle();
                // The pointer is still the window's, which gets the moves
                // and the release later, where the drag left the pointer.
                QPoint end = to;
                if (movesOn) {
                    end = to + QPoint(30, 24);
                    for (int i = 1; i <= 4; ++i) {
                        if (i == 3)
                            QTest::qWait(int(HistoryStack::FoldIntervalMs) + HistoryStack::FlushIntervalMs + 300);
                        mouseAt(QTest::MouseMove, to + (end - to) * i / 4, Qt::LeftButton);
                    }
                }
                mouseAt(QTest::MouseRelease, end, Qt::LeftButton);
                settle();
                released = corners();
            }
            // The window lost the focus once, to the other window.
            if (lost.count() == 1)
                break;
            QVERIFY2(attempt < Attempts, "another program took the focus during every attempt");
            backOff();
        }
        QVERIFY2(dragged != before, "the drag moved nothing");
        QVERIFY2(movesOn == (released != dragged), "the moves after the focus went");
        QCOMPARE(stepsSince(states), 2);
        // The second step is the edit, or the moves after the focus went.
        const double edited = movesOn ? 1.0 : 0.5;
        QVERIFY(activateWindow(window()));
        chord(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(corners(), dragged);
        QTRY_COMPARE(opacity(), 1.0);
        chord(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(corners(), before);
        QCOMPARE(opacity(), 1.0);
        chord(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(corners(), dragged);
        chord(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(corners(), released);
        QVERIFY(qAbs(opacity() - edited) < 1e-6);
    }

    // The vector mask tool current and the canvas focused: Shift alone
    // starts no figure entry, so Ctrl+Shift+Z redoes.
    void ctrlShiftZRedoesWithTheVectorMaskTool()
    {
        A()->opacityParameter()->setNormalizedValue(1.0);
        tools->toolBar()->modeToggle(false);
        click(toolButton("MASKNEW"));
        QCoreApplication::processEvents();
        QVERIFY(focusCanvas());
        baseState();
        send("/korbo/project/slice1/opacity", 0.4);
        QTRY_VERIFY(qAbs(opacity() - 0.4) < 1e-6);
        settle();
        QVERIFY(activateWindow(window()));
        canvas->setFocus(Qt::OtherFocusReason);
        chord(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(opacity(), 1.0);
        chord(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(qAbs(opacity() - 0.4) < 1e-6);
        QVERIFY(!project->gestureInProgress());
        click(toolButton("SELECT"));
    }

};

KORBO_TEST_GUI_MAIN(TstGestureSteps)
#include "tst_gesturesteps.moc"
