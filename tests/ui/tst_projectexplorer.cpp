// The project explorer beside the canvas of the real main window under
// Xvfb: its rows follow the project (order, indent, collapsed members,
// filler), clicks with modifiers select on the project and the canvas,
// drops of hand-written "korbo/projectitem" bytes reorder items or move them
// into a group, a drag carries the selection, the buttons add slices,
// mask-shaped slices and groups, and a row renames its item by keys.
#include "ui/MainWindow.h"

#include "app/EditQuestion.h"
#include "app/FileDialogs.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperateSystemController.h"
#include "editor/Canvas.h"
#include "editor/ProjectItemControl.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/VectorMask.h"
#include "ui/ProjectExplorer.h"
#include "ui/ProjectExplorerItem.h"
#include "ui/MainWindowForm.h"
#include "widgets/ButtonWidget.h"
#include "widgets/LineEditWidget.h"
#include "widgets/PopupButtonWidget.h"
#include "widgets/PopupWindow.h"

#include "tests/support/EditorWindow.h"
#include "tests/support/HandMouse.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/OscDatagram.h"
#include "tests/support/RealMessageBoxes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace {

const char *const mimeType = "korbo/projectitem";

// One big-endian int32, as QDataStream writes it.
QByteArray be32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

QByteArray payload(qint32 dragged, const QList<int> &ids)
{
    QByteArray bytes = be32(dragged) + be32(qint32(ids.size()));
    for (int id : ids)
        bytes += be32(id);
    return bytes;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
    {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct ExpectedRow
{
    QString name;
    int depth;
    int height;
};

QSet<MapPrimitive *> pointOwners(Canvas *canvas)
{
    QSet<MapPrimitive *> owners;
    for (const CanvasPointRef &ref : canvas->selectedPoints())
        owners.insert(ref.primitive);
    return owners;
}

} // namespace

class TstProjectExplorer : public QObject
{
    Q_OBJECT
    std::unique_ptr<TempXdg> m_xdg;
    std::unique_ptr<MessageBoxAnswerer> m_boxes;
    std::unique_ptr<EditorWindow> m_editor;

    Project *project() { return m_editor->project(); }
    ProjectExplorer *explorer() { return m_editor->window->explorer(); }
    Canvas *canvas() { return qobject_cast<Canvas *>(m_editor->context.canvas()); }

    // Every item has its row, every row its item.
    bool rowsFollowProject()
    {
        QList<int> ids = project()->primitivesById().keys();
        QList<int> rows = explorer()->items().keys();
        std::sort(ids.begin(), ids.end());
        if (ids != rows)
            return false;
        for (ProjectExplorerItem *row : explorer()->items()) {
            if (!row->element())
                return false;
        }
        return true;
    }

    ProjectExplorerItem *rowOf(MapPrimitive *item) { return explorer()->items().value(item->id()); }

    // A click as the hand gives it, through the window that holds the
    // button: its press is the boundary that makes the command a step of
    // its own in the history, however soon after the edit before it comes.
    static void handClick(QWidget *button)
    {
        QVERIFY(button->window()->windowHandle());
        HandMouse::click(button);
    }

    MapPrimitive *named(const QString &name) { return project()->primitiveByName(name); }

    // A new project of the given slices, bottom to top (the last one on top
    // of the list and current).
    void freshProject(const QStringList &names)
    {
        project()->newDefault();
        MapPrimitive *first = project()->orderedPrimitives().value(0);
        QVERIFY(first);
        first->setName(names.value(0));
        for (int i = 1; i < names.size(); ++i) {
            Area *slice = project()->newQuadArea();
            slice->setName(names.at(i));
            project()->addPrimitive(slice);
        }
        QTRY_VERIFY(rowsFollowProject());
    }

    void verifyRows(const QList<ExpectedRow> &expected)
    {
        QTRY_VERIFY(rowsFollowProject());
        QCOMPARE(explorer()->items().size(), expected.size());
        int y = 0;
        for (const ExpectedRow &e : expected) {
            MapPrimitive *item = named(e.name);
            QVERIFY2(item, qPrintable(e.name));
            ProjectExplorerItem *row = rowOf(item);
            QVERIFY2(row, qPrintable(e.name));
            QCOMPARE(row->y(), y);
            QCOMPARE(row->height(), e.height);
            QCOMPARE(row->depth(), e.depth);
            QCOMPARE(row->shownName(), e.name);
            y += e.height;
        }
        // The filler covers the rest of the view, 170 px wide.
        const int view = explorer()->scrollArea()->height();
        QVERIFY(y < view);
        QVERIFY(explorer()->filler()->isVisible());
        QCOMPARE(explorer()->filler()->geometry(), QRect(0, y, 170, view - y));
        QCOMPARE(explorer()->rowsWidget()->height(), view);
    }

    void sendDrag(ProjectExplorerItem *row, const QByteArray &bytes, int y, bool *entered, bool drop)
    {
        QMimeData mime;
        mime.setData(QLatin1String(mimeType), bytes);
        const QPoint at(60, y);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(row, &enter);
        *entered = enter.isAccepted();
        QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
        if (!drop)
            return;
        QDropEvent dropEvent(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        dropEvent.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(row, &dropEvent);
    }

private slots:
    void initTestCase()
    {
        m_xdg = std::make_unique<TempXdg>();
        initEditorApplication();
        ProjectHistory::install();
        SettingsStore::instance()->setValue(QStringLiteral("OSCINPUTPORT"), freeUdpPort());
    }

    void cleanupTestCase()
    {
        m_editor.reset();
        m_boxes.reset();
        m_xdg.reset();
    }

    // The limit of the slice buttons, on an explorer of its own (no window,
    // before the editor starts): at 1024 items the slice and triangle
    // buttons add nothing, a mask-shaped slice and a group are still added.
    void sliceButtonsStopAt1024Items()
    {
        WorkContext context;
        Project project(&context);
        context.setProject(&project);
        project.newDefault();
        QList<MapPrimitive *> more;
        for (int i = 1; i < 1023; ++i)
            more << project.newQuadArea();
        project.addPrimitives(more);
        QCOMPARE(project.primitiveCount(), 1023);
        ProjectExplorer explorer(&context);
        QCOMPARE(explorer.items().size(), 1023);

        explorer.addArea();
        QCOMPARE(project.primitiveCount(), 1024);
        explorer.addArea();
        explorer.addTriArea();
        QCOMPARE(project.primitiveCount(), 1024);
        explorer.addCircleMaskArea();
        QCOMPARE(project.primitiveCount(), 1025);
        explorer.addGroup();
        QCOMPARE(project.primitiveCount(), 1026);
        QVERIFY(project.currentPrimitive()->hasFlags(Element::GroupFlag));
        context.setProject(static_cast<Project *>(nullptr));
    }

    void startTheEditor()
    {
        m_boxes = std::make_unique<MessageBoxAnswerer>();
        m_editor = std::make_unique<EditorWindow>();
        QVERIFY(m_editor->start());
        QCOMPARE(explorer()->width(), 170);
    }

    // Highest order on top; a group's members right below it, indented; the
    // members of a collapsed group keep their rows at height 0.
    void rowsFollowTheTreeThroughAddRemoveAndUndo()
    {
        freshProject({"S0", "S1"});
        auto *outer = new GroupPrimitives(&m_editor->context);
        outer->setName(QStringLiteral("G"));
        project()->addPrimitive(outer);
        auto *inner = new GroupPrimitives(&m_editor->context);
        inner->setName(QStringLiteral("G2"));
        project()->addPrimitive(inner);
        for (const char *name : {"S2", "S3"}) {
            Area *slice = project()->newQuadArea();
            slice->setName(QLatin1String(name));
            project()->addPrimitive(slice);
        }
        project()->dropInside(outer->id(), named("S2")->id(), {named("S2")->id()});
        project()->dropInside(outer->id(), inner->id(), {inner->id()});
        project()->dropInside(inner->id(), named("S3")->id(), {named("S3")->id()});
        QTRY_VERIFY(rowsFollowProject());
        verifyRows({{"G", 0, 48}, {"G2", 1, 48}, {"S3", 2, 48}, {"S2", 1, 48}, {"S1", 0, 48}, {"S0", 0, 48}});

        // Collapsing G2 by a double click on its row.
        QTest::mouseDClick(rowOf(inner), Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
        QTRY_VERIFY(inner->isCollapsed());
        const QList<ExpectedRow> collapsed{{"G", 0, 48}, {"G2", 1, 48}, {"S3", 2, 0},
                                           {"S2", 1, 48}, {"S1", 0, 48}, {"S0", 0, 48}};
        QTRY_COMPARE(rowOf(named("S3"))->height(), 0);
        verifyRows(collapsed);

        // A new slice goes on top, through the button.
        ProjectExplorerItem *keptRow = rowOf(named("S1"));
        handClick(explorer()->addSliceButton());
        QTRY_COMPARE(project()->primitiveCount(), 7);
        MapPrimitive *added = project()->currentPrimitive();
        QVERIFY(added);
        const QString addedName = added->name();
        QVERIFY(!addedName.isEmpty());
        QList<ExpectedRow> withAdded = collapsed;
        withAdded.prepend({addedName, 0, 48});
        verifyRows(withAdded);
        QCOMPARE(rowOf(named("S1")), keptRow); // rows are reused by id

        // Removed through the confirmation of the remove button, as an
        // edit of its own in the history.
        handClick(explorer()->removeButton());
        QTRY_VERIFY(explorer()->removeButton()->popup()->isVisible());
        handClick(explorer()->confirmRemoveButton());
        QTRY_COMPARE(project()->primitiveCount(), 6);
        QVERIFY(!named(addedName));
        verifyRows(collapsed);

        // Undo brings it back, with a row of its own again.
        project()->undo();
        QTRY_COMPARE_WITH_TIMEOUT(project()->primitiveCount(), 7, 20000);
        verifyRows(withAdded);
    }

    void clicksSelect_data()
    {
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("pointsOf");
        // A is current; on the list C is on top, then B, then A.
        QTest::newRow("plain") << "B" << int(Qt::NoModifier) << 1 << "B" << QStringList{"B"} << QStringList{"B"};
        QTest::newRow("ctrl") << "C" << int(Qt::ControlModifier) << 1 << "A" << QStringList{"A", "C"}
                              << QStringList{"C"};
        QTest::newRow("ctrl twice") << "C" << int(Qt::ControlModifier) << 2 << "A" << QStringList{"A"}
                                    << QStringList{};
        QTest::newRow("shift") << "C" << int(Qt::ShiftModifier) << 1 << "A" << QStringList{"A", "B", "C"}
                               << QStringList{"A", "B", "C"};
        QTest::newRow("alt zooms only") << "C" << int(Qt::AltModifier) << 1 << "A" << QStringList{"A"}
                                        << QStringList{};
        QTest::newRow("ctrl+shift selects") << "B" << int(Qt::ControlModifier | Qt::ShiftModifier) << 1 << "B"
                                            << QStringList{"B"} << QStringList{"B"};
    }

    void clicksSelect()
    {
        QFETCH(QString, clicked);
        QFETCH(int, modifiers);
        QFETCH(int, times);
        QFETCH(QString, current);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, pointsOf);

        freshProject({"A", "B", "C"});
        project()->makeCurrentById(named("A")->id());
        QTRY_VERIFY(rowOf(named("A"))->isCurrent());
        const QPointF scaleBefore = canvas()->viewScale();

        for (int i = 0; i < times; ++i)
            QTest::mouseClick(rowOf(named(clicked)), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), QPoint(100, 20));

        QCOMPARE(project()->currentPrimitive(), named(current));
        QStringList nowSelected;
        for (MapPrimitive *item : project()->primitivesById()) {
            if (item->isSelected())
                nowSelected << item->name();
        }
        nowSelected.sort();
        QCOMPARE(nowSelected, selected);
        QSet<MapPrimitive *> expectedOwners;
        for (const QString &name : pointsOf)
            expectedOwners.insert(named(name));
        if (!pointsOf.isEmpty())
            QCOMPARE(pointOwners(canvas()), expectedOwners);
        // The rows show the new state once the queued refresh ran.
        QTRY_VERIFY(rowOf(named(current))->isCurrent());
        for (MapPrimitive *item : project()->primitivesById())
            QTRY_COMPARE(rowOf(item)->isSelected(), item->isSelected());
        if (modifiers == Qt::AltModifier)
            QVERIFY(canvas()->viewScale() != scaleBefore);
    }

    void dropsOnRows_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("y");
        QTest::addColumn<QString>("mark");
        // A slice row splits at 23/24; a group row is before up to 11,
        // inside from 12 to 34, after from 35.
        QTest::newRow("slice 11") << "T" << 11 << "before";
        QTest::newRow("slice 23") << "T" << 23 << "before";
        QTest::newRow("slice 24") << "T" << 24 << "after";
        QTest::newRow("slice 35") << "T" << 35 << "after";
        QTest::newRow("group 11") << "G" << 11 << "before";
        QTest::newRow("group 12") << "G" << 12 << "inside";
        QTest::newRow("group 23") << "G" << 23 << "inside";
        QTest::newRow("group 34") << "G" << 34 << "inside";
        QTest::newRow("group 35") << "G" << 35 << "after";
    }

    void dropsOnRows()
    {
        QFETCH(QString, target);
        QFETCH(int, y);
        QFETCH(QString, mark);

        // On the list: G (empty group), T, M, D (bottom).
        freshProject({"D", "M", "T"});
        auto *group = new GroupPrimitives(&m_editor->context);
        group->setName(QStringLiteral("G"));
        project()->addPrimitive(group);
        QTRY_VERIFY(rowsFollowProject());
        MapPrimitive *dragged = named("D");
        MapPrimitive *onto = named(target);
        ProjectExplorerItem *row = rowOf(onto);

        bool entered = false;
        sendDrag(row, payload(dragged->id(), {dragged->id()}), y, &entered, false);
        QVERIFY(entered);
        QCOMPARE(row->markBefore(), mark == QLatin1String("before"));
        QCOMPARE(row->markInside(), mark == QLatin1String("inside"));
        QCOMPARE(row->markAfter(), mark == QLatin1String("after"));

        sendDrag(row, payload(dragged->id(), {dragged->id()}), y, &entered, true);
        QVERIFY(!row->markBefore() && !row->markInside() && !row->markAfter());
        QTRY_VERIFY(rowsFollowProject());
        explorer()->rebuildRows();
        ProjectExplorerItem *draggedRow = rowOf(dragged);
        if (mark == QLatin1String("inside")) {
            QCOMPARE(dragged->parentId(), onto->id());
            QCOMPARE(draggedRow->depth(), 1);
            QCOMPARE(draggedRow->y(), row->y() + 48);
        } else {
            QCOMPARE(dragged->parentId(), -1);
            QCOMPARE(draggedRow->y(), row->y() + (mark == QLatin1String("before") ? -48 : 48));
        }
    }

    // Bytes from elsewhere: an unknown dragged id or a short or lying
    // payload is refused and changes nothing.
    void foreignDropsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("unknown dragged id") << payload(987654, {987654});
        QTest::newRow("short") << QByteArray::fromHex("000000");
        QTest::newRow("count beyond the bytes") << QByteArray(be32(0) + be32(1000000) + be32(1));
    }

    void foreignDropsAreRefused()
    {
        QFETCH(QByteArray, bytes);
        freshProject({"D", "T"});
        MapPrimitive *target = named("T");
        const int targetOrder = target->order();
        const int draggedOrder = named("D")->order();
        ProjectExplorerItem *row = rowOf(target);
        // The dragged id of the "count beyond" case names a real item.
        if (bytes.size() > 8 && bytes.startsWith(be32(0)))
            bytes.replace(0, 4, be32(named("D")->id()));
        bool entered = true;
        sendDrag(row, bytes, 30, &entered, true);
        QVERIFY(!entered);
        QTest::qWait(50);
        QCOMPARE(target->order(), targetOrder);
        QCOMPARE(named("D")->order(), draggedOrder);
    }

    // The drag carries the dragged id and the selection; with more than one
    // item selected its picture has a translucent band below the row.
    void dragStartPayload()
    {
        freshProject({"A", "B", "C"});
        MapPrimitive *a = named("A");
        MapPrimitive *b = named("B");
        MapPrimitive *c = named("C");
        project()->makeCurrentById(a->id());

        // B is neither selected nor current: it becomes current, alone.
        ProjectExplorerItem::DragStart one = rowOf(b)->prepareDrag();
        std::unique_ptr<QMimeData> oneData(one.data);
        QVERIFY(oneData);
        QCOMPARE(project()->currentPrimitive(), b);
        QVERIFY(b->isSelected() && !a->isSelected());
        QCOMPARE(oneData->data(QLatin1String(mimeType)), payload(b->id(), {b->id()}));
        QCOMPARE(one.picture.height(), 48);

        // Three selected, A current: the list in the project's hash order.
        project()->makeCurrentById(a->id());
        for (MapPrimitive *item : {b, c}) {
            item->setSelected(true);
            emit item->selectedChanged();
        }
        QList<int> hashOrder;
        for (auto it = project()->primitivesById().cbegin(); it != project()->primitivesById().cend(); ++it)
            hashOrder << it.key();
        ProjectExplorerItem::DragStart three = rowOf(b)->prepareDrag();
        std::unique_ptr<QMimeData> threeData(three.data);
        QCOMPARE(project()->currentPrimitive(), a); // B was selected: nothing changes
        QCOMPARE(threeData->data(QLatin1String(mimeType)), payload(b->id(), hashOrder));
        QCOMPARE(three.picture.height(), 48 + 22);
        const QImage picture = three.picture.toImage();
        QCOMPARE(picture.pixelColor(1, 48 + 1), QColor(0, 0, 0, 80));
        QCOMPARE(picture.pixelColor(1, 48 + 20), QColor(0, 0, 0, 80));
    }

    // Return keeps the trimmed text, Escape the old name, an empty text the
    // old name; each finished edit (not a cancelled one) asks the history
    // for one state.
    void renameByKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("states");
        QTest::newRow("return trims") << "  Left wall  " << int(Qt::Key_Return) << "Left wall" << 1;
        QTest::newRow("escape restores") << "Left wall" << int(Qt::Key_Escape) << "Old" << 0;
        QTest::newRow("empty keeps") << "" << int(Qt::Key_Return) << "Old" << 1;
    }

    void renameByKeys()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, name);
        QFETCH(int, states);

        freshProject({"Old"});
        MapPrimitive *item = named("Old");
        ProjectExplorerItem *row = rowOf(item);
        HistoryStack *history = ProjectHistory::stackOf(project());
        QVERIFY(history && HistoryStack::instance() == history);
        QSignalSpy demands(history, &HistoryStack::addStateDemand);

        m_editor->window->activateWindow();
        // The pointer's own enter depends on which window lies on top of the
        // display other tests share: the row is handed its enter directly.
        QEnterEvent enter(QPointF(100, 20), QPointF(row->mapTo(row->window(), QPoint(100, 20))),
                          QPointF(row->mapToGlobal(QPoint(100, 20))));
        QApplication::sendEvent(row, &enter);
        QTRY_VERIFY(row->editNameButton()->isVisible());
        QTest::mouseClick(row->editNameButton(), Qt::LeftButton);
        LineEditWidget *editor = row->nameEditor();
        QTRY_VERIFY(editor->isVisible() && editor->hasFocus());
        QCOMPARE(editor->selectedText(), QStringLiteral("Old"));
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key(key));

        QVERIFY(!editor->isVisible());
        QCOMPARE(item->name(), name);
        QCOMPARE(row->shownName(), name);
        QCOMPARE(demands.count(), states);
    }

    // Each mask-shaped slice: a quarter-width square on the output, an
    // inverted input mask of the shape's points, perspective and rectangle
    // input on.
    void maskShapedSlices_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QVector<QPointF>>("points");
        QTest::newRow("triangle") << "shapeTriangle"
                                  << QVector<QPointF>{{0.5, 1.0}, {1.0, 0.0}, {0.0, 0.0}};
        // Angles count counter-clockwise with y pointing down.
        auto ring = [](QPointF centre, double length, double startDegrees, double step, int count) {
            QVector<QPointF> out;
            for (int k = 0; k < count; ++k) {
                const double a = (startDegrees + k * step) * M_PI / 180.0;
                out << QPointF(centre.x() + length * std::cos(a), centre.y() - length * std::sin(a));
            }
            return out;
        };
        QTest::newRow("pentagon") << "shapePentagon" << ring({0.5, 0.475}, 0.525, 270, 72, 5);
        QTest::newRow("hexagon") << "shapeHexagon" << ring({0.5, 0.5}, 0.5, 180, 60, 6);
        QTest::newRow("ellipse") << "shapeEllipse" << ring({0.5, 0.5}, 0.5, 180, 6, 60);
    }

    void maskShapedSlices()
    {
        QFETCH(QString, button);
        QFETCH(QVector<QPointF>, points);
        freshProject({"A"});
        PopupButtonWidget *custom = explorer()->customButton();
        QTest::mouseClick(custom, Qt::LeftButton);
        QTRY_VERIFY(custom->popup()->isVisible());
        auto *shape = custom->popup()->findChild<ButtonWidget *>(button);
        QVERIFY(shape);
        QTest::mouseClick(shape, Qt::LeftButton);
        QTRY_COMPARE(project()->primitiveCount(), 2);
        QTRY_VERIFY(!custom->popup()->isVisible());

        auto *slice = qobject_cast<Area *>(project()->currentPrimitive());
        QVERIFY(slice);
        QCOMPARE(slice->inputMasks().size(), 1);
        VectorMask *mask = slice->inputMasks().first();
        QVERIFY(mask->invert.toBool());
        QCOMPARE(mask->size(), points.size());
        QCOMPARE(mask->nodes.size(), points.size());
        for (int k = 0; k < points.size(); ++k) {
            QVERIFY2(QLineF(mask->at(k), points.at(k)).length() < 1e-5, qPrintable(QString::number(k)));
            QCOMPARE(mask->nodes.at(k).point, mask->at(k));
            QCOMPARE(mask->nodes.at(k).handleIn, mask->at(k));
            QCOMPARE(mask->nodes.at(k).handleOut, mask->at(k));
        }
        QVERIFY(slice->rectangleInputParameter()->toBool());
        const QSize target = project()->targetSize();
        const double a = 0.125 * target.width() / target.height();
        const QList<Parameter *> &corners = slice->outputCornerParameters();
        const QPointF expected[4] = {{0.375, 0.5 + a}, {0.625, 0.5 + a}, {0.625, 0.5 - a}, {0.375, 0.5 - a}};
        for (int k = 0; k < 4; ++k) {
            QVERIFY(qAbs(corners.at(2 * k)->normalizedValue() - expected[k].x()) < 1e-6);
            QVERIFY(qAbs(corners.at(2 * k + 1)->normalizedValue() - expected[k].y()) < 1e-6);
        }
    }

    // After an undo the items are new objects of the same ids: the rows
    // follow them, and a row whose item is deleted holds none at once,
    // paints nothing and ignores clicks, toggles, edits and drops until the
    // next rebuild drops it.
    void aRowWithoutItsItemTouchesNothing()
    {
        freshProject({"A"});
        handClick(explorer()->addSliceButton());
        QTRY_COMPARE(project()->primitiveCount(), 2);
        const int bId = project()->currentPrimitive()->id();
        handClick(explorer()->addSliceButton());
        QTRY_COMPARE(project()->primitiveCount(), 3);
        MapPrimitive *oldB = project()->primitiveById(bId);
        project()->undo();
        QTRY_COMPARE(project()->primitiveCount(), 2);
        MapPrimitive *b = project()->primitiveById(bId);
        QVERIFY(b && b != oldB);
        QTRY_VERIFY(rowsFollowProject());
        ProjectExplorerItem *row = explorer()->items().value(bId);
        QVERIFY(row);
        QCOMPARE(row->element(), static_cast<Element *>(b));

        QPointer<ProjectExplorerItem> guard(row);
        QSignalSpy clicks(row, &ProjectExplorerItem::click);
        QSignalSpy drops(row, &ProjectExplorerItem::dropingAfter);
        project()->deletePrimitives({bId});
        QVERIFY(guard);
        QVERIFY(!row->element());
        row->refresh();
        QVERIFY(!row->element());
        row->repaint();
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
        row->hideOutputToggle(true);
        row->hideEditToggle(true);
        row->collapseToggle(true);
        row->startEdit();
        QVERIFY(!row->nameEditor()->isVisible());
        QVERIFY(!row->prepareDrag().data);
        bool entered = true;
        const int aId = project()->orderedPrimitives().first()->id();
        sendDrag(row, payload(aId, {aId}), 40, &entered, true);
        QVERIFY(!entered);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(drops.count(), 0);
        QTRY_VERIFY(!guard);
        QTRY_VERIFY(rowsFollowProject());
    }

    // A row dragged by the mouse while an undo sent over OSC takes its item
    // away: the drag's own event loop holds the project (no load, new
    // project or save behind it), the row goes while the drag goes on, and
    // what the program's end does on a termination signal ends the drag at
    // once, with the rows following the project.
    void aRowTakenAwayDuringItsDrag()
    {
        freshProject({"A"});
        handClick(explorer()->addSliceButton());
        QTRY_COMPARE(project()->primitiveCount(), 2);
        const int addedId = project()->currentPrimitive()->id();
        QTRY_VERIFY(rowsFollowProject());
        ProjectExplorerItem *row = explorer()->items().value(addedId);
        QVERIFY(row);
        const QPointer<ProjectExplorerItem> guard(row);

        QUdpSocket sender;
        const quint16 port = m_editor->context.oscInputPort()->port();
        bool dragging = false;
        bool held = false;
        bool rowGone = false;
        auto *poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [&, poll] {
            if (EditQuestion::nestedLoopCount() == 0)
                return;
            poll->stop();
            poll->deleteLater();
            QTimer::singleShot(0, this, [&] {
                dragging = true;
                held = EditQuestion::projectHeld();
                sender.writeDatagram(OscDatagram::oscMessage("/korbo/project/undo"), QHostAddress::LocalHost, port);
                rowGone = ProgressWait::waitFor([&] { return guard.isNull(); }, 10000);
                // As the program's end on a termination signal.
                EditQuestion::endNestedLoops();
            });
        });
        poll->start();

        QWindow *handle = m_editor->window->windowHandle();
        const QPoint start = row->mapTo(m_editor->window, QPoint(60, 24));
        QTest::mouseMove(handle, start);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
        QElapsedTimer clock;
        clock.start();
        for (int step = 1; step <= 4 && !dragging; ++step) {
            QTest::qWait(40);
            QTest::mouseMove(handle, start + QPoint(0, 10 * step));
        }
        const qint64 draggedMs = clock.elapsed();
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 40));

        QVERIFY(dragging);
        QVERIFY(held);
        QVERIFY(rowGone);
        QCOMPARE(EditQuestion::nestedLoopCount(), 0);
        QVERIFY(!EditQuestion::projectHeld());
        QVERIFY2(draggedMs < 10000, qPrintable(QString::number(draggedMs)));
        QCOMPARE(project()->primitiveCount(), 1);
        QTRY_VERIFY(rowsFollowProject());
    }

    // The hide toggles of a row: on the canvas always, from the output only
    // while the item is not locked (the button's look comes back with the
    // next refresh).
    void hideToggles()
    {
        freshProject({"A"});
        MapPrimitive *a = named("A");
        ProjectExplorerItem *row = rowOf(a);
        QTest::mouseClick(row->hideInEditorButton(), Qt::LeftButton);
        QVERIFY(a->hideInEditor());
        QVERIFY(row->hideInEditorButton()->isChecked());
        QTest::mouseClick(row->hideInRenderButton(), Qt::LeftButton);
        QVERIFY(a->hideInRender());
        QTest::mouseClick(row->hideInRenderButton(), Qt::LeftButton);
        QVERIFY(!a->hideInRender());

        a->setLocked(true);
        row->refresh();
        QTest::mouseClick(row->hideInRenderButton(), Qt::LeftButton);
        QVERIFY(!a->hideInRender());
        row->refresh();
        QVERIFY(!row->hideInRenderButton()->isChecked());
        a->setLocked(false);
    }

    // The tree button collapses every group, its next press expands them.
    void treeButtonAlternates()
    {
        freshProject({"A"});
        auto *group = new GroupPrimitives(&m_editor->context);
        project()->addPrimitive(group);
        QTRY_VERIFY(rowsFollowProject());
        QVERIFY(ProjectExplorer::collapseAllNext());
        QTest::mouseClick(explorer()->toggleTreeButton(), Qt::LeftButton);
        QVERIFY(group->isCollapsed());
        QVERIFY(!ProjectExplorer::collapseAllNext());
        QTest::mouseClick(explorer()->toggleTreeButton(), Qt::LeftButton);
        QVERIFY(!group->isCollapsed());
        QVERIFY(ProjectExplorer::collapseAllNext());
    }

    // Nothing is removed while the input map is edited read-only.
    void noRemovalInReadOnlyInputMode()
    {
        freshProject({"A", "B"});
        project()->setInputMode(true);
        project()->setReadOnly(true);
        explorer()->delArea();
        QCOMPARE(project()->primitiveCount(), 2);
        project()->setReadOnly(false);
        explorer()->delArea();
        QCOMPARE(project()->primitiveCount(), 1);
        project()->setInputMode(false);
    }

    // The explorer owns the control addresses of the items: built 200 ms
    // after the last project change, their "select" acting like a click.
    void itemAddressesSelectThroughTheExplorer()
    {
        freshProject({"A", "B"});
        QTRY_VERIFY(explorer()->itemControl()->operatedItems().contains(
            QStringLiteral("/korbo/project/element2/select")));
        // Items count in ascending order: A, at the bottom of the list, is
        // element1; B, added last, is current.
        QCOMPARE(project()->currentPrimitive(), named("B"));
        QVERIFY(OperateSystemController::instance()->execute(QStringLiteral("/korbo/project/element1/select"), {}));
        QTRY_COMPARE(project()->currentPrimitive(), named("A"));
        QVERIFY(named("A")->isSelected() && !named("B")->isSelected());
        QCOMPARE(pointOwners(canvas()), QSet<MapPrimitive *>{named("A")});
    }

    // The guide overlay finds the three parts of the panel by their tags.
    void guideTags()
    {
        QStringList tags;
        for (QWidget *w : explorer()->findChildren<QWidget *>()) {
            const QString tag = w->property("GUIDE_ELM_ID").toString();
            if (!tag.isEmpty())
                tags << tag;
        }
        tags.sort();
        QCOMPARE(tags, (QStringList{"GUIDE_PROJECT_EXPLORER", "GUIDE_PROJECT_EXPLORER_ADDBTNS",
                                    "GUIDE_PROJECT_EXPLORER_BOTBTNS"}));
    }

    // The window's keys reach the panel's buttons.
    void shortcuts()
    {
        freshProject({"A"});
        m_editor->window->activateWindow();
        QTRY_VERIFY(m_editor->window->isActiveWindow());
        QTest::keyClick(m_editor->window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(project()->primitiveCount(), 2);
        QCOMPARE(project()->currentPrimitive()->cornerCount(), 4);
        QTest::keyClick(m_editor->window, Qt::Key_T, Qt::ControlModifier);
        QTRY_COMPARE(project()->primitiveCount(), 3);
        QCOMPARE(project()->currentPrimitive()->cornerCount(), 3);
        QTest::keyClick(m_editor->window, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(explorer()->customButton()->popup()->isVisible());
        explorer()->customButton()->hidePopup();
        QTRY_VERIFY(!explorer()->customButton()->popup()->isVisible());
        m_editor->window->activateWindow();
        QTRY_VERIFY(m_editor->window->isActiveWindow());
        QTest::keyClick(m_editor->window, Qt::Key_Backspace, Qt::ControlModifier);
        QTRY_VERIFY(explorer()->removeButton()->popup()->isVisible());
        QCOMPARE(explorer()->confirmRemoveButton()->text(), QStringLiteral("OK?"));
        QTest::mouseClick(explorer()->confirmRemoveButton(), Qt::LeftButton);
        QTRY_COMPARE(project()->primitiveCount(), 2);
    }

    // Live mode disables adding and removing; the tree button stays.
    void liveModeDisablesAddAndRemove()
    {
        freshProject({"A"});
        project()->setOption(Project::LiveMode, true);
        emit project()->liveModeChanged();
        QTRY_VERIFY(!explorer()->addSliceButton()->isEnabled());
        QVERIFY(!explorer()->addTriangleButton()->isEnabled());
        QVERIFY(!explorer()->customButton()->isEnabled());
        QVERIFY(!explorer()->removeButton()->isEnabled());
        QVERIFY(explorer()->toggleTreeButton()->isEnabled());
        project()->setOption(Project::LiveMode, false);
        emit project()->liveModeChanged();
        QTRY_VERIFY(explorer()->addSliceButton()->isEnabled());
    }

    // Project > Load of a file that is no project, the dialog answered with
    // it and the program's own message answered with OK: the project stays,
    // and so do its rows, already while the message is open. A project body
    // from the network that is refused (what a slave is sent) leaves them too.
    void aRefusedLoadKeepsTheRows()
    {
        freshProject({"A", "B", "C"});
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString broken = dir.filePath(QStringLiteral("broken.kbo"));
        QFile bad(broken);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a project");
        bad.close();

        const FileDialogExecHook previous = setFileDialogExecHook([broken](QFileDialog &dialog) {
            dialog.selectFile(broken);
            return int(QDialog::Accepted);
        });
        int rowsWhileAsked = -1;
        QString message;
        {
            const RealMessageBoxes real;
            RealMessageBoxes::whenBoxShown([&](QMessageBox *box) {
                rowsWhileAsked = explorer()->items().size();
                message = box->text();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            // Through the menu as a hand opens it: the title, then the entry.
            QMenuBar *bar = m_editor->ui().menuBar;
            QMenu *menu = m_editor->ui().menuProject;
            const QPoint title = bar->actionGeometry(menu->menuAction()).center();
            QTest::mouseMove(bar, title);
            for (int attempt = 0; attempt < 5 && !menu->isVisible(); ++attempt) {
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, title);
                if (ProgressWait::waitFor([menu] { return menu->isVisible(); }, 2000))
                    break;
            }
            QVERIFY(menu->isVisible());
            const QPoint entry = menu->actionGeometry(m_editor->ui().actionLoad).center();
            QTest::mouseMove(menu, entry);
            QTest::qWait(40);
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, entry);
            QTRY_VERIFY(!message.isEmpty());
        }
        setFileDialogExecHook(previous);
        QVERIFY2(message.startsWith(QStringLiteral("The project loading is failed")), qPrintable(message));
        QCOMPARE(project()->primitiveCount(), 3);
        QCOMPARE(rowsWhileAsked, 3);
        // The rows stay, each with its item, shown one below the other.
        QTest::qWait(300);
        QVERIFY(rowsFollowProject());
        verifyRows({{"C", 0, 48}, {"B", 0, 48}, {"A", 0, 48}});

        QVERIFY(!project()->loadFromBody(QByteArray("no project body")));
        QCoreApplication::processEvents();
        verifyRows({{"C", 0, 48}, {"B", 0, 48}, {"A", 0, 48}});
    }

    // A change of one slice refreshes the icons of the rows: the rows of
    // the other slices, whose icons stay as they were, are not painted again
    // (on a show of a thousand slices each value from a desk repainted every
    // row). The changed slice's own row may be brought up to date.
    void anIconRefreshLeavesTheOtherRowsUnpainted()
    {
        freshProject({"A", "B", "C"});
        auto *b = qobject_cast<Area *>(named("B"));
        QVERIFY(b);
        QTRY_VERIFY(!explorer()->iconRefreshPending());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        PaintCounter a(rowOf(named("A")));
        PaintCounter c(rowOf(named("C")));

        // A new opacity: the rows' icons are refreshed.
        Parameter *opacity = b->opacityParameter();
        opacity->setNormalizedValue(opacity->normalizedValue() > 0.5 ? 0.2 : 0.8);
        QTRY_VERIFY(explorer()->iconRefreshPending());
        QTRY_VERIFY(!explorer()->iconRefreshPending());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(a.paints, 0);
        QCOMPARE(c.paints, 0);
    }
};

KORBO_TEST_GUI_MAIN(TstProjectExplorer)
#include "tst_projectexplorer.moc"
