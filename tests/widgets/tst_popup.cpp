// The popup panel and the drop-down button on real widgets under Xvfb:
// closing by Escape, outside presses and focus loss, keyboard travel between
// the item buttons, placement and item layout.
#include "widgets/PopupButtonWidget.h"
#include "widgets/PopupWindow.h"

#include "tests/support/TestMain.h"

#include <QPointer>
#include <QSignalSpy>

namespace {

// A subclass does not count as the popup's button.
class DerivedPopupButton : public PopupButtonWidget
{
    Q_OBJECT
public:
    using PopupButtonWidget::PopupButtonWidget;
};

void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window with a drop-down button of three item buttons and a bystander.
struct Fixture
{
    explicit Fixture(int buttonY = 10)
    {
        window.resize(400, 300);
        QList<QWidget *> widgets;
        for (const char *name : {"One", "Two", "Three"}) {
            auto *item = new ButtonWidget(&window, QString::fromLatin1(name));
            item->resize(120, 30);
            items << item;
            widgets << item;
        }
        button = new PopupButtonWidget(QStringLiteral("Menu"), widgets, 1, &window);
        button->setGeometry(50, buttonY, 100, 30);
        bystander = new QWidget(&window);
        bystander->setGeometry(300, 200, 50, 50);
        bystander->setFocusPolicy(Qt::StrongFocus);
        window.show();
        (void)ProgressWait::waitForWindowExposed(&window);
        window.activateWindow();
        (void)ProgressWait::waitForWindowActive(&window);
    }
    PopupWindow *popup() const { return button->popup(); }
    void open()
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(popup()->isVisible());
    }

    QWidget window;
    QList<ButtonWidget *> items;
    PopupButtonWidget *button = nullptr;
    QWidget *bystander = nullptr;
};

} // namespace

class TstPopup : public QObject
{
    Q_OBJECT

private slots:
    void closesOnEscapeOutsidePressAndFocusLoss()
    {
        Fixture f;
        QCOMPARE(f.popup()->parentWidget(), &f.window);
        QCOMPARE(f.popup()->popupButton(), f.button);
        QVERIFY(!f.popup()->isVisible());
        QSignalSpy closed(f.popup(), &PopupWindow::closed);

        f.open();
        QCOMPARE(QWidget::keyboardGrabber(), f.popup());
        QCOMPARE(f.popup()->focusWidget(), f.items.first());
        QTest::keyClick(f.popup(), Qt::Key_Escape);
        QVERIFY(!f.popup()->isVisible());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!f.button->isChecked());
        QVERIFY(QWidget::keyboardGrabber() != f.popup());

        // A press on an item stays inside; one elsewhere closes on the next turn.
        f.open();
        QTest::mousePress(f.items.at(1), Qt::RightButton);
        QTest::qWait(20);
        QVERIFY(f.popup()->isVisible());
        QTest::mousePress(f.bystander, Qt::LeftButton);
        QVERIFY(f.popup()->isVisible());
        QTRY_VERIFY(!f.popup()->isVisible());
        QCOMPARE(closed.count(), 2);
        QTest::mouseRelease(f.bystander, Qt::LeftButton);

        // A press in another window closes it too.
        QWidget other;
        other.resize(100, 100);
        other.show();
        (void)ProgressWait::waitForWindowExposed(&other);
        f.open();
        QTest::mouseClick(&other, Qt::LeftButton);
        QTRY_VERIFY(!f.popup()->isVisible());

        // Focus leaving the panel closes it.
        f.open();
        f.popup()->setFocus();
        QTRY_VERIFY(f.popup()->hasFocus());
        f.bystander->setFocus();
        QTRY_VERIFY(!f.popup()->isVisible());

        // A second click on the button closes it; the queued close follows.
        f.open();
        QTest::mouseClick(f.button, Qt::LeftButton);
        QVERIFY(!f.popup()->isVisible());
    }

    void arrowsAndEnterDriveTheItems()
    {
        Fixture f;
        f.open();
        QTest::keyClick(f.popup(), Qt::Key_Down);
        QCOMPARE(f.popup()->focusWidget(), f.items.at(1));
        QTest::keyClick(f.popup(), Qt::Key_Right);
        QCOMPARE(f.popup()->focusWidget(), f.items.at(2));
        QTest::keyClick(f.popup(), Qt::Key_Up);
        QCOMPARE(f.popup()->focusWidget(), f.items.at(1));
        QTest::keyClick(f.popup(), Qt::Key_Left);
        QTest::keyClick(f.popup(), Qt::Key_Left);
        QCOMPARE(f.popup()->focusWidget(), f.items.at(2));

        // Enter presses the focused item, which closes the panel.
        QSignalSpy clicked(f.items.at(2), &ButtonWidget::clicked);
        QTest::keyClick(f.popup(), Qt::Key_Return);
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!f.popup()->isVisible());
    }

    void withoutTheKeyboardGrabOnlyEscapeWorks()
    {
        QWidget window;
        window.resize(300, 200);
        auto *owner = new QWidget(&window);
        auto *popup = new PopupWindow(owner);
        QVERIFY(!popup->popupButton());
        popup->setGrabsKeyboard(false);
        auto *a = new ButtonWidget(popup, QStringLiteral("A"));
        auto *b = new ButtonWidget(popup, QStringLiteral("B"));
        a->setGeometry(0, 0, 80, 30);
        b->setGeometry(0, 30, 80, 30);
        popup->setGeometry(10, 10, 80, 60);
        window.show();
        (void)ProgressWait::waitForWindowExposed(&window);
        popup->show();
        QVERIFY(QWidget::keyboardGrabber() != popup);
        a->setFocus();
        QSignalSpy clicked(a, &ButtonWidget::clicked);
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QCOMPARE(popup->focusWidget(), a);
        QCOMPARE(clicked.count(), 0);
        QSignalSpy closed(popup, &PopupWindow::closed);
        QTest::keyClick(popup, Qt::Key_Escape);
        QVERIFY(!popup->isVisible());
        QCOMPARE(closed.count(), 1);
    }

    void opensUnderTheButtonOrAboveItNearTheBottom()
    {
        Fixture f;
        f.open();
        // Items line up with the button's left edge; the panel opens 1 px
        // below it and holds them with 4 px margins and 2 px between.
        // (Buttons are at least 46 px high.)
        const QRect button = f.button->geometry();
        QCOMPARE(f.popup()->pos(), QPoint(button.x() - 4, button.bottom() + 1));
        int itemsHeight = 0;
        for (ButtonWidget *item : qAsConst(f.items))
            itemsHeight += item->height();
        QCOMPARE(f.popup()->height(), 4 + itemsHeight + 2 * 2 + 4);
        QCOMPARE(f.popup()->width(), 4 + 120 + 4);
        QCOMPARE(f.items.first()->mapTo(&f.window, QPoint(0, 0)).x(), button.x());

        Fixture low(300 - 50);
        low.open();
        QCOMPARE(low.popup()->geometry().bottom() + 1, low.button->y());
        QCOMPARE(low.popup()->x(), 50 - 4);

        // An alignment it cannot place keeps that coordinate at the button.
        Fixture centred;
        centred.button->setPopupAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        QTest::ignoreMessage(QtWarningMsg, "Do not support this align for popup");
        centred.open();
        QCOMPARE(centred.popup()->pos(), QPoint(50, centred.button->geometry().bottom() + 1));
    }

    void relayingOutReplacesOnlyTheItemsThatGo()
    {
        Fixture f;
        QPointer<ButtonWidget> kept = f.items.at(0);
        QPointer<ButtonWidget> gone = f.items.at(1);
        auto *added = new ButtonWidget(&f.window, QStringLiteral("Four"));
        added->resize(120, 30);
        f.button->setItems({kept.data(), added});
        f.button->layoutItems();
        deliverDeferredDeletes();
        QVERIFY(kept);
        QVERIFY(!gone);
        QCOMPARE(f.popup()->height(), 4 + kept->height() + added->height() + 2 + 4);
        QVERIFY(kept->property("HIGH_PRIORITY_KEY").toBool());
        QCOMPARE(kept->focusPolicy(), Qt::StrongFocus);
        // The kept button still closes the panel.
        f.open();
        QTest::mouseClick(kept, Qt::LeftButton);
        QVERIFY(!f.popup()->isVisible());
    }

    void aDerivedOwnerIsNotClosedThroughItsButton()
    {
        QWidget window;
        window.resize(200, 200);
        auto *derived = new DerivedPopupButton(QStringLiteral("D"), QList<QWidget *>(), 1, &window);
        QVERIFY(!derived->popup()->popupButton());
        window.show();
        (void)ProgressWait::waitForWindowExposed(&window);
        // An empty list opens an empty panel without focusing anything.
        QTest::mouseClick(derived, Qt::LeftButton);
        QVERIFY(derived->popup()->isVisible());
        QCOMPARE(derived->popup()->size(), QSize(8, 8));
        derived->setPushed(true);
        derived->popup()->closePopup();
        QVERIFY(derived->isChecked());
    }
};

KORBO_TEST_GUI_MAIN(TstPopup)
#include "tst_popup.moc"
