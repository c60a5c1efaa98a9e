// The colour editor on real widgets under Xvfb: its three views kept in
// step and the parameter written once per real change.
#include "widgets/ColorEditorWidget.h"

#include "model/Parameter.h"
#include "widgets/ButtonWidget.h"
#include "widgets/LineEditWidget.h"
#include "widgets/Slider.h"

#include "tests/support/TestMain.h"

#include <QSignalSpy>

#include <memory>

// Has to stay outside the unnamed namespace below: declared in there it would name another
// function with internal linkage, and the link would fail.
void korboInitResources();

namespace {

// 120 is Qt's unit for one wheel notch, and a negative count turns the wheel down. sendEvent()
// delivers at once, so the effects can be compared right after the call.
void wheel(QWidget *w, int notches)
{
    const QPointF pos(20, 16);
    QWheelEvent e(pos, QPointF(w->mapToGlobal(pos.toPoint())), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

struct Fixture
{
    explicit Fixture(uint argb)
        : parameter(new Parameter(QStringLiteral("Color"), Parameter::TYPE_COLOR, true, QVariant(argb),
                                  [](const QVariant &) {}))
    {
        editor = new ColorEditorWidget(&window, parameter.get());
        editor->setGeometry(0, 0, 240, ColorEditorWidget::FixedHeight);
        window.resize(260, 170);
        window.show();
        (void)ProgressWait::waitForWindowExposed(&window);
    }
    // Red, green, blue, alpha, hue, saturation, lightness as shown.
    QList<int> channels() const
    {
        // Callers cut this list by position: mid(0, 4) is red to alpha and mid(4) is the HSL part.
        QList<int> c;
        for (Slider *s : {editor->redSlider(), editor->greenSlider(), editor->blueSlider(), editor->alphaSlider(),
                          editor->hueSlider(), editor->saturationSlider(), editor->lightnessSlider()})
            c << int(s->shownValue());
        return c;
    }

    // Declared before the window and so destroyed after it: the window deletes the editor, its
    // child, while the parameter still exists. The last test resets the parameter early to get the
    // opposite order.
    std::unique_ptr<Parameter> parameter;
    QWidget window;
    ColorEditorWidget *editor = nullptr;
};

} // namespace

class TstColorEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { korboInitResources(); }

    void showsTheParameterInEveryView()
    {
        // Half-transparent pure red: the text shows the opaque colour.
        Fixture f(0x80ff0000u);
        // 0x80 is 128 for alpha; lightness is (255 + 0) / 2 = 127.5 and shows as 128.
        QCOMPARE(f.channels(), (QList<int>{255, 0, 0, 128, 0, 255, 128}));
        QCOMPARE(f.editor->codeEdit()->text(), QStringLiteral("#ff0000"));
        QVERIFY(f.editor->rgbButton()->isChecked());
        QVERIFY(f.editor->redSlider()->isVisible());
        QVERIFY(!f.editor->hueSlider()->isVisible());
        QVERIFY(!f.editor->codeEdit()->isVisible());
        // Written out as a number, since FixedHeight is what the fixture itself passed to
        // setGeometry().
        QCOMPARE(f.editor->height(), 156);

        // Grey has no hue: Qt's -1.
        Fixture grey(0xff808080u);
        QCOMPARE(grey.channels().mid(4), (QList<int>{-1, 0, 128}));
    }

    void anRgbChangeShowsInHslAndText()
    {
        Fixture f(0xffff0000u);
        QSignalSpy writes(f.parameter.get(), &Parameter::valueChange);
        wheel(f.editor->blueSlider(), 1);
        // One notch moves the slider by 10, so blue goes from 0 to 0x0a.
        QCOMPARE(f.parameter->toUInt(), 0xffff000au);
        QCOMPARE(writes.count(), 1);
        // Expected HSL of (255, 0, 10): hue 360 - 60 * 10 / 255 = 357.6,
        // saturation full, lightness (255 + 0) / 2.
        const QList<int> c = f.channels();
        QVERIFY(qAbs(c.at(4) - 358) <= 1);
        QCOMPARE(c.at(5), 255);
        QVERIFY(qAbs(c.at(6) - 128) <= 1);
        // After an edit in the editor the text has eight digits with alpha first, unlike the six
        // digits shown for a value that came from the parameter.
        QCOMPARE(f.editor->codeEdit()->text(), QStringLiteral("#ffff000a"));
        // At the top of the range the wheel changes nothing: no write.
        wheel(f.editor->redSlider(), 1);
        QCOMPARE(writes.count(), 1);
    }

    void anHslChangeShowsInRgbAndText()
    {
        Fixture f(0xffff0000u);
        QTest::mouseClick(f.editor->hslButton(), Qt::LeftButton);
        QVERIFY(f.editor->hslButton()->isChecked());
        QVERIFY(!f.editor->rgbButton()->isChecked());
        QVERIFY(!f.editor->redSlider()->isVisible());
        QVERIFY(f.editor->alphaSlider()->isVisible());
        QVERIFY(f.editor->lightnessSlider()->isVisible());

        QSignalSpy writes(f.parameter.get(), &Parameter::valueChange);
        // Lightness 128 -> 0: black.
        for (int i = 0; i < 13; ++i)
            wheel(f.editor->lightnessSlider(), -1);
        // At ten per notch, as on the blue slider, 13 notches cover the 128 with 2 to spare, and
        // the slider stops at 0.
        QCOMPARE(f.parameter->toUInt(), 0xff000000u);
        QCOMPARE(f.channels().mid(0, 3), (QList<int>{0, 0, 0}));
        QCOMPARE(f.editor->codeEdit()->text(), QStringLiteral("#ff000000"));
        // Twelve notches changed the colour, the last found black already.
        QVERIFY(writes.count() <= 13);
        // The exact number of writes is left open above; a fresh count makes the no-change check
        // independent of it.
        const int before = writes.count();
        wheel(f.editor->lightnessSlider(), -1);
        QCOMPARE(writes.count(), before);
    }

    void theTextModeSetsTheColourAndOwnsTheKeyboard()
    {
        Fixture f(0x80000000u);
        QSignalSpy writes(f.parameter.get(), &Parameter::valueChange);
        QTest::mouseClick(f.editor->textButton(), Qt::LeftButton);
        QVERIFY(f.editor->codeEdit()->isVisible());
        QVERIFY(!f.editor->alphaSlider()->isVisible());
        // Text mode grabs the keyboard for the line edit. Leaving the mode has to give the grab
        // back, or other widgets would get no keys.
        QCOMPARE(QWidget::keyboardGrabber(), f.editor->codeEdit());

        // With the old text selected, the first key replaces it instead of adding to it.
        f.editor->codeEdit()->selectAll();
        QTest::keyClicks(f.editor->codeEdit(), QStringLiteral("#f00"));
        QTest::keyClick(f.editor->codeEdit(), Qt::Key_Return);
        // "#f00" is short for "#ff0000" and names no alpha, so the colour becomes opaque and the
        // former 0x80 is lost.
        QCOMPARE(f.parameter->toUInt(), 0xffff0000u);
        // Typing the four characters writes nothing; the one write comes with Return.
        QCOMPARE(writes.count(), 1);
        // The typed form is kept and not rewritten as eight digits.
        QCOMPARE(f.editor->codeEdit()->text(), QStringLiteral("#f00"));
        QCOMPARE(f.channels(), (QList<int>{255, 0, 0, 255, 0, 255, 128}));

        // Junk is black; a name is a colour.
        f.editor->codeEdit()->setText(QStringLiteral("  no colour "));
        // setText() replaces typing here, so strChanging() is called directly to commit the text.
        // An unreadable one gives opaque black, not the former colour.
        f.editor->strChanging();
        QCOMPARE(f.parameter->toUInt(), 0xff000000u);
        f.editor->codeEdit()->setText(QStringLiteral(" lime "));
        f.editor->strChanging();
        QCOMPARE(f.parameter->toUInt(), 0xff00ff00u);

        QTest::mouseClick(f.editor->rgbButton(), Qt::LeftButton);
        QVERIFY(!f.editor->codeEdit()->isVisible());
        QVERIFY(QWidget::keyboardGrabber() != f.editor->codeEdit());
        QCOMPARE(f.channels().mid(0, 4), (QList<int>{0, 255, 0, 255}));
    }

    void followsExternalChangesWithoutFeedback()
    {
        Fixture f(0xff000000u);
        f.parameter->setUIntValue(0xff0000ffu);
        QCOMPARE(f.channels().mid(0, 4), (QList<int>{0, 0, 255, 255}));
        QCOMPARE(f.editor->codeEdit()->text(), QStringLiteral("#0000ff"));
        // The editor's own write comes back as a change equal to its sliders:
        // the views keep what the user made (the text shows alpha).
        wheel(f.editor->greenSlider(), 1);
        QCOMPARE(f.editor->codeEdit()->text(), QStringLiteral("#ff000aff"));

        // A deleted parameter leaves an inert editor.
        f.parameter.reset();
        QVERIFY(f.editor->isDetached());
        wheel(f.editor->greenSlider(), 1);
        // Without a parameter the slider itself still moves, from 10 to 20, but the text no longer
        // follows it.
        QCOMPARE(int(f.editor->greenSlider()->shownValue()), 20);
        QCOMPARE(f.editor->codeEdit()->text(), QStringLiteral("#ff000aff"));
    }
};

KORBO_TEST_GUI_MAIN(TstColorEditor)
#include "tst_coloreditor.moc"
