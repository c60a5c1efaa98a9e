// The two-state switch of the tools panel on real widgets under Xvfb: which
// presses switch it, its keys (one shortcut per half, an ambiguous key only
// focusing), its silent setter, its size limits and its colours read back
// from a grabbed picture.
#include "widgets/ToggleButtonWidget.h"

#include "app/UiColors.h"

#include "tests/support/TestMain.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

QList<bool> boolArgs(const QSignalSpy &spy)
{
    QList<bool> values;
    for (const QList<QVariant> &call : spy)
        values << call.first().toBool();
    return values;
}

// A shown, active top-level window holding one switch 200 px wide.
struct SwitchWindow
{
    SwitchWindow()
    {
        toggle = new ToggleButtonWidget(QStringLiteral("&INPUT"), QStringLiteral("&OUTPUT"), &window);
        toggle->setGeometry(10, 10, 200, 46);
        window.resize(240, 80);
    }
    bool show()
    {
        window.show();
        if (!ProgressWait::waitForWindowExposed(&window, 5000))
            return false;
        // Told to Qt alone: the X focus belongs to whichever test program
        // on the same X server asked for it last.
        QApplication::setActiveWindow(&window);
        return QApplication::activeWindow() == &window;
    }
    // Window shortcuts need the window active. Other test programs on the
    // same X server may hold the X focus or a keyboard grab, so Qt is told
    // directly before each key (the key is delivered at once, before any X
    // focus event can be read).
    bool key(Qt::Key k)
    {
        QApplication::setActiveWindow(&window);
        if (QApplication::activeWindow() != &window)
            return false;
        QTest::keyClick(&window, k);
        return true;
    }
    QWidget window;
    ToggleButtonWidget *toggle = nullptr;
};

} // namespace

class TstToggleButton : public QObject
{
    Q_OBJECT

private slots:
    void sizesAndStart()
    {
        ToggleButtonWidget toggle(QStringLiteral("&SLICE"), QStringLiteral("&MASK"));
        QCOMPARE(toggle.minimumSize(), QSize(120, 46));
        QCOMPARE(toggle.maximumSize(), QSize(260, 46));
        QCOMPARE(toggle.focusPolicy(), Qt::NoFocus);
        QVERIFY(toggle.hasMouseTracking());
        QVERIFY(toggle.isFirst());
        QCOMPARE(toggle.firstShortcutId(), 0);
        QCOMPARE(toggle.secondShortcutId(), 0);
    }

    // Only a left press in the half that is not active switches; the middle
    // column of an odd width belongs to both halves.
    void press_data()
    {
        QTest::addColumn<bool>("startFirst");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QList<bool>>("emitted");
        QTest::newRow("first active, press left (active)") << true << 200 << 40 << true << QList<bool>{};
        QTest::newRow("first active, press right") << true << 200 << 160 << true << QList<bool>{false};
        QTest::newRow("first active, right half starts at w/2") << true << 200 << 100 << true << QList<bool>{false};
        QTest::newRow("first active, last left column") << true << 200 << 99 << true << QList<bool>{};
        QTest::newRow("second active, press right (active)") << false << 200 << 160 << true << QList<bool>{};
        QTest::newRow("second active, press left") << false << 200 << 40 << true << QList<bool>{true};
        QTest::newRow("second active, odd width middle") << false << 201 << 100 << true << QList<bool>{true};
        QTest::newRow("first active, odd width middle") << true << 201 << 100 << true << QList<bool>{false};
        QTest::newRow("disabled, inactive half") << true << 200 << 160 << false << QList<bool>{};
        QTest::newRow("disabled, second active") << false << 200 << 40 << false << QList<bool>{};
    }
    void press()
    {
        QFETCH(bool, startFirst);
        QFETCH(int, width);
        QFETCH(int, x);
        QFETCH(bool, enabled);
        QFETCH(QList<bool>, emitted);
        SwitchWindow w;
        w.toggle->setGeometry(10, 10, width, 46);
        w.toggle->setFirst(startFirst);
        w.toggle->setEnabled(enabled);
        QVERIFY(w.show());
        QSignalSpy toggled(w.toggle, &ToggleButtonWidget::toggled);
        QTest::mouseClick(w.toggle, Qt::LeftButton, Qt::NoModifier, QPoint(x, 23));
        QCOMPARE(boolArgs(toggled), emitted);
        QCOMPARE(w.toggle->isFirst(), emitted.isEmpty() ? startFirst : emitted.last());
        // The right button never switches.
        toggled.clear();
        QTest::mouseClick(w.toggle, Qt::RightButton, Qt::NoModifier, QPoint(w.toggle->isFirst() ? width - 5 : 5, 23));
        QCOMPARE(toggled.count(), 0);
    }

    // Each half's key selects it and emits, also when it was active already;
    // a key that two widgets of the window grabbed is ambiguous and only
    // focuses (nothing here: the switch takes no focus); a disabled switch
    // ignores its keys.
    void shortcuts()
    {
        SwitchWindow w;
        w.toggle->setFirstShortcut(QKeySequence(QStringLiteral("I")));
        w.toggle->setSecondShortcut(QKeySequence(QStringLiteral("O")));
        QVERIFY(w.toggle->firstShortcutId() != 0 && w.toggle->secondShortcutId() != 0);
        QVERIFY(w.show());
        QSignalSpy toggled(w.toggle, &ToggleButtonWidget::toggled);

        QVERIFY(w.key(Qt::Key_O));
        QVERIFY(w.key(Qt::Key_O));
        QCOMPARE(boolArgs(toggled), (QList<bool>{false, false}));
        QVERIFY(!w.toggle->isFirst());
        QVERIFY(w.key(Qt::Key_I));
        QCOMPARE(boolArgs(toggled), (QList<bool>{false, false, true}));
        QVERIFY(w.toggle->isFirst());

        // Re-grabbing a half releases its previous key.
        toggled.clear();
        w.toggle->setSecondShortcut(QKeySequence(QStringLiteral("P")));
        QVERIFY(w.key(Qt::Key_O));
        QCOMPARE(toggled.count(), 0);
        QVERIFY(w.key(Qt::Key_P));
        QCOMPARE(boolArgs(toggled), QList<bool>{false});

        toggled.clear();
        auto *other = new ToggleButtonWidget(QStringLiteral("A"), QStringLiteral("B"), &w.window);
        other->setGeometry(10, 60, 120, 46);
        other->show();
        other->setFirstShortcut(QKeySequence(QStringLiteral("I")));
        QSignalSpy otherToggled(other, &ToggleButtonWidget::toggled);
        QVERIFY(w.key(Qt::Key_I));
        QCOMPARE(toggled.count(), 0);
        QCOMPARE(otherToggled.count(), 0);
        QVERIFY(!w.toggle->isFirst());
        delete other;

        w.toggle->setEnabled(false);
        QVERIFY(w.key(Qt::Key_I));
        QCOMPARE(toggled.count(), 0);
        QVERIFY(!w.toggle->isFirst());
    }

    void setFirstIsSilentSelectEmits()
    {
        ToggleButtonWidget toggle(QStringLiteral("&SLICE"), QStringLiteral("&MASK"));
        QSignalSpy toggled(&toggle, &ToggleButtonWidget::toggled);
        toggle.setFirst(false);
        QVERIFY(!toggle.isFirst());
        toggle.setFirst(true);
        QCOMPARE(toggled.count(), 0);
        toggle.selectFirst();
        toggle.selectSecond();
        toggle.selectSecond();
        QCOMPARE(boolArgs(toggled), (QList<bool>{true, false, false}));
        QVERIFY(!toggle.isFirst());
    }

    // The active half in Selected, the rest in Control, or Hovered while the
    // pointer is over the inactive half.
    void colours()
    {
        SwitchWindow w;
        QVERIFY(w.show());
        const QColor selected = UiColors::color(UiColor::Selected);
        const QColor control = UiColors::color(UiColor::Control);
        const QColor hovered = UiColors::color(UiColor::Hovered);
        QVERIFY(selected != control && control != hovered);
        // Sample near the top edge, clear of the labels and the rounded corners.
        auto pixel = [&](int x) { return w.toggle->grab().toImage().pixelColor(x, 5).rgb(); };
        QCOMPARE(pixel(20), selected.rgb());
        QCOMPARE(pixel(180), control.rgb());

        // Moves are sent to the widget itself: the pointer of the X server
        // is shared with other test programs.
        auto moveTo = [&](QPoint pos) {
            QMouseEvent move(QEvent::MouseMove, pos, w.toggle->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(w.toggle, &move);
        };
        moveTo(QPoint(150, 23));
        QVERIFY(w.toggle->isHovered());
        QCOMPARE(pixel(180), hovered.rgb());
        QCOMPARE(pixel(20), selected.rgb());
        // Over the active half nothing is hovered.
        moveTo(QPoint(50, 23));
        QVERIFY(!w.toggle->isHovered());

        w.toggle->setFirst(false);
        QCOMPARE(pixel(20), control.rgb());
        QCOMPARE(pixel(180), selected.rgb());
    }
};

KORBO_TEST_GUI_MAIN(TstToggleButton)
#include "tst_togglebutton.moc"
