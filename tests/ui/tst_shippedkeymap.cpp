// The shipped key map in the real main window: every address it binds has an
// operated item in the running program, and each key, pressed on the window
// the way the window system delivers it (shortcuts first, then the keyboard
// control, then the window's own key handler), does what its address says.
// One row per binding of the map; the canvas-scope keys act while the project
// has no UI mode, the console keys once the project is in console mode
// ("UI_MODE" 0).
#include "ui/MainWindow.h"

#include "app/Logging.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OperateSystemController.h"
#include "control/keys/KeysControlManager.h"
#include "control/keys/KeysFactoryMap.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectProperties.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "sources/DeckSource.h"
#include "sources/MixerSource.h"
#include "sources/SourcesFactory.h"
#include "ui/MainWindowForm.h"
#include "ui/ProjectExplorer.h"
#include "ui/ProjectExplorerItem.h"
#include "widgets/MyProxyStyle.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/PlayableClip.h"
#include "tests/support/ShareScope.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/KeyFocus.h"

#include <QAction>
#include <QApplication>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <memory>

class TstShippedKeyMap;

namespace {

// The window's NDI and texture outputs take names that other test runs on
// the machine use too.
const ShareScope scope;

const int SliceCount = 10;

QString sliceName(int i)
{
    return QStringLiteral("s%1").arg(i + 1);
}

// What one row arranges before its key and then waits for.
using Effect = std::function<bool()>;
using Arrange = std::function<Effect(TstShippedKeyMap &)>;

struct Row
{
    const char *name;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char *address;
    bool console; // pressed with the project in console mode
    Arrange arrange;
};

QList<Row> rows();

} // namespace

class TstShippedKeyMap : public QObject
{
    Q_OBJECT
public:
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;

    Project *project() { return m_editor->project(); }
    MainWindow *window() { return m_editor->window; }
    Ui::MainWindow &ui() { return m_editor->ui(); }
    Canvas *canvas() { return window()->canvas(); }
    SourcesFactory *factory() { return m_editor->context.sourcesFactory(); }
    HistoryStack *history() { return ProjectHistory::stackOf(project()); }

    // The console's sources: a mixer with deck A on the air and deck B (three
    // clips) prepared; decks C and D wait. Each deck's clips are plain
    // clips whose playing state is theirs.
    MixerSource *mixer = nullptr;
    DeckSource *deckA = nullptr;
    DeckSource *deckB = nullptr;
    DeckSource *deckC = nullptr;
    DeckSource *deckD = nullptr;
    PlayableClip *loose = nullptr; // a clip of no deck

    QList<MapPrimitive *> ordered() { return project()->orderedPrimitives(false); }
    MapPrimitive *item(int i) { return ordered().value(i); }
    QString currentName()
    {
        MapPrimitive *current = project()->currentPrimitive();
        return current ? current->name() : QString();
    }
    void makeCurrent(int i)
    {
        MapPrimitive *target = item(i);
        project()->setCurrentPrimitive(target);
        for (MapPrimitive *p : ordered())
            p->setSelected(p == target);
    }
    PlayableClip *clipOf(DeckSource *deck, int i) { return static_cast<PlayableClip *>(deck->itemSource(i)); }

    // The state now in the history is the one an undo comes back to; what
    // follows is a command of its own, as the press or key that gives it
    // begins one in the program (the fixture's edits come through no hand).
    void settle()
    {
        project()->captureHistoryState();
        project()->markHistoryBoundary();
        QVERIFY(!history()->hasPending());
    }

    // Shortcuts reach an active window only, and other test programs on the
    // same display may take the activation at any moment.
    // As the window system delivers a key: shortcuts are tried first, then
    // the window gets it (where the keyboard control sees it), then the
    // focus widget.
    void press(QWindow *target, int key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        // As the program's start installs it: the undo history of every project.
        ProjectHistory::install();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        installApplicationStyle(0, false);
        KeysControlManager::installOn(qApp);
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());

        // Ten top-level slices s1..s10, so that every element key names one.
        project()->newDefault();
        item(0)->setName(sliceName(0));
        for (int i = 1; i < SliceCount; ++i) {
            Area *slice = project()->newQuadArea();
            slice->setName(sliceName(i));
            project()->addPrimitive(slice);
        }
        QCOMPARE(ordered().size(), SliceCount);

        registerClipKinds(*factory());
        auto deck = [this](const QString &id, int clips) {
            auto *d = qobject_cast<DeckSource *>(factory()->createSource(9, QStringLiteral("DECK"), id));
            for (int i = 0; i < clips; ++i)
                d->addSource(factory()->createSource(4, QStringLiteral("/m/%1%2.mov").arg(id).arg(i),
                                                     QStringLiteral("%1-clip%2").arg(id).arg(i)));
            return d;
        };
        deckA = deck(QStringLiteral("A"), 1);
        deckB = deck(QStringLiteral("B"), 3);
        deckC = deck(QStringLiteral("C"), 1);
        deckD = deck(QStringLiteral("D"), 1);
        QVERIFY(deckA && deckB && deckC && deckD);
        mixer = qobject_cast<MixerSource *>(factory()->createSource(14, QString(), QStringLiteral("mix")));
        QVERIFY(mixer);
        mixer->setDecks(deckA, deckB);
        loose = static_cast<PlayableClip *>(factory()->createSource(4, QStringLiteral("/m/loose.mov"),
                                                                    QStringLiteral("loose")));
        QVERIFY(loose);
        // The program's own map: nothing stored, so the shipped one.
        QVERIFY(!KeysControlManager::instance()->keysByAddress().isEmpty());
    }

    void cleanupTestCase()
    {
        m_editor.reset();
    }

    // Every binding of the shipped map has its row below, and the map the
    // program loaded at start is the shipped one.
    void everyBindingHasARow()
    {
        QSet<QString> shipped;
        for (const KeyAssignment &a : factoryKeyAssignments())
            shipped.insert(a.key.toString(QKeySequence::PortableText) + QLatin1Char(' ') + a.address);
        QSet<QString> tabled;
        for (const Row &row : rows()) {
            const QString text = QStringLiteral("%1 %2").arg(QKeySequence(row.key | int(row.modifiers)).toString(
                                                                 QKeySequence::PortableText),
                                                             QLatin1String(row.address));
            tabled.insert(text);
        }
        // Shift with the equals key is the plus key (Shift counts no more).
        tabled.remove(QStringLiteral("Shift++ /korbo/canvas/zoomin"));
        tabled.insert(QStringLiteral("+ /korbo/canvas/zoomin"));
        QCOMPARE(shipped.size(), 52);
        QCOMPARE(tabled, shipped);

        QSet<QString> loaded;
        for (auto it = KeysControlManager::instance()->keysByAddress().cbegin();
             it != KeysControlManager::instance()->keysByAddress().cend(); ++it) {
            for (const KeyAssignment &a : it.value())
                loaded.insert(a.key.toString(QKeySequence::PortableText) + QLatin1Char(' ') + a.address);
        }
        QCOMPARE(loaded, shipped);
    }

    // Each of the 44 addresses is taken by an item of the running program
    // (the window, the canvas tools, the project's items, the mixers).
    void everyAddressHasAnItem()
    {
        QSet<QString> addresses;
        for (const KeyAssignment &a : factoryKeyAssignments())
            addresses.insert(a.address);
        QCOMPARE(addresses.size(), 44);
        OperateSystemController *control = OperateSystemController::instance();
        QStringList missing;
        // The project's and the mixers' sets follow their owners 200 ms late.
        const bool complete = ProgressWait::waitFor(
            [&] {
                missing.clear();
                for (const QString &address : addresses) {
                    QMutexLocker lock(OperateSystemController::mutex());
                    if (control->itemsFor(address).isEmpty())
                        missing << address;
                }
                return missing.isEmpty();
            },
            5000);
        std::sort(missing.begin(), missing.end());
        QVERIFY2(complete && missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    void keyActs_data()
    {
        QTest::addColumn<int>("index");
        const QList<Row> all = rows();
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(all.at(i).name) << i;
    }

    void keyActs()
    {
        QFETCH(int, index);
        const Row row = rows().at(index);
        project()->properties().setValue(QStringLiteral("UI_MODE"), row.console ? 0 : 1);
        const Effect effect = row.arrange(*this);
        QVERIFY(!effect()); // the row starts where its key makes a difference
        bool acted = false;
        // Another program on the display may take the activation between
        // the arrangement and the key; then the key is pressed again.
        for (int attempt = 0; attempt < 3 && !acted; ++attempt) {
            if (!activateWindow(window()))
                continue;
            press(window()->windowHandle(), row.key, row.modifiers);
            acted = ProgressWait::waitFor(effect, 3000);
        }
        project()->properties().setValue(QStringLiteral("UI_MODE"), 1);
        QVERIFY2(acted, row.address);
    }

    // The keys act whichever widget of the window has the focus: the canvas,
    // the left panel's tab bar (which keeps its own keys, StrongFocus) or a
    // row of the project explorer. The window sees each key first.
    void keysActWhereverTheFocusIs_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("canvas") << QStringLiteral("canvas");
        QTest::newRow("tab bar") << QStringLiteral("tab bar");
        QTest::newRow("explorer row") << QStringLiteral("explorer row");
    }
    void keysActWhereverTheFocusIs()
    {
        QFETCH(QString, focus);
        QWidget *target = nullptr;
        if (focus == QLatin1String("canvas"))
            target = canvas()->glCanvas();
        else if (focus == QLatin1String("tab bar"))
            target = window()->findChild<QTabWidget *>()->tabBar();
        else
            target = window()->explorer()->items().first();
        QVERIFY(target);
        auto focused = [&] {
            if (!activateWindow(window()))
                return false;
            target->setFocus(Qt::MouseFocusReason);
            return ProgressWait::waitFor([&] { return target->hasFocus(); }, 2000);
        };
        QWindow *handle = window()->windowHandle();

        makeCurrent(0);
        QVERIFY(focused());
        press(handle, Qt::Key_3, Qt::NoModifier);
        QTRY_COMPARE(currentName(), sliceName(2));

        const bool grid = project()->option(Project::ShowGrid);
        QVERIFY(focused());
        press(handle, Qt::Key_G, Qt::NoModifier);
        QTRY_COMPARE(project()->option(Project::ShowGrid), !grid);

        QVERIFY(focused());
        press(handle, Qt::Key_Tab, Qt::NoModifier);
        QTRY_COMPARE(currentName(), sliceName(3));
        QVERIFY(target->hasFocus()); // the Tab did not move the focus
    }

    // In the output window the canvas keys act as in the main window (L
    // locks, Tab steps the selection), whichever window is active.
    void outputWindowKeys()
    {
        VSyncBasedClockController *loop = VSyncBasedClockController::instance();
        QVERIFY(loop && loop->window());
        QWindow *output = loop->window();
        QCOMPARE(output->objectName(), QStringLiteral("ScreenWindow"));

        makeCurrent(2);
        const bool locked = item(2)->isLocked();
        press(output, Qt::Key_L, Qt::NoModifier);
        QTRY_COMPARE(item(2)->isLocked(), !locked);

        press(output, Qt::Key_Tab, Qt::NoModifier);
        QTRY_COMPARE(currentName(), sliceName(3));
    }
};

namespace {

// A flag of the project's view options that its key flips.
Arrange flips(Project::Option option)
{
    return [option](TstShippedKeyMap &t) -> Effect {
        const bool before = t.project()->option(option);
        return [&t, option, before] { return t.project()->option(option) != before; };
    };
}

Arrange selectsElement(int n)
{
    return [n](TstShippedKeyMap &t) -> Effect {
        t.makeCurrent(n % SliceCount); // another item
        return [&t, n] { return t.currentName() == sliceName(n - 1); };
    };
}

Arrange zooms(double factor)
{
    return [factor](TstShippedKeyMap &t) -> Effect {
        t.canvas()->zoomNormal();
        const double before = t.canvas()->viewScale().x();
        return [&t, before, factor] { return qAbs(t.canvas()->viewScale().x() - before * factor) < 1e-9 * before; };
    };
}

Arrange pattern(int n)
{
    return [n](TstShippedKeyMap &t) -> Effect {
        // Another pattern first, through its menu entry.
        QAction *other[] = {t.ui().actionPattern_0, t.ui().actionPattern_1, t.ui().actionPattern_2,
                            t.ui().actionPattern_3, t.ui().actionPattern_4};
        other[(n + 1) % 5]->trigger();
        return [&t, n] { return t.project()->adjustmentPattern() == n; };
    };
}

// Every source of the program starts (true) or stops.
Arrange allMedia(bool start)
{
    return [start](TstShippedKeyMap &t) -> Effect {
        for (PlayableClip *clip : {t.loose, t.clipOf(t.deckC, 0)})
            clip->playing = !start;
        return [&t, start] { return t.loose->playing == start && t.clipOf(t.deckC, 0)->playing == start; };
    };
}

// The prepared deck B's current clip, from one index to another.
Arrange clipStep(int from, int to)
{
    return [from, to](TstShippedKeyMap &t) -> Effect {
        t.mixer->setDecks(t.deckA, t.deckB);
        // Made current without being started, then the whole deck stopped.
        t.deckB->selectItem(from, ActionReason::Network);
        for (int i = 0; i < 3; ++i)
            t.clipOf(t.deckB, i)->playing = false;
        return [&t, to] {
            return t.deckB->currentIndex() == to && !t.clipOf(t.deckB, to)->playing; // prepared, not started
        };
    };
}

// Which deck the mixer prepares, starting from B (A is on the air).
Arrange deckStep(DeckSource *TstShippedKeyMap::*expected)
{
    return [expected](TstShippedKeyMap &t) -> Effect {
        t.mixer->setDecks(t.deckA, t.deckB);
        return [&t, expected] { return t.mixer->next() == t.*expected && t.mixer->live() == t.deckA; };
    };
}

Arrange toggles(bool playingBefore)
{
    return [playingBefore](TstShippedKeyMap &t) -> Effect {
        t.mixer->setDecks(t.deckA, t.deckB);
        t.deckB->selectItem(1, ActionReason::Network);
        t.clipOf(t.deckB, 1)->playing = playingBefore;
        return [&t, playingBefore] { return t.clipOf(t.deckB, 1)->playing == !playingBefore; };
    };
}

QList<Row> rows()
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    return {
        // The console (the project in console mode): the first mixer.
        {"Space crossfades to the next deck", Qt::Key_Space, none, "/korbo/mixer1/autofade", true,
         [](TstShippedKeyMap &t) -> Effect {
             t.mixer->setDecks(t.deckA, t.deckB);
             t.mixer->crossfadeTime()->setDoubleValue(0.05);
             // The fade ends with the decks swapped and the crossfader back at 0.
             return [&t] {
                 return t.mixer->live() == t.deckB && t.mixer->next() == t.deckA
                        && t.mixer->crossfader()->toDouble() == 0.0;
             };
         }},
        {"Down selects the next deck's following clip", Qt::Key_Down, none,
         "/korbo/mixer1/nextdeck/selectclip/next", true, clipStep(0, 1)},
        {"Up selects its preceding clip", Qt::Key_Up, none, "/korbo/mixer1/nextdeck/selectclip/prev", true,
         clipStep(2, 1)},
        {"Home selects its first clip", Qt::Key_Home, none, "/korbo/mixer1/nextdeck/selectclip/first", true,
         clipStep(2, 0)},
        {"End selects its last clip", Qt::Key_End, none, "/korbo/mixer1/nextdeck/selectclip/last", true,
         clipStep(0, 2)},
        {"Right prepares the following deck", Qt::Key_Right, none, "/korbo/mixer1/nextdeck/selectnext", true,
         deckStep(&TstShippedKeyMap::deckC)},
        // From the first waiting deck back round to the last.
        {"Left prepares the preceding deck", Qt::Key_Left, none, "/korbo/mixer1/nextdeck/selectprev", true,
         deckStep(&TstShippedKeyMap::deckD)},
        {"Enter starts the next deck", Qt::Key_Enter, none, "/korbo/mixer1/nextdeck/toggle", true, toggles(false)},
        {"Return stops the next deck", Qt::Key_Return, none, "/korbo/mixer1/nextdeck/toggle", true, toggles(true)},
        {"Backspace returns the next deck's clip to its start", Qt::Key_Backspace, none,
         "/korbo/mixer1/nextdeck/tobeginning", true,
         [](TstShippedKeyMap &t) -> Effect {
             t.mixer->setDecks(t.deckA, t.deckB);
             t.deckB->selectItem(1, ActionReason::Network);
             QTimeLine *time = t.clipOf(t.deckB, 1)->timeLine();
             time->setCurrentTime(time->duration() / 2);
             return [time] { return time->currentTime() == 0; };
         }},

        // The canvas (no UI mode): the project's items by number.
        {"1 selects element 1", Qt::Key_1, none, "/korbo/project/element1/select", false, selectsElement(1)},
        {"2 selects element 2", Qt::Key_2, none, "/korbo/project/element2/select", false, selectsElement(2)},
        {"3 selects element 3", Qt::Key_3, none, "/korbo/project/element3/select", false, selectsElement(3)},
        {"4 selects element 4", Qt::Key_4, none, "/korbo/project/element4/select", false, selectsElement(4)},
        {"5 selects element 5", Qt::Key_5, none, "/korbo/project/element5/select", false, selectsElement(5)},
        {"6 selects element 6", Qt::Key_6, none, "/korbo/project/element6/select", false, selectsElement(6)},
        {"7 selects element 7", Qt::Key_7, none, "/korbo/project/element7/select", false, selectsElement(7)},
        {"8 selects element 8", Qt::Key_8, none, "/korbo/project/element8/select", false, selectsElement(8)},
        {"9 selects element 9", Qt::Key_9, none, "/korbo/project/element9/select", false, selectsElement(9)},
        {"0 selects element 10", Qt::Key_0, none, "/korbo/project/element10/select", false, selectsElement(10)},
        {"L locks the current item", Qt::Key_L, none, "/korbo/project/elementcurrent/lock", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.makeCurrent(0);
             const bool before = t.item(0)->isLocked();
             return [&t, before] { return t.item(0)->isLocked() != before; };
         }},
        {"Apostrophe hides the current item", Qt::Key_Apostrophe, none, "/korbo/project/elementcurrent/hide", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.makeCurrent(1);
             const bool before = t.item(1)->hideInRender();
             return [&t, before] { return t.item(1)->hideInRender() != before; };
         }},
        {"W shows labels", Qt::Key_W, none, "/korbo/canvas/showlabel", false, flips(Project::ShowLabels)},
        {"F shows slice content", Qt::Key_F, none, "/korbo/canvas/showslicecontent", false,
         flips(Project::ShowSliceContent)},
        {"N resets the zoom", Qt::Key_N, none, "/korbo/canvas/resetzoom", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.canvas()->zoomNormal();
             const double fitted = t.canvas()->viewScale().x();
             t.canvas()->zoom(2.0, false, false);
             return [&t, fitted] { return qAbs(t.canvas()->viewScale().x() - fitted) < 1e-9 * fitted; };
         }},
        // A plus typed with Shift on the equals key counts as the plus key.
        {"Plus zooms in", Qt::Key_Plus, shift, "/korbo/canvas/zoomin", false, zooms(1.3)},
        {"Equals zooms in", Qt::Key_Equal, none, "/korbo/canvas/zoomin", false, zooms(1.3)},
        {"Minus zooms out", Qt::Key_Minus, none, "/korbo/canvas/zoomout", false, zooms(1.0 / 1.3)},
        {"K highlights slices", Qt::Key_K, none, "/korbo/view/highlight", false, flips(Project::HighlightSlices)},
        {"C shows the mouse", Qt::Key_C, none, "/korbo/view/showmouse", false, flips(Project::ShowMouse)},
        {"V shows vertices", Qt::Key_V, none, "/korbo/view/showvertices", false, flips(Project::ShowVertices)},
        {"G shows the grid", Qt::Key_G, none, "/korbo/view/showgrid", false, flips(Project::ShowGrid)},
        {"H shows info", Qt::Key_H, none, "/korbo/view/showinfo", false, flips(Project::ShowInfo)},
        {"Ctrl+B switches show mode", Qt::Key_B, ctrl, "/korbo/view/showmode", false, flips(Project::LiveMode)},
        // Back out of show mode, in the console scope this time (the key acts
        // on the canvas and on the console).
        {"Ctrl+B in the console", Qt::Key_B, ctrl, "/korbo/view/showmode", true, flips(Project::LiveMode)},
        {"Ctrl+0 switches the pattern off", Qt::Key_0, ctrl, "/korbo/view/pattern", false, pattern(0)},
        {"Ctrl+1 shows pattern 1", Qt::Key_1, ctrl, "/korbo/view/pattern", false, pattern(1)},
        {"Ctrl+2 shows pattern 2", Qt::Key_2, ctrl, "/korbo/view/pattern", false, pattern(2)},
        {"Ctrl+3 shows pattern 3", Qt::Key_3, ctrl, "/korbo/view/pattern", false, pattern(3)},
        {"Ctrl+4 shows pattern 4", Qt::Key_4, ctrl, "/korbo/view/pattern", false, pattern(4)},
        // Past the last item the selection wraps to the first, and back.
        {"Tab selects the next item", Qt::Key_Tab, none, "/korbo/project/selectnext", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.makeCurrent(SliceCount - 1);
             return [&t] { return t.currentName() == sliceName(0); };
         }},
        {"Shift+Backtab selects the previous item", Qt::Key_Backtab, shift, "/korbo/project/selectprevious", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.makeCurrent(0);
             return [&t] { return t.currentName() == sliceName(SliceCount - 1); };
         }},
        {"Ctrl+Z undoes the last edit", Qt::Key_Z, ctrl, "/korbo/project/undo", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.settle();
             t.item(4)->setName(QStringLiteral("edited"));
             t.settle();
             return [&t] { return t.item(4) && t.item(4)->name() == sliceName(4); };
         }},
        {"Ctrl+Shift+Z redoes it", Qt::Key_Z, ctrl | shift, "/korbo/project/redo", false,
         [](TstShippedKeyMap &t) -> Effect {
             // The undone rename of the row before.
             return [&t] { return t.item(4) && t.item(4)->name() == QStringLiteral("edited"); };
         }},
        {"I edits the input map", Qt::Key_I, none, "/korbo/canvas/mode/input", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.item(4)->setName(sliceName(4)); // the rename of the rows before, back
             t.project()->setInputMode(false);
             return [&t] { return t.project()->inputMode(); };
         }},
        {"O edits the output map", Qt::Key_O, none, "/korbo/canvas/mode/output", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.project()->setInputMode(true);
             return [&t] { return !t.project()->inputMode(); };
         }},
        {"M edits masks", Qt::Key_M, none, "/korbo/canvas/mode/mask", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.project()->setEditMode(0);
             return [&t] { return t.project()->editMode() == 1; };
         }},
        {"S edits slices", Qt::Key_S, none, "/korbo/canvas/mode/slice", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.project()->setEditMode(1);
             return [&t] { return t.project()->editMode() == 0; };
         }},
        {"Alt+Return plays all media", Qt::Key_Return, alt, "/korbo/media/startall", false, allMedia(true)},
        {"Ctrl+Return pauses all media", Qt::Key_Return, ctrl, "/korbo/media/stopall", false, allMedia(false)},
        {"Alt+Enter plays all media", Qt::Key_Enter, alt, "/korbo/media/startall", true, allMedia(true)},
        {"Ctrl+Enter pauses all media", Qt::Key_Enter, ctrl, "/korbo/media/stopall", true, allMedia(false)},
        // Last: debug output cannot be switched off again.
        {"Ctrl+Shift+D switches debug output on", Qt::Key_D, ctrl | shift, "/korbo/debugmode", false,
         [](TstShippedKeyMap &t) -> Effect {
             t.ui().statusBar->clearMessage();
             return [&t] {
                 return Logging::instance()->debugMode()
                        && t.ui().statusBar->currentMessage() == QStringLiteral("Debug mode loggins is ON");
             };
         }},
    };
}

} // namespace

KORBO_TEST_GL_MAIN(TstShippedKeyMap)
#include "tst_shippedkeymap.moc"
