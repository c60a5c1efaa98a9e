// The editable name strip on real widgets under Xvfb: presses, in-place
// editing through the pencil button, cancelling, and its background read back
// from the grabbed widget.
#include "widgets/DeckHeaderWidget.h"
#include "widgets/ButtonWidget.h"
#include "widgets/LineEditWidget.h"
#include "widgets/UiStyle.h"

#include "app/UiColors.h"

#include "tests/support/TestMain.h"

#include <QSignalSpy>

// Drives an editable name strip with synthesised mouse, key and hover events, then checks its
// signals, child widgets and painted pixels. Every test builds its own strip and reaches the
// button and line editor inside it by child lookup, so no widget outlives its test. What the tests
// share is the application state that initTestCase sets up first. Signal spies are attached before
// the interaction they count.
void korboInitResources();

namespace {

// Delivered synchronously, so the strip has handled the hover by the time this returns and the
// caller can check at once. The real pointer does not move.
void sendEnter(QWidget *w)
{
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// Takes the first ButtonWidget found at any depth, so a second button inside the strip could make
// this return the wrong one.
ButtonWidget *pencil(DeckHeaderWidget &header)
{
    return header.findChild<ButtonWidget *>();
}

LineEditWidget *editor(DeckHeaderWidget &header)
{
    return header.findChild<LineEditWidget *>();
}

} // namespace

// Qt Test runs the private slots in declaration order; backgroundByHighlight runs once for each
// row of its _data slot.
class TstDeckHeader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        korboInitResources();
        applyColorScheme(0);
    }

    void pencilShowsOnlyWhileHoveredAndEnabled()
    {
        DeckHeaderWidget header(QStringLiteral("Stage"));
        header.resize(300, 30);
        header.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&header));
        QCOMPARE(header.statusTip(), QStringLiteral("Stage ()"));
        QVERIFY(!pencil(header)->isVisible());
        QCOMPARE(pencil(header)->size(), QSize(32, 32));
        QCOMPARE(pencil(header)->statusTip(), QStringLiteral("Edit the name."));
        sendEnter(&header);
        QVERIFY(pencil(header)->isVisible());
        sendLeave(&header);
        QVERIFY(!pencil(header)->isVisible());

        // The pencil is already hidden here, so this checks that a new enter does not reveal it,
        // not that disabling hides a visible one.
        header.setEnabled(false);
        sendEnter(&header);
        QVERIFY(!pencil(header)->isVisible());
    }

    void editByPencilAndReturn()
    {
        DeckHeaderWidget header(QStringLiteral("Stage"));
        header.resize(300, 30);
        header.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&header));
        QSignalSpy changed(&header, &DeckHeaderWidget::textChanged);
        QSignalSpy clicks(&header, &DeckHeaderWidget::mouseClick);
        QSignalSpy doubles(&header, &DeckHeaderWidget::mouseDoubleClick);

        sendEnter(&header);
        QTest::mouseClick(pencil(header), Qt::LeftButton);
        LineEditWidget *edit = editor(header);
        QVERIFY(edit->isVisible());
        QVERIFY(!pencil(header)->isVisible());
        QCOMPARE(edit->text(), QStringLiteral("Stage"));
        // The whole name is selected, so the typing below replaces it: the result is "Left", not
        // "StageLeft".
        QCOMPARE(edit->selectedText(), QStringLiteral("Stage"));
        QCOMPARE(edit->size(), header.size());
        QCOMPARE(edit->pos(), QPoint(1, 0));

        // While the editor is open a press on the strip is no click; a
        // double click still is reported.
        QTest::mousePress(&header, Qt::LeftButton, Qt::NoModifier, QPoint(250, 5));
        // Both events go to the strip itself although the open editor covers this point, so the
        // strip's own handling is tested.
        QTest::mouseRelease(&header, Qt::LeftButton, Qt::NoModifier, QPoint(250, 5));
        QCOMPARE(clicks.count(), 0);
        QTest::mouseDClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(250, 5));
        QCOMPARE(doubles.count(), 1);

        QTest::keyClicks(edit, QStringLiteral("Left"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY(!edit->isVisible());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("Left"));
        QCOMPARE(header.name(), QStringLiteral("Left"));
        QCOMPARE(header.statusTip(), QStringLiteral("Left ()"));
        // The mouse is still inside: the pencil is back.
        QVERIFY(pencil(header)->isVisible());

        QTest::mouseClick(&header, Qt::LeftButton, Qt::NoModifier, QPoint(150, 15));
        // The spy was never cleared, so a count of 1 also proves that the double click during
        // editing added no click.
        QCOMPARE(clicks.count(), 1);
    }

    void unchangedNameStillReported()
    {
        DeckHeaderWidget header(QStringLiteral("Node"));
        header.resize(300, 30);
        header.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&header));
        // With the window active the editor really holds the focus, and
        // loses it when it closes: still one report. (Another test program
        // on the display may take the activation; the report stays single.)
        header.activateWindow();
        QSignalSpy changed(&header, &DeckHeaderWidget::textChanged);
        const bool active = ProgressWait::waitForWindowActive(&header, 2000);
        header.startEdit();
        // Without activation the focus wait is skipped. Either way the test goes on, since the
        // single report must hold with or without focus.
        if (!active || !ProgressWait::waitFor([&] { return editor(header)->hasFocus(); }, 2000))
            qInfo("The editor did not get the focus; the edit ends by Return alone.");
        QTest::keyClick(editor(header), Qt::Key_Return);
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("Node"));
        // The check above stops as soon as the count is 1; running events a little longer lets a
        // late second report show up.
        QTest::qWait(50);
        QCOMPARE(changed.count(), 1);
    }

    void escapeCancelsAndLeavingKeepsPencilHidden()
    {
        DeckHeaderWidget header(QStringLiteral("Node"));
        header.resize(300, 30);
        header.show();
        QVERIFY(ProgressWait::waitForWindowExposed(&header));
        QSignalSpy changed(&header, &DeckHeaderWidget::textChanged);
        sendEnter(&header);
        header.startEdit();
        // The leave arrives while the editor is open, so closing it must not bring the pencil
        // back, unlike in editByPencilAndReturn.
        sendLeave(&header);
        QTest::keyClicks(editor(header), QStringLiteral("Other"));
        QTest::keyClick(editor(header), Qt::Key_Escape);
        QVERIFY(!editor(header)->isVisible());
        QCOMPARE(editor(header)->text(), QStringLiteral("Node"));
        QCOMPARE(header.name(), QStringLiteral("Node"));
        QVERIFY(!pencil(header)->isVisible());
        QCOMPARE(changed.count(), 0);
    }

    void backgroundByHighlight_data()
    {
        QTest::addColumn<int>("highlight");
        QTest::addColumn<QColor>("colour");
        // The invalid colour tells the test to look up the expected one in UiColors when it runs.
        QTest::newRow("control") << 0 << QColor();
        QTest::newRow("red") << 1 << QColor(100, 20, 10);
        QTest::newRow("green") << 2 << QColor(10, 100, 20);
    }
    void backgroundByHighlight()
    {
        QFETCH(int, highlight);
        QFETCH(QColor, colour);
        const QColor expected = colour.isValid() ? colour : UiColors::color(UiColor::Control);
        QWidget holder;
        QPalette palette;
        // A distinct colour behind the strip: wherever the strip paints nothing, the grab of the
        // holder shows 1, 2, 3.
        palette.setColor(QPalette::Window, QColor(1, 2, 3));
        holder.setPalette(palette);
        holder.setAutoFillBackground(true);
        holder.resize(300, 30);
        auto *header = new DeckHeaderWidget(QStringLiteral("N"), &holder);
        header->resize(300, 30);
        header->setHighlight(highlight);
        const QImage image = holder.grab().toImage();
        QCOMPARE(image.pixelColor(200, 15), expected);
        // The rounded corner is left to what lies below.
        QCOMPARE(image.pixelColor(0, 0), QColor(1, 2, 3));

        // A highlight outside the tested 0 to 2 leaves the middle unpainted, so the holder's
        // colour shows there too.
        header->setHighlight(7);
        QCOMPARE(holder.grab().toImage().pixelColor(200, 15), QColor(1, 2, 3));
    }
};

KORBO_TEST_GUI_MAIN(TstDeckHeader)
#include "tst_deckheader.moc"
