// The small shared pieces of the panels on real widgets under Xvfb: the
// wrapping flow layout, the collapsible group box and the tool-tip filter
// that sends tips to the status bar.
#include "widgets/FlowLayout.h"
#include "widgets/KorboToolTip.h"
#include "widgets/SlideBox.h"
#include "widgets/ButtonWidget.h"
#include "widgets/UiStyle.h"

#include "app/UiColors.h"

#include "tests/support/TestMain.h"

#include <QHelpEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// A widget of a fixed size hint, standing in for a tool button.
class Block : public QWidget
{
public:
    Block(QWidget *parent, QSize hint)
        : QWidget(parent)
        , m_hint(hint)
    {
    }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

bool tipWindowVisible()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            return true;
    return false;
}

} // namespace

class TstPanelPieces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyColorScheme(0); }

    void flowLayoutWraps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<bool>>("hidden");
        // Expected top-left corner of every visible item, then the height.
        QTest::addColumn<QList<QPoint>>("corners");
        QTest::addColumn<int>("height");
        const QList<bool> none{false, false, false};
        // 50 + 2 + 50 ends on x = 101, the last pixel of a 102 px row.
        QTest::newRow("ends exactly on the edge stays")
            << 102 << QList<int>{50, 50, 40} << none << QList<QPoint>{{0, 0}, {52, 0}, {0, 22}} << 42;
        QTest::newRow("one pixel more wraps")
            << 101 << QList<int>{50, 50, 40} << none << QList<QPoint>{{0, 0}, {0, 22}, {52, 22}} << 42;
        QTest::newRow("a too wide first item stays on its row")
            << 40 << QList<int>{60, 30, 30} << none << QList<QPoint>{{0, 0}, {0, 22}, {0, 44}} << 64;
        QTest::newRow("hidden items leave no gap")
            << 200 << QList<int>{50, 50, 50} << QList<bool>{false, true, false}
            << QList<QPoint>{{0, 0}, {52, 0}} << 20;
    }
    void flowLayoutWraps()
    {
        QFETCH(int, width);
        QFETCH(QList<int>, widths);
        QFETCH(QList<bool>, hidden);
        QFETCH(QList<QPoint>, corners);
        QFETCH(int, height);
        QWidget panel;
        auto *flow = new FlowLayout(&panel);
        QList<Block *> blocks;
        for (int i = 0; i < widths.size(); ++i) {
            auto *block = new Block(&panel, QSize(widths[i], 20));
            flow->addWidget(block);
            block->setHidden(hidden[i]);
            if (!hidden[i])
                blocks << block;
        }
        QCOMPARE(flow->heightForWidth(width), height);
        flow->setGeometry(QRect(0, 0, width, 500));
        QCOMPARE(flow->geometry(), QRect(0, 0, width, height));
        QCOMPARE(blocks.size(), corners.size());
        for (int i = 0; i < blocks.size(); ++i)
            QCOMPARE(blocks[i]->geometry(), QRect(corners[i], blocks[i]->sizeHint()));
    }

    void flowLayoutSizesAndItems()
    {
        QWidget panel;
        auto *flow = new FlowLayout(&panel);
        flow->columns = 2;
        flow->addWidget(new Block(&panel, QSize(120, 46)));
        flow->addWidget(new Block(&panel, QSize(90, 30)));
        // Two of the widest side by side with the 2 px spacing between.
        QCOMPARE(flow->minimumSize(), QSize(242, 46));
        QCOMPARE(flow->sizeHint(), QSize(242, 46));
        QCOMPARE(flow->expandingDirections(), Qt::Orientations());
        QVERIFY(flow->hasHeightForWidth());
        flow->setContentsMargins(3, 3, 3, 3);
        QCOMPARE(flow->minimumSize(), QSize(248, 52));
        // Margins round the rows: 3 + 46 + 2 + 30 + 3 when they stack.
        QCOMPARE(flow->heightForWidth(150), 84);

        QCOMPARE(flow->itemAt(2), nullptr);
        QCOMPARE(flow->takeAt(-1), nullptr);
        QLayoutItem *taken = flow->takeAt(1);
        QVERIFY(taken);
        QCOMPARE(flow->count(), 1);
        delete taken->widget();
        delete taken;
    }

    void slideBoxOpensAndCloses()
    {
        QWidget parent;
        auto *content = new QWidget;
        SlideBox box(&parent, content, QStringLiteral("Blending"), false);
        // Created closed: the content is hidden at once.
        QVERIFY(content->isHidden());
        QVERIFY(!box.isOpen());
        QCOMPARE(box.contentLayout()->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(box.header()->height(), 32);
        QCOMPARE(box.header()->text(), QStringLiteral("Blending"));

        QSignalSpy toggled(&box, &SlideBox::toggledBox);
        box.header()->click();
        QCOMPARE(toggled.count(), 1);
        QVERIFY(box.isOpen());
        QVERIFY(!content->isHidden());
        QCOMPARE(box.contentLayout()->contentsMargins(), QMargins(1, 0, 1, 1));
        box.toggle();
        QCOMPARE(toggled.count(), 2);
        QVERIFY(!box.isOpen() && content->isHidden());

        // A box without content never changes and announces nothing.
        SlideBox empty(&parent, nullptr, QStringLiteral("Empty"), true);
        QSignalSpy emptyToggled(&empty, &SlideBox::toggledBox);
        empty.toggle();
        QVERIFY(empty.isOpen());
        QCOMPARE(emptyToggled.count(), 0);
    }

    void slideBoxFrameFollowsHover()
    {
        auto *content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette palette = content->palette();
        // The content inherits the box's background role (Base).
        palette.setColor(QPalette::Base, Qt::magenta);
        content->setPalette(palette);
        content->setFixedHeight(40);
        SlideBox box(nullptr, content, QStringLiteral("Open"), true);
        box.resize(200, 32 + 40 + 1);
        box.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&box));
        // Other tests leave the display's pointer anywhere, possibly over the
        // new window: the box starts from "not hovered" whatever it saw.
        box.hovered(false);
        // The 1 px frame left of and beneath the content shows the box's fill.
        const QImage normal = box.grab().toImage();
        QCOMPARE(normal.pixelColor(0, 50).rgb(), UiColors::color(UiColor::Control).rgb());
        QCOMPARE(normal.pixelColor(100, 72).rgb(), UiColors::color(UiColor::Control).rgb());
        QCOMPARE(normal.pixelColor(100, 50).rgb(), QColor(Qt::magenta).rgb());
        box.hovered(true);
        QCOMPARE(box.grab().toImage().pixelColor(0, 50).rgb(), UiColors::color(UiColor::Hovered).rgb());
        box.hovered(false);
        QCOMPARE(box.grab().toImage().pixelColor(0, 50).rgb(), UiColors::color(UiColor::Control).rgb());
    }

    void toolTipsBecomeStatusText()
    {
        QMainWindow window;
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        auto *tipped = new QPushButton(QStringLiteral("Tipped"));
        tipped->setToolTip(QStringLiteral("Opens the output settings"));
        auto *plain = new QPushButton(QStringLiteral("Plain"));
        layout->addWidget(tipped);
        layout->addWidget(plain);
        window.setCentralWidget(central);
        window.statusBar();
        window.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&window));

        auto hoverFor = [](QWidget *w) {
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
            return QApplication::sendEvent(w, &help);
        };

        // Without the filter the same event makes the tip at once (its
        // window may fade in later), so the checks below can see one.
        hoverFor(tipped);
        QCOMPARE(QToolTip::text(), QStringLiteral("Opens the output settings"));
        QTRY_VERIFY(tipWindowVisible());
        QToolTip::hideText();
        QTRY_VERIFY(!tipWindowVisible());
        QTRY_VERIFY(QToolTip::text().isEmpty()); // the hidden tip is gone

        KorboToolTip filter(&window);
        qApp->installEventFilter(&filter);
        QVERIFY(hoverFor(tipped));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Opens the output settings"));
        QCOMPARE(QToolTip::text(), QString());
        window.statusBar()->clearMessage();
        QVERIFY(hoverFor(plain));
        QCOMPARE(window.statusBar()->currentMessage(), QString());
        QCOMPARE(QToolTip::text(), QString());
        QVERIFY(!tipWindowVisible());
        qApp->removeEventFilter(&filter);
    }
};

KORBO_TEST_GUI_MAIN(TstPanelPieces)
#include "tst_panelpieces.moc"
