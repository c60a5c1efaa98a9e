// The button of the user interface and its exclusive groups, on real widgets
// under Xvfb; pictures are read from grabbed widgets.
#include "widgets/ButtonWidget.h"
#include "widgets/IconStylizer.h"

#include "app/UiColors.h"

#include "tests/support/TestMain.h"

#include <QShortcutEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Each call grabs the widget afresh, so the pixel shows the state at that moment and a changed
// property needs no repaint request. The coordinates are those of the grabbed image, which match
// widget coordinates while the device pixel ratio is 1.
QColor pixelAt(QWidget &widget, int x, int y)
{
    return widget.grab().toImage().pixelColor(x, y);
}

// Reads the first argument of each emission as a number. A bool becomes 0 or 1, so the same helper
// serves toggled and the three-state signal.
QList<int> intArgs(const QSignalSpy &spy)
{
    QList<int> values;
    for (const QList<QVariant> &call : spy)
        values << call.first().toInt();
    return values;
}

} // namespace

// The group map is static and shared by the tests, so each test keeps its buttons on the stack or
// under a stack parent: their destruction takes them out of the map before the next test starts.
class TstButtonWidget : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // A white square of side s on transparency, saved as a PNG.
    QString whiteSquare(int side)
    {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // A margin of two pixels stays transparent: for side 12 the white covers 2 to 9 in both
        // directions. The stylizer test relies on that margin at (0, 0).
        for (int y = 2; y < side - 2; ++y)
            for (int x = 2; x < side - 2; ++x)
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
        // Left half grey 128 in the top row band, for the tint check.
        image.setPixel(2, 2, qRgba(128, 128, 128, 255));
        // The side is part of the name because stylizers are cached by path; two sizes under one
        // name could meet each other's cached picture.
        const QString path = m_dir.filePath(QStringLiteral("square%1.png").arg(side));
        image.save(path);
        return path;
    }

private slots:
    void groupsAreExclusiveAndClicksKeepTheChecked()
    {
        QWidget parent;
        ButtonWidget a(&parent, QStringLiteral("A"));
        ButtonWidget b(&parent, QStringLiteral("B"));
        const int id = ButtonWidget::unusedGroupId();
        a.setGroup(id);
        b.setGroup(id);
        // No setCheckable() was called: joining a group is what makes a button checkable.
        QVERIFY(a.isCheckable() && b.isCheckable());
        QSignalSpy aToggled(&a, &ButtonWidget::toggled);
        QSignalSpy bToggled(&b, &ButtonWidget::toggled);
        QSignalSpy aClicked(&a, &ButtonWidget::clicked);
        a.click();
        QVERIFY(a.isChecked());
        b.click();
        QVERIFY(!a.isChecked());
        QVERIFY(b.isChecked());
        // One change came from the click on a, the other when b's click released it; the last one
        // carries false.
        QCOMPARE(aToggled.count(), 2);
        QCOMPARE(aToggled.last().first().toBool(), false);
        // Clicking the checked one keeps it checked and still announces it.
        b.click();
        QVERIFY(b.isChecked());
        // The second click adds another toggled(true) although the state did not change, so a
        // listener may get true twice in a row.
        QCOMPARE(bToggled.count(), 2);
        QCOMPARE(bToggled.last().first().toBool(), true);
        QCOMPARE(aClicked.count(), 1);
        // setPushed changes one button without touching the others.
        a.setPushed(true);
        // Two buttons of one group are now checked: clicks enforce the exclusive choice,
        // setPushed() does not.
        QVERIFY(a.isChecked() && b.isChecked());
    }

    void unusedGroupIdFindsTheLowestGap()
    {
        // An empty map here depends on the grouped buttons of the test before having removed
        // themselves when destroyed.
        QVERIFY(ButtonWidget::groups().isEmpty());
        QCOMPARE(ButtonWidget::unusedGroupId(), 1);
        ButtonWidget one(nullptr, QString()), two(nullptr, QString()), four(nullptr, QString());
        one.setGroup(1);
        two.setGroup(2);
        four.setGroup(4);
        // Taken are 1, 2 and 4, so the answer is 3 and not 5.
        QCOMPARE(ButtonWidget::unusedGroupId(), 3);
        // A button moves between groups and leaves the map when it goes.
        two.setGroup(4);
        QCOMPARE(ButtonWidget::unusedGroupId(), 2);
        // The map holds one entry per button under its group id, hence two for group 4.
        QCOMPARE(ButtonWidget::groups().values(4).size(), 2);
    }

    void pushButtonLooksPressedFor200Ms()
    {
        ButtonWidget push(nullptr, QStringLiteral("Go"));
        QSignalSpy toggled(&push, &ButtonWidget::toggled);
        push.click();
        push.click(); // within the press time: one timer only
        QVERIFY(push.isChecked());
        QVERIFY(push.isPressTimerRunning());
        // The macro runs the event loop, which the press timer needs in order to fire. The 5000 ms
        // are just an upper limit for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(!push.isChecked(), 5000);
        QVERIFY(!push.isPressTimerRunning());
        // No press timer is left to release it a second time.
        QCOMPARE(intArgs(toggled), (QList<int>{1, 1, 0}));

        // Releasing the mouse ends the look at once.
        push.resize(80, 46);
        QTest::mousePress(&push, Qt::LeftButton);
        QVERIFY(push.isChecked());
        QTest::mouseRelease(&push, Qt::LeftButton);
        QVERIFY(!push.isChecked());
        // The release has to stop the timer as well, or a later timeout would act on a button that
        // is already up.
        QVERIFY(!push.isPressTimerRunning());
    }

    void threeStateCyclesAndTwoStateIgnoresTheThirdBit()
    {
        const QString path = whiteSquare(16);
        IconStylizer *icon = IconStylizer::get(path, 1);
        // Given two icons, this constructor yields a checkable three-state button with no further
        // set-up call.
        ButtonWidget tri(QString(), nullptr, icon, nullptr, icon);
        QVERIFY(tri.isCheckable() && tri.isTriState());
        QSignalSpy states(&tri, &ButtonWidget::toggledTri);
        QSignalSpy toggled(&tri, &ButtonWidget::toggled);
        for (int i = 0; i < 4; ++i)
            tri.click();
        // From 0, four clicks go to 1, 2, back to 0 and on to 1. These changes are announced by
        // toggledTri, and the plain toggled stays silent.
        QCOMPARE(intArgs(states), (QList<int>{1, 2, 0, 1}));
        QCOMPARE(toggled.count(), 0);
        // State 2 does not count as checked, so code that asks just isChecked() takes the third
        // state for off.
        tri.setPushed(2);
        QVERIFY(!tri.isChecked() && tri.isThirdState());

        ButtonWidget two(nullptr, QString());
        two.setCheckable(true);
        // 3 is binary 11: a two-state button takes the low bit as checked and drops the high one.
        two.setPushed(3);
        QVERIFY(two.isChecked());
        QVERIFY(!two.isThirdState());
    }

    void disabledButtonTakesNoClicks()
    {
        QWidget window;
        auto *button = new ButtonWidget(&window, QStringLiteral("Off"));
        button->setGeometry(0, 0, 80, 46);
        button->setShortcut(QKeySequence(Qt::Key_F7));
        QVERIFY(button->shortcutId() != 0);
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));
        button->setEnabled(false);
        QSignalSpy clicked(button, &ButtonWidget::clicked);
        // Three routes are tried while the button is disabled: the click() call, a mouse click and
        // a shortcut event.
        button->click();
        QTest::mouseClick(button, Qt::LeftButton);
        // An event built by hand with the button's own id needs no active window. sendEvent()
        // returns what the button's event handling returned, so false means not taken.
        QShortcutEvent shortcut(QKeySequence(Qt::Key_F7), button->shortcutId());
        QVERIFY(!QCoreApplication::sendEvent(button, &shortcut));
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!button->isChecked());
        button->setEnabled(true);
        QVERIFY(QCoreApplication::sendEvent(button, &shortcut));
        QCOMPARE(clicked.count(), 1);
        // Another id is not this button's.
        QShortcutEvent other(QKeySequence(Qt::Key_F8), button->shortcutId() + 1000);
        QVERIFY(!QCoreApplication::sendEvent(button, &other));
        QCOMPARE(clicked.count(), 1);
    }

    void paintsControlSelectedAndTheDisabledVeil()
    {
        ButtonWidget button(nullptr, QString());
        button.resize(40, 46);
        const QColor control = UiColors::color(UiColor::Control);
        const QColor selected = UiColors::color(UiColor::Selected);
        QCOMPARE(pixelAt(button, 20, 23), control);
        button.setPushed(true);
        QCOMPARE(pixelAt(button, 20, 23), selected);
        // Rounded corners: the corner pixel is not filled.
        QVERIFY(pixelAt(button, 0, 0) != selected);

        button.setPushed(false);
        button.setEnabled(false);
        const QImage veiled = button.grab().toImage();
        const QBrush veil = QApplication::palette().brush(QPalette::Disabled, QPalette::Window);
        bool veilSeen = false;
        // The veil need not cover each pixel of the row, so columns 10 to 29 are searched and one
        // match is enough.
        for (int x = 10; x < 30 && !veilSeen; ++x)
            veilSeen = veiled.pixelColor(x, 23) == veil.color();
        QVERIFY(veilSeen);
        button.noDisabledVeil = true;
        QCOMPARE(pixelAt(button, 20, 23), control);
    }

    // With no caption a centred picture is exactly centred; with a caption
    // the two share the middle with a 4 px gap.
    void centredPictureWithoutCaption()
    {
        QPixmap red(10, 10);
        red.fill(Qt::red);
        ButtonWidget button(nullptr, QString(), red);
        button.flat = true;
        button.resize(40, 46);
        const QImage image = button.grab().toImage();
        // x = (40 - 10) / 2 + 10 mod 2 = 15; y = (46 - 10) / 2 = 18.
        QCOMPARE(image.pixelColor(15, 18), QColor(Qt::red));
        // The last picture pixel is 15 + 10 - 1 = 24 across and 18 + 10 - 1 = 27 down; columns 14
        // and 25 lie just outside.
        QCOMPARE(image.pixelColor(24, 27), QColor(Qt::red));
        QVERIFY(image.pixelColor(14, 23) != QColor(Qt::red));
        QVERIFY(image.pixelColor(25, 23) != QColor(Qt::red));
        // The hint makes room for text and picture.
        QCOMPARE(button.minimumSizeHint(), QSize(16 + 10 + 2, 46));
    }

    void textFollowsSetTextAndFontSize()
    {
        ButtonWidget button(nullptr, QStringLiteral("FPS: ---"));
        const int wide = button.minimumSizeHint().width();
        button.setText(QStringLiteral("FPS: 60.0 / 60"));
        QCOMPARE(button.text(), QStringLiteral("FPS: 60.0 / 60"));
        QVERIFY(button.minimumSizeHint().width() > wide);
        // QFontInfo gives the size in real use. QFont::pixelSize() is -1 while a font is set in
        // points, so it could not serve as the starting value.
        const int px = QFontInfo(button.font()).pixelSize();
        button.adjustFontSize(true);
        QCOMPARE(button.font().pixelSize(), px - 2);
    }

    void stylizerCachesAndTints()
    {
        const QString path = whiteSquare(12);
        IconStylizer *one = IconStylizer::get(path, 1);
        QCOMPARE(IconStylizer::get(path, 1), one);
        IconStylizer *two = IconStylizer::get(path, 2);
        QVERIFY(two != one);
        const QString key1 = IconStylizer::cacheKey(path, 1, QTransform());
        const QString key2 = IconStylizer::cacheKey(path, 2, QTransform());
        QCOMPARE(key1.size(), key2.size());
        // The key is the path, "%", one scheme character and then the rest. For a path of n
        // characters the scheme sits at n + 1, and the part from n + 2 is equal for both schemes
        // under the same transform.
        QCOMPARE(key1.left(path.size() + 1), path + "%");
        QCOMPARE(key1.mid(path.size() + 1, 1), QStringLiteral("1"));
        QCOMPARE(key2.mid(path.size() + 1, 1), QStringLiteral("2"));
        QCOMPARE(key1.mid(path.size() + 2), key2.mid(path.size() + 2));

        // Scheme 1 paints white shapes in the UI text colour in all four
        // pictures; transparency stays.
        const QColor text = UiColors::color(UiColor::UIText);
        for (const QPixmap *picture : {&one->normalPixmap, &one->hoverPixmap, &one->selectedPixmap,
                                       &one->selectedHoverPixmap}) {
            const QImage image = picture->toImage();
            // QColor::rgb() reports an opaque alpha, so just the tint is compared; (6, 6) lies
            // well inside the white square.
            QCOMPARE(image.pixelColor(6, 6).rgb(), text.rgb());
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        }
        // A mirror is its own entry with the mirrored picture.
        IconStylizer *mirror = one->mirrored(true, false);
        QVERIFY(mirror != one);
        // In a picture 12 wide, column x moves to 11 - x, so 2 lands on 9. The pixel at (2, 2) is
        // the grey one while (9, 2) is white in the source, which lets the comparison tell a
        // mirrored picture from a plain copy.
        QCOMPARE(mirror->normalPixmap.toImage().pixelColor(9, 2), one->normalPixmap.toImage().pixelColor(2, 2));
    }
};

KORBO_TEST_GUI_MAIN(TstButtonWidget)
#include "tst_buttonwidget.moc"
