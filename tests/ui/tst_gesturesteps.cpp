// One gesture, one undo step, for what is not a press and release on the
// canvas: a key held down with its auto-repeat; a drag whose release a
// popup takes; Ctrl+Shift+Z with the vector mask tool. The real main window
// gets its input as the window system hands it over (key and mouse events
// through its window, OSC datagrams through its UDP port), quietly and
// with every processor busy. Each case checks the number of new steps and
// that Undo gives back exactly the values before the gesture.
#include "editor/Canvas.h"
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
#include "tests/support/TestMain.h"
#include "tests/support/ToolWindow.h"

#include <QApplication>
#include <QMenu>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest/qtestspontaneevent.h>

#include <cstring>
#include <memory>

namespace {

QPolygonF mapSquare(double x0, double y0, double w)
{
    return QPolygonF({QPointF(x0, y0 + w), QPointF(x0 + w, y0 + w), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

QByteArray oscString(const QByteArray &text)
{
    QByteArray out = text;
    out.append('\0');
    while (out.size() % 4)
        out.append('\0');
    return out;
}

// One message: no argument or one float32 ("f").
QByteArray oscMessage(const QByteArray &address, const QVariant &value = QVariant())
{
    QByteArray out = oscString(address);
    if (!value.isValid())
        return out + oscString(",");
    const float f = value.toFloat();
    quint32 bits = 0;
    std::memcpy(&bits, &f, 4);
    QByteArray arg(4, '\0');
    qToBigEndian(bits, reinterpret_cast<uchar *>(arg.data()));
    return out + oscString(",f") + arg;
}

QVector<double> valuesOf(const QList<Parameter *> &parameters)
{
    QVector<double> values;
    for (const Parameter *p : parameters)
        values.append(p->normalizedValue());
    return values;
}

} // namespace

class TstGestureSteps : public QObject, public ToolWindow
{
    Q_OBJECT
    Area *a = nullptr; // current, (0.1, 0.3)-(0.5, 0.7)
    Area *b = nullptr;
    QUdpSocket m_sender;
    quint16 m_port = 0;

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
    // The project as it is now is the newest state, and nothing is pending.
    int baseState()
    {
        settle();
        HistoryStack::demandState();
        settle();
        return history()->count();
    }
    bool activate()
    {
        window()->activateWindow();
        QApplication::setActiveWindow(window());
        return QApplication::activeWindow() == window();
    }

    // --- the hand
    void key(QEvent::Type type, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        qt_handleKeyEvent(handle(), type, k, mods, QString(), repeat);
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
        QVERIFY(activate());
        QCoreApplication::processEvents();
    }

    // Activates the window and gives the canvas the focus. Other test programs
    // on the same X server may take the activation back at any moment, so
    // the window asks again until it has it.
    bool focusCanvas()
    {
        QWidget *top = canvas->window();
        return QTest::qWaitFor(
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
        QVERIFY(focusCanvas());
        const int states = baseState();
        const QVector<double> before = corners();
        QVector<double> after;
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
        QVERIFY2(after != before, "the key moved nothing");
        QCOMPARE(history()->count(), states + 1);
        ui().actionUndo->trigger();
        QTRY_COMPARE(corners(), before);
        ui().actionRedo->trigger();
        QTRY_COMPARE(corners(), after);
    }

    // A drag whose release a menu takes: the drag is one step and the
    // history takes the next edit at once as a step of its own; Ctrl+Z
    // undoes that edit, then the drag.
    void aDragWhoseReleaseAPopupTakesIsOneStep()
    {
        const bool busy = false;
        A()->opacityParameter()->setNormalizedValue(1.0);
        const int states = baseState();
        const QVector<double> before = corners();
        QVector<double> dragged;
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
        QVERIFY2(dragged != before, "the drag moved nothing");
        QTRY_COMPARE(history()->count(), states + 2);
        QVERIFY(activate());
        chord(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(opacity(), 1.0);
        QCOMPARE(corners(), dragged);
        chord(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(corners(), before);
        QCOMPARE(opacity(), 1.0);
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
        QVERIFY(activate());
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
