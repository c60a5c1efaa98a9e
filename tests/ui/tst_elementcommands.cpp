// The Edit menu's commands in the real main window under Xvfb: copy and
// paste of slices, groups and masks through the system clipboard (bytes
// checked by hand, hostile payloads), group, lock, hide, make equal and
// rotate over mixed locked selections with their undo, move up and down
// inside a group, the canvas background, and the window's reactions to a
// point drag and a pick on the canvas.
#include "ui/MainWindow.h"

#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "editor/Canvas.h"
#include "editor/GLCanvas.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/VectorMask.h"
#include "ui/ProjectExplorer.h"
#include "widgets/PopupButtonWidget.h"

#include "tests/support/BusyProcessors.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/x11/KeyFocus.h"

#include <QAction>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <memory>

namespace {

const QString SliceMime = QStringLiteral("application/korbo-slice");
const QString MaskMime = QStringLiteral("application/korbo-mask");

QByteArray be32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

QByteArray be16(qint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

// Corners in the primitives' order: left top, right top, right bottom, left
// bottom (map y up).
QPolygonF square(double x0, double y0, double side)
{
    return QPolygonF({QPointF(x0, y0 + side), QPointF(x0 + side, y0 + side), QPointF(x0 + side, y0), QPointF(x0, y0)});
}

bool near(const QPointF &a, const QPointF &b, double eps = 1e-9)
{
    return qAbs(a.x() - b.x()) <= eps && qAbs(a.y() - b.y()) <= eps;
}

bool samePolygon(const QPolygonF &a, const QPolygonF &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!near(a[i], b[i], 1e-9))
            return false;
    }
    return true;
}

VectorMask *squareMask(Area *slice, double x0, double y0, double side)
{
    auto *mask = new VectorMask(slice, VectorMask::OutputSide);
    for (const QPointF &p : square(x0, y0, side)) {
        mask->append(p);
        VectorFigureNode node;
        node.point = p;
        node.handleIn = p;
        node.handleOut = p;
        mask->nodes.append(node);
    }
    return mask;
}

QStringList namesOf(const QList<MapPrimitive *> &items)
{
    QStringList names;
    for (MapPrimitive *item : items)
        names << item->name();
    return names;
}

} // namespace

class TstElementCommands : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;

    Project *project() { return m_editor->project(); }
    MainWindow *window() { return m_editor->window; }
    Ui::MainWindow &ui() { return m_editor->ui(); }
    Canvas *canvas() { return window()->canvas(); }
    ProjectExplorer *explorer() { return window()->explorer(); }
    HistoryStack *history() { return ProjectHistory::stackOf(project()); }
    MapPrimitive *named(const QString &name) { return project()->primitiveByName(name); }
    QClipboard *clipboard() { return QApplication::clipboard(); }

    // A new project of top-level slices with these names, the first current.
    void fresh(const QStringList &names)
    {
        project()->setEditMode(0);
        project()->setInputMode(false);
        project()->newDefault();
        project()->orderedPrimitives().value(0)->setName(names.value(0));
        for (int i = 1; i < names.size(); ++i) {
            Area *slice = project()->newQuadArea();
            slice->setName(names.at(i));
            project()->addPrimitive(slice);
        }
        selectOnly({named(names.value(0))}, named(names.value(0)));
    }

    MapPrimitive *makeGroup(const QString &name, const QStringList &members)
    {
        auto *group = new GroupPrimitives(&m_editor->context);
        group->setName(name);
        project()->addPrimitive(group);
        for (const QString &member : members)
            project()->dropInside(group->id(), named(member)->id(), {named(member)->id()});
        return group;
    }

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
        project()->captureHistoryState();
        project()->markHistoryBoundary();
        QVERIFY(!history()->hasPending());
    }

    void undoCommand()
    {
        // The queued state demand of the command is answered first.
        QCoreApplication::processEvents();
        QTRY_VERIFY_WITH_TIMEOUT(!history()->hasPending(), 5000);
        // Through the menu entry Ctrl+Z stands for: a key can be lost when
        // another program on the shared display takes the focus meanwhile.
        ui().actionUndo->trigger();
    }

    // Shortcuts reach an active window only. Other test programs may share
    // the X display and take its focus at any moment, so the window is made
    // Qt's active one right before each key.

    void keys(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QVERIFY(activateWindow(window()));
        QTest::keyClick(window(), Qt::Key(key), modifiers);
    }

    // A copy of the current item alone through the real command.
    QByteArray copyOf(MapPrimitive *item)
    {
        selectOnly({item}, item);
        ui().actionCopy->trigger();
        const QMimeData *mime = clipboard()->mimeData();
        return mime ? mime->data(SliceMime) : QByteArray();
    }

    int pasteBytes(const QByteArray &bytes)
    {
        const int before = project()->primitiveCount();
        auto *mime = new QMimeData;
        mime->setData(SliceMime, bytes);
        clipboard()->setMimeData(mime);
        ui().actionPaste->trigger();
        return project()->primitiveCount() - before;
    }

    bool soundTree()
    {
        QList<Element *> items;
        for (MapPrimitive *item : project()->primitivesById())
            items.append(item);
        QString reason;
        const bool sound = Element::isSoundGroupTree(items, &reason);
        if (!sound)
            qWarning() << reason;
        return sound;
    }

    QPointF viewOf(MapPrimitive *item, const QPointF &unitPoint)
    {
        return canvas()->mapToView(item->mapFromUnitSquare(unitPoint, false));
    }

    void mouse(QEvent::Type type, const QPointF &view, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        if (type == QEvent::MouseMove)
            QTest::qWait(40); // closer moves are dropped
        QMouseEvent event(type, view + QPointF(canvas()->glCanvas()->pos()), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &event);
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        registerProcessorPrototypes();
        ProjectHistory::install();
        qRegisterMetaType<QVector<Element *>>();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
        QVERIFY(history());
    }

    void cleanupTestCase()
    {
        m_editor.reset();
        m_boxes.reset();
        m_xdg.reset();
    }

    // Ctrl+C on a group of two slices puts the group with its members on
    // the clipboard; Ctrl+V makes a new group of new members, all named
    // " copy", and the explorer selects the pasted group.
    void copyAndPasteAGroupByKeys()
    {
        fresh({"S0", "S1", "S2"});
        MapPrimitive *group = makeGroup("G", {"S1", "S2"});
        selectOnly({group}, group);
        clipboard()->clear();
        keys(Qt::Key_C, Qt::ControlModifier);
        const QMimeData *mime = clipboard()->mimeData();
        QVERIFY(mime && mime->hasFormat(SliceMime));
        const QByteArray bytes = mime->data(SliceMime);
        // int32 0x00020300, int32 one record, qint16 type 6 (group).
        QCOMPARE(bytes.left(10), QByteArray::fromHex("00020300" "00000001" "0006"));
        // Two slice records (type 1) follow the group's body, depth first.
        QCOMPARE(bytes.count(be32(2) + be16(1)), 1);

        QSet<int> before;
        for (MapPrimitive *item : project()->primitivesById())
            before.insert(item->id());
        settle();
        const int states = history()->count();
        keys(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(project()->primitiveCount(), 4 + 3);
        MapPrimitive *copy = named("G copy");
        QVERIFY(copy);
        QVERIFY(!before.contains(copy->id()));
        QCOMPARE(copy->parentId(), -1);
        const QList<MapPrimitive *> members = copy->linkedPrimitivesInOrder();
        QCOMPARE(namesOf(members), QStringList({"S1 copy", "S2 copy"}));
        for (MapPrimitive *member : members) {
            QVERIFY(!before.contains(member->id()));
            QCOMPARE(member->parentId(), copy->id());
        }
        QCOMPARE(namesOf(group->linkedPrimitivesInOrder()), QStringList({"S1", "S2"}));
        QVERIFY(soundTree());
        QTRY_COMPARE(project()->currentPrimitive(), copy);
        QVERIFY(explorer()->items().contains(copy->id()));

        // The paste is one undo step.
        undoCommand();
        QCOMPARE(history()->count(), states + 1);
        QTRY_COMPARE(project()->primitiveCount(), 4);
        QVERIFY(!named("G copy") && !named("S1 copy"));
    }

    // With a member of a group current, pasted items join that group, at
    // its end.
    void pasteJoinsTheCurrentItemsGroup()
    {
        fresh({"S0", "S1"});
        MapPrimitive *group = makeGroup("G", {"S1"});
        selectOnly({named("S0")}, named("S0"));
        keys(Qt::Key_C, Qt::ControlModifier);
        selectOnly({named("S1")}, named("S1"));
        keys(Qt::Key_V, Qt::ControlModifier);
        MapPrimitive *copy = named("S0 copy");
        QVERIFY(copy);
        QCOMPARE(copy->parentId(), group->id());
        QCOMPARE(group->linkedIds(), QList<int>({named("S1")->id(), copy->id()}));
        QCOMPARE(namesOf(group->linkedPrimitivesInOrder()), QStringList({"S1", "S0 copy"}));
        QVERIFY(soundTree());
    }

    // Nothing to copy leaves the clipboard as it was; a clipboard holding
    // both formats pastes the slices.
    void emptyCopiesAndBothFormats()
    {
        fresh({"S0"});
        clipboard()->setText(QStringLiteral("kept"));
        project()->setCurrentPrimitive(nullptr);
        project()->selectCurrentOnly();
        ui().actionCopy->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("kept"));
        // Mask mode without any selected mask point.
        project()->setEditMode(1);
        ui().actionCopy->trigger();
        project()->setEditMode(0);
        QCOMPARE(clipboard()->text(), QStringLiteral("kept"));

        auto *slice = qobject_cast<Area *>(named("S0"));
        const QByteArray slices = copyOf(slice);
        QVERIFY(!slices.isEmpty());
        auto *mime = new QMimeData;
        mime->setData(SliceMime, slices);
        mime->setData(MaskMime, be32(0x20300) + be32(0));
        clipboard()->setMimeData(mime);
        ui().actionPaste->trigger();
        QVERIFY(named("S0 copy"));
        QCOMPARE(slice->outputMasks().size(), 0);
    }

    // Of two masks, the one whose every point is selected is copied; at 500
    // pixels per map unit the paste lies 50 pixels right of and below it.
    void masksCopiedWholeAndPastedOffset()
    {
        fresh({"S0"});
        auto *slice = qobject_cast<Area *>(named("S0"));
        slice->setOutputCorners(square(0.0, 0.0, 1.0));
        slice->addMask(squareMask(slice, 0.2, 0.2, 0.2));
        slice->addMask(squareMask(slice, 0.6, 0.6, 0.2));
        slice->changed(false);
        slice->updateGeometry();
        const VectorMask original(*slice->outputMasks().at(0));
        project()->setEditMode(1);
        emit project()->editModeChanged(false);
        canvas()->rebuildCache(false);
        CanvasPointCache &cache = canvas()->cache();
        CanvasPrimitive *entry = cache.at(canvas()->entryIndexOfId(slice->id()));
        QVERIFY(entry);
        cache.selection.clear();
        int partial = 0;
        for (int j = 0; j < entry->points.size(); ++j) {
            const CanvasPoint &p = entry->points.at(j);
            if (p.kind != CanvasPoint::MaskNode)
                continue;
            if (p.group == 0 || (p.group == 1 && partial++ < 2))
                cache.appendSelection(entry, 0, j);
        }
        cache.updateSelectedFlags();
        ui().actionCopy->trigger();
        const QMimeData *mime = clipboard()->mimeData();
        QVERIFY(mime && mime->hasFormat(MaskMime));
        const QByteArray bytes = mime->data(MaskMime);
        QCOMPARE(bytes.left(12), QByteArray::fromHex("00020300" "00000001" "00000004"));

        // 500 pixels per unit on both axes: a square target keeps the aspect.
        const QSize target = project()->targetSize();
        project()->setTargetSize(QSize(800, 800));
        canvas()->zoom(500.0 / canvas()->viewScale().x(), false, true);
        QVERIFY(near(canvas()->viewScale(), QPointF(500.0, -500.0), 1e-9));
        settle();
        ui().actionPaste->trigger();
        QCOMPARE(slice->outputMasks().size(), 3);
        const VectorMask *pasted = slice->outputMasks().at(2);
        QCOMPARE(pasted->nodes.size(), 4);
        QCOMPARE(pasted->size(), 4);
        const QPointF shift(0.1, -0.1); // right, and down with the map's y up
        for (int k = 0; k < 4; ++k) {
            const VectorFigureNode &a = original.nodes.at(k);
            const VectorFigureNode &b = pasted->nodes.at(k);
            QVERIFY(near(b.point, a.point + shift, 1e-12));
            QVERIFY(near(b.handleIn, a.handleIn + shift, 1e-12));
            QVERIFY(near(b.handleOut, a.handleOut + shift, 1e-12));
            QVERIFY(near(pasted->at(k), original.at(k) + shift, 1e-12));
            // On the screen: 50 pixels right, 50 pixels down.
            const QPointF moved = viewOf(slice, b.point) - viewOf(slice, a.point);
            QVERIFY2(near(moved, QPointF(50.0, 50.0), 1e-3), qPrintable(QStringLiteral("%1 %2").arg(moved.x()).arg(moved.y())));
        }

        // The paste is one undo step.
        undoCommand();
        QTRY_VERIFY(named("S0") && qobject_cast<Area *>(named("S0"))->outputMasks().size() == 2);
        slice = qobject_cast<Area *>(named("S0"));

        // Masks go only onto a current slice.
        project()->setCurrentPrimitive(makeGroup("G", {}));
        ui().actionPaste->trigger();
        QCOMPARE(slice->outputMasks().size(), 2);
        project()->setEditMode(0);
        emit project()->editModeChanged(true);
        project()->setTargetSize(target);
    }

    // Masks whose every point is selected on two slices standing in the
    // order Second, First (First made first): the clipboard holds Second's
    // two masks in their order, then First's.
    void masksCopiedInTheProjectsOrder()
    {
        fresh({"First", "Second"});
        auto *first = qobject_cast<Area *>(named("First"));
        auto *second = qobject_cast<Area *>(named("Second"));
        second->setOrder(-100);
        project()->reorder();
        QCOMPARE(namesOf(project()->orderedPrimitives()), QStringList({"Second", "First"}));
        // Each mask told apart by the x of its first point.
        first->addMask(squareMask(first, 0.125, 0.125, 0.0625));
        second->addMask(squareMask(second, 0.5, 0.5, 0.125));
        second->addMask(squareMask(second, 0.75, 0.25, 0.125));
        for (Area *slice : {first, second}) {
            slice->setOutputCorners(square(0.0, 0.0, 1.0));
            slice->changed(false);
            slice->updateGeometry();
        }
        project()->setEditMode(1);
        emit project()->editModeChanged(false);
        canvas()->rebuildCache(false);
        CanvasPointCache &cache = canvas()->cache();
        cache.selection.clear();
        for (Area *slice : {first, second}) {
            CanvasPrimitive *entry = cache.at(canvas()->entryIndexOfId(slice->id()));
            QVERIFY(entry);
            for (int j = 0; j < entry->points.size(); ++j) {
                if (entry->points.at(j).kind == CanvasPoint::MaskNode)
                    cache.appendSelection(entry, 0, j);
            }
        }
        cache.updateSelectedFlags();
        clipboard()->clear();
        ui().actionCopy->trigger();
        project()->setEditMode(0);
        emit project()->editModeChanged(true);
        const QMimeData *mime = clipboard()->mimeData();
        QVERIFY(mime && mime->hasFormat(MaskMime));
        const QByteArray bytes = mime->data(MaskMime);
        QCOMPARE(bytes.left(8), QByteArray::fromHex("00020300" "00000003"));
        // The nodes' points are raw little-endian doubles.
        auto le64 = [](double value) {
            QByteArray out(8, '\0');
            qToLittleEndian(value, reinterpret_cast<uchar *>(out.data()));
            return out;
        };
        const int secondA = bytes.indexOf(le64(0.5));
        const int secondB = bytes.indexOf(le64(0.75));
        const int firstMask = bytes.indexOf(le64(0.125));
        QVERIFY(secondA > 0 && secondB > 0 && firstMask > 0);
        QVERIFY2(secondA < secondB && secondB < firstMask,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(secondA).arg(secondB).arg(firstMask)));
    }

    // Payloads built by hand from real records: only what reads soundly is
    // pasted, the rest is refused without harm.
    void craftedPayloads()
    {
        fresh({"S0"});
        MapPrimitive *emptyGroup = makeGroup("G", {});
        const QByteArray slicePayload = copyOf(named("S0"));
        const QByteArray groupPayload = copyOf(emptyGroup);
        QVERIFY(slicePayload.size() > 20 && groupPayload.size() > 20);
        const QByteArray header = be32(0x20300);
        // [type][record][child count 0]
        const QByteArray slice = slicePayload.mid(8);
        const QByteArray groupBody = groupPayload.mid(10, groupPayload.size() - 14);
        QCOMPARE(slice.right(4), be32(0));
        QCOMPARE(groupPayload.right(4), be32(0));

        QByteArray deep = header + be32(1);
        for (int i = 0; i < 10000; ++i)
            deep += be16(6) + groupBody + be32(1);
        deep += slice;

        const struct
        {
            const char *name;
            QByteArray bytes;
            int pasted;
        } cases[] = {
            {"one record", header + be32(1) + slice, 1},
            {"huge count", header + be32(0x7fffffff) + slice, 1},
            {"negative count", header + be32(-1) + slice, 0},
            {"truncated second record", header + be32(2) + slice + slice.left(slice.size() / 2), 1},
            {"unknown type stops the paste", header + be32(3) + slice + be16(99) + slice.mid(2) + slice, 1},
            {"child count beyond the bytes", header + be32(1) + be16(6) + groupBody + be32(1000) + slice, 2},
            {"newer version", be32(0x20400) + be32(1) + slice, 0},
            {"no header", QByteArray::fromHex("0002"), 0},
            {"10000 nested groups", deep, 64},
        };
        for (const auto &c : cases) {
            fresh({"S0"});
            QCOMPARE(pasteBytes(c.bytes), c.pasted);
            QVERIFY2(soundTree(), c.name);
        }
    }

    // Group: items whose group is selected too stay inside it; items of a
    // nested group make a group inside that group; undo takes it back.
    void groupCommand()
    {
        // A, B and G (made in this order, so listed so), with G holding A and B.
        fresh({"A", "B"});
        MapPrimitive *g = makeGroup("G", {"A", "B"});
        selectOnly({named("A"), named("B"), g}, g);
        settle();
        const int gId = g->id();
        keys(Qt::Key_G, Qt::ControlModifier);
        MapPrimitive *made = project()->currentPrimitive();
        QVERIFY(made && made->hasFlags(Element::GroupFlag) && made->id() != gId);
        QCOMPARE(made->linkedIds(), QList<int>({gId}));
        QCOMPARE(g->parentId(), made->id());
        QCOMPARE(made->parentId(), -1);
        QCOMPARE(namesOf(g->linkedPrimitivesInOrder()), QStringList({"A", "B"}));
        QVERIFY(soundTree());
        undoCommand();
        QTRY_COMPARE(project()->primitiveCount(), 3);
        QCOMPARE(named("G")->parentId(), -1);

        // P holds X, Y, Z; X and Y grouped: the new group stands in P where
        // X stood, holding Y then X.
        fresh({"X", "Y", "Z"});
        MapPrimitive *p = makeGroup("P", {"X", "Y", "Z"});
        selectOnly({named("X"), named("Y")}, named("X"));
        const QList<MapPrimitive *> order = project()->selectedPrimitives();
        settle();
        keys(Qt::Key_G, Qt::ControlModifier);
        made = project()->currentPrimitive();
        QVERIFY(made && made->hasFlags(Element::GroupFlag));
        QCOMPARE(made->parentId(), p->id());
        QCOMPARE(namesOf(p->linkedPrimitivesInOrder()), QStringList({made->name(), "Z"}));
        QCOMPARE(namesOf(made->linkedPrimitivesInOrder()), QStringList({order.at(1)->name(), order.at(0)->name()}));
        QVERIFY(soundTree());
        undoCommand();
        QTRY_COMPARE(project()->primitiveCount(), 4);
        QCOMPARE(namesOf(named("P")->linkedPrimitivesInOrder()), QStringList({"X", "Y", "Z"}));
    }

    // The selection is taken in the project's order, not in that of the
    // items' ids: with the order Charlie, Bravo, Alpha (made Alpha first),
    // a copy of Alpha and Charlie writes Charlie's record first, and Group
    // puts the new group where Charlie stood, before Bravo, holding Alpha
    // then Charlie.
    void groupAndCopyFollowTheProjectsOrder()
    {
        fresh({"Alpha", "Bravo", "Charlie"});
        named("Charlie")->setOrder(-200);
        named("Bravo")->setOrder(-100);
        project()->reorder();
        QCOMPARE(namesOf(project()->orderedPrimitives()), QStringList({"Charlie", "Bravo", "Alpha"}));
        selectOnly({named("Alpha"), named("Charlie")}, named("Alpha"));

        clipboard()->clear();
        ui().actionCopy->trigger();
        const QMimeData *mime = clipboard()->mimeData();
        QVERIFY(mime && mime->hasFormat(SliceMime));
        const QByteArray bytes = mime->data(SliceMime);
        // Names are stored as UTF-16, big-endian.
        auto utf16 = [](const char *text) {
            QByteArray out;
            for (const char *c = text; *c; ++c)
                out += QByteArray(1, '\0') + QByteArray(1, *c);
            return out;
        };
        const int charlie = bytes.indexOf(utf16("Charlie"));
        const int alpha = bytes.indexOf(utf16("Alpha"));
        QVERIFY(charlie > 0 && alpha > 0);
        QVERIFY2(charlie < alpha, "Alpha's record was written first");

        settle();
        keys(Qt::Key_G, Qt::ControlModifier);
        MapPrimitive *made = project()->currentPrimitive();
        QVERIFY(made && made->hasFlags(Element::GroupFlag));
        QCOMPARE(namesOf(project()->orderedPrimitives(true)), QStringList({made->name(), "Bravo"}));
        QCOMPARE(namesOf(made->linkedPrimitivesInOrder()), QStringList({"Alpha", "Charlie"}));
        QVERIFY(soundTree());
    }

    // Lock and hide over two selected slices: both take the inverse of the
    // first listed one's state; an undo gives back the mixed states.
    void lockAndHideFollowTheFirst_data()
    {
        QTest::addColumn<bool>("hide");
        QTest::addColumn<bool>("firstOn");
        QTest::newRow("lock: first unlocked") << false << false;
        QTest::newRow("lock: first locked") << false << true;
        QTest::newRow("hide: first shown") << true << false;
        QTest::newRow("hide: first hidden") << true << true;
    }
    void lockAndHideFollowTheFirst()
    {
        QFETCH(bool, hide);
        QFETCH(bool, firstOn);
        fresh({"A", "B"});
        selectOnly({named("A"), named("B")}, named("A"));
        const QList<MapPrimitive *> listed = project()->selectedPrimitives();
        QCOMPARE(listed.size(), 2);
        const int firstId = listed.at(0)->id();
        const int secondId = listed.at(1)->id();
        auto flag = [&](int id) {
            MapPrimitive *item = project()->primitiveById(id);
            return item && (hide ? item->hideInRender() : item->isLocked());
        };
        auto setFlag = [&](int id, bool on) {
            MapPrimitive *item = project()->primitiveById(id);
            hide ? item->setHideInRender(on) : item->setLocked(on);
        };
        setFlag(firstId, firstOn);
        setFlag(secondId, !firstOn);
        settle();

        if (hide)
            window()->hideChecked();
        else
            keys(Qt::Key_L);
        QCOMPARE(flag(firstId), !firstOn);
        QCOMPARE(flag(secondId), !firstOn);
        if (!hide) {
            // The current item's lock state reaches the actions and the
            // explorer's remove button.
            QCOMPARE(ui().actionRotate_CC->isEnabled(), firstOn);
            QCOMPARE(ui().actionMake_equal_IO->isEnabled(), firstOn);
            QCOMPARE(explorer()->removeButton()->isEnabled(), firstOn);
        }
        undoCommand();
        QTRY_COMPARE(flag(firstId), firstOn);
        QCOMPARE(flag(secondId), !firstOn);
        window()->applyLockState(false);
    }

    // Make equal IO and rotate skip locked slices, yet always record an
    // undo state; undo restores the corners.
    void equaliseAndRotate_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("inputMode");
        QTest::addColumn<bool>("triangle");
        QTest::addColumn<bool>("secondLocked");
        QTest::newRow("equal, output mode, quad") << "equal" << false << false << true;
        QTest::newRow("equal, output mode, triangle") << "equal" << false << true << true;
        QTest::newRow("equal, input mode") << "equal" << true << false << false;
        QTest::newRow("rotate CW, mixed") << "cw" << false << false << true;
        QTest::newRow("rotate CCW, mixed") << "ccw" << false << false << true;
    }
    void equaliseAndRotate()
    {
        QFETCH(QString, command);
        QFETCH(bool, inputMode);
        QFETCH(bool, triangle);
        QFETCH(bool, secondLocked);
        // Where the undo steps end must not depend on the machine's speed.
        const BusyProcessors busy;
        fresh({"S0"});
        MapPrimitive *a = triangle ? static_cast<MapPrimitive *>(project()->newTriangleArea()) : project()->newQuadArea();
        project()->addPrimitive(a);
        MapPrimitive *b = project()->newQuadArea();
        project()->addPrimitive(b);
        const int n = a->cornerCount();
        QPolygonF inputA, outputA;
        for (int k = 0; k < n; ++k) {
            inputA << QPointF(0.1 + 0.05 * k, 0.2 + 0.07 * k);
            outputA << QPointF(0.5 - 0.03 * k, 0.9 - 0.11 * k);
        }
        a->setInputCorners(inputA);
        a->setOutputCorners(outputA);
        b->setInputCorners(square(0.0, 0.0, 0.3));
        b->setOutputCorners(square(0.4, 0.4, 0.3));
        b->setLocked(secondLocked);
        // The canvas takes the items' selection from its points on a map
        // switch: the map is chosen first.
        project()->setInputMode(inputMode);
        selectOnly({a, b}, a);
        const int aId = a->id(), bId = b->id();
        const QPolygonF bInput = b->inputPolygon(), bOutput = b->outputPolygon();
        settle();
        QSignalSpy demands(history(), &HistoryStack::addStateDemand);

        if (command == QLatin1String("equal"))
            ui().actionMake_equal_IO->trigger();
        else
            (command == QLatin1String("cw") ? ui().actionRotate_CC : ui().actionRotate_CCW)->trigger();
        QVERIFY(demands.count() >= 1);

        QPolygonF expectedA = inputMode ? outputA : inputA;
        if (command == QLatin1String("equal")) {
            QVERIFY(samePolygon(inputMode ? a->inputPolygon() : a->outputPolygon(), expectedA));
        } else {
            QPolygonF turned = outputA;
            if (command == QLatin1String("cw"))
                turned = QPolygonF({outputA[1], outputA[2], outputA[3], outputA[0]});
            else
                turned = QPolygonF({outputA[3], outputA[0], outputA[1], outputA[2]});
            QVERIFY(samePolygon(a->outputPolygon(), turned));
            // The corner editors follow the turn.
            const QList<Parameter *> &editors = a->outputCornerParameters();
            QCOMPARE(editors.at(0)->toDouble(), turned[0].x());
            QCOMPARE(editors.at(1)->toDouble(), turned[0].y());
        }
        if (secondLocked) {
            QVERIFY(samePolygon(b->inputPolygon(), bInput));
            QVERIFY(samePolygon(b->outputPolygon(), bOutput));
        } else {
            QVERIFY(samePolygon(b->inputPolygon(), b->outputPolygon()));
        }

        undoCommand();
        QTRY_VERIFY(samePolygon(project()->primitiveById(aId)->outputPolygon(), outputA));
        QVERIFY(samePolygon(project()->primitiveById(aId)->inputPolygon(), inputA));
        QVERIFY(samePolygon(project()->primitiveById(bId)->inputPolygon(), bInput));
        project()->setInputMode(false);
    }

    // Only locked slices selected: nothing turns, an undo state is still
    // asked for; a turn followed by "Make equal IO" in input mode copies the
    // turned corners.
    void lockedRotateAndEqualAfterTurn()
    {
        fresh({"A"});
        MapPrimitive *a = named("A");
        a->setOutputCorners(square(0.2, 0.2, 0.4));
        a->setInputCorners(square(0.0, 0.0, 1.0));
        a->setLocked(true);
        const QPolygonF before = a->outputPolygon();
        QSignalSpy demands(history(), &HistoryStack::addStateDemand);
        ui().actionRotate_CC->trigger();
        QVERIFY(samePolygon(a->outputPolygon(), before));
        QVERIFY(demands.count() >= 1);

        a->setLocked(false);
        ui().actionRotate_CC->trigger();
        project()->setInputMode(true);
        ui().actionMake_equal_IO->trigger();
        QVERIFY(samePolygon(a->inputPolygon(), a->outputPolygon()));
        QVERIFY(!samePolygon(a->outputPolygon(), before));
        project()->setInputMode(false);
    }

    // Ctrl+Shift+PgUp and PgDown move the current member inside its group;
    // without a current item the commands do nothing.
    void moveUpAndDownInsideAGroup()
    {
        fresh({"S0", "M1", "M2", "M3"});
        MapPrimitive *g = makeGroup("G", {"M1", "M2", "M3"});
        selectOnly({named("M1")}, named("M1"));
        keys(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(namesOf(g->linkedPrimitivesInOrder()), QStringList({"M2", "M1", "M3"}));
        keys(Qt::Key_PageUp, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(namesOf(g->linkedPrimitivesInOrder()), QStringList({"M2", "M3", "M1"}));
        keys(Qt::Key_PageDown, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(namesOf(g->linkedPrimitivesInOrder()), QStringList({"M2", "M1", "M3"}));
        const QStringList all = namesOf(project()->orderedPrimitives());
        project()->setCurrentPrimitive(nullptr);
        ui().actionMove_up->trigger();
        ui().actionMove_down->trigger();
        QCOMPARE(namesOf(project()->orderedPrimitives()), all);
    }

    // The background entry asks for a picture starting in the folder of the
    // project's own picture; cancel keeps the entry checked, unchecking drops
    // the picture; the project's path is never changed.
    void backgroundImage()
    {
        QTemporaryDir dir;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString picture = dir.filePath(QStringLiteral("back.png"));
        QVERIFY(image.save(picture));
        project()->setBackgroundImagePath(dir.filePath(QStringLiteral("stored.png")));
        QString shownFolder;
        QString caption;
        bool accept = false;
        FileDialogExecHook previous = setFileDialogExecHook([&](QFileDialog &dialog) {
            shownFolder = dialog.directory().absolutePath();
            caption = dialog.windowTitle();
            if (!accept)
                return int(QDialog::Rejected);
            dialog.selectFile(picture);
            return int(QDialog::Accepted);
        });
        ui().actionImage_background->setChecked(false);
        ui().actionImage_background->trigger();
        QVERIFY(ui().actionImage_background->isChecked());
        QCOMPARE(caption, QStringLiteral("Open image file..."));
        QCOMPARE(shownFolder, QDir(dir.path()).absolutePath());
        QVERIFY(!canvas()->backgroundTexture());

        ui().actionImage_background->setChecked(false);
        accept = true;
        ui().actionImage_background->trigger();
        QTRY_VERIFY(canvas()->backgroundTexture());
        ui().actionImage_background->trigger();
        QVERIFY(!ui().actionImage_background->isChecked());
        QVERIFY(!canvas()->backgroundTexture());
        QCOMPARE(project()->backgroundImagePath(), dir.filePath(QStringLiteral("stored.png")));
        setFileDialogExecHook(previous);
        project()->setBackgroundImagePath(QString());

        ui().actionAllow_to_drag_outside->setChecked(true);
        QVERIFY(project()->option(Project::AllowOutside));
        ui().actionAllow_to_drag_outside->setChecked(false);
        QVERIFY(!project()->option(Project::AllowOutside));
    }

    // A corner dragged on the canvas is one new undo state, and undo puts
    // it back; a double click on another slice makes it current, as a
    // click on its row would.
    void canvasDragAndPick()
    {
        fresh({"Left", "Right"});
        MapPrimitive *left = named("Left");
        MapPrimitive *right = named("Right");
        left->setOutputCorners(square(0.1, 0.3, 0.3));
        right->setOutputCorners(square(0.6, 0.3, 0.3));
        project()->setOption(Project::ShowLabels, false);
        selectOnly({left}, left);
        canvas()->zoomNormal();
        canvas()->refresh();
        QTRY_VERIFY(!canvas()->isCacheInvalid());
        settle();
        const int states = history()->count();

        const QPointF from = canvas()->mapToView(QPointF(0.1, 0.6)); // left top corner
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, from + QPointF(-5.0 * step, -5.0 * step), Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from + QPointF(-20.0, -20.0), Qt::LeftButton, Qt::NoButton);
        QVERIFY(!near(left->outputPolygon().at(0), QPointF(0.1, 0.6), 1e-6));
        // The release's state (asked for once the release is done) and
        // whatever else of the drag is still to come, taken now.
        QTRY_COMPARE_WITH_TIMEOUT(history()->count(), states + 1, 5000);
        project()->settleHistory();
        QCOMPARE(history()->count(), states + 1);
        const int leftId = left->id();
        undoCommand();
        QTRY_VERIFY(near(project()->primitiveById(leftId)->outputPolygon().at(0), QPointF(0.1, 0.6), 1e-9));

        // Pick the right slice.
        selectOnly({project()->primitiveById(leftId)}, project()->primitiveById(leftId));
        canvas()->refresh();
        QTRY_VERIFY(!canvas()->isCacheInvalid());
        const int rightId = named("Right")->id();
        const QPointF inside = canvas()->mapToView(QPointF(0.75, 0.45));
        QMouseEvent click(QEvent::MouseButtonDblClick, inside + QPointF(canvas()->glCanvas()->pos()), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas(), &click);
        QTRY_COMPARE(project()->currentPrimitive() ? project()->currentPrimitive()->id() : -1, rightId);
        QVERIFY(project()->currentPrimitive()->isSelected());
        QVERIFY(!project()->primitiveById(leftId)->isSelected());
    }
};

KORBO_TEST_GUI_MAIN(TstElementCommands)
#include "tst_elementcommands.moc"
