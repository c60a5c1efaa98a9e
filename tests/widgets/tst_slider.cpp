// The number slider on real widgets under Xvfb: the step table, drags,
// the wheel, the reset click, the value editor and the undo history.
#include "widgets/Slider.h"

#include "model/HistoryStack.h"
#include "model/Parameter.h"
#include "widgets/MyDoubleSpinBox.h"

#include "tests/support/TestMain.h"

#include <QLineEdit>
#include <QSignalSpy>

#include <memory>

namespace {

// Drags are worked out from this width: 200 px cover the whole range, so 100 px move a slider of
// 0..1 by 0.5.
constexpr int SliderWidth = 200;

// Mouse events with the buttons held, as the window system sends them.
void mouse(QWidget *w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held)
{
    // button is the one that changed and held is the state after the event: a press includes the
    // button in held, a release leaves it out, and a move passes Qt::NoButton as button. sendEvent
    // delivers at once, so a test can check the result on the next line.
    QMouseEvent e(type, QPointF(x, 16), QPointF(w->mapToGlobal(QPoint(x, 16))), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *w, int fromX, int toX)
{
    mouse(w, QEvent::MouseButtonPress, fromX, Qt::LeftButton, Qt::LeftButton);
    mouse(w, QEvent::MouseMove, toX, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, toX, Qt::LeftButton, Qt::NoButton);
}

void wheel(QWidget *w, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF pos(20, 16);
    // One notch is 120 units of angle in Qt; negative notches turn the wheel towards smaller
    // values.
    QWheelEvent e(pos, QPointF(w->mapToGlobal(pos.toPoint())), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// Returns a raw pointer that the caller owns; Fixture takes it into its unique_ptr. The lambda
// does nothing, because the tests read the parameter itself.
Parameter *number(const QString &name, int type, double value, double minimum, double maximum)
{
    auto *p = new Parameter(name, type, true, value, [](const QVariant &) {});
    p->setMinimum(minimum);
    p->setMaximum(maximum);
    return p;
}

// A shown window holding one slider bound to a parameter (or to none).
struct Fixture
{
    explicit Fixture(Parameter *p, bool integer = false)
        : parameter(p)
    {
        slider = new Slider(&window, parameter.get());
        // Only ever switched on: a slider can already be an integer one through its range, and
        // passing false could undo that.
        if (integer)
            slider->setInteger(true);
        slider->setGeometry(0, 0, SliderWidth, Slider::FixedHeight);
        window.resize(SliderWidth, 60);
        window.show();
        (void)ProgressWait::waitForWindowExposed(&window);
    }
    double value() const { return parameter->toDouble(); }

    // Declared before window so that it is destroyed after it: the window deletes its child slider
    // while the parameter still exists. aDeletedParameterLeavesAnInertSlider reverses this order
    // on purpose.
    std::unique_ptr<Parameter> parameter;
    QWidget window;
    Slider *slider = nullptr;
};

} // namespace

class TstSlider : public QObject
{
    Q_OBJECT

private slots:
    void stepFollowsTheRange_data()
    {
        QTest::addColumn<double>("range");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<double>("step");
        // 1 / 500 = 0.002 lies below 0.01: the step below it.
        QTest::newRow("0..1") << 1.0 << false << 0.001;
        // 255 / 500 = 0.51 falls between 0.1 and 1, and the lower one is taken.
        QTest::newRow("0..255 double") << 255.0 << false << 0.1;
        // The same 0.51, but here the integer slider gets a step of 1 and no fraction.
        QTest::newRow("0..255 integer") << 255.0 << true << 1.0;
        // 10000 / 500 = 20, so the step below it is 10.
        QTest::newRow("0..10000 integer") << 10000.0 << true << 10.0;
        // 1000000 / 500 = 2000 has no entry, and the step falls back to 1, not to the largest one.
        QTest::newRow("past the table") << 1000000.0 << true << 1.0;
    }
    void stepFollowsTheRange()
    {
        QFETCH(double, range);
        QFETCH(bool, integer);
        QFETCH(double, step);
        // Compared in single precision, so that a step held as a float matches the double written
        // in the row.
        QCOMPARE(float(Slider::stepFor(range, integer)), float(step));
    }

    void aRangeOfAThousandMakesAnIntegerSlider()
    {
        // A span of 1000 is enough to make the slider of a TYPE_DOUBLE parameter an integer one;
        // 999.5 is not.
        Fixture wide(number(QStringLiteral("Wide"), Parameter::TYPE_DOUBLE, 0, 0, 1000));
        QVERIFY(wide.slider->isInteger());
        Fixture narrow(number(QStringLiteral("Narrow"), Parameter::TYPE_DOUBLE, 0, 0, 999.5));
        QVERIFY(!narrow.slider->isInteger());
        QCOMPARE(narrow.slider->label(), QStringLiteral("Narrow"));
    }

    void dragMovesByTheWidthShareOfTheRange()
    {
        Fixture f(number(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, 0.25, 0, 1));
        // The slider is never handed this object; creating it is enough for the slider to suspend
        // it and ask it for states.
        HistoryStack history;
        QSignalSpy demands(&history, &HistoryStack::addStateDemand);
        QSignalSpy changes(f.slider, &Slider::value_change);

        // Half the width is half the range; the parameter follows the drag
        // live while the slider's own value waits for the release.
        mouse(f.slider, QEvent::MouseButtonPress, 50, Qt::LeftButton, Qt::LeftButton);
        // The press suspends the history until the release, so the parameter changes made on the
        // way don't become undo states.
        QVERIFY(history.isSuspended());
        mouse(f.slider, QEvent::MouseMove, 150, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.value(), 0.75);
        QCOMPARE(f.slider->value(), 0.25);
        QCOMPARE(f.slider->dragDelta(), 0.5);
        // Past the end the drag stops at the end.
        mouse(f.slider, QEvent::MouseMove, 400, Qt::NoButton, Qt::LeftButton);
        // The move covers 350 px on a width of 200, so 0.25 + 1.75 = 2 is cut to the maximum 1.
        QCOMPARE(f.value(), 1.0);
        QCOMPARE(demands.count(), 0);
        mouse(f.slider, QEvent::MouseButtonRelease, 400, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!history.isSuspended());
        QCOMPARE(f.slider->value(), 1.0);
        QCOMPARE(f.slider->dragDelta(), 0.0);
        // One undo state for the whole drag.
        QCOMPARE(demands.count(), 1);
        // A press, two moves and a release have been sent; three announcements are expected for
        // them.
        QCOMPARE(changes.count(), 3);

        // The whole width spans the whole range, downwards too.
        drag(f.slider, SliderWidth, 0);
        QCOMPARE(f.value(), 0.0);
        // A click without a move changes nothing and asks for no state.
        drag(f.slider, 80, 80);
        QCOMPARE(f.value(), 0.0);
        QCOMPARE(demands.count(), 2);
    }

    void draggedValuesPassThroughSinglePrecision()
    {
        Fixture f(number(QStringLiteral("Gamma"), Parameter::TYPE_DOUBLE, 1.0, 0.3333, 3));
        drag(f.slider, 10, 77);
        const double v = f.value();
        // A value that survives the trip to float and back has no more than single precision; it
        // is about 1.8933 here, from 1 + 2.6667 * 67 / 200.
        QCOMPARE(v, double(float(v)));
        const double expected = double(float(1.0 + double(float(3 - 0.3333) * float(67) / float(SliderWidth))));
        QCOMPARE(float(v), float(expected));
    }

    void integerDragsMoveWholeUnits()
    {
        // 0..1000 over 200 px: 5 per pixel.
        Fixture f(number(QStringLiteral("Count"), Parameter::TYPE_INT, 100, 0, 1000), true);
        drag(f.slider, 0, 3);
        QCOMPARE(f.parameter->toInt(), 115);
        QCOMPARE(f.slider->value(), 115.0);
    }

    void wheelSteps_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("notches");
        QTest::addColumn<double>("expected");
        // Range 0..5: step 0.01; a notch is 100 steps, 10 with Control.
        QTest::newRow("double") << int(Parameter::TYPE_DOUBLE) << 5.0 << 2.0 << int(Qt::NoModifier) << 1 << 3.0;
        QTest::newRow("double ctrl") << int(Parameter::TYPE_DOUBLE) << 5.0 << 2.0 << int(Qt::ControlModifier) << 1 << 2.1;
        QTest::newRow("double at the end") << int(Parameter::TYPE_DOUBLE) << 5.0 << 4.5 << int(Qt::NoModifier)
                                           << 1 << 5.0;
        QTest::newRow("double down") << int(Parameter::TYPE_DOUBLE) << 5.0 << 2.0 << int(Qt::NoModifier) << -2
                                     << 0.0;
        // The range 0..10000 has step 10, and an integer slider moves one step per notch, not 100.
        QTest::newRow("integer") << int(Parameter::TYPE_INT) << 10000.0 << 500.0 << int(Qt::NoModifier) << 1 << 510.0;
        // With Control the integer slider moves by 1 instead of its step of 10: 500 - 1 = 499.
        QTest::newRow("integer ctrl") << int(Parameter::TYPE_INT) << 10000.0 << 500.0 << int(Qt::ControlModifier)
                                      << -1 << 499.0;
        // Control with another modifier is not the fine step.
        QTest::newRow("integer ctrl shift")
            << int(Parameter::TYPE_INT) << 10000.0 << 500.0 << int(Qt::ControlModifier | Qt::ShiftModifier)
            << 1 << 510.0;
    }
    void wheelSteps()
    {
        QFETCH(int, type);
        QFETCH(double, maximum);
        QFETCH(double, start);
        QFETCH(int, modifiers);
        QFETCH(int, notches);
        QFETCH(double, expected);
        Fixture f(number(QStringLiteral("N"), type, start, 0, maximum), type == Parameter::TYPE_INT);
        wheel(f.slider, notches, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(float(f.value()), float(expected));
    }

    void rightClickResets()
    {
        Parameter *p = number(QStringLiteral("Bright"), Parameter::TYPE_DOUBLE, 0.7, 0.25, 0.75);
        p->setDefaultValue(0.5);
        Fixture f(p);
        mouse(f.slider, QEvent::MouseButtonPress, 30, Qt::RightButton, Qt::RightButton);
        QCOMPARE(f.value(), 0.5);
        QCOMPARE(f.slider->value(), 0.5);

        // Without a parameter: back to 0, announced.
        Fixture bare(nullptr);
        bare.slider->setValueDirect(0.6);
        // Created after setValueDirect, so only the reset is counted.
        QSignalSpy changes(bare.slider, &Slider::value_change);
        mouse(bare.slider, QEvent::MouseButtonPress, 30, Qt::RightButton, Qt::RightButton);
        QCOMPARE(bare.slider->value(), 0.0);
        QCOMPARE(changes.count(), 1);
    }

    void typedValuesCommitAndJunkChangesNothing()
    {
        Fixture f(number(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, 0.25, 0, 1));
        MyDoubleSpinBox *editor = f.slider->editor();
        // A double click opens the editor, perhaps only on a later turn of the event loop, hence
        // the wait. selectAll makes the typed text replace the old value instead of adding to it,
        // and Return commits.
        auto type = [&](const QString &text) {
            QTest::mouseDClick(f.slider, Qt::LeftButton, Qt::NoModifier, QPoint(40, 16));
            QTRY_VERIFY(editor->isVisible());
            QCOMPARE(QWidget::keyboardGrabber(), editor);
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
        };
        type(QStringLiteral("0.5"));
        QCOMPARE(f.value(), 0.5);
        QVERIFY(!editor->isVisible());
        // The grab has to end with the edit, or later keys would still go to the hidden editor.
        QVERIFY(QWidget::keyboardGrabber() != editor);

        type(QStringLiteral("abc"));
        QCOMPARE(f.value(), 0.5);
        QCOMPARE(f.slider->value(), 0.5);

        // Above the range: the value ends inside it.
        type(QStringLiteral("7"));
        // The spin box may refuse or alter a 7 while it is typed, so only the range and the
        // agreement of slider and parameter are checked. Calling valueEdited directly goes past
        // the editor and pins the exact ends: 7 gives 1 and -3 gives 0.
        QVERIFY(f.value() >= 0.0 && f.value() <= 1.0);
        QCOMPARE(f.slider->value(), f.value());
        f.slider->valueEdited(7.0);
        QCOMPARE(f.slider->value(), 1.0);
        f.slider->valueEdited(-3.0);
        QCOMPARE(f.slider->value(), 0.0);
    }

    // Each edit that changes the bound parameter outside a drag is one undo
    // state; an edit that changes nothing asks for none.
    void typedWheelAndResetEditsAskForOneStateEach()
    {
        Parameter *p = number(QStringLiteral("Left top X"), Parameter::TYPE_DOUBLE, 0.25, 0, 1);
        p->setDefaultValue(0.0);
        Fixture f(p);
        HistoryStack history;
        QSignalSpy demands(&history, &HistoryStack::addStateDemand);
        MyDoubleSpinBox *editor = f.slider->editor();
        auto type = [&](const QString &text) {
            QTest::mouseDClick(f.slider, Qt::LeftButton, Qt::NoModifier, QPoint(40, 16));
            QTRY_VERIFY(editor->isVisible());
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, Qt::Key_Return);
        };
        type(QStringLiteral("0.5"));
        QCOMPARE(f.value(), 0.5);
        QCOMPARE(demands.count(), 1);
        type(QStringLiteral("0.5"));
        QCOMPARE(demands.count(), 1);
        // One notch down in 0..1 is 100 steps of 0.001, so 0.5 becomes about 0.4.
        wheel(f.slider, -1);
        QVERIFY(f.value() < 0.5);
        QCOMPARE(demands.count(), 2);
        mouse(f.slider, QEvent::MouseButtonPress, 30, Qt::RightButton, Qt::RightButton);
        QCOMPARE(f.value(), 0.0);
        QCOMPARE(demands.count(), 3);
        // The value is already the default 0, so this reset asks for nothing.
        mouse(f.slider, QEvent::MouseButtonPress, 30, Qt::RightButton, Qt::RightButton);
        QCOMPARE(demands.count(), 3);
    }

    void escapeHidesTheEditorKeepingTheTypedValue()
    {
        Fixture f(number(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, 0.25, 0, 1));
        MyDoubleSpinBox *editor = f.slider->editor();
        QTest::mouseDClick(f.slider, Qt::LeftButton, Qt::NoModifier, QPoint(40, 16));
        QTRY_VERIFY(editor->isVisible());
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("0.3"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!editor->isVisible());
        // Escape does not discard the input: the slider keeps 0.3 though Return was never pressed.
        QCOMPARE(f.slider->value(), 0.3);
    }

    void aDeletedParameterLeavesAnInertSlider()
    {
        Fixture f(number(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, 0.25, 0, 1));
        QSignalSpy changes(f.slider, &Slider::value_change);
        MyDoubleSpinBox *editor = f.slider->editor();
        QTest::mouseDClick(f.slider, Qt::LeftButton, Qt::NoModifier, QPoint(40, 16));
        QTRY_VERIFY(editor->isVisible());
        // The parameter goes while its editor is open.
        f.parameter.reset();
        // The slider notices the deletion by itself. From here on only slider->value() may be
        // read, as f.value() would go through the empty pointer.
        QVERIFY(f.slider->isDetached());
        QVERIFY(!f.slider->parameter());
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("0.5"));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(f.slider->value(), 0.5);
        // Drag, wheel and reset are tried once each without a parameter: they must not touch the
        // deleted object and still announce changes.
        drag(f.slider, 0, 100);
        wheel(f.slider, 1);
        mouse(f.slider, QEvent::MouseButtonPress, 30, Qt::RightButton, Qt::RightButton);
        QVERIFY(changes.count() >= 3);
    }

    void followsTheParameterAndItsRange()
    {
        Fixture f(number(QStringLiteral("Opacity"), Parameter::TYPE_DOUBLE, 0.25, 0, 1));
        f.parameter->setDoubleValue(0.8);
        QCOMPARE(f.slider->value(), 0.8);
        f.parameter->setMaximum(10.0);
        QCOMPARE(f.slider->maximum(), 10.0);
        // The new range gives 10 / 500 = 0.02 and so step 0.01, where 0..1 had 0.001; the step has
        // to be worked out anew when the maximum changes.
        QCOMPARE(float(f.slider->step()), 0.01f);
        // Read-only: disabled, and reported so.
        f.slider->setReadOnly(true);
        QVERIFY(!f.slider->isEnabled());
        QVERIFY(f.slider->isReadOnly());
        // The slider's own flag is cleared first, so the last check can only be true through the
        // parameter.
        f.slider->setReadOnly(false);
        f.parameter->setReadOnly(true);
        QVERIFY(f.slider->isReadOnly());
    }
};

KORBO_TEST_GUI_MAIN(TstSlider)
#include "tst_slider.moc"
