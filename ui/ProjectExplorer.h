#pragma once

#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVector>
#include <QWidget>

class ButtonWidget;
class Canvas;
class Element;
class MapPrimitive;
class PopupButtonWidget;
class Project;
class ProjectExplorerItem;
class ProjectItemControl;
class QScrollArea;
class QVBoxLayout;
class WorkContext;

// The "PROJECT" panel beside the canvas: every slice and group of the
// project as a tree of rows (ProjectExplorerItem), highest order on top, with
// buttons above that add slices, mask-shaped slices and groups and buttons
// below that remove the selection and collapse or expand all groups. Clicks
// on rows select (Shift range, Ctrl toggle, Alt zooms the canvas), drops on
// rows reorder items or move them into a group.
//
// It also owns the control addresses of the project's items
// (ProjectItemControl): one 200 ms timer rebuilds them after a burst of
// project changes (sooner when a desk message for an address the rebuild
// may bring has its turn), and their "select" goes through selectElement.
//
// GUI thread only. Every connection from the project, the canvas and the
// WorkContext is queued except the start of a project load, which drops all
// rows at once, before the load deletes the old items.
class ProjectExplorer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PanelWidth = 170;
    static constexpr int RefreshDelayMs = 200;
    // Slices added with the slice and triangle buttons stop at this many items.
    static constexpr int MaxPrimitives = 1024;
    // The canvas margin of an Alt-click zoom, in percent.
    static constexpr int ZoomMarginPercent = 25;
    // The event a guide-tagged widget sends to its window.
    static constexpr int GuideTagEvent = 2243;

    enum class MaskShape { Triangle, Pentagon, Hexagon, Ellipse };

    ProjectExplorer(WorkContext *context, QWidget *parent = nullptr);
    ~ProjectExplorer() override;

    WorkContext *context() const { return m_context; }
    ProjectItemControl *itemControl() const { return m_itemControl; }
    const QMap<int, ProjectExplorerItem *> &items() const { return m_items; }
    QWidget *filler() const { return m_filler; }
    QWidget *rowsWidget() const;
    QScrollArea *scrollArea() const;
    ButtonWidget *addSliceButton() const { return m_addSliceButton; }
    ButtonWidget *addTriangleButton() const { return m_addTriangleButton; }
    PopupButtonWidget *customButton() const { return m_customButton; }
    PopupButtonWidget *removeButton() const { return m_removeButton; }
    ButtonWidget *groupButton() const { return m_groupButton; }
    ButtonWidget *toggleTreeButton() const { return m_toggleTreeButton; }
    ButtonWidget *confirmRemoveButton() const { return m_confirmRemoveButton; }
    bool iconRefreshPending() const { return m_iconTimer.isActive(); }

    // What the next press of the tree button does (process-wide).
    static bool collapseAllNext();

    // The outline of a mask-shaped slice in the slice's unit square.
    static QVector<QPointF> maskShapePoints(MaskShape shape);

    void clearItems();
    // The canvas and the address tree select through here: element becomes
    // the current item (keeping the selection when it already is) and the
    // canvas gets the points of the selected items.
    void selectElement(Element *element);
    // The row of id, when there is one, is scrolled into view and clicked.
    void selectById(int id);
    void updateRemoveButton(bool locked);
    void rebuildRows();

public slots:
    void currentChangedOutside();
    void elementsChanged(QVector<Element *> elms);
    void areasChanged();
    void startLoading();
    void doReinit();
    void updateIcons();
    void updateIconsSlot();
    void buildOperatedItems();
    void projectShowModeChanged();
    void addArea();
    void addTriArea();
    void addTriMaskArea();
    void addPentagonMaskArea();
    void addHexagonMaskArea();
    void addCircleMaskArea();
    void delArea();
    void addGroup();
    void toggleCollapsed();
    void dropingAfter(int targetId, int elementId, QList<int> selectedIdList);
    void dropingBefore(int targetId, int elementId, QList<int> selectedIdList);
    void dropingInside(int targetId, int elementId, QList<int> selectedIdList);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Form;

    Project *project() const;
    Canvas *canvas() const;
    void buildButtons();
    void tagForGuide(QWidget *widget, const char *id);
    // Places rows for elements and, below each group, for its members;
    // reused rows leave `unused`.
    void placeRows(const QList<MapPrimitive *> &elements, QPoint &cursor, QMap<int, ProjectExplorerItem *> &unused,
                   int level);
    ProjectExplorerItem *makeRow(MapPrimitive *element);
    // A row's click with its modifiers (a row without its item is ignored).
    void itemCliked(ProjectExplorerItem *row, Qt::KeyboardModifiers m);
    void addMaskShapedSlice(MaskShape shape);
    // True while a slice may still be added; otherwise says why the command
    // cannot add one.
    bool roomForSlice(const QString &command);

    WorkContext *m_context;
    QMap<int, ProjectExplorerItem *> m_items; // rows by item id; children of the rows widget
    QWidget *m_filler = nullptr;
    ButtonWidget *m_addSliceButton = nullptr;
    PopupButtonWidget *m_customButton = nullptr;
    ButtonWidget *m_addTriangleButton = nullptr;
    PopupButtonWidget *m_removeButton = nullptr;
    ButtonWidget *m_groupButton = nullptr;
    ButtonWidget *m_toggleTreeButton = nullptr;
    ButtonWidget *m_confirmRemoveButton = nullptr;
    QTimer m_iconTimer;
    QTimer m_addressTimer;
    Form *m_ui = nullptr; // owned
    ProjectItemControl *m_itemControl = nullptr; // child
    // The items the remove button's "OK?" asks about, by id, and the
    // project they belong to: taken when the question opens. The show goes
    // on while it is open (the desk selects, undoes, rebuilds every item),
    // and the answer removes those items, never the ones selected by then.
    QList<int> m_removalIds;
    QPointer<Project> m_removalProject;
    QUuid m_removalProjectId;
};
