// Every entry of the Project and Edit menus in the real main window under
// Xvfb: each exists with its text and keys, has a receiver, and choosing it
// (from the menu and by its keys) changes something a user can see: the
// project's slices, their order, lock or corners, a switch, the clipboard,
// a file on disk, a question, or a status-bar line that says why nothing
// could be done.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "services/ExportSVGWizard.h"
#include "services/ImportFBXWizard.h"
#include "widgets/CustomGridForm.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/KeyFocus.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Clipboard formats the cases look for or plant. Copy must put data under the slice format. The
// cases that cannot act use its absence to show that nothing was copied.
const QString SliceMime = QStringLiteral("application/korbo-slice");
const QString MaskMime = QStringLiteral("application/korbo-mask");

// The two menus as the operator meets them: the menu holding the entry,
// its object name, text and keys.
struct Entry
{
    // Object name of the menu that directly holds the entry. An entry of a submenu names the
    // submenu, since the check looks among that menu's own actions and does not search deeper.
    const char *menu;
    const char *name;
    const char *text;
    // Portable key text. An empty string means the entry must have no shortcut at all, and it also
    // drops the "by keys" row for that entry.
    const char *keys;
};

// The one table behind both the menu check and the effect check. A new visible entry in either
// menu needs a row here and a case under the same object name in buildCases(), or
// entriesOfTheMenus() fails. Entries of the hidden rotate submenu are listed too, because they
// keep their keys and are chosen like the others.
const Entry Entries[] = {
    {"menu_New", "actionWith_one_quad", "With one quad", "Ctrl+Shift+N"},
    {"menu_New", "actionWith_1x2", "With 1x2", ""},
    {"menu_New", "actionWith_1x3", "With 1x3", ""},
    {"menu_New", "actionWith_2x2", "With 2x2", ""},
    {"menu_New", "actionWith_custom_grid", "With custom grid...", ""},
    {"menu_New", "actionWith_radial_grid", "With radial grid...", ""},
    {"menuProject", "actionLoad", "&Load...", ""},
    {"menuProject", "actionSave", "Save", "Ctrl+S"},
    {"menuProject", "actionSave_As", "Save As...", "Ctrl+Shift+S"},
    {"menuProject", "action3dImport", "3D Import...", ""},
    {"menuProject", "actionImgExport", "Export...", ""},
    {"menuProject", "actionExit", "Exit", ""},
    {"menuEdit", "actionUndo", "Undo", "Ctrl+Z"},
    {"menuEdit", "actionRedo", "Redo", "Ctrl+Shift+Z"},
    {"menuEdit", "actionCopy", "Copy", "Ctrl+C"},
    {"menuEdit", "actionPaste", "Paste", "Ctrl+V"},
    {"menuEdit", "actionSelect_All", "Select All", "Ctrl+A"},
    {"menuEdit", "actionSolo_edit", "Only the current", "Ctrl+E"},
    {"menuEdit", "actionSync_IO_edit", "Sync IO edit ", ""},
    {"menuEdit", "actionAllow_to_drag_outside", "Allow to drag outside", ""},
    {"menuEdit", "actionLock", "Lock/Unlock", "L"},
    {"menuEdit", "actionInto_group", "Group", "Ctrl+G"},
    {"menuEdit", "actionMake_equal_IO", "Make equal IO", "Ctrl+/"},
    {"menuReorder", "actionMove_up", "Move up", "Ctrl+Shift+PgUp"},
    {"menuReorder", "actionMove_down", "Move down", "Ctrl+Shift+PgDown"},
    {"menuRotate", "actionRotate_CC", "Rotate CW", "Ctrl+["},
    {"menuRotate", "actionRotate_CCW", "Rotate CCW", "Ctrl+]"},
    {"menuRotate", "actionFlip_Horizontal", "Flip Horizontal", "Ctrl+Shift+H"},
    {"menuRotate", "actionFlip_Vertical", "Flip Vertical", "Ctrl+Shift+V"},
};

// Returns null for a name without a row. The menu walk uses that as its sign of a missing row,
// while choose() and lockedSliceKeysSayWhy() read the keys from the result at once, so they may be
// given only names from the table.
const Entry *entryNamed(const QString &name)
{
    for (const Entry &entry : Entries) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

// Corners in the primitives' order: left top, right top, right bottom, left
// bottom (map y up).
QPolygonF quad(double x0, double y0, double w, double h)
{
    // For example quad(0.02, 0.2, 0.25, 0.5) gives (0.02, 0.7), (0.27, 0.7), (0.27, 0.2), (0.02,
    // 0.2). The order counts: the turn and flip cases below pick corners by index.
    return QPolygonF({QPointF(x0, y0 + h), QPointF(x0 + w, y0 + h), QPointF(x0 + w, y0), QPointF(x0, y0)});
}

// Compares point by point from index 0, so the same outline starting at another corner counts as
// different. The rotate cases rest on this, as a turn of the output only shifts the point order.
// The small absolute tolerance absorbs rounding in coordinates that were computed.
bool samePolygon(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (qAbs(a[i].x() - b[i].x()) > 1e-9 || qAbs(a[i].y() - b[i].y()) > 1e-9)
            return false;
    }
    return true;
}

// Gives failed comparisons a readable text: the points in their stored order, so that a shifted
// start corner can be told from moved corners.
QString describe(const QPolygonF &p)
{
    QStringList parts;
    for (const QPointF &q : p)
        parts << QStringLiteral("(%1, %2)").arg(q.x()).arg(q.y());
    return parts.join(' ');
}

// An item's output corners; an item gone (an undo that went too far) is
// told, not read.
QString describe(const MapPrimitive *item)
{
    return item ? describe(item->outputPolygon()) : QStringLiteral("the item is gone");
}

// The cells of a grid of the unit square, as sorted box texts.
QStringList gridCells(int columns, int rows)
{
    // Each cell is written as left, low y, right, high y, with four decimals. gridCells(2, 1)
    // gives "0.0000 0.0000 0.5000 1.0000" and "0.5000 0.0000 1.0000 1.0000".
    QStringList cells;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            cells << QStringLiteral("%1 %2 %3 %4")
                         .arg(double(c) / columns, 0, 'f', 4)
                         .arg(double(r) / rows, 0, 'f', 4)
                         .arg(double(c + 1) / columns, 0, 'f', 4)
                         .arg(double(r + 1) / rows, 0, 'f', 4);
    }
    // Sorting both this list and the one from outputBoxes() makes the comparison independent of
    // the order in which the program creates the cells.
    cells.sort();
    return cells;
}

// The counterpart of gridCells(): its texts must keep the same field order and precision, or equal
// grids would compare as different. Only bounding boxes are compared, so corner order and slanted
// edges go unnoticed here.
QStringList outputBoxes(const QList<Area *> &slices)
{
    QStringList boxes;
    for (Area *slice : slices) {
        // QRectF::top() is the smaller y. With the map's y pointing up that is the cell's lower
        // edge, which matches r / rows in gridCells().
        const QRectF box = slice->outputPolygon().boundingRect();
        boxes << QStringLiteral("%1 %2 %3 %4")
                     .arg(box.left(), 0, 'f', 4)
                     .arg(box.top(), 0, 'f', 4)
                     .arg(box.right(), 0, 'f', 4)
                     .arg(box.bottom(), 0, 'f', 4);
    }
    boxes.sort();
    return boxes;
}

// Reads the corners as plain values, so a list taken before a command stays as it was while the
// slice changes. The caller must pass a real item, as the pointer is used unchecked.
QList<QPointF> inputCornerPoints(MapPrimitive *item)
{
    QList<QPointF> points;
    // Parameters alternate x and y. The loop takes at most four pairs, and the i + 1 bound keeps a
    // trailing x without its y from being read.
    const QList<Parameter *> &corners = item->inputCornerParameters();
    for (int i = 0; i + 1 < corners.size() && i < 8; i += 2)
        points << QPointF(corners[i]->toDouble(), corners[i + 1]->toDouble());
    return points;
}

// One triangle facing a camera 100 units in front of it: a scene the 3D
// import turns into one slice.
bool writeTriangleScene(const QString &path)
{
    // The camera sees 90 degrees across at aspect 2, so at distance 100 the view is 200 wide and
    // 100 high. The triangle runs from -50 to 50 across and from -25 to 25 upwards, and so lies
    // wholly in view. The index list "0 0 1 0 2 0" pairs each of the three corners with the single
    // normal.
    const QString doc = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
        "<asset><up_axis>Y_UP</up_axis></asset>"
        "<library_cameras><camera id=\"Cam-camera\" name=\"Cam\"><optics><technique_common><perspective>"
        "<xfov>90</xfov><aspect_ratio>2</aspect_ratio><znear>1</znear><zfar>1000</zfar>"
        "</perspective></technique_common></optics></camera></library_cameras>"
        "<library_geometries><geometry id=\"M-mesh\" name=\"M\"><mesh>"
        "<source id=\"M-positions\"><float_array id=\"M-positions-array\" count=\"9\">"
        "-50 -25 0 50 -25 0 0 25 0</float_array><technique_common>"
        "<accessor source=\"#M-positions-array\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
        "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
        "<source id=\"M-normals\"><float_array id=\"M-normals-array\" count=\"3\">0 0 1</float_array>"
        "<technique_common><accessor source=\"#M-normals-array\" count=\"1\" stride=\"3\">"
        "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
        "</accessor></technique_common></source>"
        "<vertices id=\"M-vertices\"><input semantic=\"POSITION\" source=\"#M-positions\"/></vertices>"
        "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#M-vertices\" offset=\"0\"/>"
        "<input semantic=\"NORMAL\" source=\"#M-normals\" offset=\"1\"/><vcount>3</vcount>"
        "<p>0 0 1 0 2 0</p></polylist></mesh></geometry></library_geometries>"
        "<library_visual_scenes><visual_scene id=\"Scene\" name=\"Scene\">"
        "<node id=\"Cam\" name=\"Cam\" type=\"NODE\"><translate>0 0 100</translate>"
        "<instance_camera url=\"#Cam-camera\"/></node>"
        "<node id=\"Mesh\" name=\"Mesh\" type=\"NODE\"><instance_geometry url=\"#M-mesh\" name=\"M\"/></node>"
        "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#Scene\"/></scene>"
        "</COLLADA>\n");
    // The QFile is local, so it is flushed and closed when the function returns, before the import
    // opens the path. A failed open or an empty write gives false.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(doc.toUtf8()) > 0;
}

// Runs act on the next modal dialog of type D once it is shown, from the
// dialog's own event loop, as an operator's clicks would come.
template<typename D>
void whenShown(std::function<void(D *)> act)
{
    // Must be armed before the entry is chosen, because a modal dialog keeps the call to trigger()
    // from returning until it is closed. The timer lives on the heap so that it outlasts the
    // arranging step, and it polls every 20 ms until a matching dialog is up.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The cast yields null when there is no modal widget or when it is of another type, such
        // as a message box. The timer then simply tries again at its next tick.
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before act runs, since the clicks may spin an event loop and a further tick
        // would act on the same dialog twice. Deletion is deferred because this code is running
        // inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        act(dialog);
    });
    timer->start();
}

// How many objects listen to a signal of an action.
struct ReceiverCount : QObject
{
    // QObject::receivers() is protected, so it is reached through a subclass. The signal has to be
    // given in the text form that SIGNAL() produces.
    static int of(QObject *object, const char *signal)
    {
        return static_cast<ReceiverCount *>(object)->receivers(signal);
    }
};

} // namespace

// One main window and one project serve the whole run, so each test builds its own starting state
// with fresh() and does not count on what the last one left. Qt Test's QVERIFY and QCOMPARE return
// only from the function or lambda they stand in. A caller that must not go on after a failed
// helper therefore has to ask QTest::currentTestFailed().
class TstMenuActionsProjectEdit : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    // Stands in for the person answering message boxes. The tests compare its count before and
    // after a command and read the title, text and buttons of the last box.
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;
    // The hook that was in place before initTestCase() set its own, put back in cleanupTestCase().
    // The hook set here captures this object and must not outlive it.
    FileDialogExecHook m_previousDialogs;
    QTemporaryDir m_dir;
    // The file dialogs' answer (none: cancelled) and the titles they showed.
    QString m_fileAnswer;
    // Shows whether a file dialog was opened at all: Load and Save As expect exactly one title,
    // while Save on a project that has its file expects none.
    QStringList m_dialogTitles;

    // What one entry must do: the state it starts from and what must have
    // changed after it was chosen.
    struct Case
    {
        // Runs before the entry is chosen. It can also plant the answers to dialogs that the entry
        // will open.
        std::function<void()> arrange;
        // Runs after the entry was chosen. Where the effect arrives later, through the event loop,
        // it has to wait with the QTRY macros.
        std::function<void()> verify;
    };
    // Keyed by the action's object name and filled once by buildCases(). The same case serves the
    // row from the menu and the row by keys, so its arranging step must work twice in one run.
    QHash<QString, Case> m_cases;

    Project *project() { return m_editor->project(); }
    MainWindow *window() { return m_editor->window; }
    Ui::MainWindow &ui() { return m_editor->ui(); }
    HistoryStack *history() { return ProjectHistory::stackOf(project()); }
    // Null when no item has the name, which the cases use to show that the old slices are gone.
    // Look items up again after a load, undo or redo instead of keeping the pointer.
    MapPrimitive *named(const QString &name) { return project()->primitiveByName(name); }
    QClipboard *clipboard() { return QApplication::clipboard(); }
    QString status() { return window()->statusBar()->currentMessage(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QAction *action(const QString &name) { return window()->findChild<QAction *>(name); }

    // The list runs from back to front: with A, B, C the slice at the back is A and the one in
    // front is C. Moving A up therefore gives B, A, C.
    QStringList names(bool topLevelOnly = false)
    {
        QStringList list;
        for (MapPrimitive *item : project()->orderedPrimitives(topLevelOnly))
            list << item->name();
        return list;
    }

    // A new project of top-level slices with these names, each with its own
    // input and output corners; the first is current and alone selected.
    void fresh(const QStringList &slices)
    {
        // The modes and switches come first because earlier rows may have left them on: the switch
        // cases end with their option set, and the mask mode row changes the edit mode.
        project()->setEditMode(0);
        project()->setInputMode(false);
        project()->setOption(Project::SoloEdit, false);
        project()->setOption(Project::LiveMode, false);
        project()->setOption(Project::AllowOutside, false);
        project()->setSyncIOEdit(false);
        project()->newDefault();
        // A default project already holds one slice, which takes the first name. Only the names
        // from index 1 on need a slice of their own, so the project ends up with exactly the names
        // given.
        project()->orderedPrimitives().value(0)->setName(slices.value(0));
        for (int i = 1; i < slices.size(); ++i) {
            // newQuadArea() only makes the slice. It belongs to the project's order once
            // addPrimitive() has been called.
            Area *slice = project()->newQuadArea();
            slice->setName(slices.at(i));
            project()->addPrimitive(slice);
        }
        for (int i = 0; i < slices.size(); ++i) {
            MapPrimitive *item = named(slices.at(i));
            // Slice 0 gets input x from 0 to 0.3 and output x from 0.02 to 0.27, slice 1 gets
            // output x from 0.32 to 0.57, and slice 2 from 0.62 to 0.87. The outputs do not
            // overlap, and input and output differ in each slice, so a change to the wrong slice
            // or the wrong side shows. Up to three slices stay inside the unit square.
            item->setInputCorners(quad(0.1 * i, 0.05, 0.3, 0.6));
            item->setOutputCorners(quad(0.3 * i + 0.02, 0.2, 0.25, 0.5));
        }
        selectOnly({named(slices.value(0))}, named(slices.value(0)));
    }

    // The current item and the selection are set apart from each other, so a test can have
    // selected slices with no current one. The selection flags are written last and for each item,
    // which overrides whatever making an item current may have selected.
    void selectOnly(const QList<MapPrimitive *> &items, MapPrimitive *current)
    {
        project()->setCurrentPrimitive(current);
        for (MapPrimitive *item : project()->primitivesById())
            item->setSelected(items.contains(item));
    }

    // The state now in the history is the one an undo comes back to; what
    // follows is a command of its own, as the press or key that gives it
    // begins one in the program (the fixture's edits come through no hand).
    void settle()
    {
        // The order matters: first the arranged state is captured, then the boundary is marked, so
        // that the next change becomes a separate step and is not merged into the arrangement.
        // Without it, undoing a turn could take the setting of the corners back too.
        project()->captureHistoryState();
        project()->markHistoryBoundary();
        QVERIFY(!history()->hasPending());
    }

    // Shortcuts reach an active window only; other programs on the shared
    // display may take the focus at any moment.

    void choose(const QString &name, bool byKeys)
    {
        // Failures in here end only this function, so choosingHasAnEffect() asks for them before
        // it goes on to verify.
        QAction *entry = action(name);
        QVERIFY(entry);
        // Triggering a disabled action does nothing and reports nothing. Checking first tells a
        // greyed-out entry from one that ran without effect.
        QVERIFY2(entry->isEnabled(), qPrintable(name + " is disabled"));
        if (!byKeys) {
            // Runs the connected slots directly. With an entry that opens a modal dialog this call
            // returns only after the dialog has been closed.
            entry->trigger();
            return;
        }
        QVERIFY(activateWindow(window()));
        // The keys come from the table and not from the action, so this path also proves that the
        // documented shortcut leads to the entry. The key events go to the main window, which has
        // to be active for the shortcut to match.
        QTest::keySequence(window(), QKeySequence(QString::fromLatin1(entryNamed(name)->keys)));
    }

    // Events are processed once first, so that work already queued by the command can reach the
    // history before it is asked whether anything is pending. Asked too early, it could report
    // quiet before the change was even noticed.
    void waitForQuietHistory()
    {
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!history()->hasPending(), 5000);
    }

    void buildCases();

private slots:
    // The order is part of the setup: the temporary environment comes before the first use of the
    // settings, and the processors, the history and the settings are in place before the window
    // starts.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        registerProcessorPrototypes();
        ProjectHistory::install();
        // Signals that carry this type through a queued connection need it registered by name.
        qRegisterMetaType<QVector<Element *>>();
        // Set before the window starts, so that the port it reads is one that was free on this
        // machine and not a fixed number another running program may hold.
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        // Replaces the running of file dialogs: none waits for a person. Each dialog's title is
        // noted, then an empty m_fileAnswer cancels it, and any other answer is selected and
        // accepted, as if the operator had typed that path.
        m_previousDialogs = setFileDialogExecHook([this](QFileDialog &dialog) {
            m_dialogTitles << dialog.windowTitle();
            if (m_fileAnswer.isEmpty())
                return int(QDialog::Rejected);
            dialog.selectFile(m_fileAnswer);
            return int(QDialog::Accepted);
        });
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
        QVERIFY(history());
        buildCases();
    }

    // Qt Test calls this before each data row. Clearing the answer makes cancelling the default,
    // and clearing the status bar keeps a message from the previous row from passing for this
    // one's. The project is left alone, as resetting it is the work of fresh().
    void init()
    {
        m_fileAnswer.clear();
        m_dialogTitles.clear();
        window()->statusBar()->clearMessage();
    }

    // The window goes first, while the file dialog hook and the message box answerer still stand,
    // so a question asked during its destruction does not wait for a person. The temporary
    // environment goes last.
    void cleanupTestCase()
    {
        m_editor.reset();
        setFileDialogExecHook(m_previousDialogs);
        m_boxes.reset();
        m_xdg.reset();
    }

    // Each entry stands in its menu with its text and keys, and something
    // listens to it; every visible entry of the two menus has a row.
    void entriesOfTheMenus()
    {
        for (const Entry &entry : Entries) {
            const QString name = QString::fromLatin1(entry.name);
            QAction *found = action(name);
            QVERIFY2(found, entry.name);
            QCOMPARE(found->text(), QString::fromLatin1(entry.text));
            // For an entry with empty keys this compares with an empty sequence, so a shortcut
            // that was added without a table row fails here too.
            QCOMPARE(found->shortcut(), QKeySequence(QString::fromLatin1(entry.keys)));
            auto *menu = window()->findChild<QMenu *>(QString::fromLatin1(entry.menu));
            QVERIFY2(menu && menu->actions().contains(found), entry.name);
            QVERIFY2(found->isVisible(), entry.name);
            // Checkable entries may be connected through toggled() instead of triggered(), so
            // either signal counts as being listened to.
            const int listeners = ReceiverCount::of(found, SIGNAL(triggered(bool))) +
                                  ReceiverCount::of(found, SIGNAL(toggled(bool)));
            QVERIFY2(listeners > 0, entry.name);
            QVERIFY2(m_cases.contains(name), entry.name);
        }

        // Whatever the operator can reach in the two menus is in the table.
        std::function<void(QMenu *)> walk = [&](QMenu *menu) {
            // Visibility is tested before descending, so a hidden submenu is skipped with all it
            // holds. A submenu's own action needs no row; only the entries inside it do. A failed
            // QVERIFY2 leaves this one call of the lambda, but the test is still marked as failed.
            for (QAction *entry : menu->actions()) {
                if (entry->isSeparator() || !entry->isVisible())
                    continue;
                if (entry->menu())
                    walk(entry->menu());
                else
                    QVERIFY2(entryNamed(entry->objectName()),
                             qPrintable(entry->objectName() + " (" + entry->text() + ") has no row"));
            }
        };
        walk(ui().menuProject);
        walk(ui().menuEdit);
        // The rotate submenu is hidden; its keys still work.
        QVERIFY(!ui().menuRotate->menuAction()->isVisible());
    }

    // Choosing an entry from its menu, and again by its keys, has its
    // effect.
    void choosingHasAnEffect_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("byKeys");
        // An entry with keys gives two rows, such as "actionUndo" and "actionUndo by keys". One
        // without keys gives only the first.
        for (const Entry &entry : Entries) {
            QTest::newRow(entry.name) << QString::fromLatin1(entry.name) << false;
            if (*entry.keys)
                QTest::newRow(qPrintable(QString::fromLatin1(entry.name) + " by keys"))
                    << QString::fromLatin1(entry.name) << true;
        }
    }
    void choosingHasAnEffect()
    {
        QFETCH(QString, name);
        QFETCH(bool, byKeys);
        QVERIFY(m_cases.contains(name));
        const Case c = m_cases.value(name);
        // The history's steps must end where the commands end, on a
        // machine of any speed.
        std::unique_ptr<BusyProcessors> busy;
        // Held until the function returns, so the load covers arranging, choosing and verifying
        // alike.
        if (name == QLatin1String("actionUndo") || name == QLatin1String("actionRedo"))
            busy = std::make_unique<BusyProcessors>();
        c.arrange();
        // A failed check inside the lambda has returned only from the lambda. Without this
        // question the entry would be chosen on a state that was never reached.
        if (QTest::currentTestFailed())
            return;
        choose(name, byKeys);
        if (QTest::currentTestFailed())
            return;
        c.verify();
    }

    // An entry that finds nothing to act on says why in the status bar and
    // changes nothing.
    void cannotActSaysWhy_data()
    {
        // The state text is more than a label: cannotActSaysWhy() matches it, whole or by its
        // beginning, to build the starting state. Rewording one here without changing the match
        // there would silently test the default state instead.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("state");
        const struct
        {
            const char *name;
            const char *state;
        } rows[] = {
            {"actionCopy", "nothing selected"},
            {"actionCopy", "mask mode, no whole mask selected"},
            {"actionPaste", "clipboard without slices or masks"},
            {"actionPaste", "masks without a current slice"},
            {"actionUndo", "no current item"},
            {"actionUndo", "history at its first state"},
            {"actionRedo", "history at its newest state"},
            {"actionSelect_All", "solo edit without a current item"},
            {"actionLock", "nothing selected"},
            {"actionInto_group", "nothing selected"},
            {"actionMove_up", "nothing selected"},
            {"actionMove_up", "already in front"},
            {"actionMove_down", "nothing selected"},
            {"actionMove_down", "already at the back"},
            {"actionRotate_CC", "nothing selected"},
            {"actionRotate_CC", "only locked slices selected"},
            {"actionRotate_CCW", "only locked slices selected"},
            {"actionFlip_Horizontal", "nothing selected"},
            {"actionFlip_Vertical", "only locked slices selected"},
            {"actionMake_equal_IO", "nothing selected"},
            {"actionMake_equal_IO", "only locked slices selected"},
        };
        for (const auto &row : rows)
            QTest::newRow(qPrintable(QString::fromLatin1(row.name) + ", " + row.state))
                << QString::fromLatin1(row.name) << QString::fromLatin1(row.state);
    }
    void cannotActSaysWhy()
    {
        QFETCH(QString, name);
        QFETCH(QString, state);
        // Three slices with A current and selected are the base. The branches below change it by
        // state, and the rows about the history's ends keep it as it is.
        fresh({"A", "B", "C"});
        if (state == QLatin1String("nothing selected") || state.startsWith(QLatin1String("solo edit")) ||
            state == QLatin1String("no current item"))
            selectOnly({}, nullptr);
        // Slices are selected but none is current, so the entries stay enabled and the command
        // itself has to find out that all its targets are locked. With a locked current slice the
        // entries would be greyed out and choose() would fail, which lockedSliceKeysSayWhy()
        // covers.
        if (state.startsWith(QLatin1String("only locked"))) {
            named("A")->setLocked(true);
            named("B")->setLocked(true);
            selectOnly({named("A"), named("B")}, nullptr);
        }
        if (state.startsWith(QLatin1String("mask mode")))
            project()->setEditMode(1);
        if (state.startsWith(QLatin1String("solo edit")))
            project()->setOption(Project::SoloEdit, true);
        // C is the last name in the order and so in front, and A below is the first and so at the
        // back. Moving either one further has no place to go.
        if (state == QLatin1String("already in front"))
            selectOnly({named("C")}, named("C"));
        if (state == QLatin1String("already at the back"))
            selectOnly({named("A")}, named("A"));
        if (state.startsWith(QLatin1String("clipboard without"))) {
            clipboard()->setText(QStringLiteral("plain words"));
        } else if (state.startsWith(QLatin1String("masks without"))) {
            auto *mime = new QMimeData;
            mime->setData(MaskMime, QByteArray::fromHex("00020300" "00000000"));
            clipboard()->setMimeData(mime);
        } else {
            // Plain text gives the clipboard a known content without slices, so slice data found
            // at the end can only come from the command.
            clipboard()->setText(QStringLiteral("kept"));
        }
        settle();
        if (state == QLatin1String("history at its first state")) {
            // A history of the present state alone.
            history()->clear();
            project()->captureHistoryState();
            QTRY_VERIFY_WITH_TIMEOUT(!history()->hasPending(), 5000);
            QCOMPARE(history()->count(), 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!history()->hasPending(), 5000);
        // Points count from 0, so with a single state the current point is 0 and the count is 1.
        // Standing at the last point is what leaves Redo nothing to do.
        QCOMPARE(history()->currentPoint() + 1, history()->count());

        QPolygonF before[3];
        QList<QPointF> inputsBefore[3];
        bool lockedBefore[3];
        const QStringList all = {"A", "B", "C"};
        // Outlines, inputs and locks are taken as values, not pointers, so the comparison below
        // still holds if the command replaces the items.
        for (int i = 0; i < 3; ++i) {
            before[i] = named(all[i])->outputPolygon();
            inputsBefore[i] = inputCornerPoints(named(all[i]));
            lockedBefore[i] = named(all[i])->isLocked();
        }
        const QStringList order = names();
        const int count = project()->primitiveCount();
        // Cleared as late as possible, since the arranging steps may have written a message of
        // their own and the test must see the one from the chosen entry.
        window()->statusBar()->clearMessage();

        choose(name, false);
        // A change that reaches the project or its history only through the event loop has to land
        // before the state is compared, or it would be missed.
        waitForQuietHistory();

        QVERIFY2(!status().isEmpty(), "nothing in the status bar says why");
        QCOMPARE(project()->primitiveCount(), count);
        // Checked before the loop below: equal names mean that A, B and C are still there, so the
        // lookups by name cannot return null.
        QCOMPARE(names(), order);
        for (int i = 0; i < 3; ++i) {
            MapPrimitive *item = named(all[i]);
            QVERIFY2(samePolygon(item->outputPolygon(), before[i]), qPrintable(all[i]));
            QCOMPARE(inputCornerPoints(item), inputsBefore[i]);
            QCOMPARE(item->isLocked(), lockedBefore[i]);
        }
        // Other tests on the same display may take the clipboard meanwhile;
        // only while this program still owns it does it tell what was copied.
        if (clipboard()->ownsClipboard()) {
            const QMimeData *mime = clipboard()->mimeData();
            QVERIFY(mime && !mime->hasFormat(SliceMime));
        }
        project()->setOption(Project::SoloEdit, false);
        project()->setEditMode(0);
    }

    // With the current slice locked its turn, flips and equalising are
    // greyed out; their keys say why instead of doing nothing.
    void lockedSliceKeysSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"actionRotate_CC", "actionRotate_CCW", "actionFlip_Horizontal",
                                 "actionFlip_Vertical", "actionMake_equal_IO"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void lockedSliceKeysSayWhy()
    {
        QFETCH(QString, name);
        fresh({"A"});
        // Locked through the menu entry, the operator's way. The next two checks confirm both the
        // lock and the greyed-out state that this test needs.
        ui().actionLock->trigger();
        QVERIFY(named("A")->isLocked());
        QVERIFY(!action(name)->isEnabled());
        const QPolygonF output = named("A")->outputPolygon();
        const QList<QPointF> input = inputCornerPoints(named("A"));
        // Cleared after locking, so that a message about the lock itself cannot satisfy the search
        // for "locked" below.
        window()->statusBar()->clearMessage();
        QVERIFY(activateWindow(window()));
        // The keys are sent here directly because choose() refuses a disabled entry, and a
        // disabled entry is the very thing being tested.
        QTest::keySequence(window(), QKeySequence(QString::fromLatin1(entryNamed(name)->keys)));
        QVERIFY2(status().contains(QLatin1String("locked")), qPrintable(status()));
        QVERIFY(samePolygon(named("A")->outputPolygon(), output));
        QCOMPARE(inputCornerPoints(named("A")), input);
        // Unlocking must bring the entry back, which shows that the lock alone had greyed it out.
        ui().actionLock->trigger();
        QVERIFY(action(name)->isEnabled());
    }

    // A model file that cannot be read is refused with a message; the
    // project stays as it was.
    void unreadableModelIsRefused()
    {
        fresh({"A"});
        QFile junk(path("junk.dae"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a scene");
        // Closed before the import so that the bytes are on disk when the file is opened for
        // reading.
        junk.close();
        m_fileAnswer = junk.fileName();
        const int boxes = m_boxes->count();
        ui().action3dImport->trigger();
        // The count is read right after trigger() without waiting, so the message has to be shown
        // and answered within the command. Exactly one box is allowed.
        QCOMPARE(m_boxes->count(), boxes + 1);
        QCOMPARE(m_boxes->last().title, QStringLiteral("Import error"));
        QVERIFY(m_boxes->last().text.contains(QStringLiteral("junk.dae")));
        QCOMPARE(names(), QStringList({"A"}));
    }
};

// Nothing here touches the project yet: the lambdas only run when a row calls them. They outlive
// this function, so they capture values and this object but no local by reference. What an
// arranging step must hand to its verifying step travels in dynamic properties of the test object,
// which the next case using the same name overwrites.
void TstMenuActionsProjectEdit::buildCases()
{
    auto topNames = [this] { return names(true); };

    // --- New: each replaces the project without asking.
    auto gridCase = [this](const char *name, int columns, int rows) {
        // Starts from three slices whose names no grid uses, so a grid added to the old project
        // instead of replacing it shows in both the name and the count.
        m_cases[QString::fromLatin1(name)] = {[this] { fresh({"Old 1", "Old 2", "Old 3"}); },
                                              [this, columns, rows] {
                                                  QVERIFY(!named("Old 1"));
                                                  QCOMPARE(project()->areas().size(), columns * rows);
                                                  QCOMPARE(outputBoxes(project()->areas()), gridCells(columns, rows));
                                                  // The name puts the column before the row: for three
                                                  // columns and one row a slice "Cell 3x1" must exist.
                                                  QVERIFY(named(QStringLiteral("Cell %1x%2").arg(columns).arg(rows)));
                                              }};
    };
    // The entries are named rows first, while gridCase takes columns first: 1x2 means one row of
    // two cells.
    gridCase("actionWith_1x2", 2, 1);
    gridCase("actionWith_1x3", 3, 1);
    gridCase("actionWith_2x2", 2, 2);
    m_cases["actionWith_one_quad"] = {[this] { fresh({"Old 1", "Old 2", "Old 3"}); },
                                      [this] {
                                          QCOMPARE(project()->primitiveCount(), 1);
                                          QCOMPARE(project()->areas().size(), 1);
                                          QCOMPARE(project()->areas().first()->cornerCount(), 4);
                                          QVERIFY(!named("Old 1"));
                                      }};
    m_cases["actionWith_custom_grid"] = {[this] {
                                             fresh({"Old 1"});
                                             whenShown<CustomGridForm>([](CustomGridForm *form) {
                                                 // Four by two is deliberately not square: swapped
                                                 // fields would still give 8 slices, but their boxes
                                                 // would differ from gridCells(4, 2).
                                                 form->spinX->setValue(4);
                                                 form->spinY->setValue(2);
                                                 form->btnOk->click();
                                             });
                                         },
                                         [this] {
                                             QCOMPARE(project()->areas().size(), 8);
                                             QCOMPARE(outputBoxes(project()->areas()), gridCells(4, 2));
                                         }};
    // Five sectors in two rings: the inner ring of three-corner slices.
    m_cases["actionWith_radial_grid"] = {[this] {
                                             fresh({"Old 1"});
                                             whenShown<CustomGridForm>([](CustomGridForm *form) {
                                                 form->spinX->setValue(5);
                                                 form->spinY->setValue(2);
                                                 form->btnOk->click();
                                             });
                                         },
                                         [this] {
                                             const QList<Area *> slices = project()->areas();
                                             // Five sectors times two rings make 10 slices, and
                                             // only the 5 of the inner ring come to a point and
                                             // have three corners.
                                             QCOMPARE(slices.size(), 10);
                                             int triangles = 0;
                                             for (Area *slice : slices) {
                                                 QVERIFY(slice->name().startsWith(QLatin1String("Sector ")));
                                                 triangles += slice->cornerCount() == 3 ? 1 : 0;
                                             }
                                             QCOMPARE(triangles, 5);
                                         }};

    // --- files
    m_cases["actionLoad"] = {[this] {
                                 fresh({"L1", "L2"});
                                 QFile file(path("load.kbo"));
                                 QVERIFY(project()->saveToDevice(&file, false));
                                 // Replaces the saved project, so that L1 and L2 can afterwards
                                 // only come from the file.
                                 fresh({"Other"});
                                 m_fileAnswer = path("load.kbo");
                             },
                             [this] {
                                 QCOMPARE(m_dialogTitles, QStringList({"Open KORBO 2 project..."}));
                                 // Loading may finish after the command has returned, so the names
                                 // and the window title are waited for.
                                 QTRY_COMPARE(names(), QStringList({"L1", "L2"}));
                                 QTRY_VERIFY(window()->windowTitle().contains(QLatin1String("load.kbo")));
                             }};
    // A project with a file of its own is written in place, without a
    // question; the file read back holds the change.
    m_cases["actionSave"] = {[this] {
                                 fresh({"S1"});
                                 QFile file(path("save.kbo"));
                                 QVERIFY(project()->saveToDevice(&file, false));
                                 // Loading is what gives the project a file of its own; a project
                                 // that was merely written to a device would not be enough for
                                 // Save to work without a question.
                                 QVERIFY(project()->loadFromFile(path("save.kbo"), false));
                                 // The rename has to wait until loading is over. Before that, S1
                                 // could still be the slice that the load is about to replace.
                                 QTRY_VERIFY(!project()->busy());
                                 named("S1")->setName(QStringLiteral("Renamed"));
                             },
                             [this] {
                                 QVERIFY(m_dialogTitles.isEmpty());
                                 // Emptied before reading back, so that the renamed slice must
                                 // come out of the file and not from memory.
                                 project()->newDefault();
                                 QVERIFY(project()->loadFromFile(path("save.kbo"), false));
                                 QTRY_VERIFY(named("Renamed"));
                             }};
    m_cases["actionSave_As"] = {[this] {
                                    fresh({"As1"});
                                    // This case runs once from the menu and once by keys. Removing
                                    // the file of the first run makes the second prove its own
                                    // writing.
                                    QFile::remove(path("named.kbo"));
                                    // Given without an ending. That named.kbo exists afterwards
                                    // shows that saving adds it.
                                    m_fileAnswer = path("named");
                                },
                                [this] {
                                    QCOMPARE(m_dialogTitles, QStringList({"Save KORBO 2 project..."}));
                                    QVERIFY(QFileInfo(path("named.kbo")).isFile());
                                    QTRY_VERIFY(window()->windowTitle().contains(QLatin1String("named.kbo")));
                                    project()->newDefault();
                                    QVERIFY(project()->loadFromFile(path("named.kbo"), false));
                                    QTRY_VERIFY(named("As1"));
                                }};
    m_cases["action3dImport"] = {[this] {
                                     fresh({"A"});
                                     QVERIFY(writeTriangleScene(path("tri.dae")));
                                     m_fileAnswer = path("tri.dae");
                                     // Two pages are passed with their defaults and the third step
                                     // finishes the wizard. If a page is added or removed, the
                                     // number of next() calls has to follow.
                                     whenShown<ImportFBXWizard>([](ImportFBXWizard *wizard) {
                                         wizard->next();
                                         wizard->next();
                                         wizard->button(QWizard::FinishButton)->click();
                                     });
                                 },
                                 [this] {
                                     // The group is found by the file's name without its ending.
                                     // Both casts give null for another kind of item, so this also
                                     // checks that the import made a group holding one slice.
                                     auto *group = qobject_cast<GroupPrimitives *>(named("tri"));
                                     QVERIFY2(group, qPrintable(names().join(", ")));
                                     QCOMPARE(group->linkedIds().size(), 1);
                                     QVERIFY(qobject_cast<Area *>(project()->primitiveById(group->linkedIds().first())));
                                 }};
    m_cases["actionImgExport"] = {[this] {
                                      fresh({"A", "B"});
                                      QFile::remove(path("outlines.svg"));
                                      m_fileAnswer = path("outlines.svg");
                                      whenShown<ExportSVGWizard>([](ExportSVGWizard *wizard) {
                                          wizard->button(QWizard::FinishButton)->click();
                                      });
                                  },
                                  [this] {
                                      QFile file(path("outlines.svg"));
                                      QVERIFY(file.open(QIODevice::ReadOnly));
                                      const QByteArray svg = file.readAll();
                                      QVERIFY(svg.contains("<svg"));
                                      // The drawing may describe an outline by any of these
                                      // elements, so the test asks for one of them and not for a
                                      // certain form.
                                      QVERIFY(svg.contains("<path") || svg.contains("<polygon") ||
                                              svg.contains("<polyline"));
                                  }};
    // On the air, Exit asks first; the unattended answer keeps the window.
    m_cases["actionExit"] = {[this] {
                                 fresh({"A"});
                                 project()->setOption(Project::LiveMode, true);
                                 setProperty("boxes", m_boxes->count());
                             },
                             [this] {
                                 QCOMPARE(m_boxes->count(), property("boxes").toInt() + 1);
                                 QCOMPARE(m_boxes->last().title, QStringLiteral("Warning"));
                                 // Either question is accepted, but it has to offer Cancel, and
                                 // the window must still be there after the answer.
                                 const QStringList questions = {
                                     "Seems that you on the air. Do you really want to exit?",
                                     "Do you want to save the project?"};
                                 QVERIFY2(questions.contains(m_boxes->last().text), qPrintable(m_boxes->last().text));
                                 QVERIFY(m_boxes->last().buttons & QMessageBox::Cancel);
                                 QVERIFY(window()->isVisible());
                                 project()->setOption(Project::LiveMode, false);
                             }};

    // --- history: the command's own change goes and comes back.
    auto turned = [](const QPolygonF &p) { return QPolygonF({p[1], p[2], p[3], p[0]}); };
    m_cases["actionUndo"] = {[this] {
                                 fresh({"A"});
                                 // Makes the slice with its corners a point of its own in the
                                 // history. Undoing the turn then returns to this state and not to
                                 // one before the corners were set.
                                 settle();
                                 setProperty("before", QVariant::fromValue(named("A")->outputPolygon()));
                                 ui().actionRotate_CC->trigger();
                                 // The turn must be recorded before Undo is chosen; an undo that
                                 // came while it was pending would not have it as a finished step
                                 // to take back.
                                 waitForQuietHistory();
                                 QVERIFY(!samePolygon(named("A")->outputPolygon(),
                                                      property("before").value<QPolygonF>()));
                             },
                             [this] {
                                 const QPolygonF before = property("before").value<QPolygonF>();
                                 // The null test stands first because the item may be missing
                                 // while the history swaps states, or for good after one step too
                                 // many. The polling then goes on without reading it.
                                 QTRY_VERIFY2(named("A") && samePolygon(named("A")->outputPolygon(), before),
                                              qPrintable(describe(named("A"))));
                             }};
    m_cases["actionRedo"] = {[this] {
                                 fresh({"A"});
                                 settle();
                                 ui().actionRotate_CC->trigger();
                                 waitForQuietHistory();
                                 setProperty("after", QVariant::fromValue(named("A")->outputPolygon()));
                                 ui().actionUndo->trigger();
                                 // Redo is only meaningful once the undo has taken effect, so this
                                 // waits until the corners differ from those after the turn.
                                 QTRY_VERIFY(named("A") && !samePolygon(named("A")->outputPolygon(),
                                                                         property("after").value<QPolygonF>()));
                             },
                             [this] {
                                 const QPolygonF after = property("after").value<QPolygonF>();
                                 QTRY_VERIFY2(named("A") && samePolygon(named("A")->outputPolygon(), after),
                                              qPrintable(describe(named("A"))));
                             }};

    // --- clipboard
    m_cases["actionCopy"] = {[this] {
                                 fresh({"A", "B"});
                                 // Puts known text in place, so that slice data found afterwards
                                 // was written by this Copy and not by an earlier row.
                                 clipboard()->setText(QStringLiteral("before"));
                             },
                             [this] {
                                 const QMimeData *mime = clipboard()->mimeData();
                                 QVERIFY(mime && mime->hasFormat(SliceMime));
                                 // Version 0x20300, one record, a slice (type 1).
                                 QCOMPARE(mime->data(SliceMime).left(10),
                                          QByteArray::fromHex("00020300" "00000001" "0001"));
                             }};
    m_cases["actionPaste"] = {[this] {
                                  fresh({"A"});
                                  ui().actionCopy->trigger();
                                  QVERIFY(clipboard()->mimeData()->hasFormat(SliceMime));
                              },
                              [this] {
                                  // The paste adds one item beside the original. It has the name
                                  // "A copy", an id of its own and the same output corners, which
                                  // puts it exactly on top of A.
                                  QCOMPARE(project()->primitiveCount(), 2);
                                  MapPrimitive *copy = named("A copy");
                                  QVERIFY(copy);
                                  QVERIFY(copy->id() != named("A")->id());
                                  QVERIFY(samePolygon(copy->outputPolygon(), named("A")->outputPolygon()));
                              }};
    m_cases["actionSelect_All"] = {[this] { fresh({"A", "B", "C"}); },
                                   [this] {
                                       QTRY_VERIFY(named("B")->isSelected());
                                       QVERIFY(named("A")->isSelected());
                                       QVERIFY(named("C")->isSelected());
                                       // Three slices with four corners each give 12 points, so
                                       // Select All has to reach the canvas's points as well as
                                       // the items' selected flags. Before the command only A was
                                       // selected.
                                       QCOMPARE(window()->canvas()->selectedPoints().size(), 12);
                                   }};

    // --- switches kept in the project
    auto switchCase = [this](const char *name, std::function<bool()> flag, std::function<void(bool)> set) {
        const QString entry = QString::fromLatin1(name);
        m_cases[entry] = {[this, entry, set] {
                              // Both the project's option and the entry's check mark are put to
                              // off. Choosing a checkable entry flips it, so one that started on
                              // would be switched off and the verifying step would fail.
                              fresh({"A"});
                              set(false);
                              action(entry)->setChecked(false);
                          },
                          [this, entry, flag] {
                              QVERIFY(flag());
                              QVERIFY(action(entry)->isChecked());
                          }};
    };
    switchCase("actionSolo_edit", [this] { return project()->option(Project::SoloEdit); },
               [this](bool on) { project()->setOption(Project::SoloEdit, on); });
    switchCase("actionSync_IO_edit", [this] { return project()->syncIOEdit(); },
               [this](bool on) { project()->setSyncIOEdit(on); });
    switchCase("actionAllow_to_drag_outside", [this] { return project()->option(Project::AllowOutside); },
               [this](bool on) { project()->setOption(Project::AllowOutside, on); });

    // --- items
    m_cases["actionLock"] = {[this] { fresh({"A", "B"}); },
                             [this] {
                                 QVERIFY(named("A")->isLocked());
                                 QVERIFY(!named("B")->isLocked());
                                 // A locked current slice cannot be turned, flipped or equalised.
                                 for (QAction *entry : {ui().actionRotate_CC, ui().actionRotate_CCW,
                                                        ui().actionFlip_Horizontal, ui().actionFlip_Vertical,
                                                        ui().actionMake_equal_IO})
                                     QVERIFY2(!entry->isEnabled(), qPrintable(entry->objectName()));
                                 // The same entry unlocks again. This also leaves the turn and the
                                 // other entries enabled for the rows that follow.
                                 ui().actionLock->trigger();
                                 QVERIFY(!named("A")->isLocked());
                                 QVERIFY(ui().actionRotate_CC->isEnabled());
                             }};
    m_cases["actionInto_group"] = {[this] {
                                       fresh({"A", "B", "C"});
                                       selectOnly({named("A"), named("B")}, named("A"));
                                   },
                                   [this] {
                                       // Three slices and the new group make 4 items: grouping
                                       // adds a parent and keeps its members in the project. C was
                                       // not selected and stays at the top level, which a parent
                                       // id of -1 stands for.
                                       QCOMPARE(project()->primitiveCount(), 4);
                                       MapPrimitive *group = named("A")->parentGroup();
                                       QVERIFY(group);
                                       QCOMPARE(named("B")->parentGroup(), group);
                                       QCOMPARE(named("C")->parentId(), -1);
                                       QCOMPARE(group->linkedIds().size(), 2);
                                   }};
    m_cases["actionMove_up"] = {[this] { fresh({"A", "B", "C"}); },
                                [topNames] { QCOMPARE(topNames(), QStringList({"B", "A", "C"})); }};
    m_cases["actionMove_down"] = {[this] {
                                      fresh({"A", "B", "C"});
                                      // Only C, the slice in front, is selected, so one step down
                                      // gives A, C, B. From A, the slice fresh() selects, there
                                      // would be no step down.
                                      selectOnly({named("C")}, named("C"));
                                  },
                                  [topNames] { QCOMPARE(topNames(), QStringList({"A", "C", "B"})); }};

    // The output polygon's point order moves by one place: clockwise the
    // first point goes to the end, counter-clockwise the last to the front.
    auto cornerCase = [this](const char *name, std::function<QPolygonF(const QPolygonF &)> expected) {
        // B is there as a witness: it is not selected, so its corners have to stay the same while
        // A's are turned.
        m_cases[QString::fromLatin1(name)] = {[this] {
                                                  fresh({"A", "B"});
                                                  setProperty("before",
                                                              QVariant::fromValue(named("A")->outputPolygon()));
                                                  setProperty("otherBefore",
                                                              QVariant::fromValue(named("B")->outputPolygon()));
                                              },
                                              [this, expected] {
                                                  const QPolygonF want =
                                                      expected(property("before").value<QPolygonF>());
                                                  QVERIFY2(samePolygon(named("A")->outputPolygon(), want),
                                                           qPrintable(describe(named("A"))));
                                                  QVERIFY(samePolygon(named("B")->outputPolygon(),
                                                                      property("otherBefore").value<QPolygonF>()));
                                              }};
    };
    // A's output starts as (0.02, 0.7), (0.27, 0.7), (0.27, 0.2), (0.02, 0.2). After this turn
    // (0.27, 0.7) comes first and (0.02, 0.7) last; the outline itself does not move.
    cornerCase("actionRotate_CC", turned);
    cornerCase("actionRotate_CCW", [](const QPolygonF &p) { return QPolygonF({p[3], p[0], p[1], p[2]}); });

    // The flips mirror the input corners: horizontally 1, 0, 3, 2,
    // vertically 3, 2, 1, 0 of the old ones.
    auto flipCase = [this](const char *name, QList<int> from) {
        // The list gives, for each new corner, the index of the old corner it takes. A's input
        // starts as (0, 0.65), (0.3, 0.65), (0.3, 0.05), (0, 0.05), and 1, 0, 3, 2 makes it (0.3,
        // 0.65), (0, 0.65), (0, 0.05), (0.3, 0.05).
        m_cases[QString::fromLatin1(name)] = {[this] {
                                                  fresh({"A"});
                                                  QList<QVariant> old;
                                                  for (const QPointF &p : inputCornerPoints(named("A")))
                                                      old << p;
                                                  setProperty("inputs", old);
                                              },
                                              [this, from] {
                                                  const QList<QVariant> old = property("inputs").toList();
                                                  QList<QPointF> want;
                                                  for (int i : from)
                                                      want << old.at(i).toPointF();
                                                  QCOMPARE(inputCornerPoints(named("A")), want);
                                              }};
    };
    flipCase("actionFlip_Horizontal", {1, 0, 3, 2});
    flipCase("actionFlip_Vertical", {3, 2, 1, 0});

    // In output mode the output corners take the input ones.
    m_cases["actionMake_equal_IO"] = {[this] {
                                          fresh({"A"});
                                          // Makes sure there is something to equalise: A's input
                                          // spans 0 to 0.3 across and its output 0.02 to 0.27, so
                                          // the later match can only come from the command. The
                                          // output mode itself is set by fresh().
                                          QVERIFY(!samePolygon(named("A")->outputPolygon(),
                                                               named("A")->inputPolygon()));
                                      },
                                      [this] {
                                          QVERIFY2(samePolygon(named("A")->outputPolygon(),
                                                               named("A")->inputPolygon()),
                                                   qPrintable(describe(named("A"))));
                                      }};
}

KORBO_TEST_GL_MAIN(TstMenuActionsProjectEdit)
#include "tst_menuactions_projectedit.moc"
