// The buttons of the main window's panels and of the tools' settings row,
// pressed as the operator presses them, in the states where they cannot
// act: a locked item, nothing to remove, a name already taken, the item
// limit, the network off. Each leaves the project
// as it was and says why in the status bar (the network panel, a window of
// its own, beside its button too); the same button where it can act does
// its work without such a line.
#include "ui/MainWindow.h"

#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/keys/KeysControlManager.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkSettingsForm.h"
#include "ui/ProjectExplorer.h"
#include "ui/ProjectExplorerItem.h"
#include "ui/SnapshotSelector.h"
#include "widgets/ButtonWidget.h"
#include "widgets/LineEditWidget.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QToolTip>

#include <memory>

namespace {

// The window's NDI and texture outputs take names that other test runs on
// the machine use too.
const ShareScope scope;

// One value per row of the data table. The test switches on it twice, first to bring about the
// state and then to press the button, so a new value needs a case in the second switch, and in the
// first when the default project is not enough.
enum class Press {
    HideLockedFromOutput,
    HideFromOutput,
    SnapshotNameTaken,
    WarpRemoveWithoutElement,
    DefaultMaskOnLocked,
    DefaultMask,
    RemoveMaskPointsWithoutPoint,
    DeleteImageMaskWithoutMask,
};

// The whole project as bytes in memory. Two equal results, taken before and after a press, show
// that the press changed nothing that is stored.
QByteArray projectBytes(Project *project)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    project->store(stream, Project::StoreFull);
    return bytes;
}

} // namespace

// QtTest keeps the values of a data column as variants, which need the type declared. The macro
// must stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Press)

class TstPanelControls : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // Its count is compared with 0 after a refused press, and nothing here sets it back between
    // rows.
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    // One window serves all the tests; init() gives each of them a new default project in it.
    std::unique_ptr<EditorWindow> m_editor;

    Project *project() { return m_editor->project(); }
    MainWindow *window() { return m_editor->window; }
    Canvas *canvas() { return qobject_cast<Canvas *>(m_editor->context.canvas()); }
    QString status() { return m_editor->ui().statusBar->currentMessage(); }

    // Finds a descendant of the main window by its object name. A missing one gives null and a
    // warning with the name, since the null check in the caller cannot tell which widget was
    // sought.
    template <typename W = ButtonWidget>
    W *named(const QString &name)
    {
        W *w = window()->findChild<W *>(name);
        if (!w)
            qWarning("no widget %s", qPrintable(name));
        return w;
    }

    // Visibility is waited for, as a button may appear only after a tool or mode change. Being
    // enabled is checked at once: the buttons tested here must stay enabled even where they cannot
    // act, or they could not answer the press with a reason.
    void click(QWidget *w)
    {
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }

    // The edit switch: slices on its left half, masks on its right.
    void editMasks(bool masks)
    {
        auto *edit = named<QWidget>(QStringLiteral("editSwitch"));
        QVERIFY(edit);
        if ((project()->editMode() == 1) == masks)
            return;
        // The click lands in the middle of the wanted half: on a switch 80 wide, x is 60 for masks
        // and 20 for slices.
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier,
                          QPoint(masks ? edit->width() * 3 / 4 : edit->width() / 4, edit->height() / 2));
        QTRY_COMPARE(project()->editMode() == 1, masks);
    }

    // The id completes the button's object name, so "WARP" finds "tool_WARP". A tool already
    // checked is not clicked again.
    void useTool(const QString &id)
    {
        ButtonWidget *tool = named(QStringLiteral("tool_") + id);
        QVERIFY(tool);
        if (!tool->isChecked())
            click(tool);
        QTRY_VERIFY(tool->isChecked());
    }

    // Waits for the explorer's row of an item. The id alone is not enough: the row found under it
    // must also stand for this very object, so a row belonging to another item with the same id is
    // not taken.
    ProjectExplorerItem *rowOf(MapPrimitive *item)
    {
        ProjectExplorerItem *row = nullptr;
        const bool shown = ProgressWait::waitFor([&] {
            row = window()->explorer()->items().value(item->id());
            return row && row->element() == item;
        });
        // Null when the explorer never showed the item: callers verify it.
        return shown ? row : nullptr;
    }

private slots:
    void initTestCase()
    {
        // First of all, so that the settings written below go to the temporary folders. The
        // settings in turn are written before the window is built.
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        ProjectHistory::install();
        ProjectSnapshots::install();
        // A free port, so that the window does not compete for one that another program or test
        // run holds.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        // The left panel (the tools) shown, as an operator has it.
        SettingsStore::instance()->setValue(QStringLiteral("controlPanelHide"), false);
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        // The window's keys (F9 opens the network panel).
        KeysControlManager::installOn(qApp);
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
    }

    // In reverse order of creation: the window goes while the message box answerer and the
    // temporary folders are still there.
    void cleanupTestCase()
    {
        m_editor.reset();
        m_boxes.reset();
        m_xdg.reset();
    }

    // QtTest runs this before every row as well as every test. The mask rows leave the mask mode
    // and a mask tool on, so both are put back before the new project comes. The message is
    // cleared last, which drops whatever these steps have put in the status bar.
    void init()
    {
        editMasks(false);
        useTool(QStringLiteral("SELECT"));
        project()->newDefault();
        QTRY_VERIFY(project()->currentPrimitive() && rowOf(project()->currentPrimitive()));
        m_editor->ui().statusBar->clearMessage();
    }

    // The second column also picks the kind of check. With words, the press must be refused and
    // the project stay the same; with an empty list, the press must take effect and leave the
    // status bar empty.
    void pressedWhereTheyCannotAct_data()
    {
        QTest::addColumn<Press>("press");
        // Words the status line must hold; none: the button acts and
        // shows no such line.
        QTest::addColumn<QStringList>("reason");

        const QStringList locked{QStringLiteral("\"Slice 1\""), QStringLiteral("locked")};
        QTest::newRow("explorer: hide a locked slice from the output")
            << Press::HideLockedFromOutput << locked;
        QTest::newRow("explorer: hide a slice from the output") << Press::HideFromOutput << QStringList();
        QTest::newRow("snapshots: + with a name already taken")
            << Press::SnapshotNameTaken << QStringList{QStringLiteral("\"stage\""), QStringLiteral("already exists")};
        QTest::newRow("warp: remove without a warping element")
            << Press::WarpRemoveWithoutElement
            << QStringList{QStringLiteral("\"Slice 1\""), QStringLiteral("no current warping element")};
        QTest::newRow("masks: default mask on a locked slice") << Press::DefaultMaskOnLocked << locked;
        QTest::newRow("masks: default mask") << Press::DefaultMask << QStringList();
        QTest::newRow("masks: remove points without a selected point")
            << Press::RemoveMaskPointsWithoutPoint << QStringList{QStringLiteral("no point of a mask")};
        QTest::newRow("image masks: delete without an image mask")
            << Press::DeleteImageMaskWithoutMask << QStringList{QStringLiteral("no image mask")};
    }

    // Runs in a fixed order: set-up, then the reference bytes with a cleared status bar, then the
    // press, then the checks. Changes and messages of the set-up therefore never count as the
    // button's.
    void pressedWhereTheyCannotAct()
    {
        QFETCH(Press, press);
        QFETCH(QStringList, reason);
        auto *slice = qobject_cast<Area *>(project()->currentPrimitive());
        QVERIFY(slice);
        QCOMPARE(slice->name(), QStringLiteral("Slice 1"));

        // Set-up as the operator would meet it.
        switch (press) {
        case Press::HideLockedFromOutput:
        case Press::DefaultMaskOnLocked:
            slice->setLocked(true);
            break;
        case Press::SnapshotNameTaken: {
            auto *selector = window()->findChild<SnapshotSelector *>();
            QVERIFY(selector);
            // Counted first, so that waiting for one entry more proves the snapshot was stored
            // before its name is tried again.
            const int entries = selector->entries().size();
            click(selector->addButton());
            QTRY_VERIFY(selector->nameEdit()->isVisible());
            selector->nameEdit()->selectAll();
            QTest::keyClicks(selector->nameEdit(), QStringLiteral("Stage"));
            QTest::keyClick(selector->nameEdit(), Qt::Key_Return);
            QTRY_COMPARE(selector->entries().size(), entries + 1);
            QCOMPARE(selector->text(), QStringLiteral("Stage"));
            break;
        }
        // Only the tool is chosen; no warping element is made current, which is the state this row
        // needs.
        case Press::WarpRemoveWithoutElement:
            useTool(QStringLiteral("WARP"));
            break;
        case Press::DefaultMask:
            break;
        case Press::RemoveMaskPointsWithoutPoint:
            editMasks(true);
            useTool(QStringLiteral("MASKNEW"));
            // Makes sure that no point is selected when the button is pressed.
            canvas()->clearSelection();
            break;
        case Press::DeleteImageMaskWithoutMask:
            editMasks(true);
            useTool(QStringLiteral("IMAGEMASK"));
            break;
        default:
            break;
        }
        // Shared by the locked and the unlocked row, after the switch, so that the slice is
        // already locked when the mask tool comes up.
        if (press == Press::DefaultMask || press == Press::DefaultMaskOnLocked) {
            editMasks(true);
            useTool(QStringLiteral("MASKNEW"));
        }
        // The reference bytes must not be taken in the middle of a change, or its end would look
        // like the work of the button.
        QTRY_VERIFY(!project()->gestureInProgress());
        m_editor->ui().statusBar->clearMessage();
        const QByteArray before = projectBytes(project());
        const int outputMasks = slice->masks(0).size();

        // The press.
        switch (press) {
        case Press::HideLockedFromOutput:
        case Press::HideFromOutput: {
            ProjectExplorerItem *row = rowOf(slice);
            QVERIFY(row);
            click(row->hideInRenderButton());
            break;
        }
        case Press::SnapshotNameTaken: {
            auto *selector = window()->findChild<SnapshotSelector *>();
            QVERIFY(selector);
            // The entry that was there at the start and the "Stage" stored by the set-up.
            QCOMPARE(selector->entries().size(), 2);
            click(selector->addButton());
            QTRY_VERIFY(selector->nameEdit()->isVisible());
            selector->nameEdit()->selectAll();
            // Differs from the stored "Stage" only in case, so the row also checks that names are
            // compared without regard to case. The status line must quote the name as typed here.
            QTest::keyClicks(selector->nameEdit(), QStringLiteral("stage"));
            QTest::keyClick(selector->nameEdit(), Qt::Key_Return);
            // The name box closes on a refused name too; only the number of entries tells that
            // nothing was added.
            QTRY_VERIFY(!selector->nameEdit()->isVisible());
            QCOMPARE(selector->entries().size(), 2);
            break;
        }
        case Press::WarpRemoveWithoutElement:
            click(named(QStringLiteral("warp_delete")));
            break;
        case Press::DefaultMaskOnLocked:
        case Press::DefaultMask:
            click(named(QStringLiteral("addDefaultMask")));
            break;
        case Press::RemoveMaskPointsWithoutPoint:
            click(named(QStringLiteral("removeMaskPoints")));
            break;
        case Press::DeleteImageMaskWithoutMask:
            click(named(QStringLiteral("delImage")));
            break;
        }
        // Lets the event loop run before the checks. That nothing has changed is no condition one
        // could wait for, so a late effect needs this time to show.
        QTest::qWait(50);

        if (!reason.isEmpty()) {
            for (const QString &word : reason)
                QVERIFY2(status().contains(word), qPrintable(status()));
            // The reason alone is not enough: the stored project must be the same byte for byte,
            // and no message box may have come up.
            QCOMPARE(projectBytes(project()), before);
            QCOMPARE(m_boxes->count(), 0);
            return;
        }
        QVERIFY2(status().isEmpty(), qPrintable(status()));
        switch (press) {
        case Press::HideFromOutput:
            QVERIFY(slice->hideInRender());
            break;
        case Press::DefaultMask:
            QCOMPARE(slice->masks(0).size(), outputMasks + 1);
            break;
        default:
            // Stops a new row with an empty list from passing on an empty status bar alone.
            QFAIL("a row without a reason needs its effect");
        }
    }

    // The slice buttons stop at 1024 items and say so; a group still comes.
    void sliceLimitSaysWhy()
    {
        QList<MapPrimitive *> more;
        // Starts at 1 because the default project already holds one slice: 1 + 1023 new ones make
        // 1024. They are added in one call below.
        for (int i = 1; i < ProjectExplorer::MaxPrimitives; ++i)
            more << project()->newQuadArea();
        project()->addPrimitives(more);
        QCOMPARE(project()->primitiveCount(), 1024);
        // The explorer builds its rows in its own time; its buttons are pressed only once it has
        // caught up.
        QTRY_COMPARE(window()->explorer()->items().size(), 1024);
        m_editor->ui().statusBar->clearMessage();

        click(window()->explorer()->addSliceButton());
        QCOMPARE(project()->primitiveCount(), 1024);
        QVERIFY2(status().contains(QStringLiteral("1024")), qPrintable(status()));
        m_editor->ui().statusBar->clearMessage();
        click(window()->explorer()->addTriangleButton());
        QCOMPARE(project()->primitiveCount(), 1024);
        QVERIFY2(status().contains(QStringLiteral("1024")), qPrintable(status()));

        m_editor->ui().statusBar->clearMessage();
        // The group button is reached through this one; click() then waits until it is visible.
        // The count goes to 1025, so the limit does not hold for groups.
        click(window()->explorer()->customButton());
        click(window()->explorer()->groupButton());
        QTRY_COMPARE(project()->primitiveCount(), 1025);
        QVERIFY(status().isEmpty());
    }

    // The canvas's own zoom bar: each press scales the view by 1.3 about its
    // centre, the reset fits the whole map again.
    void canvasZoomBar()
    {
        // The buttons are told apart by their tool tips; null when none matches, which is checked
        // before the first click.
        auto button = [this](const QString &tip) -> QToolButton * {
            for (QToolButton *b : canvas()->zoomBar()->findChildren<QToolButton *>()) {
                if (b->toolTip() == tip)
                    return b;
            }
            return nullptr;
        };
        QToolButton *in = button(QStringLiteral("Zoom In"));
        QToolButton *reset = button(QStringLiteral("Zoom Reset"));
        QToolButton *out = button(QStringLiteral("Zoom Out"));
        QVERIFY(in && reset && out);
        // Earlier tests may have left another zoom, so the reset comes first and its scale is the
        // measure for the rest.
        click(reset);
        const QPointF fit = canvas()->viewScale();
        const QPointF centre = canvas()->mapToView(QPointF(0.5, 0.5));
        click(in);
        QVERIFY(qAbs(canvas()->viewScale().x() - fit.x() * 1.3) < 1e-6 * fit.x());
        // The tolerance takes the absolute value because the vertical scale may be negative, and
        // nothing is smaller than a negative tolerance.
        QVERIFY(qAbs(canvas()->viewScale().y() - fit.y() * 1.3) < 1e-6 * qAbs(fit.y()));
        click(out);
        // Two steps out after one step in leave one step below the fitted scale: 1.3 / 1.3 / 1.3
        // is about 0.77 of it.
        click(out);
        QVERIFY(qAbs(canvas()->viewScale().x() - fit.x() / 1.3) < 1e-6 * fit.x());
        click(reset);
        QCOMPARE(canvas()->viewScale(), fit);
        // The scale alone would not show a shifted view, so the same map point must also come back
        // to its old place.
        QVERIFY(QLineF(canvas()->mapToView(QPointF(0.5, 0.5)), centre).length() < 1e-6);
    }

    // "Send WOL" with the network off, in the network panel (F9).
    void wakeOnLanSaysWhy()
    {
        // The press can only be refused for this reason while the network is off.
        QVERIFY(!KorboNetworkController::instance()->isEnabled());
        // Sent to the window rather than to a widget, so that the keyboard control installed on
        // the application sees the key.
        QTest::keyPress(window()->windowHandle(), Qt::Key_F9);
        QTest::keyRelease(window()->windowHandle(), Qt::Key_F9);
        QTRY_VERIFY(m_editor->context.networkSettingsWindow());
        QWidget *panel = m_editor->context.networkSettingsWindow();
        QTRY_VERIFY(panel->isVisible());
        auto *wol = panel->findChild<QPushButton *>(QStringLiteral("pushButtonWakeUpLan"));
        QVERIFY(wol);
        QCOMPARE(wol->text(), QStringLiteral("Send WOL"));
        m_editor->ui().statusBar->clearMessage();
        QTest::mouseClick(wol, Qt::LeftButton);
        // Read without waiting, so the line must be set during the click itself; the tool tip may
        // come a little later.
        QVERIFY2(status().contains(QStringLiteral("not enabled")), qPrintable(status()));
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().contains(QStringLiteral("not enabled")));
        panel->close();
    }
};

KORBO_TEST_GL_MAIN(TstPanelControls)
#include "tst_panelcontrols.moc"
